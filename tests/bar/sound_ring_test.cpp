// The capture ring without a device: chunks of sound handed to it in every
// pattern of sizes and timings, and every read checked against a model of
// what the ring holds.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "bar/PWSoundInput.h"
#include "framework/core/PWErrorCode.h"

namespace {

TEST(SoundRing, BufferFramesRoundUpToEight)
{
    EXPECT_EQ(PWSoundBufferFrames(22050, 500), 11032);
    EXPECT_EQ(PWSoundBufferFrames(11025, 500), 5512);   // 5512.5 -> 5512, already a multiple
    EXPECT_EQ(PWSoundBufferFrames(44100, 500), 22056);  // 22050 -> 22056
    EXPECT_EQ(PWSoundBufferFrames(8000, 1000), 8000);
    EXPECT_EQ(PWSoundBufferFrames(8000, 0), 0);
}

// Each header at most 10 ms of whole frames, together at least twice the
// buffer.
TEST(SoundRing, HeadersAreSmallAndCoverTheBuffer)
{
    const struct {
        int32_t rate, ms, frames, count;
    } cases[] = {
        {22050, 500, 220, 101},  // 101 x 220 = 22220 >= 2 x 11032
        {11025, 500, 110, 101},  // 11110 >= 2 x 5512
        {44100, 500, 441, 101},  // 44541 >= 2 x 22056
        {8000, 500, 80, 100},    // exactly 8000
        {50, 500, 1, 64},        // below 100 Hz a header is one frame; 25 frames -> 32
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(PWSoundHeaderFrames(c.rate), c.frames);
        EXPECT_LE((int64_t)c.frames * 1000, (int64_t)c.rate * 10 + (c.frames == 1 ? 1000 : 0));
        const int32_t buffer = PWSoundBufferFrames(c.rate, c.ms);
        EXPECT_EQ(PWSoundHeaderCount(c.rate, buffer), c.count);
        EXPECT_GE(c.count * c.frames, 2 * buffer);
        EXPECT_LT((c.count - 1) * c.frames, 2 * buffer);
    }
}

// The sound a model card records: frame k of channel c is a value of its
// own, so a sample names the frame it came from.
int16_t Recorded(int64_t frame, int32_t channel) { return (int16_t)((frame * 2 + channel) % 60000 - 30000); }

// What the ring must hold, from the chunks handed to it alone: every frame
// put since the last loss stands at its frame number modulo the ring, and
// the rest is silence.
class Model {
public:
    Model(int32_t frames, int32_t channels) : fFrames(frames), fChannels(channels) {}

