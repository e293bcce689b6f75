/*
 * Draws into a 32-bit DIB held in fTarget, which is the frame image or, during render to texture,
 * a texture's image held without a reference of its own. Textures keep an image by reference and
 * are drawn by stretch blits. Line strips and points go through the wide-line rasteriser, and
 * programs and stream sets are refused. fDirty records that drawing may have changed the target.
 * Clear therefore fills fClip, the device viewport in target pixels, only when needed.
 * DeviceBeginFrame resizes the frame image before that clear.
 */
#include "graphics/PWSoftwareRenderer.h"

#include <math.h>
#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWBlit.h"
#include "graphics/PWLineDrawing.h"
#include "graphics/PWStretchBlit.h"

PWSoftwareRenderer::PWSoftwareRenderer()
    : fFrame(new PWDIBImage()), fSolid(new PWDIBImage()), fTarget(nullptr), fLineTint{255, 255, 255, 255},
      fDirty(false), fBlitMode(0)
{
    fInfo.maxTextureWidth = 8192;
    fInfo.maxTextureHeight = 8192;
    fNativePalette = true;
    fTarget = fFrame;
    PWSetRect(&fClip, 0, 0, 0, 0);
    // A 2 by 2 source for DrawTexture when no texture image is bound.
    fSolid->Allocate(2, 2, 32);
}

PWSoftwareRenderer::~PWSoftwareRenderer()
{
    fFrame->Release();
    fSolid->Release();
    fFrame = fSolid = nullptr;
    fTarget = nullptr;
}

void PWSoftwareRenderer::Describe(PWString *out) { *out = "Pellucidworks software renderer"; }

int PWSoftwareRenderer::DeviceBeginFrame()
{
    int32_t size[2];
    GetSize(size, false);
    // Only the frame image follows the renderer's size. A resized frame is wholly clipped and
    // dirty, so the Clear below fills it.
    if (fTarget == fFrame && (fFrame->GetPixMap()->width != size[0] || fFrame->GetPixMap()->height != size[1])) {
        fFrame->Allocate(size[0], size[1], 32);
        fClip = *fFrame->GetBounds();
        fDirty = true;
    }
    Clear(nullptr);
    return 0;
}

void PWSoftwareRenderer::Clear(const PWColor32 *colour)
{
    PWColor32 c = colour ? *colour : fClearColor;
    // fClearColor is not changed, so another colour fills on every call; the clear colour fills
    // only after drawing.
    if (memcmp(&c, &fClearColor, sizeof c) != 0)
        fDirty = true;
    if (fDirty && fTarget) {
        fDirty = false;
        FillPixMapRect(fTarget->GetPixMap(), &c, &fClip);
    }
}

void PWSoftwareRenderer::SetDeviceViewport(const PWRect *r)
{
    PWRect clip;
    // Moved into target pixels and cut to the image: with a viewport at (100, 50), (100, 50, 740,
    // 530) becomes (0, 0, 640, 480).
    PWOffsetRect(r, -fViewport.left, -fViewport.top, &clip);
    const PWImage *image = fTarget ? fTarget : fFrame;
    PWIntersectRects(&clip, image->GetBounds(), &fClip);
}

int PWSoftwareRenderer::ReadPixels(PWPixMap *dest, const PWRect *source, const PWRect *destRect)
{
    if (!fTarget)
        return kPWErrBadState;
    // Only the destination rectangle's top-left corner is used.
    BlitPixMap(fTarget->GetPixMap(), dest, source, destRect->left, destRect->top, kPWBlitCopy, 1.0f);
    return 0;
}

// Programs and stream sets do not exist here.
int PWSoftwareRenderer::PrepareStreamSet(PWRenderStreamSet *) { return kPWErrUnimplemented; }
int PWSoftwareRenderer::CreateDeviceProgram(PWRenderProgram *) { return kPWErrUnimplemented; }
int PWSoftwareRenderer::BackEndSetup() { return kPWErrUnimplemented; }

int PWSoftwareRenderer::CreateDeviceTexture(PWRenderTexture *texture, PWImage *image)
{
    if (!texture)
        return kPWErrParameter;
    PWSoftwareTexture *t = static_cast<PWSoftwareTexture *>(texture);
    // A null image leaves the texture without one.
    t->ReleaseDeviceObject();
    if (image) {
        image->AddRef();
        t->fImage = image;
    }
    return 0;
}

