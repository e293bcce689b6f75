/*
 * Routes the port's current target to one of four OpenGL contexts the port owns and attaches the
 * renderer to that one. ApplyTarget detaches the renderer and closes the contexts the new target
 * doesn't use before opening the one it does, so the renderer releases its device objects while
 * the old context still exists. Full-screen entry and exit swap the full-screen context in and out
 * the same way. EndFrame copies an off-screen frame out when the outermost frame ends.
 */
#include "graphics/PWGLPort.h"

#include "framework/core/PWErrorCode.h"

// Bases are built before members, so the address of the base's fFullscreen member is already valid
// here.
PWGLPort::PWGLPort() : fFullContext(&fFullscreen) {}

PWGLPort::~PWGLPort()
{
    // The renderer is detached before any context closes, so its device objects are released while
    // their context still exists.
    fGL.AttachContext(nullptr);
    ReleaseTarget();
    fOverlays.SetRenderer(nullptr);
    fPbuffer.Close();
    fWindowContext.Close();
    fFullContext.Close();
    fCaller.Close();
}

void PWGLPort::ReleaseTarget()
{
    fGL.AttachContext(nullptr);
    PWPort::ReleaseTarget();
}

void *PWGLPort::GetEngineTarget(uint32_t *kind)
{
    *kind = kPWTargetGLContext;
    // With no context attached, this returns null but kind is still set.
    PWGLContext *context = fGL.GetContext();
    return context ? context->GetGLContext() : nullptr;
}

int PWGLPort::ApplyTarget(const PWPortTarget &)
{
    const uint32_t kind = fTarget.kind;
    // No handle and no caller context means the target is being cleared: everything is closed and
    // fRenderer is null, so nothing draws.
    if (!fTarget.handle && !(kind & kPWTargetGLContext)) {
        // No target: everything made for the old one goes.
        fGL.AttachContext(nullptr);
        fPbuffer.Close();
        fWindowContext.Close();
        fCaller.Close();
        fRenderer = nullptr;
        return 0;
    }
    int result = kPWErrParameter;
    if (kind & (kPWTargetD3D9Device | 0x2)) {
        // Nothing here draws into a Direct3D device.
        fGL.AttachContext(nullptr);
        return kPWErrUnimplemented;
    }
    if (kind & kPWTargetGLContext) {
        fGL.AttachContext(nullptr);
        fPbuffer.Close();
        fWindowContext.Close();
        // The caller's context is wrapped, not created, and is drawn over the target rectangle.
        fCaller.Set(static_cast<HGLRC>(fTarget.glContext), &fTarget.rect);
        fGL.AttachContext(&fCaller);
        result = 0;
    } else if (fTarget.dc || fTarget.window) {
        fPbuffer.Close();
        fCaller.Close();
        if (fTarget.dc)
            result = fWindowContext.AttachDC(static_cast<HDC>(fTarget.dc), &fTarget.rect, fTarget.options);
        else
            result = fWindowContext.AttachWindow(static_cast<HWND>(fTarget.window), &fTarget.rect, fTarget.options,
                                                 !(kind & kPWTargetOwnWindow));
        if (result == 0 && fWindowContext.IsValid())
            fGL.AttachContext(&fWindowContext);
    } else if (kind & kPWTargetOffscreen) {
        fGL.AttachContext(nullptr);
        fWindowContext.Close();
        fCaller.Close();
        result = fPbuffer.Create(fTarget.Width(), fTarget.Height(), fTarget.options);
        if (result == 0 && fPbuffer.IsValid())
            fGL.AttachContext(&fPbuffer);
    }
    // Any failure leaves the renderer detached and fRenderer unchanged. A kind that matches no
    // branch keeps kPWErrParameter and fails here.
    if (result != 0) {
        fGL.AttachContext(nullptr);
        return result;
    }
    fRenderer = &fGL;
    fGL.SetBounds(&fTarget.rect);
    return 0;
}

void PWGLPort::EndFrame()
{
    // A depth of 1 is the outermost frame, so nested EndFrame calls skip the copy.
    if (fFrameDepth == 1 && (fTarget.kind & kPWTargetOffscreen)) {
        if (fTarget.pixMap.pixels)
            fGL.ReadFrame(&fTarget.pixMap, nullptr);
        if (fTarget.dc && fGL.GrabFrame(fFrameImage) == 0)
            fFrameImage->DrawToDC(static_cast<HDC__ *>(fTarget.dc), nullptr, nullptr, false);
    }
    PWPort::EndFrame();
}

int PWGLPort::DoEnterFullScreen(HMONITOR__ *monitor, const PWDisplayMode &mode)
{
    // Detaching first releases the objects made in the windowed context before the full-screen one
    // takes over.
    fGL.AttachContext(nullptr);
    const int result =
        fFullContext.Enter(GetMonitorIndex(monitor), static_cast<HWND>(fSaved.window), mode, fSaved.options);
    if (result != 0)
        return result;
    fTarget.rect = fFullContext.GetRect();
    // The window is replaced only when a GL context was made; the rectangle is taken either way.
    if (fFullContext.GetGLContext())
        fTarget.window = fFullContext.GetWindow();
    fGL.AttachContext(&fFullContext);
    fRenderer = &fGL;
    return 0;
}

void PWGLPort::DoLeaveFullScreen()
{
    fGL.AttachContext(nullptr);
    fFullContext.Close();
}
