// The OS services' texts: OS names by version code, the file error and the
// save question.
#include <gtest/gtest.h>

#include "framework/core/PWOSServices.h"

TEST(OSServicesText, OSNames)
{
    struct Case { uint32_t code; const char *name; };
    static const Case kCases[] = {
        {0x400, "Windows 98 (400)"},     {0x490, "Windows 98 (490)"},   {0x500, "Windows 2000 (500)"},
        {0x510, "Windows XP (510)"},     {0x520, "Windows 2003 (520)"}, {0x600, "Windows Vista (600)"},
        {0x610, "Windows ?? (610)"},     {0xA00, "Windows ?? (A00)"},   {0, "Windows 98 (0)"},
    };
    for (const Case &c : kCases) {
        char buffer[64];
        EXPECT_EQ(FormatOSName(c.code, buffer, (int)sizeof buffer), (int)strlen(c.name));
        EXPECT_STREQ(buffer, c.name);
    }
    char small[8];
    // An 8-byte buffer takes 7 characters plus the terminator, and the return is the length
    // written.
    EXPECT_EQ(FormatOSName(0x510, small, (int)sizeof small), 7);
    EXPECT_STREQ(small, "Windows");
    // No buffer writes nothing and returns 0.
    EXPECT_EQ(FormatOSName(0x510, nullptr, 0), 0);
}

TEST(OSServicesText, BoxTexts)
{
    PWString text, name("a.txt");
    MakeFileErrorText(&name, "IO error", true, &text);
    EXPECT_STREQ(text.Text(), "Error reading \"a.txt\": IO error");
    MakeFileErrorText(&name, "Volume full", false, &text);
    EXPECT_STREQ(text.Text(), "Error writing \"a.txt\": Volume full");
    MakeFileErrorText(nullptr, "IO error", true, &text);
    // Without a name the quotes are dropped too, leaving an empty name before the colon.
    EXPECT_STREQ(text.Text(), "Error reading : IO error");
    MakeSaveChangesText("Untitled", &text);
    EXPECT_STREQ(text.Text(), "Save changes to \"Untitled\" before closing?");
}
