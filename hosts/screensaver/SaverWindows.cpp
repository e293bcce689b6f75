// The saver window, which covers the primary screen (or fills the preview
// window), and the invisible owner window that gives the program its task-bar
// entry and icon.
#include "hosts/screensaver/ScreenSaverHost.h"
#include "hosts/screensaver/SaverProgram.h"
#include "hosts/screensaver/SaverResources.h"

#include "framework/core/PWErrorCode.h"

// RunScreenSaver passes this class name and title to CheckSingleInstance, so both name the saver
// window a second instance looks for.
const char kSaverClassName[] = "N-Drift Screensaver Class";
const char kSaverTitle[] = "N-Drift Screensaver";
const char kSaverOwnerClassName[] = "Pellucidworks Screensaver Owner";

// Set by CreateSaverWindows and cleared only by DestroySaverOwnerWindow.
static HWND gOwnerWindow = nullptr;

static const UINT kSaverClassStyle = CS_DBLCLKS | CS_BYTEALIGNCLIENT;

// Any result that is not negative becomes kPWErrFailed, so a failure can never read as
// CreateSaverWindows' success value 0.
static int PlatformError()
{
    int error = PWErrorFromLastError();
    return error < 0 ? error : kPWErrFailed;
}

// The class is registered only when GetClassInfoExA cannot find it, so later calls reuse it.
// WS_EX_APPWINDOW gives the taskbar entry, while the zero size and missing WS_VISIBLE keep the
// window unseen. Returns null on any failure.
HWND CreateOwnerWindow(HINSTANCE instance)
{
    WNDCLASSEXA existing = {};
    existing.cbSize = sizeof existing;
    if (!GetClassInfoExA(instance, kSaverOwnerClassName, &existing)) {
        WNDCLASSEXA owner = {};
        owner.cbSize = sizeof owner;
        owner.style = kSaverClassStyle;
        owner.lpfnWndProc = DefWindowProcA;
        owner.hInstance = instance;
        owner.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SAVER_OWNER));
        owner.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SAVER_OWNER_SMALL));
        owner.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
        owner.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        owner.lpszClassName = kSaverOwnerClassName;
        if (!RegisterClassExA(&owner))
            return nullptr;
    }
    return CreateWindowExA(WS_EX_APPWINDOW, kSaverOwnerClassName, kSaverTitle,
                           WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
}

HWND SaverOwnerWindow()
{
    return gOwnerWindow;
}

// The IsWindow test covers an owner that is already gone, for example one destroyed along with the
// preview window SetUpPreview moved it into.
void DestroySaverOwnerWindow()
{
    if (gOwnerWindow && IsWindow(gOwnerWindow))
        DestroyWindow(gOwnerWindow);
    gOwnerWindow = nullptr;
}

// Order matters: the class comes first, then the owner, then the saver window owned by it. The
// host pointer travels through lpCreateParams to WM_CREATE. The window starts at full
// primary-screen size; preview mode shrinks it later.
int CreateSaverWindows(HINSTANCE instance, ScreenSaverHost *host)
{
    WNDCLASSA existing;
    if (!GetClassInfoA(instance, kSaverClassName, &existing)) {
        WNDCLASSA saver = {};
        saver.style = kSaverClassStyle;
        saver.lpfnWndProc = SaverWindowProc;
        saver.hInstance = instance;
        saver.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
        saver.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        saver.lpszClassName = kSaverClassName;
        if (!RegisterClassA(&saver))
            return PlatformError();
    }
    gOwnerWindow = CreateOwnerWindow(instance);
    if (!gOwnerWindow)
        return PlatformError();
    HWND window = CreateWindowExA(WS_EX_TOPMOST, kSaverClassName, kSaverTitle, WS_POPUP, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), gOwnerWindow,
                                  nullptr, instance, host);
    // A WM_CREATE that returns -1 (no host, or the preview window gone) also lands here. The owner
    // is destroyed so no window outlives the failure.
    if (!window) {
        int error = PlatformError();
        DestroySaverOwnerWindow();
        return error;
    }
    ShowWindow(window, SW_SHOW);
    return 0;
}

