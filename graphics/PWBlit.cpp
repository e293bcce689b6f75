// One worker per blit mode and destination depth, each with its own loop per
// source depth, so no pixel tests a format. All arithmetic is integer:
// opacity is a 1..256 scale s, luma weights sum to 256.
#include "graphics/PWBlit.h"

#include <string.h>

#include "graphics/PWBlitRows.h"

namespace {

// Channels are held as 32-bit values, so products with the scale s and with the blend weights need
// no casts; each channel still holds only 0..255.
struct Rgba {
    uint32_t r, g, b, a;
};

// Widens a 5-bit channel to 8 bits with one multiply and shift: 31 gives 65534 >> 8 = 255, 16
// gives 33824 >> 8 = 132, and 0 stays 0.
inline uint32_t Expand5(uint32_t v) { return (v * 2114) >> 8; }
inline uint32_t Min255(uint32_t v) { return v > 255 ? 255 : v; }
inline uint32_t Max(uint32_t a, uint32_t b) { return a > b ? a : b; }

// Pixel words are little-endian, as on every machine the system runs on, and
// need not be aligned.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are stored as they are in memory");
inline uint32_t Load16(const uint8_t *p)
{
    uint16_t w;
    memcpy(&w, p, 2);
    return w;
}
inline void Store16(uint8_t *p, uint32_t w)
{
    // Only the low 16 bits of w are kept; callers pass values already packed into 15 bits.
    const uint16_t half = (uint16_t)w;
    memcpy(p, &half, 2);
}
inline void Store32(uint8_t *p, uint32_t w) { memcpy(p, &w, 4); }
// Each argument must already fit in 5 bits; red lands in bits 10 to 14 and bit 15 stays clear.
inline uint32_t Pack555(uint32_t r5, uint32_t g5, uint32_t b5) { return r5 << 10 | g5 << 5 | b5; }
inline uint32_t Luma(const Rgba &c) { return PWLuma(c.r, c.g, c.b); }
// 32-bit pixels are stored blue, green, red, alpha in byte order, so red is p[2].
inline uint32_t Luma32(const uint8_t *p) { return PWLuma(p[2], p[1], p[0]); }
// Palette entries hold red in bits 16 to 23, green in 8 to 15 and blue in the low byte; the top
// byte is ignored here.
inline uint32_t EntryLuma(uint32_t e) { return PWLuma(e >> 16 & 0xFF, e >> 8 & 0xFF, e & 0xFF); }
// A colour as an 8-bit grey level under the scale.
inline uint32_t Grey(const Rgba &c, uint32_t s) { return (s * (Luma(c) + 127)) >> 16; }

// Readers for the byte-aligned colour depths; 16-bit channels come widened.
template <int D> struct Source;
template <> struct Source<16> {
    static const int kBytes = 2;
    static Rgba Read(const uint8_t *p)
    {
        const uint32_t w = Load16(p);
        // A 16-bit pixel has no alpha, so it reads as opaque 255.
        return {Expand5(w >> 10 & 31), Expand5(w >> 5 & 31), Expand5(w & 31), 255};
    }
};
template <> struct Source<24> {
    static const int kBytes = 3;
    static Rgba Read(const uint8_t *p) { return {p[2], p[1], p[0], 255}; }
};
template <> struct Source<32> {
    static const int kBytes = 4;
    // Only the 32-bit reader carries a real alpha, from byte 3.
    static Rgba Read(const uint8_t *p) { return {p[2], p[1], p[0], p[3]}; }
};

// The clipped work: width x height pixels from (sx, sy) to (dx, dy).
struct Area {
    const PWPixMap *src;
    PWPixMap *dst;
    int32_t sx, sy, dx, dy, width, height;
    // The opacity scale, 1..256; BlitPixMap returns before building an Area when the scale is 0.
    uint32_t s;

