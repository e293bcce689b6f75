// The bar's sound generators: a random patch of slowly drifting oscillators
// for the waveform and of moving "voices" for the bands, rendered from the
// patch and a clock alone.
#include <math.h>

#include <chrono>

#include "bar/BarAudioSource.h"

namespace {

const float kTwoPi = 6.28318530718f;
// The generator clock never steps more than this, so a stalled or jumping
// wall clock only nudges the sound.
const int32_t kClockMaxStep = 100;
const int32_t kClockPeriod = 32700000;

struct GeneratorShape {
    int32_t oscillators;
    int32_t voices;
};
// Oscillators and voices per generator (Fluid, High Energy, Chill), all within the 20 that the
// arrays hold.
const GeneratorShape kShapes[3] = {{12, 15}, {10, 17}, {10, 10}};

int32_t SteadyMilliseconds(void *)
{
    using namespace std::chrono;
    // Narrowed through uint32_t, so the clock gets the low 32 bits of the count.
    return (int32_t)(uint32_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void BarAudioSource::SetTimeSource(int32_t (*now)(void *), void *context)
{
    // A null now brings back the steady clock at the next render.
    fNow = now;
    fNowContext = context;
}

void BarAudioSource::BuildCosineTable()
{
    // One full period over 256 entries: entry 64 holds cos(π/2), near 0, and entry 128 holds -1.
    for (int j = 0; j < kBarCosineTableSize; ++j)
        fCosine[j] = (float)cos(6.283185307179586 * j / kBarCosineTableSize);
}

void BarAudioSource::MakeSynthPatch(int32_t g)
{
    // Any other number leaves the previous patch and clock as they were.
    if (g < 0 || g > 2)
        return;
    // The clock restarts here, so the patch's time t begins again and every phase starts from its
    // offset.
    fClock.Reset();
    fClock.SetMaxStep(kClockMaxStep);
    fClock.SetFallbackStep(kClockMaxStep);
    fClock.SetSmoothing(4);
    fClock.SetPeriod(kClockPeriod);

    // U scales Next16 by 1/65535, so a 16-bit draw gives a value from 0 to 1.
    auto U = [this] { return (float)fRandom.Next16() / 65535.0f; };
    fOscillatorCount = kShapes[g].oscillators;
    fVoiceCount = kShapes[g].voices;
    for (int32_t i = 0; i < fOscillatorCount; ++i) {
        BarOscillator &o = fOscillators[i];
        switch (g) {
        case 0:
            o.drift = 0.35f * U();
            // With a rate of 2π over 30-60, the phase's swing repeats every 30 to 60 seconds of t.
            o.rate = kTwoPi / (30.0f * U() + 30.0f);
            o.offset = kTwoPi * U();
            // Divided by the count: 12 amplitudes of at most 1/12 keep the summed sample within ±1
            // before the gain. Generator 1's are at most 0.1 each over 10 oscillators, while
            // generator 2's reach 0.11 each, 1.1 in all.
            o.amplitude = (0.7f * U() + 0.3f) / 12.0f;
            o.harmonic1 = 3.0f / (20.0f * U() + 2.0f);
            o.harmonic2 = 10.0f / (10.0f * U() + 0.5f);
            break;
        case 1:
            o.drift = 0.5f * U() - 0.1f;
            o.rate = kTwoPi / (20.0f * U() + 30.0f);
            o.offset = kTwoPi * U();
            o.amplitude = (0.6f * U() + 0.4f) / 10.0f;
            o.harmonic1 = 3.0f / (10.0f * U() + 2.0f);
            o.harmonic2 = 15.0f * U() + 1.0f;
            break;
        default:
            o.drift = 0.2f * U();
            o.rate = kTwoPi / (80.0f * U() + 40.0f);
            o.offset = kTwoPi * U();
            o.amplitude = (0.6f * U() + 0.5f) / 10.0f;
            o.harmonic1 = 2.0f / (20.0f * U() + 2.0f);
            o.harmonic2 = 3.0f * U() + 0.2f;
            break;
        }
        o.phase = 0.0f;
    }
    for (int32_t i = 0; i < fVoiceCount; ++i) {
        BarVoice &v = fVoices[i];
        const float u1 = U();
        const float u2 = U();
        switch (g) {
        case 0:
            // Two draws summed give a drift that clusters around 0, between -0.04 and 0.04.
            v.drift = (u1 + u2 - 1.0f) * 0.04f;
            v.rate = kTwoPi / (500.0f * U() + 100.0f);
            v.offset = U();
            v.level = (0.25f * U() + 0.1f) / 15.0f * 0.3f;
            v.levelRate[0] = 1.5f * U();
            v.levelRate[1] = 2.0f * U();
            v.levelRate[2] = 2.5f * U();
            // The width sets how far a voice spreads over the bands, which reach it while |f -
            // position| is below 1/sqrt(width). U = 0 gives about 1.45 and a reach of 0.83; U = 1
            // gives about 518 and a reach of 0.044.
            v.width = powf(19.0f * U() + 2.0f, 2.5f) / 3.9f;
            break;
        case 1:
            v.drift = (u1 + u2 - 1.0f) * 0.05f;
            v.rate = kTwoPi / (500.0f * U() + 30.0f);
            v.offset = U();
            v.level = (0.3f * U() + 0.1f) / 17.0f * 0.35f;
            v.levelRate[0] = 3.5f * U();
            v.levelRate[1] = 4.5f * U();
            v.levelRate[2] = 4.5f * U();
            v.width = powf(20.0f * U() + 2.0f, 2.9f) / 3.9f;
            break;
        default:
            v.drift = (u1 + u2 - 1.0f) * 0.01f;
            v.rate = kTwoPi / (500.0f * U() + 100.0f);
            v.offset = U();
            v.level = (0.3f * U() + 0.1f) / 10.0f * 0.2f;
            v.levelRate[0] = 1.5f * U();
            v.levelRate[1] = 1.5f * U();
            // With no third rate, the third cosine stays at cos(2.8), about -0.94, which lowers
            // every Chill level sum.
            v.levelRate[2] = 0.0f;
            v.width = powf(20.0f * U() + 2.0f, 2.1f) / 3.9f;
            break;
        }
        v.position = 0.0f;
        v.current = 0.0f;
    }
}

void BarAudioSource::RenderSynth(PWSoundRequest *request)
{
    if (!request)
        return;
    // Time comes from the hook set by SetTimeSource, or else the steady clock; t below is the
    // clock's total in seconds.
    fClock.Tick(fNow ? fNow(fNowContext) : SteadyMilliseconds(nullptr));
    const float t = (float)fClock.Accumulated() / 1000.0f;

    for (int32_t i = 0; i < fOscillatorCount; ++i) {
        BarOscillator &o = fOscillators[i];
        // The phase drifts linearly and swings by up to 2π either way at the oscillator's rate.
        o.phase = o.drift * t + kTwoPi * cosf(o.rate * t) + o.offset;
    }
    for (int32_t i = 0; i < fVoiceCount; ++i) {
        BarVoice &v = fVoices[i];
        // The triangle fold below keeps the position within 0-1 without a jump: y = 0.3 gives z =
        // 0.65 and position 0.3, and y = 1.4 gives z = 1.2 and position 0.6.
        const float y = cosf(v.rate * t) + v.drift * t + v.offset;
        const float z = fabsf(0.5f * y + 0.5f);
        v.position = fabsf(1.0f - 2.0f * (z - floorf(z)));
        // Three cosines plus 2.2 run from -0.8 to 5.2 times the level, and the negative part is
        // cut to silence.
        const float level = v.level * (cosf(v.levelRate[0] * t) + cosf(v.levelRate[1] * t + 1.1f) +
                                       cosf(v.levelRate[2] * t + 2.8f) + 2.2f);
        v.current = level > 0.0f ? level : 0.0f;
    }

    const int32_t n = BarBoundSoundCount(request->samplesWanted);
    if (n > 0 && request->samples) {
        for (int32_t i = 0; i < n; ++i) {
            // x sweeps exactly one period across the request, whatever n is.
            const float x = kTwoPi * (float)i / (float)n;
            float s = 0.0f;
            for (int32_t k = 0; k < fOscillatorCount; ++k) {
                const BarOscillator &o = fOscillators[k];
                const float u = x + o.phase;
                // Masking with 255 wraps the index into the table, negative phases included, so u
                // needs no reduction first.
                const float a = fCosine[(int64_t)(o.harmonic1 * u * 256.0f / kTwoPi) & 255];
                const float b = fCosine[(int64_t)(o.harmonic2 * u * 256.0f / kTwoPi) & 255];
                s += o.amplitude * a * b;
            }
            request->samples[i] = request->gain * s;
        }
        request->samplesWritten = n;
    } else {
        request->samplesWritten = 0;
    }

    const int32_t m = BarBoundSoundCount(request->bandsWanted);
    if (m > 0 && request->bands) {
        for (int32_t b = 0; b < m; ++b) {
            // f runs from 0 to just below 1 across the bands, the same range as a voice's
            // position.
            const float f = (float)b / (float)m;
            float sum = 0.0f;
            for (int32_t k = 0; k < fVoiceCount; ++k) {
                const BarVoice &v = fVoices[k];
                const float d = f - v.position;
                const float w = d * d * v.width;
                // The kernel falls from 1 at the voice's position to 0 where w reaches 1: w = 0.5
                // gives 0.25 × 0.78, about 0.19.
                if (w < 1.0f)
                    sum += v.current * (1.0f - w) * (1.0f - w) * (1.0f - 0.444444f * w);
            }
            request->bands[b] = sum;
        }
        request->bandsWritten = m;
    } else {
        request->bandsWritten = 0;
    }
}
