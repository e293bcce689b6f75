// The output port that draws through a Direct3D 9 device of its own, made
// for the target window and re-used with Reset while the window stays the
// same, or through a device the caller owns (target kind 0x20). A lost
// device draws no frames until it can be reset, nor does one whose reset
// failed. Windows only.
#pragma once

#include <d3d9.h>

#include "graphics/PWD3D9Renderer.h"
#include "graphics/PWPort.h"

class PWD3D9Port : public PWPort {
public:
    PWD3D9Port();
    ~PWD3D9Port() override;

    void ReleaseTarget() override;
    PWPort *AsD3D9Port() override { return this; }
    PWRenderer *GetD3D9Renderer() override { return &fD3D9; }
    bool BeginFrame() override;
    void *GetEngineTarget(uint32_t *kind) override;
    int DoEnterFullScreen(HMONITOR__ *monitor, const PWDisplayMode &mode) override;
    void DoLeaveFullScreen() override;
    int ApplyTarget(const PWPortTarget &old) override;

    PWD3D9Renderer &Renderer() { return fD3D9; }
    IDirect3DDevice9 *GetDevice() const { return fDevice; }
    const D3DPRESENT_PARAMETERS &PresentParameters() const { return fParameters; }
    // Resets of the own device that failed in a row at the start of a frame;
    // 0 again after one succeeds or a device is made.
    int32_t FailedResets() const { return fFailedResets; }

private:
    // The renderer lets go of the device, which is released.
    void DropDevice();
    void ReleaseAll();

    PWD3D9Renderer fD3D9;
    D3DPRESENT_PARAMETERS fParameters;
    IDirect3DDevice9 *fDevice;
    IDirect3D9 *fObject;
    void *fReserved;
    int32_t fFailedResets;
};
