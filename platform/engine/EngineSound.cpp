#include "platform/engine/EngineSound.h"

#include <math.h>
#include <string.h>

#include "platform/engine/EngineErrors.h"

namespace {

const float kPi = 3.14159265358979f;
const float kRate = 22050.0f;      // rate the own signal is made at
const float kTempo = 118.0f / 60;  // beats per second of the own signal
const float kNormFloor = 2e-3f;    // below this, sound is shown as silence

float Clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Host data is outside input: NaN, infinities and absurd values become quiet.
float Sane(float x)
{
    if (!(x == x) || x > 1e6f || x < -1e6f)
        return 0;
    return x;
}

float Frac(double x) { return (float)(x - floor(x)); }

// Frequency of a MIDI note (0-127).
float NoteHz(int note)
{
    static const struct Table {
        float hz[128];
        Table()
        {
            for (int n = 0; n < 128; ++n)
                hz[n] = 440.0f * powf(2.0f, (n - 69) / 12.0f);
        }
    } table;
    return table.hz[note & 127];
}

// Am, F, C, G: root and two chord tones above the bass, as MIDI notes.
const int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};

}  // namespace

EngineSound::EngineSound()
    : fBandNorm(kNormFloor), fWaveNorm(kNormFloor), fLoudness(0), fSensitivity(1), fClock(0),
      fNoise(0x2545F491u), fOwnSignal(false)
{
    memset(fSamples, 0, sizeof fSamples);
    memset(fBands, 0, sizeof fBands);
    memset(fLevels, 0, sizeof fLevels);
    memset(fPeaks, 0, sizeof fPeaks);
    memset(fPeakHold, 0, sizeof fPeakHold);
    memset(fWave, 0, sizeof fWave);
}

void EngineSound::PrepareRequest(PWSoundRequest *request, PWSpectrumSpec *spectrum)
{
    spectrum->lowFrequency = 20;
    spectrum->highFrequency = 11025;
    spectrum->periods = 4;
    spectrum->minTime = 0;
    spectrum->maxTime = 1;
    spectrum->linear = 0;

    memset(request, 0, sizeof *request);
    request->samplesWanted = kSamples;
    request->gain = 1;
    request->samples = fSamples;
    request->bandsWanted = kBands;
    // For hosts that sum linear bins: the lower quarter of 512, where music lives.
    request->firstBin = 1;
    request->binsPerBand = 4;
    request->spectrum = spectrum;
    request->bands = fBands;
}

void EngineSound::SetSensitivity(float sensitivity)
{
    fSensitivity = (sensitivity > 0 && sensitivity < 1000) ? sensitivity : 1;
}

void EngineSound::TakeAnswer(int32_t result, const PWSoundRequest &request, float seconds)
{
    fOwnSignal = (result == kEngineErrUnimplemented);
    if (fOwnSignal) {
        fClock += seconds;
        Synthesize();
        BandsFromSamples();
    } else if (result != 0) {
        memset(fSamples, 0, sizeof fSamples);
        memset(fBands, 0, sizeof fBands);
    } else {
        int samples = (int)Clamp((float)request.samplesWritten, 0, kSamples);
        int bands = (int)Clamp((float)request.bandsWritten, 0, kBands);
        for (int i = 0; i < samples; ++i)
            fSamples[i] = Sane(fSamples[i]);
        if (samples > 0 && samples < kSamples) {
            // Fewer samples than asked for: stretch them over the whole trace.
            float stretched[kSamples];
            for (int i = 0; i < kSamples; ++i) {
                float at = (float)i * (samples - 1) / (kSamples - 1);
                int j = (int)at;
                int k = j + 1 < samples ? j + 1 : j;
                stretched[i] = fSamples[j] + (fSamples[k] - fSamples[j]) * (at - j);
            }
            memcpy(fSamples, stretched, sizeof fSamples);
        } else if (samples == 0) {
            memset(fSamples, 0, sizeof fSamples);
        }
        for (int b = 0; b < kBands; ++b)
            fBands[b] = b < bands ? fabsf(Sane(fBands[b])) : 0;
        if (bands == 0 && samples > 0)
            BandsFromSamples();
    }
    Update(seconds);
}

