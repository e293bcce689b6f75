/*
 * Checks PWRandom's seeding rule, its first step from a zero state, range edge cases, negative
 * bounds, fresh seeds, empty byte fills and the shuffle helper. Most tests seed a generator, read
 * State() before and after a call, and so check both the value returned and whether the call
 * advanced the generator. The free functions PWRandomNext and PWShuffleIndices work on a bare
 * uint32_t state and are checked against the same rules.
 */
#include <limits.h>

#include <set>

#include <gtest/gtest.h>

#include "framework/core/PWRandom.h"

TEST(PWRandom, ZeroSeedGivesTheFirstStepOfZero)
{
    PWRandom random;
    random.SetSeed(0);
    EXPECT_EQ(random.State(), 0u);
    // A zero state's first step returns 12345 * 663608941 wrapped to 32 bits. The free function
    // gives the same value and stores it back as the new state.
    EXPECT_EQ(random.Next(), (uint32_t)(12345u * 663608941u));
    uint32_t state = 0;
    EXPECT_EQ(PWRandomNext(&state), (uint32_t)(12345u * 663608941u));
    EXPECT_EQ(state, (uint32_t)(12345u * 663608941u));
}

TEST(PWRandom, SetSeedRotatesBySeedModulo31)
{
    struct Case { uint32_t seed, state; };
    // The seed is rotated left by seed mod 31. For 1 that is 1, giving 2; for 31 it is 0, giving
    // 31; for 32 it is 1, giving 64. Since 2^31 mod 31 is 2, 0x80000000 rotates by 2. All ones is
    // unchanged by any rotation.
    const Case kCases[] = {
        {1, 2}, {31, 31}, {32, 64}, {0x80000000u, 0x80000000u << 2 | 0x80000000u >> 30}, {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.seed);
        PWRandom random;
        random.SetSeed(c.seed);
        EXPECT_EQ(random.State(), c.state);
    }
}

TEST(PWRandom, RangeEdgesDoNotStepOrTrap)
{
    PWRandom random;
    random.SetSeed(99);
    const uint32_t before = random.State();
    // A one-value range and a range whose high end is below its low end both return the low end
    // without stepping.
    EXPECT_EQ(random.NextInRange(5, 5), 5);
    EXPECT_EQ(random.NextInRange(0, -1), 0);
    EXPECT_EQ(random.State(), before);
    EXPECT_EQ(random.NextUpTo(0), 0);
    EXPECT_EQ(random.State(), before);

    // The full 32-bit span: its size wraps to 0, which must not divide.
    random.SetSeed(7);
    PWRandom twin;
    twin.SetSeed(7);
    // Over the full span, the result is the raw step offset by 2^31, which the twin with the same
    // seed reproduces.
    EXPECT_EQ(random.NextInRange(INT_MIN, INT_MAX), (int32_t)(twin.Next() + 0x80000000u));
    for (int i = 0; i < 100; ++i) {
        // The result takes the bound's sign: a positive bound gives 0..bound and a negative one
        // gives bound..0.
        const int32_t up = random.NextUpTo(INT_MAX), down = random.NextUpTo(INT_MIN);
        EXPECT_GE(up, 0);
        EXPECT_LE(down, 0);
    }
}

TEST(PWRandom, NextUpToNegativeCoversItsRange)
{
    PWRandom random;
    random.SetSeed(3);
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        const int32_t v = random.NextUpTo(-3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 0);
        seen.insert(v);
    }
    // Bound -3 allows the four values -3, -2, -1 and 0, and 200 draws are expected to hit each.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(PWRandom, SeedHandsOutFreshSeeds)
{
    PWRandom a, b;
    const uint32_t first = a.Seed(), second = b.Seed();
    EXPECT_EQ(a.State(), first);
    EXPECT_EQ(b.State(), second);
    // The second seed folds in the first, so equal clocks still differ.
    EXPECT_NE(first, second);
}

TEST(PWRandom, FillBytesIgnoresEmptyRequests)
{
    PWRandom random;
    random.SetSeed(5);
    const uint32_t before = random.State();
    random.FillBytes(nullptr, 8);
    unsigned char byte = 0x5A;
    random.FillBytes(&byte, 0);
    // A null buffer, a zero count and a negative count must all leave both the byte and the state
    // untouched.
    random.FillBytes(&byte, -4);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(random.State(), before);
}

TEST(PWShuffleIndices, GivesAPermutation)
{
    for (int n : {1, 2, 7, 1000}) {
        SCOPED_TRACE(n);
        uint32_t state = 42;
        std::vector<uint16_t> table((size_t)n);
        PWShuffleIndices(&state, n, table.data());
        std::set<uint16_t> values(table.begin(), table.end());
        // n distinct values whose largest is n-1 can only be 0..n-1, so the table is a
        // permutation.
        EXPECT_EQ(values.size(), (size_t)n);
        EXPECT_EQ(*values.rbegin(), n - 1);
    }
}
