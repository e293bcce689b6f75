// The Direct3D 9 renderer's vertex buffers and stream sets, and the drawing
// from them and from cached geometry.
#include "graphics/PWD3D9Renderer.h"

#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWD3D9Device.h"
#include "graphics/PWD3D9RendererParts.h"

namespace {

// Resource table kind of cached geometry (after the base's four).
constexpr uint32_t kGeometryKind = 5;

}  // namespace

// ---- buffers and drawing ----

int PWD3D9Renderer::CreateDeviceBuffer(PWRenderBuffer *buffer)
{
    PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(buffer);
    // A system-memory buffer needs no device object, so 0 is returned as success.
    if (!b || (b->fFormat & kPWVtxSystemMemory))
        return 0;
    if (!fDevice)
        return kPWErrDirect3D;
    // Buffers are write-only, and dynamic ones also get D3DUSAGE_DYNAMIC. When both index flags
    // are set, 16-bit indices win. The pool comes from fPool.
    DWORD usage = D3DUSAGE_WRITEONLY;
    if (b->fFormat & kPWVtxDynamic)
        usage |= D3DUSAGE_DYNAMIC;
    HRESULT result;
    if (b->fFormat & (kPWVtxIndex16 | kPWVtxIndex32))
        result = fDevice->CreateIndexBuffer((UINT)b->fByteSize, usage,
                                            (b->fFormat & kPWVtxIndex16) ? D3DFMT_INDEX16 : D3DFMT_INDEX32, b->fPool,
                                            &b->fIndices, nullptr);
    else
        result = fDevice->CreateVertexBuffer((UINT)b->fByteSize, usage, b->fFVF, b->fPool, &b->fVertices, nullptr);
    if (FAILED(result)) {
        // Both pointers are cleared, so HasDeviceObject reports false after a failed create.
        b->fVertices = nullptr;
        b->fIndices = nullptr;
        b->ReleaseDeviceObject();
        return kPWErrDirect3D;
    }
    return 0;
}

void PWD3D9Renderer::MapBuffer(PWRenderBuffer *buffer)
{
    PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(buffer);
    void *pointer = nullptr;
    // DISCARD gives up the old contents, so the caller must rewrite everything locked. If the lock
    // fails, fWritePointer is left unchanged.
    const DWORD flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    if (b->fVertices) {
        // A vertex buffer locks fStride × fCount bytes. An index buffer locks with size 0, which
        // means the whole buffer.
        if (SUCCEEDED(b->fVertices->Lock(0, (UINT)(b->fStride * b->fCount), &pointer, flags)))
            b->fWritePointer = static_cast<uint8_t *>(pointer);
    } else if (b->fIndices) {
        if (SUCCEEDED(b->fIndices->Lock(0, 0, &pointer, flags)))
            b->fWritePointer = static_cast<uint8_t *>(pointer);
    }
}

void PWD3D9Renderer::UnmapBuffer(PWRenderBuffer *buffer)
{
    PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(buffer);
    if (b->fVertices)
        b->fVertices->Unlock();
    else if (b->fIndices)
        b->fIndices->Unlock();
}

void PWD3D9Renderer::SetTextureCoordinateSets(const PWRenderBuffer *b)
{
    // Stages 1 to 3 take their coordinate set from fStageSets. A value of −1 leaves that stage's
    // index as it was, and stage 0 is never changed here.
    if (!(b->fFormat & kPWVtxTex0))
        return;
    for (int i = 0; i < 3; i++)
        if (b->fStageSets[i] != -1)
            fDevice->SetTextureStageState((DWORD)(i + 1), D3DTSS_TEXCOORDINDEX, (DWORD)b->fStageSets[i]);
}

void PWD3D9Renderer::BindBuffer(PWRenderBuffer *buffer, int32_t stride, bool partOfSet)
{
    PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(buffer);
    // Members of a stream set are bound by BindStreamSet on their own stream numbers, not here.
    if (partOfSet || !b || !fDevice)
        return;
    if (b->fFormat & (kPWVtxIndex16 | kPWVtxIndex32)) {
        fDevice->SetIndices(b->fIndices);
        return;
    }
    if (b->fVertices)
        fDevice->SetStreamSource(0, b->fVertices, 0, (UINT)(stride > 0 ? stride : b->fStep));
    fDevice->SetFVF(b->fFVF);
    SetTextureCoordinateSets(b);
}

void PWD3D9Renderer::UnbindBuffer(PWRenderBuffer *buffer)
{
    // Only index buffers are unbound. Vertex streams stay set until the next bind.
    if (fDevice && buffer && (buffer->fFormat & (kPWVtxIndex16 | kPWVtxIndex32)))
        fDevice->SetIndices(nullptr);
}

