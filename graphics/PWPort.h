// An output port binds a drawing target, owns the renderer that draws into
// it, brackets and presents frames, draws its overlay layer over every frame
// and can take its output to a full-screen window and back. Back ends fill
// in the four pure operations. Windows only; the target window's thread.
#pragma once

#include <stdint.h>

#include "framework/core/PWBroadcaster.h"
#include "framework/core/PWDisplay.h"
#include "framework/core/PWString.h"
#include "framework/core/PWTimer.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWFullscreenWindow.h"
#include "graphics/PWOverlay.h"
#include "graphics/PWPortTarget.h"

class PWRenderer;
class PWImage;
class PWTextSink;
class PWSoftwareRenderer;
struct HMONITOR__;

// DrawFrame flag: do nothing but tick the frame timer.
constexpr uint32_t kPWFrameSkip = 4;
// Overlay id of the console's text.
constexpr int32_t kPWConsoleOverlay = 'cons';

class PWPort : public PWListener {
public:
    PWPort();
    ~PWPort() override;

    void ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *sender) override
    {
        HandleMessage(code, argument, sender);
    }

    // ---- virtual operations, in this order ----
    virtual void HandleMessage(uint32_t code, void *argument, PWBroadcaster *sender);
    virtual void ReleaseTarget();
    // kPWErrParameter for a device context without rectangle, else the back
    // end's answer; a failed target leaves the port without one. *unchanged
    // (may be null) tells that nothing had to be done.
    virtual int SetTarget(void *handle, const PWRect *rect, uint32_t kind, uint32_t options, bool *unchanged);
    virtual void SetClearColor(PWColor32 colour);
    virtual void DrawFrame(PWImage *image, PWTextSink *console, int32_t timeMs, uint32_t flags);
    virtual void SetTextureOption(bool on);
    virtual void Invalidate(bool now);
    virtual HMONITOR__ *GetMonitor();
    virtual PWPort *AsGLPort() { return nullptr; }
    virtual PWRenderer *GetGLRenderer() { return nullptr; }
    virtual PWPort *AsD3D9Port() { return nullptr; }
    virtual PWRenderer *GetD3D9Renderer() { return nullptr; }
    virtual PWPort *AsSoftwarePort() { return nullptr; }
    virtual PWSoftwareRenderer *GetSoftwareRenderer() { return nullptr; }
    virtual int GrabFrame(PWImage *image);
    virtual int AddOverlayImage(PWImage *image, const PWOverlayParams &params, const PWString *link);
    virtual int AddOverlayFile(const PWPath &path, const PWOverlayParams &params, const PWString *link);
    virtual int32_t RemoveOverlay(int32_t id) { return fOverlays.RemoveById(id); }
    virtual int32_t CountOverlays(int32_t id) { return fOverlays.CountById(id); }
    virtual bool HitTestOverlay(int32_t x, int32_t y, int32_t *id, PWString *link)
    {
        return fOverlays.HitTest(x, y, id, link);
    }
    virtual HWND__ *GetWindow() { return static_cast<HWND__ *>(fTarget.window); }
    virtual HDC__ *GetDC() { return static_cast<HDC__ *>(fTarget.dc); }
    virtual bool IsFullScreen() { return (fTarget.kind & kPWTargetFullScreen) != 0; }
    virtual bool HasSavedTarget() { return fSaved.kind != 0; }
    virtual void SetMaxFrameSize(int32_t width, int32_t height);
    virtual bool IsHidden(int32_t nowMs);
    virtual bool BeginFrame();
    virtual void EndFrame();
    virtual void SetPixelDoubling(bool on) { fPixelDoubling = on; }
    virtual int EnterFullScreen(HMONITOR__ *monitor, const PWDisplayMode &mode);
    virtual void LeaveFullScreen();
    virtual bool CheckContext(bool) { return false; }
    virtual void DescribeRenderer(PWString *out);
    virtual void *GetEngineTarget(uint32_t *kind) = 0;
    virtual int DoEnterFullScreen(HMONITOR__ *monitor, const PWDisplayMode &mode) = 0;
    virtual void DoLeaveFullScreen() = 0;
    // The back end makes or re-makes its device for the current target.
    virtual int ApplyTarget(const PWPortTarget &old) = 0;

    // ---- state ----
    const PWPortTarget &Target() const { return fTarget; }
    const PWPortTarget &SavedTarget() const { return fSaved; }
    PWRenderer *CurrentRenderer() const { return fRenderer; }
    PWOverlayLayer &Overlays() { return fOverlays; }
    PWFullscreenWindow &FullscreenWindow() { return fFullscreen; }
    int32_t ClearCountdown() const { return fClearCountdown; }
    int32_t FrameDepth() const { return fFrameDepth; }
    bool PixelDoubling() const { return fPixelDoubling; }

protected:
    // Where the frame image goes in unit coordinates, for an image (or null).
    void PlaceImage(const PWImage *image, PWDRect *out) const;
    void ShowConsole(PWTextSink *console);

    PWOverlayLayer fOverlays;
    PWPortTarget fSaved;
    PWPortTarget fTarget;
    int32_t fMaxFrameWidth;
    int32_t fMaxFrameHeight;
    PWFullscreenWindow fFullscreen;
    bool fTextureOption;
    PWTimer fFrameTimer;
    int32_t fClearCountdown;
    int32_t fFrameDepth;
    int32_t fLastVisibilityTest;
    bool fHidden;
    PWDIBImage *fFrameImage;  // counted: one reference, made with the port
    bool fPixelDoubling;
    PWRenderer *fRenderer;
    int32_t fConsoleStamp;
};
