// Vertex and index buffers, stream sets, the six shared buffers and the
// drawing operations built on them.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWRenderer.h"

// Adds up the field sizes SetVertexFormat lays out: 12 for XYZ (or 8 for XY alone), 12 for a
// normal, 4 for colour and 8 per texture set. For example, XYZ, colour and Tex0 give 12 + 4 + 8 =
// 24. Index bits add nothing, so an index-only format yields 0.
int32_t VertexStride(uint32_t format)
{
    int32_t s = (format & kPWVtxXYZ) ? 12 : (format & kPWVtxXY) ? 8 : 0;
    if (format & kPWVtxNormal)
        s += 12;
    if (format & kPWVtxColour)
        s += 4;
    for (uint32_t bit = kPWVtxTex0; bit <= kPWVtxTex3; bit <<= 1)
        if (format & bit)
            s += 8;
    return s;
}

PWRenderBuffer::PWRenderBuffer()
    : fCount(0), fSystemMemory(nullptr), fWritePointer(nullptr), fCapacity(0), fFormat(0), fByteSize(0), fStep(0),
      fStride(0)
{
    memset(&fAccess, 0, sizeof fAccess);
    // Setting every byte to -1 marks each field and each stage set as absent; FieldOffset callers
    // test for >= 0.
    memset(fOffsets, -1, sizeof fOffsets);
    memset(fStageSets, -1, sizeof fStageSets);
}

PWRenderBuffer::~PWRenderBuffer() { free(fSystemMemory); }

// Fields are laid out in the order position, normal, colour, then texture sets 0 to 3, which is
// not the enum order. For example, XYZ, normal and Tex1 put position at 0, normal at 12 and Tex1
// at 24, for a stride of 32. The largest layout, 60 bytes, fits the uint8_t stride.
void PWRenderBuffer::SetVertexFormat(uint32_t format)
{
    fFormat = format;
    memset(fOffsets, -1, sizeof fOffsets);
    // Index formats keep every offset at -1; the 32-bit bit wins when both index bits are set.
    if (format & kPWVtxIndex32) {
        fStride = 4;
        return;
    }
    if (format & kPWVtxIndex16) {
        fStride = 2;
        return;
    }
    int32_t at = 0;
    if (format & (kPWVtxXYZ | kPWVtxXY)) {
        fOffsets[kPosition] = 0;
        at = (format & kPWVtxXYZ) ? 12 : 8;
    }
    if (format & kPWVtxNormal) {
        fOffsets[kNormal] = (int8_t)at;
        at += 12;
    }
    if (format & kPWVtxColour) {
        fOffsets[kColour] = (int8_t)at;
        at += 4;
    }
    for (int i = 0; i < 4; i++)
        if (format & (kPWVtxTex0 << i)) {
            fOffsets[kTex0 + i] = (int8_t)at;
            at += 8;
        }
    fStride = (uint8_t)at;
}

// Size is stride times count. A block that is big enough is kept, so shrinking keeps the larger
// allocation; a block is freed when size is 0 or too small. Growing does not keep the old
// contents, and size 0 returns true with no memory.
bool PWRenderBuffer::EnsureSystemMemory()
{
    int64_t size = (int64_t)fStride * fCount;
    if (fCapacity < size || size == 0) {
        free(fSystemMemory);
        fSystemMemory = nullptr;
        fCapacity = 0;
    }
    if (fCapacity < size) {
        fSystemMemory = static_cast<uint8_t *>(malloc((size_t)size));
        if (!fSystemMemory)
            return false;
        fCapacity = (int32_t)size;
    }
    return true;
}

PWRenderBuffer *PWRenderer::NewBuffer() { return new PWRenderBuffer(); }