int PWD3D9Renderer::PrepareStreamSet(PWRenderStreamSet *set)
{
    if (!fDevice || !set)
        return kPWErrDirect3D;
    // Each member declares up to four fields, and four members plus the end marker make 17.
    D3DVERTEXELEMENT9 elements[4 * 4 + 1];
    int n = 0;
    for (int member = 0; member < 4; member++) {
        const PWRenderBuffer *b = GetBufferResource(set->fIds[member]);
        if (!b)
            continue;
        auto add = [&](int which, BYTE type, BYTE usage) {
            // A negative offset means the buffer has no such field, so nothing is declared for it.
            // The stream number is the member's index in the set.
            const int offset = b->FieldOffset(which);
            if (offset >= 0)
                elements[n++] = D3DVERTEXELEMENT9{(WORD)member, (WORD)offset, type, D3DDECLMETHOD_DEFAULT, usage, 0};
        };
        add(PWRenderBuffer::kPosition, (b->fFormat & kPWVtxXYZ) ? D3DDECLTYPE_FLOAT3 : D3DDECLTYPE_FLOAT2,
            D3DDECLUSAGE_POSITION);
        add(PWRenderBuffer::kColour, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR);
        add(PWRenderBuffer::kNormal, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL);
        add(PWRenderBuffer::kTex0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD);
    }
    elements[n] = D3DVERTEXELEMENT9 D3DDECL_END();
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    if (FAILED(fDevice->CreateVertexDeclaration(elements, &declaration)) || !declaration)
        return kPWErrDirect3D;
    // Any earlier layout is deleted first. The holder then owns the new declaration.
    delete set->fLayout;
    set->fLayout = new DeviceObjectHolder(declaration);
    return 0;
}

void PWD3D9Renderer::BindStreamSet(PWRenderStreamSet *set)
{
    if (!fDevice || !set)
        return;
    for (int member = 0; member < 4; member++) {
        // Entries for absent members are cleared, so fBoundStreams always matches this set.
        fBoundStreams[member] = nullptr;
        PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(UploadedBuffer(set->fIds[member]));
        if (!b)
            continue;
        BindBuffer(b, 0, true);
        fDevice->SetStreamSource((UINT)member, b->fVertices, 0, (UINT)b->fStep);
        fBoundStreams[member] = b->fVertices;
        SetTextureCoordinateSets(b);
    }
    // The declaration replaces any fixed-function format set earlier, and it is needed for a
    // stream set whose members span several streams.
    if (set->fLayout)
        fDevice->SetVertexDeclaration(
            static_cast<IDirect3DVertexDeclaration9 *>(static_cast<DeviceObjectHolder *>(set->fLayout)->fObject));
}

void PWD3D9Renderer::UnbindStreamSet(PWRenderStreamSet *set)
{
    if (!fDevice || !set)
        return;
    // Stream 0 is left bound. Streams 1 to 3 are cleared only for members the set has.
    for (int member = 1; member < 4; member++)
        if (set->fIds[member]) {
            fDevice->SetStreamSource((UINT)member, nullptr, 0, 0);
            fBoundStreams[member] = nullptr;
        }
}

void PWD3D9Renderer::MapPrimitive(int32_t type, int32_t count, D3DPRIMITIVETYPE *out, int32_t *primitives)
{
    // Vertex counts become primitive counts. A strip of 5 gives 4 lines, a list of 7 gives 2
    // triangles with the remainder dropped, and a fan of 2 gives 0. Callers skip a result below 1,
    // and unknown types draw points.
    switch (type) {
    case kPWLineStrip: *out = D3DPT_LINESTRIP, *primitives = count - 1; break;
    case kPWLineList: *out = D3DPT_LINELIST, *primitives = count / 2; break;
    case kPWTriangleStrip: *out = D3DPT_TRIANGLESTRIP, *primitives = count - 2; break;
    case kPWTriangleFan: *out = D3DPT_TRIANGLEFAN, *primitives = count - 2; break;
    case kPWTriangleList: *out = D3DPT_TRIANGLELIST, *primitives = count / 3; break;
    default: *out = D3DPT_POINTLIST, *primitives = count; break;
    }
}

