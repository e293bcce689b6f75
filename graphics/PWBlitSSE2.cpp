// SSE2 row loops, byte for byte equal to the scalar ones. The 64-bit build has
// SSE2 always; the 32-bit build compiles these functions for SSE2 alone and
// uses them only when the processor says it has it. The 24-bit halving row
// also has an SSSE3 form, taken where the processor has SSSE3: without a
// byte shuffle, gathering every other 3-byte pixel costs more than the sums.
#include "graphics/PWBlitRows.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <emmintrin.h>
#include <stddef.h>
#include <string.h>
#include <tmmintrin.h>

#include <atomic>

#if defined(__i386__)
#define PW_SSE2 __attribute__((target("sse2")))
#else
#define PW_SSE2
#endif
#define PW_SSSE3 __attribute__((target("ssse3")))

namespace {

PW_SSE2 inline __m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
PW_SSE2 inline void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// d + floor(m x (p - d) / 65536) for 16-bit lanes of p, d in 0..255 and m in
// 1..65535: the blend rule (m p + (65536 - m) d) >> 16 rewritten so that one
// unsigned high multiply does it. For x = p - d < 0 the high half of
// m x (65536 + x) is m too many.
PW_SSE2 inline __m128i MixLanes(__m128i p, __m128i d, __m128i m)
{
    const __m128i x = _mm_sub_epi16(p, d);
    const __m128i t = _mm_sub_epi16(_mm_mulhi_epu16(m, x), _mm_and_si128(m, _mm_srai_epi16(x, 15)));
    return _mm_add_epi16(d, t);
}

// At full opacity m = 256 w with w = A + 1, so the rule is
// (w x (p - d) + 256 d) >> 8. The sum lies in 0..65280, so the 16-bit lanes
// give it exactly even when the product wraps (w = 256 gives p).
PW_SSE2 inline __m128i MixLanesFull(__m128i p, __m128i d, __m128i w)
{
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(w, _mm_sub_epi16(p, d)), _mm_slli_epi16(d, 8));
    return _mm_srli_epi16(sum, 8);
}

// The source alpha of each pixel, plus one, in all four of its 16-bit lanes.
PW_SSE2 inline __m128i Weights(__m128i lanes)
{
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF);
    return _mm_add_epi16(a, _mm_set1_epi16(1));
}

template <bool full> PW_SSE2 void BlendRows(const uint8_t *src, uint8_t *dst, int32_t count, uint32_t s)
{
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1), alpha = _mm_set1_epi32((int)0xFF000000u);
    const __m128i scale = _mm_set1_epi16((short)s);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, src += 16, dst += 16) {
        const __m128i p = Load(src);
        // Bits 3, 7, 11 and 15: the alpha bytes that are 0 (pixels that leave
        // the destination alone) and, at full opacity, 255 (the source itself).
        const int clearBits = _mm_movemask_epi8(_mm_cmpeq_epi8(p, zero)) & 0x8888;
        const int opaqueBits = full ? _mm_movemask_epi8(_mm_cmpeq_epi8(p, ones)) & 0x8888 : 0;
        if ((clearBits | opaqueBits) != 0) {
            if (clearBits == 0x8888)
                continue;
            if (opaqueBits == 0x8888) {
                Store(dst, p);
                continue;
            }
        }
        const __m128i d = Load(dst);
        const __m128i plo = _mm_unpacklo_epi8(p, zero), phi = _mm_unpackhi_epi8(p, zero);
        const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
        __m128i lo, hi;
        if (full) {
            lo = MixLanesFull(plo, dlo, Weights(plo));
            hi = MixLanesFull(phi, dhi, Weights(phi));
        } else {
            // m = s x (A + 1) stays below 65536 when s < 256.
            lo = MixLanes(plo, dlo, _mm_mullo_epi16(Weights(plo), scale));
            hi = MixLanes(phi, dhi, _mm_mullo_epi16(Weights(phi), scale));
        }
        const __m128i mixed = _mm_or_si128(_mm_packus_epi16(lo, hi), alpha);
        if (clearBits) {
            const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(p, alpha), zero);
            Store(dst, _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, mixed)));
        } else {
            Store(dst, mixed);
        }
    }
    if (i < count)
        kPWBlitScalarRows.blend32(src, dst, count - i, s);
}

PW_SSE2 void BlendRow(const uint8_t *src, uint8_t *dst, int32_t count, uint32_t s)
{
    if (s == 256)
        BlendRows<true>(src, dst, count, s);
    else
        BlendRows<false>(src, dst, count, s);
}

