// A 'GetS' request over caller buffers, as an engine hands it to the bar.
#pragma once

#include <stdint.h>

#include <vector>

#include "hosting/PWVisualAPI.h"

inline PWSoundRequest SoundRequest(std::vector<float> *samples, std::vector<float> *bands,
                                   PWSpectrumSpec *spec = nullptr, float gain = 1.0f)
{
    PWSoundRequest r = {};
    r.samplesWanted = (int32_t)samples->size();
    r.gain = gain;
    r.samples = samples->data();
    r.samplesWritten = -1;
    r.bandsWanted = (int32_t)bands->size();
    r.spectrum = spec;
    r.bands = bands->data();
    r.bandsWritten = -1;
    return r;
}

// How many samples old the newest of `n` samples read is, for a card
// recording a ramp through every 16-bit value (65536 samples) read with gain
// 32768, the card having recorded `recorded` samples; -1 when the samples are
// not one run of the ramp (old beside new).
inline int32_t RampAgeAt(const float *samples, int n, int64_t recorded)
{
    for (int i = 1; i < n; ++i)
        if ((int16_t)(samples[i - 1] + 1) != (int16_t)samples[i])
            return -1;
    const int32_t newest = (int32_t)samples[n - 1] + 32768;
    return (int32_t)(((recorded - 1 - newest) % 65536 + 65536) % 65536);
}

const int32_t kSeam = -1;
const int32_t kSilent = -2;

// The same where silence may stand before the sound (after a loss): the
// samples after it must be one run; kSilent when there are none.
inline int32_t RampAgeAfterSilence(const float *samples, int n, int64_t recorded)
{
    int i = 0;
    while (i < n && samples[i] == 0)
        ++i;
    // One zero may be the ramp's own, just before its next value.
    if (i > 0 && i < n && samples[i] == 1)
        --i;
    return i == n ? kSilent : RampAgeAt(samples + i, n - i, recorded);
}