void PWD3D9Renderer::DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool)
{
    if (!fDevice || count < 1 || fViewportEmpty)
        return;
    PWRenderBuffer *b = fVertexBuffer;
    const bool system = b && (b->fFormat & kPWVtxSystemMemory);
    // The count is clipped to the buffer: with fCount 10, first 8 and count 5, only 2 vertices are
    // drawn.
    if (system) {
        // Drawn from the first vertex asked for, never past the buffer's end.
        if (first < 0 || first >= b->fCount || !b->fSystemMemory)
            return;
        if (count > b->fCount - first)
            count = b->fCount - first;
    }
    D3DPRIMITIVETYPE d3dType;
    int32_t primitives;
    MapPrimitive(type, count, &d3dType, &primitives);
    if (primitives < 1)
        return;
    if (fStages[0].texture)
        ApplySamplerStates();
    // Matrices are committed just before the draw, so changes since the last draw take effect.
    CommitMatrices();
    if (system) {
        const int32_t step = stride > 0 ? stride : b->fStep;
        // A system-memory buffer is passed to the device per draw, starting at the first vertex
        // asked for.
        fDevice->DrawPrimitiveUP(d3dType, (UINT)primitives, b->fSystemMemory + (size_t)first * (size_t)step,
                                 (UINT)step);
    } else {
        // A device buffer draws from the stream bound earlier; first is its start vertex and is
        // not checked against the buffer.
        fDevice->DrawPrimitive(d3dType, (UINT)first, (UINT)primitives);
    }
}

void PWD3D9Renderer::DrawIndexed(int32_t type, int32_t indexId, int32_t count)
{
    if (!fDevice || !fVertexBuffer || fViewportEmpty)
        return;
    PWRenderBuffer *indices = GetBufferResource(indexId);
    if (!indices)
        return;
    // A negative count draws the whole index buffer.
    if (count < 0)
        count = indices->fCount;
    CommitMatrices();
    if (!BindIndexBuffer(indexId, 0))
        return;
    D3DPRIMITIVETYPE d3dType;
    int32_t primitives;
    MapPrimitive(type, count, &d3dType, &primitives);
    if (primitives > 0)
        fDevice->DrawIndexedPrimitive(d3dType, 0, 0, (UINT)count, 0, (UINT)primitives);
    // The index buffer is unbound even when nothing was drawn.
    UnbindIndexBuffer();
}

int32_t PWD3D9Renderer::CreateCachedGeometry(int32_t textureId, const void *vertices, int32_t stride, int32_t count,
                                             DWORD fvf, int32_t type)
{
    // Sizes are kept in 32 bits, as for the renderer's own buffers: what
    // would not fit is refused, not wrapped into a smaller buffer.
    const int64_t bytes = (int64_t)stride * count;
    // For example, a stride of 64 with 40,000,000 vertices is 2.56e9 bytes, which is refused.
    if (!fDevice || !vertices || stride < 1 || count < 1 || bytes >= 0x80000000LL)
        return 0;
    IDirect3DVertexBuffer9 *buffer = nullptr;
    const UINT size = (UINT)bytes;
    // The buffer lives in the managed pool and is filled once here, with no later writes.
    if (FAILED(fDevice->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &buffer, nullptr)) ||
        !buffer)
        return 0;
    void *pointer = nullptr;
    if (FAILED(buffer->Lock(0, size, &pointer, 0))) {
        buffer->Release();
        return 0;
    }
    memcpy(pointer, vertices, size);
    buffer->Unlock();
    PWD3D9Geometry *g = new PWD3D9Geometry();
    g->fVertices = buffer;
    g->fFVF = fvf;
    g->fStride = stride;
    g->fTextureId = textureId;
    // fCount stores the primitive count, not the vertex count, which is ready for DrawPrimitive.
    MapPrimitive(type, count, &g->fType, &g->fCount);
    return AddResource(g, kGeometryKind);
}

int PWD3D9Renderer::DrawCachedGeometry(int32_t id, float opacity)
{
    PWD3D9Geometry *g = static_cast<PWD3D9Geometry *>(ResourceOfKind(id, kGeometryKind));
    // An unknown id returns an error. A missing device or an empty viewport returns 0 without
    // drawing.
    if (!g)
        return kPWErrFileNotFound;
    if (!fDevice || !g->fVertices || fViewportEmpty)
        return 0;
    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(GetTextureResource(g->fTextureId));
    IDirect3DTexture9 *texture = t ? t->fTexture : nullptr;
    // Without a texture, stage 0 uses the vertex colour. The state set here is left in place for
    // later draws.
    const DWORD first = texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE;
    fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, first);
    fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, first);
    // Opacity above 0 scales alpha by the texture factor's alpha, with white colour bits so colour
    // is unchanged: 0.5 gives 127 and a factor of 0x7FFFFFFF. Opacity 0 or below draws at full
    // alpha, not invisibly.
    if (opacity > 0.0f) {
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        const DWORD alpha = (DWORD)(int32_t)(opacity * 255.0f);
        fDevice->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha << 24) | 0xFFFFFF);
    } else {
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    }
    fDevice->SetTexture(0, texture);
    fDevice->SetFVF(g->fFVF);
    fDevice->SetStreamSource(0, g->fVertices, 0, (UINT)g->fStride);
    CommitMatrices();
    fDevice->DrawPrimitive(g->fType, 0, (UINT)g->fCount);
    return 0;
}
