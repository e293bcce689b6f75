// The sample block's decimation and the analyser's band layout, worked cases
// and faults; the numbers themselves are checked against numpy elsewhere.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "bar/PWSpectrumAnalyzer.h"

namespace {

const double kPi = 3.14159265358979323846;

std::vector<int16_t> Tone(int rate, double freq, double amplitude, int count)
{
    std::vector<int16_t> s(count);
    for (int i = 0; i < count; ++i)
        s[i] = (int16_t)lround(amplitude * sin(2 * kPi * freq * i / rate));
    return s;
}

TEST(SampleBlock, HalvesBorrowedInt16IntoItsOwnBufferAndFloatByPairSums)
{
    const int16_t caller[7] = {1, 2, -3, -4, 32767, 32767, 9};
    PWSampleBlock block;
    block.SetInt16(caller, 1.0f, 7, 22050);
    EXPECT_FLOAT_EQ(block.Scale(), 1.0f / 32768.0f);
    block.Halve();
    ASSERT_EQ(block.Count(), 3);
    EXPECT_EQ(block.Rate(), 11025);
    EXPECT_NE(block.Int16Samples(), caller);
    EXPECT_EQ(block.Int16Samples()[0], 1);        // (1 + 2) >> 1
    EXPECT_EQ(block.Int16Samples()[1], -4);       // (-7) >> 1, arithmetic
    EXPECT_EQ(block.Int16Samples()[2], 32767);
    EXPECT_EQ(caller[0], 1);
    EXPECT_EQ(caller[2], -3);

    int16_t writable[4] = {10, 20, 30, 40};
    block.SetInt16Writable(writable, 2.0f, 4, 1000);
    block.Halve();
    EXPECT_EQ(block.Int16Samples(), writable);  // in place
    EXPECT_EQ(writable[0], 15);
    EXPECT_EQ(writable[1], 35);

    const float floats[4] = {0.5f, 0.25f, -1.0f, 2.0f};
    block.SetFloat(floats, 0.5f, 4, 44100);
    block.Halve();
    ASSERT_EQ(block.Count(), 2);
    EXPECT_FLOAT_EQ(block.FloatSamples()[0], 0.75f);
    EXPECT_FLOAT_EQ(block.FloatSamples()[1], 1.0f);
    EXPECT_FLOAT_EQ(block.Scale(), 0.25f);
    EXPECT_EQ(floats[0], 0.5f);

    EXPECT_NE(block.AllocInt16(100, 8000), nullptr);
    EXPECT_EQ(block.Count(), 100);
    EXPECT_FALSE(block.IsBorrowed());
    block.Clear();
    EXPECT_EQ(block.Count(), 0);
    EXPECT_EQ(block.AllocFloat(-1, 8000), nullptr);
    EXPECT_EQ(block.Count(), 0);
}

// Byte sizes past what a buffer holds are refused, never wrapped into a
// small one: the block stays empty instead of claiming room it lacks.
TEST(SampleBlock, SizesABufferCannotHoldAreRefused)
{
    PWSampleBlock block;
    EXPECT_EQ(block.AllocInt16(0x3FFFFFFF, 8000), nullptr);
    EXPECT_EQ(block.Count(), 0);
    EXPECT_EQ(block.AllocFloat(0x1FFFFFFF, 8000), nullptr);
    EXPECT_EQ(block.Count(), 0);
    EXPECT_EQ(block.AllocInt16(INT32_MAX, 8000), nullptr);
    EXPECT_EQ(block.Count(), 0);

    // A borrowed block whose halves no buffer can hold halves to an empty
    // block at the lower rate, reading none of its samples.
    const int16_t int16s[2] = {1, 2};
    const float floats[2] = {1, 2};
    for (int32_t count : {INT32_MAX, INT32_MAX - 30}) {
        block.SetInt16(int16s, 1.0f, count, 44100);
        block.Halve();
        EXPECT_EQ(block.Count(), 0) << count;
        EXPECT_EQ(block.Rate(), 22050);
    }
    for (int32_t count : {INT32_MAX, 0x40000000}) {
        block.SetFloat(floats, 1.0f, count, 44100);
        block.Halve();
        EXPECT_EQ(block.Count(), 0) << count;
        EXPECT_EQ(block.Rate(), 22050);
    }
    // The block is still good for what fits.
    ASSERT_NE(block.AllocFloat(4, 8000), nullptr);
    EXPECT_EQ(block.Count(), 4);
}

TEST(SpectrumAnalyzer, SharedTables)
{
    const float *sine = PWSineTable();
    EXPECT_FLOAT_EQ(sine[0], 0.0f);
    EXPECT_FLOAT_EQ(sine[64], 1.0f);
    EXPECT_NEAR(sine[32], sqrt(0.5), 1e-7);
    const float *w = PWAnalysisWindow(), *d = PWAnalysisWindowDerivative();
    EXPECT_NEAR(w[0], exp(-5.29), 1e-7);
    EXPECT_NEAR(w[63], exp(-5.29), 1e-7);
    EXPECT_NEAR(d[0], exp(-5.29) * 10.58, 1e-6);
    EXPECT_NEAR(d[63], -exp(-5.29) * 10.58, 1e-6);
    EXPECT_GT(w[31], 0.99f);
}

// The worked cases: the halvings for 100 Hz and the 20 Hz band of 4410 samples.
TEST(SpectrumAnalyzer, BandSetupDecimatesToTheBand)
{
    PWSpectrumAnalyzer analyzer;
    std::vector<int16_t> samples(4410, 0);
    PWSampleBlock block;
    const PWSpectrumSpec hundred = {100, 1000, 4, 0, 1, 1};
    block.SetInt16(samples.data(), 1.0f, 4410, 22050);
    float f = 0;
    const int32_t count = analyzer.BandSetup(&block, &hundred, 0, 10, &f);
    EXPECT_EQ(f, 100.0f);
    EXPECT_EQ(block.Rate(), 1378);
    EXPECT_EQ(block.Count(), 4410 / 16);
    EXPECT_EQ(count, 4 * 1378 / 100);

    const PWSpectrumSpec twenty = {20, 11025, 4, 0, 1, 0};
    block.SetInt16(samples.data(), 1.0f, 4410, 22050);
    EXPECT_EQ(analyzer.BandSetup(&block, &twenty, 0, 32, &f), 34);
    EXPECT_EQ(block.Rate(), 172);
    EXPECT_EQ(f, 20.0f);

    // Geometric spacing: band n of N at low * (high/low)^(n/N).
    block.SetInt16(samples.data(), 1.0f, 4410, 22050);
    analyzer.BandSetup(&block, &twenty, 16, 32, &f);
    EXPECT_NEAR(f, 20.0 * sqrt(11025.0 / 20.0), 0.01);

    // Periods: at least f x minimum time, at most f x maximum time.
    const PWSpectrumSpec longer = {1000, 2000, 4, 0.02f, 1, 1};
    block.SetInt16(samples.data(), 1.0f, 4410, 22050);
    EXPECT_EQ(analyzer.BandSetup(&block, &longer, 0, 1, &f), 20 * 11025 / 1000);
    const PWSpectrumSpec shorter = {1000, 2000, 8, 0, 0.003f, 1};
    block.SetInt16(samples.data(), 1.0f, 4410, 22050);
    EXPECT_EQ(analyzer.BandSetup(&block, &shorter, 0, 1, &f), 3 * 11025 / 1000);

    // Too few samples: whole periods come off until they fit.
    block.SetInt16(samples.data(), 1.0f, 100, 22050);
    const PWSpectrumSpec many = {1000, 2000, 50, 0, 1, 1};
    const int32_t fitted = analyzer.BandSetup(&block, &many, 0, 1, &f);
    EXPECT_EQ(block.Rate(), 11025);
    EXPECT_EQ(block.Count(), 50);
    EXPECT_EQ(fitted, 4 * 11025 / 1000);  // 4 periods fit in 50, 5 do not
}

TEST(SpectrumAnalyzer, ToneAtABandPeaksAtHalfItsAmplitude)
{
    const int rate = 22050;
    const PWSpectrumSpec spec = {100, 1100, 8, 0, 1, 1};  // bands every 100 Hz
    std::vector<int16_t> tone = Tone(rate, 500, 16384, 4410);
    PWSpectrumAnalyzer analyzer;
    float bands[10];
    analyzer.AnalyzeInt16(tone.data(), 4410, rate, &spec, 10, bands);
    EXPECT_NEAR(bands[4], 0.25, 0.01);
    for (int n : {0, 1, 2, 6, 7, 8, 9})
        EXPECT_LT(bands[n], bands[4] / 5) << n;  // leakage of whole periods without a window
    EXPECT_EQ(analyzer.PreparedRate(), rate);
    EXPECT_EQ(analyzer.PreparedBands(), 10);

    // The same tone as floats, full scale 1.
    std::vector<float> floats(tone.begin(), tone.end());
    for (float &v : floats)
        v /= 32768.0f;
    float again[10];
    analyzer.AnalyzeFloat(floats.data(), 4410, rate, &spec, 10, again);
    for (int n = 0; n < 10; ++n)
        EXPECT_NEAR(again[n], bands[n], 1e-4) << n;

    // Silence gives zeros.
    std::vector<int16_t> silence(4410, 0);
    analyzer.AnalyzeInt16(silence.data(), 4410, rate, &spec, 10, bands);
    for (float b : bands)
        EXPECT_EQ(b, 0.0f);
}

TEST(SpectrumAnalyzer, BandsWithoutAUsableFrequencyStayZero)
{
    std::vector<int16_t> tone = Tone(22050, 500, 16384, 4410);
    PWSpectrumAnalyzer analyzer;
    float bands[8];
    // A band above a quarter of the rate gets no samples.
    const PWSpectrumSpec high = {6000, 10000, 4, 0, 1, 1};
    for (float &b : bands)
        b = 7.0f;
    analyzer.AnalyzeInt16(tone.data(), 4410, 22050, &high, 8, bands);
    for (float b : bands)
        EXPECT_EQ(b, 0.0f);

    // No spec, a lowest frequency of 0 or below, NaN: all zero, no trap.
    const PWSpectrumSpec zero = {0, 1000, 4, 0, 1, 0};
    const PWSpectrumSpec negative = {-5, 1000, 4, 0, 1, 1};
    const PWSpectrumSpec nan = {NAN, 1000, 4, 0, 1, 0};
    const PWSpectrumSpec nanHigh = {100, NAN, 4, 0, 1, 0};
    const PWSpectrumSpec hugePeriods = {100, 1000, 1e30f, 0, 1e30f, 0};
    for (const PWSpectrumSpec *spec : {(const PWSpectrumSpec *)nullptr, &zero, &negative, &nan, &nanHigh}) {
        for (float &b : bands)
            b = 7.0f;
        analyzer.AnalyzeInt16(tone.data(), 4410, 22050, spec, 8, bands);
        for (float b : bands)
            EXPECT_EQ(b, 0.0f);
    }
    // Linear from 0: band 0 is at 0 Hz and stays 0, the others are measured.
    const PWSpectrumSpec fromZero = {0.0001f, 1000, 4, 0, 1, 1};
    analyzer.AnalyzeInt16(tone.data(), 4410, 22050, &fromZero, 2, bands);
    EXPECT_EQ(bands[0], 0.0f);
    EXPECT_GT(bands[1], 0.2f);  // 500 Hz
    analyzer.AnalyzeInt16(tone.data(), 4410, 22050, &hugePeriods, 8, bands);  // bounded work

    // Null buffers and negative counts write nothing.
    analyzer.AnalyzeInt16(tone.data(), 4410, 22050, &high, -3, bands);
    analyzer.AnalyzeInt16(tone.data(), 4410, 22050, &high, 8, nullptr);
    analyzer.AnalyzeInt16(nullptr, 4410, 22050, &high, 8, bands);
    for (float b : bands)
        EXPECT_EQ(b, 0.0f);
}

TEST(SpectrumAnalyzer, OctavesAndReassignment)
{
    const int rate = 22050;
    std::vector<float> tone(4410);
    for (int i = 0; i < 4410; ++i)
        tone[i] = (float)sin(2 * kPi * 400 * i / rate);
    PWSpectrumAnalyzer analyzer;
    // Octaves 100-200, 200-400, 400-800 with 2 bands each: each band n is
    // written by every octave, the lowest last; 100 * 2^(1/2) = 141 Hz then.
    float bands[2];
    analyzer.AnalyzeOctavesFloat(tone.data(), 4410, rate, 100, 3, 4, 0, 1, 2, bands);
    EXPECT_LT(bands[0], 0.05f);
    analyzer.AnalyzeOctavesFloat(tone.data(), 4410, rate, 400, 1, 8, 0, 1, 2, bands);
    EXPECT_NEAR(bands[0], 0.5f, 0.02f);  // 400 Hz, full scale 1 over one octave

    // Reassignment: a tone just above a band's frequency and one just below
    // move its real part in opposite directions; silence leaves 0.
    const PWSpectrumSpec spec = {1000, 2000, 8, 0, 1, 1};
    float re[1], im[1], reLow[1], imLow[1];
    std::vector<float> above(4410), below(4410);
    for (int i = 0; i < 4410; ++i) {
        above[i] = (float)sin(2 * kPi * 1030 * i / rate);
        below[i] = (float)sin(2 * kPi * 970 * i / rate);
    }
    analyzer.ReassignFloat(above.data(), 4410, rate, &spec, 1, re, im);
    analyzer.ReassignFloat(below.data(), 4410, rate, &spec, 1, reLow, imLow);
    EXPECT_TRUE(isfinite(re[0]) && isfinite(im[0]));
    EXPECT_NE(im[0], 0.0f);
    EXPECT_LT(im[0] * imLow[0], 0.0f);
    std::vector<float> silence(4410, 0.0f);
    analyzer.ReassignFloat(silence.data(), 4410, rate, &spec, 1, re, im);
    EXPECT_EQ(re[0], 0.0f);
    EXPECT_EQ(im[0], 0.0f);
}

}  // namespace
