// The OpenGL back end of the renderer: fixed-function OpenGL 1.x with ARB
// extensions, drawing into whatever context it is attached to. Matrix stacks
// become matrix modes, texture stages texture units with combiners, buffers
// buffer objects (or client arrays), programs ARB fragment programs, and
// palettised images are looked up through a fragment program. It drops its
// device objects when its context says it is closing. Windows only; the
// thread on which the context is current.
#pragma once

#include <windows.h>

#include <GL/gl.h>

#include <stdint.h>

#include "framework/core/PWBroadcaster.h"
#include "graphics/PWRenderer.h"

class PWGLContext;

// Extension bits.
enum : uint32_t {
    kPWGLImaging = 0x1,
    kPWGLFragmentProgram = 0x2,
    kPWGLFragmentShader = 0x4,
    kPWGLVertexProgram = 0x8,
    kPWGLVertexShader = 0x10,
    kPWGLTextureRectangle = 0x20,
    kPWGLRectangleWithoutExtension = 0x40,
    kPWGLMultitexture = 0x80,
    kPWGLPixelBufferObject = 0x100,
    kPWGLClientStorage = 0x200,
    kPWGLVertexBufferObject = 0x400,
    kPWGLNonPowerOfTwo = 0x800,
};

class PWGLTexture : public PWRenderTexture {
public:
    PWGLTexture()
        : fStorageWidth(0), fStorageHeight(0), fStorageDepth(0), fName(0), fTarget(0), fWrap(0), fOwner(nullptr)
    {
    }
    ~PWGLTexture() override;
    bool HasDeviceObject() const override { return fName != 0; }
    void ReleaseDeviceObject() override;

    int32_t fStorageWidth;
    int32_t fStorageHeight;
    int32_t fStorageDepth;
    GLuint fName;
    GLenum fTarget;  // 1-D, 2-D, 3-D or rectangle
    GLenum fWrap;
    HGLRC fOwner;  // the context the name belongs to
};

class PWGLBuffer : public PWRenderBuffer {
public:
    PWGLBuffer() : fName(0), fTarget(0), fUsage(0), fOwner(nullptr) {}
    ~PWGLBuffer() override;
    bool HasDeviceObject() const override { return fName != 0; }
    void ReleaseDeviceObject() override;

    GLuint fName;
    GLenum fTarget;  // array or element array
    GLenum fUsage;   // static or dynamic draw
    HGLRC fOwner;
};

class PWGLProgram : public PWRenderProgram {
public:
    PWGLProgram() : fName(0), fOwner(nullptr) {}
    ~PWGLProgram() override;
    bool HasDeviceObject() const override { return fName != 0; }
    void ReleaseDeviceObject() override;

    GLuint fName;
    HGLRC fOwner;
};

// Display lists cannot be rebuilt: they go with the context.
class PWGLDisplayList : public PWRenderResource {
public:
    PWGLDisplayList() : fName(0), fOwner(nullptr) {}
    ~PWGLDisplayList() override;
    bool HasDeviceObject() const override { return fName != 0; }
    void ReleaseDeviceObject() override;

    GLuint fName;
    HGLRC fOwner;
};

class PWGLRenderer : public PWRenderer, public PWListener {
public:
    PWGLRenderer();
    ~PWGLRenderer() override;

    // No change for the same context. The old one's device objects are
    // released and it is no longer listened to; the new one is listened to
    // and its capabilities read (Setup).
    int AttachContext(PWGLContext *context);
    PWGLContext *GetContext() const { return fContext; }
    // Capabilities, extension list and description of the attached context.
    void Setup();
    bool HasExtension(const char *name) const;
    bool HasExtensionBit(uint32_t bits) const { return (fExtensionBits & bits) != 0; }
    uint32_t ExtensionBits() const { return fExtensionBits; }
    // A display list name in a new resource: the id, or 0 on a GL error.
    int32_t CreateDisplayList();
    GLuint DisplayListName(int32_t id) const;
    int32_t StencilReference() const { return fStencilRef; }

