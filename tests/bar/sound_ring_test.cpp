// The capture ring's arithmetic and the device position, without a device.
#include <gtest/gtest.h>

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

TEST(SoundRing, StartWrapsBehindTheWritePosition)
{
    const struct {
        int32_t length, position, count, lag, start;
    } cases[] = {
        {11032, 5000, 512, 900, 5000 - 512 - 900},
        {11032, 0, 512, 900, 11032 - 512 - 900},     // right after opening: the ring's end
        {11032, 1000, 512, 900, 11032 - 412},         // across the ring's end
        {11032, 1412, 512, 900, 0},
        {11032, 11031, 11032, 900, 11031 - 900},     // a whole ring
        {100, 50, 10, 900, (50 - 910 + 1000) % 100},  // lag longer than the ring
        {0, 5, 1, 900, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PWSoundRingStart(c.length, c.position, c.count, c.lag), c.start)
            << c.length << " " << c.position << " " << c.count;
}

// A card and its driver, without a device: what it has recorded by a time
// (its clock may run off the program's), the headers it hands back, and
// readings of its position that misbehave as asked.
struct Card {
    int32_t rate = 22050, frameBytes = 2;
    int64_t header = 22064;  // 500 ms at 22050 Hz, mono
    int64_t ppm = 0;         // the card's clock against the program's
    uint32_t start = 0;
    uint32_t countFrom = 0;  // where the driver's 32-bit count starts
    // Recording stops between these times (what comes then is lost).
    uint32_t stopFrom = 0, stopTo = 0;

    int64_t Truth(uint32_t now) const
    {
        auto at = [&](uint32_t t) {
            return (int64_t)((uint64_t)(uint32_t)(t - start) * (uint64_t)rate * (uint64_t)(1000000 + ppm) /
                             1000000000u) * frameBytes;
        };
        if (stopTo == 0 || (uint32_t)(now - start) < stopFrom)
            return at(now);
        if ((uint32_t)(now - start) < stopTo)
            return at(start + stopFrom);
        return at(now) - (at(start + stopTo) - at(start + stopFrom));
    }
    uint64_t Delivered(uint32_t now) const { return (uint64_t)(Truth(now) / header * header); }
};

struct Misbehaviour {
    const char *what;
    int64_t jitter = 0;       // every second reading this many bytes back (ahead when negative)
    uint32_t at = 0;          // from this time:
    int64_t step = 0;         // the count steps by this and goes on from there
    bool resetBelow = false;  // the count resets, its next reading 100 bytes below the last
    int64_t once = 0;         // one reading off by this, then right again
    bool noReadings = false;  // the position call fails between `at` and the card's stopTo
};

// Readings every `spacing` ms, `perRead` at a time, for `seconds`: the
// bytes never run ahead of what the card recorded (beyond `slack`, and
// `lead` before they settle), and one second after the misbehaviour began
// they are what it recorded.
void Drive(Card card, const Misbehaviour &m, uint32_t spacing, int perRead, uint32_t seconds, int64_t slack = 0,
           int64_t lead = 0)
{
    SCOPED_TRACE(std::string(m.what) + ", readings " + std::to_string(spacing) + " ms apart");
    PWSoundPosition position;
    position.Start(card.rate, card.frameBytes, (uint64_t)card.header, card.start);
    int64_t offset = card.countFrom;
    uint32_t last = 0;
    bool stepped = false, onced = false;
    uint64_t readings = 0;
    int ahead = 0, off = 0;
    std::string first;
    for (uint32_t t = spacing; t <= seconds * 1000; t += spacing) {
        const uint32_t now = card.start + t;
        const int64_t truth = card.Truth(now);
        for (int r = 0; r < perRead; ++r) {
            int64_t reading = truth + offset;
            if (m.at && t >= m.at && !stepped) {
                stepped = true;
                if (m.step)
                    offset += m.step;
                if (m.resetBelow)
                    offset = (int64_t)last - 100 - truth;
                reading = truth + offset;
            }
            if (m.once && t >= m.at && !onced) {
                onced = true;
                reading += m.once;
            }
            if (readings++ % 2 == 1)
                reading -= m.jitter;
            last = (uint32_t)reading;
            const bool silent = m.noReadings && t >= m.at && t < card.stopTo;
            position.Update(card.Delivered(now), false, silent ? kPWSoundUnitNone : kPWSoundUnitBytes, last, now);
            const int64_t bytes = (int64_t)position.Bytes();
            const uint32_t settled = (m.at > card.stopTo ? m.at : card.stopTo) + 1000;
            if (bytes > truth + slack + (t < settled ? lead : 0) && !ahead++)
                ADD_FAILURE() << bytes - truth << " bytes ahead at " << t << " ms";
            if (t >= settled && (bytes < truth - slack || bytes > truth + slack) && !off++)
                first = std::to_string(bytes - truth) + " bytes off at " + std::to_string(t) + " ms";
        }
    }
    EXPECT_EQ(off, 0) << "the first " << first;
}

// Whatever the readings do, the count is back on what the card recorded
// within a second and never ahead of it; reads come two at a time 40 ms
// apart (25 frames a second), or one every 400 ms, or 120.
TEST(SoundPosition, MisreadingsLeaveNoLastingError)
{
    const Misbehaviour cases[] = {
        {"healthy"},
        {"every second reading 4 bytes back", 4},
        {"every second reading 200 bytes back", 200},
        {"every second reading 1,801 bytes back", 1801},
        {"every second reading 4,000 bytes back", 4000},
        {"every second reading 10^6 bytes back", 1000000},
        {"every second reading 20,000 bytes ahead", -20000},
        {"a step back of 5,000", 0, 5000, -5000},
        {"a step back of 10,000", 0, 5000, -10000},
        {"a step back of 17,000", 0, 5000, -17000},
        {"a step back of 1 s", 0, 5000, -44100},
        {"a step ahead of 2.3 s", 0, 5000, 100000},
        {"a step ahead of 10^9", 0, 5000, 1000000000},
        {"a step ahead of half the count", 0, 5000, 0x80000000ll},
        {"a reset landing just below the last", 0, 5000, 0, true},
        {"one reading 20,000 ahead", 0, 5000, 0, false, 20000},
        {"one reading 20,000 behind", 0, 5000, 0, false, -20000},
    };
    for (const Misbehaviour &m : cases) {
        // Seven instances reading twice a frame, 200 frames a second.
        Drive(Card(), m, 5, 14, 20, 2);  // 5 ms hold 110.25 frames: the clock may place one short
        for (uint32_t spacing : {40u, 120u, 400u}) {
            Drive(Card(), m, spacing, 2, 60);
            Card wrapping;  // a count and a clock that wrap 3 and 4 s in
            wrapping.start = 0xFFFFF000u;
            wrapping.countFrom = 0xFFFDF000u;
            Drive(wrapping, m, spacing, 2, 30);
            // One reading a request: a reading that jitters within the
            // slack is off for itself alone.
            if (!m.jitter)
                Drive(Card(), m, spacing, 1, 60);
        }
    }
    // A long run: two readings a frame at 25 frames a second, the second
    // 1,801 bytes behind, for ten minutes.
    Drive(Card(), cases[3], 40, 2, 600);
}

// A card clock 2 % fast or slow: the readings are taken as they are, and
// after a step back the count goes on at the rate measured, not the nominal,
// within a millisecond (readings that jitter blur the measure a little).
TEST(SoundPosition, ACardClockOffItsRateIsFollowed)
{
    const Misbehaviour cases[] = {
        {"healthy"},
        {"every second reading 1,801 bytes back", 1801},
        {"a step back of 5,000", 0, 10000, -5000},
        {"every second reading 300 bytes back, and a step back of 5,000", 300, 10000, -5000},
        {"a reset landing just below the last", 0, 10000, 0, true},
        {"one reading 20,000 ahead", 0, 10000, 0, false, 20000},
    };
    for (int64_t ppm : {20000, -20000})
        for (const Misbehaviour &m : cases)
            for (uint32_t spacing : {40u, 400u}) {
                Card card;
                card.ppm = ppm;
                Drive(card, m, spacing, 2, 120, card.rate / 1000 * card.frameBytes);
            }
}

// A card that stops recording for 10 s, or whose position call fails while
// it is unplugged, is stalled, then back on what it records within a second.
TEST(SoundPosition, AStopIsSilentAndLeavesNoError)
{
    for (bool unplugged : {false, true}) {
        Card card;
        card.stopFrom = 5000;
        card.stopTo = 15000;
        Misbehaviour m = {unplugged ? "unplugged for 10 s" : "stopped for 10 s"};
        m.at = 5000;
        m.noReadings = unplugged;
        // Until the stall shows, the clock places the count, up to one
        // header beyond those done.
        Drive(card, m, 120, 1, 30, 0, card.header);

        PWSoundPosition position;
        position.Start(card.rate, card.frameBytes, (uint64_t)card.header, 0);
        bool silent = false;
        for (uint32_t now = 100; now <= 20000; now += 100) {
            const bool still = now >= card.stopFrom && now < card.stopTo;
            position.Update(card.Delivered(now), false, unplugged && still ? kPWSoundUnitNone : kPWSoundUnitBytes,
                            (uint32_t)card.Truth(now), now);
            if (now == 4900 || now == 5600 || now >= 15100) {
                EXPECT_FALSE(position.Stalled(now)) << now;
            }
            if (now >= 5900 && now < 15000) {
                EXPECT_TRUE(position.Stalled(now)) << now;
            }
            silent |= position.Stalled(now);
        }
        EXPECT_TRUE(silent);
    }
}

// Readings by hand: the bounds of the headers handed back, a position in
// frames, milliseconds or a unit that cannot be converted, and a driver that
// moves its position only when a header is done.
TEST(SoundPosition, TheHeadersBoundTheCount)
{
    struct Reading {
        uint64_t delivered;
        bool starved;
        int32_t unit;
        uint32_t value, now;
        uint64_t bytes;
        bool stalled;
    };
    const int32_t B = kPWSoundUnitBytes, F = kPWSoundUnitFrames, M = kPWSoundUnitMs, N = kPWSoundUnitNone,
                  O = kPWSoundUnitOther;
    const uint64_t H = 22064;
    const struct {
        const char *what;
        uint32_t start;
        std::vector<Reading> readings;
    } cases[] = {
        {"frames, milliseconds and back",
         0,
         {{0, false, F, 2205, 100, 4410, false},
          {0, false, F, 4410, 200, 8820, false},
          {0, false, M, 300, 300, 13230, false},  // another unit: set aside, the clock places it
          {0, false, M, 400, 400, 17640, false},  // and it goes on
          {H, false, M, 1000, 1000, 44100, false},
          {2 * H, false, B, 48510, 1100, 48510, false},
          {2 * H, false, B, 52920, 1200, 52920, false}}},
        // Readings far ahead of what the headers allow are cut to them: at
        // most one header beyond those done, and no more than the clock
        // allows since one was last seen unfinished.
        {"readings beyond the headers",
         0,
         {{0, false, B, 4410, 100, 4410, false},
          {0, false, B, 4410 + 4410 + 30000, 200, 8820, false},  // set aside
          {0, false, B, 4410 + 4410 + 30000 + 4410, 300, 13230, false},  // agrees: the clock placed it
          {H, false, B, 4410 + 4410 + 30000 + 4410 + 22050, 800, 35280, false},
          {2 * H, true, B, 4410 + 4410 + 30000 + 4410 + 22050 + 30000, 10000, 2 * H, false}}},
        {"a unit that cannot be converted: the clock, within the headers",
         0,
         {{0, false, O, 5, 100, 4410, false},
          {0, false, O, 9, 600, H, false},  // 26460 by the clock: no more than one header
          {H, false, O, 1, 700, H + 4410, false}}},  // on from the header's end
        {"no reading: only the headers",
         0,
         {{0, false, N, 0, 100, 0, false}, {H, false, N, 0, 600, H, false}, {H, false, N, 0, 1351, H, true}}},
        // The clock places it, within the headers; once they stop coming it
        // goes no further than one header beyond, and is stalled.
        {"a position that moves only when a header is done",
         1000,
         {{0, false, B, 0, 1300, 13230, false},
          {H, false, B, (uint32_t)H, 1600, 26460, false},
          {H, false, B, (uint32_t)H, 2000, 44100, false},
          {2 * H, false, B, (uint32_t)(2 * H), 2300, 57330, false},
          {2 * H, false, B, (uint32_t)(2 * H), 3050, 3 * H, false},
          {2 * H, false, B, (uint32_t)(2 * H), 3051, 3 * H, true}}},
        {"a clock that wraps",
         0xFFFFFF00u,
         {{0, false, B, 4410, 0xFFFFFF64u, 4410, false},
          {0, false, B, 8820, 0xFFFFFFC8u, 8820, false},
          {0, false, B, 13230, 0x2C, 13230, false}}},
    };
    for (const auto &c : cases) {
        PWSoundPosition position;
        position.Start(22050, 2, H, c.start);
        int step = 0;
        for (const Reading &r : c.readings) {
            position.Update(r.delivered, r.starved, r.unit, r.value, r.now);
            EXPECT_EQ(position.Bytes(), r.bytes) << c.what << ", reading " << step;
            EXPECT_EQ(position.Stalled(r.now), r.stalled) << c.what << ", reading " << step;
            ++step;
        }
    }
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
