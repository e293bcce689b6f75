/*
 * Builds a raster as one zeroed heap block laid out as descriptor, rows, a 32-byte gap and an
 * optional extra block, so that DisposePixMap frees everything with a single free. The palette
 * helpers treat a palette's stamp as its identity: PWSetPalette gives new colours a new stamp, and
 * PWSyncPalette copies only when the stamps differ. FillPixMapRect clips to the map and writes one
 * colour in the byte layout of each supported depth.
 */
#include "graphics/PWPixMap.h"

#include <stdlib.h>
#include <string.h>

namespace {

const int64_t kHeadBytes = 32;  // the descriptor, padded
const int64_t kGapBytes = 32;   // between the rows and the extra block
static_assert(sizeof(PWPixMap) <= kHeadBytes, "descriptor fits the head");

// Bits rounded up to whole bytes, then up to a multiple of 16; depth 24 and width 5 give 120 bits,
// so 15 bytes, so 16.
int64_t RowBytes64(int64_t depth, int64_t width) { return ((depth * width + 7) / 8 + 15) & ~(int64_t)15; }

}  // namespace

int32_t PWAlignedRowBytes(int32_t depth, int32_t width)
{
    // Negative inputs count as 0 and give 0 bytes; 0 is also the result for a row wider than int32
    // can hold.
    const int64_t bytes = RowBytes64(depth > 0 ? depth : 0, width > 0 ? width : 0);
    return bytes > INT32_MAX ? 0 : (int32_t)bytes;
}

PWPixMap *NewPixMap(int32_t width, int32_t height, int32_t depth, void **extra, int32_t extraSize)
{
    if (extra)
        *extra = nullptr;
    if (depth <= 0)
        return nullptr;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    if (!extra || extraSize < 0)
        extraSize = 0;
    // In 64 bits: the descriptor's int32 fields and pointer arithmetic must
    // hold every offset into the block.
    const int64_t rowBytes = RowBytes64(depth, width);
    // Layout order: the 32-byte head, rowBytes * height of pixels, the 32-byte gap, then extraSize
    // bytes.
    const int64_t total = rowBytes * height + extraSize + kHeadBytes + kGapBytes;
    if (rowBytes > INT32_MAX || total > INT32_MAX || (uint64_t)total > SIZE_MAX)
        return nullptr;
    uint8_t *block = (uint8_t *)calloc(1, (size_t)total);
    if (!block)
        return nullptr;
    PWPixMap *map = (PWPixMap *)block;
    map->depth = depth;
    map->rowBytes = (int32_t)rowBytes;
    map->width = width;
    map->height = height;
    // The static_assert above guarantees that the descriptor fits in the head, so the pixels never
    // overlap it.
    map->pixels = block + kHeadBytes;
    map->palette = nullptr;
    if (extraSize > 0)
        *extra = map->pixels + rowBytes * height + kGapBytes;
    return map;
}

void DisposePixMap(PWPixMap *map) { free(map); }

bool HasCustomPalette(const PWPixMap *map)
{
    // A map that points at the grey ramp counts as having no custom palette, even though its
    // palette pointer is set.
    return map->depth == 8 && map->palette && map->palette->stamp != kPWGreyPaletteStamp;
}

void PWSyncPalette(PWPixMap *map, const PWPalette *palette)
{
    // Copying the whole record also copies the stamp, so a second call with the same palette does
    // nothing.
    if (map->palette && map->palette != palette && map->palette->stamp != palette->stamp)
        memcpy(map->palette, palette, sizeof(PWPalette));
}

void PWSetPalette(PWPixMap *map, const uint32_t colours[256])
{
    if (!map->palette)
        return;
    // memmove, so colours may overlap the map's own entries.
    memmove(map->palette->entries, colours, sizeof map->palette->entries);
    // The fresh stamp makes a later PWSyncPalette from another map's palette see a difference and
    // copy.
    map->palette->stamp = PWNewPaletteStamp();
}

void PWGetPalette(const PWPixMap *map, uint32_t colours[256])
{
    const PWPalette *palette = (map && map->palette) ? map->palette : &PWDefaultPalette;
    memmove(colours, palette->entries, sizeof palette->entries);
}

int PWOpacityToScale(float opacity)
{
    if (!(opacity > 0.0f))
        return 0;  // NaN draws nothing
    if (opacity >= 1.0f)
        return 256;
    // Truncation: 0.5 gives 128.245, so 128; anything from about 0.998 upward already gives 256,
    // and values below about 0.0039 give 0.
    const float scaled = opacity * 256.49f;
    return (int)scaled;
}

void FillPixMapRect(PWPixMap *map, const PWColor32 *colour, const PWRect *clip)
{
    const PWColor32 c = colour ? *colour : PWColor32{0, 0, 0, 0};
    // The area starts as the whole map and is intersected with clip in place, so a clip outside
    // the map paints nothing.
    PWRect area = {0, 0, map->width, map->height};
    if (clip)
        PWIntersectRects(&area, clip, &area);
    if (!PWRectHasArea(&area))
        return;
    const int32_t count = area.right - area.left;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint8_t *p = map->PixelAddress(area.left, y);
        switch (map->depth) {
        // Depth 1 ignores the clip's left and right and sets every byte of each clipped row: width
        // 10 gives 2 bytes.
        case 1:
            // Whole rows: the bytes that hold the row's pixels.
            memset(map->RowAddress(y), (c.red & 0x80) ? 0xFF : 0x00, (size_t)(map->width + 7) / 8);
            break;
        case 8:
            memset(p, c.red, (size_t)count);
            break;
        case 16: {
            // The top 5 bits of each channel, stored low byte first; pure red gives 0x7C00.
            const uint32_t word = (uint32_t)(c.red >> 3) << 10 | (uint32_t)(c.green >> 3) << 5 | (c.blue >> 3);
            for (int32_t x = 0; x < count; ++x, p += 2)
                p[0] = (uint8_t)word, p[1] = (uint8_t)(word >> 8);
            break;
        }
        case 24:
            for (int32_t x = 0; x < count; ++x, p += 3)
                p[0] = c.blue, p[1] = c.green, p[2] = c.red;
            break;
        case 32:
            // The colour's four bytes are copied in the order they have in memory.
            for (int32_t x = 0; x < count; ++x, p += 4)
                memcpy(p, &c, 4);
            break;
        default:
            // With any other depth the first row returns, so nothing is painted.
            return;
        }
    }
}
