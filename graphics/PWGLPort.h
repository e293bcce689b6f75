// The output port that draws through OpenGL: into the target window (by
// default through a child window of its own that passes input on), a device
// context, an off-screen pbuffer copied into a pixel map at the end of each
// frame, a full-screen window with a changed display mode, or a context the
// caller already has. Windows only; the thread that owns the target window.
#pragma once

#include "graphics/PWGLContext.h"
#include "graphics/PWGLRenderer.h"
#include "graphics/PWPort.h"

class PWGLPort : public PWPort {
public:
    PWGLPort();
    ~PWGLPort() override;

    void ReleaseTarget() override;
    PWPort *AsGLPort() override { return this; }
    PWRenderer *GetGLRenderer() override { return &fGL; }
    void EndFrame() override;
    bool CheckContext(bool) override { return false; }
    // The renderer's context's GL context, kind 0x10.
    void *GetEngineTarget(uint32_t *kind) override;
    int DoEnterFullScreen(HMONITOR__ *monitor, const PWDisplayMode &mode) override;
    void DoLeaveFullScreen() override;
    int ApplyTarget(const PWPortTarget &old) override;

    PWGLRenderer &Renderer() { return fGL; }
    PWGLPbufferContext &PbufferContext() { return fPbuffer; }
    PWGLWindowContext &WindowContext() { return fWindowContext; }
    PWGLFullScreenContext &FullScreenContext() { return fFullContext; }
    PWGLCallerContext &CallerContext() { return fCaller; }

private:
    PWGLRenderer fGL;
    PWGLPbufferContext fPbuffer;
    PWGLWindowContext fWindowContext;
    PWGLFullScreenContext fFullContext;
    PWGLCallerContext fCaller;
};
