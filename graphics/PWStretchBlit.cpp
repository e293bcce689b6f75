// Positions and weights are in 1/2048 of a pixel; the two weights of a
// bilinear sample multiply to 2^22 in all. Sizes and positions are worked in
// 64 bits, so no rectangle can wrap around.
#include "graphics/PWStretchBlit.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWBlitRows.h"

namespace {

inline int64_t Larger(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t Smaller(int64_t a, int64_t b) { return a < b ? a : b; }
// Widens a 5-bit channel to 8 bits: 31 becomes 65534 >> 8 = 255, 16 becomes 132, and 0 stays 0.
inline uint32_t Expand5(uint32_t v) { return (v * 2114) >> 8; }

// Half-open rectangle in 64-bit coordinates: right and bottom are one past the last pixel, so left
// == right is empty and Width is the pixel count.
struct Box {
    int64_t left, top, right, bottom;
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
    bool Empty() const { return left >= right || top >= bottom; }
    // Clamps to the area from (0, 0) to (width, height); it can leave the box empty but never
    // grows it, so callers test Empty afterwards.
    void ClipTo(int64_t width, int64_t height)
    {
        left = Larger(left, 0), top = Larger(top, 0);
        right = Smaller(right, width), bottom = Smaller(bottom, height);
    }
};

// Copies the rectangle into 64 bits unclipped; a null rectangle gives the whole map.
Box BoxOf(const PWRect *rect, const PWPixMap *map)
{
    if (!rect)
        return {0, 0, map->width, map->height};
    return {rect->left, rect->top, rect->right, rect->bottom};
}

// One axis of the sample grid: for every destination pixel the byte offsets
// of the two source pixels and the weight of the second.
struct Axis {
    // first and second are byte offsets (source index times stride), so the same Axis serves
    // columns with stride = bytes per pixel and rows with stride = rowBytes.
    std::vector<int32_t> first, second;
    std::vector<uint32_t> fraction;
    // Packed for the row kernels; PWScalarResampleRow32 takes the upper half as the second pixel's
    // weight.
    std::vector<uint32_t> weights;  // (2048 - fraction) | fraction << 16

    // n targets over w sources starting at source index start; the second
    // pixel is the next one while that lies inside the w, else the first
    // again (its weight is 0 there).
    void Build(int64_t n, int64_t w, int64_t start, int64_t stride)
    {
        // g insets the first and last sample when shrinking, so the samples spread symmetrically
        // inside the source; when enlarging it is 0 and the ends fall on the first and last source
        // pixel. Example: n = 3, w = 5 gives g = 2048 - 1228 = 820.
        const int64_t g = n < w ? 2048 - n * 2048 / w : 0;
        // Divides by n - 1, so n must be at least 2, which StretchBlitPixMap ensures. For n = 3, w
        // = 5: step = (10240 - 1640 - 2048) / 2 = 3276, giving positions 820, 4096 and 7372, that
        // is indices 0, 2, 3 with fractions 820, 0, 1228. Enlarging n = 4, w = 2: step = 682,
        // giving positions 0, 682, 1364, 2046, all at index 0.
        const int64_t step = (w * 2048 - 2 * g - 2048) / (n - 1);
        first.resize((size_t)n), second.resize((size_t)n), fraction.resize((size_t)n), weights.resize((size_t)n);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t position = g + i * step;
            // The bits above the low 11 are the source index; the low 11 are the fraction toward
            // the next pixel.
            const int64_t index = position >> 11;
            first[(size_t)i] = (int32_t)((start + index) * stride);
            second[(size_t)i] = (int32_t)((start + (index + 1 < w ? index + 1 : index)) * stride);
            fraction[(size_t)i] = (uint32_t)(position & 0x7FF);
            weights[(size_t)i] = (2048 - fraction[(size_t)i]) | fraction[(size_t)i] << 16;
        }
    }
};

// Everything one resample pass reads: both maps, the destination rectangle, the opacity scale s
// (256 is full weight in the kernels here), and the two sample axes built by Resample.
struct Grid {
    const PWPixMap *src;
    PWPixMap *dst;
    int32_t dx, dy, width, height;  // destination area
    uint32_t s;
    Axis columns, rows;  // columns in pixels of the source's depth, rows in rows
};

// Sample of channel k: upper and lower are the vertical weights.
template <int Bytes>
inline uint32_t Sample(const uint8_t *r0, const uint8_t *r1, int32_t c0, int32_t c1, uint32_t fx, uint32_t upper,
                       uint32_t lower, int k)
{
    // Each row's horizontal blend is at most 2048 x 255, and the vertical weights sum to at most
    // 2048 when s is 256. The result therefore stays below 255 x 2^22 and fits in 32 bits; callers
    // shift it down by 22.
    const uint32_t top = (2048 - fx) * r0[c0 + k] + fx * r0[c1 + k];
    const uint32_t bottom = (2048 - fx) * r1[c0 + k] + fx * r1[c1 + k];
    return upper * top + lower * bottom;
}

// Calls fn(destination pixel, upper row, lower row, c0, c1, fx, upper weight,
// lower weight) for every destination pixel; withOpacity folds s into the
// vertical weights.
template <int DstBytes, class Fn> void EachSample(const Grid &g, bool withOpacity, Fn fn)
{
    // Without opacity the weights stay at the full scale of 256.
    const uint32_t s = withOpacity ? g.s : 256;
    const int32_t *first = g.columns.first.data(), *second = g.columns.second.data();
    const uint32_t *fraction = g.columns.fraction.data();
    const int32_t width = g.width;
    for (int32_t y = 0; y < g.height; ++y) {
        const uint8_t *r0 = g.src->pixels + (ptrdiff_t)g.rows.first[(size_t)y];
        const uint8_t *r1 = g.src->pixels + (ptrdiff_t)g.rows.second[(size_t)y];
        const uint32_t fy = g.rows.fraction[(size_t)y];
        // At s = 256 the weights are 2048 - fy and fy, summing to 2048; a smaller s shrinks both,
        // fading the sample. Example: fy = 512 with s = 128 gives upper 768 and lower 256.
        const uint32_t upper = ((2048 - fy) * s) >> 8, lower = (s * fy) >> 8;
        // Writing starts at (dx, dy); Resample receives an area already clipped to the map.
        uint8_t *d = g.dst->PixelAddress(g.dx, g.dy + y);
        for (int32_t x = 0; x < width; ++x, d += DstBytes)
            fn(d, r0, r1, first[x], second[x], fraction[x], upper, lower);
    }
}

inline void Store16(uint8_t *p, uint32_t w)
{
    p[0] = (uint8_t)w;
    p[1] = (uint8_t)(w >> 8);
}
inline uint32_t Load16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
inline uint32_t Pack555(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// From 8-bit sources: into 8 bits the byte values are interpolated as numbers; into 32 bits the
// interpolated value is looked up in the source's colour table, or PWDefaultPalette. Other
// destination depths draw nothing.
void Scale8(const Grid &g)
{
    if (g.dst->depth == 8) {
        EachSample<1>(g, true, [](uint8_t *d, const uint8_t *r0, const uint8_t *r1, int32_t c0, int32_t c1,
                                  uint32_t fx, uint32_t up, uint32_t lo) {
            *d = (uint8_t)(Sample<1>(r0, r1, c0, c1, fx, up, lo, 0) >> 22);
        });
    } else if (g.dst->depth == 32) {
        const uint32_t *colours = (g.src->palette ? g.src->palette : &PWDefaultPalette)->entries;
        // Full weight keeps the sample an index in 0..255 for the table lookup; the opacity does
        // not enter.
        EachSample<4>(g, false, [colours](uint8_t *d, const uint8_t *r0, const uint8_t *r1, int32_t c0, int32_t c1,
                                          uint32_t fx, uint32_t up, uint32_t lo) {
            const uint32_t e = colours[Sample<1>(r0, r1, c0, c1, fx, up, lo, 0) >> 22];
            memcpy(d, &e, 4);
        });
    }
}

// 32 into 32 bits a row at a time through the row kernels; blend folds the
// opacity into the vertical weights, copy scales the colour after.
void Resample32(const Grid &g, bool blend)
{
    // first[g.width - 1] is read below, so a zero width must stop here.
    if (g.width <= 0)
        return;
    const PWBlitRowKernels &kernels = PWBlitRows();
    const int32_t *first = g.columns.first.data(), *second = g.columns.second.data();
    // Scratch for the row kernel: eight 16-bit values for each source pixel the row spans, from
    // first[0] to the last column's second, as byte offsets divided by 4.
    std::vector<uint16_t> scratch(8 * (size_t)((second[g.width - 1] - first[0]) / 4 + 1));
    const uint32_t s = blend ? g.s : 256;
    for (int32_t y = 0; y < g.height; ++y) {
        const uint32_t fy = g.rows.fraction[(size_t)y];
        // Blend passes the opacity inside the vertical weights. Copy passes full weights and g.s
        // separately, so the kernel scales the colour after sampling.
        kernels.resample32(g.src->pixels + (ptrdiff_t)g.rows.first[(size_t)y],
                           g.src->pixels + (ptrdiff_t)g.rows.second[(size_t)y], first, second,
                           g.columns.weights.data(), g.width, ((2048 - fy) * s) >> 8, (s * fy) >> 8, g.s, blend,
                           g.dst->PixelAddress(g.dx, g.dy + y), scratch.data());
    }
}

// 24 and 32-bit sources by copy, opacity in the weights; 32 into 32 samples
// at full weight and scales the colour after, keeping the sampled alpha.
template <int SrcBytes> void ScaleColour(const Grid &g)
{
    switch (g.dst->depth) {
    case 8:
        EachSample<1>(g, true, [](uint8_t *d, const uint8_t *r0, const uint8_t *r1, int32_t c0, int32_t c1,
                                            uint32_t fx, uint32_t up, uint32_t lo) {
            const uint32_t b = Sample<SrcBytes>(r0, r1, c0, c1, fx, up, lo, 0) >> 22;
            const uint32_t gr = Sample<SrcBytes>(r0, r1, c0, c1, fx, up, lo, 1) >> 22;
            const uint32_t r = Sample<SrcBytes>(r0, r1, c0, c1, fx, up, lo, 2) >> 22;
            *d = (uint8_t)((PWLuma(r, gr, b) + 127) >> 8);
        });
        break;
    case 16:
        // Only 32-bit sources reach a 16-bit destination; a 24-bit source into 16 bits draws
        // nothing.
        if (SrcBytes != 4)
            break;
        EachSample<2>(g, true, [](uint8_t *d, const uint8_t *r0, const uint8_t *r1, int32_t c0, int32_t c1,
                                   uint32_t fx, uint32_t up, uint32_t lo) {
            const uint32_t b = Sample<SrcBytes>(r0, r1, c0, c1, fx, up, lo, 0) >> 22;
            const uint32_t gr = Sample<SrcBytes>(r0, r1, c0, c1, fx, up, lo, 1) >> 22;
            const uint32_t r = Sample<SrcBytes>(r0, r1, c0, c1, fx, up, lo, 2) >> 22;
            // Pack555 keeps the top 5 bits of each channel, red highest, and leaves bit 15 at 0.
            Store16(d, Pack555(r, gr, b));
        });
        break;
    case 24:
        EachSample<3>(g, true, [](uint8_t *d, const uint8_t *r0, const uint8_t *r1, int32_t c0, int32_t c1,
                                            uint32_t fx, uint32_t up, uint32_t lo) {
            for (int k = 0; k < 3; ++k)
                d[k] = (uint8_t)(Sample<SrcBytes>(r0, r1, c0, c1, fx, up, lo, k) >> 22);
        });
        break;
    case 32:
        if (SrcBytes == 3) {
            EachSample<4>(g, true, [](uint8_t *d, const uint8_t *r0, const uint8_t *r1, int32_t c0, int32_t c1,
                                      uint32_t fx, uint32_t up, uint32_t lo) {
                for (int k = 0; k < 3; ++k)
                    d[k] = (uint8_t)(Sample<SrcBytes>(r0, r1, c0, c1, fx, up, lo, k) >> 22);
                d[3] = 255;  // opaque, as the unscaled copy
            });
        } else {
            // 32 into 32 copy: the colour is multiplied by s after sampling, and the sampled alpha
            // is written as it is (see PWScalarResampleRow32).
            Resample32(g, false);
        }
        break;
    }
}

// Mode 1 from 32 bits: the sampled alpha, opacity included, weighs the
// sampled colour against the destination.
void ScaleBlend32(const Grid &g)
{
    const int depth = g.dst->depth;
    const int bytes = depth / 8;
    if (depth == 32) {
        Resample32(g, true);
        return;
    }
    if (depth != 8 && depth != 16 && depth != 24)
        return;
    auto blend = [depth](uint8_t *d, const uint8_t *r0, const uint8_t *r1, int32_t c0, int32_t c1, uint32_t fx,
                         uint32_t up, uint32_t lo) {
        const uint32_t alpha = Sample<4>(r0, r1, c0, c1, fx, up, lo, 3);
        // An alpha sample whose top byte is 0 leaves the destination pixel untouched.
        if (alpha <= 0x3FFFFF)
            return;
        // e runs from 1 to 256 and e + n = 256: alpha 255 gives e = 256 and replaces the pixel,
        // while alpha 127 gives e = n = 128, an even mix.
        const uint32_t e = (alpha >> 22) + 1, n = 256 - e;
        const uint32_t b = Sample<4>(r0, r1, c0, c1, fx, up, lo, 0) >> 22;
        const uint32_t gr = Sample<4>(r0, r1, c0, c1, fx, up, lo, 1) >> 22;
        const uint32_t r = Sample<4>(r0, r1, c0, c1, fx, up, lo, 2) >> 22;
        switch (depth) {
        case 8:
            *d = (uint8_t)((e * PWLuma(r, gr, b) + n * *d * 256) >> 16);
            break;
        case 16: {
            const uint32_t old = Load16(d);
            // The old 5-5-5 pixel is widened with Expand5, mixed in 8 bits, then packed back.
            const uint32_t nr = (e * r + n * Expand5(old >> 10 & 31)) >> 8;
            const uint32_t ng = (e * gr + n * Expand5(old >> 5 & 31)) >> 8;
            const uint32_t nb = (e * b + n * Expand5(old & 31)) >> 8;
            Store16(d, Pack555(nr, ng, nb));
            break;
        }
        default:
            // 24-bit pixels hold blue, green and red in that byte order.
            d[0] = (uint8_t)((e * b + n * d[0]) >> 8);
            d[1] = (uint8_t)((e * gr + n * d[1]) >> 8);
            d[2] = (uint8_t)((e * r + n * d[2]) >> 8);
        }
    };
    switch (bytes) {
    case 1: EachSample<1>(g, true, blend); break;
    case 2: EachSample<2>(g, true, blend); break;
    case 3: EachSample<3>(g, true, blend); break;
    }
}

void Resample(const PWPixMap *src, PWPixMap *dst, const Box &from, const Box &to, uint32_t mode, float opacity)
{
    // Other modes draw nothing, as do sources other than 8, 24 and 32 bits.
    if (mode != kPWBlitDefault && mode != kPWBlitCopy && mode != kPWBlitBlend)
        return;
    const int depth = src->depth;
    if (depth != 8 && depth != 24 && depth != 32)
        return;
    Grid g;
    g.src = src;
    g.dst = dst;
    g.dx = (int32_t)to.left, g.dy = (int32_t)to.top;
    g.width = (int32_t)to.Width(), g.height = (int32_t)to.Height();
    g.s = (uint32_t)PWOpacityToScale(opacity);
    // Columns step by whole source pixels and rows by rowBytes, so the Axis offsets add straight
    // onto src->pixels.
    g.columns.Build(to.Width(), from.Width(), from.left, depth / 8);
    g.rows.Build(to.Height(), from.Height(), from.top, src->rowBytes);
    // The mode matters only for 32-bit sources; 8 and 24-bit sources take the copy paths whatever
    // the mode.
    if (depth == 8)
        Scale8(g);
    else if (depth == 24)
        ScaleColour<3>(g);
    else if (mode == kPWBlitBlend)
        ScaleBlend32(g);
    else
        ScaleColour<4>(g);
}

// Proportional clipping: the parts of the two rectangles cut away by either
// map are cut from the other in the same ratio. False when nothing is left.
bool ClipInProportion(const PWPixMap *src, const PWPixMap *dst, Box *from, Box *to)
{
    const int64_t sw = from->Width(), sh = from->Height(), dw = to->Width(), dh = to->Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return false;
    // Example: from spans x 0..100 and to spans 0..50, with a source 80 wide and a destination 30
    // wide. s becomes 0..80, d becomes 0..40 (80 x 50 / 100), clipped to 0..30, and back maps that
    // to 0..60 (30 x 100 / 50).
    Box s = *from;
    s.ClipTo(src->width, src->height);
    if (s.Empty())
        return false;
    Box d;
    // Integer division truncates, so the mapped sizes can lose a pixel; back is clipped to the
    // source again, and an empty result ends the draw.
    d.left = to->left + (s.left - from->left) * dw / sw;
    d.right = d.left + s.Width() * dw / sw;
    d.top = to->top + (s.top - from->top) * dh / sh;
    d.bottom = d.top + s.Height() * dh / sh;
    Box clipped = d;
    clipped.ClipTo(dst->width, dst->height);
    if (clipped.Empty())
        return false;
    Box back;
    back.left = s.left + (clipped.left - d.left) * sw / dw;
    back.right = back.left + clipped.Width() * sw / dw;
    back.top = s.top + (clipped.top - d.top) * sh / dh;
    back.bottom = back.top + clipped.Height() * sh / dh;
    back.ClipTo(src->width, src->height);
    if (back.Empty())
        return false;
    *from = back;
    *to = clipped;
    return true;
}

// Output pixel (x, y) in dst row y averages the 2 x 2 block at (area.left + 2x, area.top + 2y);
// average receives the destination, then the upper pair, then the lower pair.
template <int Bytes, class Fn> void HalveRows(const PWPixMap *src, PWPixMap *dst, const Box &area, int32_t w, int32_t h,
                                             Fn average)
{
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *upper = src->PixelAddress((int32_t)area.left, (int32_t)area.top + 2 * y);
        const uint8_t *lower = upper + src->rowBytes;
        uint8_t *d = dst->RowAddress(y);
        for (int32_t x = 0; x < w; ++x, upper += 2 * Bytes, lower += 2 * Bytes, d += Bytes)
            average(d, upper, upper + Bytes, lower, lower + Bytes);
    }
}

inline uint32_t Average555(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t out = 0;
    // Averages the three 5-bit fields separately; bit 15 of the inputs is dropped.
    for (int shift = 0; shift <= 10; shift += 5)
        out |= (((a >> shift & 31) + (b >> shift & 31) + (c >> shift & 31) + (d >> shift & 31)) >> 2) << shift;
    return out;
}

}  // namespace

