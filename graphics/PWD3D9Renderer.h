// The Direct3D 9 back end of the renderer: matrix stacks, texture stages,
// blend modes, lights, buffers and programs mapped onto device state, with
// viewports that reach beyond the render target compensated in the
// projection. The device belongs to the port, or to the caller (target kind
// 0x20), who then brackets the scene and presents. Windows only.
#pragma once

#include <stdint.h>

#include <d3d9.h>

#include "graphics/PWRenderer.h"

class PWD3D9Texture : public PWRenderTexture {
public:
    PWD3D9Texture() : fTexture(nullptr), fFormat(D3DFMT_UNKNOWN) {}
    ~PWD3D9Texture() override { ReleaseDeviceObject(); }
    bool HasDeviceObject() const override { return fTexture != nullptr; }
    void ReleaseDeviceObject() override;

    IDirect3DTexture9 *fTexture;
    D3DFORMAT fFormat;
};

class PWD3D9Buffer : public PWRenderBuffer {
public:
    PWD3D9Buffer() : fVertices(nullptr), fIndices(nullptr), fPool(D3DPOOL_DEFAULT), fFVF(0) {}
    ~PWD3D9Buffer() override { ReleaseDeviceObject(); }
    bool HasDeviceObject() const override { return fVertices || fIndices; }
    void ReleaseDeviceObject() override;
    bool CanRestore() const override { return true; }
    void SetVertexFormat(uint32_t format) override;

    IDirect3DVertexBuffer9 *fVertices;
    IDirect3DIndexBuffer9 *fIndices;
    D3DPOOL fPool;
    DWORD fFVF;
};

// Cached geometry is deleted on device loss.
class PWD3D9Geometry : public PWRenderResource {
public:
    PWD3D9Geometry() : fVertices(nullptr), fFVF(0), fStride(0), fTextureId(0), fType(D3DPT_POINTLIST), fCount(0) {}
    ~PWD3D9Geometry() override { ReleaseDeviceObject(); }
    bool HasDeviceObject() const override { return fVertices != nullptr; }
    void ReleaseDeviceObject() override;

    IDirect3DVertexBuffer9 *fVertices;
    DWORD fFVF;
    int32_t fStride;
    int32_t fTextureId;
    D3DPRIMITIVETYPE fType;
    int32_t fCount;
};

class PWD3D9Program : public PWRenderProgram {};

class PWD3D9Renderer : public PWRenderer {
public:
    PWD3D9Renderer();
    ~PWD3D9Renderer() override;

    // Lets go of a device held before (after releasing the device objects),
    // then takes this one: capabilities, the capability block and the
    // description text. Null leaves the renderer unable to draw.
    void SetDevice(IDirect3DDevice9 *device, HWND window, bool callerOwned);
    IDirect3DDevice9 *GetDevice() const { return fDevice; }
    // A managed, write-only vertex buffer of count x stride bytes; the id, or
    // 0 on failure.
    int32_t CreateCachedGeometry(int32_t textureId, const void *vertices, int32_t stride, int32_t count, DWORD fvf,
                                 int32_t type);

    PWRenderer *AsD3D9Renderer() override { return this; }
    void Describe(PWString *out) override;
    void Clear(const PWColor32 *colour) override;
    bool BeginDrawing(uint32_t flags) override;
    int GrabFrame(PWImage *image) override;
    void SetDepthTest(bool on, bool clear) override;
    void SetLighting(bool on) override;
    void EnableLight(int32_t n, bool on) override;
    void SetPointLight(int32_t n, const PWVector3 *position, float attenuation) override;
    void SetSpotLight(int32_t n, const PWVector3 *position, const PWVector3 *target, float outer, float inner,
                      float attenuation) override;
    void SetDirectionalLight(int32_t n, const PWVector3 *direction) override;
    void SetLightColors(int32_t n, const PWColor32 *diffuse, const PWColor32 *specular,
                        const PWColor32 *ambient) override;
    void SetPointSize(float size) override;
    void SetColorMask(bool red, bool green, bool blue, bool alpha) override;
    void SetBlendMode(int32_t mode) override;
    void BeginRenderToTexture(const int32_t size[2], int32_t textureId, uint32_t options) override;
    void EndRenderToTexture() override;
    int DrawCachedGeometry(int32_t id, float opacity) override;
    void DrawIndexed(int32_t type, int32_t indexId, int32_t count) override;
    void SetStageColor(int32_t stage, PWColor32 colour) override;
    int SetStageAlphaOp(int32_t stage, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3) override;
    int SetStageColorOp(int32_t stage, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3) override;
    void CommitMatrices() override;
    void SetDeviceViewport(const PWRect *rect) override;
    int ReadPixels(PWPixMap *, const PWRect *, const PWRect *) override;
    intptr_t PushConstantColor(const PWColor32 *colour) override;
    void PopConstantColor(intptr_t token) override;
    int PrepareStreamSet(PWRenderStreamSet *set) override;
    int CreateDeviceProgram(PWRenderProgram *program) override;
    int CreateDeviceTexture(PWRenderTexture *texture, PWImage *image) override;
    void BindDeviceProgram(PWRenderProgram *program) override;
    void UnbindDeviceProgram(PWRenderProgram *program) override;
    void EnableTextureStage(int32_t n) override;
    void DisableTextureStage(int32_t n) override;
    int CreateDeviceBuffer(PWRenderBuffer *buffer) override;
    void MapBuffer(PWRenderBuffer *buffer) override;
    void UnmapBuffer(PWRenderBuffer *buffer) override;
    void BindBuffer(PWRenderBuffer *buffer, int32_t stride, bool partOfSet) override;
    void UnbindBuffer(PWRenderBuffer *buffer) override;
    void BindStreamSet(PWRenderStreamSet *set) override;
    void UnbindStreamSet(PWRenderStreamSet *set) override;
    void DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool flag) override;
    PWRenderTexture *NewTexture() override { return new PWD3D9Texture(); }
    PWRenderProgram *NewProgram() override { return new PWD3D9Program(); }
    PWRenderBuffer *NewBuffer() override { return new PWD3D9Buffer(); }
    int DeviceBeginFrame() override;
    void DeviceEndFrame() override;
    int UpdateTexture(PWRenderTexture *texture, PWImage *image) override;
    virtual int BackEndSetup();

    // The projection compensation of the last device viewport.
    float CompensationScaleX() const { return fScaleX; }
    float CompensationScaleY() const { return fScaleY; }
    float CompensationOffsetX() const { return fOffsetX; }
    float CompensationOffsetY() const { return fOffsetY; }
    bool IsViewportEmpty() const { return fViewportEmpty; }

    // Direct3D primitive type and count of a renderer primitive type.
    static void MapPrimitive(int32_t type, int32_t count, D3DPRIMITIVETYPE *out, int32_t *primitives);

private:
    int Upload(PWD3D9Texture *texture, PWImage *image);
    void ApplySamplerStates();
    void SetTextureCoordinateSets(const PWRenderBuffer *buffer);

    bool fSmooth;
    bool fWrap;
    D3DCAPS9 fCaps;
    HWND fWindow;
    IDirect3DSurface9 *fSavedTarget;
    IDirect3DDevice9 *fDevice;
    bool fCallerOwned;
    float fScaleX, fScaleY, fOffsetX, fOffsetY;
    D3DLIGHT9 fLights[4];
    PWRect fSavedBounds;
    IDirect3DVertexBuffer9 *fBoundStreams[4];
    bool fViewportEmpty;  // the clipped device viewport has no area
};
