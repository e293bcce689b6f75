// The saver's host: starts the engine in run mode, sets up the preview inside
// Windows' preview window, and decides when input ends the saver.
#include "hosts/screensaver/ScreenSaverHost.h"

#include <string.h>

#include "hosts/screensaver/SaverBanner.h"
#include "hosts/screensaver/SaverProgram.h"
#include "hosts/screensaver/SaverResources.h"

// Kind, name and flags padded to the descriptor's 39 + 32 + 26 characters.
const char kSaverDescriptor[] =
    "TARG=\"SCREENSAVER\" Name=\"Screen Saver\" "
    "Real=1 FS=1 Kybd=0 Mous=0 HAud=0"
    " Net=0 noSt=1 nGUI=1      ";
// 39 + 32 + 26 = 97 characters plus the terminator make 98, so the padding cannot drift.
static_assert(sizeof kSaverDescriptor == 98, "the descriptor is 97 characters");

// The banner's text when the engine library cannot be loaded.
static const char kEngineMissingText[] =
    "Quorvane failed to load.  Reinstall both Quorvane and the Quorvane Screen Saver to fix the problem.";

// Full screen on a window; bit 0x10000 is the engine's own option.
static const uint32_t kSaverAttachFlags = 0x10400;
// Timer ID on fWindow. Ticks reach OnBannerTick through SaverWindowProc's WM_TIMER case.
static const UINT_PTR kBannerTimer = 1;
static const UINT kBannerPeriod = 50;  // ms

// The banner's position, shared by the process (one saver per process).
static int gBannerX = kSaverBannerStart;

// All other fields take the defaults given in the header.
ScreenSaverHost::ScreenSaverHost(SaverMode mode) : fMode(mode)
{
}

// StopEngine closes the engine instance before its library is unloaded.
ScreenSaverHost::~ScreenSaverHost()
{
    if (fPreviewPicture)
        DeleteObject(fPreviewPicture);
    StopEngine();
}

HWND ScreenSaverHost::GetWindow() const
{
    return fWindow;
}

void ScreenSaverHost::SetWindow(HWND window)
{
    fWindow = window;
}

SaverMode ScreenSaverHost::GetMode() const
{
    return fMode;
}

void ScreenSaverHost::SetMode(SaverMode mode)
{
    fMode = mode;
}

HINSTANCE ScreenSaverHost::GetInstance() const
{
    return fWindow ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(fWindow, GWLP_HINSTANCE)) : nullptr;
}

bool ScreenSaverHost::IgnoresInput() const
{
    return fIgnoresInput;
}

bool ScreenSaverHost::IsPasswordDialogUp() const
{
    return fPasswordDialogUp;
}

void ScreenSaverHost::SetPasswordDialogUp(bool up)
{
    fPasswordDialogUp = up;
}

bool ScreenSaverHost::IsPasswordWanted() const
{
    return fPasswordWanted;
}

void ScreenSaverHost::SetPasswordWanted(bool wanted)
{
    fPasswordWanted = wanted;
}

// fWindow must already be set, because the 50 ms timer is attached to it; StartEngine runs from
// OnCreate after SetWindow. The text is cut to 1023 characters and always terminated.
void ScreenSaverHost::ShowBanner(const char *text)
{
    fBannerActive = true;
    SetTimer(fWindow, kBannerTimer, kBannerPeriod, nullptr);
    strncpy(fBannerText, text ? text : "", sizeof fBannerText - 1);
    fBannerText[sizeof fBannerText - 1] = 0;
}

void ScreenSaverHost::RememberCursor()
{
    POINT point = {0, 0};
    GetCursorPos(&point);
    fCursorStartX = point.x;
    fCursorStartY = point.y;
}

// The differences are taken in 64 bits, so extreme coordinates cannot overflow. With the threshold
// 8, a move of 8 pixels keeps the saver and 9 ends it. A failed GetCursorPos counts as no move.
bool ScreenSaverHost::HasMouseMoved() const
{
    POINT point;
    if (!GetCursorPos(&point))
        return false;
    long long dx = (long long)point.x - fCursorStartX;
    long long dy = (long long)point.y - fCursorStartY;
    return dx > fMouseThreshold || dx < -fMouseThreshold || dy > fMouseThreshold || dy < -fMouseThreshold;
}

// While the box is up, a second close is refused at once. The flag also makes InputCounts ignore
// input, so typing cannot end the saver.
bool ScreenSaverHost::CheckPassword()
{
    if (fPasswordDialogUp)
        return false;
    fPasswordDialogUp = true;
    bool right = VerifySaverPassword(fWindow);
    fPasswordDialogUp = false;
    return right;
}

void ScreenSaverHost::OnCreate()
{
    // The start point is remembered before anything else, so the first mouse moves are measured
    // from where the cursor stood at creation.
    RememberCursor();
    if (fMode == kSaverRun) {
        // When the engine cannot load, StartEngine has started the banner instead and nothing is
        // attached.
        if (StartEngine())
            AttachFullScreen();
    } else if (fMode == kSaverPreview) {
        SetUpPreview();
    }
}

