/*
 * Drives one drawing target: SetTarget fills it and hands it to ApplyTarget, the renderer current
 * after that draws the frames, and the overlay list follows that renderer. BeginFrame and EndFrame
 * nest by a depth counter, so only the outermost pair starts and ends drawing, and a countdown
 * decides which frames clear. Full screen keeps the windowed target in fSaved; LeaveFullScreen
 * restores it through SetTarget, and ReleaseTarget leaves full screen first. fHidden caches the
 * visibility test for up to a second.
 */
#include "graphics/PWPort.h"

#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWOSServices.h"
#include "framework/core/PWTextSink.h"
#include "graphics/PWRenderer.h"

// fHidden starts true so the first IsHidden runs a real test; the frame image created here is
// released in the destructor.
PWPort::PWPort()
    : fMaxFrameWidth(0),
      fMaxFrameHeight(0),
      fTextureOption(true),
      fClearCountdown(0),
      fFrameDepth(0),
      fLastVisibilityTest(0),
      fHidden(true),
      fFrameImage(new PWDIBImage()),
      fPixelDoubling(false),
      fRenderer(nullptr),
      fConsoleStamp(0)
{
    PWClearPortTarget(&fSaved);
    PWClearPortTarget(&fTarget);
    // Makes this port a listener of fFullscreen, which lets HandleMessage receive
    // kPWFullscreenRedraw.
    fFullscreen.AddListener(this);
}

PWPort::~PWPort()
{
    fFrameImage->Release();
    fOverlays.SetRenderer(nullptr);
}

void PWPort::HandleMessage(uint32_t code, void *argument, PWBroadcaster *)
{
    // A non-null argument asks for an immediate clear rather than only scheduled ones.
    if (code == kPWFullscreenRedraw)
        Invalidate(argument != nullptr);
}

int PWPort::SetTarget(void *handle, const PWRect *rect, uint32_t kind, uint32_t options, bool *unchanged)
{
    PWPortTarget old = fTarget;
    PWClearPortTarget(&fTarget);
    // On failure the target is left cleared, while the renderer and overlays stay as they were.
    int result = PWFillPortTarget(&fTarget, handle, rect, kind, options);
    if (result != 0) {
        PWClearPortTarget(&fTarget);
        return result;
    }
    // The early return for an unchanged offscreen target skips ApplyTarget, so the renderer,
    // overlays and fHidden are kept.
    if (handle && kind == old.kind && fTarget.dc && (kind & kPWTargetOffscreen) &&
        memcmp(&fTarget.rect, &old.rect, sizeof old.rect) == 0 && fTarget.options == old.options) {
        if (unchanged)
            *unchanged = true;
        return 0;
    }
    if (unchanged)
        *unchanged = false;
    // ApplyTarget is given the previous target; if it fails, nothing can draw until the next
    // successful SetTarget.
    result = ApplyTarget(old);
    if (result != 0) {
        PWClearPortTarget(&fTarget);
        fRenderer = nullptr;  // nothing can be drawn without a target
    } else
        Invalidate(true);
    fOverlays.SetRenderer(fRenderer);
    // Forces the next IsHidden call to test again.
    fHidden = true;
    return result;
}

void PWPort::ReleaseTarget()
{
    // Must come first: leaving full screen restores the saved target through SetTarget, and this
    // method then clears whatever target that set.
    LeaveFullScreen();
    if (fRenderer) {
        fRenderer->ReleaseDeviceObjects();
        fRenderer = nullptr;
    }
    fConsoleStamp = 0;
    fPixelDoubling = false;
    PWPortTarget old = fTarget;
    PWClearPortTarget(&fSaved);
    PWClearPortTarget(&fTarget);
    // The result is ignored; the port is reset below whatever it returns.
    if (old.kind != 0) {
        ApplyTarget(old);
        // Back ends make their renderer current there; without a target
        // there is none.
        fRenderer = nullptr;
    }
    fOverlays.SetRenderer(nullptr);
    fClearCountdown = 2;
    fFrameDepth = 0;
    fTextureOption = true;
    fFrameTimer.Reset();
    fLastVisibilityTest = 0;
    fHidden = true;
    fMaxFrameWidth = fMaxFrameHeight = 0;
    fFrameImage->FreePixels();
}

void PWPort::SetClearColor(PWColor32 colour)
{
    if (fRenderer)
        fRenderer->SetClearColor(colour);
}

