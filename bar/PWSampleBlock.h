// PWSampleBlock: a run of mono samples at one rate, either borrowed from the
// caller or held in the block's own buffer, that can be decimated by two in
// place. The spectrum analyser shrinks it as its bands go down in frequency.
#pragma once

#include <stdint.h>

#include "framework/core/PWString.h"

class PWSampleBlock {
public:
    PWSampleBlock();
    virtual ~PWSampleBlock();
    PWSampleBlock(const PWSampleBlock &) = delete;
    PWSampleBlock &operator=(const PWSampleBlock &) = delete;

    // Uses the caller's samples; scale is the full-scale factor over 32768.
    // Borrowed samples are never written; writable ones are halved in place.
    void SetInt16(const int16_t *samples, float scale, int32_t count, int32_t rate);
    void SetInt16Writable(int16_t *samples, float scale, int32_t count, int32_t rate);
    // The same for float samples; the scale is used as given.
    void SetFloat(const float *samples, float scale, int32_t count, int32_t rate);
    void SetFloatWritable(float *samples, float scale, int32_t count, int32_t rate);
    // Room for count samples of the block's own (scale 1/32768 or 1); null
    // when memory runs out, count is negative or the bytes would not fit a
    // 32-bit size (the block is then empty).
    int16_t *AllocInt16(int32_t count, int32_t rate);
    float *AllocFloat(int32_t count, int32_t rate);

    // Count and rate halved; each sample the mean (16-bit) or sum (float, the
    // scale halving) of a pair. A borrowed block whose halves cannot be
    // copied (no memory, or too many for a 32-bit size) ends empty.
    void Halve();
    void Clear() { fCount = 0; }

    int32_t Rate() const { return fRate; }
    int32_t Count() const { return fCount; }
    const int16_t *Int16Samples() const { return fInt16; }
    const float *FloatSamples() const { return fFloat; }
    float Scale() const { return fScale; }
    bool IsBorrowed() const { return fBorrowed; }

private:
    void Use(int16_t *int16, float *floats, float scale, int32_t count, int32_t rate, bool borrowed);

    PWString fBuffer;  // raw memory
    int16_t *fInt16;
    float *fFloat;
    int32_t fCount;
    int32_t fRate;
    float fScale;
    bool fBorrowed;
};
