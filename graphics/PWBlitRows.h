// The row loops of the hottest blits (32-bit blend and add, palette
// expansion into 32 bits): a portable scalar set and, on x86, an SSE2 set that
// gives the same bytes. BlitPixMap picks a set once; the tests run both.
#pragma once

#include <stdint.h>

struct PWBlitRowKernels {
    // count pixels of a 32-bit source into a 32-bit row under the 1..256 scale
    void (*blend32)(const uint8_t *src, uint8_t *dst, int32_t count, uint32_t s);
    void (*add32)(const uint8_t *src, uint8_t *dst, int32_t count, uint32_t s);
    // count palette indices into 32-bit pixels
    void (*palette32)(const uint8_t *src, uint8_t *dst, int32_t count, const uint32_t *colours);
};

extern const PWBlitRowKernels kPWBlitScalarRows;

// The SSE2 set, or null where the build or the processor has no SSE2 (the
// 32-bit build asks the processor).
const PWBlitRowKernels *PWBlitSSE2Rows();

// The set BlitPixMap uses: SSE2 where there is one.
const PWBlitRowKernels &PWBlitRows();
