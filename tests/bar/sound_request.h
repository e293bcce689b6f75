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

// The same at 22050 Hz, at the card's time in ms since opening, its clock
// `skew` parts per million off.
inline int32_t RampAge(const float *samples, int n, uint32_t now, int64_t skew = 0)
{
    const int64_t elapsed = (int64_t)now * 22050;
    return RampAgeAt(samples, n, elapsed / 1000 + elapsed * skew / 1000000000);
}
