// Capture through the multimedia calls: the simulated card for the mixer
// settings, the ring and the bar's whole 'GetS' path, and the machine's own
// multimedia system, which has no device here.
#include <gtest/gtest.h>

#include <windows.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bar/BarAudioSource.h"
#include "bar/PWSoundCallsWin32.h"
#include "framework/core/PWErrorCode.h"
#include "platform/sound/PWSimulatedSoundCard.h"
#include "tests/bar/sound_request.h"

namespace Sim = PWSimulatedSoundCard;

namespace {

std::string Fixture(const char *name)
{
    const char *root = getenv("PW_SOURCE_DIR");
    std::string path = std::string("Z:") + (root ? root : "") + "/tests/bar/data/" + name;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

class SimulatedCard : public ::testing::Test {
protected:
    void SetUp() override { Sim::Install(); }
    void TearDown() override { Sim::Uninstall(); }
};

TEST_F(SimulatedCard, ListsTheLinesOfBothCards)
{
    PWSoundInput input;
    const std::vector<PWSimLine> a = Sim::Lines(0), b = Sim::Lines(1);
    ASSERT_EQ(input.Enumerate(), (int)(a.size() + b.size()));
    const int32_t kinds[] = {kPWSoundLineAuxiliary, kPWSoundLineMicrophone, kPWSoundLineCompactDisc,
                             kPWSoundLineWaveOut,   kPWSoundLineOther,      kPWSoundLineAuxiliary,
                             kPWSoundLineWaveOut,   kPWSoundLineMicrophone};
    for (int i = 0; i < input.Enumerate(); ++i) {
        const PWSoundLine *line = input.GetLine(i);
        ASSERT_NE(line, nullptr);
        const bool first = i < (int)a.size();
        const PWSimLine &sim = first ? a[i] : b[i - a.size()];
        EXPECT_EQ(line->kind, kinds[i]) << i;
        EXPECT_EQ(line->card, first ? 0 : 1);
        EXPECT_EQ(line->mixerId, first ? 1 : 2);  // mixer 0 has no recording side
        EXPECT_EQ((uint32_t)line->sourceLineId, sim.lineId);
        EXPECT_STREQ(line->name, sim.name);
        PWSoundLineInfo info;
        ASSERT_EQ(input.GetLineName(i, &info), 0);
        EXPECT_EQ(info.kind, kinds[i]);
        EXPECT_EQ(std::string(info.name), std::string(Sim::DeviceName(first ? 0 : 1)) + " - " + sim.name);
    }
    PWSoundLineInfo info;
    EXPECT_EQ(input.GetLineName(8, &info), kPWErrIndexOutOfBounds);
    EXPECT_EQ(input.GetLineName(-1, &info), kPWErrIndexOutOfBounds);
    EXPECT_EQ(input.FindLineByKind(kPWSoundLineCompactDisc), 2);
    EXPECT_EQ(input.FindLineByKind(kPWSoundLineWaveOut), 3);
    EXPECT_EQ(input.FindLineByKind(9), -1);
    EXPECT_EQ(input.FindLineByName("simulated card b - REAR MIC", -1), 7);
    EXPECT_EQ(input.FindLineByName("Simulated Card B - Rear Mic and more", 27), 7);
    EXPECT_EQ(input.FindLineByName("Rear Mic", -1), -1);
    EXPECT_EQ(Sim::OpenMixers(), 0);

    BarAudioSource source;
    EXPECT_EQ(source.DefaultSource(), 3 + 3);  // the first wave-out mix
    EXPECT_EQ(source.FindSourceByName("Simulated Card A - Microphone"), 3 + 1);
    EXPECT_EQ(source.FindSourceByKind(kPWSoundLineMicrophone), 1);
    PWString name;
    ASSERT_TRUE(source.GetSourceName(3 + 5, &name));
    EXPECT_STREQ(name.Text(), "Simulated Card B - Aux");
}

TEST_F(SimulatedCard, OpeningSetsTheRecordingSource)
{
    PWSoundInput input;
    ASSERT_EQ(input.Enumerate(), 8);
    const uint32_t dest = 0xF0000000u | 1 << 8 | 1;  // card A's recording destination
    // Line 1 (microphone, starts loud) and line 2 (CD, starts quiet).
    const uint32_t mic = Sim::Lines(0)[1].lineId, cd = Sim::Lines(0)[2].lineId;
    const DWORD level = (DWORD)(0.35 * 65535);
    ASSERT_EQ(input.Open(2, 22050, 1, 500), 0);
    EXPECT_EQ(Sim::ControlValue(dest, MIXERCONTROL_CONTROLTYPE_VOLUME), level);
    EXPECT_EQ(Sim::ControlValue(dest, MIXERCONTROL_CONTROLTYPE_MUTE), 0u);
    for (int item = 0; item < 5; ++item)
        EXPECT_EQ(Sim::ControlValue(dest, MIXERCONTROL_CONTROLTYPE_MUX, item), item == 2 ? 1u : 0u) << item;
    EXPECT_EQ(Sim::ControlValue(cd, MIXERCONTROL_CONTROLTYPE_VOLUME), level);  // raised
    EXPECT_EQ(Sim::ControlValue(cd, MIXERCONTROL_CONTROLTYPE_MUTE), 0u);
    EXPECT_EQ(Sim::ControlValue(cd, MIXERCONTROL_CONTROLTYPE_ONOFF), 1u);
    EXPECT_EQ(Sim::ControlValue(mic, MIXERCONTROL_CONTROLTYPE_MUTE), 1u);  // other lines untouched
    EXPECT_EQ(Sim::OpenMixers(), 0);
    for (const PWSimMixerChange &c : Sim::Changes())
        EXPECT_TRUE(c.lineId == dest || c.lineId == cd) << std::hex << c.lineId;

    // A loud line keeps its volume; card B's multiple-select list and switch.
    Sim::ClearChanges();
    ASSERT_EQ(input.Open(6, 22050, 1, 500), 0);  // card B's "Analog Mix"
    const uint32_t destB = 0xF0000000u | 2 << 8 | 1, analog = Sim::Lines(1)[1].lineId;
    EXPECT_EQ(Sim::ControlValue(analog, MIXERCONTROL_CONTROLTYPE_VOLUME), 60000u);
    EXPECT_EQ(Sim::ControlValue(destB, MIXERCONTROL_CONTROLTYPE_ONOFF), 0u);
    for (int item = 0; item < 3; ++item)
        EXPECT_EQ(Sim::ControlValue(destB, MIXERCONTROL_CONTROLTYPE_MIXER, item), item == 1 ? 1u : 0u);
    EXPECT_EQ(Sim::LastOpenedDevice(), 1);  // card 1 is captured from device 1
    EXPECT_EQ(input.GetLine(6)->card, 1);

    // A mixer that refuses the settings fails the open, leaving nothing open.
    input.Close();
    Sim::FailMixerSet(true);
    EXPECT_EQ(input.Open(0, 22050, 1, 500), kPWErrFailed);
    EXPECT_FALSE(input.IsOpen());
    EXPECT_EQ(Sim::OpenMixers(), 0);
    EXPECT_EQ(Sim::OpenDevices(), 0);
}

TEST_F(SimulatedCard, OpenFailuresAndCloseLeaveNothingBehind)
{
    PWSoundInput input;
    ASSERT_EQ(input.Enumerate(), 8);
    EXPECT_EQ(input.Open(8, 22050, 1, 500), kPWErrIndexOutOfBounds);
    EXPECT_EQ(input.Open(-1, 22050, 1, 500), kPWErrIndexOutOfBounds);
    Sim::FailOpenAtRate(0, MMSYSERR_ALLOCATED);
    EXPECT_EQ(input.Open(0, 22050, 1, 500), kPWErrFileInUse);
    EXPECT_FALSE(input.IsOpen());
    EXPECT_EQ(Sim::OpenDevices(), 0);

    // Stopping fails: the device is closed all the same.
    Sim::FailOpenAtRate(-1, 0);
    ASSERT_EQ(input.Open(0, 22050, 1, 500), 0);
    EXPECT_EQ(input.GetRate(), 22050);
    EXPECT_EQ(input.RingSamples(), 11032);
    EXPECT_EQ(Sim::OpenDevices(), 1);
    EXPECT_EQ(input.Open(0, 22050, 1, 500), 0);  // the same: kept open
    EXPECT_EQ(Sim::OpenDevices(), 1);
    Sim::FailStop(MMSYSERR_ERROR);
    input.Close();
    EXPECT_FALSE(input.IsOpen());
    EXPECT_EQ(Sim::OpenDevices(), 0);
    Sim::FailStop(0);

    // The bar falls back from 22050 to 11025 Hz.
    Sim::FailOpenAtRate(22050, WAVERR_BADFORMAT);
    BarAudioSource source;
    ASSERT_EQ(source.SelectSource(3), 0);
    EXPECT_EQ(Sim::LastOpenedRate(), 11025);
    EXPECT_EQ(source.Input()->GetRate(), 11025);
    // Every rate refused: the last error, and no source.
    source.CloseSource();
    EXPECT_EQ(Sim::OpenDevices(), 0);
    Sim::FailOpenAtRate(0, WAVERR_BADFORMAT);
    EXPECT_EQ(source.SelectSource(4), kPWErrUnsupportedMode);
    EXPECT_FALSE(source.IsSourceOpen());
    EXPECT_EQ(Sim::LastOpenedRate(), 11025);  // 44100 was the last try, refused before opening
    EXPECT_EQ(Sim::OpenDevices(), 0);
}

TEST_F(SimulatedCard, TheRingFillsWrapsAndIsReadBehindTheWriter)
{
    // A ramp makes every sample name its own position in the sound.
    std::vector<int16_t> ramp(30000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (int16_t)(i - 15000);
    Sim::SetSound(ramp.data(), (int32_t)ramp.size(), 1, 22050);
    PWSoundInput input;
    ASSERT_EQ(input.Open(0, 22050, 1, 500), 0);
    const int32_t b = input.RingSamples();
    ASSERT_EQ(b, 11032);

    // Right after opening the read comes from the end of the zeroed ring.
    std::vector<float> out(512, 5.0f);
    ASSERT_EQ(input.ReadSamples(512, 1.0f, out.data()), 512);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);

    // 400 ms later 8820 samples are in: the read ends 900 behind them.
    Sim::Advance(400);
    ASSERT_EQ(input.ReadSamples(512, 2.0f, out.data()), 512);
    const int32_t end = 8820 - 900;
    for (int i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ(out[i], 2.0f / 32768.0f * ramp[end - 512 + i]) << i;

    // Past the ring's end: at 600 ms 13230 samples are in, the second pass
    // at 2198; one read spans both passes.
    Sim::Advance(200);
    out.assign(2000, 5.0f);
    ASSERT_EQ(input.ReadSamples(2000, 1.0f, out.data()), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_FLOAT_EQ(out[i], ramp[13230 - 900 - 2000 + i] / 32768.0f) << i;

    // A block that would cross the ring's end takes the ring's last samples.
    PWSampleBlock block;
    ASSERT_EQ(input.ReadBlock(4000, &block), 4000);
    EXPECT_EQ(block.Count(), 4000);
    EXPECT_EQ(block.Rate(), 22050);
    EXPECT_EQ(block.Int16Samples()[0], ramp[11032 - 4000]);
    EXPECT_EQ(block.Int16Samples()[3999], ramp[11031]);
    EXPECT_EQ(Sim::Requeues(), 1);  // the finished header went back to the device
    // One that fits is the n samples ending 900 behind the writer.
    Sim::Advance(200);  // 17640 in, at 6608
    ASSERT_EQ(input.ReadBlock(1000, &block), 1000);
    EXPECT_EQ(block.Int16Samples()[999], ramp[17640 - 900 - 1]);
    // More than the ring: the whole ring.
    EXPECT_EQ(input.ReadBlock(50000, &block), 11032);
    // At most the ring less the lag.
    std::vector<float> all(20000);
    EXPECT_EQ(input.ReadSamples(20000, 1.0f, all.data()), 11032 - 900);
    EXPECT_EQ(input.ReadSamples(0, 1.0f, all.data()), 0);
    EXPECT_EQ(input.ReadBlock(0, &block), 0);
    EXPECT_EQ(block.Count(), 0);
}

TEST_F(SimulatedCard, ARingShorterThanTheLagReadsNothing)
{
    PWSoundInput input;
    ASSERT_EQ(input.Open(0, 22050, 1, 20), 0);  // 441 -> 448 samples
    EXPECT_EQ(input.RingSamples(), 448);
    Sim::Advance(100);
    std::vector<float> out(64, 5.0f);
    EXPECT_EQ(input.ReadSamples(64, 1.0f, out.data()), 0);
    EXPECT_EQ(out[0], 5.0f);
}

// The bar's 'GetS' path: a 500 Hz tone from a WAV file on card B.
TEST_F(SimulatedCard, AToneAtABandPeaksThere)
{
    ASSERT_EQ(Sim::LoadWaveFile(Fixture("tone500.wav").c_str()), kPWNoErr);
    BarAudioSource source;
    ASSERT_EQ(source.SelectSource(3 + 7), 0);
    EXPECT_EQ(Sim::LastOpenedDevice(), 1);
    Sim::Advance(1000);
    PWSpectrumSpec spec = {100, 1100, 8, 0, 1, 1};  // bands every 100 Hz
    std::vector<float> samples(512), bands(10);
    PWSoundRequest r = SoundRequest(&samples, &bands, &spec);
    ASSERT_EQ(source.FillSoundRequest(&r), 0);
    EXPECT_EQ(r.samplesWritten, 512);
    EXPECT_EQ(r.bandsWritten, 10);
    // Amplitude 16000 of 32768: the band reads half of it.
    EXPECT_NEAR(bands[4], 16000.0 / 32768 / 2, 0.01);
    for (int n : {0, 1, 2, 7, 8, 9})
        EXPECT_LT(bands[n], bands[4] / 5) << n;
    float peak = 0;
    for (float v : samples)
        peak = fmaxf(peak, fabsf(v));
    EXPECT_NEAR(peak, 16000.0 / 32768, 0.01);

    // The block read was min(rate / 4, periods x rate / lowest) samples.
    PWSpectrumSpec wide = {20, 11025, 4, 0, 1, 0};
    r.spectrum = &wide;
    r.bandsWanted = 1;
    source.FillSoundRequest(&r);
    // 4410 samples read (not 5512): halved seven times for the 20 Hz band.
    EXPECT_EQ(source.Block()->Rate(), 22050 >> 7);
    EXPECT_EQ(source.Block()->Count(), 4410 >> 7);
}

TEST_F(SimulatedCard, SilenceGivesZeroBands)
{
    BarAudioSource source;
    ASSERT_EQ(source.SelectSource(3), 0);
    Sim::Advance(1000);
    PWSpectrumSpec spec = {20, 11025, 4, 0, 1, 0};
    std::vector<float> samples(512, 1.0f), bands(32, 1.0f);
    PWSoundRequest r = SoundRequest(&samples, &bands, &spec);
    ASSERT_EQ(source.FillSoundRequest(&r), 0);
    for (float v : samples)
        EXPECT_EQ(v, 0.0f);
    for (float b : bands)
        EXPECT_EQ(b, 0.0f);
}

// A card recording a ramp through every 16-bit value, 65536 samples
// (about 3 s) before it repeats, so a sample tells when it was recorded.
class RampCard : public SimulatedCard {
protected:
    void SetUp() override
    {
        SimulatedCard::SetUp();
        for (int32_t i = 0; i < 65536; ++i)
            ramp_[i] = (int16_t)(i - 32768);
        Sim::SetSound(ramp_.data(), 65536, 1, 22050);
    }

    // How many samples old the newest one read is, at the card's time in ms
    // since opening, at 22050 Hz; -1 when the 512 read are not one run of
    // the sound (old beside new).
    int32_t ReadAge(PWSoundInput *input, uint32_t now)
    {
        std::vector<float> out(512);
        if (input->ReadSamples(512, 32768.0f, out.data()) != 512) {
            ADD_FAILURE() << "nothing read at " << now;
            return -1;
        }
        return AgeOf(out, now);
    }

    // The same through the bar's 'GetS' path, which reads the position twice:
    // for the samples and for the block its bands come from.
    int32_t HeardAge(BarAudioSource *source, uint32_t now)
    {
        std::vector<float> out(512), bands(16);
        PWSpectrumSpec spec = {20, 11025, 4, 0, 1, 0};
        PWSoundRequest r = SoundRequest(&out, &bands, &spec, 32768.0f);
        if (source->FillSoundRequest(&r) != 0 || r.samplesWritten != 512) {
            ADD_FAILURE() << "nothing heard at " << now;
            return -1;
        }
        return AgeOf(out, now);
    }

    int32_t AgeOf(const std::vector<float> &out, uint32_t now) const
    {
        return RampAge(out.data(), (int)out.size(), now, skew_);
    }

    // Silence (no sound at all) reads as 0.
    int32_t AgeOrSilence(BarAudioSource *source, uint32_t now)
    {
        std::vector<float> out(512), bands(16);
        PWSpectrumSpec spec = {20, 11025, 4, 0, 1, 0};
        PWSoundRequest r = SoundRequest(&out, &bands, &spec, 32768.0f);
        if (source->FillSoundRequest(&r) != 0)
            return -1;
        return r.samplesWritten == 0 ? 0 : r.samplesWritten == 512 ? AgeOf(out, now) : -1;
    }

    void Restart(int32_t skew = 0)
    {
        Sim::Install();
        Sim::SetSound(ramp_.data(), 65536, 1, 22050);
        Sim::SetClockSkew(skew);
        skew_ = skew;
    }

    std::vector<int16_t> ramp_ = std::vector<int16_t>(65536);
    int32_t skew_ = 0;
};

// The driver's 32-bit byte count wraps 252 ms after opening; a count that
// passed 2^32 once read 0.29 s old samples for good.
TEST_F(RampCard, ACountThatWrapsMovesNothing)
{
    PWSoundInput input;
    ASSERT_EQ(input.Open(0, 22050, 1, 500), 0);
    Sim::SetPositionBytes(4294956176u);  // 194659 rings of 22064 bytes
    std::vector<float> out(512);
    ASSERT_EQ(input.ReadSamples(512, 1.0f, out.data()), 512);
    for (uint32_t now = 100; now <= 1500; now += 100) {
        Sim::Advance(100);
        EXPECT_EQ(ReadAge(&input, now), kPWSoundReadLag) << now << " ms";
    }
}

// A count that resets, goes back or leaps ahead, or a position that comes
// in another unit, mid-session: the reads go on with the newest sound,
// however far apart the bar's requests come (the engine asks about every
// 400 ms). Reads 20 ms apart or a multiple of that fall on whole
// milliseconds and samples, so every unit tells the position exactly.
TEST_F(RampCard, ReadsStayNewAfterAJumpOrAnotherUnit)
{
    // The driver's byte count at a time in ms after one set at another.
    auto countAt = [](uint32_t from, uint32_t set, uint32_t at) {
        return set + 2 * (uint32_t)((uint64_t)at * 22050 / 1000 - (uint64_t)from * 22050 / 1000);
    };
    struct Event {
        uint32_t at;
        uint32_t count;  // 0 with a unit: the unit changes
        uint32_t unit;
    };
    const struct {
        const char *what;
        std::vector<Event> events;
    } cases[] = {
        {"reset every 5 s", {{5130, 0, 0}, {10130, 0, 0}, {15130, 0, 0}, {20130, 0, 0}}},
        {"back 1 s", {{5130, countAt(0, 0, 5130) - 44100, 0}}},
        {"ahead 2.3 s", {{5130, countAt(0, 0, 5130) + 100000, 0}}},
        {"ahead 10^9 bytes", {{5130, countAt(0, 0, 5130) + 1000000000u, 0}}},
        {"ahead by half the count", {{5130, countAt(0, 0, 5130) + 0x80000000u, 0}}},
        {"a wrap, then ahead by nearly 4 GB",
         {{0, 0xFFFFFFFFu - 20000, 0}, {5130, countAt(0, 0xFFFFFFFFu - 20000, 5130) - 100000, 0}}},
        {"bytes, milliseconds, samples and back",
         {{5130, 0, TIME_MS}, {10130, 0, TIME_SAMPLES}, {15130, 0, TIME_BYTES}, {20130, 0, TIME_MS}}},
    };
    for (const auto &c : cases)
        for (uint32_t spacing : {40u, 400u}) {
            SCOPED_TRACE(std::string(c.what) + ", reads " + std::to_string(spacing) + " ms apart");
            Sim::Install();
            Sim::SetSound(ramp_.data(), 65536, 1, 22050);
            BarAudioSource source;
            ASSERT_EQ(source.SelectSource(3), 0);
            size_t next = 0;
            uint32_t now = 0;
            int off = 0;
            std::string first;
            for (uint32_t read = spacing; read <= 25000; read += spacing) {
                for (; next < c.events.size() && c.events[next].at <= read; ++next) {
                    Sim::Advance(c.events[next].at - now);
                    now = c.events[next].at;
                    if (c.events[next].unit)
                        Sim::SetPositionUnit(c.events[next].unit);
                    else
                        Sim::SetPositionBytes(c.events[next].count);
                }
                Sim::Advance(read - now);
                now = read;
                const int32_t age = HeardAge(&source, now);
                // The first 64 ms read the ring's zeroed end.
                if (now >= 100 && age != kPWSoundReadLag && !off++)
                    first = std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
            }
            EXPECT_EQ(off, 0) << "reads off, the first " << first;
        }
}

// A driver whose two readings close together disagree, the second a little
// behind, as the bar's two readings per request find it: the position is
// not moved back and then forward again, so the reads never run ahead of the
// device, at 60 requests a second or one every 400 ms.
TEST_F(RampCard, APositionThatJittersBackStaysWithTheDevice)
{
    const struct {
        uint32_t jitter, spacing, seconds;
    } cases[] = {{4, 17, 60}, {200, 400, 50}, {200, 40, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE("every second reading " + std::to_string(c.jitter) + " bytes back, requests " +
                     std::to_string(c.spacing) + " ms apart");
        Sim::Install();
        Sim::SetSound(ramp_.data(), 65536, 1, 22050);
        Sim::SetPositionJitter(c.jitter);
        BarAudioSource source;
        ASSERT_EQ(source.SelectSource(3), 0);
        int off = 0;
        std::string first, last;
        for (uint32_t now = c.spacing; now <= c.seconds * 1000; now += c.spacing) {
            Sim::Advance(c.spacing);
            const int32_t age = HeardAge(&source, now);
            if (now >= 100 && age != kPWSoundReadLag) {
                last = std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
                if (!off++)
                    first = last;
            }
        }
        EXPECT_EQ(off, 0) << "reads off, the first " << first << ", the last " << last;
    }
}

// Drivers answer in a unit of their own: bytes, frames or milliseconds are
// all the same position; in one that cannot be converted (a time of day) the
// headers the device hands back and the clock place the reads.
TEST_F(RampCard, PositionsInEveryUnit)
{
    const struct {
        uint32_t type;
        int32_t slack;  // a millisecond holds 22.05 samples
    } units[] = {{TIME_BYTES, 0}, {TIME_SAMPLES, 0}, {TIME_MS, 23}, {TIME_SMPTE, 0}};
    for (const auto &u : units) {
        Restart();
        Sim::SetPositionUnit(u.type);
        PWSoundInput input;
        ASSERT_EQ(input.Open(0, 22050, 1, 500), 0);
        for (uint32_t now = 70; now <= 1400; now += 70) {
            Sim::Advance(70);
            const int32_t age = ReadAge(&input, now);
            EXPECT_GE(age, kPWSoundReadLag) << u.type << ", " << now << " ms";
            EXPECT_LE(age, kPWSoundReadLag + u.slack) << u.type << ", " << now << " ms";
        }
    }
}

// Readings that misbehave in every way the device's own headers cannot, as
// the bar reads them (twice a request: samples, then the block for bands) or
// once a request, every 400 ms or 120: the reads are never ahead of the
// device, and from a second after the misbehaviour on they are on the
// newest sound again (read once a request, a reading that jitters back is
// older by the jitter on itself alone). Each went on reading old sound before.
TEST_F(RampCard, MisreadingsLeaveNoLastingError)
{
    const struct {
        const char *what;
        uint32_t jitter;  // every second reading this many bytes back
        int32_t step;     // the count steps by this between two requests
        bool resetBelow;  // the count resets, its first reading 100 bytes below the last
        int32_t once;     // one reading this many bytes ahead
    } cases[] = {
        {"every second reading 1,801 bytes back", 1801, 0, false, 0},
        {"every second reading 4,000 bytes back", 4000, 0, false, 0},
        {"a step back of 5,000", 0, -5000, false, 0},
        {"a step back of 10,000", 0, -10000, false, 0},
        {"a step back of 17,000", 0, -17000, false, 0},
        {"a reset landing just below the last reading", 0, 0, true, 0},
        {"one reading 20,000 ahead", 0, 0, false, 20000},
    };
    const uint32_t at = 5000;  // when the misbehaviour comes
    for (const auto &c : cases)
        for (uint32_t spacing : {400u, 120u})
            for (bool twice : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + ", requests " + std::to_string(spacing) + " ms apart, " +
                             (twice ? "two readings each" : "one reading each"));
                Restart();
                Sim::SetPositionJitter(c.jitter);
                BarAudioSource source;
                ASSERT_EQ(source.SelectSource(3), 0);
                PWSoundInput *input = source.Input();
                uint32_t now = 0;
                int off = 0, ahead = 0;
                std::string first;
                for (uint32_t read = spacing; read <= 20000; read += spacing) {
                    if (read >= at && read - spacing < at) {
                        // Between two requests, or at the reading itself.
                        const uint32_t before = now;
                        if (c.step) {
                            Sim::Advance(at - now);
                            now = at;
                            Sim::SetPositionBytes((uint32_t)(2 * ((uint64_t)now * 22050 / 1000) + c.step));
                        }
                        if (c.resetBelow) {
                            Sim::Advance(read - now);
                            now = read;
                            Sim::SetPositionBytes((uint32_t)(2 * ((uint64_t)before * 22050 / 1000) - 100));
                        }
                        if (c.once)
                            Sim::OffsetNextReading(c.once);
                    }
                    Sim::Advance(read - now);
                    now = read;
                    const int32_t age = twice ? HeardAge(&source, now) : ReadAge(input, now);
                    if (now < 100)
                        continue;
                    if (age < kPWSoundReadLag && !ahead++)
                        ADD_FAILURE() << "ahead of the device: " << age << " samples old at " << now << " ms";
                    // Read once a request, a reading that jitters back
                    // may be the device slowing: that read is older by it.
                    const int32_t older = twice ? 0 : ((int32_t)c.jitter + 1) / 2;
                    if ((now < at || now >= at + 1000) && (age < kPWSoundReadLag || age > kPWSoundReadLag + older) &&
                        !off++)
                        first = std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
                }
                EXPECT_EQ(off, 0) << "reads off, the first " << first;
            }
}

// A card clock 2 % fast or slow, its count stepping back once: the reads
// follow the card's own rate, within a sample.
TEST_F(RampCard, ACardClockOffItsRateIsFollowed)
{
    for (int32_t skew : {20000, -20000}) {
        SCOPED_TRACE("the card's clock " + std::to_string(skew) + " ppm off");
        Restart(skew);
        BarAudioSource source;
        ASSERT_EQ(source.SelectSource(3), 0);
        int off = 0;
        std::string first;
        for (uint32_t now = 400; now <= 30000; now += 400) {
            Sim::Advance(400);
            if (now == 10000) {
                const int64_t elapsed = (int64_t)9800 * 22050;
                Sim::SetPositionBytes((uint32_t)(2 * (elapsed / 1000 + elapsed * skew / 1000000000)));  // 200 ms back
            }
            const int32_t age = HeardAge(&source, now);
            if ((now < 10000 || now >= 11000) && (age < kPWSoundReadLag || age > kPWSoundReadLag + 1) && !off++)
                first = std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
        }
        EXPECT_EQ(off, 0) << "reads off, the first " << first;
    }
}

// A driver that moves its position only when a header is done still sounds,
// never ahead of the device; a card unplugged three times for 20 s is
// silent then, and on the newest sound again within a second of coming back.
TEST_F(RampCard, BurstsAndUnplugging)
{
    Restart();
    Sim::SetPositionInBursts(true);
    {
        BarAudioSource source;
        ASSERT_EQ(source.SelectSource(3), 0);
        for (uint32_t now = 120; now <= 10000; now += 120) {
            Sim::Advance(120);
            const int32_t age = HeardAge(&source, now);
            if (now >= 600) {
                EXPECT_GE(age, kPWSoundReadLag) << now;
                EXPECT_LE(age, kPWSoundReadLag + 11032 + 2646) << now;
            }
        }
    }

    Restart();
    BarAudioSource source;
    ASSERT_EQ(source.SelectSource(3), 0);
    int off = 0, silent = 0;
    std::string first;
    for (uint32_t now = 120; now <= 90000; now += 120) {
        const uint32_t cycle = now % 30000;
        Sim::SetDeviceFault(cycle >= 5000 && cycle < 25000 ? Sim::kDeviceUnplugged : Sim::kDeviceWorks);
        Sim::Advance(120);
        const int32_t age = AgeOrSilence(&source, now);
        silent += age == 0 && cycle >= 6000 && cycle < 25000;
        const bool settled = cycle < 5000 || cycle >= 26000;
        if (now >= 600 && settled && age != kPWSoundReadLag && !off++)
            first = std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
        if (now >= 600 && age != 0 && age < kPWSoundReadLag)
            ADD_FAILURE() << "ahead of the device at " << now << " ms: " << age;
    }
    EXPECT_EQ(off, 0) << "reads off, the first " << first;
    EXPECT_GT(silent, 3 * 150);

    // A machine that sleeps a minute: the device fills both headers and
    // waits; the reads go on from there with the newest sound.
    for (uint32_t spacing : {120u, 400u}) {
        Restart();
        BarAudioSource slept;
        ASSERT_EQ(slept.SelectSource(3), 0);
        uint32_t now = 0;
        off = 0;
        const uint32_t sleep = 5000 / spacing * spacing;
        for (uint32_t clock = spacing; clock <= 20000; clock += spacing) {
            const uint32_t step = clock == sleep ? spacing + 60000 : spacing;
            Sim::Advance(step);
            now += step;
            // The ramp goes by the card's time, the lost minute and all;
            // the first read after it has the sound from before.
            const int32_t age = HeardAge(&slept, now);
            if (clock >= 600 && (clock < sleep || clock >= sleep + 1000) && age != kPWSoundReadLag && !off++)
                first = std::to_string(age) + " samples old at " + std::to_string(clock) + " ms";
        }
        EXPECT_EQ(off, 0) << "reads off after sleeping, the first " << first;
    }
}

// Drivers hand headers back when their own thread gets to it: at the
// program's next call, 100 or 300 ms late, short (at 16,000 bytes), the
// first held until the second is full, or one reporting more than it holds;
// their sound may come 500 ms at a time, or at 8 kHz whatever was asked.
// Read as the bar reads (every 40 ms, or every 400), the newest sound is 900
// samples behind what the card recorded from a second on, never newer and
// never a seam; sound the card lost with no header to fill is no seam of ours.
TEST_F(RampCard, HeadersAsDriversHandThemBack)
{
    const struct {
        const char *what;
        void (*set)();
        bool lastsAt400;  // read less often than the bursts come, a burst reads a little older
    } cases[] = {
        {"at the next call", [] { Sim::SetHeaderReturns(0, true); }, true},
        {"at the next call, the count reset every 5 s", [] { Sim::SetHeaderReturns(0, true); }, true},
        {"100 ms late", [] { Sim::SetHeaderReturns(100, false); }, true},
        {"300 ms late", [] { Sim::SetHeaderReturns(300, false); }, true},
        {"short, at 16,000 bytes", [] { Sim::SetShortHeaders(16000); }, true},
        {"paired", [] { Sim::SetPairedHeaders(true); }, true},
        {"one reporting 5,000 bytes more than it holds", [] { Sim::AddBytesToNextReturn(5000); }, true},
        {"sound 500 ms at a time", [] { Sim::SetBursts(500); }, false},
        {"a card at 8 kHz whatever was asked", [] { Sim::SetCardRate(8000); }, true},
    };
    for (const auto &c : cases)
        for (uint32_t spacing : {40u, 400u}) {
            if (spacing == 400 && !c.lastsAt400)
                continue;
            SCOPED_TRACE(std::string(c.what) + ", requests " + std::to_string(spacing) + " ms apart");
            Restart();
            c.set();
            const bool resets = strstr(c.what, "reset") != nullptr;
            BarAudioSource source;
            ASSERT_EQ(source.SelectSource(3), 0);
            int off = 0, ahead = 0;
            uint64_t lost = Sim::LostFrames();
            uint32_t lostAt = 0;
            std::string first;
            for (uint32_t now = spacing; now <= 12000; now += spacing) {
                Sim::Advance(spacing);
                if (resets && now % 5000 < spacing)
                    Sim::SetPositionBytes(0);
                std::vector<float> out(512), bands(16);
                PWSpectrumSpec spec = {20, 11025, 4, 0, 1, 0};
                PWSoundRequest r = SoundRequest(&out, &bands, &spec, 32768.0f);
                ASSERT_EQ(source.FillSoundRequest(&r), 0);
                if (Sim::LostFrames() != lost) {
                    lost = Sim::LostFrames();
                    lostAt = now;
                }
                const int32_t age = r.samplesWritten == 512 ? RampAgeAt(out.data(), 512, (int64_t)Sim::NewestFrame())
                                                            : -2;
                if (age >= 0 && age < kPWSoundReadLag && !ahead++)
                    ADD_FAILURE() << "newer than the lag: " << age << " samples old at " << now << " ms";
                const bool lostSound = lostAt && now - lostAt <= 100;
                const bool settling = now < 1000 || (resets && now >= 5000 && now % 5000 < 1000);
                if (!settling && age != kPWSoundReadLag && !lostSound && !off++)
                    first = std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
            }
            EXPECT_EQ(off, 0) << "reads off, the first " << first;
        }
}

// Unplugged, no longer filling its buffers, or refusing them: once nothing
// new has come for a while the engine gets silence, as with no card, and
// sound again when the device records again; closing leaves nothing open.
TEST_F(SimulatedCard, ADeviceThatStopsGivesSilenceUntilItRecordsAgain)
{
    const Sim::DeviceFault faults[] = {Sim::kDeviceUnplugged, Sim::kDeviceStopsFilling, Sim::kDeviceRefusesBuffers};
    for (Sim::DeviceFault fault : faults) {
        SCOPED_TRACE(fault);
        Sim::Install();
        ASSERT_EQ(Sim::LoadWaveFile(Fixture("tone500.wav").c_str()), kPWNoErr);
        BarAudioSource source;
        ASSERT_EQ(source.SelectSource(3), 0);
        PWSpectrumSpec spec = {100, 1100, 8, 0, 1, 1};
        std::vector<float> samples(512), bands(10);
        PWSoundRequest r = SoundRequest(&samples, &bands, &spec);
        auto hears = [&]() {
            r.samplesWritten = r.bandsWritten = -1;
            EXPECT_EQ(source.FillSoundRequest(&r), 0);
            EXPECT_EQ(r.bandsWritten, 10);
            return r.samplesWritten == 512 && bands[4] > 0.2f;
        };
        Sim::Advance(400);
        EXPECT_TRUE(hears());

        Sim::SetDeviceFault(fault);
        // A device refusing its buffers fills the two it has first.
        for (int i = 0; i < 20; ++i) {
            Sim::Advance(100);
            hears();
        }
        EXPECT_FALSE(hears());
        EXPECT_EQ(r.samplesWritten, 0);
        EXPECT_EQ(*std::max_element(bands.begin(), bands.end()), 0.0f);

        Sim::SetDeviceFault(Sim::kDeviceWorks);
        Sim::Advance(100);
        hears();  // re-adds the buffers
        Sim::Advance(100);
        EXPECT_TRUE(hears());

        Sim::SetDeviceFault(fault);
        source.CloseSource();
        EXPECT_EQ(Sim::OpenDevices(), 0);
    }
}

TEST(MachineSound, NoDeviceHere)
{
    PWSetSoundCalls(nullptr);
    EXPECT_EQ(PWGetSoundCalls(), PWSystemSoundCalls());
    PWSoundInput input;
    EXPECT_EQ(input.Enumerate(), 0);
    EXPECT_EQ(input.Open(0, 22050, 1, 500), kPWErrIndexOutOfBounds);
    HWAVEIN handle = nullptr;
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    const MMRESULT rc = PWSystemSoundCalls()->waveInOpen(&handle, 0, &format, 0, 0, CALLBACK_NULL);
    EXPECT_NE(rc, (MMRESULT)MMSYSERR_NOERROR);
    EXPECT_LT(PWErrorFromPlatform((int32_t)rc, kPWPlatformMultimedia), 0);
}

}  // namespace
