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

    // 400 ms later 8820 samples are recorded, 40 headers of 220 handed
    // back: the read ends 900 behind the 8800 those hold.
    Sim::Advance(400);
    ASSERT_EQ(input.ReadSamples(512, 2.0f, out.data()), 512);
    const int32_t end = 8800 - 900;
    for (int i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ(out[i], 2.0f / 32768.0f * ramp[end - 512 + i]) << i;

    // Past the ring's end: at 600 ms 60 headers are back, 13200 samples,
    // the second pass at 2168; one read spans both passes.
    Sim::Advance(200);
    out.assign(2000, 5.0f);
    ASSERT_EQ(input.ReadSamples(2000, 1.0f, out.data()), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_FLOAT_EQ(out[i], ramp[13200 - 900 - 2000 + i] / 32768.0f) << i;

    // A block across the ring's end is the same 4,000 samples ending 900
    // behind the writer, in order.
    PWSampleBlock block;
    ASSERT_EQ(input.ReadBlock(4000, &block), 4000);
    EXPECT_EQ(block.Count(), 4000);
    EXPECT_EQ(block.Rate(), 22050);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(block.Int16Samples()[i], ramp[13200 - 900 - 4000 + i]) << i;
    EXPECT_EQ(Sim::Requeues(), 60);  // every header handed back went back to the device
    // One that fits is the n samples ending 900 behind the writer.
    Sim::Advance(200);  // 17640 recorded, 17600 handed back, at 6568
    ASSERT_EQ(input.ReadBlock(1000, &block), 1000);
    EXPECT_EQ(block.Int16Samples()[999], ramp[17600 - 900 - 1]);
    // More than the ring less the lag: that much.
    EXPECT_EQ(input.ReadBlock(50000, &block), 11032 - 900);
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
// (about 3 s) before it repeats, so a sample names the card's frame it was
// recorded as; ages are counted against the newest frame the card recorded.
class RampCard : public SimulatedCard {
protected:
    void SetUp() override
    {
        SimulatedCard::SetUp();
        for (int32_t i = 0; i < 65536; ++i)
            ramp_[i] = (int16_t)(i - 32768);
        Sim::SetSound(ramp_.data(), 65536, 1, 22050);
    }

    void Restart()
    {
        Sim::Install();
        Sim::SetSound(ramp_.data(), 65536, 1, 22050);
    }

    // One 'GetS' as the bar makes it (the samples, then the block for the
    // bands): how old the newest sample is, against the newest the card
    // recorded into a header (or heard at all, lost or not, when `heard`);
    // kSilent for none, kSeam when the samples after any silence are not
    // one run of the ramp.
    int32_t Heard(BarAudioSource *source, bool heard = false)
    {
        std::vector<float> out(512), bands(16);
        PWSpectrumSpec spec = {20, 11025, 4, 0, 1, 0};
        PWSoundRequest r = SoundRequest(&out, &bands, &spec, 32768.0f);
        if (source->FillSoundRequest(&r) != 0)
            return kSeam;
        if (r.samplesWritten == 0)
            return kSilent;
        if (r.samplesWritten != 512)
            return kSeam;
        return RampAgeAfterSilence(out.data(), 512, (int64_t)(heard ? Sim::HeardFrame() : Sim::NewestFrame()));
    }

    std::vector<int16_t> ramp_ = std::vector<int16_t>(65536);
};

// The most a read can be behind the card: the lag and the header being
// filled.
const int32_t kFresh = kPWSoundReadLag + 220;

// Drivers hand headers back when their own thread gets to it: at once, at
// the program's next call, by a set delay, at random, in pairs, swapped by
// turns, short, one claiming more than it holds, every 2 ms, only inside
// their own calls; the card's sound may come 500 ms at a time, at a rate of
// its own or one that changes mid-run. Read as the bar reads (every 40 ms,
// or every 400), the newest sound is from a second on at most the lag, one
// header and the driver's lateness behind what the card recorded, never
// newer than the lag, never a seam and never silence.
TEST_F(RampCard, HeadersAsDriversHandThemBack)
{
    const struct {
        const char *what;
        void (*set)();
        int32_t lateMs;      // how late the driver hands headers back (-1: at the next call)
        int32_t extra;       // samples more the driver may hold back
    } cases[] = {
        {"at once", [] {}, 0, 0},
        {"at the next call", [] { Sim::SetHeaderReturns(0, true); }, -1, 0},
        {"100 ms late", [] { Sim::SetHeaderReturns(100, false); }, 100, 0},
        {"300 ms late", [] { Sim::SetHeaderReturns(300, false); }, 300, 0},
        {"late at random, up to 200 ms", [] { Sim::SetHeaderReturns(200, false, true); }, 200, 0},
        {"paired", [] { Sim::SetPairedHeaders(true); }, 0, 220},
        {"every other one 2 ms after the one behind it", [] { Sim::SetSwappedReturns(2); }, 12, 0},
        {"short, at 300 bytes", [] { Sim::SetShortHeaders(300); }, 0, 0},
        {"short and late", [] { Sim::SetShortHeaders(300), Sim::SetHeaderReturns(100, false); }, 100, 0},
        {"an odd byte count in every one", [] { Sim::AddBytesToReturns(1, true); }, 0, 0},
        {"one claiming 5,000 bytes more than it holds", [] { Sim::AddBytesToReturns(5000); }, 0, 0},
        {"by a thread every 2 ms", [] { Sim::SetHandBackStep(2); }, 2, 0},
        {"only inside the driver's own calls", [] { Sim::SetHandBackInCallsOnly(true); }, 0, 0},
        {"sound 500 ms at a time", [] { Sim::SetBursts(500); }, 0, 0},
        {"sound 500 ms at a time, by a thread every 2 ms", [] { Sim::SetBursts(500), Sim::SetHandBackStep(2); }, 2, 0},
        {"a card at 8 kHz whatever was asked", [] { Sim::SetCardRate(8000); }, 0, 0},
        {"a card 20 % fast", [] { Sim::SetCardRate(26460); }, 0, 0},
        {"a card clock 2 % fast", [] { Sim::SetClockSkew(20000); }, 0, 0},
        {"a card clock 2 % slow", [] { Sim::SetClockSkew(-20000); }, 0, 0},
        {"a card whose rate halves mid-run", [] {}, 0, 0},
        {"a card whose rate doubles mid-run", [] {}, 0, 0},
    };
    for (const auto &c : cases)
        for (uint32_t spacing : {40u, 400u}) {
            SCOPED_TRACE(std::string(c.what) + ", requests " + std::to_string(spacing) + " ms apart");
            Restart();
            c.set();
            BarAudioSource source;
            ASSERT_EQ(source.SelectSource(3), 0);
            const bool halves = strstr(c.what, "halves") != nullptr, doubles = strstr(c.what, "doubles") != nullptr;
            // Late at the next call: by as long as the reads are apart.
            const int32_t late = c.lateMs < 0 ? (int32_t)spacing : c.lateMs;
            const int32_t most = kFresh + c.extra + late * 22050 / 1000;
            int off = 0, ahead = 0, silent = 0;
            int32_t oldest = 0;
            std::string first;
            for (uint32_t now = spacing; now <= 8000; now += spacing) {
                Sim::Advance(spacing);
                if (now == 4000 && (halves || doubles))
                    Sim::SetCardRate(halves ? 11025 : 44100);
                const int32_t age = Heard(&source);
                if (age >= 0 && age < kPWSoundReadLag && !ahead++)
                    ADD_FAILURE() << "newer than the lag: " << age << " samples old at " << now << " ms";
                if (now < 1000)
                    continue;
                silent += age == kSilent;
                oldest = std::max(oldest, age);
                if ((age < kPWSoundReadLag || age > most) && !off++)
                    first = std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
            }
            EXPECT_EQ(off, 0) << "reads off (at most " << most << "), the first " << first;
            EXPECT_EQ(silent, 0);
            EXPECT_EQ(Sim::LostFrames(), 0u);
            // What the reads came to, for the log.
            printf("  %-46s %3u ms apart: at most %5d samples old\n", c.what, spacing, oldest);
        }
}

// Sound lost, or possibly lost: a header the driver keeps for ever (the 7th
// queued, or the 1,000th, some 9 s in), headers handed back empty for 2 s,
// a reader that pauses 0.9-3 s, with the driver prompt or 100-300 ms late,
// a first read 1.9 s after opening. Read every 40 ms as the bar reads,
// never a seam and never sound newer than the lag; around the event reads
// may be silent (and, where the driver still may hand the sound back,
// stale), after a pause never older than the driver's lateness allows; from
// the stall time after it on, the newest sound at every read. Ages count
// against the newest frame the card heard, recorded or lost.
TEST_F(RampCard, LostSoundIsSilenceThenNewSound)
{
    const struct {
        const char *what;
        void (*set)();
        int32_t lateMs;
        uint32_t keep;          // the header queued this many times over is kept (0: none)
        uint32_t pauseMs;       // the reader pauses this long at 4 s
        uint32_t firstReadMs;   // the first read this long after opening (0: 40)
        uint32_t emptyMs;       // empty headers for this long from 4 s
    } cases[] = {
        {"the 7th header kept", [] {}, 0, 7, 0, 0, 0},
        {"the 1,000th header kept", [] {}, 0, 1000, 0, 0, 0},
        {"the 7th header kept, 100 ms late", [] { Sim::SetHeaderReturns(100, false); }, 100, 7, 0, 0, 0},
        {"empty headers for 2 s", [] {}, 0, 0, 0, 0, 2000},
        {"a pause of 0.9 s", [] {}, 0, 0, 900, 0, 0},
        {"a pause of 1.2 s", [] {}, 0, 0, 1200, 0, 0},
        {"a pause of 2.8 s", [] {}, 0, 0, 2800, 0, 0},
        {"a pause of 0.9 s, 100 ms late", [] { Sim::SetHeaderReturns(100, false); }, 100, 0, 900, 0, 0},
        {"a pause of 0.9 s, 200 ms late", [] { Sim::SetHeaderReturns(200, false); }, 200, 0, 900, 0, 0},
        {"a pause of 0.8 s, 300 ms late", [] { Sim::SetHeaderReturns(300, false); }, 300, 0, 800, 0, 0},
        {"a pause of 1 s, 300 ms late", [] { Sim::SetHeaderReturns(300, false); }, 300, 0, 1000, 0, 0},
        {"a pause of 3 s, 300 ms late", [] { Sim::SetHeaderReturns(300, false); }, 300, 0, 3000, 0, 0},
        {"a pause of 0.9 s, by a thread every 2 ms", [] { Sim::SetHandBackStep(2); }, 2, 0, 900, 0, 0},
        {"a first read 1.9 s after opening", [] {}, 0, 0, 0, 1900, 0},
        {"a first read 1.9 s after opening, then a pause of 0.8 s, 300 ms late",
         [] { Sim::SetHeaderReturns(300, false); }, 300, 0, 800, 1900, 0},
    };
    const uint32_t settle = kPWSoundStallMs + 10 + 120;  // the stall time, a header, three reads
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        c.set();
        Sim::KeepHeaderQueued(c.keep);
        BarAudioSource source;
        ASSERT_EQ(source.SelectSource(3), 0);
        const int32_t most = kFresh + c.lateMs * 22050 / 1000 + 2 * 22050 / 1000;
        uint32_t from = 0, to = 1000;  // reads may be off: silent, or stale where staleOk
        bool staleOk = true, paused = false;
        int off = 0, seams = 0, ahead = 0, silentAfter = 0, silentAround = 0;
        std::string first;
        uint32_t now = 0;
        const uint32_t end = c.keep >= 1000 ? 14000 : 8000;
        while (now < end) {
            uint32_t step = now == 0 && c.firstReadMs ? c.firstReadMs : 40;
            if (now == 0 && c.firstReadMs) {
                from = c.firstReadMs;
                to = c.firstReadMs + c.lateMs + settle;
                staleOk = false;
            }
            if (c.pauseMs && now >= 4000 && !paused) {
                paused = true;
                step += c.pauseMs;
                from = now + step;
                to = from + c.lateMs + settle;
                staleOk = false;
            }
            if (c.emptyMs && now == 4000) {
                Sim::SetDeviceFault(Sim::kDeviceHandsBackEmpty);
                from = now;
                to = now + c.emptyMs + settle;
            }
            if (c.emptyMs && now == 4000 + c.emptyMs)
                Sim::SetDeviceFault(Sim::kDeviceWorks);
            Sim::Advance(step);
            now += step;
            Sim::NewestFrame();  // the card records up to now
            if (c.keep && from == 0 && Sim::KeptHeaders() > 0) {
                from = now;
                to = std::max(now + c.lateMs + settle, 1000u);
            }
            const int32_t age = Heard(&source, true);
            seams += age == kSeam;
            if (age >= 0 && age < kPWSoundReadLag && !ahead++)
                ADD_FAILURE() << "newer than the lag: " << age << " samples old at " << now << " ms";
            const bool around = now >= from && now <= to;
            if (around) {
                silentAround += age == kSilent && from > 0;
                if (age > most && !staleOk && !off++)
                    first = "old sound, " + std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
                continue;
            }
            silentAfter += age == kSilent && from > 0;
            if ((age < kPWSoundReadLag || age > most) && !off++)
                first = std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
        }
        EXPECT_EQ(seams, 0);
        EXPECT_EQ(off, 0) << "reads off (at most " << most << "), the first " << first;
        EXPECT_EQ(silentAfter, 0);
        if (c.keep) {
            EXPECT_EQ(Sim::KeptHeaders(), 1);
        }
        printf("  %-46s silent around it: %d reads\n", c.what, silentAround);
    }
}

// A driver that claims more than a short header holds: what it did not
// record was cleared before the header went back, so it reads as silence,
// never as older sound.
TEST_F(RampCard, AClaimBeyondWhatWasRecordedIsSilence)
{
    Sim::SetShortHeaders(300);         // 150 samples each
    Sim::AddBytesToReturns(100, true);  // each claims 200
    PWSoundInput input;
    ASSERT_EQ(input.Open(0, 22050, 1, 500), 0);
    int zeros = 0, older = 0;
    for (uint32_t now = 40; now <= 4000; now += 40) {
        Sim::Advance(40);
        std::vector<float> out(2000);
        ASSERT_EQ(input.ReadSamples(2000, 32768.0f, out.data()), 2000);
        if (now < 1000)
            continue;
        // Runs of sound, each newer than the one before, with silence between.
        int32_t last = -1;
        for (float v : out) {
            if (v == 0) {
                ++zeros;
                continue;
            }
            const int32_t frame = (int32_t)v + 32768;
            older += last >= 0 && ((frame - last) & 0xFFFF) > 0x8000;
            last = frame;
        }
    }
    EXPECT_EQ(older, 0);
    EXPECT_GT(zeros, 0);
}

// A card unplugged three times for 20 s is silent then, and on the newest
// sound again within a second of coming back; a machine that sleeps a
// minute (the device fills every header and waits) reads the newest sound
// from a second after.
TEST_F(RampCard, UnpluggingAndSleeping)
{
    BarAudioSource source;
    ASSERT_EQ(source.SelectSource(3), 0);
    int off = 0, silent = 0;
    std::string first;
    for (uint32_t now = 120; now <= 90000; now += 120) {
        const uint32_t cycle = now % 30000;
        Sim::SetDeviceFault(cycle >= 5000 && cycle < 25000 ? Sim::kDeviceUnplugged : Sim::kDeviceWorks);
        Sim::Advance(120);
        const int32_t age = Heard(&source);
        silent += age == kSilent && cycle >= 6000 && cycle < 25000;
        const bool settled = cycle < 5000 || cycle >= 26000;
        if (now >= 1000 && settled && (age < kPWSoundReadLag || age > kFresh) && !off++)
            first = std::to_string(age) + " samples old at " + std::to_string(now) + " ms";
        if (age >= 0 && age < kPWSoundReadLag)
            ADD_FAILURE() << "newer than the lag at " << now << " ms: " << age;
    }
    EXPECT_EQ(off, 0) << "reads off, the first " << first;
    EXPECT_GT(silent, 3 * 150);

    for (uint32_t spacing : {120u, 400u}) {
        SCOPED_TRACE(std::to_string(spacing) + " ms apart");
        Restart();
        BarAudioSource slept;
        ASSERT_EQ(slept.SelectSource(3), 0);
        off = 0;
        const uint32_t sleep = 5000 / spacing * spacing;
        int seams = 0;
        for (uint32_t clock = spacing; clock <= 12000; clock += spacing) {
            Sim::Advance(clock == sleep ? spacing + 60000 : spacing);
            const int32_t age = Heard(&slept);
            seams += age == kSeam;
            if (clock >= 1000 && (clock < sleep || clock >= sleep + 1000) &&
                (age < kPWSoundReadLag || age > kFresh) && !off++)
                first = std::to_string(age) + " samples old at " + std::to_string(clock) + " ms";
        }
        EXPECT_EQ(off, 0) << "reads off after sleeping, the first " << first;
        EXPECT_EQ(seams, 0);
        EXPECT_GT(Sim::LostFrames(), 0u);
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

// A card that never hands a header back: silence from the first read on,
// the ring's zeroes until the stall shows, then nothing.
TEST_F(SimulatedCard, ACardThatNeverHandsAHeaderBackIsSilent)
{
    ASSERT_EQ(Sim::LoadWaveFile(Fixture("tone500.wav").c_str()), kPWNoErr);
    Sim::SetDeviceFault(Sim::kDeviceStopsFilling);
    PWSoundInput input;
    ASSERT_EQ(input.Open(0, 22050, 1, 500), 0);
    int sound = 0, none = 0;
    for (int i = 0; i < 50; ++i) {
        Sim::Advance(40);
        std::vector<float> out(512, 1.0f);
        const int n = input.ReadSamples(512, 1.0f, out.data());
        none += n == 0;
        for (int k = 0; k < n; ++k)
            sound += out[k] != 0.0f;
    }
    EXPECT_EQ(sound, 0);
    EXPECT_GE(none, 50 - 7);  // from the read after 260 ms on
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
