// Sound for one engine instance: what the host hands over with 'GetS', or the
// engine's own signal when the host serves no sound, turned into smoothed band
// levels and a waveform scaled for display. Platform-neutral.
#pragma once

#include <stdint.h>

#include "hosting/PWVisualAPI.h"

class EngineSound {
public:
    static const int kSamples = 512;
    static const int kBands = 32;

    EngineSound();

    // Points the request at this object's buffers: kSamples samples, kBands
    // bands on the spectrum 20 Hz to 11025 Hz.
    void PrepareRequest(PWSoundRequest *request, PWSpectrumSpec *spectrum);
    // The host's answer to a request from PrepareRequest: 0 with its data;
    // kEngineErrUnimplemented when it serves no sound (the own signal steps in);
    // any other answer counts as silence. seconds: time since the last answer.
    void TakeAnswer(int32_t result, const PWSoundRequest &request, float seconds);

    // Level multiplier (the host's preamp setting), 1 by default.
    void SetSensitivity(float sensitivity);

    // Display values: levels and peaks 0..1 per band, waveform -1..1.
    const float *Levels() const { return fLevels; }
    const float *Peaks() const { return fPeaks; }
    const float *Wave() const { return fWave; }
    float Loudness() const { return fLoudness; }
    bool UsesOwnSignal() const { return fOwnSignal; }

private:
    void Synthesize();
    void BandsFromSamples();
    void Update(float seconds);

    float fSamples[kSamples];  // what the host wrote, or the own signal
    float fBands[kBands];
    float fLevels[kBands];
    float fPeaks[kBands];
    float fPeakHold[kBands];   // seconds a peak stays before it falls
    float fWave[kSamples];
    float fBandNorm;           // slowly following loudest band and sample
    float fWaveNorm;
    float fLoudness;
    float fSensitivity;
    double fClock;             // seconds of own signal played
    uint32_t fNoise;
    bool fOwnSignal;
};
