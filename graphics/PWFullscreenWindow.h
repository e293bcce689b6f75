// The borderless pop-up window that covers a screen for full-screen output.
// It tells its listeners when it must be drawn and when it gains or loses
// activation, swallows the system commands that would start the screen
// saver or power the monitor down, and passes keys and clicks on to the
// window that owns it. Windows only; GUI thread only.
#pragma once

#include <stdint.h>

#include "framework/core/PWBroadcaster.h"

struct HWND__;

// Notifications, sent with no argument and the window object as sender.
constexpr uint32_t kPWFullscreenRedraw = 'FSEr';       // paint, erase, and after activation
constexpr uint32_t kPWFullscreenActivated = 'FSAc';
constexpr uint32_t kPWFullscreenDeactivated = 'FSDe';  // then minimised without activation

// Window class of every full-screen window.
constexpr const char kPWFullscreenWindowClass[] = "PWFullscreenWindowClass";

class PWFullscreenWindow : public PWBroadcaster {
public:
    // The first live object registers the window class, the last one gone
    // unregisters it.
    PWFullscreenWindow();
    ~PWFullscreenWindow() override;

    // Destroys a window made before (silently), then makes a WS_POPUP window
    // owned by owner with the owner's title. Null on failure.
    HWND__ *Create(int32_t x, int32_t y, int32_t width, int32_t height, HWND__ *owner);
    // Destroys the window without sending notifications.
    void Destroy();

    HWND__ *GetWindow() const { return fWindow; }
    HWND__ *GetOwner() const { return fOwner; }

private:
    friend struct PWFullscreenWindowProc;

    HWND__ *fWindow;
    HWND__ *fOwner;
    uint8_t fClosing;
};
