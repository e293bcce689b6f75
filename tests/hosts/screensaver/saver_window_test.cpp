// The saver's windows inside this test program: the preview inside a window of
// the test's own, and run mode without an engine package, where the banner
// scrolls and input beyond the mouse threshold, a key or a click ends it.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "SaverTestSupport.h"
#include "hosts/screensaver/SaverProgram.h"
#include "hosts/screensaver/SaverResources.h"
#include "hosts/screensaver/ScreenSaverHost.h"

namespace {

const char kMissingText[] =
    "Quorvane failed to load.  Reinstall both Quorvane and the Quorvane Screen Saver to fix the problem.";

bool HasPackage()
{
    return GetFileAttributesW(PackageInstallFolder(false).c_str()) != INVALID_FILE_ATTRIBUTES ||
           GetFileAttributesW(PackageInstallFolder(true).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool TakeQuit()
{
    MSG quit;
    return PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

TEST(SaverPreview, DrawsItsPictureInsideTheGivenWindow)
{
    // Topmost, so that no other window hides the pixels read back.
    HWND preview = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "preview", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                   320, 240, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(preview);
    std::string line = "/p " + std::to_string((unsigned long long)(uintptr_t)preview);
    ASSERT_EQ(ParseSaverCommandLine(line.c_str(), nullptr), kSaverPreview);

    ScreenSaverHost *host = new ScreenSaverHost(kSaverPreview);
    ASSERT_EQ(CreateSaverWindows(GetModuleHandleA(nullptr), host), 0);
    HWND saver = host->GetWindow();
    ASSERT_TRUE(saver);
    EXPECT_EQ(GetParent(saver), preview);
    // A visible child, disabled so that the preview window keeps the input.
    EXPECT_EQ((DWORD)GetWindowLongA(saver, GWL_STYLE) & 0xFFFF0000u, 0x48000000u | WS_VISIBLE);
    HWND owner = SaverOwnerWindow();
    ASSERT_TRUE(owner);
    EXPECT_EQ(GetParent(owner), preview);
    EXPECT_FALSE(IsWindowVisible(owner));
    RECT outer, inner;
    GetClientRect(preview, &outer);
    GetClientRect(saver, &inner);
    EXPECT_EQ(inner.right, outer.right);
    EXPECT_EQ(inner.bottom, outer.bottom);
    EXPECT_FALSE(host->HasInstance());  // the preview runs no engine

    // The picture is bitmap 11 stretched over the client area.
    UpdateWindow(saver);
    HDC expected = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(screen, inner.right, inner.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldCanvas = SelectObject(expected, canvas);
    HBITMAP picture = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_SAVER_PREVIEW), IMAGE_BITMAP, 0, 0, 0));
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSource = SelectObject(source, picture);
    SetStretchBltMode(expected, COLORONCOLOR);
    StretchBlt(expected, 0, 0, inner.right, inner.bottom, source, 0, 0, 152, 112, SRCCOPY);
    HDC shown = GetDC(saver);
    int same = 0, samples = 0;
    for (int y = 4; y < inner.bottom; y += 23) {
        for (int x = 4; x < inner.right; x += 29) {
            ++samples;
            same += GetPixel(shown, x, y) == GetPixel(expected, x, y);
        }
    }
    ReleaseDC(saver, shown);
    SelectObject(source, oldSource);
    DeleteDC(source);
    DeleteObject(picture);
    SelectObject(expected, oldCanvas);
    DeleteDC(expected);
    DeleteObject(canvas);
    EXPECT_EQ(same, samples);

    // Input does not end a preview.
    SendMessageA(saver, WM_KEYDOWN, 'A', 0);
    SendMessageA(saver, WM_LBUTTONDOWN, 0, 0);
    EXPECT_TRUE(IsWindow(saver));

    // Windows ends the preview by destroying its window.
    DestroyWindow(preview);
    EXPECT_FALSE(IsWindow(saver));
    EXPECT_TRUE(TakeQuit());
    delete host;
    DestroySaverOwnerWindow();
}

class SaverRun : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(HasPackage()) << "an installed engine package would replace the banner";
        SetCursorPos(400, 300);
        fHost = new ScreenSaverHost(kSaverRun);
        ASSERT_EQ(CreateSaverWindows(GetModuleHandleA(nullptr), fHost), 0);
        fWindow = fHost->GetWindow();
        ASSERT_TRUE(fWindow);
        SetForegroundWindow(fWindow);
    }
    void TearDown() override
    {
        if (fWindow && IsWindow(fWindow))
            DestroyWindow(fWindow);
        TakeQuit();
        delete fHost;
        DestroySaverOwnerWindow();
    }
    // Where the cursor is and what lies under it, for failure messages.
    std::string Where() const
    {
        POINT p;
        GetCursorPos(&p);
        HWND under = WindowFromPoint(p);
        char name[64] = "";
        GetClassNameA(under, name, sizeof name);
        return "cursor at " + std::to_string(p.x) + ", " + std::to_string(p.y) + " over " + name +
               (under == fWindow ? " (the saver)" : "") +
               (GetForegroundWindow() == fWindow ? ", saver in front" : ", saver not in front");
    }
    // Pumps until the window is gone; true when it went.
    bool Ends(DWORD bound = kPWHangGuardMs)
    {
        bool quit = false;
        bool gone = PumpUntil([&] { return !IsWindow(fWindow); }, bound, &quit);
        if (gone) {
            EXPECT_TRUE(quit || TakeQuit());
        }
        return gone;
    }
    // Pumps until a message of this kind has reached the window, for up to
    // bound ms; with a point, a mouse message for that point (the window's
    // client area starts at the screen's origin).
    bool Deliver(UINT message, const POINT *at, DWORD bound)
    {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < bound) {
            MSG m;
            if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
                continue;
            }
            bool seen = m.message == message && m.hwnd == fWindow &&
                        (!at || ((short)LOWORD(m.lParam) == at->x && (short)HIWORD(m.lParam) == at->y));
            TranslateMessage(&m);
            DispatchMessageA(&m);
            if (seen)
                return true;
        }
        return false;
    }
    void DeliverPending(UINT message) { ASSERT_TRUE(Deliver(message, nullptr, kPWHangGuardMs)) << Where(); }

    ScreenSaverHost *fHost = nullptr;
    HWND fWindow = nullptr;
};

