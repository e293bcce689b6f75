// The launcher's command for the saver and its run-mode test.
#include <gtest/gtest.h>

#include "framework/core/PWString.h"
#include "hosts/launcher/LauncherCommand.h"

namespace {

// FormLauncherCommand replaces what the string held ("left over" does not survive), wraps the path
// in double quotes, adds one space, then appends the command line unchanged.
TEST(LauncherCommand, QuotesThePathAndPassesTheCommandLineOn)
{
    PWString command("left over");
    FormLauncherCommand("C:\\Program Files\\Pellucidworks\\Quorvane\\Quorvane Screen Saver.exe", "/p 1234",
                        &command);
    EXPECT_STREQ(command.Text(),
                 "\"C:\\Program Files\\Pellucidworks\\Quorvane\\Quorvane Screen Saver.exe\" /p 1234");
    // A null command line still leaves the space after the quoted path.
    FormLauncherCommand("x.exe", nullptr, &command);
    EXPECT_STREQ(command.Text(), "\"x.exe\" ");
    // The argument's own leading, inner and trailing spaces pass through after the added space.
    FormLauncherCommand("x.exe", "  -S  \"a b\" ", &command);
    EXPECT_STREQ(command.Text(), "\"x.exe\"   -S  \"a b\" ");
}

struct WaitCase {
    const char *command;
    bool wait;
};

// Only a slash directly followed by s or S waits, including "/scr" and an "/s" after another
// switch; "-s", "/ s", "/p" and "/c" do not.
const WaitCase kWaits[] = {
    {"\"C:\\Q\\Quorvane Screen Saver.exe\" /s", true},
    {"\"C:\\Q\\Quorvane Screen Saver.exe\" /S", true},
    {"\"C:\\Q\\Quorvane Screen Saver.exe\" /scr", true},
    {"\"x.exe\" /c /s", true},
    {"\"C:\\Q\\Quorvane Screen Saver.exe\" /p 1234", false},
    {"\"C:\\Q\\Quorvane Screen Saver.exe\" /c", false},
    {"\"C:\\Q\\Quorvane Screen Saver.exe\" -s", false},  // only the slash form waits
    {"\"C:\\Q\\Quorvane Screen Saver.exe\" / s", false},
    {"\"C:\\Q\\Quorvane Screen Saver.exe\" ", false},
    {"", false},
    {"/", false},
};

TEST(LauncherCommand, WaitsOnlyForRunMode)
{
    for (const WaitCase &c : kWaits) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(LauncherShouldWait(c.command), c.wait);
    }
    // A null command never waits.
    EXPECT_FALSE(LauncherShouldWait(nullptr));
}

}  // namespace