    void Put(int64_t count)  // in frames
    {
        if (count <= 0)
            return;
        if (fLost)
            fSince = fWritten;
        fLost = false;
        fWritten += count;
    }
    void Lose() { fLost = true; }
    // Lost and nothing put since: reads are silent.
    bool Lost() const { return fLost; }
    int64_t Written() const { return fWritten; }
    // The sample at index i of the ring.
    int16_t At(int32_t i) const
    {
        const int32_t slot = i / fChannels, channel = i % fChannels;
        // The newest frame written at this slot.
        int64_t frame = fWritten - 1 - ((fWritten - 1 - slot) % fFrames + fFrames) % fFrames;
        return frame >= fSince && frame >= 0 ? Recorded(frame, channel) : 0;
    }

private:
    int32_t fFrames, fChannels;
    int64_t fWritten = 0, fSince = 0;
    bool fLost = false;
};

// A pattern of chunks and reads: sizes in frames drawn between `least` and
// `most` (or fixed), an odd sample count now and then (the frame's rest is
// dropped), `perRead` chunks between two reads, and the device losing its
// sound or stalling now and then.
struct Pattern {
    const char *what;
    int32_t channels;
    int32_t least, most;  // frames a chunk
    int32_t perRead;      // chunks between reads (0: at random up to 8)
    bool odd;             // counts that are not whole frames
    int32_t loseEvery;    // a loss every this many reads (0: none)
    int32_t stallEvery;   // a stall every this many reads (0: none)
};

uint32_t gSeed;
int32_t Draw(int32_t least, int32_t most)
{
    gSeed = gSeed * 1103515245u + 12345u;
    return least + (int32_t)((gSeed >> 8) % (uint32_t)(most - least + 1));
}

TEST(SoundRing, EveryReadIsOneRunEndingBehindTheWriter)
{
    const int32_t frames = PWSoundBufferFrames(22050, 500);
    const Pattern patterns[] = {
        {"one frame at a time", 1, 1, 1, 300, false, 0, 0},
        {"whole headers", 1, 220, 220, 0, false, 0, 0},
        {"short headers", 1, 1, 220, 0, false, 0, 0},
        {"short headers of odd counts", 1, 1, 220, 0, true, 0, 0},
        {"stereo, odd counts", 2, 1, 441, 0, true, 0, 0},
        {"a header at a time", 1, 220, 220, 1, false, 0, 0},
        {"the ring's end crossed by chunks of 1,000", 1, 1000, 1000, 1, false, 0, 0},
        {"bursts of half a buffer", 1, 220, 220, 25, false, 0, 0},
        {"chunks longer than the ring", 1, frames - 3, frames + 5000, 1, false, 0, 0},
        {"losses", 1, 1, 220, 0, false, 7, 0},
        {"stereo losses", 2, 100, 2000, 0, true, 5, 0},
        {"stalls", 1, 1, 220, 0, false, 0, 6},
        {"stalls and losses", 1, 1, 500, 0, true, 4, 9},
    };
    const uint32_t stallMs = 260;
    for (const Pattern &p : patterns) {
        SCOPED_TRACE(p.what);
        gSeed = 95;
        PWSoundRing ring;
        const int32_t length = frames * p.channels;
        uint32_t now = 1000;
        ASSERT_EQ(ring.Start(length, p.channels, 22050, stallMs, now), 0);
        Model model(frames, p.channels);
        int off = 0;
        bool silent = false;  // stalled, and no sound since
        std::string first;
        for (int read = 1; read <= 150; ++read) {
            const bool stall = p.stallEvery && read % p.stallEvery == 0;
            if (p.loseEvery && read % p.loseEvery == 0) {
                ring.Lose();
                model.Lose();
            }
            const int32_t chunks = stall ? 0 : p.perRead ? p.perRead : Draw(0, 8);
            for (int32_t c = 0; c < chunks; ++c) {
                const int32_t n = Draw(p.least, p.most);
                std::vector<int16_t> chunk((size_t)n * p.channels + 1);
                for (int32_t f = 0; f < n; ++f)
                    for (int32_t ch = 0; ch < p.channels; ++ch)
                        chunk[(size_t)f * p.channels + ch] = Recorded(model.Written() + f, ch);
                // An odd count carries part of a frame that is not there.
                const int32_t count = n * p.channels + (p.odd && p.channels > 1 && c % 2 ? 1 : 0);
                ring.Put(chunk.data(), count, now);
                model.Put(n);
                silent = false;
                now += 3;
            }
            // A stall shows at the second read finding nothing once the
            // stall time has passed. It is a loss; reads are silent until
            // sound comes again.
            if (stall) {
                now += ring.StallMs() + 1;
                ring.CheckStall(now);
                silent = true;
            }
            now += 7;
            ASSERT_EQ(ring.CheckStall(now), silent) << "read " << read;
            if (silent)
                model.Lose();
            if (model.Lost()) {
                std::vector<float> out(16);
                EXPECT_EQ(ring.ReadSamples(16, 1.0f, out.data()), 0);
                PWSampleBlock block;
                EXPECT_EQ(ring.ReadBlock(16, 22050, &block), 0);
                EXPECT_EQ(block.Count(), 0);
                continue;
            }
            ASSERT_EQ(ring.Position(), (int32_t)(model.Written() % frames * p.channels));
            const int64_t end = ring.Position() - kPWSoundReadLag;
            for (int32_t count : {512, 4410, read % 10 ? 0 : length - kPWSoundReadLag}) {
                if (count == 0)
                    continue;
                // The count samples ending 900 behind the writer, across the ring's end.
                std::vector<float> out((size_t)count);
                ASSERT_EQ(ring.ReadSamples(count, 32768.0f, out.data()), count);
                for (int32_t i = 0; i < count; ++i) {
                    const int32_t at = (int32_t)(((end - count + i) % length + length) % length);
                    if ((int16_t)out[(size_t)i] != model.At(at) && !off++)
                        first = "read " + std::to_string(read) + ", " + std::to_string(count) + " samples: " +
                                std::to_string(i);
                }
                // One run of recorded sound, or silence before it: never a seam.
                int32_t i = 0;
                while (i < count && out[(size_t)i] == 0 && model.At((int32_t)(((end - count + i) % length + length) % length)) == 0)
                    ++i;
                const int64_t newest = model.Written() - kPWSoundReadLag / p.channels - 1;
                for (int32_t k = count - 1, j = 0; k >= i; --k, ++j) {
                    const int64_t frame = newest - j / p.channels;
                    if ((int16_t)out[(size_t)k] != Recorded(frame, p.channels - 1 - j % p.channels) && !off++)
                        first = "seam at read " + std::to_string(read);
                }
                // The block: the same n samples, ending 900 behind, across
                // the ring's end in memory of its own.
                PWSampleBlock block;
                ASSERT_EQ(ring.ReadBlock(count, 22050, &block), count);
                ASSERT_EQ(block.Count(), count);
                EXPECT_EQ(block.Rate(), 22050);
                for (int32_t k = 0; k < count; ++k)
                    if (block.Int16Samples()[k] != (int16_t)out[(size_t)k] && !off++)
                        first = "block at read " + std::to_string(read);
            }
        }
        EXPECT_EQ(off, 0) << "reads off, the first " << first;
    }
}

// By hand: a read right after starting is the zeroed ring's end; one whose
// count passes the ring less the lag is cut there; a ring no longer than the
// lag reads nothing; whole frames only; silence after a stall (two reads
// finding nothing, the second after the stall time) until sound comes back,
// which clears what came before.
TEST(SoundRing, ByHand)
{
    PWSoundRing ring;
    EXPECT_EQ(ring.Start(0, 1, 8000, 260, 0), kPWErrParameter);
    EXPECT_EQ(ring.Start(7, 2, 8000, 260, 0), kPWErrParameter);  // not whole frames
    ASSERT_EQ(ring.Start(2000, 1, 8000, 260, 0), 0);
    std::vector<float> out(2000, 5.0f);
    ASSERT_EQ(ring.ReadSamples(512, 1.0f, out.data()), 512);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[511], 0.0f);
    EXPECT_EQ(ring.ReadSamples(2000, 1.0f, out.data()), 1100);
    EXPECT_EQ(ring.ReadSamples(0, 1.0f, out.data()), 0);

