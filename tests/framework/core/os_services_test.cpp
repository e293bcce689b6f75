// The OS services against Wine's real window system: copies between memory
// DCs read back pixel by pixel, boxes answered from a helper thread, window
// helpers on real windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "framework/core/PWOSServices.h"
#include "framework/files/PWFileSpec.h"
#include "tests/tools/pwhang.h"

namespace {

// A 32-bit memory DC of the given size, every pixel one colour.
struct MemoryDC {
    MemoryDC(int width, int height, COLORREF colour)
    {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        // The bitmap is made compatible with the screen, not with dc, because a fresh memory DC
        // holds only a 1x1 monochrome bitmap.
        bitmap = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        // The DC's original bitmap is kept so the destructor can select it back; GDI cannot delete
        // a bitmap while it is selected into a DC.
        old = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(colour);
        const RECT all = {0, 0, width, height};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    // Order matters: deselect the bitmap, delete it, then delete the DC.
    ~MemoryDC()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// Answers the next message box that shows up: returns its text and presses
// the button (IDYES, IDNO, IDCANCEL or IDOK).
class BoxAnswerer {
public:
    // fThread is declared last, so fButton, fStop and the strings are built before Run starts on
    // the new thread.
    explicit BoxAnswerer(int button) : fButton(button), fThread([this] { Run(); }) {}
    // fStop ends the polling early when no box ever appeared, so the join does not wait out the
    // whole guard time.
    ~BoxAnswerer()
    {
        fStop = true;
        Join();
    }
    // After the box has closed.
    std::wstring Text()
    {
        // Joining first means the thread has finished and its write to fText is visible here.
        Join();
        return fText;
    }
    std::wstring Caption()
    {
        Join();
        return fCaption;
    }

private:
    void Join()
    {
        if (fThread.joinable())
            fThread.join();
    }
    void Run()
    {
        // Polls every 20 ms, so the tries add up to about kPWHangGuardMs before giving up.
        for (unsigned long tries = 0; tries < kPWHangGuardMs / 20 && !fStop; tries++) {
            // Message boxes are windows of the standard dialog class, found here without knowing
            // their title.
            HWND box = FindWindowW(L"#32770", nullptr);
            if (box && IsWindowVisible(box)) {
                wchar_t text[512] = {0}, caption[256] = {0};
                GetDlgItemTextW(box, 0xFFFF, text, 512);
                GetWindowTextW(box, caption, 256);
                fText = text;
                fCaption = caption;
                // Posting hands the click to the box's own modal loop on the test thread and lets
                // this thread finish at once.
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(fButton, BN_CLICKED), (LPARAM)GetDlgItem(box, fButton));
                return;
            }
            Sleep(20);
        }
    }

    int fButton;
    std::atomic<bool> fStop{false};
    std::wstring fText, fCaption;
    std::thread fThread;
};

HWND MakeWindow(const wchar_t *title, DWORD style)
{
    // The class is registered once per process; later calls reuse it, and
    // BringExistingWindowToFront looks windows up by this class name.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PWOSServicesTestWindow";
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"PWOSServicesTestWindow", title, style, 50, 50, 300, 200, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Drains queued messages so that showing, moving and hiding have taken effect before the checks
// read the window.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

TEST(OSServices, BlitDC)
{
    MemoryDC source(40, 30, RGB(10, 20, 30));
    SetPixel(source.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(source.dc, 39, 29, RGB(0, 255, 0));

    // Without stretching only the smaller size is copied, to the top-left.
    MemoryDC plain(100, 100, RGB(255, 255, 255));
    // Without stretching the copy is min(40, 20) wide and min(30, 50) high: x from 5 to 24, y from
    // 6 to 35.
    PWRect from = {0, 0, 40, 30}, to = {5, 6, 25, 56};  // 20 wide, 50 high
    PWBlitDC(source.dc, &from, plain.dc, &to, false);
    EXPECT_EQ(GetPixel(plain.dc, 5, 6), RGB(255, 0, 0));
    // The last copied pixel: 5 + 20 - 1 and 6 + 30 - 1.
    EXPECT_EQ(GetPixel(plain.dc, 24, 35), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(plain.dc, 25, 35), RGB(255, 255, 255));  // past the smaller width
    EXPECT_EQ(GetPixel(plain.dc, 24, 36), RGB(255, 255, 255));  // past the smaller height
    EXPECT_EQ(GetPixel(plain.dc, 4, 6), RGB(255, 255, 255));

    // Stretched: the whole source onto the whole destination.
    MemoryDC stretched(100, 100, RGB(255, 255, 255));
    PWRect big = {0, 0, 80, 60};
    // Doubles the 40 x 30 source to 80 x 60, so each source pixel becomes a 2 x 2 block.
    PWBlitDC(source.dc, &from, stretched.dc, &big, true);
    EXPECT_EQ(GetPixel(stretched.dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(stretched.dc, 1, 1), RGB(255, 0, 0));
    // Source pixel (39, 29) covers 78..79 and 58..59 after doubling.
    EXPECT_EQ(GetPixel(stretched.dc, 79, 59), RGB(0, 255, 0));
    // Maps back to source pixel (20, 15), which holds the background colour.
    EXPECT_EQ(GetPixel(stretched.dc, 40, 30), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(stretched.dc, 80, 30), RGB(255, 255, 255));

    // A rectangle of negative size copies nothing.
    MemoryDC untouched(20, 20, RGB(255, 255, 255));
    // left 10 is past right 5, a width of -5, used once as source and once as destination.
    PWRect negative = {10, 0, 5, 10};
    PWBlitDC(source.dc, &negative, untouched.dc, &from, false);
    PWBlitDC(source.dc, &from, untouched.dc, &negative, true);
    EXPECT_EQ(GetPixel(untouched.dc, 0, 0), RGB(255, 255, 255));

    MemoryDC black(20, 20, RGB(255, 255, 255));
    // Right and bottom are exclusive: columns 2 to 11 and rows 3 to 7 turn black.
    PWRect part = {2, 3, 12, 8};
    FillRectBlack(black.dc, &part);
    EXPECT_EQ(GetPixel(black.dc, 2, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(black.dc, 11, 7), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(black.dc, 12, 7), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(black.dc, 11, 8), RGB(255, 255, 255));
}

TEST(OSServices, Boxes)
{
    {
        // The answerer starts polling before the box call, which blocks until a button is pressed.
        BoxAnswerer answer(IDOK);
        PWString name("a.txt");
        ShowFileErrorBox(&name, "IO error", true);
        EXPECT_EQ(answer.Text(), L"Error reading \"a.txt\": IO error");
    }
    {
        BoxAnswerer answer(IDOK);
        // The message is passed as UTF-8 and read back as wide text; the third argument becomes
        // the caption.
        ShowWarningBox(nullptr, "Caf\xC3\xA9 closed", "Quorvane");
        EXPECT_EQ(answer.Text(), L"Caf\u00E9 closed");
        EXPECT_EQ(answer.Caption(), L"Quorvane");
    }
    {
        BoxAnswerer answer(IDYES);
        EXPECT_TRUE(AskYesNo(nullptr, "Go on?", nullptr));
    }
    {
        BoxAnswerer answer(IDNO);
        EXPECT_FALSE(AskYesNo(nullptr, "Go on?", nullptr));
    }
    struct Case { int button, result; };
    // AskSaveChanges answers 1 for yes, -1 for no and 0 for cancel.
    for (const Case &c : {Case{IDYES, 1}, Case{IDNO, -1}, Case{IDCANCEL, 0}}) {
        BoxAnswerer answer(c.button);
        EXPECT_EQ(AskSaveChanges(PWString("Untitled")), c.result);
        EXPECT_EQ(answer.Text(), L"Save changes to \"Untitled\" before closing?");
    }
}

TEST(OSServices, Windows)
{
    HWND window = MakeWindow(L"PW OS services test", WS_OVERLAPPEDWINDOW);
    ASSERT_NE(window, nullptr);
    ShowOrHideWindow(window, true);
    Pump();
    RECT expected;
    GetWindowRect(window, &expected);
    PWRect rect;
    ASSERT_TRUE(GetWindowScreenRect(window, &rect));
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.bottom, expected.bottom);
    PWPoint position;
    ASSERT_TRUE(GetWindowPosition(window, &position));
    EXPECT_EQ(position.x, expected.left);
    EXPECT_EQ(position.y, expected.top);
    // A failed call clears the rect, so right reads 0 even though it held the window's edge
    // before.
    EXPECT_FALSE(GetWindowScreenRect(nullptr, &rect));
    EXPECT_EQ(rect.right, 0);
    EXPECT_FALSE(GetWindowClientRect(nullptr, &rect));
    EXPECT_TRUE(IsWindowVisibleOnScreen(window));
    EXPECT_FALSE(IsWindowVisibleOnScreen(nullptr));

    // A client width of 642 loses its 2 extra pixels, and the window as much.
    RECT outer = {100, 100, 100 + 642, 100 + 300};
    // Turns the wanted 642 x 300 client rectangle into the outer rectangle for this style, which
    // is what the move takes.
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    const PWRect target = {outer.left, outer.top, outer.right, outer.bottom};
    MoveWindowWidthMultipleOf4(window, &target);
    Pump();
    PWSize client;
    ASSERT_TRUE(GetWindowClientSize(window, &client));
    EXPECT_EQ(client.width, 640);
    // Only the width is rounded to a multiple of 4; the height keeps its 300.
    EXPECT_EQ(client.height, 300);
    ASSERT_TRUE(GetWindowScreenRect(window, &rect));
    EXPECT_EQ(rect.right - rect.left, (outer.right - outer.left) - 2);
    EXPECT_TRUE(IsWindowVisible(window));

    // Black fill of the client area, read back from the window.
    FillWindowBlack(window, nullptr);
    HDC dc = GetDC(window);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));
    // The last client pixel, so a null rect fills the whole client area.
    EXPECT_EQ(GetPixel(dc, 639, 299), RGB(0, 0, 0));
    const RECT white = {0, 0, 20, 20};
    // A white 20 x 20 corner gives the following copies a source that differs from the black fill.
    FillRect(dc, &white, (HBRUSH)GetStockObject(WHITE_BRUSH));
    ReleaseDC(window, dc);
    // A copy inside the same window, from the white corner.
    PWRect from = {0, 0, 20, 20}, to = {100, 100, 120, 120};
    // Copies client pixels 0..19 onto 100..119 of the same window.
    PWBlitWindow(window, &from, window, &to, false);
    dc = GetDC(window);
    EXPECT_EQ(GetPixel(dc, 110, 110), RGB(255, 255, 255));
    // Just past the copy, still black from the fill.
    EXPECT_EQ(GetPixel(dc, 121, 110), RGB(0, 0, 0));
    ReleaseDC(window, dc);
    // And from the window into a memory DC, the whole client area stretched.
    MemoryDC memory(64, 30, RGB(1, 2, 3));
    PWRect small = {0, 0, 64, 30};
    // A null source rect takes the whole 640 x 300 client area, shrunk tenfold to 64 x 30, so the
    // white corner ends up in the top-left 2 x 2 pixels.
    PWBlitWindowToDC(window, nullptr, memory.dc, &small, true);
    EXPECT_EQ(GetPixel(memory.dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(memory.dc, 63, 29), RGB(0, 0, 0));

    ShowOrHideWindow(window, false);
    Pump();
    EXPECT_FALSE(IsWindowVisible(window));

    // Handing over to a running instance: found by class and title, restored.
    ShowWindow(window, SW_SHOWMINIMIZED);
    Pump();
    ASSERT_TRUE(IsIconic(window));
    EXPECT_TRUE(BringExistingWindowToFront("PWOSServicesTestWindow", "PW OS services test"));
    Pump();
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
    // Class and title must both match: the right class under another title is not taken.
    EXPECT_FALSE(BringExistingWindowToFront("PWOSServicesTestWindow", "another title"));
    EXPECT_FALSE(BringExistingWindowToFront("NoSuchClass", nullptr));
    DestroyWindow(window);
}

TEST(OSServices, CursorShellAndVersion)
{
    HideCursorNow();
    // ShowCursor returns the display counter after its change, so count + 1 is the counter before
    // this probe; the cursor shows only while it is 0 or more.
    int count = ShowCursor(FALSE);
    ShowCursor(TRUE);
    EXPECT_LT(count + 1, 0);
    ShowArrowCursor();
    count = ShowCursor(FALSE);
    ShowCursor(TRUE);
    EXPECT_GE(count + 1, 0);
    // ShowArrowCursor also sets the standard arrow shape, not only the counter.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW));
    HideCursorNow();
    ShowCursorNow();
    count = ShowCursor(FALSE);
    ShowCursor(TRUE);
    EXPECT_GE(count + 1, 0);

    // Under load Wine can still be taking in a pointer move that an earlier
    // program made on this display: put the cursor again until it stays.
    PWPoint point = {};
    const DWORD start = GetTickCount();
    // Retries every 20 ms until the position holds or kPWHangGuardMs has passed.
    do {
        SetCursorPos(123, 45);
        Sleep(20);
        GetCursorPosition(&point);
    } while ((point.x != 123 || point.y != 45) && GetTickCount() - start < kPWHangGuardMs);
    EXPECT_EQ(point.x, 123);
    EXPECT_EQ(point.y, 45);

    // A path that does not exist, an empty path and a PWFileSpec all fail the same way.
    EXPECT_EQ(LaunchFile("C:\\no such folder\\no such file.qvz"), kPWErrFailed);
    EXPECT_EQ(LaunchFile(""), kPWErrFailed);
    PWFileSpec missing;
    missing.SetPathText("C:\\no such folder\\x.qvz");
    EXPECT_EQ(LaunchFile(missing), kPWErrFailed);

    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExW(&info);
    // Major version in bits 8 and up, minor in bits 4 to 7: version 5.1 gives 0x510.
    EXPECT_EQ(GetOSVersionCode(), (info.dwMajorVersion << 8) | (info.dwMinorVersion << 4));
    char name[64];
    GetOSName(name, (int)sizeof name);
    char expected[64];
    FormatOSName(GetOSVersionCode(), expected, (int)sizeof expected);
    // GetOSName must agree with FormatOSName on the running system's code.
    EXPECT_STREQ(name, expected);
}
