// Copying a rectangle between pixel maps with depth conversion, combined with
// the destination by a blit mode under an opacity.
#pragma once

#include <stdint.h>

#include "graphics/PWPixMap.h"

// The numbers are the interface; any other mode draws nothing.
enum : uint32_t {
    kPWBlitDefault = 0,     // as kPWBlitCopy
    kPWBlitBlend = 1,       // alpha blend of a 32-bit source into a 32-bit map
    kPWBlitCopy = 2,        // copy with depth conversion and opacity
    kPWBlitAdd = 3,         // saturating add into 8 and 32 bits; 4 and 5 too
    kPWBlitAlphaCopy = 20,  // 32-bit source: alpha-scaled copy into 32, blend into 8, 16, 24
    kPWBlitLighten = 21,    // the lighter by luma wins, into 8 and 32 bits
};

// Copies srcRect of src (the whole map when null) so that its top-left corner
// lands on (dx, dy) of dst, clipped to both maps. src and dst may be one map
// when the two areas do not overlap. Unsupported depth pairs draw nothing.
void BlitPixMap(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect, int32_t dx, int32_t dy, uint32_t mode,
                float opacity);
