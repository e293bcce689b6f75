// The saver's Windows pieces that need no engine: command lines against real
// windows, the one-saver-per-command-line rule, the configuration dialog and
// the password libraries where Wine has none.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdint.h>

#include <string>

#include "hosts/screensaver/SaverProgram.h"
#include "hosts/screensaver/SaverResources.h"

namespace {

HWND MakeWindow(const char *title, DWORD style = WS_OVERLAPPEDWINDOW)
{
    return CreateWindowExA(0, "STATIC", title, style, 10, 10, 200, 150, nullptr, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
}

std::string Number(HWND window)
{
    return std::to_string((unsigned long long)(uintptr_t)window);
}

TEST(SaverCommandLineWindows, NumbersNameWindowsOnlyWhenTheyAreWindows)
{
    HWND preview = MakeWindow("preview");
    ASSERT_TRUE(preview);
    HWND gone = MakeWindow("gone");
    DestroyWindow(gone);
    const std::string n = Number(preview);

    struct Case {
        std::string text;
        SaverMode mode;
        HWND parent;
    } cases[] = {
        {"/p " + n, kSaverPreview, preview},
        {"-P:" + n, kSaverPreview, preview},
        {"/l" + n, kSaverPreview, preview},
        {"/a " + n, kSaverChangePassword, preview},
        {"/p " + Number(gone), kSaverPreview, nullptr},
        {"/p 0", kSaverPreview, nullptr},
        {"/p 18446744073709551615", kSaverPreview, nullptr},
        {"/s " + n, kSaverRun, nullptr},
        {"/x " + n, kSaverConfigure, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        HWND parent = reinterpret_cast<HWND>(1);
        EXPECT_EQ(ParseSaverCommandLine(c.text.c_str(), &parent), c.mode);
        EXPECT_EQ(parent, c.parent);
        EXPECT_EQ(SaverParentWindow(), c.parent);
        EXPECT_EQ(SaverForegroundWindow(), GetForegroundWindow());
    }
    EXPECT_EQ(ParseParentWindow((":" + n).c_str()), preview);
    EXPECT_EQ(ParseParentWindow("junk"), nullptr);
    DestroyWindow(preview);
}

TEST(SaverCommandLineWindows, ConfigureTakesTheForegroundWindow)
{
    HWND front = MakeWindow("front", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_TRUE(front);
    SetForegroundWindow(front);
    HWND parent = nullptr;
    EXPECT_EQ(ParseSaverCommandLine("/c:1234", &parent), kSaverConfigure);
    EXPECT_EQ(parent, GetForegroundWindow());
    EXPECT_EQ(SaverForegroundWindow(), GetForegroundWindow());
    DestroyWindow(front);
}

TEST(SaverSingleInstance, SecondStartWithTheSameCommandLineShowsTheFirst)
{
    const char *cls = "SaverSingleInstanceTestClass";
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND first = CreateWindowExA(0, cls, "Single Saver", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    ASSERT_TRUE(first);
    ShowWindow(first, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(first));

    EXPECT_FALSE(CheckSingleInstance(cls, "Single Saver", "/s"));
    EXPECT_FALSE(CheckSingleInstance(cls, "Single Saver", "/p 1"));  // another command line
    EXPECT_TRUE(CheckSingleInstance(cls, "Single Saver", "/s"));
    EXPECT_FALSE(IsIconic(first));
    EXPECT_TRUE(IsWindowVisible(first));

    // Command lines agree in their first 255 characters of mutex name only.
    std::string longLine(400, 'x');
    EXPECT_FALSE(CheckSingleInstance(cls, "Single Saver", longLine.c_str()));
    longLine[300] = 'y';
    EXPECT_TRUE(CheckSingleInstance(cls, "Single Saver", longLine.c_str()));
    DestroyWindow(first);
}

TEST(SaverSingleInstance, CommandLinesWithABackslashFindTheFirstToo)
{
    // Windows' object names take no backslash; these lines differ from each
    // other, so each first start runs and each second one finds it.
    const std::string lines[] = {"/s \\x", "/s /x", "/s %5Cx", "/s %255Cx", "\\", "/p \\\\?\\Global\\x",
                                 std::string(400, '\\')};
    for (const std::string &line : lines) {
        SCOPED_TRACE(line.substr(0, 20));
        EXPECT_FALSE(CheckSingleInstance("NoSuchClass", "Backslash Saver", line.c_str()));
    }
    for (const std::string &line : lines) {
        SCOPED_TRACE(line.substr(0, 20));
        EXPECT_TRUE(CheckSingleInstance("NoSuchClass", "Backslash Saver", line.c_str()));
    }
    // A line Windows takes as it is keeps the name title, blank, line.
    EXPECT_FALSE(CheckSingleInstance("NoSuchClass", "Backslash Saver", "/s x"));
    HANDLE same = OpenMutexA(SYNCHRONIZE, FALSE, "Backslash Saver /s x");
    EXPECT_TRUE(same);
    CloseHandle(same);
}

// The dialog's checks run from a thread timer inside its modal loop.
struct DialogCheck {
    int button;  // pressed at the end
    bool ran;
    RECT picture, ok, cancel, client, frame;
    RECT originalPicture, originalOk, originalCancel, originalClient;
    COLORREF shown[4], drawn[4];
};
DialogCheck *gCheck;

POINT kSamples[4] = {{5, 5}, {100, 40}, {250, 90}, {395, 115}};

// Bitmap 10's pixels at the sample points, as GDI colours.
void BitmapColours(COLORREF *out)
{
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_SAVER_PICTURE), IMAGE_BITMAP, 0, 0, 0));
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (int i = 0; i < 4; ++i)
        out[i] = GetPixel(memory, kSamples[i].x, kSamples[i].y);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

RECT DialogUnits(HWND dialog, int left, int top, int width, int height)
{
    RECT r = {left, top, left + width, top + height};
    MapDialogRect(dialog, &r);
    return r;
}

int Width(const RECT &r) { return r.right - r.left; }
int Height(const RECT &r) { return r.bottom - r.top; }

void CALLBACK InspectDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = FindWindowA("#32770", "Quorvane Screen Saver");
    if (!dialog)
        return;
    KillTimer(nullptr, timer);
    DialogCheck &c = *gCheck;
    c.ran = true;
    c.picture = GetDialogItemRect(dialog, IDC_SAVER_PICTURE);
    c.ok = GetDialogItemRect(dialog, IDOK);
    c.cancel = GetDialogItemRect(dialog, IDCANCEL);
    GetClientRect(dialog, &c.client);
    GetWindowRect(dialog, &c.frame);
    c.originalPicture = DialogUnits(dialog, 7, 7, 113, 68);
    c.originalOk = DialogUnits(dialog, 128, 7, 64, 14);
    c.originalCancel = DialogUnits(dialog, 128, 27, 64, 14);
    c.originalClient = DialogUnits(dialog, 0, 0, 198, 85);
    // The control draws into a bitmap of its own size, so that windows of
    // other programs cannot hide what it shows.
    HWND picture = GetDlgItem(dialog, IDC_SAVER_PICTURE);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, Width(c.picture), Height(c.picture));
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(memory, canvas);
    SendMessageA(picture, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    for (int i = 0; i < 4; ++i)
        c.shown[i] = GetPixel(memory, kSamples[i].x, kSamples[i].y);
    SelectObject(memory, old);
    DeleteObject(canvas);
    DeleteDC(memory);
    PostMessageA(dialog, WM_COMMAND, c.button, 0);
}

TEST(SaverDialog, GrowsToItsPictureAndEndsWithTheButton)
{
    for (int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button);
        DialogCheck check = {};
        check.button = button;
        gCheck = &check;
        // The dialog's owner is the window in front when the saver started.
        ParseSaverCommandLine("/c", nullptr);
        BitmapColours(check.drawn);
        SetTimer(nullptr, 0, 30, InspectDialog);
        INT_PTR result = ShowSaverDialog(GetModuleHandleA(nullptr));
        ASSERT_TRUE(check.ran);
        EXPECT_EQ(result, button == IDOK ? 1 : 2);
        // The dialog's end asks the program to quit.
        MSG quit;
        EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

        // Control 100 takes the picture's size where it stood; the dialog and
        // the buttons move by what that added.
        EXPECT_EQ(check.picture.left, check.originalPicture.left);
        EXPECT_EQ(check.picture.top, check.originalPicture.top);
        EXPECT_EQ(Width(check.picture), 400);
        EXPECT_EQ(Height(check.picture), 119);
        int dx = 400 - Width(check.originalPicture);
        int dy = 119 - Height(check.originalPicture);
        ASSERT_GT(dx, 0);
        if (dy < 0)
            dy = 0;
        EXPECT_EQ(check.ok.left, check.originalOk.left + dx);
        EXPECT_EQ(check.ok.top, check.originalOk.top);
        EXPECT_EQ(check.cancel.left, check.originalCancel.left + dx);
        EXPECT_EQ(Width(check.client), Width(check.originalClient) + dx);
        EXPECT_EQ(Height(check.client), Height(check.originalClient) + dy);
        // Centred on the primary screen.
        EXPECT_NEAR(check.frame.left + check.frame.right, GetSystemMetrics(SM_CXSCREEN), 1);
        EXPECT_NEAR(check.frame.top + check.frame.bottom, GetSystemMetrics(SM_CYSCREEN), 1);
        // The picture is bitmap 10, pixel for pixel.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(check.shown[i], check.drawn[i]) << "sample " << i;
    }
}

TEST(SaverPassword, GoesOnWithoutThePasswordLibraries)
{
    // Wine has no PASSWORD.CPL: nothing to ask, so the password is right.
    EXPECT_EQ(LoadLibraryA("PASSWORD.CPL"), nullptr);
    EXPECT_TRUE(VerifySaverPassword(nullptr));
    // Wine's MPR answers without a dialog; the call must simply come back.
    ChangeSaverPassword(nullptr);
}

}  // namespace