PW_SSE2 void AddRow(const uint8_t *src, uint8_t *dst, int32_t count, uint32_t s)
{
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
    const __m128i scale = _mm_set1_epi16((short)s);
    int32_t i = 0;
    if (s == 256) {
        for (; i + 4 <= count; i += 4, src += 16, dst += 16)
            Store(dst, _mm_adds_epu8(Load(dst), _mm_and_si128(Load(src), colour)));
    } else {
        for (; i + 4 <= count; i += 4, src += 16, dst += 16) {
            const __m128i p = Load(src);
            // (s x channel) >> 8 stays below 256 for s < 256.
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), scale), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), scale), 8);
            Store(dst, _mm_adds_epu8(Load(dst), _mm_and_si128(_mm_packus_epi16(lo, hi), colour)));
        }
    }
    if (i < count)
        kPWBlitScalarRows.add32(src, dst, count - i, s);
}

// No gather in SSE2: the entries are fetched one by one, but eight indices
// come in one load and every two pixels leave in one 64-bit store.
PW_SSE2 void PaletteRow(const uint8_t *src, uint8_t *dst, int32_t count, const uint32_t *colours)
{
    int32_t i = 0;
    for (; i + 8 <= count; i += 8, src += 8, dst += 32) {
        uint32_t lo, hi;
        memcpy(&lo, src, 4);
        memcpy(&hi, src + 4, 4);
        const __m128i a = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)colours[lo & 0xFF]), _mm_cvtsi32_si128((int)colours[lo >> 8 & 0xFF])),
            _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)colours[lo >> 16 & 0xFF]), _mm_cvtsi32_si128((int)colours[lo >> 24])));
        const __m128i b = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)colours[hi & 0xFF]), _mm_cvtsi32_si128((int)colours[hi >> 8 & 0xFF])),
            _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)colours[hi >> 16 & 0xFF]), _mm_cvtsi32_si128((int)colours[hi >> 24])));
        Store(dst, a);
        Store(dst + 16, b);
    }
    if (i < count)
        kPWBlitScalarRows.palette32(src, dst, count - i, colours);
}

PW_SSE2 inline __m128i Load32(const uint8_t *p)
{
    uint32_t word;
    memcpy(&word, p, 4);
    return _mm_cvtsi32_si128((int)word);
}

// Two pixels' channels (eight 16-bit lanes, 0..255) over the two pixels of
// the destination by each one's alpha plus one, alpha 255; a pixel whose
// alpha is 0 keeps its eight destination bytes.
PW_SSE2 inline __m128i BlendTwo(__m128i x, __m128i d8)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xFF), 0xFF);
    const __m128i e = _mm_add_epi16(alpha, _mm_set1_epi16(1));
    const __m128i n = _mm_sub_epi16(_mm_set1_epi16(256), e);
    // e x + n d is at most 256 x 255: exact in 16 bits.
    const __m128i d = _mm_unpacklo_epi8(d8, zero);
    const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(e, x), _mm_mullo_epi16(n, d)), 8);
    const __m128i out = _mm_or_si128(_mm_packus_epi16(mixed, mixed), _mm_set1_epi32((int)0xFF000000u));
    const __m128i keep = _mm_packs_epi16(_mm_cmpeq_epi16(alpha, zero), zero);
    return _mm_or_si128(_mm_and_si128(keep, d8), _mm_andnot_si128(keep, out));
}

// Sample x of a row from the row mixes: four channels in 32-bit lanes; with
// scaled, each multiplied by its lane of scale and shifted right by 8.
template <bool scaled>
PW_SSE2 inline __m128i ColumnMix(const __m128i *mixes, int32_t base, const int32_t *first, const int32_t *second,
                                 const uint32_t *weights, int32_t x, __m128i scale)
{
    // 16 bytes of mixes for every 4 bytes of source row.
    const uint8_t *m = reinterpret_cast<const uint8_t *>(mixes) - 4 * (ptrdiff_t)base;
    const __m128i p = Load(m + 4 * (ptrdiff_t)first[x]);
    const __m128i q = Load(m + 4 * (ptrdiff_t)second[x]);
    const __m128i w = _mm_set1_epi32((int)weights[x]);
    const __m128i l = _mm_madd_epi16(_mm_unpacklo_epi16(p, q), w);
    const __m128i h = _mm_madd_epi16(_mm_unpackhi_epi16(p, q), w);
    const __m128i v = _mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(h, 8), l), 22);
    return scaled ? _mm_srli_epi32(_mm_mullo_epi16(v, scale), 8) : v;
}

