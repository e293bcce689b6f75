// The capture ring's arithmetic and the device position, without a device.
#include <gtest/gtest.h>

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

// Readings of a device's position, one after another, and the bytes and
// stillness made of them.
TEST(SoundPosition, ReadingsBecomeA64BitCount)
{
    struct Reading {
        int32_t unit;
        uint32_t value, now;
        uint64_t bytes;
        bool stalled;
    };
    const int32_t B = kPWSoundUnitBytes, F = kPWSoundUnitFrames, M = kPWSoundUnitMs;
    const uint64_t most = 44128;  // two 500 ms headers at 22050 Hz, mono
    const struct {
        const char *what;
        int32_t rate, frameBytes;
        uint32_t start;
        std::vector<Reading> readings;
    } cases[] = {
        {"a byte count that wraps",
         22050, 2, 0,
         {{B, 0xFFFFF000u, 10, 440, false},  // started near the top: the 10 ms since the start
          {B, 0xFFFFF800u, 20, 440 + 2048, false},
          {B, 0x400u, 30, 440 + 2048 + 0x800 + 0x400, false},
          {B, 0x8400u, 40, 440 + 2048 + 0xC00 + 0x8000, false}}},
        // A reading that goes back beyond the read lag, or leaps further than
        // both headers hold, says nothing of what came since the last one:
        // the time between them counts, at most both headers.
        {"a count that goes back or leaps",
         22050, 2, 0,
         {{B, 10000, 10, 10000, false},
          {B, 20000, 20, 20000, false},
          {B, 500, 30, 20000 + 440, false},  // reset: 10 ms, 220 frames
          {B, 900, 40, 20840, false},
          {B, 900 + 44128, 50, 20840 + 44128, false},  // both headers filled: counted
          {B, 900 + 2 * 44128 + 1, 60, 20840 + 44128 + 440, false},  // further: a leap
          {B, 900 + 2 * 44128 + 11, 70, 20840 + 44128 + 450, false},
          {B, 0, 5070, 20840 + 2 * 44128 + 450, false}}},  // 5 s between: both headers at most
        {"frames and milliseconds",
         11025, 4, 0,
         {{F, 100, 10, 400, false},
          {F, 150, 20, 600, false},
          {M, 1, 30, 600 + 110 * 4, false},  // another unit: the 10 ms, 110.25 frames
          {M, 2, 40, 1040 + 11 * 4, false},
          {M, 1001, 50, 1040 + 11025 * 4, false},  // no drift from rounding each step
          {B, 7, 60, 1480 + 11025 * 4, false},
          {B, 15, 70, 1488 + 11025 * 4, false}}},
        {"a unit it cannot convert",
         22050, 2, 0,
         {{B, 1000, 10, 1000, false}, {0, 5000, 20, 1000, false}, {7, 9000, 30, 1000, false}}},
        // Two readings close together that disagree: one behind the last by
        // no more than the read lag (900 samples, 1800 bytes) is no movement,
        // and the next counts from the higher, so the total never runs ahead.
        {"readings that jitter back",
         22050, 2, 0,
         {{B, 5000, 100, 5000, false},
          {B, 4996, 100, 5000, false},
          {B, 5000 + 4410, 200, 9410, false},
          {B, 9410 - 200, 200, 9410, false},
          {B, 9410 - 1800, 300, 9410, false},
          {B, 9410 + 4410, 300, 13820, false},
          {B, 13820 - 1802, 300, 13820, false},  // further back: a reset, no time since
          {B, 13820 - 1802 + 4410, 400, 18230, false},
          {B, 18230 - 1802 - 4, 1000, 18230, false},  // jitter alone never moves
          {B, 18230 - 1802 - 4, 1151, 18230, true}}},
        {"a position standing still",
         22050, 2, 1000,
         {{B, 0, 1750, 0, false},  // still since the start: 250 ms past one header's 500
          {B, 0, 1751, 0, true},
          {B, 2, 1800, 2, false},
          {B, 2, 2550, 2, false},
          {7, 9, 2551, 2, true},
          {B, 4, 2552, 4, false}}},
        {"a clock that wraps",
         22050, 2, 0xFFFFFF00u,
         {{B, 10, 0xFFFFFFF0u, 10, false}, {B, 10, 0x2DE, 10, false}, {B, 10, 0x2DF, 10, true},
          {B, 0x80000000u, 0x2E9, 10 + 440, false}}},  // a leap 10 ms later, across the wrap
    };
    for (const auto &c : cases) {
        PWSoundPosition position;
        position.Start(c.rate, c.frameBytes, most, c.start);
        int step = 0;
        for (const Reading &r : c.readings) {
            position.Update(r.unit, r.value, r.now);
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