    std::vector<int16_t> ramp(3000);
    for (int i = 0; i < 3000; ++i)
        ramp[(size_t)i] = (int16_t)(i + 1);
    ring.Put(ramp.data(), 1500, 100);
    EXPECT_EQ(ring.Position(), 1500);
    ASSERT_EQ(ring.ReadSamples(100, 32768.0f, out.data()), 100);
    EXPECT_EQ(out[0], 501.0f);
    EXPECT_EQ(out[99], 600.0f);  // sample 600 is 900 behind 1,500
    // Across the ring's end.
    ring.Put(ramp.data() + 1500, 1000, 110);
    EXPECT_EQ(ring.Position(), 500);
    ASSERT_EQ(ring.ReadSamples(1000, 32768.0f, out.data()), 1000);
    EXPECT_EQ(out[0], 601.0f);
    EXPECT_EQ(out[999], 1600.0f);
    PWSampleBlock block;
    ASSERT_EQ(ring.ReadBlock(1000, 8000, &block), 1000);  // 601..1600, within the ring
    EXPECT_EQ(block.Int16Samples()[0], 601);
    // Ending at 100 (2001..2100 at 0..99, 1001..2000 from 1000 on): one
    // that crosses the ring's end is the 1,100 ending 900 behind, in order,
    // in the block's own memory; more is cut to the ring less the lag.
    ring.Put(ramp.data() + 2500, 500, 120);
    ASSERT_EQ(ring.ReadBlock(1100, 8000, &block), 1100);
    EXPECT_FALSE(block.IsBorrowed());
    EXPECT_EQ(block.Int16Samples()[0], 1001);
    EXPECT_EQ(block.Int16Samples()[999], 2000);
    EXPECT_EQ(block.Int16Samples()[1000], 2001);
    EXPECT_EQ(block.Int16Samples()[1099], 2100);
    EXPECT_EQ(ring.ReadBlock(5000, 8000, &block), 1100);
    EXPECT_EQ(block.Int16Samples()[0], 1001);

