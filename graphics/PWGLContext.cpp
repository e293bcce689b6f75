/*
 * Creates and manages OpenGL contexts of four kinds, all built on PWGLContext, whose Close warns
 * listeners and then calls the subclass's Release. A window context scores the device context's
 * pixel formats, sets the best one and makes a GL context. It draws either into the window itself
 * or into a child window of a ref-counted class that posts input on to that window. The
 * full-screen context reuses the window-context fields but also switches the monitor's display
 * mode and the screen saver, and restores both in Release. The pbuffer context keeps a hidden
 * window context current so the pbuffer entry points can be looked up. The caller context only
 * records a handle and a rectangle it never owns.
 */
#include "graphics/PWGLContext.h"

#include <GL/gl.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWFullscreenWindow.h"
#include "graphics/PWGLEntryPoints.h"

namespace {

// Pending errors are dropped; a driver that keeps answering is not waited on.
void DrainErrors()
{
    // The cap of 64 bounds the loop, so stale errors left by earlier code are cleared and never
    // show up as the caller's own.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

// ---- the child window class ----

int gClassUsers;
const wchar_t kChildClassW[] = L"OpenGLContext_Wind Child Window Class";

// The pointer in GWLP_USERDATA is set only after CreateWindowExW returns, and fWindow is set only
// after a successful Attach. Input that arrives before then is swallowed rather than posted.
LRESULT CALLBACK ChildWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        // Validating the whole window stops Windows from sending WM_PAINT again; all drawing comes
        // from GL.
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        // Returning nonzero claims the erase, so the class's black brush never paints over the GL
        // output.
        return 1;
    case WM_DESTROY:
        return 0;
    default:
        break;
    }
    // The listed messages and the two message ranges are posted asynchronously to the attached
    // window, so it sees the clicks and keys made over the child window as if they were its own.
    const bool forwarded = message == WM_SETCURSOR || message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN ||
                           (message >= 0x100 && message <= 0x107) || message == WM_SYSCOMMAND ||
                           (message >= 0x200 && message <= 0x205) || message == WM_POWERBROADCAST ||
                           message == WM_HOTKEY;
    if (forwarded) {
        auto *context = reinterpret_cast<PWGLWindowContext *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (context && context->GetWindow())
            PostMessageW(context->GetWindow(), message, wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Every window context calls this once in its constructor, so the class is registered once per run
// of live objects. The result of RegisterClassW is not checked.
void UseChildClass()
{
    if (gClassUsers++ > 0)
        return;
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ChildWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kChildClassW;
    RegisterClassW(&wc);
}

void DropChildClass()
{
    // Pairs with UseChildClass: the class is unregistered when the last window context is
    // destroyed.
    if (--gClassUsers == 0)
        UnregisterClassW(kChildClassW, GetModuleHandleW(nullptr));
}

}  // namespace

// ---- pixel formats ----

int PWGLScorePixelFormat(const PIXELFORMATDESCRIPTOR &f, uint32_t flags)
{
    // A format is rejected outright unless it is windowed, OpenGL, mono, palette-free, accelerated
    // if generic, RGBA with at least 8 bits per channel, and has the same double buffering as the
    // flags.
    const DWORD w = f.dwFlags;
    if (!(w & PFD_DRAW_TO_WINDOW) || !(w & PFD_SUPPORT_OPENGL) || (w & PFD_STEREO) ||
        (w & (PFD_NEED_PALETTE | PFD_NEED_SYSTEM_PALETTE)) ||
        ((w & PFD_GENERIC_FORMAT) && !(w & PFD_GENERIC_ACCELERATED)) || f.iPixelType != PFD_TYPE_RGBA ||
        f.cRedBits < 8 || f.cGreenBits < 8 || f.cBlueBits < 8 || f.cAlphaBits < 8 || f.cColorBits < 24 ||
        ((w & PFD_DOUBLEBUFFER) != 0) != ((flags & kPWGLDoubleBuffer) != 0))
        return 0;
    // Exact 8-bit channels score better than wider ones. For example, 8/8/8/8 with 24-bit depth,
    // no stencil and no accumulation, asked for with kPWGLDepthBuffer|kPWGLDoubleBuffer, scores
    // 4+10+10+10, plus 7 with swap exchange, for 41.
    int score = (f.cRedBits == 8) + (f.cGreenBits == 8) + (f.cBlueBits == 8) + (f.cAlphaBits == 8);
    if ((f.cDepthBits >= 16) == ((flags & kPWGLDepthBuffer) != 0))
        score += 10;
    if ((f.cStencilBits >= 8) == ((flags & kPWGLStencilBuffer) != 0))
        score += 10;
    if ((f.cAccumBits >= 8) == ((flags & kPWGLAccumBuffer) != 0))
        score += 10;
    if (w & PFD_SWAP_EXCHANGE)
        score += 7;
    return score;
}

int PWGLChoosePixelFormat(HDC dc, uint32_t flags)
{
    PIXELFORMATDESCRIPTOR f;
    // Describing format 1 returns the highest format index, which bounds the loop.
    const int count = DescribePixelFormat(dc, 1, sizeof f, &f);
    int best = 0, bestScore = 0;
    for (int i = 1; i <= count; i++) {
        if (!DescribePixelFormat(dc, i, sizeof f, &f))
            continue;
        const int score = PWGLScorePixelFormat(f, flags);
        // A strict comparison keeps the first of equal scores, and a score of 0 is never chosen.
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

// ---- the base ----

PWGLContext::PWGLContext() : fRect{0, 0, 0, 0} {}

PWGLContext::~PWGLContext() {}

void PWGLContext::Close()
{
    if (!IsValid())
        return;
    // Listeners are told while the GL context still exists; Release runs only after they have
    // freed their objects.
    Broadcast(kPWGLContextClosing, nullptr, this);
    PWSetRect(&fRect, 0, 0, 0, 0);
    Release();
}

// ---- window contexts ----

PWGLWindowContext::PWGLWindowContext()
    : fGL(nullptr), fDC(nullptr), fWindow(nullptr), fFlags(0), fOwnDC(false), fDCWindow(nullptr), fChild(nullptr),
      fChildMode(false)
{
    // Every window context, including the full-screen and inner pbuffer ones, holds one reference
    // to the child class.
    UseChildClass();
}

PWGLWindowContext::~PWGLWindowContext()
{
    // Close is virtual, but inside this destructor it reaches this class's Release. Subclasses
    // close in their own destructors first.
    Close();
    // A context that never became valid may still hold a device context.
    GiveBackDC();
    DestroyChild();
    DropChildClass();
}

bool PWGLWindowContext::MakeCurrent()
{
    if (!fGL || !fDC)
        return false;
    // Already current: making it current again costs a round of the
    // driver's context switch every frame.
    if ((wglGetCurrentContext() != fGL || wglGetCurrentDC() != fDC) && !wglMakeCurrent(fDC, fGL))
        return false;
    // Errors are drained even when the context was already current, so every caller starts from a
    // clean error state.
    DrainErrors();
    return true;
}

void PWGLWindowContext::DoneCurrent()
{
    if (fGL)
        wglMakeCurrent(nullptr, nullptr);
}

void PWGLWindowContext::BeginContextFrame()
{
    // Both matrices are reset and the projection matrix is left selected for the caller. For
    // example, fRect (0,0,640,480) gives a 640×480 viewport at 0,0.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(fRect.left, fRect.top, fRect.right - fRect.left, fRect.bottom - fRect.top);
}

void PWGLWindowContext::EndContextFrame()
{
    // fFlags records the flags the pixel format was chosen with, so only a double-buffered format
    // is swapped.
    if (fFlags & kPWGLDoubleBuffer)
        SwapBuffers(fDC);
    else
        glFlush();
}

void PWGLWindowContext::GiveBackDC()
{
    // Only a device context fetched by this object with GetDC is released; one handed in through
    // AttachDC is just forgotten.
    if (fDC && fOwnDC)
        ReleaseDC(fDCWindow, fDC);
    fDC = nullptr;
    fOwnDC = false;
    fDCWindow = nullptr;
}

void PWGLWindowContext::DestroyChild()
{
    if (fChild)
        DestroyWindow(fChild);
    fChild = nullptr;
}

void PWGLWindowContext::Release()
{
    // The context is made not current before it is deleted. The DC and child window go first, and
    // the GL context is deleted last.
    if (fGL && wglGetCurrentContext() == fGL)
        wglMakeCurrent(nullptr, nullptr);
    GiveBackDC();
    DestroyChild();
    if (fGL)
        wglDeleteContext(fGL);
    fGL = nullptr;
    fWindow = nullptr;
    fFlags = 0;
}

int PWGLWindowContext::MakeGLContext(HDC dc, uint32_t flags)
{
    const int format = PWGLChoosePixelFormat(dc, flags);
    if (format == 0)
        return kPWErrPixelFormat;
    // A window keeps the first format it was given.
    if (GetPixelFormat(dc) != format) {
        PIXELFORMATDESCRIPTOR f;
        DescribePixelFormat(dc, format, sizeof f, &f);
        if (!SetPixelFormat(dc, format, &f) && GetPixelFormat(dc) == 0)
            return kPWErrPixelFormat;
    }
    // An existing GL context is kept and reused with the new device context rather than recreated.
    if (fGL)
        return 0;
    fGL = wglCreateContext(dc);
    return fGL ? 0 : kPWErrOpenGL;
}

int PWGLWindowContext::Attach(HDC dc, HWND dcWindow, const PWRect *rect, uint32_t flags)
{
    int result = 0;
    // A valid context on the same device context skips format selection entirely.
    if (dc != fDC || !IsValid()) {
        if (dc != fDC)
            GiveBackDC();
        result = MakeGLContext(dc, flags);
    }
    if (result != 0) {
        // A device context fetched just now for this call is not yet owned, so it is released
        // here. GiveBackDC then releases the old one.
        if (dcWindow && dc != fDC)
            ReleaseDC(dcWindow, dc);
        PWSetRect(&fRect, 0, 0, 0, 0);
        GiveBackDC();
        fFlags = 0;
        return result;
    }
    // Ownership changes only for a newly fetched DC. The keep path passes a null window, so it
    // stays owned by its earlier window.
    if (dcWindow && dc != fDC) {
        fOwnDC = true;
        fDCWindow = dcWindow;
    }
    fDC = dc;
    fFlags = flags;
    if (rect)
        fRect = *rect;
    return 0;
}

int PWGLWindowContext::AttachDC(HDC dc, const PWRect *rect, uint32_t flags)
{
    if (!dc) {
        Close();
        return kPWErrParameter;
    }
    // A child window belongs only to window mode, so switching to a different device context drops
    // it.
    if (dc != fDC)
        DestroyChild();
    // With fWindow null, Resize later goes through AttachDC with the same device context.
    fWindow = nullptr;
    fChildMode = false;
    return Attach(dc, nullptr, rect, flags);
}

int PWGLWindowContext::AttachWindow(HWND window, const PWRect *rect, uint32_t flags, bool child)
{
    // The same window keeps its GL context; a different window or null releases everything first.
    if (!window || window != fWindow)
        Close();
    if (!window)
        return 0;
    PWRect r;
    if (rect) {
        r = *rect;
    } else {
        RECT client = {};
        GetClientRect(window, &client);
        PWSetRect(&r, client.left, client.top, client.right, client.bottom);
    }
    // The current DC is reused only if it was fetched by this object from exactly the window the
    // requested mode would draw into.
    const bool keep = fDC && fOwnDC && IsValid() && fWindow == window && child == fChildMode &&
                      fDCWindow == (child ? fChild : window);
    if (!keep) {
        GiveBackDC();
        DestroyChild();
    }
    fChildMode = child;
    if (child) {
        if (!fChild) {
            // The child is placed in the parent's client coordinates from r. If it cannot be made,
            // drawing falls back to the window itself.
            fChild = CreateWindowExW(WS_EX_TRANSPARENT, kChildClassW, L"OpenGL Window", WS_CHILD | WS_VISIBLE,
                                     r.left, r.top, r.right - r.left, r.bottom - r.top, window, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
            if (fChild)
                SetWindowLongPtrW(fChild, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        } else {
            MoveWindow(fChild, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        }
    }
    HWND dcWindow = child && fChild ? fChild : window;
    HDC dc = keep ? fDC : ::GetDC(dcWindow);
    if (!dc) {
        // Close only releases a valid context, so the child is destroyed explicitly as well.
        Close();
        DestroyChild();
        return kPWErrParameter;
    }
    int result = Attach(dc, keep ? nullptr : dcWindow, &r, flags);
    if (result == 0) {
        fWindow = window;
    } else {
        Close();
        DestroyChild();
    }
    return result;
}

int PWGLWindowContext::Resize(const PWRect *rect)
{
    // The window path is tried first, reusing the flags and child mode of the last attach.
    if (fWindow)
        return AttachWindow(fWindow, rect, fFlags, fChildMode);
    if (fDC)
        return AttachDC(fDC, rect, fFlags);
    return kPWErrParameter;
}

// ---- full screen ----

PWGLFullScreenContext::PWGLFullScreenContext(PWFullscreenWindow *window)
    : fFullscreen(window), fModeChanged(false), fSaverWasActive(false), fSavedMode()
{
}

PWGLFullScreenContext::~PWGLFullScreenContext()
{
    Close();
    // Nothing may outlive a failed Enter either.
    if (fModeChanged || fSaverWasActive)
        Release();
}

int PWGLFullScreenContext::Enter(int32_t monitorIndex, HWND owner, const PWDisplayMode &requested, uint32_t flags)
{
    // A second Enter on a live context is refused rather than changing the mode again.
    if (fGL)
        return kPWErrBadState;
    if (requested.depth != 32 || monitorIndex < 0)
        return kPWErrParameter;
    // The screen saver is turned off before anything can fail; Release turns it back on only if it
    // was active.
    fSaverWasActive = IsScreenSaverActive();
    if (fSaverWasActive)
        SetScreenSaverActive(false);
    int result = 0;
    HMONITOR monitor = GetMonitorByIndex(monitorIndex);
    PWDisplayMode mode = requested;
    // A zero width or height means the monitor's current size.
    if (mode.width == 0 || mode.height == 0)
        GetMonitorSize(monitor, &mode.width, &mode.height);
    // The device name is kept in fDevice, so Release can restore the mode on the same monitor.
    if (GetMonitorDeviceName(monitor, &fDevice) != 0 || FindDisplayModeIndex(fDevice.Text(), mode) < 0)
        result = kPWErrInvalidHardwareMode;
    uint16_t device[64] = {};
    if (result == 0) {
        fDevice.CopyToUTF16(device, 64);
        // The current settings are saved before the change; Release hands them back to
        // ChangeDisplaySettingsExW.
        fSavedMode.dmSize = sizeof fSavedMode;
        EnumDisplaySettingsW(reinterpret_cast<const wchar_t *>(device), ENUM_CURRENT_SETTINGS, &fSavedMode);
        DEVMODEW wanted = {};
        wanted.dmSize = sizeof wanted;
        wanted.dmPelsWidth = (DWORD)mode.width;
        wanted.dmPelsHeight = (DWORD)mode.height;
        wanted.dmBitsPerPel = (DWORD)mode.depth;
        wanted.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        // Without a rate, no frequency field is set and the driver picks one.
        if (mode.rate > 0) {
            wanted.dmDisplayFrequency = (DWORD)mode.rate;
            wanted.dmFields |= DM_DISPLAYFREQUENCY;
        }
        // CDS_FULLSCREEN asks for a temporary mode change that is not stored as the display's
        // settings.
        const LONG answer = ChangeDisplaySettingsExW(reinterpret_cast<const wchar_t *>(device), &wanted, nullptr,
                                                     CDS_FULLSCREEN, nullptr);
        if (answer == DISP_CHANGE_SUCCESSFUL)
            fModeChanged = true;
        else if (answer == DISP_CHANGE_BADMODE || answer == DISP_CHANGE_BADPARAM)
            result = kPWErrInvalidHardwareMode;
        else
            result = kPWErrFailed;
    }
    if (result == 0) {
        PWRect area;
        GetMonitorRect(monitor, &area);
        // The window starts at the monitor's top-left corner and has the mode's size, not the
        // monitor's old size.
        HWND window = fFullscreen ? fFullscreen->Create(area.left, area.top, mode.width, mode.height, owner) : nullptr;
        HDC dc = window ? ::GetDC(window) : nullptr;
        if (!dc) {
            result = window ? PWErrorFromLastError() : kPWErrFailed;
            // A last error of 0 still counts as a failure.
            if (result == 0)
                result = kPWErrFailed;
        } else {
            // The fields are filled directly instead of through Attach: the DC is owned, and
            // fDCWindow lets GiveBackDC release it.
            fWindow = window;
            fOwnDC = true;
            fDCWindow = window;
            fDC = dc;
            result = MakeGLContext(dc, flags);
            if (result == 0) {
                ShowWindow(window, SW_SHOW);
                SetForegroundWindow(window);
                UpdateWindow(window);
            }
        }
    }
    if (result != 0) {
        // Close only releases a valid context: put everything back here.
        Release();
        return result;
    }
    fFlags = flags;
    // The rectangle starts at 0,0 because the window covers the whole monitor.
    PWSetRect(&fRect, 0, 0, mode.width, mode.height);
    return 0;
}

void PWGLFullScreenContext::Release()
{
    // Unlike the base Release this also destroys the full-screen window, and it gives the DC back
    // after deleting the GL context.
    if (fGL && wglGetCurrentContext() == fGL)
        wglMakeCurrent(nullptr, nullptr);
    if (fGL)
        wglDeleteContext(fGL);
    fGL = nullptr;
    GiveBackDC();
    if (fFullscreen)
        fFullscreen->Destroy();
    fWindow = nullptr;
    fFlags = 0;
    // The mode is restored only if Enter changed it, so a failed Enter before the change leaves
    // the display alone.
    if (fModeChanged) {
        uint16_t device[64] = {};
        fDevice.CopyToUTF16(device, 64);
        ChangeDisplaySettingsExW(reinterpret_cast<const wchar_t *>(device), &fSavedMode, nullptr, 0, nullptr);
        fModeChanged = false;
    }
    if (fSaverWasActive)
        SetScreenSaverActive(true);
    fSaverWasActive = false;
}

// ---- pbuffers ----

PWGLPbufferContext::PWGLPbufferContext() : fHidden(nullptr), fPbuffer(nullptr), fDC(nullptr), fGL(nullptr) {}

PWGLPbufferContext::~PWGLPbufferContext()
{
    Close();
    Release();
}

bool PWGLPbufferContext::MakeCurrent()
{
    // wglMakeCurrent is always called here, without the window context's already-current check.
    if (!fGL || !wglMakeCurrent(fDC, fGL))
        return false;
    DrainErrors();
    return true;
}

void PWGLPbufferContext::BeginContextFrame()
{
    // The matrices are reset through the inner context, then the viewport is set again to the
    // pbuffer's size, replacing the hidden window's.
    fInner.BeginContextFrame();
    glViewport(0, 0, fRect.right - fRect.left, fRect.bottom - fRect.top);
}

void PWGLPbufferContext::EndContextFrame() { SwapBuffers(fDC); }

// The GL context goes first, then the pbuffer's DC and the pbuffer, then the inner context and the
// hidden window it was attached to.
void PWGLPbufferContext::Release()
{
    if (fGL) {
        if (wglGetCurrentContext() == fGL)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(fGL);
    }
    fGL = nullptr;
    if (fPbuffer) {
        if (fDC)
            PWwglReleasePbufferDC(fPbuffer, fDC);
        PWwglDestroyPbuffer(fPbuffer);
    }
    fPbuffer = nullptr;
    fDC = nullptr;
    fInner.Close();
    if (fHidden)
        DestroyWindow(fHidden);
    fHidden = nullptr;
    PWSetRect(&fRect, 0, 0, 0, 0);
}

int PWGLPbufferContext::Create(int32_t width, int32_t height, uint32_t flags)
{
    // Close acts only on a valid context, so Release clears whatever a failed earlier Create left
    // behind.
    Close();
    Release();
    if (width <= 0 || height <= 0)
        return kPWErrParameter;
    // The hidden popup is never shown. It only provides a window DC for the inner context, which
    // must be current for the extension entry points to resolve.
    fHidden = CreateWindowExW(0, L"STATIC", L"Offscreen Window", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    int result = fHidden ? fInner.AttachWindow(fHidden, nullptr, flags, false) : kPWErrFailed;
    if (result == 0 && !fInner.MakeCurrent())
        result = kPWErrOpenGL;
    int format = 0;
    if (result == 0) {
        // Six pairs fill the first 12 slots. At most four more pairs follow, and with the
        // terminator that uses 21 of the 24 ints.
        int attributes[24] = {WGL_SUPPORT_OPENGL_ARB, 1, WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_ACCELERATION_ARB,
                              WGL_FULL_ACCELERATION_ARB, WGL_RED_BITS_ARB, 8, WGL_GREEN_BITS_ARB, 8,
                              WGL_BLUE_BITS_ARB, 8};
        int n = 12;
        if (PWGLPbufferAlpha()) {
            attributes[n++] = WGL_ALPHA_BITS_ARB;
            attributes[n++] = 8;
        }
        if (flags & kPWGLStencilBuffer) {
            attributes[n++] = WGL_STENCIL_BITS_ARB;
            attributes[n++] = 8;
        }
        if (flags & kPWGLDepthBuffer) {
            attributes[n++] = WGL_DEPTH_BITS_ARB;
            attributes[n++] = 32;
        }
        if (flags & kPWGLAccumBuffer) {
            attributes[n++] = WGL_ACCUM_BITS_ARB;
            attributes[n++] = 64;
        }
        attributes[n] = 0;
        UINT count = 0;
        // Only one format is asked for; either a false return or a count of zero fails.
        if (!PWwglChoosePixelFormatARB(fInner.GetDC(), attributes, nullptr, 1, &format, &count) || count == 0)
            result = kPWErrPixelFormat;
    }
    if (result == 0) {
        const int none[1] = {0};
        fPbuffer = PWwglCreatePbuffer(fInner.GetDC(), format, width, height, none);
        fDC = fPbuffer ? PWwglGetPbufferDC(fPbuffer) : nullptr;
        if (!fDC)
            result = kPWErrOpenGL;
    }
    if (result == 0) {
        int w = 0, h = 0;
        PWwglQueryPbuffer(fPbuffer, WGL_PBUFFER_WIDTH_ARB, &w);
        PWwglQueryPbuffer(fPbuffer, WGL_PBUFFER_HEIGHT_ARB, &h);
        // A driver may give a smaller pbuffer than asked for, and that is treated as an unusable
        // format.
        if (w < width || h < height)
            result = kPWErrPixelFormat;
    }
    if (result == 0) {
        fGL = wglCreateContext(fDC);
        if (!fGL)
            result = kPWErrOpenGL;
    }
    if (result != 0) {
        Close();
        Release();
        return result;
    }
    // The rectangle is set only on success; IsValid depends on fGL.
    PWSetRect(&fRect, 0, 0, width, height);
    return 0;
}

// ---- the caller's context ----

void PWGLCallerContext::Release()
{
    // The handle belongs to the caller and is only forgotten, never deleted.
    fGL = nullptr;
    PWSetRect(&fRect, 0, 0, 0, 0);
}

void PWGLCallerContext::Set(HGLRC context, const PWRect *rect)
{
    fGL = context;
    // Validity comes from the rectangle alone. Set(context, nullptr) leaves an empty rectangle, so
    // IsValid is false and Close does nothing.
    if (rect)
        fRect = *rect;
    else
        PWSetRect(&fRect, 0, 0, 0, 0);
}