void PWSoftwareRenderer::DrawTexture(int32_t id, const PWDRect *rect, const PWColor32 *colour)
{
    // Mode 10 is replace. With id 0, stage 0 is drawn as already bound and stays bound.
    if (id != 0)
        BindTexture(id, 10);
    const PWPixMap *source;
    PWSoftwareTexture *t = static_cast<PWSoftwareTexture *>(fStages[0].texture);
    if (t && t->fImage) {
        source = t->fImage->GetPixMap();
    } else {
        PWColor32 c = colour ? *colour : PWColor32{255, 255, 255, 255};
        // The colour, white by default, is painted into the solid image and then dropped, so it is
        // not applied again as opacity.
        FillPixMapRect(fSolid->GetPixMap(), &c, nullptr);
        source = fSolid->GetPixMap();
        colour = nullptr;
    }
    if (fTarget) {
        fDirty = true;
        PWDRect unit = {0.0, 0.0, 1.0, 1.0};
        if (!rect)
            rect = &unit;
        // Alpha over 255: 128 gives about 0.5.
        float opacity = colour ? colour->alpha * 0.003921569f : 1.0f;
        float corners[6] = {(float)rect->left, (float)rect->top, 0.0f, (float)rect->right, (float)rect->bottom, 0.0f};
        float out[4];
        // Two three-float points, 12 bytes apart, are projected and made relative to the
        // viewport's corner.
        ProjectPoints(corners, out, 2, 12);
        PWFloatPoint a = {out[0] - (float)fViewport.left, out[1] - (float)fViewport.top};
        PWFloatPoint b = {out[2] - (float)fViewport.left, out[3] - (float)fViewport.top};
        StretchBlitPixMapF(source, fTarget->GetPixMap(), nullptr, a, b, fBlitMode, opacity);
    }
    if (id != 0)
        UnbindTexture(0);
}

// One scratch block for the line vertices of every software renderer; the
// shutdown list frees it.
static PWString *gLineScratch;

// Adds one half and truncates toward zero, so 2.5 gives 3 and -2.7 gives -2; NaN gives -32767, and
// values past ±32767 stop there.
static inline int16_t ClampCoordinate(float v)
{
    float r = v + 0.5f;
    if (!(r > -32767.0f))
        return -32767;
    if (r > 32767.0f)
        return 32767;
    return (int16_t)(int32_t)r;
}