// The two windows go inside Windows' preview window, which owns them from then
// on; the saver draws its preview picture there. Windows may destroy that
// window at any moment: the set-up stops where it finds it gone, and the
// window procedure then fails the creation.
void ScreenSaverHost::SetUpPreview()
{
    HWND foreground = SaverForegroundWindow();
    if (foreground)
        SetForegroundWindow(foreground);
    HWND preview = SaverParentWindow();
    HWND owner = SaverOwnerWindow();
    // The style is replaced wholesale: the popup bit goes, and a disabled window takes no keyboard
    // or mouse input.
    const LONG childStyle = WS_CHILD | WS_DISABLED;
    if (owner) {
        ShowWindow(owner, SW_HIDE);
        if (!SetParent(owner, preview))
            return;
        SetWindowLongA(owner, GWL_STYLE, childStyle);
    }
    if (!SetParent(fWindow, preview))
        return;
    SetWindowLongA(fWindow, GWL_STYLE, childStyle);
    RECT client;
    if (!GetClientRect(preview, &client))
        return;
    // SWP_FRAMECHANGED makes the new style take effect; the window fills the preview's client
    // area.
    SetWindowPos(fWindow, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    HINSTANCE instance = GetInstance();
    // A failed load leaves fPreviewPicture null, and OnPaint then draws nothing.
    fPreviewPicture = static_cast<HBITMAP>(
        LoadImageA(instance, MAKEINTRESOURCEA(IDB_SAVER_PREVIEW), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    UpdateWindow(fWindow);
}

void ScreenSaverHost::OnPaint(HDC dc)
{
    RECT client;
    GetClientRect(fWindow, &client);
    // In preview mode the picture is stretched over the whole client area. COLORONCOLOR drops rows
    // and columns instead of blending them, so for example 152 x 112 maps straight onto the
    // preview's size.
    if (fMode != kSaverRun) {
        if (!fPreviewPicture)
            return;
        BITMAP info;
        if (!GetObjectA(fPreviewPicture, sizeof info, &info))
            return;
        HDC memory = CreateCompatibleDC(dc);
        if (!memory)
            return;
        HGDIOBJ old = SelectObject(memory, fPreviewPicture);
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    } else if (!HasInstance()) {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
}

void ScreenSaverHost::OnBannerTick()
{
    HDC dc = GetDC(fWindow);
    if (!dc)
        return;
    RECT client;
    GetClientRect(fWindow, &client);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    int length = (int)strlen(fBannerText);
    SIZE extent = {0, 0};
    GetTextExtentPoint32A(dc, fBannerText, length, &extent);

    // StepSaverBanner moves the shared position for this client width and text width, and says
    // where to draw and whether to clear first.
    SaverBannerStep step = StepSaverBanner(&gBannerX, client.right, extent.cx);
    if (step.clear)
        FillRect(dc, &client, black);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    // The opaque black background overwrites the previous glyphs under the text's new place.
    SetBkMode(dc, OPAQUE);
    TextOutA(dc, step.x, 0, fBannerText, length);
    // The text moves 2 pixels a tick: clear what it leaves behind.
    RECT trail = {step.x + extent.cx, 0, step.x + extent.cx + 2, extent.cy};
    FillRect(dc, &trail, black);
    ReleaseDC(fWindow, dc);
}

bool ScreenSaverHost::OnClose()
{
    // Outside run mode, or while no password is wanted (false until SetPasswordWanted), the window
    // closes at once.
    if (fMode != kSaverRun || !fPasswordWanted)
        return true;
    bool allowed = CheckPassword();
    // Moving the mouse to type the password must not end the saver at once.
    RememberCursor();
    // Hides the cursor again after the password box showed it.
    SetCursor(nullptr);
    return allowed;
}

bool ScreenSaverHost::StartEngine()
{
    // A negative result means the load failed. SetAPI must come before Open, which uses the
    // library's API.
    if (fLibrary.LoadByName("Quorvane") < 0) {
        ShowBanner(kEngineMissingText);
        return false;
    }
    SetAPI(fLibrary.GetAPI());
    Open(kSaverDescriptor);
    return true;
}

void ScreenSaverHost::AttachFullScreen()
{
    AttachWindow(fWindow, kSaverAttachFlags);
}

void ScreenSaverHost::CoverScreen()
{
    // In preview mode or before creation there is nothing to resize.
    if (fMode != kSaverRun || !fWindow)
        return;
    SetWindowPos(fWindow, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (IsAttached())
        AttachFullScreen();
}

void ScreenSaverHost::StopEngine()
{
    // The instance is closed while the library's code is still loaded; only then are the API
    // cleared and the library unloaded.
    Close();
    SetAPI(nullptr);
    fLibrary.Unload();
}