int32_t PWRenderer::CreateBuffer(uint32_t format, int32_t count, int32_t set1, int32_t set2, int32_t set3)
{
    // A zero or negative count becomes one element.
    if (count < 1)
        count = 1;
    // Sizes are kept in 32 bits: refuse what would not fit.
    if ((int64_t)VertexStride(format) * count >= 0x80000000LL ||
        ((format & (kPWVtxIndex16 | kPWVtxIndex32)) && (int64_t)4 * count >= 0x80000000LL))
        return 0;
    PWRenderBuffer *b = NewBuffer();
    if (!b)
        return 0;
    // The resource is registered before its fields are filled; 0 is returned when no buffer was
    // made.
    int32_t id = AddResource(b, kPWKindBuffer);
    b->fCount = count;
    b->SetVertexFormat(format);
    b->fByteSize = count * b->fStride;
    // A single-element buffer gets step 0, and CreateStreamSet does not let a step-0 buffer lower
    // a set's vertex count after the first buffer.
    b->fStep = count >= 2 ? b->fStride : 0;
    b->fStageSets[0] = (int8_t)set1;
    b->fStageSets[1] = (int8_t)set2;
    b->fStageSets[2] = (int8_t)set3;
    return id;
}

void PWRenderer::PrepareBufferWrite(PWRenderBuffer *b)
{
    if (!b)
        return;
    // A buffer without a device buffer gets one on its first write; if that fails, the
    // system-memory flag is set and stays set, so later writes use system memory.
    if (!(b->fFormat & kPWVtxSystemMemory) && !b->HasDeviceObject() && CreateDeviceBuffer(b) != 0)
        b->fFormat |= kPWVtxSystemMemory;
    bool dynamic = (b->fFormat & kPWVtxDynamic) != 0;
    bool memoryOk = true;
    // Non-dynamic buffers are always written through the system copy and uploaded at unlock;
    // dynamic ones need that copy only after falling back to system memory.
    if (!dynamic || (b->fFormat & kPWVtxSystemMemory))
        memoryOk = b->EnsureSystemMemory();
    b->fWritePointer = memoryOk ? b->fSystemMemory : nullptr;
    // The write pointer is read again below, after MapBuffer, so whatever pointer that call leaves
    // is the one handed out.
    if (dynamic)
        MapBuffer(b);
    PWVertexAccess &a = b->fAccess;
    // The record is cleared each time, so pointers for fields the current format lacks stay null.
    memset(&a, 0, sizeof a);
    uint8_t *w = b->fWritePointer;
    if (!w)
        return;
    if (b->FieldOffset(PWRenderBuffer::kPosition) >= 0)
        a.position = reinterpret_cast<float *>(w + b->FieldOffset(PWRenderBuffer::kPosition));
    if (b->FieldOffset(PWRenderBuffer::kColour) >= 0)
        a.colour = w + b->FieldOffset(PWRenderBuffer::kColour);
    if (b->FieldOffset(PWRenderBuffer::kNormal) >= 0)
        a.normal = reinterpret_cast<float *>(w + b->FieldOffset(PWRenderBuffer::kNormal));
    for (int i = 0; i < 4; i++)
        if (b->FieldOffset(PWRenderBuffer::kTex0 + i) >= 0)
            a.tex[i] = reinterpret_cast<float *>(w + b->FieldOffset(PWRenderBuffer::kTex0 + i));
    // Both index pointers start at the block; the caller uses the one its format names.
    if (b->fFormat & (kPWVtxIndex16 | kPWVtxIndex32)) {
        a.index16 = reinterpret_cast<uint16_t *>(w);
        a.index32 = reinterpret_cast<uint32_t *>(w);
    }
    a.step = b->fStep;
    a.count = b->fCount;
    a.stride = b->fStride;
    // The renderer's colour order goes with the record so that writers can order colour bytes;
    // DrawParticles swaps blue and red when it is 1.
    a.colourOrder = fColourOrder;
}

// An unknown id or a failed preparation gives kPWErrFailed with *record null; *bufferOut is set
// either way and may be null.
int PWRenderer::LockBuffer(int32_t id, PWVertexAccess **record, PWRenderBuffer **bufferOut)
{
    PWRenderBuffer *b = GetBufferResource(id);
    PrepareBufferWrite(b);
    if (bufferOut)
        *bufferOut = b;
    if (b && b->fWritePointer) {
        *record = &b->fAccess;
        return 0;
    }
    *record = nullptr;
    return kPWErrFailed;
}