    // Address of the area's first pixel on row y, with y counted from the top of the clipped area.
    const uint8_t *SrcRow(int32_t y) const { return src->PixelAddress(sx, sy + y); }
    uint8_t *DstRow(int32_t y) const { return dst->PixelAddress(dx, dy + y); }
    // A source without its own palette is read through PWDefaultPalette, so palette lookups always
    // have 256 entries.
    const uint32_t *Colours() const { return (src->palette ? src->palette : &PWDefaultPalette)->entries; }
};

// The bounds are copied out: pixel stores through uint8_t pointers could
// otherwise alias them and force reloads in the inner loop.
template <int SrcBytes, int DstBytes, class Fn>
inline void EachPixel(const Area &a, Fn fn)
{
    const int32_t width = a.width, height = a.height;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *p = a.SrcRow(y);
        uint8_t *d = a.DstRow(y);
        // Both pointers step by whole pixels of their own depth, so one loop serves every depth
        // pair.
        for (int32_t x = 0; x < width; ++x, p += SrcBytes, d += DstBytes)
            fn(p, d);
    }
}

void CopyRows(const Area &a, int bytesPerPixel)
{
    // memmove rather than memcpy keeps a copy within one map defined even if a row's bytes
    // overlap.
    const size_t n = (size_t)a.width * bytesPerPixel;
    for (int32_t y = 0; y < a.height; ++y)
        memmove(a.DstRow(y), a.SrcRow(y), n);
}

// ---- copy (modes 0 and 2) ----

template <int D> void GreyTo8(const Area &a)
{
    const uint32_t s = a.s;
    EachPixel<Source<D>::kBytes, 1>(a, [s](const uint8_t *p, uint8_t *d) { *d = (uint8_t)Grey(Source<D>::Read(p), s); });
}

void CopyTo8(const Area &a)
{
    const uint32_t s = a.s;
    switch (a.src->depth) {
    case 1:
        // A 1-bit source becomes pure black or white; the opacity scale does not apply to it.
        for (int32_t y = 0; y < a.height; ++y) {
            const uint8_t *row = a.src->RowAddress(a.sy + y);
            uint8_t *d = a.DstRow(y);
            for (int32_t x = 0; x < a.width; ++x) {
                // Bits are taken most significant first: with sx = 3 and x = 6, bit 9 is byte 1,
                // shifted right by 6.
                const int32_t bit = a.sx + x;
                d[x] = (row[bit >> 3] >> (7 - (bit & 7)) & 1) ? 255 : 0;
            }
        }
        break;
    case 8:
        // Indices taken as grey levels.
        if (s == 256)
            CopyRows(a, 1);
        else
            EachPixel<1, 1>(a, [s](const uint8_t *p, uint8_t *d) { *d = (uint8_t)((s * *p) >> 8); });
        // A source depth with no case here, 1 or 16 bits for example into 16, leaves the
        // destination untouched.
        break;
    case 16: GreyTo8<16>(a); break;
    case 24: GreyTo8<24>(a); break;
    case 32: GreyTo8<32>(a); break;
    }
}

template <int D> void ScaledTo16(const Area &a)
{
    const uint32_t s = a.s;
    EachPixel<Source<D>::kBytes, 2>(a, [s](const uint8_t *p, uint8_t *d) {
        const Rgba c = Source<D>::Read(p);
        // (s x c) >> 11 both applies the scale and keeps 5 bits: c = 200 at s = 256 gives 25.
        Store16(d, Pack555((s * c.r) >> 11, (s * c.g) >> 11, (s * c.b) >> 11));
    });
}

void CopyTo16(const Area &a)
{
    switch (a.src->depth) {
    case 8: {
        // One 15-bit colour per index is built once per blit, so the pixel loop is a single
        // lookup; 8 and 16-bit sources ignore the opacity.
        uint16_t table[256];
        const uint32_t *colours = a.Colours();
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = colours[i];
            // e >> 19 & 31 keeps the top 5 of red's 8 bits, e >> 11 of green's, e >> 3 of blue's.
            table[i] = (uint16_t)Pack555(e >> 19 & 31, e >> 11 & 31, e >> 3 & 31);
        }
        EachPixel<1, 2>(a, [&table](const uint8_t *p, uint8_t *d) { Store16(d, table[*p]); });
        break;
    }
    case 16: CopyRows(a, 2); break;
    case 24: ScaledTo16<24>(a); break;
    case 32: ScaledTo16<32>(a); break;
    }
}