void PWPort::SetTextureOption(bool on)
{
    fTextureOption = on;
    if (fRenderer)
        fRenderer->SetTextureOption(on);
}

void PWPort::SetMaxFrameSize(int32_t width, int32_t height)
{
    fMaxFrameWidth = width;
    fMaxFrameHeight = height;
    if (fRenderer)
        fRenderer->SetMaxFrameSize(width, height);
}

void PWPort::DescribeRenderer(PWString *out)
{
    if (fRenderer)
        fRenderer->Describe(out);
    else
        out->Clear();
}

HMONITOR__ *PWPort::GetMonitor()
{
    if (fTarget.dc)
        return GetMonitorOfDC(static_cast<HDC__ *>(fTarget.dc));
    return GetMonitorOfWindow(static_cast<HWND__ *>(fTarget.window));
}

bool PWPort::BeginFrame()
{
    // Inner calls only count the depth and report success, because the outermost call has already
    // started drawing.
    if (++fFrameDepth > 1)
        return true;
    if (!fRenderer) {
        fFrameDepth = 0;
        return false;
    }
    bool clear = false;
    // Always-clear targets clear every frame. Otherwise, while the countdown runs, each outermost
    // frame clears only when the renderer is frame-limited, and every outermost frame lowers the
    // count.
    if (fTarget.kind & kPWTargetAlwaysClear) {
        clear = true;
    } else if (fClearCountdown > 0) {
        clear = fRenderer->IsFrameLimited();
        fClearCountdown--;
    }
    // Even a failed BeginDrawing is paired with EndDrawing before the depth is reset.
    if (!fRenderer->BeginDrawing(clear ? kPWDrawClear | kPWDrawDeviceFrame : kPWDrawDeviceFrame)) {
        fRenderer->EndDrawing();
        fFrameDepth = 0;
        return false;
    }
    return true;
}

void PWPort::EndFrame()
{
    // With depth 0 nothing happens, so a stray EndFrame after a failed BeginFrame is harmless.
    if (fFrameDepth == 1) {
        if (fRenderer)
            fRenderer->EndDrawing();
        fFrameDepth = 0;
    } else if (fFrameDepth > 1) {
        fFrameDepth--;
    }
}

void PWPort::Invalidate(bool now)
{
    bool context = false;
    if (now) {
        // When this first call returns true, CheckContext(true) follows at the end.
        context = CheckContext(false);
        // The immediate clear happens only outside a frame, so it cannot break into one already
        // open.
        if (fRenderer && fFrameDepth == 0 && fRenderer->BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame))
            fRenderer->EndDrawing();
    }
    // The next six outermost frames may clear.
    fClearCountdown = 6;
    if (context)
        CheckContext(true);
}

void PWPort::PlaceImage(const PWImage *image, PWDRect *out) const
{
    *out = PWDRect{0.0, 0.0, 1.0, 1.0};
    if (!image || !fRenderer)
        return;
    int32_t size[2];
    fRenderer->GetSize(size, true);
    if (size[0] <= 0 || size[1] <= 0)
        return;
    const double d = fPixelDoubling ? 2.0 : 1.0;
    const PWPixMap *map = image->GetPixMap();
    // A 400x300 image in an 800x600 view gives ex = ey = 0.25, so 0.25..0.75; with doubling it
    // gives 0..1. A larger image gives negative margins.
    const double ex = (1.0 - d * map->width / size[0]) / 2.0, ey = (1.0 - d * map->height / size[1]) / 2.0;
    *out = PWDRect{ex, ey, 1.0 - ex, 1.0 - ey};
}