static inline PWVector3 PointOf(const PWVertexAccess &a, int32_t k)
{
    const float *p = reinterpret_cast<const float *>(reinterpret_cast<const uint8_t *>(a.position) +
                                                     (intptr_t)k * a.stride);
    return PWVector3{p[0], p[1], p[2]};
}

static inline void PutNormal(const PWVertexAccess &a, int32_t k, const PWVector3 &n)
{
    float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a.normal) + (intptr_t)k * a.stride);
    p[0] = n.x;
    p[1] = n.y;
    p[2] = n.z;
}

static inline PWVector3 Sub(const PWVector3 &a, const PWVector3 &b) { return PWVector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Face normals of a strip or fan (cross products, not normalised).
void PWGenerateNormals(const PWVertexAccess &a, int32_t count, bool fan)
{
    // Fewer than three vertices, or a missing position or normal field, writes nothing.
    if (!a.position || !a.normal || count < 3)
        return;
    PWVector3 n;
    // The first triangle's normal is also stored at vertices 0 and 1, so each vertex from 2 on
    // carries the normal of the triangle it closes.
    PWVector3 d0 = Sub(PointOf(a, 0), PointOf(a, 1)), d1 = Sub(PointOf(a, 1), PointOf(a, 2));
    PWCross3(&n, &d0, &d1);
    PutNormal(a, 0, n);
    PutNormal(a, 1, n);
    for (int32_t k = 2; k < count; k++) {
        PWVector3 pa, pb;
        if (fan) {
            pa = Sub(PointOf(a, 0), PointOf(a, k - 1));
            pb = Sub(PointOf(a, k - 1), PointOf(a, k));
            PWCross3(&n, &pa, &pb);
        } else {
            pa = Sub(PointOf(a, k - 2), PointOf(a, k - 1));
            pb = Sub(PointOf(a, k - 1), PointOf(a, k));
            // Strip triangles alternate winding, so an odd k swaps the operands to keep every
            // normal on the same side; the fan branch instead uses triangle 0, k-1, k.
            if (k & 1)
                PWCross3(&n, &pb, &pa);
            else
                PWCross3(&n, &pa, &pb);
        }
        PutNormal(a, k, n);
    }
}

void PWRenderer::UnlockBuffer(int32_t id)
{
    PWRenderBuffer *b = GetBufferResource(id);
    if (!b || !b->fWritePointer)
        return;
    // Normals are generated only for formats with a normal field and a generation flag, and always
    // as a strip; the once flag is cleared here so that later unlocks skip the step.
    if ((b->fFormat & kPWVtxNormal) && (b->fFormat & (kPWVtxNormalsOnce | kPWVtxNormalsAlways))) {
        b->fFormat &= ~(uint32_t)kPWVtxNormalsOnce;
        PWGenerateNormals(b->fAccess, b->fCount, false);
    }
    // Non-dynamic buffers map the device buffer now and copy the whole system copy into it; when
    // MapBuffer leaves the pointer on the system copy, or null, nothing is copied.
    if (!(b->fFormat & kPWVtxDynamic)) {
        MapBuffer(b);
        if (b->fWritePointer && b->fWritePointer != b->fSystemMemory && b->fSystemMemory)
            memcpy(b->fWritePointer, b->fSystemMemory, (size_t)b->fStride * (size_t)b->fCount);
    }
    UnmapBuffer(b);
    // Clearing the pointer makes a second unlock without a lock do nothing.
    b->fWritePointer = nullptr;
}

int PWRenderer::WriteBuffer(int32_t id, const void *data)
{
    PWVertexAccess *record;
    PWRenderBuffer *b;
    if (!data || LockBuffer(id, &record, &b) != 0)
        return kPWErrFailed;
    // Stride times count bytes are copied, so data must hold the buffer's full size.
    memcpy(b->fWritePointer, data, (size_t)b->fStride * (size_t)b->fCount);
    UnlockBuffer(id);
    return 0;
}

int32_t PWRenderer::LockVertices(uint32_t format, int32_t count, PWVertexAccess **record)
{
    *record = nullptr;
    // Six shared dynamic XYZ buffers of 340 vertices, 4080 bytes each, are made on first use;
    // later calls keep that byte size whatever format they set.
    if (fSharedBuffers[0] == 0)
        for (int i = 0; i < 6; i++)
            fSharedBuffers[i] = CreateBuffer(kPWVtxDynamic | kPWVtxXYZ, 340, -1, -1, -1);
    int32_t id = fSharedBuffers[fNextSharedBuffer];
    // Each call takes the next buffer in turn, so the same buffer comes back only every sixth
    // call.
    fNextSharedBuffer = (fNextSharedBuffer + 1) % 6;
    PWRenderBuffer *b = GetBufferResource(id);
    if (!b)
        return 0;
    // The caller's format replaces the buffer's, except that the buffer keeps its own dynamic and
    // system-memory bits.
    b->SetVertexFormat((format & ~(uint32_t)(kPWVtxDynamic | kPWVtxSystemMemory)) |
                       (b->fFormat & (kPWVtxDynamic | kPWVtxSystemMemory)));
    if (b->fStride == 0)
        return 0;
    // Capacity in vertices is rounded down to a multiple of 12, which holds whole triangles, quads
    // and six-vertex pairs. For example, stride 24 gives 4080 / 24 = 170, then 168. Callers must
    // read the clamped count from the record.
    int32_t capacity = (b->fByteSize / b->fStride) / 12 * 12;
    b->fCount = count < capacity ? count : capacity;
    b->fStep = b->fCount >= 2 ? b->fStride : 0;
    PrepareBufferWrite(b);
    if (!b->fWritePointer)
        return 0;
    *record = &b->fAccess;
    return id;
}

PWRenderBuffer *PWRenderer::UploadedBuffer(int32_t id)
{
    PWRenderBuffer *b = GetBufferResource(id);
    if (!b)
        return nullptr;
    // A buffer with neither a device object nor the system-memory fallback is locked and unlocked
    // once, which creates its device buffer and uploads the system copy before binding.
    if (!(b->fFormat & kPWVtxSystemMemory) && !b->HasDeviceObject()) {
        PWVertexAccess *record;
        if (LockBuffer(id, &record, nullptr) != 0)
            return nullptr;
        UnlockBuffer(id);
    }
    return b;
}

PWRenderBuffer *PWRenderer::BindVertexBuffer(int32_t id, int32_t stride)
{
    // The member is overwritten even with null, so after a failed bind DrawClampedPrimitives finds
    // no buffer.
    fVertexBuffer = UploadedBuffer(id);
    if (fVertexBuffer)
        BindBuffer(fVertexBuffer, stride, false);
    return fVertexBuffer;
}

PWRenderBuffer *PWRenderer::BindIndexBuffer(int32_t id, int32_t stride)
{
    fIndexBuffer = UploadedBuffer(id);
    if (fIndexBuffer)
        BindBuffer(fIndexBuffer, stride, false);
    return fIndexBuffer;
}

void PWRenderer::UnbindVertexBuffer()
{
    UnbindBuffer(fVertexBuffer);
    fVertexBuffer = nullptr;
}

void PWRenderer::UnbindIndexBuffer()
{
    UnbindBuffer(fIndexBuffer);
    fIndexBuffer = nullptr;
}

int32_t PWRenderer::CreateStreamSet(const int32_t ids[4])
{
    PWRenderStreamSet *set = new PWRenderStreamSet();
    for (int i = 0; i < 4; i++) {
        set->fIds[i] = ids[i];
        PWRenderBuffer *b = GetBufferResource(ids[i]);
        if (!b)
            continue;
        // The first buffer found sets the minimum whatever its step; later ones lower it only if
        // they step. For example, counts 100 (stride 24), 1 (step 0) and 50 (stride 12) leave 50.
        // Ids with no buffer are still recorded.
        if (set->fMinCount < 0 || (b->fStep != 0 && b->fCount < set->fMinCount))
            set->fMinCount = b->fCount;
    }
    return AddResource(set, kPWKindStreamSet);
}

void PWRenderer::BindStreamSetId(int32_t id)
{
    PWRenderStreamSet *set = GetStreamSetResource(id);
    if (!set)
        return;
    // The back ends expect the layout to exist when the set is bound.
    if (!set->HasDeviceObject() && PrepareStreamSet(set) != 0)
        return;
    // fStreamSet changes only once the layout exists, so a failed preparation leaves the earlier
    // set recorded.
    BindStreamSet(set);
    fStreamSet = set;
}

void PWRenderer::UnbindStreamSetId()
{
    UnbindStreamSet(fStreamSet);
    fStreamSet = nullptr;
}

// Only vertices the bound buffer holds are drawn.
void PWRenderer::DrawClampedPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool flag)
{
    PWRenderBuffer *b = fVertexBuffer;
    // For example, a 10-vertex buffer with first 8 and count 5 draws vertices 8 and 9; a first
    // outside the buffer draws nothing.
    if (!b || first < 0 || first >= b->fCount)
        return;
    if (count > b->fCount - first)
        count = b->fCount - first;
    if (count < 1)
        return;
    DrawPrimitives(type, first, count, stride, flag);
}