// Scalar row kernel for 32-bit resampling: the fraction is the upper half of weights[x], and the
// scratch buffer goes unused.
void PWScalarResampleRow32(const uint8_t *r0, const uint8_t *r1, const int32_t *first, const int32_t *second,
                           const uint32_t *weights, int32_t count, uint32_t upper, uint32_t lower, uint32_t s,
                           bool blend, uint8_t *d, uint16_t *)
{
    for (int32_t x = 0; x < count; ++x, d += 4) {
        uint32_t v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = Sample<4>(r0, r1, first[x], second[x], weights[x] >> 16, upper, lower, k) >> 22;
        // Copy: colour times s / 256, alpha as sampled. Blend: a sample with alpha 0 leaves the
        // pixel; otherwise e = alpha + 1 and n = 256 - e mix the colour, whose weights already
        // carry the opacity, and the pixel becomes opaque.
        if (!blend) {
            for (int k = 0; k < 3; ++k)
                d[k] = (uint8_t)((s * v[k]) >> 8);
            d[3] = (uint8_t)v[3];
        } else if (v[3] != 0) {
            const uint32_t e = v[3] + 1, n = 256 - e;
            for (int k = 0; k < 3; ++k)
                d[k] = (uint8_t)((e * v[k] + n * d[k]) >> 8);
            d[3] = 255;
        }
    }
}

