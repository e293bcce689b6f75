// The drawing device of the graphics layer. A renderer keeps the viewport and
// frame rectangles, six sixteen-deep matrix stacks, four texture stages, the
// bound buffers and program and a table of resources addressed by ids; back
// ends (software, Direct3D 9, OpenGL) supply the device work through the
// virtual operations. One thread only: the one that owns the port's window.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "framework/core/PWColor.h"
#include "framework/core/PWHashTable.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWRect.h"
#include "framework/core/PWString.h"
#include "framework/files/PWPath.h"
#include "graphics/PWMatrix.h"
#include "graphics/PWRenderResource.h"

class PWImage;
class PWDIBImage;
class PWRenderer;
struct PWPixMap;

// Objects that keep resources in a renderer: told when it goes away (or its
// resources are released), possibly more than once.
class PWRendererClient {
public:
    PWRendererClient() : fRenderer(nullptr) {}
    PWRendererClient(const PWRendererClient &) = delete;
    PWRendererClient &operator=(const PWRendererClient &) = delete;
    virtual ~PWRendererClient();
    virtual void SetRenderer(PWRenderer *renderer);
    virtual void RendererGone() = 0;

    PWRenderer *GetRenderer() const { return fRenderer; }

protected:
    PWRenderer *fRenderer;
};

struct PWRendererInfo {
    int32_t maxTextureWidth;
    int32_t maxTextureHeight;
    int32_t maxVolumeExtent;
    uint32_t capabilities;  // 0x80 fragment programs, 0x100 vertex programs
    int32_t maxTextureStages;
    int32_t apiVersion;
    PWString description;
    PWString extensions;

    PWRendererInfo() { Clear(); }
    void Clear();
};

struct PWTextureStage {
    PWRenderTexture *texture;
    int32_t mode;  // 10 replace, 20 modulate, else the stage number
    PWColor32 colour;
};

struct PWRendererMatrixStack {
    PWMatrix4 matrices[16];
    int32_t dirty;
    int32_t top;  // 0..15
};

struct PWImageCacheEntry {
    int32_t depth;
    int32_t rowBytes;
    int32_t width;
    int32_t height;
    const uint8_t *pixels;
    const void *palette;
    int32_t textureId;
    int32_t age;
};

// Flags of BeginDrawing.
enum : uint32_t {
    kPWDrawClear = 1,
    kPWDrawDeviceFrame = 2,
};

// Blend modes of SetBlendMode.
enum : int32_t {
    kPWBlendOff = 0,
    kPWBlendAlpha = 1,
    kPWBlendAlphaOver = 2,
    kPWBlendScreen = 3,
    kPWBlendColourOver = 4,
    kPWBlendAdd = 5,
    kPWBlendErase = 6,
};

// Matrix stacks.
enum : int32_t {
    kPWStackCamera = 0,
    kPWStackModel = 1,
    kPWStackTexture0 = 2,  // to 5, one per texture stage
};

// Primitive types.
enum : int32_t {
    kPWLineStrip = 1,
    kPWLineList = 2,
    kPWTriangleStrip = 3,
    kPWTriangleFan = 4,
    kPWTriangleList = 5,
    kPWPoints = 6,
};

// Filled by callers of DrawParticles.
struct PWParticleArrays {
    int32_t reserved0;
    const float *positions;
    int32_t positionStride;
    const PWColor32 *colours;  // null: white
    int32_t colourStride;
    const float *widths;  // null: the heights, or 1
    int32_t widthStride;
    const float *heights;  // null: the widths, or 1
    int32_t heightStride;
    int32_t reserved1;
    int32_t reserved2;
    const float *angles;  // radians; null: none
    int32_t angleStride;
};