// The texture and constant colour around DrawVertexBuffer and
// DrawTexturedIndexed: opaque white counts as none; alpha 0 draws nothing.
struct PWDrawWrap {
    PWRenderer *renderer;
    int32_t texture;
    const PWColor32 *colour;
    intptr_t token;
    bool draws;

    PWDrawWrap(PWRenderer *r, int32_t textureId, const PWColor32 *c)
        : renderer(r), texture(textureId), colour(c), token(0), draws(true)
    {
        // Opaque white is turned into no colour before the alpha test, so it pushes nothing.
        if (colour && colour->red == 255 && colour->green == 255 && colour->blue == 255 && colour->alpha == 255)
            colour = nullptr;
        if (colour && colour->alpha == 0) {
            // Nothing has been bound, so the destructor has nothing to undo.
            draws = false;
            return;
        }
        if (texture != 0)
            r->BindTexture(texture, 10);
        // The token from the push is handed back to PopConstantColor in the destructor.
        if (colour)
            token = r->PushConstantColor(colour);
    }
    ~PWDrawWrap()
    {
        if (!draws)
            return;
        if (texture != 0)
            renderer->UnbindTexture(0);
        if (colour)
            renderer->PopConstantColor(token);
    }
};

void PWRenderer::DrawVertexBuffer(int32_t type, int32_t id, int32_t texture, const PWColor32 *colour, int32_t first,
                                  int32_t count, int32_t stride, bool flag)
{
    // The wrap is declared first, so it is destroyed last, and texture and colour are undone after
    // the vertex buffer is unbound.
    PWDrawWrap wrap(this, texture, colour);
    if (!wrap.draws)
        return;
    if (PWRenderBuffer *b = BindVertexBuffer(id, stride)) {
        // A count below 1 means the whole buffer and a stride below 1 means the buffer's step;
        // DrawClampedPrimitives then trims the count to what the buffer holds.
        if (count < 1)
            count = b->fCount;
        if (stride < 1)
            stride = b->fStep;
        DrawClampedPrimitives(type, first, count, stride, flag);
        UnbindVertexBuffer();
    }
}

