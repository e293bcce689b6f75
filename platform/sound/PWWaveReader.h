// A small reader of 16-bit PCM WAV files, the sound a simulated sound card
// records.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

struct PWWaveSound {
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t frames = 0;
    PWString samples;  // frames x channels interleaved int16, little-endian host order

    const int16_t *Samples() const { return reinterpret_cast<const int16_t *>(samples.Text()); }
};

// kPWErrBadData for what is not a RIFF WAVE or is cut short,
// kPWErrUnsupportedVariant for any format but 16-bit PCM.
PWErrorCode PWReadWave(const void *bytes, int64_t size, PWWaveSound *out);