    // Stalled: nothing read; the first sound back clears the ring first.
    EXPECT_FALSE(ring.CheckStall(110));  // a read that found sound
    EXPECT_FALSE(ring.CheckStall(600));  // the first to find none may be the call a driver waits for
    EXPECT_TRUE(ring.CheckStall(601));
    EXPECT_EQ(ring.ReadSamples(100, 1.0f, out.data()), 0);
    ring.Put(ramp.data(), 1000, 400);
    EXPECT_FALSE(ring.CheckStall(400));
    ASSERT_EQ(ring.ReadSamples(1100, 32768.0f, out.data()), 1100);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[999], 0.0f);
    EXPECT_EQ(out[1000], 1.0f);
    EXPECT_EQ(out[1099], 100.0f);

    // Stereo: a count that is not whole frames keeps the whole ones.
    ASSERT_EQ(ring.Start(2000, 2, 8000, 260, 0), 0);
    ring.Put(ramp.data(), 1001, 0);
    EXPECT_EQ(ring.Position(), 1000);
    ring.Put(ramp.data(), 1, 0);
    EXPECT_EQ(ring.Position(), 1000);

    // The program's clock stepping back is no time passed, and one wrapping
    // its 32 bits goes on.
    PWSoundRing clock;
    ASSERT_EQ(clock.Start(2000, 1, 8000, 260, 400), 0);
    clock.Put(ramp.data(), 100, 400);
    for (uint32_t now : {390u, 380u, 370u, 0xFFFFFF00u})
        EXPECT_FALSE(clock.CheckStall(now)) << now;
    clock.Put(ramp.data(), 100, 0xFFFFFFF0u);
    for (uint32_t now : {0xFFFFFFF0u, 0x50u, 0xF4u, 0xF5u})
        EXPECT_FALSE(clock.CheckStall(now)) << now;
    EXPECT_TRUE(clock.CheckStall(0xF6u));

    PWSoundRing tiny;
    ASSERT_EQ(tiny.Start(448, 1, 8000, 260, 0), 0);
    tiny.Put(ramp.data(), 448, 0);
    EXPECT_EQ(tiny.ReadSamples(64, 1.0f, out.data()), 0);
}

// Only a read that itself finds nothing after the stall time is a look: the
// bar reads twice a request, microseconds apart, and the second read of a
// request just after sound came is no sign of a stall. Sound 500 ms at a
// time, read every 40 ms: the driver was seen holding sound back that long,
// so the wait between two bursts is no stall either.
TEST(SoundRing, AStallIsTwoLooksAfterTheStallTime)
{
    std::vector<int16_t> sound(11025, 1000);
    PWSoundRing ring;
    ASSERT_EQ(ring.Start(11032, 1, 22050, 260, 0), 0);
    ring.Put(sound.data(), 880, 40);
    EXPECT_FALSE(ring.CheckStall(40));  // the request's first read
    EXPECT_FALSE(ring.CheckStall(40));  // its second
    EXPECT_FALSE(ring.CheckStall(320));  // after the stall time: a first look
    std::vector<float> out(512);
    EXPECT_EQ(ring.ReadSamples(512, 1.0f, out.data()), 512);
    EXPECT_TRUE(ring.CheckStall(320));   // the second
    EXPECT_EQ(ring.ReadSamples(512, 1.0f, out.data()), 0);

    PWSoundRing bursts;
    ASSERT_EQ(bursts.Start(11032, 1, 22050, 260, 0), 0);
    int silent = 0, reads = 0;
    for (uint32_t now = 40; now <= 5000; now += 40) {
        for (int look = 0; look < 2; ++look) {
            if (look == 0 && now % 500 < 40)
                bursts.Put(sound.data(), 11025, now);
            bursts.CheckStall(now);
            if (now >= 1000) {
                ++reads;
                silent += bursts.ReadSamples(512, 1.0f, out.data()) == 0;
            }
        }
    }
    EXPECT_EQ(silent, 0) << "of " << reads;
    EXPECT_GE(bursts.HeldMs(), 400u);
    EXPECT_LE(bursts.HeldMs(), 500u);
}

