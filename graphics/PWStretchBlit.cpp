#include "graphics/PWStretchBlit.h"

#include "framework/core/PWErrorCode.h"

void StretchBlitPixMap(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect, const PWRect *dstRect, uint32_t mode,
                       float opacity)
{
}

void StretchBlitPixMapF(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect, const PWFloatPoint &topLeft,
                        const PWFloatPoint &bottomRight, uint32_t mode, float opacity)
{
}

void HalvePixMap(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect) {}

int FlipPixMapVertically(PWPixMap *map, const PWRect *rect) { return kPWErrUnimplemented; }
