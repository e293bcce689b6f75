/*
 * Runs the bar: one popup window registered with the shell as an app bar on one screen edge, sized
 * from a kept thickness preference and docked again whenever the shell, the display or the user
 * moves or resizes it. File-scope globals hold the window, the controller, the current edge, the
 * drag state and the timer period. Every bar message goes through BarWindowProc to
 * HandleBarMessage, and a close that was held back during an engine call is then carried out.
 * Opening runs RegisterBarClass, CreateWindowExW, RegisterAppBar and AttachBarWindow in that
 * order, and timer ticks then let the controller choose the frame period.
 */
#include "bar/BarWindow.h"

#include <shellapi.h>

#include <string>

#include "bar/BarController.h"
#include "bar/BarView.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWOSServices.h"
#include "framework/core/PWRect.h"
#include "framework/core/PWString.h"

const char kBarClassName[] = "Pellucidworks K-Rim - Quorvane";
const char kBarTitle[] = "Quorvane K-Rim";
const char kBarWelcomeText[] =
    "Welcome to the K-Rim, a unique way to experience music visuals while you work!"
    "\r\r"
    "The patent-pending K-Rim is a narrow window that occupies an edge of your screen and displays Quorvane.  "
    "To change which part of the screen the K-Rim occupies, either drag it to another part or click in its "
    "corners.  To resize the K-Rim, click and drag its edge."
    "\r\r"
    "For more options, right-click on the K-Rim.";

namespace {

// The order has to match the shell's edge values, because SetBarPosition passes an edge straight
// into uEdge. It also indexes kEdgeNames and offsets kBarCmdPosition.
enum { kEdgeLeft = 0, kEdgeTop = 1, kEdgeRight = 2, kEdgeBottom = 3 };

const UINT kClassStyle = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
const DWORD kWindowStyle = WS_POPUP | WS_BORDER | WS_THICKFRAME;
// A point this many pixels or fewer from a screen side selects that side in EdgeFromPoint.
const int32_t kCornerReach = 100;
// Indexed by the mode preference, and each menu item's command is kBarCmdVisualMode plus its
// index.
const char *const kModeNames[kBarModeCount] = {"Single Tile", "Random Tiles", "Symmetric Tiles", "Repeating Tiles",
                                               "Tile Ticker"};
const char *const kEdgeNames[4] = {"Left", "Top", "Right", "Bottom"};
const char *const kSensitivityNames[kBarSensitivityCount] = {"1/10x", "1/5x", "1/2x", "Normal", "2x", "5x", "10x"};

BarController *gController = nullptr;
HWND gBarWindow = nullptr;
// The edge the bar is docked on, read from the preference when the bar opens and written back on
// every edge change.
int32_t gEdge = kEdgeLeft;
// -1 matches no period from the controller, so the first tick after an attach always sets the
// timer.
int32_t gTimerPeriod = -1;
bool gDragging = false;
// The outline last drawn with an inverting pen. Drawing it again erases it, so it must be redrawn
// before it is replaced.
PWRect gDragOutline = {0, 0, 0, 0};
bool gCloseOwed = false;  // a close held for an engine call

// Sizes the buffer one unit past the string's length, then cuts it to the number of units
// CopyToUTF16 reports.
std::wstring Wide(const char *text)
{
    PWString string(text);
    std::wstring wide(string.Length() + 1, L'\0');
    const int units = string.CopyToUTF16(reinterpret_cast<uint16_t *>(&wide[0]), (int)wide.size());
    wide.resize(units);
    return wide;
}

int32_t ScreenWidth()
{
    return GetSystemMetrics(SM_CXSCREEN);
}

int32_t ScreenHeight()
{
    return GetSystemMetrics(SM_CYSCREEN);
}

// Bars on the left and right measure their thickness along x, and bars on the top and bottom along
// y.
bool AcrossIsWidth(int32_t edge)
{
    return edge == kEdgeLeft || edge == kEdgeRight;
}

RECT ToRECT(const PWRect &r)
{
    RECT out = {r.left, r.top, r.right, r.bottom};
    return out;
}

PWRect FromRECT(const RECT &r)
{
    PWRect out = {r.left, r.top, r.right, r.bottom};
    return out;
}

PWErrorCode LastPlatformError()
{
    const DWORD number = GetLastError();
    // A zero from GetLastError means no code was set, so a generic failure is returned rather than
    // a code that reads as success.
    return number ? PWErrorFromPlatform((int32_t)number, kPWPlatformWin32) : kPWErrFailed;
}

// For the shell messages that need only the window handle.
void SendAppBar(DWORD message, HWND window)
{
    APPBARDATA data = {};
    data.cbSize = sizeof data;
    data.hWnd = window;
    SHAppBarMessage(message, &data);
}

// A close asked inside an engine call (an engine's nested message loop)
// waits for the call, so that no instance is released inside another's
// call; the frame or layout under way stops once the call is back. True:
// held.
bool HoldClose()
{
    if (!gController->InEngineCall())
        return false;
    gCloseOwed = true;
    gController->StopAfterCall();
    return true;
}

// Made at the end of the bar's message whose engine call it waited for, or
// of the first message after a call that never came back (the program's
// loop, at rest, counts none under way).
void MakeOwedClose()
{
    if (!gCloseOwed || gController->InEngineCall())
        return;
    // Cleared before closing, so the MakeOwedClose that follows the WM_DESTROY message does not
    // close a second time.
    gCloseOwed = false;
    CloseBar();
}

}  // namespace

