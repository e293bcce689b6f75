// BarAudioSource: answers the bar's 'GetS' requests from the current audio
// source, one of three sound generators or a captured recording line
// analysed into bands.
#pragma once

#include <stdint.h>

#include "bar/PWSampleBlock.h"
#include "bar/PWSoundInput.h"
#include "bar/PWSpectrumAnalyzer.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWRandom.h"
#include "framework/core/PWString.h"
#include "framework/core/PWTimer.h"
#include "hosting/PWVisualAPI.h"

// Sources 0-2 are the generators; recording line n is source 3 + n.
enum : int32_t {
    kBarSourceNone = -1,
    kBarSourceFluid = 0,
    kBarSourceHighEnergy = 1,
    kBarSourceChill = 2,
    kBarFirstLineSource = 3
};
// FindSourceByKind's kind for the generators.
const int32_t kBarSourceKindGenerator = 5;

// The most bands, and generated samples, that a 'GetS' is answered with:
// an engine that asks for more gets this many (the counts written say so).
// A recording line gives at most the samples its ring holds.
const int32_t kBarMaxSoundValues = 4096;
inline int32_t BarBoundSoundCount(int32_t wanted)
{
    return wanted < kBarMaxSoundValues ? wanted : kBarMaxSoundValues;
}

const int kBarMaxOscillators = 20;
const int kBarMaxVoices = 20;
const int kBarCosineTableSize = 256;

struct BarOscillator {
    float drift;       // A
    float rate;        // F
    float offset;      // P
    float amplitude;   // a
    float harmonic1;   // h1
    float harmonic2;   // h2
    float phase;       // theta, per frame
};

struct BarVoice {
    float drift;        // V0
    float rate;         // V1
    float offset;       // V2
    float level;        // V3
    float levelRate[3]; // V4, V5, V6
    float width;        // V7
    float position;     // p, per frame
    float current;      // L, per frame
};

class BarAudioSource : public PWObject {
public:
    BarAudioSource();
    ~BarAudioSource() override;
    BarAudioSource(const BarAudioSource &) = delete;
    BarAudioSource &operator=(const BarAudioSource &) = delete;

    virtual int FillSoundRequest(PWSoundRequest *request);
    // Kind 5: the first generator; else the first recording line of the kind
    // (its line index), -1 when none.
    virtual int FindSourceByKind(int32_t kind);
    // Generator names ignoring ASCII case, then line names; -1 when neither.
    virtual int FindSourceByName(const char *name);

    bool GetSourceName(int32_t source, PWString *out);
    int DefaultSource();
    int SelectSource(int32_t source);
    void CloseSource();
    bool IsSourceOpen() const { return fSource >= 0; }
    int32_t CurrentSource() const { return fSource; }

    // Generators.
    void BuildCosineTable();
    void MakeSynthPatch(int32_t generator);
    void RenderSynth(PWSoundRequest *request);

    // Where the generator clock reads the time; null: the steady clock.
    void SetTimeSource(int32_t (*now)(void *context), void *context);
    PWSoundInput *Input() { return &fInput; }
    PWRandom *Random() { return &fRandom; }
    PWSampleBlock *Block() { return &fBlock; }
    const PWTimer &Clock() const { return fClock; }
    int32_t OscillatorCount() const { return fOscillatorCount; }
    int32_t VoiceCount() const { return fVoiceCount; }
    const BarOscillator *Oscillators() const { return fOscillators; }
    const BarVoice *Voices() const { return fVoices; }
    const float *CosineTable() const { return fCosine; }

private:
    PWTimer fClock;
    PWSoundInput fInput;
    PWRandom fRandom;
    PWSampleBlock fBlock;
    PWSpectrumAnalyzer fAnalyzer;
    int32_t fSource;
    int32_t fOscillatorCount;
    int32_t fVoiceCount;
    BarOscillator fOscillators[kBarMaxOscillators];
    BarVoice fVoices[kBarMaxVoices];
    float fCosine[kBarCosineTableSize];
    int32_t (*fNow)(void *context);
    void *fNowContext;
};
