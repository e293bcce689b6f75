// A 'GetS' request over caller buffers, as an engine hands it to the bar.
#pragma once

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
