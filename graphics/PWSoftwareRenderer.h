// The 2-D back end: draws into a 32-bit DIB frame with the raster operations
// (fills, scaled blits, wide lines). No depth, lighting, programs or device
// buffers. Windows builds only (the frame is a DIB section).
#pragma once

#include "graphics/PWDIBImage.h"
#include "graphics/PWRenderer.h"

class PWSoftwareTexture : public PWRenderTexture {
public:
    PWSoftwareTexture() : fImage(nullptr) {}
    ~PWSoftwareTexture() override { ReleaseDeviceObject(); }
    bool HasDeviceObject() const override { return fImage != nullptr; }
    void ReleaseDeviceObject() override
    {
        if (fImage)
            fImage->Release();
        fImage = nullptr;
    }

    PWImage *fImage;  // one reference
};

class PWSoftwareRenderer : public PWRenderer {
public:
    PWSoftwareRenderer();
    ~PWSoftwareRenderer() override;

    PWRenderer *AsD3D9Renderer() override { return nullptr; }
    void Describe(PWString *out) override;
    void Clear(const PWColor32 *colour) override;
    void SetBlendMode(int32_t mode) override { fBlitMode = (uint32_t)mode; }
    void BeginRenderToTexture(const int32_t size[2], int32_t textureId, uint32_t options) override;
    void EndRenderToTexture() override;
    void DrawTexture(int32_t id, const PWDRect *rect, const PWColor32 *colour) override;
    void SetDeviceViewport(const PWRect *rect) override;
    int ReadPixels(PWPixMap *dest, const PWRect *source, const PWRect *destRect) override;
    int PrepareStreamSet(PWRenderStreamSet *) override;
    int CreateDeviceProgram(PWRenderProgram *) override;
    int CreateDeviceTexture(PWRenderTexture *texture, PWImage *image) override;
    void DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool flag) override;
    PWRenderTexture *NewTexture() override { return new PWSoftwareTexture(); }
    void ViewportChanged() override { fDirty = true; }
    int DeviceBeginFrame() override;
    int UpdateTexture(PWRenderTexture *texture, PWImage *image) override { return CreateDeviceTexture(texture, image); }
    virtual int BackEndSetup();

    PWDIBImage *GetFrameImage() const { return fFrame; }
    PWImage *GetTarget() const { return fTarget; }
    const PWRect &GetClip() const { return fClip; }
    uint32_t GetBlitMode() const { return fBlitMode; }

private:
    PWDIBImage *fFrame;  // follows the viewport
    PWDIBImage *fSolid;  // 2 x 2, the source of untextured quads
    PWImage *fTarget;    // the frame, or the texture drawn into
    PWColor32 fLineTint;
    bool fDirty;
    PWRect fClip;
    uint32_t fBlitMode;
};
