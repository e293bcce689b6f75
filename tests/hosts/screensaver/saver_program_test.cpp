// The saver program's course through RunScreenSaver: every way out of run
// mode leaves the system's "saver running" flag cleared and no window behind,
// also when the saver window cannot be made.
#include <windows.h>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"
#include "hosts/screensaver/SaverProgram.h"

namespace {

BOOL SaverRunningFlag()
{
    BOOL running = 7;
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    return running;
}

BOOL gFlagDuringCreate = -1;
int gCreateCalls = 0;

// Takes the saver's class name first, so that the saver window cannot be made.
LRESULT CALLBACK RefusingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        ++gCreateCalls;
        gFlagDuringCreate = SaverRunningFlag();
        return -1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(SaverProgram, FailedWindowCreationClearsTheRunningFlagAndLeavesNothing)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RefusingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kSaverClassName;
    ASSERT_TRUE(RegisterClassA(&wc));
    ASSERT_FALSE(SaverRunningFlag());

    EXPECT_EQ(RunScreenSaver(GetModuleHandleA(nullptr), "/s"), 0);
    EXPECT_EQ(gCreateCalls, 1);
    EXPECT_EQ(gFlagDuringCreate, TRUE);  // set while the saver started
    EXPECT_FALSE(SaverRunningFlag());    // and cleared on the way out
    EXPECT_EQ(FindWindowA(kSaverOwnerClassName, nullptr), nullptr);
    EXPECT_EQ(SaverOwnerWindow(), nullptr);
    MSG quit;
    EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    UnregisterClassA(kSaverClassName, GetModuleHandleA(nullptr));
}

BOOL gFlagWhileShown = -1;

void CALLBACK PressKeyOnceShown(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND saver = FindWindowA(kSaverClassName, kSaverTitle);
    if (!saver || !IsWindowVisible(saver))
        return;
    KillTimer(nullptr, timer);
    gFlagWhileShown = SaverRunningFlag();
    SetForegroundWindow(saver);
    SendKey('Q');
}

TEST(SaverProgram, RunModeEndsOnAKeyAndClearsTheRunningFlag)
{
    ASSERT_EQ(GetFileAttributesW(PackageInstallFolder().c_str()), INVALID_FILE_ATTRIBUTES)
        << "the run needs no engine package";
    // "-s": another command line than the test above, whose mutex this
    // process still holds.
    SetTimer(nullptr, 0, 30, PressKeyOnceShown);
    EXPECT_EQ(RunScreenSaver(GetModuleHandleA(nullptr), "-s"), 0);
    EXPECT_EQ(gFlagWhileShown, TRUE);
    EXPECT_FALSE(SaverRunningFlag());
    EXPECT_EQ(FindWindowA(kSaverClassName, nullptr), nullptr);
    EXPECT_EQ(FindWindowA(kSaverOwnerClassName, nullptr), nullptr);
}

TEST(SaverProgram, PreviewWithoutAWindowEndsAtOnce)
{
    HWND gone = CreateWindowExA(0, "STATIC", "gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    std::string line = "/p " + std::to_string((unsigned long long)(uintptr_t)gone);
    EXPECT_EQ(RunScreenSaver(GetModuleHandleA(nullptr), line.c_str()), 0);
    EXPECT_EQ(FindWindowA(kSaverOwnerClassName, nullptr), nullptr);
}

void CALLBACK PressOk(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = FindWindowA("#32770", "Quorvane Screen Saver");
    if (!dialog)
        return;
    KillTimer(nullptr, timer);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

TEST(SaverProgram, ConfigureShowsTheDialogThenEnds)
{
    for (const char *line : {"/c", "", "/q"}) {
        SCOPED_TRACE(line);
        SetTimer(nullptr, 0, 30, PressOk);
        EXPECT_EQ(RunScreenSaver(GetModuleHandleA(nullptr), line), 0);
        EXPECT_EQ(FindWindowA("#32770", "Quorvane Screen Saver"), nullptr);
    }
}

}  // namespace
