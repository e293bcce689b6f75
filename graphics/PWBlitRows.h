// The row loops of the hottest blits (32-bit blend and add, palette
// expansion into 32 bits, the bilinear resample of 32 into 32 bits, the
// 2 x 2 halving of 24 and 32 bits): a
// portable scalar set and, on x86, an SSE2 set that gives the same bytes.
// BlitPixMap and StretchBlitPixMap pick a set once; the tests run both.
#pragma once

#include <stdint.h>

struct PWBlitRowKernels {
    // count pixels of a 32-bit source into a 32-bit row under the 1..256 scale
    void (*blend32)(const uint8_t *src, uint8_t *dst, int32_t count, uint32_t s);
    void (*add32)(const uint8_t *src, uint8_t *dst, int32_t count, uint32_t s);
    // count palette indices into 32-bit pixels
    void (*palette32)(const uint8_t *src, uint8_t *dst, int32_t count, const uint32_t *colours);
    // One row of count bilinear samples of 32-bit rows r0 (above) and r1
    // (below), weights in 1/2048: sample x mixes the pixels at byte offsets
    // first[x] and second[x] (non-decreasing) by the two halves of
    // weights[x], (2048 - f) | f << 16 for f toward the second, and the rows
    // by upper and lower (their sum at most 2048). Copy: the
    // colour channels scaled by s (1..256), the sampled alpha kept. Blend
    // (the opacity already in upper and lower): the sampled colour over dst
    // by the sampled alpha plus one, alpha 255; a sample of alpha 0 leaves
    // the pixel alone. scratch holds 8 words for every source pixel from
    // first[0] to second[count - 1].
    void (*resample32)(const uint8_t *r0, const uint8_t *r1, const int32_t *first, const int32_t *second,
                       const uint32_t *weights, int32_t count, uint32_t upper, uint32_t lower, uint32_t s, bool blend,
                       uint8_t *dst, uint16_t *scratch);
    // count pixels of 3 or 4 bytes, each channel (a + b + c + d) >> 2 of
    // the pixels 2x and 2x + 1 of the rows upper and lower. dst may be upper
    // itself: pixel x is written only after everything it covers is read.
    void (*halve24)(const uint8_t *upper, const uint8_t *lower, uint8_t *dst, int32_t count);
    void (*halve32)(const uint8_t *upper, const uint8_t *lower, uint8_t *dst, int32_t count);
};

// The scalar resample row (defined with the scaling blits).
void PWScalarResampleRow32(const uint8_t *r0, const uint8_t *r1, const int32_t *first, const int32_t *second,
                           const uint32_t *weights, int32_t count, uint32_t upper, uint32_t lower, uint32_t s,
                           bool blend, uint8_t *dst, uint16_t *scratch);

// The scalar halving rows (defined with the scaling blits).
void PWScalarHalveRow24(const uint8_t *upper, const uint8_t *lower, uint8_t *dst, int32_t count);
void PWScalarHalveRow32(const uint8_t *upper, const uint8_t *lower, uint8_t *dst, int32_t count);

extern const PWBlitRowKernels kPWBlitScalarRows;

// The SSE2 set, or null where the build or the processor has no SSE2 (the
// 32-bit build asks the processor).
const PWBlitRowKernels *PWBlitSSE2Rows();

// Whether the SSE2 set's 24-bit halving row uses SSSE3, as it does where the
// processor has it: a seam for tests, answering what holds now.
bool PWBlitUseSSSE3(bool on);

// The set BlitPixMap uses: SSE2 where there is one.
const PWBlitRowKernels &PWBlitRows();