// The column pass of a row: copy (scaled: the colour lanes times s, the
// alpha lane times 256, then >> 8) or blend.
template <bool blend, bool scaled>
PW_SSE2 void ColumnRow(const __m128i *mixes, int32_t base, const int32_t *first, const int32_t *second,
                       const uint32_t *weights, int32_t count, uint32_t s, uint8_t *dst)
{
    const __m128i scale = _mm_set_epi16(0, 256, 0, (short)s, 0, (short)s, 0, (short)s);
    int32_t x = 0;
    for (; x + 2 <= count; x += 2, dst += 8) {
        const __m128i two = _mm_packs_epi32(ColumnMix<scaled>(mixes, base, first, second, weights, x, scale),
                                            ColumnMix<scaled>(mixes, base, first, second, weights, x + 1, scale));
        if (blend) {
            const __m128i d8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), BlendTwo(two, d8));
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(two, two));
        }
    }
    if (x < count) {
        const __m128i one =
            _mm_packs_epi32(ColumnMix<scaled>(mixes, base, first, second, weights, x, scale), _mm_setzero_si128());
        const __m128i out = blend ? BlendTwo(one, Load32(dst)) : _mm_packus_epi16(one, one);
        const uint32_t word = (uint32_t)_mm_cvtsi128_si32(out);
        memcpy(dst, &word, 4);
    }
}

// Rows first, then columns: both orders give the same exact sums. The row
// mix v = upper a + lower c (20 bits) of every source pixel is kept as v & 255
// and v >> 8 in 16-bit lanes, so each column mix is two 16-bit multiply-adds:
// (w0 h0 + w1 h1) << 8 + (w0 l0 + w1 l1) = w0 v0 + w1 v1.
PW_SSE2 void ResampleRow(const uint8_t *r0, const uint8_t *r1, const int32_t *first, const int32_t *second,
                         const uint32_t *weights, int32_t count, uint32_t upper, uint32_t lower, uint32_t s,
                         bool blend, uint8_t *dst, uint16_t *scratch)
{
    if (count <= 0)
        return;
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi32(255);
    const int32_t base = first[0], span = (second[count - 1] - base) / 4 + 1;
    const __m128i rowWeights = _mm_set1_epi32((int)(upper | lower << 16));
    __m128i *mixes = reinterpret_cast<__m128i *>(scratch);
    int32_t i = 0;
    for (; i + 2 <= span; i += 2) {
        const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r0 + base + 4 * i)), zero);
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r1 + base + 4 * i)), zero);
        const __m128i v0 = _mm_madd_epi16(_mm_unpacklo_epi16(a, c), rowWeights);
        const __m128i v1 = _mm_madd_epi16(_mm_unpackhi_epi16(a, c), rowWeights);
        _mm_storeu_si128(mixes + i, _mm_packs_epi32(_mm_and_si128(v0, low), _mm_srli_epi32(v0, 8)));
        _mm_storeu_si128(mixes + i + 1, _mm_packs_epi32(_mm_and_si128(v1, low), _mm_srli_epi32(v1, 8)));
    }
    if (i < span) {
        const __m128i a = _mm_unpacklo_epi8(Load32(r0 + base + 4 * i), zero);
        const __m128i c = _mm_unpacklo_epi8(Load32(r1 + base + 4 * i), zero);
        const __m128i v = _mm_madd_epi16(_mm_unpacklo_epi16(a, c), rowWeights);
        _mm_storeu_si128(mixes + i, _mm_packs_epi32(_mm_and_si128(v, low), _mm_srli_epi32(v, 8)));
    }
    if (blend)
        ColumnRow<true, false>(mixes, base, first, second, weights, count, s, dst);
    else if (s == 256)
        ColumnRow<false, false>(mixes, base, first, second, weights, count, s, dst);
    else
        ColumnRow<false, true>(mixes, base, first, second, weights, count, s, dst);
}

// Column sums (upper + lower) of 16 bytes, in 16-bit lanes.
PW_SSE2 inline void ColumnSums(__m128i upper, __m128i lower, __m128i *low, __m128i *high)
{
    const __m128i zero = _mm_setzero_si128();
    *low = _mm_add_epi16(_mm_unpacklo_epi8(upper, zero), _mm_unpacklo_epi8(lower, zero));
    *high = _mm_add_epi16(_mm_unpackhi_epi8(upper, zero), _mm_unpackhi_epi8(lower, zero));
}

