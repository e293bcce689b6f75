// The host base's window side: the frame timer and the translation of window
// messages into the engine's 'Key ', 'Joys', 'Mous' and 'Refr'. Built with
// UNICODE, the key calls are the wide ones and 'Key ' carries UTF-16 units.
#include <windows.h>

#include <mmsystem.h>
#include <string.h>

#include "hosting/PWVisualHost.h"

namespace {

const uint32_t kTimerMargin = 5;  // ms added to the engine's delay
const int kClassNameRoom = 64;

void ArmPlatformTimer(HWND window, PWVisualHost *host, uint32_t ms)
{
    SetTimer(window, reinterpret_cast<UINT_PTR>(host), ms, PWVisualHost::FrameTimerProc);
}

void StopPlatformTimer(HWND window, PWVisualHost *host)
{
    KillTimer(window, reinterpret_cast<UINT_PTR>(host));
}

const PWFrameTimerCalls kPlatformTimerCalls = {ArmPlatformTimer, StopPlatformTimer};
const PWFrameTimerCalls *gTimerCalls = &kPlatformTimerCalls;

// Down: any of bits 1-7 of the state's low byte.
bool KeyIsDown(int key)
{
    return (GetKeyState(key) & 0xFE) != 0;
}

uint32_t ModifierBits(uint32_t start)
{
    if (KeyIsDown(VK_SHIFT))
        start |= kPWModShift;
    if (KeyIsDown(VK_CONTROL))
        start |= kPWModControl;
    if (KeyIsDown(VK_MENU))
        start |= kPWModAlt;
    return start;
}

// The arrow keys as directions of 'Joys', -1 for other keys.
int32_t ArrowDegrees(uintptr_t key)
{
    switch (key) {
    case VK_LEFT: return 180;
    case VK_UP: return 90;
    case VK_RIGHT: return 0;
    case VK_DOWN: return 270;
    default: return -1;
    }
}

// The character of a key press: with Control the key under the scan code
// (none for Control and Shift themselves), with Alt the character itself,
// else the WM_CHAR that TranslateMessage queued for it.
uint32_t KeyCharacter(HWND window, uintptr_t wParam, intptr_t lParam, uint32_t modifiers)
{
    if (modifiers & kPWModControl) {
        const UINT key = MapVirtualKey((UINT)((lParam >> 16) & 0xFF), MAPVK_VSC_TO_VK);
        return key == VK_CONTROL || key == VK_SHIFT ? 0 : key;
    }
    if (modifiers & kPWModAlt)
        return (uint32_t)wParam;
    MSG waiting;
    if (PeekMessage(&waiting, window, WM_CHAR, WM_CHAR, PM_NOREMOVE))
        return (uint32_t)waiting.wParam;
    return 0;
}

// A click gives the window the focus, unless a full-screen window of the
// framework is in front.
void TakeFocusForClick(HWND window)
{
    HWND front = GetForegroundWindow();
    if (!window || front == window)
        return;
    char name[kClassNameRoom] = "";
    if (front)
        GetClassNameA(front, name, kClassNameRoom);
    if (strcmp(name, "PWFullscreenWindowClass") != 0)
        SetFocus(window);
}

}  // namespace

void PWSetFrameTimerCalls(const PWFrameTimerCalls *calls)
{
    gTimerCalls = calls ? calls : &kPlatformTimerCalls;
}

int32_t PWVisualHost::Refresh()
{
    fRefreshTime = timeGetTime();
    return MessageEngine(kPWMsgRefresh, nullptr, nullptr);
}

void PWVisualHost::WindowClientSize(HWND__ *window, int32_t *width, int32_t *height)
{
    RECT client = {};
    GetClientRect(window, &client);
    *width = client.right - client.left;
    *height = client.bottom - client.top;
}

bool PWVisualHost::WindowExists(HWND__ *window)
{
    return IsWindow(window) != FALSE;
}

// Made by sending the window WM_CLOSE again: the host's own handling of it
// runs as it would have, now that the engine can be detached first.
void PWVisualHost::MakeOwedClose()
{
    HWND window = fClosing;
    fClosing = nullptr;
    fCloseWaits = false;
    if (window && IsWindow(window))
        SendMessageW(window, WM_CLOSE, 0, 0);
}