void PWScalarHalveRow24(const uint8_t *upper, const uint8_t *lower, uint8_t *d, int32_t count)
{
    for (int32_t x = 0; x < count; ++x, upper += 6, lower += 6, d += 3) {
        for (int k = 0; k < 3; ++k)
            d[k] = (uint8_t)((upper[k] + upper[k + 3] + lower[k] + lower[k + 3]) >> 2);
    }
}

// Two channels at a time: four bytes summed in each 16-bit lane.
void PWScalarHalveRow32(const uint8_t *upper, const uint8_t *lower, uint8_t *d, int32_t count)
{
    for (int32_t x = 0; x < count; ++x, upper += 8, lower += 8, d += 4) {
        uint32_t p[4];
        memcpy(&p[0], upper, 4), memcpy(&p[1], upper + 4, 4), memcpy(&p[2], lower, 4), memcpy(&p[3], lower + 4, 4);
        // Each 16-bit lane sums four bytes, at most 1020, so no lane carries into the next.
        // Example: channel 0 values 10, 20, 30 and 40 sum to 100, and >> 2 gives 25.
        const uint32_t even = (p[0] & 0x00FF00FF) + (p[1] & 0x00FF00FF) + (p[2] & 0x00FF00FF) + (p[3] & 0x00FF00FF);
        const uint32_t odd =
            (p[0] >> 8 & 0x00FF00FF) + (p[1] >> 8 & 0x00FF00FF) + (p[2] >> 8 & 0x00FF00FF) + (p[3] >> 8 & 0x00FF00FF);
        // Shifting right by 2 moves two bits of each upper lane into the top of the lane below;
        // the mask drops them.
        const uint32_t out = (even >> 2 & 0x00FF00FF) | (odd >> 2 & 0x00FF00FF) << 8;
        memcpy(d, &out, 4);
    }
}

