// PWSpectrumAnalyzer: frequency bands of a sample block, each band one
// frequency of a PWSpectrumSpec measured by correlating the latest samples
// with a sine and a cosine over a whole number of its periods. The block is
// decimated as the bands go down, so each band costs in proportion to its
// periods rather than to the capture rate.
#pragma once

#include <stdint.h>

#include "bar/PWSampleBlock.h"
#include "framework/core/PWObject.h"
#include "hosting/PWVisualAPI.h"

// Shared by every analyser: sine on a 256-step circle, and a Gaussian window
// with its derivative.
const int kPWSineTableSize = 256;
const int kPWWindowSize = 64;
const float *PWSineTable();
const float *PWAnalysisWindow();
const float *PWAnalysisWindowDerivative();

class PWSpectrumAnalyzer : public PWObject {
public:
    PWSpectrumAnalyzer();
    ~PWSpectrumAnalyzer() override;

    // Bands of the block, highest first; out[n] stays as it was for a band
    // that has no usable frequency or too few samples.
    virtual void Analyze(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t bands, float *out);
    virtual void Prepare(int32_t rate, int32_t bands);

    // Clears out[0 .. bands-1], then analyses. Null spec or block: all zero.
    void Process(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t bands, float *out);
    // The band's frequency and the samples to correlate (0: leave the band
    // alone). Halves the block until the band has fewer than 16 samples a period.
    int32_t BandSetup(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t n, int32_t bands, float *frequency);
    // Over the last count samples, weighted by window (length windowLength)
    // when given: the magnitude, or the cosine and sine parts when re and im
    // are given.
    float Correlate(const PWSampleBlock *block, float frequency, int32_t count, const float *window,
                    int32_t windowLength, float *re = nullptr, float *im = nullptr);

    // Caller samples through the embedded block, then as Process.
    void AnalyzeInt16(const int16_t *samples, int32_t count, int32_t rate, const PWSpectrumSpec *spec,
                      int32_t bands, float *out);
    void AnalyzeFloat(const float *samples, int32_t count, int32_t rate, const PWSpectrumSpec *spec,
                      int32_t bands, float *out);
    // Octaves base*2^k .. base*2^(k+1), highest first, into the same out.
    void AnalyzeOctaves(PWSampleBlock *block, float base, int32_t octaves, float periods, float minTime,
                        float maxTime, int32_t bands, float *out);
    void AnalyzeOctavesInt16(const int16_t *samples, int32_t count, int32_t rate, float base, int32_t octaves,
                             float periods, float minTime, float maxTime, int32_t bands, float *out);
    void AnalyzeOctavesFloat(const float *samples, int32_t count, int32_t rate, float base, int32_t octaves,
                             float periods, float minTime, float maxTime, int32_t bands, float *out);

    // Frequency reassignment: per band, the ratio of the derivative-window to
    // the window correlation as re and im.
    void Reassign(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t bands, float *re, float *im);
    void ReassignBlock(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t bands, float *re, float *im);
    void ReassignFloat(const float *samples, int32_t count, int32_t rate, const PWSpectrumSpec *spec,
                       int32_t bands, float *re, float *im);

    int32_t PreparedRate() const { return fPreparedRate; }
    int32_t PreparedBands() const { return fPreparedBands; }
    PWSampleBlock *EmbeddedBlock() { return &fBlock; }

private:
    int32_t fMinSamplesPerPeriod;
    PWSampleBlock fBlock;
    int32_t fPreparedRate;
    int32_t fPreparedBands;
    // log2(high / low) of the last geometric spec.
    float fSpacingLow;
    float fSpacingHigh;
    float fSpacingLog;
};
