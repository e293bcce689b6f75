// The raster descriptor every pixel operation works on, over pixels that
// somebody else owns, with its palette helpers and rectangle fill.
// Depths: 1 (most significant bit first), 8 (palette index, or a grey level
// without a palette), 16 (RGB555, bit 15 zero), 24 (blue, green, red) and
// 32 (PWColor32). Rows run top to bottom.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "framework/core/PWColor.h"
#include "framework/core/PWRect.h"

struct PWPixMap {
    int32_t depth;     // bits per pixel
    int32_t rowBytes;  // from one row to the next
    int32_t width;
    int32_t height;
    uint8_t *pixels;   // row 0
    PWPalette *palette;  // 8-bit maps only; may be null

    // No bounds checks.
    uint8_t *RowAddress(int32_t y) const { return pixels + (ptrdiff_t)y * rowBytes; }
    uint8_t *PixelAddress(int32_t x, int32_t y) const { return RowAddress(y) + (((int64_t)x * depth) >> 3); }
};
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(PWPixMap) == 24 && offsetof(PWPixMap, pixels) == 16 && offsetof(PWPixMap, palette) == 20,
              "PWPixMap is shared as a plain 32-bit record");
#endif

// Bytes per row of heap pixel rows: whole bytes, rounded up to 16.
int32_t PWAlignedRowBytes(int32_t depth, int32_t width);

// One heap block: the descriptor, the rows, a 32-byte gap and extraSize bytes
// whose address goes to *extra (null when there is no extra block). Pixels
// start zeroed. Null for depth <= 0, a size past 2 GB or no memory; negative
// sizes count as 0.
PWPixMap *NewPixMap(int32_t width, int32_t height, int32_t depth, void **extra, int32_t extraSize);
void DisposePixMap(PWPixMap *map);

// True for an 8-bit map whose palette is not the grey ramp.
bool HasCustomPalette(const PWPixMap *map);

// Copies the whole block (colours and stamp) into the map's palette when the
// map has one and the stamps differ.
void PWSyncPalette(PWPixMap *map, const PWPalette *palette);
// New colours for the map's palette (when it has one), with a new stamp.
void PWSetPalette(PWPixMap *map, const uint32_t colours[256]);
// The map's colours, or the grey ramp for a null map or one without a palette.
void PWGetPalette(const PWPixMap *map, uint32_t colours[256]);

// A colour as one grey value: weights summing to 256, so 0..65280.
inline uint32_t PWLuma(uint32_t red, uint32_t green, uint32_t blue) { return 54 * red + 183 * green + 19 * blue; }

// Opacity as the 0..256 scale of the raster operations.
int PWOpacityToScale(float opacity);

// Paints clip (or the whole map) in one colour; null paints zeros. At depth 1
// whole rows are set, from the top bit of red; at depth 8 red is the index.
void FillPixMapRect(PWPixMap *map, const PWColor32 *colour, const PWRect *clip);