void HalvePixMap(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect)
{
    // Nothing happens when a map or its pixels are missing, or when the depths differ.
    if (!src || !dst || !src->pixels || !dst->pixels || src->depth != dst->depth)
        return;
    Box area = BoxOf(srcRect, src);
    area.ClipTo(src->width, src->height);
    if (area.Empty())
        return;
    // Odd widths and heights lose their last column or row, and the output is also cut to dst's
    // size.
    const int32_t w = (int32_t)Smaller(area.Width() / 2, dst->width);
    const int32_t h = (int32_t)Smaller(area.Height() / 2, dst->height);
    if (w <= 0 || h <= 0)
        return;
    // Every output pixel lies at or before the first of its inputs, so the
    // destination may be the source itself.
    switch (src->depth) {
    case 8:
        HalveRows<1>(src, dst, area, w, h, [](uint8_t *d, const uint8_t *a, const uint8_t *b, const uint8_t *c,
                                              const uint8_t *e) { *d = (uint8_t)((*a + *b + *c + *e) >> 2); });
        break;
    case 16:
        HalveRows<2>(src, dst, area, w, h, [](uint8_t *d, const uint8_t *a, const uint8_t *b, const uint8_t *c,
                                              const uint8_t *e) {
            Store16(d, Average555(Load16(a), Load16(b), Load16(c), Load16(e)));
        });
        break;
    case 24:
    case 32: {
        // 24 and 32-bit rows go through the kernel table PWBlitRows returns, one pair of source
        // rows per output row.
        const auto row = src->depth == 24 ? PWBlitRows().halve24 : PWBlitRows().halve32;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t *upper = src->PixelAddress((int32_t)area.left, (int32_t)area.top + 2 * y);
            row(upper, upper + src->rowBytes, dst->RowAddress(y), w);
        }
        break;
    }
    }
}