void CopyTo24(const Area &a)
{
    const uint32_t s = a.s;
    switch (a.src->depth) {
    case 24: CopyRows(a, 3); break;
    case 32:
        // The source alpha is dropped; only the colour is scaled.
        EachPixel<4, 3>(a, [s](const uint8_t *p, uint8_t *d) {
            d[0] = (uint8_t)((s * p[0]) >> 8);
            d[1] = (uint8_t)((s * p[1]) >> 8);
            d[2] = (uint8_t)((s * p[2]) >> 8);
        });
        break;
    }
}

void PaletteTo32(const Area &a)
{
    const uint32_t *colours = a.Colours();
    // The kernel set is fetched once, outside the row loop. Palette entries are stored as they
    // are, top byte included, and the opacity is not applied.
    const auto row = PWBlitRows().palette32;
    for (int32_t y = 0; y < a.height; ++y)
        row(a.SrcRow(y), a.DstRow(y), a.width, colours);
}

// The 32-bit rows that PWBlitRows runs, one per mode.
template <class Row> void EachRow32(const Area &a, Row row)
{
    for (int32_t y = 0; y < a.height; ++y)
        row(a.SrcRow(y), a.DstRow(y), a.width, a.s);
}

void CopyTo32(const Area &a)
{
    const uint32_t s = a.s;
    switch (a.src->depth) {
    case 8: PaletteTo32(a); break;
    case 16:
        EachPixel<2, 4>(a, [s](const uint8_t *p, uint8_t *d) {
            const Rgba c = Source<16>::Read(p);
            // The colour is not scaled; the opacity goes into alpha as s - 1, so s = 256 gives 255
            // and s = 128 gives 127.
            d[0] = (uint8_t)c.b, d[1] = (uint8_t)c.g, d[2] = (uint8_t)c.r, d[3] = (uint8_t)(s - 1);
        });
        break;
    case 24:
        if (s == 256) {
            // At full opacity the pixel is copied byte for byte and made opaque; otherwise each
            // colour channel is scaled by s >> 8.
            EachPixel<3, 4>(a, [](const uint8_t *p, uint8_t *d) { d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = 255; });
        } else {
            EachPixel<3, 4>(a, [s](const uint8_t *p, uint8_t *d) {
                d[0] = (uint8_t)((s * p[0]) >> 8), d[1] = (uint8_t)((s * p[1]) >> 8);
                d[2] = (uint8_t)((s * p[2]) >> 8), d[3] = 255;
            });
        }
        break;
    case 32:
        if (s == 256) {
            CopyRows(a, 4);
        } else {
            EachPixel<4, 4>(a, [s](const uint8_t *p, uint8_t *d) {
                d[0] = (uint8_t)((s * p[0]) >> 8), d[1] = (uint8_t)((s * p[1]) >> 8);
                // The alpha is copied unscaled; only the colour channels fade.
                d[2] = (uint8_t)((s * p[2]) >> 8), d[3] = p[3];
            });
        }
        break;
    }
}

void Copy(const Area &a)
{
    // A destination depth outside 8, 16, 24 and 32 draws nothing.
    switch (a.dst->depth) {
    case 8: CopyTo8(a); break;
    case 16: CopyTo16(a); break;
    case 24: CopyTo24(a); break;
    case 32: CopyTo32(a); break;
    }
}

// ---- blend of a 32-bit source (modes 1 and 20) ----
// m = s x (A + 1) of 65536 for the source, n = 65536 - m for the destination;
// a transparent source pixel leaves the destination alone.

inline uint8_t Mix(uint32_t over, uint32_t under, uint32_t m, uint32_t n) { return (uint8_t)((m * over + n * under) >> 16); }

