/*
 * Presents frames drawn by the embedded software renderer on a pixel-map, window or device-context
 * target, or on the DirectDraw display in full screen. BeginFrame takes a device context only at
 * the outermost frame, and EndFrame gives it back the same way. DrawFrame wraps its work in such a
 * frame and lets the base port draw. It then copies either the caller's DIB or the renderer's
 * frame image to the target. Invalidate and a two-frame countdown paint the target black.
 */
#include "graphics/PWSoftwarePort.h"

#include <windows.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWOSServices.h"
#include "framework/core/PWTextSink.h"
#include "graphics/PWBlit.h"
#include "graphics/PWStretchBlit.h"

namespace {

// One 32-bit pixel, stretched over a whole pixel-map target to paint it black.
const uint32_t kOpaqueBlack = 0xFF000000;

}  // namespace

PWSoftwarePort::PWSoftwarePort()
    : fDisplay(&fFullscreen), fDisplayWindow(&fFullscreen), fFrameDC(nullptr), fOutputDepth(0)
{
}

PWSoftwarePort::~PWSoftwarePort()
{
    // fOverlays is not a member of this class, so it outlives fSoftware, which is destroyed after
    // this body; it must stop pointing at it first.
    ReleaseTarget();
    fOverlays.SetRenderer(nullptr);
}

void PWSoftwarePort::ReleaseTarget()
{
    // The next DrawFrame then measures the depth again on the new target.
    fOutputDepth = 0;
    PWPort::ReleaseTarget();
}

int PWSoftwarePort::ApplyTarget(const PWPortTarget &)
{
    // The renderer's bounds follow the target rectangle even when the kind is then refused.
    fFrameDC = nullptr;
    fOutputDepth = 0;
    fRenderer = &fSoftware;
    fSoftware.SetBounds(&fTarget.rect);
    const uint32_t kind = fTarget.kind;
    if (kind & (kPWTargetD3D9Device | kPWTargetGLContext))
        return kPWErrUnimplemented;
    return (kind & (kPWTargetPixMap | kPWTargetWindow | kPWTargetDC)) ? 0 : kPWErrUnimplemented;
}

// A context that the target supplies wins; otherwise the one BeginFrame took, which is null
// outside an outermost frame.
HDC__ *PWSoftwarePort::GetDC() { return fTarget.dc ? static_cast<HDC__ *>(fTarget.dc) : fFrameDC; }

void *PWSoftwarePort::GetEngineTarget(uint32_t *kind)
{
    *kind = kPWTargetPixMap;
    PWDIBImage *frame = fSoftware.GetFrameImage();
    return frame ? frame->GetPixMap() : nullptr;
}

void PWSoftwarePort::PaintTargetBlack(HDC__ *dc)
{
    // A pixel map is painted whole; other targets are painted only within the target rectangle, on
    // the given context or else on the window.
    if (fTarget.kind & kPWTargetPixMap) {
        PWPixMap &map = fTarget.pixMap;
        if (!map.pixels)
            return;
        const PWRect whole = {0, 0, map.width, map.height};
        const PWPixMap black = {32, 4, 1, 1, reinterpret_cast<uint8_t *>(const_cast<uint32_t *>(&kOpaqueBlack)),
                                nullptr};
        const PWRect one = {0, 0, 1, 1};
        StretchBlitPixMap(&black, &map, &one, &whole, kPWBlitCopy, 1.0f);
    } else if (dc) {
        FillRectBlack(dc, &fTarget.rect);
    } else if (fTarget.window) {
        FillWindowBlack(fTarget.window, &fTarget.rect);
    }
}

bool PWSoftwarePort::BeginFrame()
{
    if (!PWPort::BeginFrame())
        return false;
    if (fFrameDepth != 1)
        return true;
    if (IsFullScreen() && fDisplay.IsEntered()) {
        bool restored = false;
        // A restored surface has lost its contents, so the target is painted black and the
        // countdown restarts.
        fDisplay.GetSurfaceDC(&restored);
        fFrameDC = fDisplay.GetDC();
        if (restored)
            Invalidate(true);
    } else if (fTarget.window) {
        fFrameDC = ::GetDC(static_cast<HWND>(fTarget.window));
    } else {
        fFrameDC = static_cast<HDC__ *>(fTarget.dc);
    }
    bool clear = false;
    // Targets that ask for it are cleared every frame; otherwise the countdown of 2 clears the
    // next two outermost frames while the renderer reports its frame limited.
    if (fTarget.kind & kPWTargetAlwaysClear) {
        clear = true;
    } else if (fClearCountdown > 0 && fSoftware.IsFrameLimited()) {
        clear = true;
        fClearCountdown--;
    }
    if (clear)
        PaintTargetBlack(fFrameDC);
    return true;
}

