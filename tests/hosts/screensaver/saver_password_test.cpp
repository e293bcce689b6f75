// The password libraries as the saver calls them, with fakes of PASSWORD.CPL
// and MPR.DLL beside this program that record each call.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "hosts/screensaver/SaverProgram.h"

namespace {

// Points the fakes at a fresh temporary path through PW_FAKE_SAVER_RECORD; the destructor deletes
// the file and clears both variables, so one loop pass's answer never reaches the next.
class FakeRecord {
public:
    FakeRecord()
    {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        char name[MAX_PATH];
        GetTempFileNameA(folder, "pws", 0, name);
        fPath = name;
        // GetTempFileNameA creates the file, and it is deleted here so that a file exists only
        // when a fake has written one.
        DeleteFileA(fPath.c_str());
        SetEnvironmentVariableA("PW_FAKE_SAVER_RECORD", fPath.c_str());
    }
    ~FakeRecord()
    {
        DeleteFileA(fPath.c_str());
        SetEnvironmentVariableA("PW_FAKE_SAVER_RECORD", nullptr);
        SetEnvironmentVariableA("PW_FAKE_SAVER_ANSWER", nullptr);
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        FILE *file = fopen(fPath.c_str(), "rb");
        if (!file)
            return lines;
        char line[512];
        // Trailing CR and LF are stripped; a line over 511 characters would come back split in
        // two.
        while (fgets(line, sizeof line, file)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            lines.push_back(text);
        }
        fclose(file);
        return lines;
    }

private:
    std::string fPath;
};

int CursorCount()
{
    // ShowCursor returns the new display counter, so raising it by one and subtracting one reads
    // the current count, and the second call restores it.
    int count = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    return count;
}

std::string Number(HWND window)
{
    return std::to_string((unsigned long long)(uintptr_t)window);
}

TEST(SaverPasswordLibraries, VerifyAsksTheLibraryWithTheCursorShown)
{
    HWND window = CreateWindowExA(0, "STATIC", "saver", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    for (const char *answer : {"1", "0"}) {
        SCOPED_TRACE(answer);
        FakeRecord record;
        SetEnvironmentVariableA("PW_FAKE_SAVER_ANSWER", answer);
        int before = CursorCount();
        EXPECT_EQ(VerifySaverPassword(window), answer[0] == '1');
        EXPECT_EQ(CursorCount(), before);
        std::vector<std::string> lines = record.Lines();
        ASSERT_EQ(lines.size(), 1u);
        // The fake logs the counter it saw, and before + 1 shows the cursor was shown during the
        // call.
        EXPECT_EQ(lines[0], "VerifyScreenSavePwd " + Number(window) + " " + std::to_string(before + 1));
    }
    // The library is freed after each call.
    EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL"), nullptr);
    DestroyWindow(window);
}

TEST(SaverPasswordLibraries, ChangePasswordCallsMprWithTheParent)
{
    HWND parent = CreateWindowExA(0, "STATIC", "desk", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    FakeRecord record;
    ChangeSaverPassword(parent);
    std::vector<std::string> lines = record.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PwdChangePasswordA SCRSAVE " + Number(parent) + " 0 0");
    DestroyWindow(parent);
}

}  // namespace