// A small band as music has it: a kick and bass on the beat, a chord pad, an
// arpeggio with overtones and off-beat hats, so that every part of the display
// moves when the host has no sound to give.
void EngineSound::Synthesize()
{
    for (int n = 0; n < kSamples; ++n) {
        double t = fClock + n / kRate;
        double beats = t * kTempo;
        float beatPhase = Frac(beats);
        int chord = (int)(beats / 8) % 4;
        const int *notes = kChords[chord];

        float kickEnv = expf(-beatPhase * 9);
        float kick = kickEnv * sinf(2 * kPi * (float)Frac(t * 48 + beatPhase * 1.2));
        float bassHz = NoteHz(notes[0] - 24);
        float bass = 0.45f * (0.6f + 0.4f * expf(-beatPhase * 3)) * sinf(2 * kPi * Frac(t * bassHz));

        float swell = 0.5f + 0.5f * sinf((float)(2 * kPi * t / 7.3));
        float pad = 0;
        for (int v = 0; v < 3; ++v)
            pad += sinf(2 * kPi * Frac(t * NoteHz(notes[v])));
        pad *= 0.10f + 0.08f * swell;

        double eighths = beats * 2;
        float eighthPhase = Frac(eighths);
        int step = (int)eighths % 6;
        int arpNote = notes[step % 3] + (step >= 3 ? 12 : 0) + 12;
        float arpHz = NoteHz(arpNote);
        float arpEnv = expf(-eighthPhase * 5);
        float arp = 0;
        for (int h = 1; h <= 6; ++h)
            arp += sinf(2 * kPi * Frac(t * arpHz * h)) / h;
        arp *= 0.18f * arpEnv;

        fNoise = fNoise * 1664525u + 1013904223u;
        float white = (float)(int32_t)fNoise / 2147483648.0f;
        float hatPhase = Frac(beats + 0.5);
        float hat = white * 0.22f * expf(-hatPhase * 18);

        fSamples[n] = 0.5f * (kick + bass + pad + arp + hat);
    }
    // The hats' noise lives in the highs: a first difference brightens it.
    float previous = 0;
    for (int n = 0; n < kSamples; ++n) {
        float x = fSamples[n];
        fSamples[n] = x + 0.35f * (x - previous);
        previous = x;
    }
}

// Magnitudes at kBands frequencies spaced geometrically from bin 1 to bin 200
// of the window (43 Hz to 8.6 kHz at 22050 Hz), Hann-windowed; a full-scale
// sine at a band's frequency gives about its amplitude.
void EngineSound::BandsFromSamples()
{
    static const struct Hann {
        float w[kSamples];
        Hann()
        {
            for (int n = 0; n < kSamples; ++n)
                w[n] = 0.5f - 0.5f * cosf(2 * kPi * n / kSamples);
        }
    } window;
    for (int b = 0; b < kBands; ++b) {
        float bin = powf(200.0f, (float)b / (kBands - 1));
        float step = 2 * kPi * bin / kSamples;
        // Rotating phasor instead of a sine per sample.
        float c = cosf(step), s = sinf(step);
        float pr = 1, pi = 0, re = 0, im = 0;
        for (int n = 0; n < kSamples; ++n) {
            float x = fSamples[n] * window.w[n];
            re += x * pr;
            im -= x * pi;
            float nr = pr * c - pi * s;
            pi = pr * s + pi * c;
            pr = nr;
        }
        fBands[b] = sqrtf(re * re + im * im) * 4 / kSamples;
    }
}

void EngineSound::Update(float seconds)
{
    seconds = Clamp(seconds, 0, 0.25f);

    // Automatic gain: hosts hand over sound in very different scales.
    float loudest = 0;
    for (int b = 0; b < kBands; ++b) {
        float tilted = fBands[b] * (0.6f + 0.8f * b / (kBands - 1));
        loudest = tilted > loudest ? tilted : loudest;
    }
    fBandNorm *= expf(-seconds * 0.35f);
    if (loudest > fBandNorm)
        fBandNorm = loudest;
    if (fBandNorm < kNormFloor)
        fBandNorm = kNormFloor;

    float attack = Clamp(seconds * 30, 0, 1), release = Clamp(seconds * 5, 0, 1);
    float bass = 0;
    for (int b = 0; b < kBands; ++b) {
        float v = fBands[b] * (0.6f + 0.8f * b / (kBands - 1)) / fBandNorm * 0.85f * fSensitivity;
        float target = v > 0 ? Clamp(powf(v, 0.7f), 0, 1) : 0;
        fLevels[b] += (target - fLevels[b]) * (target > fLevels[b] ? attack : release);
        if (fLevels[b] >= fPeaks[b]) {
            fPeaks[b] = fLevels[b];
            fPeakHold[b] = 0.35f;
        } else if ((fPeakHold[b] -= seconds) < 0) {
            fPeaks[b] -= seconds * 0.45f;
            if (fPeaks[b] < fLevels[b])
                fPeaks[b] = fLevels[b];
        }
        if (b < 6)
            bass += fLevels[b] / 6;
    }

    float biggest = 0;
    for (int n = 0; n < kSamples; ++n)
        biggest = fabsf(fSamples[n]) > biggest ? fabsf(fSamples[n]) : biggest;
    fWaveNorm *= expf(-seconds * 0.5f);
    if (biggest > fWaveNorm)
        fWaveNorm = biggest;
    if (fWaveNorm < kNormFloor)
        fWaveNorm = kNormFloor;
    // A short moving average keeps the trace smooth without losing its shape.
    for (int n = 0; n < kSamples; ++n) {
        float sum = 0;
        int count = 0;
        for (int k = n - 2; k <= n + 2; ++k) {
            if (k >= 0 && k < kSamples) {
                sum += fSamples[k];
                ++count;
            }
        }
        fWave[n] = Clamp(sum / count / fWaveNorm * 0.9f, -1, 1);
    }

    fLoudness += (bass - fLoudness) * Clamp(seconds * 8, 0, 1);
}
