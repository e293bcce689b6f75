// The bar's audio source where no sound card exists (natively, or the
// machine's own multimedia system under Wine): source names and numbering,
// the generators, and a 'GetS' that stays silent.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "bar/BarAudioSource.h"
#include "framework/core/PWErrorCode.h"
#include "tests/bar/sound_request.h"

namespace {

// A clock the test moves by hand. Read is a plain function that takes the object as context, so
// the source sees now only when it asks, and only the test changes it.
struct ManualClock {
    int32_t now = 1000;
    static int32_t Read(void *self) { return static_cast<ManualClock *>(self)->now; }
};

PWSoundRequest Request(std::vector<float> *samples, std::vector<float> *bands, PWSpectrumSpec *spec)
{
    PWSoundRequest r = SoundRequest(samples, bands, spec);
    // A marker value. The tests check that it comes back unchanged, so the source must not write
    // into engineData.
    r.engineData = 0x5A5A5A5A;
    return r;
}

TEST(BarAudioSource, SourceNamesAndNumbering)
{
    BarAudioSource source;
    PWString name;
    const char *const names[3] = {"Sound Generator (Fluid)", "Sound Generator (High Energy)",
                                  "Sound Generator (Chill)"};
    // Indices 0..2 are the three generators, and the name lookup returns the same index for each
    // name.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(source.GetSourceName(i, &name));
        EXPECT_STREQ(name.Text(), names[i]);
        EXPECT_EQ(source.FindSourceByName(names[i]), i);
    }
    // Lookups ignore case but need the whole name: a shared prefix matches nothing, and a null
    // name gives -1.
    EXPECT_EQ(source.FindSourceByName("sound generator (chill)"), 2);
    EXPECT_EQ(source.FindSourceByName("SOUND GENERATOR (FLUID)"), 0);
    EXPECT_EQ(source.FindSourceByName("Sound Generator"), -1);
    EXPECT_EQ(source.FindSourceByName(nullptr), -1);
    EXPECT_EQ(source.FindSourceByKind(kBarSourceKindGenerator), 0);

    // No recording lines here.
    name = "stale";
    // A failed lookup clears the output name, so a stale value cannot pass for a source.
    EXPECT_FALSE(source.GetSourceName(3, &name));
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(source.GetSourceName(-1, &name));
    EXPECT_EQ(source.FindSourceByKind(kPWSoundLineWaveOut), -1);
    // The default is index 3, one past the generators, which names no source here.
    EXPECT_EQ(source.DefaultSource(), 3);
}

TEST(BarAudioSource, WithoutACardTheDefaultSourceFailsAndGetSStaysSilent)
{
    BarAudioSource source;
    // The default source is refused as out of range, as are negative indices down to INT32_MIN.
    EXPECT_EQ(source.SelectSource(source.DefaultSource()), kPWErrIndexOutOfBounds);
    EXPECT_EQ(source.SelectSource(-2), kPWErrIndexOutOfBounds);
    EXPECT_EQ(source.SelectSource(-2147483647 - 1), kPWErrIndexOutOfBounds);
    EXPECT_FALSE(source.IsSourceOpen());
    // -1 stands for no source open.
    EXPECT_EQ(source.CurrentSource(), -1);

    PWSpectrumSpec spec = {20, 11025, 4, 0, 1, 0};
    std::vector<float> samples(512, 9.0f), bands(64, 9.0f);
    PWSoundRequest r = Request(&samples, &bands, &spec);
    // Without an open source the call still succeeds: the bands become zero, the samples are left
    // as they were, and engineData is kept.
    EXPECT_EQ(source.FillSoundRequest(&r), 0);
    EXPECT_EQ(r.samplesWritten, 0);
    EXPECT_EQ(r.bandsWritten, 64);
    for (float b : bands)
        EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(samples[0], 9.0f);
    EXPECT_EQ(r.engineData, 0x5A5A5A5A);

    // Without a spec: still zero bands, all of them written.
    bands.assign(64, 9.0f);
    r = Request(&samples, &bands, nullptr);
    EXPECT_EQ(source.FillSoundRequest(&r), 0);
    EXPECT_EQ(r.bandsWritten, 64);
    for (float b : bands)
        EXPECT_EQ(b, 0.0f);
    // Only a null request is an error.
    EXPECT_EQ(source.FillSoundRequest(nullptr), kPWErrParameter);
}

