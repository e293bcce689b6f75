#include "graphics/PWImage.h"

// Line drawing arrives with the line drawer.
int PWImage::DrawLines(uint32_t, int32_t, const PWLineVertex *, int32_t) { return 0; }