BarController *GetBarController()
{
    return gController;
}

// Creates the controller only once and hands it to the shutdown list with the address of the
// global. The welcome dialog appears only while the preference is 0 and no bar is open. A nonzero
// answer (cancel, or a dialog failure) returns before the bar toggles.
int CreateBarController()
{
    if (!gController) {
        gController = new BarController;
        PWObject::AddShutdownObject(gController, &gController);
    }
    if (gController->GetPref(kBarPrefNoWelcome) == 0 && !IsBarOpen()) {
        bool dontShow = false;
        const int answer = ShowCheckboxMessage(nullptr, kBarTitle, kBarWelcomeText, &dontShow);
        if (answer != 0)
            return answer;
        gController->SetPref(kBarPrefNoWelcome, dontShow ? 1 : 0);
    }
    return ToggleBarWindow(nullptr);
}

namespace {

// Lives on ShowCheckboxMessage's stack and reaches the dialog by address. This works because the
// modal dialog ends before that call returns.
struct CheckboxMessage {
    const char *title;
    const char *text;
    bool *dontShow;
};

}  // namespace

int ShowCheckboxMessage(HWND owner, const char *title, const char *text, bool *dontShow)
{
    CheckboxMessage message = {title, text, dontShow};
    // The dialog template comes from the owner's module, or from the executable when there is no
    // owner.
    HINSTANCE module = owner ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE))
                             : GetModuleHandleW(nullptr);
    const INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(kBarDialogID), owner, CheckboxMessageDialogProc,
                                           reinterpret_cast<LPARAM>(&message));
    // -1 means the dialog could not be shown. Any other value is the one passed to EndDialog: 0
    // for OK, or kPWErrUserAborted for Cancel.
    if (result == -1)
        return LastPlatformError();
    return (int)result;
}