TEST(BarAudioSource, GeneratorsFillTheRequestAndRedrawTheirPatch)
{
    BarAudioSource source;
    ManualClock clock;
    source.SetTimeSource(ManualClock::Read, &clock);
    const struct {
        int generator, oscillators, voices;
    } shapes[] = {{0, 12, 15}, {1, 10, 17}, {2, 10, 10}};
    for (const auto &s : shapes) {
        // Each generator has its own oscillator and voice counts. Selecting the open one again
        // returns 0 without closing it.
        ASSERT_EQ(source.SelectSource(s.generator), 0);
        EXPECT_TRUE(source.IsSourceOpen());
        EXPECT_EQ(source.OscillatorCount(), s.oscillators);
        EXPECT_EQ(source.VoiceCount(), s.voices);
        EXPECT_EQ(source.SelectSource(s.generator), 0);  // already open: kept
    }
    // A fresh selection draws a new patch.
    const float before = source.Oscillators()[0].drift;
    source.CloseSource();
    EXPECT_FALSE(source.IsSourceOpen());
    ASSERT_EQ(source.SelectSource(2), 0);
    EXPECT_NE(source.Oscillators()[0].drift, before);

    std::vector<float> samples(512), bands(128);
    PWSoundRequest r = Request(&samples, &bands, nullptr);
    r.gain = 2.0f;
    // Five frames of 16 ms each advance the generators before the buffers are checked.
    for (int frame = 0; frame < 5; ++frame) {
        clock.now += 16;
        ASSERT_EQ(source.FillSoundRequest(&r), 0);
    }
    EXPECT_EQ(r.samplesWritten, 512);
    EXPECT_EQ(r.bandsWritten, 128);
    float loudest = 0, widest = 0;
    for (float v : samples)
        loudest = fmaxf(loudest, fabsf(v));
    // Bands are magnitudes: none may be below zero, and at least one must be above it.
    for (float b : bands) {
        EXPECT_GE(b, 0.0f);
        widest = fmaxf(widest, b);
    }
    EXPECT_GT(loudest, 0.0f);
    EXPECT_LT(loudest, 2.0f * 1.1f);  // gain x the most the amplitudes add up to
    EXPECT_GT(widest, 0.0f);

    // Nothing wanted, nothing written; null buffers write nothing.
    std::vector<float> none;
    // Empty vectors ask for nothing. Below, null buffers get no writes even when the count is
    // negative.
    PWSoundRequest empty = Request(&none, &none, nullptr);
    ASSERT_EQ(source.FillSoundRequest(&empty), 0);
    EXPECT_EQ(empty.samplesWritten, 0);
    EXPECT_EQ(empty.bandsWritten, 0);
    PWSoundRequest nulls = Request(&samples, &bands, nullptr);
    nulls.samples = nullptr;
    nulls.bands = nullptr;
    nulls.samplesWanted = -5;
    ASSERT_EQ(source.FillSoundRequest(&nulls), 0);
    EXPECT_EQ(nulls.samplesWritten, 0);
    EXPECT_EQ(nulls.bandsWritten, 0);

    // Other generator numbers change nothing.
    const int32_t oscillators = source.OscillatorCount();
    // 7 names no generator, so the patch and its oscillator count stay as they were.
    source.MakeSynthPatch(7);
    EXPECT_EQ(source.OscillatorCount(), oscillators);
}