    void ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *sender) override;

    PWRenderer *AsGLRenderer() override { return this; }
    void Describe(PWString *out) override;
    void Clear(const PWColor32 *colour) override;
    bool BeginDrawing(uint32_t flags) override;
    void SetDepthTest(bool on, bool clear) override;
    void SetLighting(bool on) override;
    void EnableLight(int32_t n, bool on) override;
    void SetPointLight(int32_t n, const PWVector3 *position, float attenuation) override;
    void SetSpotLight(int32_t n, const PWVector3 *position, const PWVector3 *target, float outer, float inner,
                      float attenuation) override;
    void SetDirectionalLight(int32_t n, const PWVector3 *direction) override;
    void SetLightColors(int32_t n, const PWColor32 *diffuse, const PWColor32 *specular,
                        const PWColor32 *ambient) override;
    void DrawImage(PWImage *image, uint32_t options, const PWDRect *rect) override;
    void GetViewAxes(PWVector3 *right, PWVector3 *up, PWVector3 *forward) override;
    bool SetTextureFilter(bool smooth) override;
    void SetPointSize(float size) override;
    void SetLineWidth(float width) override;
    float GetMaxLineWidth() override { return 3.0f; }
    void SetBlendMode(int32_t mode) override;
    void SetColorMask(bool red, bool green, bool blue, bool alpha) override;
    void BeginRenderToTexture(const int32_t size[2], int32_t textureId, uint32_t options) override;
    void EndRenderToTexture() override;
    int DrawCachedGeometry(int32_t id, float opacity) override;
    void DrawIndexed(int32_t type, int32_t indexId, int32_t count) override;
    void SetColor(PWColor32 colour) override;
    void SetStageColor(int32_t stage, PWColor32 colour) override;
    int SetStageAlphaOp(int32_t stage, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3) override;
    int SetStageColorOp(int32_t stage, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3) override;
    void CommitMatrices() override;
    void SetDeviceViewport(const PWRect *rect) override;
    int ReadPixels(PWPixMap *dest, const PWRect *source, const PWRect *destRect) override;
    intptr_t PushConstantColor(const PWColor32 *colour) override;
    void PopConstantColor(intptr_t token) override;
    void BeginPaletteLookup(PWRenderTexture *palette) override;
    void EndPaletteLookup() override;
    int PrepareStreamSet(PWRenderStreamSet *) override { return 0; }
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
    void DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool outline) override;
    PWRenderTexture *NewTexture() override { return new PWGLTexture(); }
    PWRenderProgram *NewProgram() override { return new PWGLProgram(); }
    PWRenderBuffer *NewBuffer() override { return new PWGLBuffer(); }
    int DeviceBeginFrame() override;
    void DeviceEndFrame() override;
    int UpdateTexture(PWRenderTexture *texture, PWImage *image) override;

    // The OpenGL mode of a primitive type.
    static GLenum PrimitiveMode(int32_t type);

private:
    void SetMatrixMode(GLenum mode);
    int StageOp(int32_t stage, bool alpha, int32_t op, int32_t a1, int32_t a2, int32_t a3);
    void ActiveUnit(int32_t unit);
    // The palette programs and texture for an image with a custom palette.
    bool PreparePalette(PWImage *image);
    // Uploads the image (or its centred crop) into the bound texture.
    int UploadImage(PWGLTexture *t, PWImage *image, bool create);
    void ApplyFilterAndWrap(PWGLTexture *t);
    // The wrap mode of a texture's options and target.
    GLenum WrapFor(const PWGLTexture *t) const;

    PWGLContext *fContext;
    uint32_t fExtensionBits;
    GLenum fMatrixMode;  // 0: unknown
    int32_t fStencilRef;
    bool fPaletteReady;  // programs and palette texture made for this DrawImage
};