INT_PTR CALLBACK CheckboxMessageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        CheckboxMessage *box = reinterpret_cast<CheckboxMessage *>(lParam);
        // Kept in DWLP_USER so that WM_COMMAND can find the same block again.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetWindowTextW(dialog, Wide(box->title).c_str());
        SetDlgItemTextW(dialog, kBarDialogTextItem, Wide(box->text).c_str());
        // The box starts from the caller's flag. Only OK writes it back, so Cancel leaves the flag
        // as it was.
        CheckDlgButton(dialog, kBarDialogCheckItem, *box->dontShow ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    case WM_COMMAND: {
        CheckboxMessage *box = reinterpret_cast<CheckboxMessage *>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (LOWORD(wParam) == IDOK) {
            *box->dontShow = IsDlgButtonChecked(dialog, kBarDialogCheckItem) == BST_CHECKED;
            EndDialog(dialog, 0);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, kPWErrUserAborted);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

int ToggleBarWindow(PWListener *listener)
{
    if (IsBarOpen()) {
        CloseBar();
        return 0;
    }
    // Loaded before opening so that RegisterAppBar docks the bar at the saved edge.
    gEdge = gController->GetPref(kBarPrefEdge);
    return OpenBarWindow(listener);
}

namespace {

bool RegisterBarClass()
{
    const std::wstring className = Wide(kBarClassName);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // A class that is already registered is reused, so reopening the bar after a close does not
    // fail on a second registration.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), className.c_str(), &windowClass))
        return true;
    // Cleared again before filling, so nothing left over from the lookup reaches RegisterClassExW.
    windowClass = WNDCLASSEXW{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = kClassStyle;
    windowClass.lpfnWndProc = BarWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = className.c_str();
    return RegisterClassExW(&windowClass) != 0;
}

}  // namespace

int OpenBarWindow(PWListener *listener)
{
    if (!RegisterBarClass()) {
        const PWErrorCode err = LastPlatformError();
        ShowWarningBox(nullptr, "An error occurred while registering the K-Rim window class.", nullptr);
        return err;
    }
    // The starting position and size do not matter, because RegisterAppBar moves the window to its
    // edge rectangle before the window is shown.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, Wide(kBarClassName).c_str(), Wide(kBarTitle).c_str(),
                                  kWindowStyle, 0, 0, ScreenWidth(), 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window || !RegisterAppBar(window)) {
        // The error is read before DestroyWindow and the warning box, which could overwrite the
        // thread's last error.
        const PWErrorCode err = LastPlatformError();
        if (window)
            DestroyWindow(window);
        // RegisterAppBar sets the global before its shell call can fail, so the global is reset
        // here.
        gBarWindow = nullptr;
        ShowWarningBox(nullptr, "An error occurred while creating the K-Rim window.", nullptr);
        return err;
    }
    AttachBarWindow(listener);
    // Closed by the engine meanwhile.
    if (window != gBarWindow)
        return 0;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return 0;
}

// Fails with kPWErrBadState when no window is registered. A zero timer period makes the first tick
// come almost at once. The final MakeOwedClose carries out a close asked for during the
// controller's attach, which is why OpenBarWindow checks the global afterwards.
int AttachBarWindow(PWListener *listener)
{
    if (!gBarWindow)
        return kPWErrBadState;
    gController->Broadcaster()->AddListener(listener);
    gController->AttachWindow(gBarWindow);
    gTimerPeriod = -1;
    SetTimer(gBarWindow, kBarTimerID, 0, nullptr);
    MakeOwedClose();
    return 0;
}

void DetachBarWindow()
{
    // Guarded because the controller may not exist yet.
    if (gController)
        gController->DetachWindow();
}

bool IsBarOpen()
{
    return gBarWindow != nullptr;
}

// The engine lets go of the window in WM_DESTROY, after the quit is posted:
// an engine that faults there (swallowed in a callback) cannot keep the
// program running.
void CloseBar()
{
    HWND window = gBarWindow;
    // Cleared before DestroyWindow, so IsBarOpen already reports closed during the destroy and a
    // second call does nothing.
    gBarWindow = nullptr;
    if (window)
        DestroyWindow(window);
}

// Docks again at the current edge with the preferred thickness, clamped to the current screen.
void DockBar()
{
    if (!gBarWindow)
        return;
    PWRect rect;
    GetBarEdgeRect(gEdge, &rect);
    SetBarPosition(rect, gEdge, gBarWindow);
}

// The thickest the bar may be at an edge: half the screen across it, so that
// a thickness kept from a larger screen never pushes the bar off a smaller one.
int32_t BarThicknessBound(int32_t edge)
{
    const int32_t across = AcrossIsWidth(edge) ? ScreenWidth() : ScreenHeight();
    // For example, on a 1920 by 1080 screen the bound is 960 at the left or right edge and 540 at
    // the top or bottom, but never less than kBarMinThickness.
    return across / 2 > kBarMinThickness ? across / 2 : kBarMinThickness;
}

// The thickness preference is corrected before use: 0 or less becomes 100, anything up to the
// minimum becomes the minimum, and anything above the bound becomes the bound. For example, a
// preference of 700 at the top of a 1920 by 1080 screen gives the rectangle (0, 0, 1920, 540). An
// edge outside 0 to 3 leaves the rectangle unwritten.
void GetBarEdgeRect(int32_t edge, PWRect *rect)
{
    int32_t t = gController->GetPref(kBarPrefThickness);
    if (t <= 0)
        t = 100;
    else if (t <= kBarMinThickness)
        t = kBarMinThickness;
    const int32_t bound = BarThicknessBound(edge);
    if (t > bound)
        t = bound;
    const int32_t w = ScreenWidth();
    const int32_t h = ScreenHeight();
    switch (edge) {
    case kEdgeLeft:
        PWSetRect(rect, 0, 0, t, h);
        break;
    case kEdgeTop:
        PWSetRect(rect, 0, 0, w, t);
        break;
    case kEdgeRight:
        PWSetRect(rect, w - t, 0, w, h);
        break;
    case kEdgeBottom:
        PWSetRect(rect, 0, h - t, w, h);
        break;
    default:
        break;
    }
}

// ABM_QUERYPOS lets the shell move the proposed rectangle away from the taskbar and other app
// bars. The thickness is then measured again from the side the shell left, and ABM_SETPOS fixes
// the final rectangle, which the window is moved to. For example, a right-edge bar 200 thick whose
// right side the shell pulls in to 1880 gets a left side of 1680.
void SetBarPosition(const PWRect &rect, int32_t edge, HWND window)
{
    APPBARDATA data = {};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uEdge = (UINT)edge;
    data.rc = ToRECT(rect);
    SHAppBarMessage(ABM_QUERYPOS, &data);
    // The thickness is kept on the side the shell left, within the bound.
    const int32_t bound = BarThicknessBound(edge);
    int32_t thickness = AcrossIsWidth(edge) ? rect.right - rect.left : rect.bottom - rect.top;
    if (thickness > bound)
        thickness = bound;
    switch (edge) {
    case kEdgeLeft:
        data.rc.right = data.rc.left + thickness;
        break;
    case kEdgeTop:
        data.rc.bottom = data.rc.top + thickness;
        break;
    case kEdgeRight:
        data.rc.left = data.rc.right - thickness;
        break;
    case kEdgeBottom:
        data.rc.top = data.rc.bottom - thickness;
        break;
    default:
        break;
    }
    SHAppBarMessage(ABM_SETPOS, &data);
    // A bar held at the bound keeps the larger thickness chosen on a larger
    // screen, for when it comes back there.
    thickness = AcrossIsWidth(edge) ? data.rc.right - data.rc.left : data.rc.bottom - data.rc.top;
    // For example, with a bound of 960, a kept preference of 1200 is not overwritten by 960, but a
    // thinner final thickness such as 300 is saved.
    if (thickness < bound || gController->GetPref(kBarPrefThickness) <= bound)
        gController->SetPref(kBarPrefThickness, thickness);
    MoveWindow(window, data.rc.left, data.rc.top, data.rc.right - data.rc.left, data.rc.bottom - data.rc.top, TRUE);
}

bool RegisterAppBar(HWND window)
{
    // Set before the shell call, so the WM_SIZE that MoveWindow sends in SetBarPosition already
    // matches the global and attaches the controller.
    gBarWindow = window;
    APPBARDATA data = {};
    data.cbSize = sizeof data;
    data.hWnd = window;
    // The shell sends its notices as this message, and HandleBarMessage passes them to
    // HandleAppBarNotify.
    data.uCallbackMessage = kBarAppBarMessage;
    if (!SHAppBarMessage(ABM_NEW, &data))
        return false;
    PWRect rect;
    GetBarEdgeRect(gEdge, &rect);
    SetBarPosition(rect, gEdge, window);
    return true;
}

// Keeps the window's current thickness and spans the rest of the screen along the edge. For
// example, a left bar 150 wide becomes (0, 0, 150, h). SetBarPosition then clamps the thickness,
// sets the position and saves the thickness.
void RedockBar(HWND window)
{
    RECT now;
    GetWindowRect(window, &now);
    const int32_t w = ScreenWidth();
    const int32_t h = ScreenHeight();
    PWRect rect = {0, 0, w, h};
    switch (gEdge) {
    case kEdgeLeft:
        rect.right = now.right - now.left;
        break;
    case kEdgeTop:
        rect.bottom = now.bottom - now.top;
        break;
    case kEdgeRight:
        rect.left = w - (now.right - now.left);
        break;
    case kEdgeBottom:
        rect.top = h - (now.bottom - now.top);
        break;
    default:
        break;
    }
    SetBarPosition(rect, gEdge, window);
}

// Saves the new edge in both the global and the preference, then docks with the preferred
// thickness.
void SetBarEdge(int32_t edge, HWND window)
{
    gEdge = edge;
    gController->SetPref(kBarPrefEdge, edge);
    PWRect rect;
    GetBarEdgeRect(edge, &rect);
    SetBarPosition(rect, edge, window);
}

// Sides are tried in the order left, right, top, bottom, skipping the current edge. A corner
// therefore favours a side edge unless the bar is already on that side. For example, on a 1920 by
// 1080 screen with the bar on the left, the point (50, 50) gives top, and with the bar at the top,
// (1900, 500) gives right.
int32_t EdgeFromPoint(int32_t current, int32_t x, int32_t y)
{
    const int32_t w = ScreenWidth();
    const int32_t h = ScreenHeight();
    if (current != kEdgeLeft && x < kCornerReach)
        return kEdgeLeft;
    if (current != kEdgeRight && x > w - kCornerReach)
        return kEdgeRight;
    if (current != kEdgeTop && y < kCornerReach)
        return kEdgeTop;
    if (current != kEdgeBottom && y > h - kCornerReach)
        return kEdgeBottom;
    return current;
}

namespace {

void DrawOutlineOnDesktop(const PWRect &rect)
{
    HWND desktop = GetDesktopWindow();
    // DCX_LOCKWINDOWUPDATE allows drawing on the desktop while the drag holds it locked with
    // LockWindowUpdate.
    HDC dc = GetDCEx(desktop, nullptr, DCX_WINDOW | DCX_CACHE | DCX_LOCKWINDOWUPDATE);
    if (!dc)
        return;
    DrawDragOutline(rect, dc);
    ReleaseDC(desktop, dc);
}

int32_t EdgeAtCursor()
{
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    return EdgeFromPoint(gEdge, cursor.x, cursor.y);
}

}  // namespace

void BeginBarDrag(HWND window)
{
    gDragging = true;
    // Capture keeps mouse moves and the button release arriving while the cursor is outside the
    // bar.
    SetCapture(window);
    LockWindowUpdate(GetDesktopWindow());
    RECT r;
    GetWindowRect(window, &r);
    gDragOutline = FromRECT(r);
    DrawOutlineOnDesktop(gDragOutline);
}

void TrackBarDrag(HWND)
{
    // Erases the old outline, moves it to the edge under the cursor, and draws it again, so
    // exactly one outline stays on screen.
    DrawOutlineOnDesktop(gDragOutline);
    GetBarEdgeRect(EdgeAtCursor(), &gDragOutline);
    DrawOutlineOnDesktop(gDragOutline);
}

void EndBarDrag(HWND window)
{
    // The outline is erased while the desktop is still locked. The bar then docks at the edge
    // under the cursor, so a click with no movement in a corner area also moves the bar.
    DrawOutlineOnDesktop(gDragOutline);
    gDragging = false;
    ReleaseCapture();
    LockWindowUpdate(nullptr);
    const int32_t edge = EdgeAtCursor();
    gEdge = edge;
    gController->SetPref(kBarPrefEdge, edge);
    PWRect rect;
    GetBarEdgeRect(edge, &rect);
    SetBarPosition(rect, edge, window);
}

// Draws up to four nested focus rectangles, each one pixel smaller than the last, to make an
// inverting frame four pixels wide. Drawing the same rectangle twice restores the screen. The loop
// stops early once the rectangle has collapsed.
void DrawDragOutline(const PWRect &rect, HDC dc)
{
    RECT r = ToRECT(rect);
    for (int i = 0; i < 4 && r.right > r.left && r.bottom > r.top; ++i) {
        DrawFocusRect(dc, &r);
        InflateRect(&r, -1, -1);
    }
}

void HandleAppBarNotify(HWND window, WPARAM notification)
{
    // Follows the taskbar's always-on-top state: the bar becomes topmost when that state is set,
    // and goes to the bottom of the z-order otherwise.
    if (notification == ABN_STATECHANGE) {
        APPBARDATA data = {};
        data.cbSize = sizeof data;
        data.hWnd = window;
        const UINT_PTR state = SHAppBarMessage(ABM_GETSTATE, &data);
        SetWindowPos(window, (state & ABS_ALWAYSONTOP) ? HWND_TOPMOST : HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    } else if (notification == ABN_POSCHANGED) {
        RedockBar(window);
    }
}

namespace {

void PaintOrTick(HWND window)
{
    // A nonzero load status means there is no engine, so only the invalid area is painted black.
    if (gController->GetLoadStatus() != 0) {
        // No engine: the bar stays black.
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        PatBlt(dc, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right - paint.rcPaint.left,
               paint.rcPaint.bottom - paint.rcPaint.top, BLACKNESS);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 0, 0, L" ", 1);
        EndPaint(window, &paint);
        return;
    }
    const int32_t period = gController->FrameTick();
    // The timer is reset only when the controller returns a different period.
    if (period != gTimerPeriod) {
        gTimerPeriod = period;
        SetTimer(window, kBarTimerID, (UINT)period, nullptr);
    }
}

// Command ids form ranges: 101 closes, 110 to 113 choose an edge, 120 to 124 a mode, 130 to 136 a
// sensitivity, and 200 and above an audio source. The open-ended source range is checked last. For
// example, 122 selects mode 2 and 112 selects the right edge. A source index that has no name is
// ignored.
void HandleCommand(int id)
{
    if (id == kBarCmdClose) {
        if (!HoldClose())
            CloseBar();
    } else if (id >= kBarCmdVisualMode && id < kBarCmdVisualMode + kBarModeCount) {
        gController->Prefs()->SetInt(kBarPrefMode, id - kBarCmdVisualMode);
        gController->ApplyPref(kBarPrefMode);
    } else if (id >= kBarCmdPosition && id < kBarCmdPosition + 4) {
        SetBarEdge(id - kBarCmdPosition, gBarWindow);
    } else if (id >= kBarCmdSensitivity && id < kBarCmdSensitivity + kBarSensitivityCount) {
        gController->Prefs()->SetInt(kBarPrefSensitivity, id - kBarCmdSensitivity);
        gController->ApplyPref(kBarPrefSensitivity);
    } else if (id >= kBarCmdAudioSource) {
        const char *name = gController->GetSourceName(id - kBarCmdAudioSource);
        if (name) {
            gController->Prefs()->SetString(kBarPrefSource, name);
            gController->ApplyPref(kBarPrefSource);
        }
    }
}

LRESULT HandleBarMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // Returning here skips DefWindowProcW, which would otherwise destroy the window now.
        if (HoldClose())
            return 0;
        break;
    case WM_DESTROY:
        // The quit first: a fault in the engine's teardown calls skips what
        // follows them.
        SendAppBar(ABM_REMOVE, window);
        gBarWindow = nullptr;
        PostQuitMessage(0);
        gController->DetachWindow();
        // Asked inside those calls: the window is gone already.
        gCloseOwed = false;
        break;
    case WM_SIZE:
        // The shell is told about every size change of an app bar. The controller reattaches only
        // while this window is still the current bar.
        SendAppBar(ABM_WINDOWPOSCHANGED, window);
        if (window == gBarWindow)
            gController->AttachWindow(window);
        break;
    case WM_ACTIVATE:
        SendAppBar(ABM_ACTIVATE, window);
        break;
    case WM_PAINT:
    case WM_TIMER:
        PaintOrTick(window);
        // In the engine path no BeginPaint ran, so the area is validated here; otherwise WM_PAINT
        // would keep arriving.
        if (message == WM_PAINT && gController->GetLoadStatus() == 0)
            ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        // Returning without DefWindowProcW stops the class's black brush from being painted under
        // each frame.
        return 0;
    case WM_COMMAND:
        HandleCommand(LOWORD(wParam));
        break;
    case WM_ENDSESSION:
        // The session may end without an orderly shutdown of the program.
        if (wParam)
            gController->SavePrefs();
        break;
    case WM_LBUTTONDOWN:
        BeginBarDrag(window);
        break;
    case WM_MOUSEMOVE:
        if (gDragging)
            TrackBarDrag(window);
        break;
    case WM_LBUTTONUP:
        if (gDragging)
            EndBarDrag(window);
        break;
    case WM_RBUTTONDOWN:
        ShowBarMenu(window);
        break;
    case WM_SIZING: {
        // For example, a left bar on a screen with a bound of 960 that is dragged to 1200 wide has
        // its right side held at 960. The other three sides stay pinned to the screen.
        RECT *r = reinterpret_cast<RECT *>(lParam);
        const int32_t w = ScreenWidth();
        const int32_t h = ScreenHeight();
        const int32_t bound = BarThicknessBound(gEdge);
        // Only the thickness may change, up to the bound.
        switch (gEdge) {
        case kEdgeLeft:
            r->left = 0, r->top = 0, r->bottom = h;
            r->right = r->right < bound ? r->right : bound;
            break;
        case kEdgeTop:
            r->left = 0, r->top = 0, r->right = w;
            r->bottom = r->bottom < bound ? r->bottom : bound;
            break;
        case kEdgeRight:
            r->right = w, r->top = 0, r->bottom = h;
            r->left = r->left > w - bound ? r->left : w - bound;
            break;
        case kEdgeBottom:
            r->left = 0, r->right = w, r->bottom = h;
            r->top = r->top > h - bound ? r->top : h - bound;
            break;
        default:
            break;
        }
        break;
    }
    case WM_GETMINMAXINFO: {
        // The frame's own minimum would keep a bar at a side from getting
        // as thin as its thickness allows.
        MINMAXINFO *info = reinterpret_cast<MINMAXINFO *>(lParam);
        info->ptMinTrackSize.x = kBarMinThickness;
        info->ptMinTrackSize.y = kBarMinThickness;
        break;
    }
    case WM_EXITSIZEMOVE:
        // When a user resize ends, the bar docks again with its new thickness, which
        // SetBarPosition saves.
        RedockBar(window);
        break;
    case WM_DISPLAYCHANGE:
        // Not every shell tells an app bar that the screen changed: the bar
        // docks again on the new screen, with the thickness it keeps.
        if (window == gBarWindow)
            DockBar();
        break;
    case kBarAppBarMessage:
        HandleAppBarNotify(window, wParam);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK BarWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Before a controller exists, messages go straight to default handling.
    if (!gController)
        return DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = HandleBarMessage(window, message, wParam, lParam);
    // This runs at the end of every handled message, which is when a close held for an engine call
    // is carried out.
    MakeOwedClose();
    return result;
}

void AppendBarMenuItem(HMENU menu, const char *text, UINT id, bool checked)
{
    // Null or empty text produces a separator, which is how the menu builder asks for one.
    if (!text || !*text) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        return;
    }
    AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), id, Wide(text).c_str());
}