// Where texture files come from: PWInstallFileSystemImages installs the
// virtual file system's loader; the default reads a native file named by the
// path and decodes BMP. With background, kPWErrPending while the file is
// still being fetched. On 0 *out holds one reference for the caller.
typedef int (*PWTextureImageLoader)(const PWPath &path, bool background, PWImage **out);
void PWSetTextureImageLoader(PWTextureImageLoader loader);
int PWLoadTextureImage(const PWPath &path, bool background, PWImage **out);

class PWRenderer {
public:
    PWRenderer();
    PWRenderer(const PWRenderer &) = delete;
    PWRenderer &operator=(const PWRenderer &) = delete;

    // ---- virtual operations, in this order ----
    virtual ~PWRenderer();
    virtual PWRenderer *AsGLRenderer() { return nullptr; }
    virtual PWRenderer *AsD3D9Renderer() { return nullptr; }
    virtual void SetTextureOption(bool on) { fTextureOption = on; }
    virtual void Describe(PWString *out) = 0;
    virtual void SetClearColor(PWColor32 colour) { fClearColor = colour; }
    // Clears the device frame within the device viewport; null: the clear colour.
    virtual void Clear(const PWColor32 *colour) = 0;
    virtual bool BeginDrawing(uint32_t flags);
    virtual void EndDrawing();
    virtual int GrabFrame(PWImage *image);
    virtual int ReadFrame(PWPixMap *map, const PWRect *rect);
    virtual void SetBounds(const PWRect *rect);
    virtual void SetViewport(const PWRect *rect);
    virtual void GetSize(int32_t out[2], bool frame);
    virtual void SetMaxFrameSize(int32_t width, int32_t height);
    virtual void SetDepthTest(bool, bool) {}
    virtual void SetLighting(bool) {}
    virtual void EnableLight(int32_t, bool) {}
    virtual void SetPointLight(int32_t, const PWVector3 *, float) {}
    virtual void SetSpotLight(int32_t, const PWVector3 *, const PWVector3 *, float, float, float) {}
    virtual void SetDirectionalLight(int32_t, const PWVector3 *) {}
    virtual void SetLightColors(int32_t, const PWColor32 *, const PWColor32 *, const PWColor32 *) {}
    virtual int32_t CacheImageTexture(PWImage *image, uint32_t options);
    virtual void DrawImage(PWImage *image, uint32_t options, const PWDRect *rect);
    virtual void LoadIdentity(int32_t stack);
    virtual void Scale(int32_t stack, float x, float y, float z);
    virtual void Translate(int32_t stack, float x, float y, float z);
    virtual void Rotate(int32_t stack, float x, float y, float z, float degrees);
    virtual void MultMatrix(int32_t stack, const float m[16]);
    virtual void PushMatrix(int32_t stack);
    virtual void PopMatrix(int32_t stack);
    virtual void LoadMatrix(int32_t stack, const float m[16]);
    virtual void TransformPoints(const float in[3], float out[3]);
    virtual void GetViewAxes(PWVector3 *right, PWVector3 *up, PWVector3 *forward);
    virtual void ReleaseDeviceObjects();
    virtual PWRenderTexture *BindTexture(int32_t id, int32_t stageOrMode);
    virtual bool SetTextureFilter(bool smooth);
    virtual void SetPointSize(float size) { fPointSize = size; }
    virtual void SetLineWidth(float width) { fLineWidth = width; }
    virtual float GetMaxLineWidth() { return 0.0f; }
    virtual void SetBlendMode(int32_t mode) = 0;
    virtual void SetColorMask(bool, bool, bool, bool) {}
    virtual void BeginRenderToTexture(const int32_t size[2], int32_t textureId, uint32_t options);
    virtual void EndRenderToTexture();
    virtual void ReleaseResource(int32_t id);
    virtual int DrawCachedGeometry(int32_t id, float opacity);
    virtual int32_t CreateStreamSet(const int32_t ids[4]);
    virtual void PrepareBufferWrite(PWRenderBuffer *buffer);
    virtual void DrawTexture(int32_t id, const PWDRect *rect, const PWColor32 *colour);
    virtual void DrawIndexed(int32_t, int32_t, int32_t) {}
    virtual void SetColor(PWColor32 colour) { SetStageColor(0, colour); }
    virtual void SetStageColor(int32_t, PWColor32) {}
    virtual int SetStageAlphaOp(int32_t stage, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3);
    virtual int SetStageColorOp(int32_t stage, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3);
    virtual void CommitMatrices();
    virtual void SetDeviceViewport(const PWRect *rect) = 0;
    virtual void ReleaseOwnedResources();
    virtual int ReadPixels(PWPixMap *dest, const PWRect *source, const PWRect *destRect) = 0;
    virtual intptr_t PushConstantColor(const PWColor32 *) { return 0; }
    virtual void PopConstantColor(intptr_t) {}
    virtual void BeginPaletteLookup(PWRenderTexture *) {}
    virtual void EndPaletteLookup() {}
    virtual int PrepareStreamSet(PWRenderStreamSet *set) = 0;
    virtual int CreateDeviceProgram(PWRenderProgram *program) = 0;
    virtual int CreateDeviceTexture(PWRenderTexture *texture, PWImage *image) = 0;
    virtual void BindDeviceProgram(PWRenderProgram *) {}
    virtual void UnbindDeviceProgram(PWRenderProgram *) {}
    virtual void EnableTextureStage(int32_t) {}
    virtual void DisableTextureStage(int32_t) {}
    virtual int CreateDeviceBuffer(PWRenderBuffer *buffer);
    virtual void MapBuffer(PWRenderBuffer *) {}
    virtual void UnmapBuffer(PWRenderBuffer *) {}
    virtual void BindBuffer(PWRenderBuffer *, int32_t, bool) {}
    virtual void UnbindBuffer(PWRenderBuffer *) {}
    virtual void BindStreamSet(PWRenderStreamSet *) {}
    virtual void UnbindStreamSet(PWRenderStreamSet *) {}
    virtual void DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool flag) = 0;
    virtual void DrawQuad(const PWDRect *rect);
    virtual PWRenderTexture *NewTexture() = 0;
    virtual PWRenderProgram *NewProgram() { return nullptr; }
    virtual PWRenderBuffer *NewBuffer();
    virtual void ViewportChanged() {}
    virtual int DeviceBeginFrame() { return 0; }
    virtual void DeviceEndFrame() {}
    virtual int UpdateTexture(PWRenderTexture *texture, PWImage *image) = 0;

    // ---- cameras and rectangles ----
    // Mode 2 fits, 3 fills the unit square to the frame's aspect; top-left
    // puts the origin at the top-left corner with y growing downward.
    void SetOrthoCamera(int32_t mode, bool topLeft);
    void SetCamera(const PWCamera *camera, const PWVector2 *offset);
    void BlendZoomCamera(const PWCamera *camera, const PWVector3 *point, float ex, float ey, float weight,
                         bool uniform);
    void ClearToColor(const PWColor &colour);
    bool GetVisibleRect(PWRect *out);
    bool IsFrameLimited() const;
    void GetFrameRect(PWRect *out, bool relative) const;
    void GetViewport(PWRect *out) const { *out = fViewport; }
    const PWRect &GetBounds() const { return fBounds; }
    bool PointToFrame(int32_t x, int32_t y, int32_t out[2]) const;
    bool PointToUnitFrame(int32_t x, int32_t y, float out[2]) const;
    void ProjectPoints(const float *in, float *out, int32_t count, int32_t strideBytes);
    float GetDepth(const PWVector3 *point);

    // ---- matrices ----
    const PWMatrix4 &TopMatrix(int32_t stack) const { return fStacks[stack].matrices[fStacks[stack].top]; }
    int32_t StackDepth(int32_t stack) const { return fStacks[stack].top; }
    bool IsStackDirty(int32_t stack) const { return fStacks[stack].dirty != 0; }
    const PWMatrix4 &CombinedMatrix() const { return fCombined; }

    // ---- resources ----
    bool HasResource(int32_t id) const { return GetResource(id) != nullptr; }
    PWRenderResource *GetResource(int32_t id) const;
    PWRenderTexture *GetTextureResource(int32_t id) const;
    PWRenderBuffer *GetBufferResource(int32_t id) const;
    PWRenderProgram *GetProgramResource(int32_t id) const;
    PWRenderStreamSet *GetStreamSetResource(int32_t id) const;
    int32_t ResourceCount() const { return fResources.Count(); }

    int32_t CreateTextureFromImage(PWImage *image, uint32_t options);
    int32_t CreateTextureForImage(PWImage *image, uint32_t options);
    int32_t CreateEmptyTexture(uint32_t options, int32_t width, int32_t height, int32_t layers);
    int32_t CreateTextureFromFile(const PWPath &path, uint32_t options);
    int32_t ReserveTexture(int32_t size, float softness, uint32_t options);
    int32_t CreateSolidTexture(const PWColor32 *colour, uint32_t options);
    int32_t GetDefaultTexture();
    PWRenderTexture *GetTexture(int32_t id);
    bool GetTextureInfo(int32_t id, int32_t *width, int32_t *height, int32_t *layers);
    void UnbindTexture(int32_t stage);
    const PWTextureStage &Stage(int32_t stage) const { return fStages[stage]; }
    const PWImageCacheEntry &CacheEntry(int32_t i) const { return fImageCache[i]; }

    int32_t CreateProgram(const PWString *text, int32_t kind);
    PWRenderProgram *BindProgram(int32_t id);
    void UnbindProgram();

    // ---- buffers and drawing ----
    int32_t CreateBuffer(uint32_t format, int32_t count, int32_t set1, int32_t set2, int32_t set3);
    int LockBuffer(int32_t id, PWVertexAccess **record, PWRenderBuffer **buffer);
    void UnlockBuffer(int32_t id);
    int WriteBuffer(int32_t id, const void *data);
    int32_t LockVertices(uint32_t format, int32_t count, PWVertexAccess **record);
    void UnlockVertices(int32_t id) { UnlockBuffer(id); }
    PWRenderBuffer *BindVertexBuffer(int32_t id, int32_t stride);
    PWRenderBuffer *BindIndexBuffer(int32_t id, int32_t stride);
    void UnbindVertexBuffer();
    void UnbindIndexBuffer();
    void BindStreamSetId(int32_t id);
    void UnbindStreamSetId();
    void DrawVertexBuffer(int32_t type, int32_t id, int32_t texture, const PWColor32 *colour, int32_t first,
                          int32_t count, int32_t stride, bool flag);
    void DrawIndexedBuffers(int32_t type, int32_t vertexId, int32_t indexId, int32_t count);
    void DrawTexturedIndexed(int32_t type, int32_t vertexId, int32_t indexId, int32_t texture,
                             const PWColor32 *colour, int32_t count);
    void DrawParticles(const PWParticleArrays *arrays, int32_t count, const PWColor32 *tint, int32_t first,
                       int32_t step, bool perspective, float angle);
    PWRenderBuffer *BoundVertexBuffer() const { return fVertexBuffer; }
    PWRenderBuffer *BoundIndexBuffer() const { return fIndexBuffer; }
    PWRenderStreamSet *BoundStreamSet() const { return fStreamSet; }
    PWRenderProgram *BoundProgram() const { return fProgram; }
    int32_t SharedBufferId(int32_t i) const { return fSharedBuffers[i]; }

    // ---- state ----
    PWRendererInfo &Info() { return fInfo; }
    PWColor32 GetClearColor() const { return fClearColor; }
    float GetPointSize() const { return fPointSize; }
    float GetLineWidth() const { return fLineWidth; }
    int32_t GetColourOrder() const { return fColourOrder; }
    int32_t GetNestingCount() const { return fNesting; }
    bool IsDeviceFrameOpen() const { return fDeviceFrameOpen; }
    int32_t RenderTextureId() const { return fRTTextureId; }
    int32_t ClientCount() const { return fClients.Count(); }

    // Puts a new texture into the table; its id.
    int32_t AddTexture(PWRenderTexture *texture) { return AddResource(texture, kPWKindTexture); }

    // Texture option 0x800 is dropped while the option switch is off.
    uint32_t ApplyOptionRule(uint32_t options) const { return fTextureOption ? options : options & ~0x800u; }