// Null until HandleSaverCreate stores the host, so earlier messages such as WM_NCCREATE go to
// DefWindowProcA.
static ScreenSaverHost *HostOf(HWND window)
{
    return reinterpret_cast<ScreenSaverHost *>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

static LRESULT HandleSaverCreate(HWND window, const CREATESTRUCTA *create)
{
    ScreenSaverHost *host = static_cast<ScreenSaverHost *>(create->lpCreateParams);
    if (!host)
        return -1;
    // Stored before OnCreate, so messages sent during engine attach or SetParent already find the
    // host. Returning -1 makes CreateWindowExA fail.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
    host->SetWindow(window);
    host->OnCreate();
    // A preview window that went while the saver moved in leaves nowhere to
    // show: no saver window, and the saver ends.
    if (host->GetMode() == kSaverPreview && !IsInSaverParent(window))
        return -1;
    return 0;
}

static LRESULT HandleSaverPaint(HWND window, ScreenSaverHost *host)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc)
        host->OnPaint(dc);
    EndPaint(window, &paint);
    return 0;
}

// Input ends the saver only when it runs full screen and no password box is up.
static bool InputCounts(const ScreenSaverHost *host)
{
    return host->GetMode() == kSaverRun && !host->IgnoresInput() && !host->IsPasswordDialogUp();
}

static LRESULT HandlePowerBroadcast(HWND window, WPARAM event, LPARAM lParam)
{
    // Answering TRUE lets the system suspend. The suspend itself closes the saver through
    // WM_CLOSE, so the password check still applies.
    if (event == PBT_APMQUERYSUSPEND)
        return TRUE;
    if (event == PBT_APMSUSPEND) {
        SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcA(window, WM_POWERBROADCAST, event, lParam);
}

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE)
        return HandleSaverCreate(window, reinterpret_cast<const CREATESTRUCTA *>(lParam));
    ScreenSaverHost *host = HostOf(window);
    if (!host)
        return DefWindowProcA(window, message, wParam, lParam);

    switch (message) {
    case WM_DESTROY:
        // The quit first: a fault in the engine's Detach skips what follows.
        PostQuitMessage(0);
        host->DetachForClose();
        return 0;
    case WM_PAINT:
        return HandleSaverPaint(window, host);
    case WM_CLOSE:
        // Inside an engine call the close waits for it: the engine is
        // detached (WM_DESTROY) while its window still exists.
        if (host->DefersClose(window) || !host->OnClose())
            return 0;
        break;
    // Claiming the erase keeps the class's black brush from painting over the engine's output;
    // OnPaint fills black itself when there is no engine instance.
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        // The cursor is hidden only while input counts; otherwise default handling restores the
        // class arrow.
        if (InputCounts(host)) {
            SetCursor(nullptr);
            return 0;
        }
        break;
    case WM_NCACTIVATE:
        if (!wParam && host->GetMode() == kSaverRun && !host->IsPasswordDialogUp())
            return 1;
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (InputCounts(host)) {
            SendMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        // Any WM_MOUSEMOVE, even jitter, arrives here, so only a move past the host's threshold
        // from the remembered point closes the saver.
        if (InputCounts(host) && host->HasMouseMoved()) {
            SendMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // The low four bits of a WM_SYSCOMMAND code are reserved for the system, hence the mask.
        // In run mode no further saver start and no Alt+F4 close reach DefWindowProcA.
        if (host->GetMode() == kSaverRun && ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_CLOSE))
            return 0;
        break;
    case WM_TIMER:
        // The timer ID is not checked; the banner flag alone decides whether a tick is the
        // banner's.
        if (host->IsBannerActive()) {
            host->OnBannerTick();
            return 0;
        }
        break;
    case WM_POWERBROADCAST:
        return HandlePowerBroadcast(window, wParam, lParam);
    case WM_DISPLAYCHANGE:
        // Resizing to the new screen size, then falling through to DefWindowProcA.
        host->CoverScreen();
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