// After a loss nothing is read until newer sound comes: what lies in the
// ring is older than the loss.
TEST(SoundRing, ALossReadsSilenceUntilNewSound)
{
    std::vector<int16_t> sound(4000, 1000);
    PWSoundRing ring;
    ASSERT_EQ(ring.Start(11032, 1, 22050, 260, 0), 0);
    ring.Put(sound.data(), 4000, 40);
    ring.Lose();
    EXPECT_FALSE(ring.CheckStall(40));
    std::vector<float> out(512, 5.0f);
    PWSampleBlock block;
    EXPECT_EQ(ring.ReadSamples(512, 1.0f, out.data()), 0);
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(ring.ReadBlock(512, 22050, &block), 0);
    EXPECT_EQ(block.Count(), 0);
    ring.Put(sound.data(), 2000, 80);
    EXPECT_FALSE(ring.CheckStall(80));
    // Cleared when it came: the new sound alone, the old never beside it.
    ASSERT_EQ(ring.ReadSamples(512, 32768.0f, out.data()), 512);
    EXPECT_EQ(out[0], 1000.0f);
}

// The analyser's block at every write position of the bar's ring: n
// consecutive recorded samples ending 900 behind the writer, never the
// newest joined to the oldest.
TEST(SoundRing, TheBlockIsConsecutiveSoundAtEveryPosition)
{
    const int32_t length = PWSoundBufferFrames(22050, 500);
    for (int32_t n : {4410, 5512, length - kPWSoundReadLag}) {
        SCOPED_TRACE(n);
        PWSoundRing ring;
        ASSERT_EQ(ring.Start(length, 1, 22050, 260, 0), 0);
        // Sample k recorded is k % 30000 + 1: never 0, one step apart.
        std::vector<int16_t> chunk(1);
        int64_t written = 0;
        for (; written < 2 * length; ++written) {
            chunk[0] = (int16_t)(written % 30000 + 1);
            ring.Put(chunk.data(), 1, 0);
        }
        int bad = 0;
        int32_t firstBad = -1;
        PWSampleBlock block;
        for (int32_t at = 0; at < length; ++at, ++written) {
            ASSERT_EQ(ring.ReadBlock(n, 22050, &block), n);
            const int16_t *b = block.Int16Samples();
            const int64_t newest = written - 1 - kPWSoundReadLag;
            bool ok = block.Count() == n && b[n - 1] == (int16_t)(newest % 30000 + 1);
            for (int32_t i = 1; ok && i < n; ++i)
                ok = b[i] == (int16_t)(b[i - 1] % 30000 + 1);
            if (!ok && !bad++)
                firstBad = ring.Position();
            chunk[0] = (int16_t)(written % 30000 + 1);
            ring.Put(chunk.data(), 1, 0);
        }
        EXPECT_EQ(bad, 0) << "write positions off, the first " << firstBad;
    }
}

// The largest buffer Open takes (96,000 Hz, 8 channels, the ring just under
// 2 GB) needs more than a 32-bit address space once its headers are
// counted: Open refuses it there, as it refuses a ring that does not fit.
TEST(SoundRing, HeadersAndRingAreCountedTogether)
{
    const int32_t frames = PWSoundBufferFrames(96000, 1398000);
    ASSERT_LE((int64_t)frames * 8 * 2, 0x7FFFFFFF - 64);
    const uint64_t bytes = PWSoundCaptureBytes(96000, 8, frames, 32 + 8);
    EXPECT_GT(bytes, (uint64_t)UINT32_MAX);
    const int32_t headers = PWSoundHeaderCount(96000, frames);
    EXPECT_EQ(bytes, (uint64_t)headers * (960 * 16 + 40) + (uint64_t)frames * 16 + 64);
    // The bar's buffer: 101 headers of 440 bytes and 48 of record, and the ring.
    EXPECT_EQ(PWSoundCaptureBytes(22050, 1, 11032, 48 + 8), 101u * (440 + 56) + 22064 + 64);
}

TEST(SoundInput, ClosedInputReadsNothing)
{
    PWSoundInput input;
    EXPECT_FALSE(input.IsOpen());
    EXPECT_EQ(input.GetRate(), 0);
    float out[4] = {7, 7, 7, 7};
    EXPECT_EQ(input.ReadSamples(4, 1.0f, out), 0);
    EXPECT_EQ(out[0], 7.0f);
    PWSampleBlock block;
    block.AllocInt16(10, 8000);
    EXPECT_EQ(input.ReadBlock(100, &block), 0);
    EXPECT_EQ(block.Count(), 0);
    EXPECT_EQ(input.GetLine(0), nullptr);
    EXPECT_EQ(input.GetLineName(0, nullptr), kPWErrParameter);
    EXPECT_EQ(input.FindLineByName(nullptr, 0), -1);
}

}  // namespace
