// Writes what the analyser and the generators compute, as JSON, for the
// Python models to check: sound_model_probe <out.json> analyze|synth
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "bar/BarAudioSource.h"
#include "bar/PWSpectrumAnalyzer.h"
#include "framework/core/PWRandom.h"
#include "tests/bar/sound_request.h"

namespace {

// Writes one JSON member as `"name": [v0, v1, ...]`. `%.9g` gives enough digits for a float to
// read back exactly. Pass `comma` false only for the last member of an object, so the JSON stays
// valid.
void List(FILE *f, const char *name, const float *v, int n, bool comma = true)
{
    fprintf(f, "\"%s\": [", name);
    for (int i = 0; i < n; ++i)
        fprintf(f, "%s%.9g", i ? ", " : "", v[i]);
    fprintf(f, "]%s\n", comma ? "," : "");
}

// Samples: three tones and noise, at a rate; then, per spec, each band's
// setup as the analyser walks down, and the analyser's own output.
void Analyze(FILE *f)
{
    // Pairs an analyser spec with the number of bands to ask of it. The same spec is run at each
    // rate.
    struct Spec {
        PWSpectrumSpec spec;
        int bands;
    };
    const Spec specs[] = {
        {{20, 11025, 4, 0, 1, 0}, 48},
        {{100, 5000, 8, 0.01f, 0.2f, 1}, 40},
        {{125, 4000, 4, 0, 1, 0}, 5},   // bin-aligned on 16000 Hz
        {{30, 2000, 6, 0.05f, 0.5f, 0}, 17},
    };
    const int rates[] = {22050, 16000};
    fprintf(f, "[\n");
    bool first = true;
    for (int rate : rates) {
        // Uses 4410 samples at both rates: 0.2 s at 22050 Hz and about 0.276 s at 16000 Hz.
        const int count = 4410;
        std::vector<int16_t> samples(count);
        // Reseeds for each rate, so both rates get the same noise sequence and only the tone
        // timing differs.
        PWRandom random;
        random.SetSeed(77);
        for (int i = 0; i < count; ++i) {
            const double t = (double)i / rate;
            // Mixes three tones, whose peaks sum to 17000, with centred noise scaled down by 16.
            // The cast on the next line truncates toward zero.
            const double v = 9000 * sin(2 * 3.14159265358979 * 250 * t) + 5000 * sin(2 * 3.14159265358979 * 1000 * t + 1) +
                             3000 * sin(2 * 3.14159265358979 * 3100 * t) + ((int)random.Next16() - 32768) / 16;
            samples[i] = (int16_t)v;
        }
        for (const Spec &s : specs) {
            // `first` suppresses the comma before the first object, so the array's entries are
            // comma-separated only between objects.
            fprintf(f, "%s{\"rate\": %d, \"spec\": [%.9g, %.9g, %.9g, %.9g, %.9g, %d], \"bands\": %d,\n", first ? "" : ",",
                    rate, s.spec.lowFrequency, s.spec.highFrequency, s.spec.periods, s.spec.minTime, s.spec.maxTime,
                    s.spec.linear, s.bands);
            first = false;
            fprintf(f, "\"samples\": [");
            for (int i = 0; i < count; ++i)
                fprintf(f, "%s%d", i ? "," : "", samples[i]);
            fprintf(f, "],\n");
            // Uses a fresh analyser for each spec, so nothing prepared for one spec carries into
            // the next.
            PWSpectrumAnalyzer analyzer;
            std::vector<float> out(s.bands);
            analyzer.AnalyzeInt16(samples.data(), count, rate, &s.spec, s.bands, out.data());
            List(f, "out", out.data(), s.bands);
            // The same walk, band by band, to tell the setup.
            PWSampleBlock block;
            // Resets the block to the full samples at the full rate before the walk. `BandSetup`
            // lowers the block's rate and count as it goes.
            block.SetInt16(samples.data(), 1.0f, count, rate);
            fprintf(f, "\"setup\": [");
            // Walks from the top band down on one block, as the analyser does. Each band starts
            // from whatever decimation the band above left. Each entry is [band, frequency, count
            // returned, block rate, block count].
            for (int n = s.bands - 1; n >= 0; --n) {
                float freq = 0;
                const int32_t c = analyzer.BandSetup(&block, &s.spec, n, s.bands, &freq);
                fprintf(f, "%s[%d, %.9g, %d, %d, %d]", n == s.bands - 1 ? "" : ", ", n, freq, c, block.Rate(),
                        block.Count());
            }
            fprintf(f, "]}\n");
        }
    }
    fprintf(f, "]\n");
}

// Supplies the source's time through a function pointer plus context. The test moves `now` by
// hand, starting from 5000.
struct Clock {
    int32_t now = 5000;
    static int32_t Read(void *self) { return static_cast<Clock *>(self)->now; }
};

// Per generator: the random state before the patch, the patch, then frames
// at known clock steps with the per-frame values and the output.
void Synth(FILE *f)
{
    BarAudioSource source;
    Clock clock;
    source.SetTimeSource(Clock::Read, &clock);
    fprintf(f, "[\n");
    // Milliseconds added to the clock before each frame. The 0 step gives a frame with no time
    // passed, and 5000 gives a long jump.
    const int32_t steps[] = {0, 16, 17, 33, 5000, 16, 250, 16};
    for (int g = 0; g < 3; ++g) {
        // Closes first, so that the random state set next is the one the generator's patch is
        // drawn from. That state is read back and written out.
        source.CloseSource();
        source.Random()->SetState(0x1234567u * (g + 3));
        const uint32_t state = source.Random()->State();
        source.SelectSource(g);
        fprintf(f, "%s{\"generator\": %d, \"state\": %u,\n", g ? "," : "", g, state);
        std::vector<float> osc, voice;
        for (int i = 0; i < source.OscillatorCount(); ++i) {
            const BarOscillator &o = source.Oscillators()[i];
            osc.insert(osc.end(), {o.drift, o.rate, o.offset, o.amplitude, o.harmonic1, o.harmonic2});
        }
        for (int i = 0; i < source.VoiceCount(); ++i) {
            const BarVoice &v = source.Voices()[i];
            voice.insert(voice.end(), {v.drift, v.rate, v.offset, v.level, v.levelRate[0], v.levelRate[1],
                                       v.levelRate[2], v.width});
        }
        List(f, "oscillators", osc.data(), (int)osc.size());
        List(f, "voices", voice.data(), (int)voice.size());
        fprintf(f, "\"frames\": [");
        for (size_t k = 0; k < sizeof(steps) / sizeof(steps[0]); ++k) {
            clock.now += steps[k];
            // Each frame asks for 100 samples and 37 bands, with no spectrum spec and gain 0.75.
            std::vector<float> samples(100), bands(37);
            PWSoundRequest r = SoundRequest(&samples, &bands, nullptr, 0.75f);
            source.FillSoundRequest(&r);
            std::vector<float> phases, positions, levels;
            for (int i = 0; i < source.OscillatorCount(); ++i)
                phases.push_back(source.Oscillators()[i].phase);
            for (int i = 0; i < source.VoiceCount(); ++i) {
                positions.push_back(source.Voices()[i].position);
                levels.push_back(source.Voices()[i].current);
            }
            // `ms` is the time the source's own clock has accumulated, which is not the same as
            // `clock.now`.
            fprintf(f, "%s{\"ms\": %d,\n", k ? "," : "", source.Clock().Accumulated());
            List(f, "phases", phases.data(), (int)phases.size());
            List(f, "positions", positions.data(), (int)positions.size());
            List(f, "levels", levels.data(), (int)levels.size());
            List(f, "samples", samples.data(), 100);
            List(f, "bands", bands.data(), 37, false);
            fprintf(f, "}");
        }
        fprintf(f, "]}\n");
    }
    fprintf(f, "]\n");
}

}  // namespace

int main(int argc, char **argv)
{
    // Exit codes: 2 for wrong usage or an unknown mode, 3 when the output cannot be opened, 4 when
    // closing fails.
    if (argc < 3)
        return 2;
    FILE *f = fopen(argv[1], "w");
    if (!f)
        return 3;
    if (strcmp(argv[2], "analyze") == 0)
        Analyze(f);
    else if (strcmp(argv[2], "synth") == 0)
        Synth(f);
    else
        return 2;
    // Buffered writes can fail only at close, so `fclose`'s result decides success.
    return fclose(f) == 0 ? 0 : 4;
}
