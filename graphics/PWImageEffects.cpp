// In-place effects over an image's pixels: brightness, alpha, grey levels,
// masks, red-blue exchange and thresholds.
#include <math.h>
#include <string.h>

#include "graphics/PWBlit.h"
#include "graphics/PWImage.h"

namespace {

// The area an effect works on: the rectangle cut to the bounds, or the bounds.
bool EffectArea(const PWRect *bounds, const PWRect *rect, PWRect *area)
{
    // An empty intersection or empty bounds makes this false, and each caller then returns without
    // touching any pixel.
    if (rect)
        PWIntersectRects(rect, bounds, area);
    else
        *area = *bounds;
    return area->right > area->left && area->bottom > area->top;
}

// Rounds PWLuma's value divided by 256: (x + 127) >> 8.
inline uint32_t LumaByte(uint32_t red, uint32_t green, uint32_t blue) { return (PWLuma(red, green, blue) + 127) >> 8; }
// Spreads a 5-bit channel over a byte: 31 gives 255, 16 gives 132, 0 gives 0.
inline uint32_t Widen5(uint32_t c) { return c << 3 | c >> 2; }
inline uint8_t ClampByte(int64_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

bool PWImage::Dim(float factor, const PWRect *rect)
{
    PWRect area;
    const int depth = fPixMap.depth;
    // Only 8, 16 and 32 bits are handled; a 24-bit image returns false unchanged.
    if ((depth != 8 && depth != 16 && depth != 32) || !fPixMap.pixels || !EffectArea(&fBounds, rect, &area))
        return false;
    factor = factor < 0 ? 0 : factor > 1 ? 1 : factor;
    // factor 0.5 gives f = 128, so a pixel of 200 becomes 100. factor 1 gives 256, which leaves
    // pixels unchanged.
    const uint32_t f = (uint32_t)floorf(factor * 256 + 0.5f);
    const int32_t n = area.right - area.left;
    bool any = false;
    for (int32_t y = area.top; y < area.bottom; y++) {
        uint8_t *p = PixelAddress(area.left, y);
        if (depth == 8) {
            for (int32_t x = 0; x < n; x++) {
                // The test reads each pixel before it is scaled, so the result describes the old
                // area.
                any |= p[x] != 0;
                p[x] = (uint8_t)((f * p[x]) >> 8);
            }
        } else if (depth == 16) {
            uint16_t *q = (uint16_t *)p;
            for (int32_t x = 0; x < n; x++) {
                const uint32_t v = q[x];
                any |= v != 0;
                const uint32_t r = (f * Widen5(v >> 10 & 31)) >> 8, g = (f * Widen5(v >> 5 & 31)) >> 8,
                               b = (f * Widen5(v & 31)) >> 8;
                // Example with f = 128: a 5-bit channel of 31 widens to 255, scales to 127 and
                // returns as 15.
                q[x] = (uint16_t)((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
            }
        } else {
            for (int32_t x = 0; x < n; x++, p += 4) {
                // Alpha counts toward the result but is not scaled.
                any |= (p[0] | p[1] | p[2] | p[3]) != 0;
                p[0] = (uint8_t)((f * p[0]) >> 8);
                p[1] = (uint8_t)((f * p[1]) >> 8);
                p[2] = (uint8_t)((f * p[2]) >> 8);
            }
        }
    }
    return any;
}

void PWImage::ApplyAlphaEffect(uint32_t flags, int a, int b, const PWRect *rect, const PWColor32 *colour)
{
    PWRect area;
    if (fPixMap.depth != 32 || !fPixMap.pixels || !EffectArea(&fBounds, rect, &area))
        return;
    enum Rule { kLumaPlusA, kLumaPlusAlpha, kPremultiply, kMax, kSet, kSigmoid, kNone };
    // Precedence: the luma rules first (with 0x08 the value a replaces the old alpha), then
    // premultiply, then max, then set, then the curve. Flag 0x10 alone selects kSet, which leaves
    // alpha as it is and only replaces the colour.
    const Rule rule = (flags & 0x02) && (flags & 0x08) ? kLumaPlusA
                      : flags & 0x02                  ? kLumaPlusAlpha
                      : flags & 0x20                  ? kPremultiply
                      : flags & 0x01                  ? kMax
                      : flags & 0x18                  ? kSet
                      : flags & 0x04                  ? kSigmoid
                                                      : kNone;
    if (rule == kNone)
        return;
    // Every rule but the premultiplication and the curve may take the colour.
    const bool replace = (flags & kPWAlphaReplaceColour) && rule != kPremultiply && rule != kSigmoid;
    const PWColor32 with = colour ? *colour : PWColor32{0, 0, 0, 0};
    uint8_t curve[256];
    if (rule == kSigmoid)
        for (int i = 0; i < 256; i++)
            curve[i] = ClampByte((int64_t)(255.9 / (1 + exp((double)(i - b) * a / 255))));

    const int32_t n = area.right - area.left;
    for (int32_t y = area.top; y < area.bottom; y++) {
        uint8_t *p = PixelAddress(area.left, y);
        for (int32_t x = 0; x < n; x++, p += 4) {
            // Luma comes from the pixel before any write, taking bytes 2, 1, 0 as red, green,
            // blue. The colour replacement below therefore does not affect it.
            const uint32_t lr = LumaByte(p[2], p[1], p[0]);
            switch (rule) {
            case kLumaPlusA:
                // Example: a 50, luma 100 and b 256 give alpha 150; with b 128 they give 75.
                p[3] = ClampByte(((int64_t)(a + (int)lr < 255 ? a + (int)lr : 255) * b) >> 8);
                break;
            case kLumaPlusAlpha:
                p[3] = ClampByte(((int64_t)(lr + p[3] < 255 ? lr + p[3] : 255) * b) >> 8);
                break;
            case kPremultiply: {
                // t is alpha as a 16-bit fraction. Alpha 128 gives t = 32896, so a channel of 200
                // becomes 100.
                const uint32_t t = p[3] * 65536u / 255;
                p[0] = (uint8_t)((p[0] * t) >> 16);
                p[1] = (uint8_t)((p[1] * t) >> 16);
                p[2] = (uint8_t)((p[2] * t) >> 16);
                p[3] = ClampByte(a);
                break;
            }
            case kMax: {
                uint8_t m = p[0] > p[1] ? p[0] : p[1];
                p[3] = m > p[2] ? m : p[2];
                break;
            }
            case kSet:
                if (flags & kPWAlphaSet)
                    p[3] = ClampByte(a);
                break;
            case kSigmoid:
                p[3] = curve[lr];
                break;
            case kNone:
                break;
            }
            if (replace) {
                p[0] = with.blue;
                p[1] = with.green;
                p[2] = with.red;
            }
        }
    }
}

void PWImage::PaletteToGrey(uint32_t flags, const PWRect *rect)
{
    PWRect area;
    // Nothing happens without flag bit 0 or when HasCustomPalette says no.
    if (!(flags & 1) || !fPixMap.pixels || !HasCustomPalette(&fPixMap))
        return;
    if (EffectArea(&fBounds, rect, &area)) {
        uint8_t grey[256];
        for (int i = 0; i < 256; i++) {
            // Entries are read as 0xRRGGBB, with red in bits 16 to 23.
            const uint32_t e = fPixMap.palette->entries[i];
            grey[i] = (uint8_t)LumaByte(e >> 16 & 0xFF, e >> 8 & 0xFF, e & 0xFF);
        }
        for (int32_t y = area.top; y < area.bottom; y++) {
            uint8_t *p = PixelAddress(area.left, y);
            for (int32_t x = 0; x < area.right - area.left; x++)
                p[x] = grey[p[x]];
        }
    }
    // The grey ramp is installed even when the area is empty. Indices outside the area are not
    // remapped.
    PWSyncPalette(&fPixMap, &PWDefaultPalette);
}

int PWImage::MultiplyByMask(const PWImage *mask)
{
    const int depth = fPixMap.depth;
    // Below 32 bits, the pixels are copied into a 32-bit temporary, this image is reallocated at
    // 32 bits with the same size, and the pixels are copied back. An allocation error is returned.
    if (depth == 8 || depth == 16 || depth == 24) {
        PWMemoryImage *temp = new PWMemoryImage;
        int rc = temp->Allocate(fPixMap.width, fPixMap.height, 32);
        if (rc == 0) {
            BlitPixMap(&fPixMap, temp->GetPixMap(), &fBounds, 0, 0, kPWBlitCopy, 1.0f);
            rc = Allocate(fPixMap.width, fPixMap.height, 32);
        }
        if (rc == 0)
            BlitPixMap(temp->GetPixMap(), &fPixMap, temp->GetBounds(), 0, 0, kPWBlitCopy, 1.0f);
        temp->Release();
        if (rc != 0)
            return rc;
    }
    const PWPixMap *m = mask->GetPixMap();
    PWRect area;
    // The area is the mask's bounds cut to this image's bounds. Mask and image are addressed at
    // the same coordinates.
    if (fPixMap.depth != 32 || !fPixMap.pixels || !m->pixels || (m->depth != 8 && m->depth != 32) ||
        !EffectArea(&fBounds, mask->GetBounds(), &area))
        return 0;
    for (int32_t y = area.top; y < area.bottom; y++) {
        uint8_t *p = PixelAddress(area.left, y);
        const uint8_t *q = m->PixelAddress(area.left, y);
        for (int32_t x = area.left; x < area.right; x++, p += 4) {
            if (m->depth == 8) {
                const uint32_t v = *q++;
                for (int c = 0; c < 4; c++)
                    p[c] = (uint8_t)(p[c] * v / 255);
            } else {
                for (int c = 0; c < 4; c++)
                    p[c] = (uint8_t)(p[c] * (uint32_t)q[c] / 255);
                q += 4;
            }
        }
    }
    return 0;
}

int PWImage::CopySwapRedBlue(const PWImage *source, bool forceOpaque)
{
    const PWPixMap *s = source->GetPixMap();
    if (s->depth != 32 || s->width <= 0 || s->height <= 0 || !s->pixels)
        return kPWErrParameter;
    // When the source is this image, no allocation happens. The in-place exchange still holds
    // because each pixel is read fully into locals before it is written.
    if (source != this &&
        (fPixMap.depth != 32 || fPixMap.width != s->width || fPixMap.height != s->height || !fPixMap.pixels)) {
        const int rc = Allocate(s->width, s->height, 32);
        if (rc != 0)
            return rc;
    }
    for (int32_t y = 0; y < s->height; y++) {
        const uint8_t *p = s->RowAddress(y);
        uint8_t *d = RowAddress(y);
        for (int32_t x = 0; x < s->width; x++, p += 4, d += 4) {
            const uint8_t blue = p[0], green = p[1], red = p[2], alpha = p[3];
            d[0] = red;
            d[1] = green;
            d[2] = blue;
            d[3] = forceOpaque ? 255 : alpha;
        }
    }
    return 0;
}

int PWImage::Threshold(const PWRect *rect, int threshold, bool binary)
{
    PWRect area;
    if (!fPixMap.pixels || !EffectArea(&fBounds, rect, &area))
        return 0;
    // A threshold of 128 gives t = 127, so pixels keep only at luma 128 or more. Zero or below
    // gives t = 0. Only the low byte counts, so 256 gives t = -1 and keeps every pixel.
    const int t = threshold >= 1 ? (threshold & 0xFF) - 1 : 0;
    const int32_t n = area.right - area.left;
    for (int32_t y = area.top; y < area.bottom; y++) {
        uint8_t *p = PixelAddress(area.left, y);
        switch (fPixMap.depth) {
        case 8:
            for (int32_t x = 0; x < n; x++)
                p[x] = (int)p[x] > t ? (binary ? 255 : p[x]) : 0;
            break;
        case 16: {
            // The 5-bit channels are widened to bytes before they meet the threshold.
            uint16_t *q = (uint16_t *)p;
            for (int32_t x = 0; x < n; x++) {
                const uint32_t v = q[x];
                const int luma = (int)LumaByte(Widen5(v >> 10 & 31), Widen5(v >> 5 & 31), Widen5(v & 31));
                // The binary result at 16 bits is 0xFFFF, all channels at 31.
                q[x] = luma > t ? (binary ? 0xFFFF : (uint16_t)v) : 0;
            }
            break;
        }
        case 32: {
            uint32_t *q = (uint32_t *)p;
            for (int32_t x = 0; x < n; x++) {
                const uint32_t v = q[x];
                const int luma = (int)LumaByte(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF);
                // A binary white is written with a zero alpha byte, and a cleared pixel zeroes
                // alpha as well.
                q[x] = luma > t ? (binary ? 0x00FFFFFFu : v) : 0;
            }
            break;
        }
        default:
            // Other depths, 24 included, return at the first row with nothing changed.
            return 0;
        }
    }
    return 0;
}
