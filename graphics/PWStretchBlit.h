// Scaled copies between pixel maps: a 2 x 2 pre-halving while the source is
// at least twice the target, then an exact-size BlitPixMap or a bilinear
// resample in 11-bit fixed point with the opacity folded into the weights.
// Also the halving and a vertical flip on their own.
#pragma once

#include <stdint.h>

#include "graphics/PWBlit.h"

struct PWFloatPoint {
    float x, y;
};

// Draws srcRect of src (the whole map when null) into dstRect of dst (the
// whole map when null), clipped to both maps in proportion. Modes 0 and 2
// copy (8, 24 and 32-bit sources), mode 1 blends (8, 24 and 32-bit sources);
// without a size change every BlitPixMap mode works. Nothing is drawn into a
// target under 2 pixels wide or high or at opacity 0.001 or less.
void StretchBlitPixMap(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect, const PWRect *dstRect, uint32_t mode,
                       float opacity);
// The same with the target given by two corners in pixels, rounded to the
// nearest: left = floor(x1 + 0.5), width = floor(x2 - x1 + 0.5).
void StretchBlitPixMapF(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect, const PWFloatPoint &topLeft,
                        const PWFloatPoint &bottomRight, uint32_t mode, float opacity);

// Writes srcRect of src (the whole map when null), halved both ways by a
// 2 x 2 average, at (0, 0) of dst, which has src's depth (8, 16, 24 or 32);
// clipped to dst. dst may be src itself.
void HalvePixMap(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect);

// Mirrors the rows of rect (the whole map when null) top to bottom. 0, or
// kPWErrParameter when the area's sides do not fall on whole bytes.
int FlipPixMapVertically(PWPixMap *map, const PWRect *rect);
