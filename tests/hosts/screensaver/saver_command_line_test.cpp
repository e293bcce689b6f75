// The saver's command line and banner movement, without windows: what each
// command line leads to, and where the banner stands tick by tick.
#include <gtest/gtest.h>

#include "hosts/screensaver/SaverBanner.h"
#include "hosts/screensaver/SaverCommandLine.h"

namespace {

struct CommandCase {
    const char *text;
    SaverMode mode;
    SaverParentSource parent;
    bool hasNumber;
    uint64_t number;
};

const CommandCase kCommands[] = {
    {"/s", kSaverRun, kSaverNoParent, false, 0},
    {"-S", kSaverRun, kSaverNoParent, false, 0},
    {"s", kSaverRun, kSaverNoParent, false, 0},
    {" \t /s", kSaverRun, kSaverNoParent, false, 0},
    {"/S 1234", kSaverRun, kSaverNoParent, false, 0},  // run mode takes no window
    {"/scr", kSaverRun, kSaverNoParent, false, 0},
    {"/p 1234", kSaverPreview, kSaverNumberedParent, true, 1234},
    {"-P:1234", kSaverPreview, kSaverNumberedParent, true, 1234},
    {"/l 99", kSaverPreview, kSaverNumberedParent, true, 99},
    {"/p12x", kSaverPreview, kSaverNumberedParent, true, 12},
    {"/p:  \t12", kSaverPreview, kSaverNumberedParent, true, 12},
    {"/p :12", kSaverPreview, kSaverNumberedParent, false, 0},  // the colon must follow the letter
    {"/p::12", kSaverPreview, kSaverNumberedParent, false, 0},
    {"/P", kSaverPreview, kSaverNumberedParent, false, 0},
    {"/p abc", kSaverPreview, kSaverNumberedParent, false, 0},
    {"/p -5", kSaverPreview, kSaverNumberedParent, false, 0},
    {"/p 18446744073709551615", kSaverPreview, kSaverNumberedParent, true, UINT64_MAX},
    {"/p 18446744073709551616", kSaverPreview, kSaverNumberedParent, false, 0},
    {"/p 99999999999999999999999", kSaverPreview, kSaverNumberedParent, false, 0},
    {"/a 1234", kSaverChangePassword, kSaverNumberedParent, true, 1234},
    {"-A:77", kSaverChangePassword, kSaverNumberedParent, true, 77},
    {"/a", kSaverChangePassword, kSaverNumberedParent, false, 0},
    {"/c", kSaverConfigure, kSaverForegroundParent, false, 0},
    {"/C:1234", kSaverConfigure, kSaverForegroundParent, false, 0},  // the foreground window, not 1234
    {"", kSaverConfigure, kSaverNoParent, false, 0},
    {"   ", kSaverConfigure, kSaverNoParent, false, 0},
    {"/x", kSaverConfigure, kSaverNoParent, false, 0},
    {"//s", kSaverConfigure, kSaverNoParent, false, 0},  // only one dash or slash
    {"-/s", kSaverConfigure, kSaverNoParent, false, 0},
    {"/ s", kSaverConfigure, kSaverNoParent, false, 0},
    {"1234", kSaverConfigure, kSaverNoParent, false, 0},
    {"\xe9", kSaverConfigure, kSaverNoParent, false, 0},
};

TEST(SaverCommandLine, LetterAndWindowNumber)
{
    for (const CommandCase &c : kCommands) {
        SCOPED_TRACE(testing::Message() << "command line \"" << c.text << "\"");
        SaverCommand command = ParseSaverCommandText(c.text);
        EXPECT_EQ(command.mode, c.mode);
        EXPECT_EQ(command.parent, c.parent);
        EXPECT_EQ(command.hasNumber, c.hasNumber);
        EXPECT_EQ(command.windowNumber, c.number);
    }
}

TEST(SaverCommandLine, NullIsConfigure)
{
    SaverCommand command = ParseSaverCommandText(nullptr);
    EXPECT_EQ(command.mode, kSaverConfigure);
    EXPECT_EQ(command.parent, kSaverNoParent);
    uint64_t number = 7;
    EXPECT_FALSE(ParseSaverWindowNumber(nullptr, &number));
    EXPECT_EQ(number, 0u);
}

// Where the text is drawn on consecutive ticks from the start position.
std::vector<int> Positions(int width, int textWidth, int ticks, bool *clearedFirst, int *clears)
{
    int x = kSaverBannerStart;
    std::vector<int> positions;
    *clears = 0;
    for (int i = 0; i < ticks; ++i) {
        SaverBannerStep step = StepSaverBanner(&x, width, textWidth);
        if (step.clear) {
            ++*clears;
            if (i == 0)
                *clearedFirst = true;
        }
        positions.push_back(step.x);
    }
    return positions;
}

TEST(SaverBanner, ScrollsLeftAndComesBackFromTheRight)
{
    bool clearedFirst = false;
    int clears = 0;
    // 100 wide, text 10 wide: 100, 98, ..., -10 (x + 10 - 2 < 0 first at -10), then 100 again.
    std::vector<int> positions = Positions(100, 10, 58, &clearedFirst, &clears);
    EXPECT_TRUE(clearedFirst);
    EXPECT_EQ(clears, 1);
    for (int i = 0; i <= 55; ++i)
        EXPECT_EQ(positions[i], 100 - 2 * i) << "tick " << i;
    EXPECT_EQ(positions[56], 100);
    EXPECT_EQ(positions[57], 98);
}

TEST(SaverBanner, WideAndEmptyTexts)
{
    bool clearedFirst = false;
    int clears = 0;
    // A text wider than the area still travels all the way out.
    std::vector<int> wide = Positions(50, 300, 200, &clearedFirst, &clears);
    int lowest = *std::min_element(wide.begin(), wide.end());
    EXPECT_EQ(lowest, -300);
    // An empty text wraps as soon as it has passed x = 2 - 0.
    std::vector<int> empty = Positions(10, 0, 8, &clearedFirst, &clears);
    EXPECT_EQ(empty, (std::vector<int>{10, 8, 6, 4, 2, 0, 10, 8}));
}

}  // namespace
