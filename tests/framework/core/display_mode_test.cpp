/*
 * Checks PWDisplayMode::Parse, which reads up to four numbers (width, height, depth, rate) from
 * text with any separators, and Format, whose text Parse reads back to the same mode. The cases
 * cover odd separators, a length limit, clamping of oversized numbers, and when a number is taken
 * as a depth or as a rate.
 */
#include <gtest/gtest.h>

#include "framework/core/PWDisplay.h"
#include "framework/core/PWString.h"

namespace {

struct ParseCase {
    const char *text;
    int length;
    bool ok;
    int32_t width, height;
    int16_t depth, rate;
};

TEST(DisplayMode, ParsesNumbersSeparatedByAnything)
{
    // 30 is not taken as a depth, so it becomes the rate; after a rate no further number counts;
    // oversized numbers clamp to the field's maximum. A length of 5 leaves "640x4", so the height
    // is 4.
    const ParseCase cases[] = {
        {"640x480", -1, true, 640, 480, 0, 0},
        {"1024 768 32 75", -1, true, 1024, 768, 32, 75},
        {"800x600 60", -1, true, 800, 600, 0, 60},
        {"640x480x32 60 Hz", -1, true, 640, 480, 32, 60},
        {"1280*1024@16", -1, true, 1280, 1024, 16, 0},
        {"320x200x8", -1, true, 320, 200, 8, 0},
        {"640x480x24x85x99", -1, true, 640, 480, 24, 85},  // a fifth number is ignored
        {"640x480x30", -1, true, 640, 480, 0, 30},         // not a depth: the rate
        {"640x480x60x32", -1, true, 640, 480, 0, 60},      // after a rate nothing counts
        {"-640,-480", -1, true, 640, 480, 0, 0},           // a minus only separates
        {"  w=0800 h=0600 ", -1, true, 800, 600, 0, 0},
        {"640", -1, false, 640, 0, 0, 0},
        {"", -1, false, 0, 0, 0, 0},
        {"x by y", -1, false, 0, 0, 0, 0},
        {"640x480x32", 4, false, 640, 0, 0, 0},           // the length cuts the text
        {"640x480x32", 5, true, 640, 4, 0, 0},
        {"640x480x32", 7, true, 640, 480, 0, 0},
        {"99999999999x480x16x99999", -1, true, INT32_MAX, 480, 16, INT16_MAX},
    };
    for (const ParseCase &c : cases) {
        // Filling with 7s makes every field the parser writes visible in the checks.
        PWDisplayMode mode = {7, 7, 7, 7};
        EXPECT_EQ(c.ok, PWDisplayMode::Parse(c.text, c.length, &mode)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.width, mode.width) << c.text;
            EXPECT_EQ(c.height, mode.height) << c.text;
            EXPECT_EQ(c.depth, mode.depth) << c.text;
            EXPECT_EQ(c.rate, mode.rate) << c.text;
        }
    }
    PWDisplayMode mode = {7, 7, 7, 7};
    // A null text fails yet sets the mode to zeros.
    EXPECT_FALSE(PWDisplayMode::Parse(nullptr, -1, &mode));
    EXPECT_EQ(0, mode.width);
    EXPECT_EQ(0, mode.depth);
    EXPECT_FALSE(PWDisplayMode::Parse("640x480", -1, nullptr));
}

TEST(DisplayMode, FormatsAndReadsBack)
{
    const struct {
        PWDisplayMode mode;
        const char *text;
    } cases[] = {
        {{640, 480, 32, 60}, "640x480x32 60 Hz"},
        {{640, 480, 0, 0}, "640x480"},
        {{800, 600, 16, 0}, "800x600x16"},
        {{1024, 768, 0, 75}, "1024x768 75 Hz"},
    };
    for (const auto &c : cases) {
        PWString text("mode ");
        PWDisplayMode::Format(c.mode, &text);
        EXPECT_STREQ((std::string("mode ") + c.text).c_str(), text.Text());
        PWDisplayMode back;
        ASSERT_TRUE(PWDisplayMode::Parse(text.Text(), text.Length(), &back));
        // Comparing the whole struct shows that Parse restores every field, including those that
        // Format leaves out of the text.
        EXPECT_EQ(0, memcmp(&back, &c.mode, sizeof back)) << c.text;
    }
    // The key puts the width in the high 16 bits and the height in the low 16.
    EXPECT_EQ((int32_t)(640 << 16 | 480), PWDisplayModeKey(640, 480));
}

}  // namespace