void PWSoftwarePort::EndFrame()
{
    // Each context is given back the way BeginFrame took it; a context the target supplied is left
    // alone.
    if (fFrameDepth == 1 && fFrameDC) {
        if (IsFullScreen() && fDisplay.IsEntered())
            fDisplay.ReleaseSurfaceDC();
        else if (fTarget.window)
            ReleaseDC(static_cast<HWND>(fTarget.window), fFrameDC);
        fFrameDC = nullptr;
    }
    PWPort::EndFrame();
}

void PWSoftwarePort::Invalidate(bool now)
{
    if (now)
        PaintTargetBlack(GetDC());
    fClearCountdown = 2;
}

void PWSoftwarePort::DrawFrame(PWImage *image, PWTextSink *console, int32_t timeMs, uint32_t flags)
{
    if (flags & kPWFrameSkip)
        return;
    // The copy below needs the frame's device context: hold a frame of our
    // own around the drawing when the caller has none open.
    if (!BeginFrame())
        return;
    PWDIBImage *frame = fSoftware.GetFrameImage();
    // Measured once per target, from the context's bits per pixel, else from the frame image's
    // depth.
    if (fOutputDepth == 0)
        fOutputDepth = fFrameDC ? GetDCBitsPerPixel(fFrameDC) : (frame ? frame->GetPixMap()->depth : 0);
    // The console is drawn into an 8-bit image here, and the base port then gets none, so it is
    // drawn only once.
    if (image && console && image->GetPixMap()->depth == 8) {
        PWRect area = *image->GetBounds();
        console->Draw(image, &area);
        console = nullptr;
    }
    // Only a DIB can go to the device context without the frame image.
    PWDIBImage *direct = image ? image->AsDIBImage() : nullptr;
    // The DIB goes straight to the context only when a context exists and no overlay is visible;
    // otherwise the frame image is copied.
    if (!direct || !fFrameDC || fOverlays.CountVisible() > 0)
        direct = nullptr;

    PWDIBImage *source;
    PWRect from;
    int32_t scale = 1;
    if (direct) {
        source = direct;
        PWSetRect(&from, 0, 0, direct->GetPixMap()->width, direct->GetPixMap()->height);
        scale = fPixelDoubling ? 2 : 1;
        PWPort::DrawFrame(nullptr, console, timeMs, flags);
    } else {
        PWPort::DrawFrame(image, console, timeMs, flags);
        source = frame;
        fSoftware.GetFrameRect(&from, true);
    }
    PWRect frameRect;
    fSoftware.GetFrameRect(&frameRect, true);
    // The destination is the frame rectangle moved by the target's corner and sized by source and
    // scale: a 320 by 240 DIB doubled, a frame at (10, 0) and a target at (100, 50) give (110, 50,
    // 750, 530).
    const int32_t left = frameRect.left + fTarget.rect.left, top = frameRect.top + fTarget.rect.top;
    const PWRect to = {left, top, left + scale * (from.right - from.left), top + scale * (from.bottom - from.top)};
    if (source) {
        if (fTarget.kind & kPWTargetPixMap) {
            if (fTarget.pixMap.pixels)
                StretchBlitPixMap(source->GetPixMap(), &fTarget.pixMap, &from, &to, kPWBlitCopy, 1.0f);
        } else if (fFrameDC) {
            source->DrawToDC(fFrameDC, &from, &to, scale != 1);
        }
    }
    EndFrame();
}

int PWSoftwarePort::DoEnterFullScreen(HMONITOR__ *monitor, const PWDisplayMode &mode)
{
    const PWDirectDrawMode wanted = {mode.width, mode.height, mode.depth};
    // An index of zero or below enters on display 0.
    int index = GetMonitorIndex(monitor);
    int result = fDisplay.Enter(index > 0 ? index : 0, static_cast<HWND>(fSaved.window), wanted);
    if (result != 0)
        return result;
    // On success the target takes the display's bounds and window; the next outermost BeginFrame
    // takes the context afresh.
    fTarget.rect = fDisplay.GetBounds();
    fTarget.window = fDisplayWindow->GetWindow();
    fFrameDC = nullptr;
    fRenderer = &fSoftware;
    fSoftware.SetBounds(&fTarget.rect);
    return 0;
}

void PWSoftwarePort::DoLeaveFullScreen() { fDisplay.Leave(); }