template <int DstBytes, class Fn> inline void BlendPixels(const Area &a, Fn mix)
{
    const uint32_t s = a.s;
    EachPixel<4, DstBytes>(a, [s, mix](const uint8_t *p, uint8_t *d) {
        // Alpha 0 is skipped before the weights are made, so the destination bytes stay exactly as
        // they were.
        if (p[3] == 0)
            return;
        // s = 256 and A = 255 give m = 65536 and n = 0, a full replace; A = 127 at s = 256 gives m
        // = 32768, an even mix.
        const uint32_t m = s * (p[3] + 1u);
        mix(p, d, m, 65536u - m);
    });
}

void Blend(const Area &a)
{
    switch (a.dst->depth) {
    case 8:
        // m x L alone reaches 2^32 - 2^24: unsigned arithmetic throughout.
        BlendPixels<1>(a, [](const uint8_t *p, uint8_t *d, uint32_t m, uint32_t n) {
            *d = (uint8_t)((m * Luma32(p) + n * (uint32_t)*d * 256u) >> 24);
        });
        break;
    case 16:
        BlendPixels<2>(a, [](const uint8_t *p, uint8_t *d, uint32_t m, uint32_t n) {
            // The destination is widened to 8 bits per channel, mixed, and cut back to 5 bits by
            // the >> 3.
            const Rgba under = Source<16>::Read(d);
            Store16(d, Pack555(Mix(p[2], under.r, m, n) >> 3, Mix(p[1], under.g, m, n) >> 3, Mix(p[0], under.b, m, n) >> 3));
        });
        break;
    case 24:
        BlendPixels<3>(a, [](const uint8_t *p, uint8_t *d, uint32_t m, uint32_t n) {
            d[0] = Mix(p[0], d[0], m, n), d[1] = Mix(p[1], d[1], m, n), d[2] = Mix(p[2], d[2], m, n);
        });
        break;
    case 32:
        // The 32-bit row kernel also forces the destination alpha to 255, as ScalarBlendRow shows.
        EachRow32(a, PWBlitRows().blend32);
        break;
    }
}

// Mode 20 into 32 bits: opaque enough source pixels replace the destination
// with their alpha scaled.
void AlphaCopyTo32(const Area &a)
{
    const uint32_t s = a.s;
    EachPixel<4, 4>(a, [s](const uint8_t *p, uint8_t *d) {
        // t is the source alpha under the scale, times 256; below 256 the scaled alpha rounds to
        // 0, so the pixel is skipped. At s = 128 an alpha of 1 is skipped and an alpha of 3 writes
        // alpha 1.
        const uint32_t t = s * p[3];
        if (t < 256)
            return;
        d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = (uint8_t)(t >> 8);
    });
}

// ---- saturating add (modes 3 to 5) ----

template <int D> void AddGreyTo8(const Area &a)
{
    const uint32_t s = a.s;
    EachPixel<Source<D>::kBytes, 1>(
        a, [s](const uint8_t *p, uint8_t *d) { *d = (uint8_t)Min255(*d + Grey(Source<D>::Read(p), s)); });
}

inline void AddColour(const uint8_t *p, uint8_t *d, uint32_t s)
{
    for (int i = 0; i < 3; ++i)
        d[i] = (uint8_t)Min255(d[i] + ((s * p[i]) >> 8));
}

void Add(const Area &a)
{
    const uint32_t s = a.s;
    // Only 8 and 32-bit destinations take the add; others, and 16-bit sources into 32 bits, draw
    // nothing.
    if (a.dst->depth == 8) {
        switch (a.src->depth) {
        case 8:
            EachPixel<1, 1>(a, [s](const uint8_t *p, uint8_t *d) { *d = (uint8_t)Min255(*d + ((s * *p) >> 8)); });
            break;
        case 16: AddGreyTo8<16>(a); break;
        case 24: AddGreyTo8<24>(a); break;
        case 32: AddGreyTo8<32>(a); break;
        }
    } else if (a.dst->depth == 32) {
        switch (a.src->depth) {
        case 8:
            // The index itself is added, not its palette colour.
            EachPixel<1, 4>(a, [s](const uint8_t *p, uint8_t *d) {
                const uint32_t add = (s * *p) >> 8;
                for (int i = 0; i < 3; ++i)
                    d[i] = (uint8_t)Min255(d[i] + add);
            });
            break;
        case 24: {
            const uint32_t s24 = a.s;
            EachPixel<3, 4>(a, [s24](const uint8_t *p, uint8_t *d) { AddColour(p, d, s24); });
            break;
        }
        case 32: EachRow32(a, PWBlitRows().add32); break;
        }
    }
}