// An engine may ask for any count: it gets at most what the bar has, written
// inside that many floats, with the counts saying so.
TEST(BarAudioSource, AnOutsizedRequestIsAnsweredWithAtMostWhatTheBarHas)
{
    // A guard value past kBarMaxSoundValues shows any write beyond the cap.
    const float kGuard = -7.0f;
    const int32_t room = kBarMaxSoundValues + 16;
    // -1 means no source is selected: no samples are written, but the bands are still zeroed up to
    // the cap.
    for (int32_t selected : {-1, 0, 2}) {
        SCOPED_TRACE(selected);
        BarAudioSource source;
        if (selected >= 0) {
            ASSERT_EQ(source.SelectSource(selected), 0);
        }
        PWSpectrumSpec spec = {20, 11025, 4, 0, 1, 0};
        // One past the cap and INT32_MAX both clamp to kBarMaxSoundValues.
        for (int32_t wanted : {kBarMaxSoundValues + 1, 0x7FFFFFFF}) {
            std::vector<float> samples(room, kGuard), bands(room, kGuard);
            PWSoundRequest r = Request(&samples, &bands, &spec);
            r.samplesWanted = wanted;
            r.bandsWanted = wanted;
            ASSERT_EQ(source.FillSoundRequest(&r), 0);
            EXPECT_EQ(r.samplesWritten, selected >= 0 ? kBarMaxSoundValues : 0);
            EXPECT_EQ(r.bandsWritten, kBarMaxSoundValues);
            for (int32_t i = kBarMaxSoundValues; i < room; ++i) {
                ASSERT_EQ(samples[i], kGuard) << i;
                ASSERT_EQ(bands[i], kGuard) << i;
            }
        }
    }
}

TEST(BarAudioSource, AClockJumpMovesTheGeneratorsAtMostATenthOfASecond)
{
    BarAudioSource source;
    ManualClock clock;
    source.SetTimeSource(ManualClock::Read, &clock);
    ASSERT_EQ(source.SelectSource(0), 0);
    std::vector<float> samples(16), bands(16);
    PWSoundRequest r = Request(&samples, &bands, nullptr);
    // The first call sets the source's previous time, so the loop measures only the steps after
    // it.
    source.FillSoundRequest(&r);
    for (int frame = 0; frame < 200; ++frame) {
        const int32_t before = source.Clock().Accumulated();
        // A 5000 ms jump comes at frames 0, 50, 100 and 150, and 17 ms otherwise. Every step must
        // stay within 0..100 ms of accumulated time.
        clock.now += frame % 50 == 0 ? 5000 : 17;
        source.FillSoundRequest(&r);
        const int32_t step = source.Clock().Accumulated() - before;
        EXPECT_GE(step, 0);
        EXPECT_LE(step, 100) << "frame " << frame;
    }
    // The wall clock running backwards is no jump either.
    const int32_t before = source.Clock().Accumulated();
    // A step back of 100 s also adds at most 100 ms.
    clock.now -= 100000;
    source.FillSoundRequest(&r);
    EXPECT_LE(source.Clock().Accumulated() - before, 100);
}

TEST(BarAudioSource, AVoiceWithNoLevelLeavesTheBandsAlone)
{
    BarAudioSource source;
    ManualClock clock;
    source.SetTimeSource(ManualClock::Read, &clock);
    ASSERT_EQ(source.SelectSource(1), 0);
    // Turn every voice's level negative: the formula's sum stays above zero
    // only by the constant 2.2, so a negative V3 gives a negative level.
    BarVoice *voices = const_cast<BarVoice *>(source.Voices());
    for (int i = 0; i < source.VoiceCount(); ++i)
        voices[i].level = -fabsf(voices[i].level) - 0.01f;
    std::vector<float> samples(8), bands(32, 5.0f);
    PWSoundRequest r = Request(&samples, &bands, nullptr);
    // The bands start at 5.0, which shows that the call writes zeros over them rather than
    // skipping them; each voice's current value must also end at 0.
    source.FillSoundRequest(&r);
    for (float b : bands)
        EXPECT_EQ(b, 0.0f);
    for (int i = 0; i < source.VoiceCount(); ++i)
        EXPECT_EQ(source.Voices()[i].current, 0.0f);
}

}  // namespace