protected:
    friend class PWRendererClient;
    // The kind is kept in the table entry, so that typed lookups need no
    // run-time type information.
    enum { kPWKindTexture = 1, kPWKindBuffer, kPWKindProgram, kPWKindStreamSet };
    int32_t AddResource(PWRenderResource *resource, uint32_t kind);
    PWRenderResource *ResourceOfKind(int32_t id, uint32_t kind) const;
    // The base bookkeeping of render to texture.
    void BeginRenderTarget(int32_t x, int32_t y, int32_t width, int32_t height, int32_t textureId,
                           uint32_t options);
    void RecomputeFrame();
    bool LoadTextureImage(PWRenderTexture *texture);
    void ReleaseCacheEntry(PWImageCacheEntry *entry);
    void RemoveOwned(int32_t *id);
    PWMatrix4 &Top(int32_t stack) { return fStacks[stack].matrices[fStacks[stack].top]; }
    void MarkDirty(int32_t stack) { fStacks[stack].dirty = 1; }
    void DrawClampedPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool flag);
    // The buffer of the id with its device buffer made and filled from the
    // system copy when it has none yet; null for an unknown id, or when that
    // upload cannot lock the buffer.
    PWRenderBuffer *UploadedBuffer(int32_t id);

    PWRendererInfo fInfo;
    PWTextureStage fStages[4];
    PWRenderProgram *fProgram;
    PWRenderBuffer *fVertexBuffer;
    PWRenderBuffer *fIndexBuffer;
    PWRenderStreamSet *fStreamSet;
    int32_t fColourOrder;  // 4 as PWColor32 stores, 1 red and blue exchanged
    PWHashTable fResources;
    float fPointSize;
    float fLineWidth;
    float fHalfExtentX;
    float fHalfExtentY;
    int32_t fMaxFrameWidth;
    int32_t fMaxFrameHeight;
    bool fTextureOption;
    int32_t fSharedBuffers[6];
    int32_t fNextSharedBuffer;
    PWRendererMatrixStack fStacks[6];
    PWMatrix4 fCombined;
    PWRect fViewport;
    PWRect fBounds;
    PWRect fFrame;
    PWImageCacheEntry fImageCache[4];
    bool fNativePalette;
    int32_t fRTWidth;
    int32_t fRTHeight;
    int32_t fRTX;
    int32_t fRTY;
    int32_t fRTTextureId;
    uint32_t fRTOptions;
    PWRect fRTSavedViewport;
    int32_t fNesting;
    bool fDeviceFrameOpen;
    PWPtrArray fClients;
    PWColor32 fClearColor;
    PWRenderTexture *fDefaultTexture;
    int32_t fPaletteProgramIds[2];
    int32_t fPaletteTextureId;
    uint32_t fPaletteStamp;
    PWImage *fConversionImages[2];  // 32-bit stand-ins for palettised images
    int32_t fNextConversionImage;
};

// The next resource id.
int32_t PWNextResourceId();
// Normals of a triangle strip (or fan) through a locked buffer: cross
// products of neighbouring edges, not normalised.
void PWGenerateNormals(const PWVertexAccess &access, int32_t count, bool fan);
// The procedural disc of ReserveTexture into a 32-bit image (its smaller side).
void PWDrawDisc(PWImage *image, float softness);
