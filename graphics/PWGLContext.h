// OpenGL contexts: on a window (by default in a child window of its own) or
// a device context, an off-screen pbuffer, a full-screen window with a
// changed display mode, or a context the caller already has. A context warns
// its listeners with 'CxCl' before it releases anything, so a renderer can
// free its textures and buffers while the context still exists. Windows
// only; the thread that owns the windows.
#pragma once

#include <windows.h>

#include <GL/gl.h>
#include <GL/wglext.h>

#include <stdint.h>

#include "framework/core/PWBroadcaster.h"
#include "framework/core/PWDisplay.h"
#include "framework/core/PWRect.h"
#include "framework/core/PWString.h"

class PWFullscreenWindow;

// Sent (no argument) before a context releases anything.
constexpr uint32_t kPWGLContextClosing = 'CxCl';

// Pixel format flags: the option bits of an OpenGL port's target.
enum : uint32_t {
    kPWGLDepthBuffer = 0x1,
    kPWGLAccumBuffer = 0x2,
    kPWGLStencilBuffer = 0x4,
    kPWGLDoubleBuffer = 0x8,
};

// Window class of the child windows that window contexts draw into.
constexpr const char kPWGLChildWindowClass[] = "OpenGLContext_Wind Child Window Class";

// How well a pixel format serves the flags; 0 when it cannot serve at all.
int PWGLScorePixelFormat(const PIXELFORMATDESCRIPTOR &format, uint32_t flags);
// The first of the device context's formats with the highest score; 0 when
// none is usable.
int PWGLChoosePixelFormat(HDC dc, uint32_t flags);

class PWGLContext : public PWBroadcaster {
public:
    PWGLContext();
    ~PWGLContext() override;

    virtual bool MakeCurrent() = 0;
    virtual void DoneCurrent() = 0;
    virtual void BeginContextFrame() {}
    virtual void EndContextFrame() {}
    virtual bool IsValid() = 0;
    virtual bool RefusesRectangleTextures() { return false; }
    virtual HGLRC GetGLContext() = 0;
    virtual void Release() {}

    // When valid: 'CxCl' to the listeners, the rectangle cleared, Release.
    void Close();
    const PWRect &GetRect() const { return fRect; }

protected:
    PWRect fRect;
};

class PWGLWindowContext : public PWGLContext {
public:
    PWGLWindowContext();
    ~PWGLWindowContext() override;

    bool MakeCurrent() override;
    void DoneCurrent() override;
    void BeginContextFrame() override;
    void EndContextFrame() override;
    bool IsValid() override { return fGL != nullptr; }
    HGLRC GetGLContext() override { return fGL; }
    // Gives back the device context, destroys the child window, deletes the
    // GL context.
    void Release() override;

    // A null device context closes the context: kPWErrParameter.
    int AttachDC(HDC dc, const PWRect *rect, uint32_t flags);
    // Null closes the context (0). rect null: the client rectangle. With
    // child, drawing goes to a child window that covers the rectangle and
    // passes input on to the window.
    int AttachWindow(HWND window, const PWRect *rect, uint32_t flags, bool child);
    // Attaches again to the same window or device context.
    int Resize(const PWRect *rect);

    HDC GetDC() const { return fDC; }
    HWND GetWindow() const { return fWindow; }
    HWND GetChildWindow() const { return fChild; }
    uint32_t GetFlags() const { return fFlags; }

protected:
    // The device context (and, when fetched from one, its window) gets a GL
    // context; the old device context is given back first when it differs.
    int Attach(HDC dc, HWND dcWindow, const PWRect *rect, uint32_t flags);
    void GiveBackDC();
    void DestroyChild();
    int MakeGLContext(HDC dc, uint32_t flags);

    HGLRC fGL;
    HDC fDC;
    HWND fWindow;
    uint32_t fFlags;
    bool fOwnDC;     // fetched with GetDC from fDCWindow
    HWND fDCWindow;
    HWND fChild;
    bool fChildMode;  // the last AttachWindow asked for a child window
};

class PWGLFullScreenContext : public PWGLWindowContext {
public:
    explicit PWGLFullScreenContext(PWFullscreenWindow *window);
    ~PWGLFullScreenContext() override;

    // kPWErrBadState with a GL context already, kPWErrParameter for a depth
    // other than 32 or a negative index, kPWErrInvalidHardwareMode for a mode
    // the monitor lacks or refuses. Any failure leaves everything restored.
    int Enter(int32_t monitorIndex, HWND owner, const PWDisplayMode &mode, uint32_t flags);
    // Also gives the display mode and the screen saver back.
    void Release() override;

    bool ChangedDisplayMode() const { return fModeChanged; }

private:
    PWFullscreenWindow *fFullscreen;
    PWString fDevice;
    bool fModeChanged;
    bool fSaverWasActive;
    DEVMODEW fSavedMode;
};

class PWGLPbufferContext : public PWGLContext {
public:
    PWGLPbufferContext();
    ~PWGLPbufferContext() override;

    bool MakeCurrent() override;
    void DoneCurrent() override { fInner.DoneCurrent(); }
    void BeginContextFrame() override;
    void EndContextFrame() override;
    bool IsValid() override { return fGL != nullptr; }
    HGLRC GetGLContext() override { return fGL; }
    void Release() override;

    // kPWErrPixelFormat when no format serves or the pbuffer comes out
    // smaller; kPWErrOpenGL when a context or the pbuffer cannot be made.
    int Create(int32_t width, int32_t height, uint32_t flags);

    HDC GetPbufferDC() const { return fDC; }

private:
    PWGLWindowContext fInner;
    HWND fHidden;
    HPBUFFERARB fPbuffer;
    HDC fDC;
    HGLRC fGL;
};

class PWGLCallerContext : public PWGLContext {
public:
    PWGLCallerContext() : fGL(nullptr) {}
    ~PWGLCallerContext() override { Close(); }

    bool MakeCurrent() override { return IsValid(); }
    void DoneCurrent() override {}
    bool IsValid() override { return fRect.right > fRect.left && fRect.bottom > fRect.top; }
    bool RefusesRectangleTextures() override { return true; }
    HGLRC GetGLContext() override { return fGL; }
    void Release() override;

    void Set(HGLRC context, const PWRect *rect);

private:
    HGLRC fGL;
};