TEST_F(SaverRun, CoversTheScreenWithTheBannerWhenTheEngineIsMissing)
{
    RECT frame;
    GetWindowRect(fWindow, &frame);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(frame.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_TRUE(GetWindowLongA(fWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(fHost->HasInstance());
    EXPECT_TRUE(fHost->IsBannerActive());
    EXPECT_STREQ(fHost->BannerText(), kMissingText);

    // The leftmost white pixel of the banner's rows.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    std::vector<uint32_t> pixels;
    auto leftmostWhite = [&] {
        pixels = CaptureScreen();
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < 16; ++y)
                if (pixels[(size_t)y * width + x] == 0xFFFFFF)
                    return x;
        return -1;
    };
    // Ticks come every 50 ms; wait until the text is well inside the screen.
    // A whole-screen read is slow on a busy machine: read a few times a second
    // only, so that the pumping keeps up with the ticks.
    DWORD lastRead = GetTickCount();
    auto due = [&] {
        if (GetTickCount() - lastRead < 250)
            return false;
        lastRead = GetTickCount();
        return true;
    };
    int first = -1;
    ASSERT_TRUE(PumpUntil([&] {
        if (!due())
            return false;
        first = leftmostWhite();
        return first >= 0 && first < width - 200;
    }, 60000));
    int later = -1;
    ASSERT_TRUE(PumpUntil([&] {
        if (!due())
            return false;
        later = leftmostWhite();
        return later >= 0 && later <= first - 20;
    }, 60000));
    // Below the banner the screen stays black.
    int lit = 0;
    for (int y = 40; y < height; ++y)
        for (int x = 0; x < width; ++x)
            lit += pixels[(size_t)y * width + x] != 0;
    EXPECT_EQ(lit, 0);
}

void MoveCursorTo(POINT target)
{
    POINT p;
    GetCursorPos(&p);
    SendMouseMove(target.x - p.x, target.y - p.y);
}

bool CursorAt(POINT p)
{
    POINT now;
    GetCursorPos(&now);
    return now.x == p.x && now.y == p.y;
}

// Wine's X11 input now and then drops the message of a move, or applies a
// move twice; such runs are told apart by where the cursor ended and tried
// again with a new saver.
enum ThresholdRun { kThresholdHeld, kThresholdBroken, kThresholdDisturbed };

TEST_F(SaverRun, MouseMovesOfEightPixelsStayNineEnd)
{
    // From where the saver started: 8 pixels on either axis, either way.
    const POINT within[] = {{408, 300}, {400, 308}, {392, 292}, {408, 292}, {392, 308}};
    const POINT beyond = {400, 291};
    auto run = [&](std::string *why) {
        // The cursor set before the saver started may take a moment to settle.
        const POINT origin = {400, 300};
        if (!PumpUntil([&] { return CursorAt(origin); }, 2000)) {
            *why = "the cursor did not stay where the saver started; " + Where();
            return kThresholdDisturbed;
        }
        for (POINT p : within) {
            // A late event of an earlier move can put the cursor back where it
            // was (every point here is within the threshold, so the saver does
            // not mind): a move counts once the cursor stays.
            bool delivered = false, stayed = false;
            for (int attempt = 0; attempt < 20 && !stayed && IsWindow(fWindow); ++attempt) {
                MoveCursorTo(p);
                if (Deliver(WM_MOUSEMOVE, &p, 500)) {
                    delivered = true;
                    PumpUntil([] { return false; }, 150);
                    stayed = CursorAt(p);
                }
            }
            if (!CursorAt(p)) {
                *why = "the move to " + std::to_string(p.x) + ", " + std::to_string(p.y) + " went astray; " + Where();
                return kThresholdDisturbed;
            }
            if (!IsWindow(fWindow) || !delivered) {
                *why = "ended or missed the move to " + std::to_string(p.x) + ", " + std::to_string(p.y);
                return kThresholdBroken;
            }
        }
        for (int attempt = 0; attempt < 20; ++attempt) {
            MoveCursorTo(beyond);
            if (Ends(500))
                return kThresholdHeld;
        }
        *why = "still running 9 pixels away; " + Where();
        return CursorAt(beyond) ? kThresholdBroken : kThresholdDisturbed;
    };
    ThresholdRun result = kThresholdDisturbed;
    std::string why;
    for (int attempt = 0; attempt < 10 && result == kThresholdDisturbed; ++attempt) {
        if (attempt > 0) {
            TearDown();
            SetUp();
        }
        result = run(&why);
    }
    EXPECT_EQ(result, kThresholdHeld) << why;
}

struct InputCase {
    const char *name;
    void (*send)();
};

const InputCase kEndingInputs[] = {
    {"key", [] { SendKey('Q'); }},
    {"system key", [] { SendKey(VK_MENU); }},
    {"left click", [] { SendClick(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); }},
    {"right click", [] { SendClick(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP); }},
    {"middle click", [] { SendClick(MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP); }},
};

class SaverRunInput : public SaverRun, public testing::WithParamInterface<InputCase> {};

TEST_P(SaverRunInput, Ends)
{
    GetParam().send();
    EXPECT_TRUE(Ends());
}

INSTANTIATE_TEST_SUITE_P(Inputs, SaverRunInput, testing::ValuesIn(kEndingInputs),
                         [](const testing::TestParamInfo<InputCase> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

TEST_F(SaverRun, InputDoesNotCountWhileThePasswordDialogIsUp)
{
    fHost->SetPasswordDialogUp(true);
    SendKey('Q');
    DeliverPending(WM_KEYDOWN);
    EXPECT_TRUE(IsWindow(fWindow));
    // A close asked for meanwhile is refused too.
    fHost->SetPasswordWanted(true);
    SendMessageA(fWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(fWindow));
    fHost->SetPasswordDialogUp(false);
    SendKey('Q');
    EXPECT_TRUE(Ends());
}

TEST_F(SaverRun, KeepsRunningThroughScreenSaveAndCloseCommands)
{
    EXPECT_EQ(SendMessageA(fWindow, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(SendMessageA(fWindow, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_EQ(SendMessageA(fWindow, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    EXPECT_TRUE(IsWindow(fWindow));
    // Suspending ends the saver.
    SendMessageA(fWindow, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    EXPECT_TRUE(Ends());
}

TEST_F(SaverRun, AWantedPasswordWithoutThePasswordLibraryCloses)
{
    fHost->SetPasswordWanted(true);
    SendMessageA(fWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Ends());
}

}  // namespace