// ---- lighten (mode 21) ----

template <int D> void LightenGreyTo8(const Area &a)
{
    const uint32_t s = a.s;
    EachPixel<Source<D>::kBytes, 1>(
        a, [s](const uint8_t *p, uint8_t *d) { *d = (uint8_t)Max(*d, Grey(Source<D>::Read(p), s)); });
}

// 16 and 24-bit sources carry no alpha; the pixel takes alpha 0.
template <int D> void LightenColourTo32(const Area &a)
{
    const uint32_t s = a.s;
    EachPixel<Source<D>::kBytes, 4>(a, [s](const uint8_t *p, uint8_t *d) {
        const Rgba c = Source<D>::Read(p);
        // The comparison uses the scaled source luma, but the colour written is the unscaled
        // source colour.
        if ((s * Luma(c)) >> 8 > Luma32(d))
            d[0] = (uint8_t)c.b, d[1] = (uint8_t)c.g, d[2] = (uint8_t)c.r, d[3] = 0;
    });
}

void Lighten(const Area &a)
{
    const uint32_t s = a.s;
    if (a.dst->depth == 8) {
        switch (a.src->depth) {
        case 8:
            EachPixel<1, 1>(a, [s](const uint8_t *p, uint8_t *d) { *d = (uint8_t)Max(*d, (s * *p) >> 8); });
            break;
        case 16: LightenGreyTo8<16>(a); break;
        case 24: LightenGreyTo8<24>(a); break;
        case 32: LightenGreyTo8<32>(a); break;
        }
    } else if (a.dst->depth == 32) {
        switch (a.src->depth) {
        case 8: {
            const uint32_t *colours = a.Colours();
            // The scaled luma of all 256 entries is computed once per blit, so each pixel needs
            // one lookup and one destination luma.
            uint32_t luma[256];
            for (int i = 0; i < 256; ++i)
                luma[i] = (s * EntryLuma(colours[i])) >> 8;
            EachPixel<1, 4>(a, [colours, &luma](const uint8_t *p, uint8_t *d) {
                if (luma[*p] > Luma32(d))
                    Store32(d, colours[*p]);
            });
            break;
        }
        case 16: LightenColourTo32<16>(a); break;
        case 24: LightenColourTo32<24>(a); break;
        case 32:
            EachPixel<4, 4>(a, [s](const uint8_t *p, uint8_t *d) {
                if ((s * Luma32(p)) >> 8 > Luma32(d))
                    memmove(d, p, 4);
            });
            break;
        }
    }
}

// ---- the scalar rows ----

void ScalarBlendRow(const uint8_t *p, uint8_t *d, int32_t count, uint32_t s)
{
    for (int32_t x = 0; x < count; ++x, p += 4, d += 4) {
        if (p[3] == 0)
            continue;
        const uint32_t m = s * (p[3] + 1u), n = 65536u - m;
        d[0] = Mix(p[0], d[0], m, n), d[1] = Mix(p[1], d[1], m, n), d[2] = Mix(p[2], d[2], m, n);
        // Unlike BlendPixels, every blended pixel is left fully opaque.
        d[3] = 255;
    }
}

void ScalarAddRow(const uint8_t *p, uint8_t *d, int32_t count, uint32_t s)
{
    for (int32_t x = 0; x < count; ++x, p += 4, d += 4)
        AddColour(p, d, s);
}

void ScalarPaletteRow(const uint8_t *p, uint8_t *d, int32_t count, const uint32_t *colours)
{
    int32_t x = 0;
    // Four pixels per pass, then the tail loop takes the rest: count = 7 runs one group of four
    // and three single pixels.
    for (; x + 4 <= count; x += 4) {
        const uint32_t e0 = colours[p[x]], e1 = colours[p[x + 1]], e2 = colours[p[x + 2]], e3 = colours[p[x + 3]];
        Store32(d + 4 * x, e0);
        Store32(d + 4 * x + 4, e1);
        Store32(d + 4 * x + 8, e2);
        Store32(d + 4 * x + 12, e3);
    }
    for (; x < count; ++x)
        Store32(d + 4 * x, colours[p[x]]);
}