void PWVisualHost::EnableFrameTimer(bool on)
{
    if (!on) {
        fFrameDelay = 0;
        if (fWindow)
            gTimerCalls->stop(fWindow, this);
        fTimerPeriod = -1;
        return;
    }
    if (fWindow)
        gTimerCalls->arm(fWindow, this, (uint32_t)(fTimerPeriod + (int32_t)kTimerMargin));
    fTimerPeriod = fFrameDelay;
}

void __stdcall PWVisualHost::FrameTimerProc(HWND__ *, unsigned int, uintptr_t id, unsigned long)
{
    PWVisualHost *host = reinterpret_cast<PWVisualHost *>(id);
    host->Render();
    // A dropped instance's timer stays off.
    if (host->HasInstance())
        host->EnableFrameTimer(true);
}

int32_t PWVisualHost::HandleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, bool *handled)
{
    int32_t result = -1;
    *handled = false;
    uint32_t modifiers = 0;
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        modifiers = ModifierBits(0);
        break;
    case WM_SYSCHAR:
        modifiers = ModifierBits(kPWModAlt);
        break;
    case WM_LBUTTONDOWN:
        modifiers = ModifierBits(kPWMouseLeftDown);
        break;
    case WM_LBUTTONDBLCLK:
        modifiers = ModifierBits(kPWMouseDoubleClick);
        break;
    case WM_RBUTTONUP:
        modifiers = ModifierBits(kPWMouseRightUp);
        break;
    default:
        break;
    }

    switch (message) {
    case WM_SIZE: {
        // The window being attached too: a resize inside its first Attach
        // reaches the engine once that call is back.
        HWND window = fAttaching ? fAttaching : fWindow;
        if (window)
            AttachWindow(window, fAttachFlags | (fFullScreen ? (uint32_t)kPWTargetFullScreen : 0u));
        break;
    }
    case WM_PAINT:
    case WM_ERASEBKGND:
        // Without a window of ours the message is left to the default
        // procedure: validating a null window would repaint every window.
        if (fWindow) {
            ValidateRect(fWindow, nullptr);
            Refresh();
            *handled = true;
            result = 0;
        }
        break;
    case WM_CLOSE: {
        HWND window = fWindow ? fWindow : fHeld;
        if (!window)
            break;
        *handled = true;
        result = 0;
        if (DefersClose(window))
            break;
        // Owed until the window is gone: a Detach that never comes back
        // skips the rest, which AtRest then makes.
        fClosing = window;
        DetachForClose();
        fClosing = nullptr;
        if (IsWindow(window))
            DestroyWindow(window);
        break;
    }
    case WM_KEYDOWN:
    case WM_SYSCHAR: {
        if (!fInstance)
            break;
        const int32_t degrees = ArrowDegrees(wParam);
        int32_t taken;
        if (degrees >= 0) {
            taken = MessageEngine(kPWMsgJoystick, reinterpret_cast<void *>(uintptr_t(kPWJoystickPad)),
                                  reinterpret_cast<void *>(intptr_t(degrees)));
        } else {
            const uint32_t character = KeyCharacter(fWindow, wParam, lParam, modifiers);
            taken = MessageEngine(kPWMsgKey, reinterpret_cast<void *>(uintptr_t(character)),
                                  reinterpret_cast<void *>(uintptr_t(modifiers)));
        }
        if (taken) {
            *handled = true;
            result = 0;
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP: {
        if (!fInstance)
            break;
        TakeFocusForClick(fWindow);
        const uint32_t point = (uint32_t)lParam;
        if (MessageEngine(kPWMsgMouse, reinterpret_cast<void *>(uintptr_t(point)),
                          reinterpret_cast<void *>(uintptr_t(modifiers)))) {
            *handled = true;
            result = 0;
        }
        if (message == WM_LBUTTONDBLCLK && fWindow) {
            // The double click's own button-up is not passed on.
            MSG waiting;
            PeekMessage(&waiting, fWindow, WM_MOUSEFIRST, 0x209, PM_REMOVE);
        }
        break;
    }
    default:
        break;
    }
    return result;
}