void PWSoftwareRenderer::DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool flag)
{
    PWRenderBuffer *b = fVertexBuffer;
    // Other primitive types draw nothing.
    if (!b || !fTarget || (type != kPWLineStrip && type != kPWPoints))
        return;
    CommitMatrices();
    fDirty = true;
    if (stride < 0)
        stride = b->fStep;
    const uint8_t *memory = b->fSystemMemory;
    int32_t posAt = b->FieldOffset(PWRenderBuffer::kPosition), colourAt = b->FieldOffset(PWRenderBuffer::kColour);
    if (!memory || posAt < 0 || first < 0 || count < 2)
        return;
    // Only vertices inside the buffer's memory are read.
    int64_t bytes = (int64_t)b->fStride * b->fCount;
    // fieldEnd is where a vertex's last read field ends. With 1600 buffer bytes, XYZ at 0, stride
    // 16 and first 10, fit is (1600 - 12) / 16 + 1 - 10 = 90; vertex 99 then ends at byte 1596.
    int64_t fieldEnd = posAt + ((b->fFormat & kPWVtxXYZ) ? 12 : 8);
    if (colourAt >= 0 && colourAt + 4 > fieldEnd)
        fieldEnd = colourAt + 4;
    if (stride > 0) {
        int64_t fit = (bytes - fieldEnd) / stride + 1 - first;
        if ((int64_t)first * stride + fieldEnd > bytes)
            return;
        if (count > fit)
            count = (int32_t)fit;
    } else if (fieldEnd > bytes) {
        return;
    }
    // A stride of 0 reads one vertex over and over, so the count alone
    // bounds the scratch: more than a string's 32-bit size draws nothing.
    const int64_t scratchBytes = (int64_t)count * (int64_t)sizeof(PWLineVertex);
    if (count < 2 || scratchBytes >= INT32_MAX)
        return;
    if (!gLineScratch) {
        gLineScratch = new PWString();
        PWObject::AddShutdownObject(gLineScratch, &gLineScratch);
    }
    if (gLineScratch->Capacity() < scratchBytes)
        gLineScratch->Clear((int)scratchBytes);
    PWLineVertex *v = reinterpret_cast<PWLineVertex *>(gLineScratch->GetBuffer((int)scratchBytes));
    if (!v)
        return;
    float width = type == kPWPoints ? fPointSize : fLineWidth;
    // Fixed point with 8 fractional bits: 1.5 becomes 384; NaN or non-positive widths give 0.
    float w = width * 256.0f + 0.5f;
    uint16_t fixedWidth = !(w > 0.0f) ? 0 : w > 65534.0f ? 65534 : (uint16_t)w;
    PWRect frame;
    GetFrameRect(&frame, true);
    const float *m = fCombined.m;
    // In the byte order in which vertex colours are read.
    const uint8_t tint[4] = {fLineTint.blue, fLineTint.green, fLineTint.red, fLineTint.alpha};
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *vertex = memory + (int64_t)(first + i) * stride;
        const float *p = reinterpret_cast<const float *>(vertex + posAt);
        float z = (b->fFormat & kPWVtxXYZ) ? p[2] : 0.0f;
        float cx = m[0] * p[0] + m[4] * p[1] + m[8] * z + m[12];
        float cy = m[1] * p[0] + m[5] * p[1] + m[9] * z + m[13];
        float cw = m[3] * p[0] + m[7] * p[1] + m[11] * z + m[15];
        // Column-major transform and divide by w, mapped from -1..1 onto the frame rectangle with
        // y flipped; cx / cw = 0 lands at the centre.
        float q = 0.5f / cw;
        float x = frame.left + (frame.right - frame.left) * (cx * q + 0.5f);
        float y = frame.top + (frame.bottom - frame.top) * (0.5f - cy * q);
        v[i].x = ClampCoordinate(x);
        v[i].y = ClampCoordinate(y);
        uint8_t c[4] = {255, 255, 255, 255};
        if (colourAt >= 0)
            memcpy(c, vertex + colourAt, 4);
        for (int k = 0; k < 4; k++)
            c[k] = (uint8_t)((c[k] * (tint[k] ? tint[k] + 1u : 0u)) >> 8);
        memcpy(&v[i].colour, c, 4);
        v[i].width = fixedWidth;
    }
    // Ends are always round, and edges are hard unless flag is set.
    uint32_t flags = kPWLineRoundEnds | (flag ? 0u : (uint32_t)kPWLineHardEdges);
    if (type == kPWPoints)
        flags |= kPWLineDots;
    PWRect clip = {0, 0, fTarget->GetPixMap()->width, fTarget->GetPixMap()->height};
    DrawWideLines(fTarget->GetPixMap(), &clip, flags, count, v, (int32_t)sizeof(PWLineVertex));
}

void PWSoftwareRenderer::BeginRenderToTexture(const int32_t size[2], int32_t id, uint32_t options)
{
    // The resource itself: a render target without pixels yet must not stand
    // in as the default texture.
    PWRenderTexture *t = GetTextureResource(id);
    if (t) {
        PWSoftwareTexture *st = static_cast<PWSoftwareTexture *>(t);
        // A new image is made when the size differs or there is none; CreateDeviceTexture holds
        // its own reference, so the local one is released.
        if (t->fWidth != size[0] || t->fHeight != size[1] || !st->fImage) {
            t->ReleaseDeviceObject();
            t->Resize(size[0], size[1], 1);
            PWDIBImage *image = new PWDIBImage();
            image->Allocate(size[0], size[1], 32);
            CreateDeviceTexture(t, image);
            image->Release();
        }
        // An unknown id keeps the current target, but the base bookkeeping still runs.
        fTarget = st->fImage;
    }
    BeginRenderTarget(0, 0, size[0], size[1], id, options);
}

void PWSoftwareRenderer::EndRenderToTexture()
{
    // The frame image becomes the target again before the base bookkeeping ends render to texture.
    fTarget = fFrame;
    PWRenderer::EndRenderToTexture();
}
