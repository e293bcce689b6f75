// The capture ring's arithmetic, without a device.
#include <gtest/gtest.h>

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