void PWRenderer::DrawIndexedBuffers(int32_t type, int32_t vertexId, int32_t indexId, int32_t count)
{
    PWRenderBuffer *b = BindVertexBuffer(vertexId, 0);
    if (!b)
        return;
    // The count is capped by the index buffer's count when that id resolves; the index buffer is
    // passed by id and not bound here.
    if (count <= 0)
        count = b->fCount;
    PWRenderBuffer *ib = GetBufferResource(indexId);
    if (ib && count > ib->fCount)
        count = ib->fCount;
    DrawIndexed(type, indexId, count);
    UnbindVertexBuffer();
}

void PWRenderer::DrawTexturedIndexed(int32_t type, int32_t vertexId, int32_t indexId, int32_t texture,
                                     const PWColor32 *colour, int32_t count)
{
    PWDrawWrap wrap(this, texture, colour);
    if (wrap.draws)
        DrawIndexedBuffers(type, vertexId, indexId, count);
}

static inline float *FloatAt(float *base, int32_t stride, int32_t k)
{
    return reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(base) + (intptr_t)k * stride);
}

void PWRenderer::DrawQuad(const PWDRect *r)
{
    PWRenderTexture *t = fStages[0].texture;
    PWVertexAccess *a;
    // Whether stage 0 has a texture decides whether texture coordinates are written.
    int32_t id = LockVertices(t ? (kPWVtxXYZ | kPWVtxTex0) : kPWVtxXYZ, 4, &a);
    if (!id)
        return;
    // Vertices run bottom-left, bottom-right, top-left, top-right, so the four-vertex triangle
    // strip forms two triangles that cover the rectangle.
    float xs[4] = {(float)r->left, (float)r->right, (float)r->left, (float)r->right};
    float ys[4] = {(float)r->bottom, (float)r->bottom, (float)r->top, (float)r->top};
    for (int k = 0; k < 4; k++) {
        float *p = FloatAt(a->position, a->stride, k);
        p[0] = xs[k];
        p[1] = ys[k];
        p[2] = 0.0f;
        if (t) {
            float *uv = FloatAt(a->tex[0], a->stride, k);
            // Right-hand vertices get the texture's U extent and bottom ones its V extent, so v =
            // 0 lands on r->top.
            uv[0] = (k & 1) ? t->fExtentU : 0.0f;
            uv[1] = (k < 2) ? t->fExtentV : 0.0f;
        }
    }
    UnlockVertices(id);
    if (BindVertexBuffer(id, 0)) {
        DrawPrimitives(kPWTriangleStrip, 0, 4, 0, false);
        UnbindVertexBuffer();
    }
}

