/*
 * Tests the volume texture cube, along with two helpers from the signal kernels: integer powers
 * and a linear congruential generator. A cube's size and its voxel buffer are checked together.
 * Any size that is not a power of two within the cap leaves the cube empty with no buffer.
 * Operations on empty cubes, or between cubes of different sizes, must leave the target unchanged.
 * Smoothing or upsampling a cube into itself must match doing it into a separate cube.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "framework/signal/PWSignalKernels.h"
#include "script/PWVolumeTexture.h"

namespace {

// Copies all n³ voxel bytes so that cubes compare by value; an empty cube has n of 0 and gives an
// empty vector.
std::vector<uint8_t> Voxels(const PWVolumeTexture &cube)
{
    const size_t n = (size_t)cube.GetSize();
    return std::vector<uint8_t>(cube.GetVoxels(), cube.GetVoxels() + n * n * n);
}

TEST(VolumeTexture, SizesArePowersOfTwoUpToTheCap)
{
    PWVolumeTexture cube;
    EXPECT_EQ(0, cube.GetSize());
    EXPECT_EQ(nullptr, cube.GetVoxels());
    cube.SetSize(16);
    EXPECT_EQ(16, cube.GetSize());
    ASSERT_NE(nullptr, cube.GetVoxels());
    cube.GetVoxels()[4095] = 1;  // 4096 voxels
    for (int32_t bad : {12, 0, -16, INT_MIN, 2 * kPWVolumeMaxSize, 1 << 30}) {
        // Resetting to 16 before each bad size shows that a rejected size also drops a buffer that
        // already exists.
        cube.SetSize(16);
        cube.SetSize(bad);
        EXPECT_EQ(0, cube.GetSize()) << bad;
        EXPECT_EQ(nullptr, cube.GetVoxels()) << bad;
    }
}

TEST(VolumeTexture, EmptyCubesAndMismatchedSizesChangeNothing)
{
    PWVolumeTexture empty, cube, other;
    empty.FillConstant(0.5f);
    empty.ApplySphereFalloff(1.0f, 1.0f);
    empty.ApplyContrastCurve();
    empty.ApplyHardCurve();
    empty.SmoothInto(cube, 2);
    empty.UpsampleInto(cube);
    EXPECT_EQ(0, cube.GetSize());
    empty.FillNoise(12, 64);  // no power of two: empty, and it ends
    empty.FillNoise(0, 64);
    EXPECT_EQ(0, empty.GetSize());

    cube.FillConstant(1.0f);
    cube.SetSize(4);
    cube.FillConstant(1.0f);
    other.SetSize(8);
    other.FillConstant(0.25f);
    // Each of these three takes a cube whose size is not 4, so the all-255 cube must come out
    // untouched.
    cube.Mix(other, 1.0f, 0.0f);
    cube.Multiply(other);
    cube.Mix(empty, 1.0f, 0.0f);
    EXPECT_EQ(std::vector<uint8_t>(64, 255), Voxels(cube));
    // Cells outside 1..n: nothing, not even the resize.
    cube.FillChecker(8, 0);
    cube.FillChecker(8, 9);
    cube.FillChecker(8, -1);
    EXPECT_EQ(std::vector<uint8_t>(64, 255), Voxels(cube));
    // Centre weight -14 would divide by zero.
    cube.SmoothInto(other, -14);
    // The target keeps its earlier size of 8, so the rejected weight did not even resize it.
    EXPECT_EQ(8, other.GetSize());
}

TEST(VolumeTexture, WorksInPlace)
{
    // Smoothing or upsampling a cube into itself reads the old voxels only.
    PWVolumeTexture cube, copy, expected;
    cube.SetSeed(11);
    cube.FillRandom(8);
    copy.SetSize(8);
    // 512 bytes is 8³, the whole random cube.
    memcpy(copy.GetVoxels(), cube.GetVoxels(), 512);
    copy.SmoothInto(expected, 3);
    cube.SmoothInto(cube, 3);
    EXPECT_EQ(Voxels(expected), Voxels(cube));
    // The copy is reused here to hold the 16-cube reference result of upsampling separately.
    expected.UpsampleInto(copy);
    cube.UpsampleInto(cube);
    EXPECT_EQ(16, cube.GetSize());
    EXPECT_EQ(Voxels(copy), Voxels(cube));
}

TEST(PowInt, RepeatedSquaring)
{
    struct Case {
        float x;
        int32_t n;
        float expected;
    } cases[] = {{2, 10, 1024}, {2, -2, 0.25f}, {5, 0, 1}, {0, 0, 1}, {-3, 3, -27}, {-3, 4, 81}, {0.5f, 1, 0.5f},
                 {1, INT_MIN, 1}, {2, INT_MIN, 0}, {-1, INT_MAX, -1}, {10, 39, INFINITY}};
    // The last cases hit float limits: 2 to the power INT_MIN underflows to 0, and 10 to the power
    // 39 overflows to infinity.
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, PWPowInt(c.x, c.n)) << c.x << "^" << c.n;
}

TEST(SimpleRandom, LinearCongruentialDraws)
{
    PWSimpleRandom random(1);
    EXPECT_EQ(16838u, random.Next());  // (1103515245 + 12345) >> 16
    // The state after the first draw is 1103515245 + 12345; the loop replays the recurrence and
    // expects its top 16 bits each time.
    uint32_t state = 1103527590u;
    for (int i = 0; i < 1000; ++i) {
        state = state * 1103515245u + 12345u;
        ASSERT_EQ(state >> 16, random.Next());
    }
    random.SetSeed(0);
    EXPECT_EQ(0u, random.Next());  // 12345 >> 16
}

}  // namespace