void StretchBlitPixMap(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect, const PWRect *dstRect, uint32_t mode,
                       float opacity)
{
    if (!src || !dst || !src->pixels || !dst->pixels)
        return;
    Box from = BoxOf(srcRect, src), to = BoxOf(dstRect, dst);
    if (!ClipInProportion(src, dst, &from, &to))
        return;
    // Axis::Build divides by the target size minus one, hence the 2-pixel floor; !(opacity >
    // 0.001f) also rejects NaN.
    if (to.Width() < 2 || to.Height() < 2 || !(opacity > 0.001f))
        return;

    const PWPixMap *source = src;
    PWPixMap *halved = nullptr;
    // Each pass halves both axes while both are at least twice the target. Example: 400 x 400 into
    // 90 x 90 halves to 200 and then 100, then resamples 100 to 90.
    while (from.Width() >= 2 * to.Width() && from.Height() >= 2 * to.Height()) {
        // Only whole-byte pixels can be averaged.
        if (src->depth != 8 && src->depth != 16 && src->depth != 24 && src->depth != 32)
            return;
        const int64_t w = from.Width() / 2, h = from.Height() / 2;
        // halved is sized for the first pass; later passes are smaller and halve it in place,
        // which HalvePixMap allows.
        if (!halved) {
            halved = NewPixMap((int32_t)w, (int32_t)h, src->depth, nullptr, 0);
            if (!halved)
                return;
            // The palette pointer is shared, so 8-bit results still look up the source's colours.
            halved->palette = src->palette;
        }
        const PWRect area = {(int32_t)from.left, (int32_t)from.top, (int32_t)from.right, (int32_t)from.bottom};
        HalvePixMap(source, halved, &area);
        source = halved;
        // From here the whole of halved is the source rectangle.
        from = {0, 0, w, h};
    }

    // An exact size after halving goes through BlitPixMap, which takes every one of its modes;
    // anything else goes to Resample, with its narrower mode and depth support.
    if (from.Width() == to.Width() && from.Height() == to.Height()) {
        const PWRect area = {(int32_t)from.left, (int32_t)from.top, (int32_t)from.right, (int32_t)from.bottom};
        BlitPixMap(source, dst, &area, (int32_t)to.left, (int32_t)to.top, mode, opacity);
    } else {
        Resample(source, dst, from, to, mode, opacity);
    }
    DisposePixMap(halved);
}

