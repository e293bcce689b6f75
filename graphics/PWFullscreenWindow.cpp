/*
 * Implements the popup window that covers the screen in full-screen mode. The first live instance
 * registers a shared window class and the last one unregisters it, counted in gLiveWindows. Create
 * stores the object pointer in the window's user data so the static window procedure can reach it.
 * The procedure turns activation and paint messages into broadcasts and posts mouse and keyboard
 * input to the owner window. Destroy sets fClosing, which stops activation broadcasts during
 * destruction, and WM_DESTROY clears the object's links to the window.
 */
#include "graphics/PWFullscreenWindow.h"

#include <windows.h>

namespace {

const wchar_t kClassName[] = L"PWFullscreenWindowClass";
int gLiveWindows;  // GUI thread only

}  // namespace

struct PWFullscreenWindowProc {
    static LRESULT CALLBACK Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Until Create stores the pointer, and after WM_DESTROY clears it, messages get only
        // default handling.
        PWFullscreenWindow *self = reinterpret_cast<PWFullscreenWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case WM_DESTROY:
            // With the user data and both handles cleared, later messages for this window and a
            // later Destroy no longer touch it.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->fWindow = nullptr;
            self->fOwner = nullptr;
            return 0;
        case WM_ACTIVATE:
            if (!self->fClosing) {
                if (LOWORD(wParam) != WA_INACTIVE) {
                    self->Broadcast(kPWFullscreenActivated, nullptr, self);
                    self->Broadcast(kPWFullscreenRedraw, nullptr, self);
                } else {
                    // On losing activation the window minimises itself without being activated
                    // again.
                    ShowWindow(window, SW_SHOWMINNOACTIVE);
                    self->Broadcast(kPWFullscreenDeactivated, nullptr, self);
                }
            }
            return DefWindowProcW(window, message, wParam, lParam);
        case WM_PAINT:
            // Validating stops further WM_PAINT messages for this region; drawing is left to the
            // broadcast's listeners.
            ValidateRect(window, nullptr);
            self->Broadcast(kPWFullscreenRedraw, nullptr, self);
            return 0;
        case WM_ERASEBKGND:
            self->Broadcast(kPWFullscreenRedraw, nullptr, self);
            // Returning nonzero reports the background as erased, so the black class brush is not
            // painted over the listeners' drawing.
            return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            // Clicks bring the window to the foreground first, then are forwarded like the
            // keyboard messages below.
            if (GetForegroundWindow() != window)
                SetForegroundWindow(window);
            [[fallthrough]];
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_DEADCHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_SYSDEADCHAR:
        case WM_HOTKEY:
            // Input is posted, not sent, to the owner; after WM_DESTROY clears fOwner nothing is
            // forwarded, and the message counts as handled either way.
            if (self->fOwner)
                PostMessageW(self->fOwner, message, wParam, lParam);
            return 0;
        case WM_SYSCOMMAND:
            // The screen saver and monitor power-down would end full screen.
            if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER)
                return 0;
            return DefWindowProcW(window, message, wParam, lParam);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

PWFullscreenWindow::PWFullscreenWindow() : fWindow(nullptr), fOwner(nullptr), fClosing(0)
{
    // Only the first instance registers the class; the destructor's decrement pairs with this
    // increment.
    if (gLiveWindows++ == 0) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_BYTEALIGNCLIENT | CS_OWNDC | CS_DBLCLKS;
        wc.lpfnWndProc = PWFullscreenWindowProc::Handle;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        wc.lpszClassName = kClassName;
        RegisterClassExW(&wc);
    }
}

PWFullscreenWindow::~PWFullscreenWindow()
{
    Destroy();
    if (--gLiveWindows == 0)
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
}

HWND__ *PWFullscreenWindow::Create(int32_t x, int32_t y, int32_t width, int32_t height, HWND__ *owner)
{
    Destroy();
    // fClosing is cleared once CreateWindowExW returns, whether or not a window was made.
    fClosing = 1;
    wchar_t title[256] = L"";
    // The new window takes the owner's title, up to 255 characters; without an owner it has an
    // empty title.
    if (owner)
        GetWindowTextW(owner, title, 256);
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, kClassName, title, WS_POPUP, x, y, width, height, owner, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    fClosing = 0;
    if (!window)
        return nullptr;
    fWindow = window;
    fOwner = owner;
    // Messages sent during CreateWindowExW arrive before this pointer is stored, so they get
    // default handling.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window;
}

void PWFullscreenWindow::Destroy()
{
    fClosing = 1;
    if (fWindow)
        DestroyWindow(fWindow);
    fWindow = nullptr;
    fOwner = nullptr;
}
