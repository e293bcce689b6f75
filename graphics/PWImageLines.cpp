/*
 * Turns image-level line requests into calls on the shared line-drawing code, drawing into this
 * image's pixel map within its bounds. The coordinate overload pins its arguments into two
 * vertices and passes them to the vertex overload, which picks the painter for the map's depth.
 */
#include "graphics/PWImage.h"
#include "graphics/PWLineDrawing.h"

namespace {

// Vertices hold 16-bit coordinates and widths: wider values are pinned
// rather than wrapped to the other side of the image.
int16_t PinCoordinate(int32_t v) { return (int16_t)(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

uint16_t PinWidth(float width)
{
    // Scales so that a width of 1.0 becomes 256 (256.4, truncated) and 2.0 becomes 512.
    const float w = width * 256.4f;
    // Written as !(w > 0) so that negative, zero and NaN widths all give 0; anything from 65535 up
    // is pinned there.
    return !(w > 0) ? 0 : w >= 65535.0f ? 65535 : (uint16_t)w;
}

}  // namespace

int PWImage::DrawLines(uint32_t flags, int32_t count, const PWLineVertex *vertices, int32_t stride)
{
    // Flags, count and stride pass through untouched; DrawWideLines checks them, picks the depth
    // and gives the result.
    return DrawWideLines(&fPixMap, &fBounds, flags, count, vertices, stride);
}

void PWImage::DrawLine(const PWLineVertex &first, const PWLineVertex &second, uint32_t flags)
{
    // Any depth other than 8, 16 or 32 draws nothing and reports nothing.
    switch (fPixMap.depth) {
    case 8:
        DrawWideSegment8(&fPixMap, &fBounds, flags, first, second);
        break;
    case 16:
        DrawWideSegment16(&fPixMap, &fBounds, flags, first, second);
        break;
    case 32:
        DrawWideSegment32(&fPixMap, &fBounds, flags, first, second);
        break;
    default:
        break;
    }
}

void PWImage::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float width, uint32_t flags,
                       const PWColor32 *colour1, const PWColor32 *colour2)
{
    // A missing colour becomes all-zero channels, alpha included.
    const PWColor32 black = {0, 0, 0, 0};
    const uint16_t w = PinWidth(width);
    const PWLineVertex first = {PinCoordinate(x1), PinCoordinate(y1), colour1 ? *colour1 : black, w};
    const PWLineVertex second = {PinCoordinate(x2), PinCoordinate(y2), colour2 ? *colour2 : black, w};
    DrawLine(first, second, flags);
}