void StretchBlitPixMapF(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect, const PWFloatPoint &topLeft,
                        const PWFloatPoint &bottomRight, uint32_t mode, float opacity)
{
    // Example: x1 = 10.4 and x2 = 20.7 give left floor(10.9) = 10 and width floor(10.8) = 10, so
    // the target spans 10..20.
    const double left = floor((double)topLeft.x + 0.5), top = floor((double)topLeft.y + 0.5);
    const double width = floor((double)bottomRight.x - topLeft.x + 0.5);
    const double height = floor((double)bottomRight.y - topLeft.y + 0.5);
    // Keeping each value below 2^30 keeps left + width below 2^31, inside int32_t.
    const double limit = 1 << 30;
    // NaN fails every comparison and draws nothing, as do far-off corners.
    if (!(fabs(left) < limit && fabs(top) < limit && fabs(width) < limit && fabs(height) < limit))
        return;
    const PWRect target = {(int32_t)left, (int32_t)top, (int32_t)(left + width), (int32_t)(top + height)};
    StretchBlitPixMap(src, dst, srcRect, &target, mode, opacity);
}

int FlipPixMapVertically(PWPixMap *map, const PWRect *rect)
{
    if (!map || !map->pixels)
        return kPWErrParameter;
    Box area = BoxOf(rect, map);
    area.ClipTo(map->width, map->height);
    if (area.Empty())
        return 0;
    // Sides are located in bits so that sub-byte depths work; a rect reaching the map's right edge
    // swaps the whole rowBytes, padding included. Example: depth 4 with left 3 gives 12 bits, not
    // a byte boundary, so the call fails.
    const int64_t startBits = area.left * map->depth;
    const int64_t endBits = area.right == map->width ? (int64_t)map->rowBytes * 8 : area.right * map->depth;
    if (startBits % 8 || endBits % 8)
        return kPWErrParameter;
    const size_t start = (size_t)(startBits / 8), count = (size_t)(endBits / 8) - start;
    uint8_t buffer[1024];
    // Rows swap from the outside in; with an odd height the middle row stays where it is.
    for (int64_t upper = area.top, lower = area.bottom - 1; upper < lower; ++upper, --lower) {
        uint8_t *a = map->RowAddress((int32_t)upper) + start;
        uint8_t *b = map->RowAddress((int32_t)lower) + start;
        // The swap goes through a 1024-byte stack buffer in chunks, so any row length works.
        for (size_t done = 0; done < count; done += sizeof buffer) {
            const size_t n = count - done < sizeof buffer ? count - done : sizeof buffer;
            memcpy(buffer, a + done, n);
            memcpy(a + done, b + done, n);
            memcpy(b + done, buffer, n);
        }
    }
    return 0;
}
