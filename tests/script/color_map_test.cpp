/*
 * Tests PWExprColorMap and PWExprColorMapFader through their public calls: loading colour lists
 * and formula definitions, reshaping entries with index expressions, recomputing on Update only
 * when time matters, and blending two maps over a clock. SetUp initialises the script builtins
 * before each test. Shutdown objects are deleted once, after the last test of the suite. Palette
 * entries are compared as words built by Rgb, so every expected colour has its top byte set.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>

#include "framework/core/PWTimer.h"
#include "script/PWExprColorMap.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptMessages.h"

namespace {

class ColorMap : public ::testing::Test {
protected:
    void SetUp() override { PWScriptInit(); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }
};

// Builds count lines of the form "k 255-k k/2", so k = 3 gives "3 252 1". A newline follows the
// last line only when trailingBreak is set, which shows that a trailing break neither adds nor
// removes an entry.
std::string ColourList(int count, bool trailingBreak)
{
    std::string text;
    for (int k = 0; k < count; ++k) {
        text += std::to_string(k) + " " + std::to_string(255 - k) + " " + std::to_string(k / 2);
        if (k + 1 < count || trailingBreak)
            text += "\n";
    }
    return text;
}

// Red goes in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, above a full top byte, so
// Rgb(255, 0, 127) is 0xFFFF007F.
uint32_t Rgb(int r, int g, int b) { return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b; }

// A clock standing at a given time.
struct Clock {
    PWTimer timer;
    int32_t ms = 0;
    Clock() { timer.Tick(0); }
    void At(double seconds)
    {
        // Rounds to the nearest millisecond (3.5 s gives 3500) before ticking the timer, so the
        // fader sees exact fractions of its fade.
        const int32_t target = (int32_t)(seconds * 1000 + 0.5);
        timer.Tick(target);
        ms = target;
    }
};

// A fresh map is valid and constant, every entry is opaque black, and GetCcal reads 1e20.
TEST_F(ColorMap, StartsBlackValidAndConstant)
{
    PWExprColorMap map;
    EXPECT_TRUE(map.IsValid());
    EXPECT_TRUE(map.IsConstant());
    for (uint32_t word : map.Update(5)->entries)
        ASSERT_EQ(0xFF000000u, word);
    EXPECT_EQ(1e20f, map.GetCcal());
}

TEST_F(ColorMap, ColourLists)
{
    struct Case {
        int count;
        bool trailingBreak;
        PWErrorCode expected;
    } cases[] = {{256, false, 0}, {256, true, 0}, {200, true, kPWErrFormatNotRecognized},
                 {200, false, kPWErrFormatNotRecognized}, {0, false, kPWErrFormatNotRecognized}};
    // Only exactly 256 lines load, with or without a trailing newline; 200 lines or an empty text
    // give kPWErrFormatNotRecognized.
    for (const Case &c : cases) {
        PWExprColorMap map;
        const std::string text = ColourList(c.count, c.trailingBreak);
        EXPECT_EQ(c.expected, map.Load(text.c_str(), 0, nullptr)) << c.count << " " << c.trailingBreak;
        if (c.expected != 0)
            continue;
        EXPECT_TRUE(map.IsValid() && map.IsConstant());
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(Rgb(k, 255 - k, k / 2), map.Palette().entries[k]) << k;
    }
}

TEST_F(ColorMap, IndexExpressionsReshapeAndNaNReadsEntryZero)
{
    PWExprColorMap map;
    const std::string text = ColourList(256, true);
    map.SetIndexExpression("1 - i");
    ASSERT_EQ(0, map.Load(text.c_str(), 0, nullptr));
    // With "1 - i", entry k reads list entry 255 - k.
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(Rgb(255 - k, k, (255 - k) / 2), map.Palette().entries[k]) << k;
    // Halfway between entries: the blend of both neighbours.
    map.SetIndexExpression("i * 0.5");
    ASSERT_EQ(0, map.Load(text.c_str(), 0, nullptr));
    // With "i * 0.5", entry 255 sits at list position 127.5, between (127, 128, 63) and (128, 127,
    // 64), and is expected as (127, 127, 63).
    EXPECT_EQ(Rgb(0, 255, 0), map.Palette().entries[0]);
    EXPECT_EQ(Rgb(127, 127, 63), map.Palette().entries[255]);
    // Each of these indices is NaN or infinite for nonzero i. Every entry from 1 on must take one
    // of the list's end colours, and entry 1 must take list entry 0.
    for (const char *index : {"sqrt(-1) + i", "i / 0", "-i / 0", "(i - i) / 0"}) {
        map.SetIndexExpression(index);
        ASSERT_EQ(0, map.Load(text.c_str(), 0, nullptr)) << index;
        for (int k = 1; k < 256; ++k)
            ASSERT_TRUE(map.Palette().entries[k] == Rgb(0, 255, 0) || map.Palette().entries[k] == Rgb(255, 0, 127))
                << index << " " << k;
        EXPECT_EQ(Rgb(0, 255, 0), map.Palette().entries[1]) << index;
    }
}

TEST_F(ColorMap, DefinitionsAndTheirModes)
{
    PWExprColorMap map;
    PWScriptMessageList messages;
    // Without Vers=100, and with Vers=99, Load fails with kPWErrFailed and the map becomes
    // invalid.
    EXPECT_EQ(kPWErrFailed, map.Load("R=\"i\" G=\"i\" B=\"i\"", 0, &messages));
    EXPECT_FALSE(map.IsValid());
    EXPECT_EQ(kPWErrFailed, map.Load("R=\"i\" G=\"i\" B=\"i\" Vers=99", 0, &messages));

    // With all of R, G and B given the map is in RGB mode and H, S, V are ignored. i runs from 0
    // at entry 0 to 1 at entry 255, and with no ccal key GetCcal reads 0.06.
    ASSERT_EQ(0, map.Load("Vers=100 R=\"i\" G=\"0.5\" B=\"1-i\" H=\"0\" S=\"0\" V=\"0\"", 0, &messages));
    EXPECT_TRUE(map.IsValid() && !map.IsConstant() && map.IsRGB());
    EXPECT_FALSE(map.IsTimeDependent());
    EXPECT_EQ(Rgb(0, PWFloatToByte(0.5f), 255), map.Palette().entries[0]);
    EXPECT_EQ(Rgb(255, PWFloatToByte(0.5f), 0), map.Palette().entries[255]);
    EXPECT_FLOAT_EQ(0.06f, map.GetCcal());

    // Only two of R, G, B: HSV.
    ASSERT_EQ(0, map.Load("Vers=100 R=\"i\" G=\"i\" H=\"0\" S=\"0\" V=\"i\" ccal=0.5", 0, &messages));
    EXPECT_FALSE(map.IsRGB());
    EXPECT_EQ(0xFF000000u | PWHSVToRGB24(0, 0, 1), map.Palette().entries[255]);
    EXPECT_FLOAT_EQ(0.5f, map.GetCcal());
    EXPECT_FALSE(messages.HasErrors());

    // A bad channel keeps its previous values and reports.
    ASSERT_EQ(0, map.Load("Vers=100 H=\"0\" S=\"0\" V=\"1 +\"", 0, &messages));
    EXPECT_TRUE(messages.HasErrors());
    EXPECT_EQ(0xFF000000u | PWHSVToRGB24(0, 0, 1), map.Palette().entries[255]);
}

TEST_F(ColorMap, UpdatesOnlyWhenNeeded)
{
    PWExprColorMap map;
    // B0 reads t, C0 reads B0 and H reads C0, so the time dependency carries through both groups.
    // At t = 1.5, H is 0.75 for every entry.
    ASSERT_EQ(0, map.Load("Vers=100 B0=\"t*0.5\" C0=\"b0\" H=\"c0\" S=\"1\" V=\"1\"", 1, nullptr));
    EXPECT_TRUE(map.IsTimeDependent()) << "through B and C";
    const uint32_t stamp = map.Palette().stamp;
    map.Update(1);
    EXPECT_EQ(stamp, map.Palette().stamp) << "the same time evaluates nothing";
    map.Update(1.5);
    EXPECT_NE(stamp, map.Palette().stamp);
    EXPECT_EQ(0xFF000000u | PWHSVToRGB24(0.75f, 1, 1), map.Palette().entries[7]);

    // B0 reads t, but nothing reads B0, so the map stays static until an index expression that
    // reads t is set.
    ASSERT_EQ(0, map.Load("Vers=100 B0=\"t\" H=\"0.25\" S=\"1\" V=\"1\"", 1, nullptr));
    EXPECT_FALSE(map.IsTimeDependent()) << "no channel reads the B group";
    const uint32_t still = map.Palette().stamp;
    map.Update(2);
    EXPECT_EQ(still, map.Palette().stamp);
    map.SetIndexExpression("i * t");
    EXPECT_TRUE(map.IsTimeDependent());
    map.SetIndexExpression("i");

    // rnd( in a channel is noise over the entries: time-dependent.
    ASSERT_EQ(0, map.Load("Vers=100 H=\"rnd(1)\" S=\"1\" V=\"1\"", 1, nullptr));
    EXPECT_TRUE(map.IsTimeDependent());

    // A frozen map stays as it is.
    map.Freeze();
    const uint32_t frozen = map.Palette().stamp;
    map.Update(9);
    EXPECT_EQ(frozen, map.Palette().stamp);
    EXPECT_EQ(1e20f, map.GetCcal());
}

TEST_F(ColorMap, TheDefaultDefinition)
{
    PWExprColorMap map;
    ASSERT_EQ(0, map.Load(kPWDefaultColorMapSpec, 0, nullptr));
    // Value rises as i^0.4; saturation falls as (1-i)^1.5: the top entry is white.
    EXPECT_EQ(0xFFFFFFFFu, map.Palette().entries[255]);
    EXPECT_EQ(0xFF000000u, map.Palette().entries[0]);
    // The brightest channel of each entry must never fall from one entry to the next.
    int previousMax = -1;
    for (int k = 0; k < 256; ++k) {
        const uint32_t e = map.Palette().entries[k];
        const int mx = std::max({(int)(e >> 16 & 255), (int)(e >> 8 & 255), (int)(e & 255)});
        ASSERT_GE(mx, previousMax) << k;
        previousMax = mx;
    }
}

TEST_F(ColorMap, FaderWeightsAndLoads)
{
    PWExprColorMapFader fader;
    Clock clock;
    clock.At(1);
    const char *red = "Vers=100 R=\"1\" G=\"0\" B=\"0\"";
    const char *blue = "Vers=100 R=\"0\" G=\"0\" B=\"1\"";
    // Short fades load straight into the current map.
    ASSERT_EQ(0, fader.Load(clock.timer, red, 0.01f, nullptr));
    EXPECT_FALSE(fader.IsFading());
    EXPECT_EQ(Rgb(255, 0, 0), fader.Palette(clock.timer)->entries[9]);

    // Without a transition expression the new palette shows at once.
    ASSERT_EQ(0, fader.Load(clock.timer, blue, 2, nullptr));
    EXPECT_TRUE(fader.IsFading());
    EXPECT_EQ(Rgb(0, 0, 255), fader.Palette(clock.timer)->entries[9]);

    // With one: i runs from 1 down to 0 over the fade; w = i weights the old.
    fader.SetTransitionFunction("i");
    clock.At(2);  // i = 0.5
    const PWPalette *p = fader.Palette(clock.timer);
    PWPalette a, b, expected;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    a.entries[0] = Rgb(255, 0, 0);
    b.entries[0] = Rgb(0, 0, 255);
    PWBlendPalettes(&a, 0.5f, &b, 0.5f, &expected);
    EXPECT_EQ(expected.entries[0], p->entries[9]);
    EXPECT_FLOAT_EQ(std::min(0.06f, 2.0f / 160), fader.GetCcal());
    // At 3 s the two-second fade is over, and only blue shows.
    clock.At(3);
    EXPECT_EQ(Rgb(0, 0, 255), fader.Palette(clock.timer)->entries[9]);
    EXPECT_FALSE(fader.IsFading());

    // A failed load still fades, into the default definition.
    EXPECT_EQ(kPWErrFailed, fader.Load(clock.timer, "R=\"1\"", 1, nullptr));
    EXPECT_TRUE(fader.IsFading());
    EXPECT_TRUE(fader.Next().IsValid());
    EXPECT_FALSE(fader.Next().IsRGB());

    // A new load mid-fade freezes what shows.
    clock.At(3.5);
    const uint32_t shown = fader.Palette(clock.timer)->entries[9];
    ASSERT_EQ(0, fader.Load(clock.timer, red, 1, nullptr));
    EXPECT_TRUE(fader.Current().IsConstant());
    EXPECT_EQ(shown, fader.Current().Palette().entries[9]);
}

}  // namespace
