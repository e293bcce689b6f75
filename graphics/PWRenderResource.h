// What a renderer keeps for its callers, addressed by ids from one counter
// that starts at 1 and never reuses a value: textures, programs, vertex and
// index buffers and stream sets. A resource that can rebuild its device
// object survives device loss; the others are deleted with it.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "framework/files/PWPath.h"

class PWImage;

// Resource flags.
enum : uint32_t {
    kPWResourceLoadFailed = 0x1,
    kPWResourceDeviceFailed = 0x2,
};

class PWRenderResource : public PWObject {
public:
    PWRenderResource() : fId(0), fFlags(0) {}
    virtual void ReleaseDeviceObject() {}
    virtual bool HasDeviceObject() const { return false; }
    virtual bool CanRestore() const { return false; }

    int32_t fId;
    uint32_t fFlags;
};

// Texture options.
enum : uint32_t {
    kPWTexOpaque = 0x1,
    kPWTexNearest = 0x2,
    kPWTexPixelExact = 0x4,
    kPWTexAlphaOnly = 0x8,
    kPWTexDynamic = 0x10,
    kPWTexPowerOfTwo = 0x20,
    kPWTexKeep8Bit = 0x40,
    kPWTexNoStorage = 0x80,
    kPWTexRenderTarget = 0x100,
    kPWTexWrap = 0x200,
    kPWTexMipMaps = 0x400,
    kPWTexBackground = 0x800,
};

class PWRenderTexture : public PWRenderResource {
public:
    PWRenderTexture();
    ~PWRenderTexture() override;
    bool CanRestore() const override;

    // Drops source image and path; sizes at least 1; extents and flags cleared.
    void Resize(int32_t width, int32_t height, int32_t layers);
    // Sized to the image, which is kept with one added reference; null
    // releases image and path and leaves 1 x 1 x 1.
    void TakeImage(PWImage *image);
    void ReleaseSourceImage();

    int32_t fWidth;
    int32_t fHeight;
    int32_t fLayers;
    float fExtentU;
    float fExtentV;
    float fExtentW;
    uint32_t fOptions;
    PWPath *fSourcePath;  // owned, or null
    PWImage *fSourceImage;  // one reference, or null
    int32_t fProceduralSize;
    float fProceduralSoftness;
};

class PWRenderProgram : public PWRenderResource {
public:
    PWRenderProgram() : fKind(0), fDeviceProgram(nullptr) {}
    ~PWRenderProgram() override { delete fDeviceProgram; }
    void ReleaseDeviceObject() override
    {
        delete fDeviceProgram;
        fDeviceProgram = nullptr;
    }
    bool HasDeviceObject() const override { return fDeviceProgram != nullptr; }
    bool CanRestore() const override { return !fText.IsEmpty(); }

    PWString fText;
    int32_t fKind;
    PWObject *fDeviceProgram;  // the back end's holder
};

// Vertex format bits.
enum : uint32_t {
    kPWVtxIndex16 = 0x1,
    kPWVtxIndex32 = 0x2,
    kPWVtxXYZ = 0x4,
    kPWVtxXY = 0x8,
    kPWVtxColour = 0x10,
    kPWVtxTex0 = 0x20,
    kPWVtxTex1 = 0x40,
    kPWVtxTex2 = 0x80,
    kPWVtxTex3 = 0x100,
    kPWVtxNormal = 0x200,
    kPWVtxDynamic = 0x1000,
    kPWVtxSystemMemory = 0x20000,
    kPWVtxNormalsOnce = 0x40000,
    kPWVtxNormalsAlways = 0x80000,
};

// Bytes per vertex of a vertex format.
int32_t VertexStride(uint32_t format);

// What a locked buffer hands out: vertex k's field is at pointer + k * stride.
struct PWVertexAccess {
    float *position;
    uint8_t *colour;
    float *normal;
    float *tex[4];
    uint16_t *index16;
    uint32_t *index32;
    int32_t step;
    int32_t count;
    int32_t stride;
    int32_t colourOrder;
};

class PWRenderBuffer : public PWRenderResource {
public:
    PWRenderBuffer();
    ~PWRenderBuffer() override;
    bool CanRestore() const override { return true; }
    virtual void SetVertexFormat(uint32_t format);

    // Frees or allocates the system copy to stride x count bytes; false
    // without memory.
    bool EnsureSystemMemory();
    int32_t FieldOffset(int32_t which) const { return fOffsets[which]; }

    enum { kPosition, kColour, kTex0, kTex1, kTex2, kTex3, kNormal };

    int32_t fCount;
    uint8_t *fSystemMemory;
    uint8_t *fWritePointer;
    int32_t fCapacity;
    uint32_t fFormat;
    PWVertexAccess fAccess;
    int32_t fByteSize;
    int8_t fOffsets[7];
    uint8_t fStep;
    uint8_t fStride;
    int8_t fStageSets[3];
};

class PWRenderStreamSet : public PWRenderResource {
public:
    PWRenderStreamSet() : fMinCount(-1), fIds{0, 0, 0, 0}, fLayout(nullptr) {}
    ~PWRenderStreamSet() override { delete fLayout; }
    bool HasDeviceObject() const override { return fLayout != nullptr; }
    void ReleaseDeviceObject() override
    {
        delete fLayout;
        fLayout = nullptr;
    }
    bool CanRestore() const override { return true; }

    int32_t fMinCount;
    int32_t fIds[4];
    PWObject *fLayout;  // the back end's vertex layout
};