// Four 24-bit pixels from the column sums v0, v1, v2 of 24 source bytes:
// output byte 3p + k is the sum at 6p + k plus the one at 6p + k + 3, over
// 4. The 12 bytes come back first in the vector.
PW_SSE2 inline __m128i HalveFour24(__m128i v0, __m128i v1, __m128i v2)
{
    // t0, t1, t2: each sum plus the one three lanes on, for lanes 0-7, 8-15, 16-23.
    const __m128i t0 = _mm_add_epi16(v0, _mm_or_si128(_mm_srli_si128(v0, 6), _mm_slli_si128(v1, 10)));
    const __m128i t1 = _mm_add_epi16(v1, _mm_or_si128(_mm_srli_si128(v1, 6), _mm_slli_si128(v2, 10)));
    const __m128i t2 = _mm_add_epi16(v2, _mm_srli_si128(v2, 6));
    // Lanes 0, 1, 2, 6, 7 of t0, 0, 4, 5, 6 of t1 and 2, 3, 4 of t2, in a row.
    const __m128i keep012 = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0);
    const __m128i keep34 = _mm_setr_epi16(0, 0, 0, -1, -1, 0, 0, 0);
    const __m128i keep5 = _mm_setr_epi16(0, 0, 0, 0, 0, -1, 0, 0);
    const __m128i keep67 = _mm_setr_epi16(0, 0, 0, 0, 0, 0, -1, -1);
    const __m128i keep0 = _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0);
    const __m128i keep123 = _mm_setr_epi16(0, -1, -1, -1, 0, 0, 0, 0);
    const __m128i first = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(t0, keep012), _mm_and_si128(_mm_srli_si128(t0, 6), keep34)),
        _mm_or_si128(_mm_and_si128(_mm_slli_si128(t1, 10), keep5), _mm_and_si128(_mm_slli_si128(t1, 4), keep67)));
    const __m128i second =
        _mm_or_si128(_mm_and_si128(_mm_srli_si128(t1, 12), keep0), _mm_and_si128(_mm_srli_si128(t2, 2), keep123));
    return _mm_packus_epi16(_mm_srli_epi16(first, 2), _mm_srli_epi16(second, 2));
}

PW_SSE2 inline void Store12(uint8_t *dst, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), v);
    const uint32_t last = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    memcpy(dst + 8, &last, 4);
}

// Eight pixels (48 bytes of each row) at a time, then four, then the scalar
// row. Every load of a step comes before its stores, and no step writes past
// its own pixels, so dst may be upper.
PW_SSE2 void HalveRow24(const uint8_t *upper, const uint8_t *lower, uint8_t *dst, int32_t count)
{
    int32_t x = 0;
    for (; x + 8 <= count; x += 8, upper += 48, lower += 48, dst += 24) {
        __m128i v0, v1, v2, v3, v4, v5;
        ColumnSums(Load(upper), Load(lower), &v0, &v1);
        ColumnSums(Load(upper + 16), Load(lower + 16), &v2, &v3);
        ColumnSums(Load(upper + 32), Load(lower + 32), &v4, &v5);
        const __m128i a = HalveFour24(v0, v1, v2), b = HalveFour24(v3, v4, v5);
        Store12(dst, a);
        Store12(dst + 12, b);
    }
    if (x + 4 <= count) {
        __m128i v0, v1, v2, unused;
        ColumnSums(Load(upper), Load(lower), &v0, &v1);
        ColumnSums(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(upper + 16)),
                   _mm_loadl_epi64(reinterpret_cast<const __m128i *>(lower + 16)), &v2, &unused);
        Store12(dst, HalveFour24(v0, v1, v2));
        x += 4, upper += 24, lower += 24, dst += 12;
    }
    if (x < count)
        kPWBlitScalarRows.halve24(upper, lower, dst, count - x);
}

// Exact (a + b + c + d) >> 2 of 16 unsigned bytes: each pair averaged down,
// then the two averages, rounded up only where both pairs dropped a bit.
PW_SSE2 inline __m128i QuarterOfSums(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i one = _mm_set1_epi8(1);
    const __m128i ac = _mm_xor_si128(a, c), bd = _mm_xor_si128(b, d);
    const __m128i p = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(ac, one));
    const __m128i q = _mm_sub_epi8(_mm_avg_epu8(b, d), _mm_and_si128(bd, one));
    const __m128i down = _mm_andnot_si128(_mm_and_si128(ac, bd), _mm_and_si128(_mm_xor_si128(p, q), one));
    return _mm_sub_epi8(_mm_avg_epu8(p, q), down);
}