void PWPort::ShowConsole(PWTextSink *console)
{
    // The console is redrawn only when its change stamp moves.
    if (!console || !fRenderer || console->ChangeStamp() == fConsoleStamp)
        return;
    fOverlays.RemoveById(kPWConsoleOverlay);
    // The stamp is recorded before the extent is checked, so a failed extent or an empty cut
    // leaves no console overlay until the console changes again.
    fConsoleStamp = console->ChangeStamp();
    PWRect area;
    if (console->GetExtent(&area) != 0)
        return;
    int32_t size[2];
    fRenderer->GetSize(size, true);
    const PWRect limit = {0, 0, size[0] - 1, size[1] - 1};
    PWRect cut;
    PWIntersectRects(&area, &limit, &cut);
    if (cut.right <= cut.left || cut.bottom <= cut.top)
        return;
    PWDIBImage *image = new PWDIBImage();
    if (image->Allocate(cut.right - cut.left, cut.bottom - cut.top, 8) != 0) {
        image->Release();
        return;
    }
    const PWPixMap *map = image->GetPixMap();
    for (int32_t y = 0; y < map->height; y++)
        memset(map->RowAddress(y), image->GetDrawPixel(), (size_t)map->width);
    PWRect drawn = {0, 0, map->width, map->height};
    console->Draw(image, &drawn);
    PWOverlayParams params = {};
    params.hold = 5000.0f;
    params.maxAlpha = 1.0f;
    params.zoom = -1.0f;
    params.id = kPWConsoleOverlay;
    params.blendMode = 3;
    PWString link;
    fOverlays.Add(image, nullptr, params, &link);
}

void PWPort::DrawFrame(PWImage *image, PWTextSink *console, int32_t timeMs, uint32_t flags)
{
    // The timer ticks even for skipped frames.
    fFrameTimer.Tick(timeMs);
    if ((flags & kPWFrameSkip) || !BeginFrame())
        return;
    PWDRect place;
    // The placement is computed and passed to the overlays even with no image; it is then the unit
    // square.
    PlaceImage(image, &place);
    if (image) {
        fRenderer->SetBlendMode(kPWBlendOff);
        fRenderer->DrawImage(image, 3, &place);
    }
    ShowConsole(console);
    fOverlays.Draw(timeMs, place);
    EndFrame();
}

bool PWPort::IsHidden(int32_t nowMs)
{
    // An empty target always counts as hidden.
    if (fTarget.Width() <= 0 || fTarget.Height() <= 0) {
        fHidden = true;
        return true;
    }
    // A visible result is reused for under 1000 ms; a clock that goes backwards, or a hidden
    // state, forces a new test.
    if (!fHidden && nowMs >= fLastVisibilityTest && nowMs - fLastVisibilityTest < 1000)
        return false;
    fLastVisibilityTest = nowMs;
    // With no window the port counts as visible; an always-clear window keeps its last state, but
    // the test time still moves forward.
    if (!fTarget.window)
        fHidden = false;
    else if (fTarget.kind & kPWTargetAlwaysClear)
        return fHidden;
    else
        fHidden = !IsWindowVisibleOnScreen(fTarget.window);
    return fHidden;
}

int PWPort::EnterFullScreen(HMONITOR__ *monitor, const PWDisplayMode &mode)
{
    // Refused while in full screen, while a windowed target is saved, or inside a frame.
    if (IsFullScreen() || HasSavedTarget() || fFrameDepth > 0)
        return kPWErrBadState;
    ShowOrHideWindow(fTarget.window, false);
    // Only the options carry over into the full-screen target.
    fSaved = fTarget;
    PWClearPortTarget(&fTarget);
    fTarget.options = fSaved.options;
    int result = DoEnterFullScreen(monitor, mode);
    if (result != 0) {
        // fSaved is already set here, so LeaveFullScreen restores the windowed target.
        LeaveFullScreen();
        return result;
    }
    fTarget.kind |= kPWTargetFullScreen;
    if (fRenderer)
        fRenderer->SetBounds(&fTarget.rect);
    Invalidate(true);
    return 0;
}

void PWPort::LeaveFullScreen()
{
    if (!HasSavedTarget())
        return;
    DoLeaveFullScreen();
    const PWPortTarget saved = fSaved;
    ShowOrHideWindow(saved.window, true);
    SetTarget(saved.handle, &saved.rect, saved.kind, saved.options, nullptr);
    PWClearPortTarget(&fSaved);
}

int PWPort::GrabFrame(PWImage *image)
{
    // BeginFrame fails whenever there is no renderer, so fRenderer is non-null below.
    if (!BeginFrame())
        return kPWErrInternal;
    int result = fRenderer->GrabFrame(image);
    EndFrame();
    return result;
}

int PWPort::AddOverlayImage(PWImage *image, const PWOverlayParams &params, const PWString *link)
{
    // Only one source is given: the image here, the path in AddOverlayFile.
    return fOverlays.Add(image, nullptr, params, link);
}

int PWPort::AddOverlayFile(const PWPath &path, const PWOverlayParams &params, const PWString *link)
{
    return fOverlays.Add(nullptr, &path, params, link);
}
