// Times the bar's sound work side by side with plain references: the
// analyser against a direct correlation at the full rate and a 4096-point
// FFT, seven analyses as a share of a 60 Hz frame, the generator against the
// same sums with cosf, and (where a simulated card can be installed) reading
// the capture ring against memcpy, alone, with the headers taken back, and
// with the analyser's block beside the samples.
// Ratios below 1: ours is faster.
//   sound_bench [repeats]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <complex>
#include <vector>

#include "bar/BarAudioSource.h"
#include "bar/PWSpectrumAnalyzer.h"
#include "bench/bench_support.h"
#include "tests/bar/sound_request.h"
#if defined(_WIN32)
#include <windows.h>

#include <mmsystem.h>

#include "platform/sound/PWSimulatedSoundCard.h"
#endif

namespace {

const double kPi = 3.14159265358979323846;
const int kRate = 22050;
const int kCount = 4410;
volatile float gSink;

void Report(const char *name, double ours, double reference) { BenchRow(name, ours, reference, true); }

// The band frequencies of a spec, as the analyser spaces them.
float BandFrequency(const PWSpectrumSpec &spec, int n, int bands)
{
    const float c = (float)n / (float)bands;
    return spec.lowFrequency * powf(2.0f, c * log2f(spec.highFrequency / spec.lowFrequency));
}

// Each band correlated at the full rate over the same periods, no decimation.
void DirectCorrelation(const std::vector<float> &x, const PWSpectrumSpec &spec, int bands, float *out)
{
    for (int n = 0; n < bands; ++n) {
        const float f = BandFrequency(spec, n, bands);
        int count = (int)(spec.periods * kRate / f);
        if (count > kCount)
            count = kCount;
        const float w = (float)(2 * kPi * f / kRate);
        float s = 0, c = 0;
        const float *tail = x.data() + kCount - count;
        for (int i = 0; i < count; ++i) {
            s += tail[i] * sinf(w * i);
            c += tail[i] * cosf(w * i);
        }
        out[n] = sqrtf(s * s + c * c) / count;
    }
}

// Iterative radix-2 FFT of 4096 points.
void Fft(std::vector<std::complex<float>> &a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<float> step = std::polar(1.0f, (float)(-2 * kPi / len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<float> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<float> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

int32_t FixedClock(void *context) { return (*static_cast<int32_t *>(context) += 16); }

}  // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? atoi(argv[1]) : 200;
    printf("best of %d\n", repeats);
    std::vector<int16_t> samples(kCount);
    std::vector<float> floats(kCount);
    uint32_t seed = 1;
    for (int i = 0; i < kCount; ++i) {
        const double v = 8000 * sin(2 * kPi * 440 * i / kRate) + 3000 * sin(2 * kPi * 97 * i / kRate) +
                         (int)((seed = seed * 1103515245u + 12345u) >> 20) - 2048;
        samples[i] = (int16_t)v;
        floats[i] = (float)v / 32768.0f;
    }
    const PWSpectrumSpec spec = {20, 11025, 4, 0, 1, 0};
    PWSpectrumAnalyzer analyzer;
    std::vector<float> out(256), reference(256);
    for (int bands : {32, 64, 128, 256}) {
        PWSampleBlock block;
        const double ours = BestMilliseconds(repeats, [&] {
            block.SetInt16(samples.data(), 1.0f, kCount, kRate);
            analyzer.Process(&block, &spec, bands, out.data());
        });
        const double direct = BestMilliseconds(repeats, [&] { DirectCorrelation(floats, spec, bands, reference.data()); });
        char name[64];
        snprintf(name, sizeof(name), "analyse %d bands vs direct", bands);
        Report(name, ours, direct);
    }
    std::vector<std::complex<float>> fft(4096);
    const double fftMs = BestMilliseconds(repeats, [&] {
        for (int i = 0; i < 4096; ++i)
            fft[i] = floats[kCount - 4096 + i];
        Fft(fft);
        gSink = std::abs(fft[100]);
    });
    PWSampleBlock block;
    const double ours256 = BestMilliseconds(repeats, [&] {
        block.SetInt16(samples.data(), 1.0f, kCount, kRate);
        analyzer.Process(&block, &spec, 256, out.data());
    });
    Report("analyse 256 bands vs 4096-point FFT", ours256, fftMs);
    for (int bands : {32, 64, 128, 256}) {
        const double seven = BestMilliseconds(repeats, [&] {
            for (int k = 0; k < 7; ++k) {
                block.SetInt16(samples.data(), 1.0f, kCount, kRate);
                analyzer.Process(&block, &spec, bands, out.data());
            }
        });
        // The goal is under 0.5% of a 60 Hz frame: a ratio below 1.
        char name[64];
        snprintf(name, sizeof(name), "seven analyses of %d bands vs 0.5%% of a frame", bands);
        BenchRow(name, seven, 16.7 * 0.005, true, "goal: ratio below 1");
    }

    // The generator: table lookups against cosf.
    BarAudioSource source;
    int32_t now = 0;
    source.SetTimeSource(FixedClock, &now);
    source.SelectSource(0);
    std::vector<float> synth(512), bands(256);
    PWSoundRequest r = SoundRequest(&synth, &bands);
    const double render = BestMilliseconds(repeats, [&] { source.RenderSynth(&r); });
    const double cosines = BestMilliseconds(repeats, [&] {
        for (int i = 0; i < 512; ++i) {
            const float x = (float)(2 * kPi) * i / 512;
            float s = 0;
            for (int k = 0; k < source.OscillatorCount(); ++k) {
                const BarOscillator &o = source.Oscillators()[k];
                s += o.amplitude * cosf(o.harmonic1 * (x + o.phase)) * cosf(o.harmonic2 * (x + o.phase));
            }
            synth[i] = s;
        }
        for (int b = 0; b < 256; ++b) {
            float sum = 0;
            for (int k = 0; k < source.VoiceCount(); ++k) {
                const BarVoice &v = source.Voices()[k];
                const float d = (float)b / 256 - v.position, w = d * d * v.width;
                if (w < 1)
                    sum += v.current * (1 - w) * (1 - w) * (1 - 0.444444f * w);
            }
            bands[b] = sum;
        }
    });
    Report("render 512 samples, 256 bands vs cosf", render, cosines);

#if defined(_WIN32)
    PWSimulatedSoundCard::Install();
    PWSimulatedSoundCard::SetSound(samples.data(), kCount, 1, kRate);
    {
        PWSoundInput input;
        if (input.Open(0, kRate, 1, 500) == 0) {
            PWSimulatedSoundCard::Advance(300);
            std::vector<float> read(kCount);
            std::vector<int16_t> copy(kCount);
            const double ours = BestMilliseconds(repeats, [&] { input.ReadSamples(kCount, 1.0f, read.data()); });
            const double mem = BestMilliseconds(repeats, [&] {
                memcpy(copy.data(), samples.data(), sizeof(int16_t) * kCount);
                gSink = copy[7];
            });
            Report("ReadSamples 4410 vs memcpy", ours, mem);
            // 100 requests as the bar makes them, 20 ms apart: the card
            // records 20 ms, the read takes back what it handed over and
            // reads 512 samples. The reference has the card record the same
            // and copies 512 samples; the difference is the reads' own work.
            const double request = BestMilliseconds(repeats, [&] {
                for (int i = 0; i < 100; ++i) {
                    PWSimulatedSoundCard::Advance(20);
                    input.ReadSamples(512, 1.0f, read.data());
                }
            });
            const double card = BestMilliseconds(repeats, [&] {
                for (int i = 0; i < 100; ++i) {
                    PWSimulatedSoundCard::Advance(20);
                    gSink = (float)PWSimulatedSoundCard::NewestFrame();
                    memcpy(copy.data(), samples.data(), sizeof(int16_t) * 512);
                }
            });
            Report("100 reads 20 ms apart: ReadSamples 512 vs memcpy", request, card);
            // The same as the bar makes its requests: the samples, then the
            // analyser's block of 4410, which across the ring's end is a copy.
            PWSampleBlock block;
            const double both = BestMilliseconds(repeats, [&] {
                for (int i = 0; i < 100; ++i) {
                    PWSimulatedSoundCard::Advance(20);
                    input.ReadSamples(512, 1.0f, read.data());
                    input.ReadBlock(kCount, &block);
                    gSink = (float)block.Count();
                }
            });
            const double cardBlock = BestMilliseconds(repeats, [&] {
                for (int i = 0; i < 100; ++i) {
                    PWSimulatedSoundCard::Advance(20);
                    gSink = (float)PWSimulatedSoundCard::NewestFrame();
                    memcpy(copy.data(), samples.data(), sizeof(int16_t) * 512);
                    memcpy(copy.data(), samples.data(), sizeof(int16_t) * kCount);
                }
            });
            Report("100 requests 20 ms apart: samples 512 and block 4410 vs memcpy", both, cardBlock);
            const int32_t frames = PWSoundBufferFrames(kRate, 500), each = PWSoundHeaderFrames(kRate);
            const int32_t headers = PWSoundHeaderCount(kRate, frames);
            const int record = (int)(sizeof(WAVEHDR) + 2 * sizeof(int32_t));
            printf("capture memory at %d Hz, 500 ms: %d headers of %d bytes with their bookkeeping and %d bytes of "
                   "sound, a ring of %d: %d bytes\n",
                   kRate, headers, record, each * 2, frames * 2, headers * (record + each * 2) + frames * 2);
        }
    }
    PWSimulatedSoundCard::Uninstall();
#else
    printf("ReadSamples: needs the simulated card (Windows builds)\n");
#endif
    return BenchExitCode();
}