template <class T>
static inline const T *ItemAt(const T *base, int32_t stride, int32_t i)
{
    return reinterpret_cast<const T *>(reinterpret_cast<const uint8_t *>(base) + (intptr_t)i * stride);
}

static inline PWVector3 Axpy(const PWVector3 &p, float a, const PWVector3 &r, float b, const PWVector3 &u)
{
    return PWVector3{p.x + a * r.x + b * u.x, p.y + a * r.y + b * u.y, p.z + a * r.z + b * u.z};
}

void PWRenderer::DrawParticles(const PWParticleArrays *arr, int32_t count, const PWColor32 *tint, int32_t first,
                               int32_t step, bool perspective, float angle)
{
    PWRenderTexture *t = fStages[0].texture;
    // Nothing is drawn without a stage-0 texture, positions or a positive count.
    if (!t || !arr || !arr->positions || count < 1)
        return;
    PWVector3 right, up, forward;
    GetViewAxes(&right, &up, &forward);
    // A non-zero angle turns the camera's right and up axes about the forward axis for every
    // particle; per-particle angles turn them further from there.
    if (angle != 0.0f) {
        PWVector3 axes[2] = {right, up};
        PWRotatePoints3(axes, axes, 2, angle, &forward);
        right = axes[0];
        up = axes[1];
    }
    // Each tint byte c becomes c + 1 and 0 stays 0, so (value x scale) >> 8 keeps 255 at full
    // tint. Colour 200 with tint 128 gives 200 x 129 >> 8 = 100; with tint 255 it stays 200.
    uint32_t scale[4] = {256, 256, 256, 256};  // blue, green, red, alpha
    if (tint) {
        const uint8_t c[4] = {tint->blue, tint->green, tint->red, tint->alpha};
        for (int i = 0; i < 4; i++)
            scale[i] = c[i] ? c[i] + 1u : 0u;
    }
    float u = t->fExtentU, v = t->fExtentV;
    int32_t remaining = count, index = first;
    while (remaining > 0) {
        PWVertexAccess *a;
        // Each pass takes the next shared buffer and is clamped to its capacity: with this 24-byte
        // format that is 168 vertices, or 28 particles.
        int32_t id = LockVertices(kPWVtxXYZ | kPWVtxColour | kPWVtxTex0, count * 6 > 0 ? count * 6 : 6, &a);
        if (!id)
            return;
        int32_t batch = a->count / 6;
        if (batch < 1) {
            UnlockVertices(id);
            return;
        }
        if (batch > remaining)
            batch = remaining;
        int32_t written = 0;
        // index advances by step for every particle, skipped ones included, so it stays aligned
        // with the source arrays across batches.
        for (int32_t n = 0; n < batch; n++, index += step) {
            const float *pp = ItemAt(arr->positions, arr->positionStride, index);
            PWVector3 p = {pp[0], pp[1], pp[2]};
            PWColor32 c = arr->colours ? *ItemAt(arr->colours, arr->colourStride, index) : PWColor32{255, 255, 255, 255};
            uint8_t bytes[4] = {(uint8_t)((c.blue * scale[0]) >> 8), (uint8_t)((c.green * scale[1]) >> 8),
                                (uint8_t)((c.red * scale[2]) >> 8), (uint8_t)((c.alpha * scale[3]) >> 8)};
            // Colour order 1 swaps the first and third bytes, giving red, green, blue, alpha.
            if (fColourOrder == 1) {
                uint8_t x = bytes[0];
                bytes[0] = bytes[2];
                bytes[2] = x;
            }
            float w = 1.0f, h = 1.0f;
            // With only one of widths and heights, the particle is square.
            if (arr->widths && arr->heights) {
                w = *ItemAt(arr->widths, arr->widthStride, index);
                h = *ItemAt(arr->heights, arr->heightStride, index);
            } else if (arr->widths) {
                w = h = *ItemAt(arr->widths, arr->widthStride, index);
            } else if (arr->heights) {
                w = h = *ItemAt(arr->heights, arr->heightStride, index);
            }
            if (perspective) {
                float z = GetDepth(&p);
                // Size is divided by the view depth; a depth of 0 or less makes the size 0, and
                // the particle is then skipped below.
                if (z > 0.0f) {
                    w /= z;
                    h /= z;
                } else {
                    w = h = 0.0f;
                }
            }
            PWVector3 r = right, up2 = up;
            if (arr->angles) {
                float pa = *ItemAt(arr->angles, arr->angleStride, index);
                if (pa != 0.0f) {
                    PWVector3 axes[2] = {right, up};
                    PWRotatePoints3(axes, axes, 2, pa, &forward);
                    r = axes[0];
                    up2 = axes[1];
                }
            }
            // A zero-area particle writes no vertices, so written can end below six times batch.
            if (w * h == 0.0f)
                continue;
            float hw = w / 2, hh = h / 2;
            // The two triangles are top-left, top-right, bottom-left and bottom-left, top-right,
            // bottom-right, with texture (0, 0) at top-left and (u, v) at bottom-right.
            PWVector3 corners[6] = {Axpy(p, -hw, r, hh, up2),  Axpy(p, hw, r, hh, up2), Axpy(p, -hw, r, -hh, up2),
                                    Axpy(p, -hw, r, -hh, up2), Axpy(p, hw, r, hh, up2), Axpy(p, hw, r, -hh, up2)};
            const float uvs[6][2] = {{0, 0}, {u, 0}, {0, v}, {0, v}, {u, 0}, {u, v}};
            for (int k = 0; k < 6; k++, written++) {
                float *pos = FloatAt(a->position, a->stride, written);
                pos[0] = corners[k].x;
                pos[1] = corners[k].y;
                pos[2] = corners[k].z;
                memcpy(a->colour + (intptr_t)written * a->stride, bytes, 4);
                float *tc = FloatAt(a->tex[0], a->stride, written);
                tc[0] = uvs[k][0];
                tc[1] = uvs[k][1];
            }
        }
        // The whole batch counts as done even when some of its particles were skipped.
        remaining -= batch;
        UnlockVertices(id);
        // Only the vertices actually written are drawn, and a batch with none draws nothing.
        if (written > 0 && BindVertexBuffer(id, 0)) {
            DrawPrimitives(kPWTriangleList, 0, written, -1, false);
            UnbindVertexBuffer();
        }
    }
}