// Four pixels (32 bytes of each row) at a time: the left and right pixels of
// each pair parted by a 32-bit shuffle, then summed as whole vectors.
PW_SSE2 void HalveRow32(const uint8_t *upper, const uint8_t *lower, uint8_t *dst, int32_t count)
{
    int32_t x = 0;
    for (; x + 4 <= count; x += 4, upper += 32, lower += 32, dst += 16) {
        const __m128 u0 = _mm_castsi128_ps(Load(upper)), u1 = _mm_castsi128_ps(Load(upper + 16));
        const __m128 l0 = _mm_castsi128_ps(Load(lower)), l1 = _mm_castsi128_ps(Load(lower + 16));
        const __m128i a = _mm_castps_si128(_mm_shuffle_ps(u0, u1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i b = _mm_castps_si128(_mm_shuffle_ps(u0, u1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i c = _mm_castps_si128(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i d = _mm_castps_si128(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1)));
        Store(dst, QuarterOfSums(a, b, c, d));
    }
    if (x < count)
        kPWBlitScalarRows.halve32(upper, lower, dst, count - x);
}

// Shuffle masks for 16 output bytes of the 24-bit halving. Output byte j of
// block n (byte 16n + j of the row) is channel k = (n + j) % 3 of a pixel
// whose left source byte lies 2j - k + s bytes after 32n - s, s = n % 3: the
// 32 bytes there, as two vectors, give the left pixels' bytes; the 32 bytes
// 3 further on give the right pixels'. Three blocks make the cycle.
struct HalveMasks24 {
    alignas(16) uint8_t low[3][16];
    alignas(16) uint8_t high[3][16];
    HalveMasks24()
    {
        for (int s = 0; s < 3; ++s) {
            for (int j = 0; j < 16; ++j) {
                const int at = 2 * j - (s + j) % 3 + s;
                low[s][j] = at < 16 ? (uint8_t)at : 0x80;
                high[s][j] = at >= 16 ? (uint8_t)(at - 16) : 0x80;
            }
        }
    }
};
const HalveMasks24 kHalveMasks24;

PW_SSSE3 inline __m128i Gather(const uint8_t *p, __m128i low, __m128i high)
{
    return _mm_or_si128(_mm_shuffle_epi8(Load(p), low), _mm_shuffle_epi8(Load(p + 16), high));
}

// Sixteen pixels (96 bytes of each row) a step, in three blocks of 16 output
// bytes. A block reads up to one byte past its step's 96, so a step runs only
// where a pixel follows it; the SSE2 row does the rest. Stores of a block
// come after its loads and before any byte they cover is read, so dst may be
// upper.
PW_SSSE3 void HalveRow24SSSE3(const uint8_t *upper, const uint8_t *lower, uint8_t *dst, int32_t count)
{
    __m128i low[3], high[3];
    for (int s = 0; s < 3; ++s) {
        low[s] = Load(kHalveMasks24.low[s]);
        high[s] = Load(kHalveMasks24.high[s]);
    }
    int32_t x = 0;
    for (; x + 16 < count; x += 16, upper += 96, lower += 96, dst += 48) {
        for (int s = 0; s < 3; ++s) {
            const ptrdiff_t at = 32 * s - s;
            const __m128i a = Gather(upper + at, low[s], high[s]);
            const __m128i b = Gather(upper + at + 3, low[s], high[s]);
            const __m128i c = Gather(lower + at, low[s], high[s]);
            const __m128i d = Gather(lower + at + 3, low[s], high[s]);
            Store(dst + 16 * s, QuarterOfSums(a, b, c, d));
        }
    }
    if (x < count)
        HalveRow24(upper, lower, dst, count - x);
}

bool ProcessorHasSSE2()
{
#if defined(__i386__)
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2);
#else
    return true;
#endif
}

bool ProcessorHasSSSE3()
{
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3);
}

std::atomic<bool> gUseSSSE3(ProcessorHasSSSE3());

PW_SSE2 void HalveRow24Best(const uint8_t *upper, const uint8_t *lower, uint8_t *dst, int32_t count)
{
    if (gUseSSSE3.load(std::memory_order_relaxed))
        HalveRow24SSSE3(upper, lower, dst, count);
    else
        HalveRow24(upper, lower, dst, count);
}

const PWBlitRowKernels kSSE2Rows = {BlendRow, AddRow, PaletteRow, ResampleRow, HalveRow24Best, HalveRow32};

}  // namespace

bool PWBlitUseSSSE3(bool on)
{
    gUseSSSE3 = on && ProcessorHasSSSE3();
    return gUseSSSE3;
}

const PWBlitRowKernels *PWBlitSSE2Rows()
{
    static const bool has = ProcessorHasSSE2();
    return has ? &kSSE2Rows : nullptr;
}

#else

const PWBlitRowKernels *PWBlitSSE2Rows() { return nullptr; }
bool PWBlitUseSSSE3(bool) { return false; }

#endif