void ShowPopupMenu(HWND window, HMENU menu)
{
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    // The bar is brought to the foreground first, and a null message is posted afterwards, so that
    // clicking elsewhere closes the menu. The chosen item arrives as WM_COMMAND to HandleCommand.
    SetForegroundWindow(window);
    TrackPopupMenu(menu, TPM_RIGHTALIGN, cursor.x, cursor.y, 0, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
}

void ShowBarMenu(HWND window)
{
    HMENU menu = CreatePopupMenu();
    HMENU modes = CreatePopupMenu();
    const int32_t mode = gController->GetPref(kBarPrefMode);
    for (int i = 0; i < kBarModeCount; ++i)
        AppendBarMenuItem(modes, kModeNames[i], kBarCmdVisualMode + i, i == mode);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(modes), L"Visual Mode");
    AppendBarMenuItem(menu, "", 0, false);

    HMENU edges = CreatePopupMenu();
    for (int i = 0; i < 4; ++i)
        AppendBarMenuItem(edges, kEdgeNames[i], kBarCmdPosition + i, i == gEdge);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(edges), L"Position");
    AppendBarMenuItem(menu, "", 0, false);

    HMENU sources = CreatePopupMenu();
    // Sources are listed until GetSourceName returns null. Each one gets the id kBarCmdAudioSource
    // plus its index, and the current source is checked.
    const int32_t current = gController->GetCurrentSource();
    for (int32_t n = 0;; ++n) {
        const char *name = gController->GetSourceName(n);
        if (!name)
            break;
        AppendBarMenuItem(sources, name, kBarCmdAudioSource + n, n == current);
    }
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sources), L"Audio Input Source");
    AppendBarMenuItem(menu, "", 0, false);

    HMENU sensitivity = CreatePopupMenu();
    const int32_t level = gController->GetPref(kBarPrefSensitivity);
    for (int i = 0; i < kBarSensitivityCount; ++i)
        AppendBarMenuItem(sensitivity, kSensitivityNames[i], kBarCmdSensitivity + i, i == level);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sensitivity), L"Audio Sensitivity");
    AppendBarMenuItem(menu, "", 0, false);
    AppendBarMenuItem(menu, "Close", kBarCmdClose, false);

    ShowPopupMenu(window, menu);
    // Destroying the top menu also destroys the submenus attached to it.
    DestroyMenu(menu);
}