inline int64_t Larger(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t Smaller(int64_t a, int64_t b) { return a < b ? a : b; }

}  // namespace

// Initialisers follow the member order of PWBlitRowKernels: blend, add, palette, resample, then
// the two halving rows.
const PWBlitRowKernels kPWBlitScalarRows = {ScalarBlendRow,        ScalarAddRow,      ScalarPaletteRow,
                                            PWScalarResampleRow32, PWScalarHalveRow24, PWScalarHalveRow32};

const PWBlitRowKernels &PWBlitRows()
{
    // The static local is initialised once, on first use; a null answer means no SSE2, and the
    // scalar set is used from then on.
    static const PWBlitRowKernels *const rows = PWBlitSSE2Rows();
    return rows ? *rows : kPWBlitScalarRows;
}

void BlitPixMap(const PWPixMap *src, PWPixMap *dst, const PWRect *srcRect, int32_t dx, int32_t dy, uint32_t mode,
                float opacity)
{
    // A missing map or a map without pixels draws nothing, with no error.
    if (!src || !dst || !src->pixels || !dst->pixels)
        return;
    const int scale = PWOpacityToScale(opacity);
    if (scale == 0)
        return;

    // Clipped in 64 bits, so extreme positions cannot wrap around.
    int64_t left = 0, top = 0, right = src->width, bottom = src->height;
    int64_t offsetX = dx, offsetY = dy;
    if (srcRect) {
        left = Larger(left, srcRect->left);
        top = Larger(top, srcRect->top);
        right = Smaller(right, srcRect->right);
        bottom = Smaller(bottom, srcRect->bottom);
        // The offsets map source coordinates to destination ones: srcRect left 10 and dx = -5 give
        // offsetX = -15, so source column 10 would land at -5.
        offsetX -= srcRect->left;
        offsetY -= srcRect->top;
    }
    // Continuing that example, the destination left is max(10 - 15, 0) = 0, and sx below is 0 + 15
    // = 15, so the columns clipped off the destination are also skipped in the source.
    const int64_t dLeft = Larger(left + offsetX, 0), dTop = Larger(top + offsetY, 0);
    const int64_t dRight = Smaller(right + offsetX, dst->width), dBottom = Smaller(bottom + offsetY, dst->height);
    // An empty or inverted srcRect, or an area wholly off either map, ends here.
    if (dLeft >= dRight || dTop >= dBottom)
        return;

    Area a;
    a.src = src;
    a.dst = dst;
    a.sx = (int32_t)(dLeft - offsetX);
    a.sy = (int32_t)(dTop - offsetY);
    a.dx = (int32_t)dLeft;
    a.dy = (int32_t)dTop;
    a.width = (int32_t)(dRight - dLeft);
    a.height = (int32_t)(dBottom - dTop);
    a.s = (uint32_t)scale;

    switch (mode) {
    case kPWBlitDefault:
    case kPWBlitCopy:
        Copy(a);
        break;
    case kPWBlitBlend:
        // A source of another depth would be read past its rows.
        if (src->depth == 32 && dst->depth == 32)
            Blend(a);
        break;
    case kPWBlitAdd:
    // Modes 4 and 5 do exactly what mode 3 does.
    case kPWBlitAdd + 1:
    case kPWBlitAdd + 2:
        Add(a);
        break;
    case kPWBlitAlphaCopy:
        // Only 32-bit sources take mode 20. Into 8, 16 and 24 bits it falls back to Blend, which
        // is the only path that reaches Blend's 8, 16 and 24-bit cases.
        if (src->depth != 32)
            break;
        if (dst->depth == 32)
            AlphaCopyTo32(a);
        else
            Blend(a);
        break;
    case kPWBlitLighten:
        Lighten(a);
        break;
    }
}
