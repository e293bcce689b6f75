// The output port that needs no device: frames are drawn by the software
// renderer and copied to a window, a device context or a pixel map with one
// copy, or to a DirectDraw primary surface in full screen. The fallback when
// Direct3D 9 cannot be had. Windows only.
#pragma once

#include "graphics/PWDirectDrawDisplay.h"
#include "graphics/PWPort.h"
#include "graphics/PWSoftwareRenderer.h"

class PWSoftwarePort : public PWPort {
public:
    PWSoftwarePort();
    ~PWSoftwarePort() override;

    void ReleaseTarget() override;
    void DrawFrame(PWImage *image, PWTextSink *console, int32_t timeMs, uint32_t flags) override;
    void Invalidate(bool now) override;
    PWPort *AsSoftwarePort() override { return this; }
    PWSoftwareRenderer *GetSoftwareRenderer() override { return &fSoftware; }
    HDC__ *GetDC() override;
    bool BeginFrame() override;
    void EndFrame() override;
    void *GetEngineTarget(uint32_t *kind) override;
    int DoEnterFullScreen(HMONITOR__ *monitor, const PWDisplayMode &mode) override;
    void DoLeaveFullScreen() override;
    int ApplyTarget(const PWPortTarget &old) override;

    int32_t OutputDepth() const { return fOutputDepth; }

private:
    void PaintTargetBlack(HDC__ *dc);

    PWSoftwareRenderer fSoftware;
    PWDirectDrawDisplay fDisplay;
    PWFullscreenWindow *fDisplayWindow;
    HDC__ *fFrameDC;
    int32_t fOutputDepth;
};
