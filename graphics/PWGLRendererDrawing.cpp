// The OpenGL renderer's vertex buffers and stream sets, and the drawing
// from them and from display lists.
#include "graphics/PWGLRenderer.h"

#include "framework/core/PWErrorCode.h"
#include "graphics/PWGLEntryPoints.h"
#include "graphics/PWGLRendererParts.h"

// ---- buffers and drawing ----

GLenum PWGLRenderer::PrimitiveMode(int32_t type)
{
    // Every type other than the five listed, including unknown values, is drawn as points.
    switch (type) {
    case kPWLineStrip: return GL_LINE_STRIP;
    case kPWLineList: return GL_LINES;
    case kPWTriangleStrip: return GL_TRIANGLE_STRIP;
    case kPWTriangleFan: return GL_TRIANGLE_FAN;
    case kPWTriangleList: return GL_TRIANGLES;
    default: return GL_POINTS;
    }
}

// Both CreateDeviceBuffer and BindBuffer pick the target here, so a buffer is always bound where
// it was created. A format with either index flag goes to the element-array target; all other
// formats go to the vertex-array target.
static GLenum BufferTarget(const PWRenderBuffer *b)
{
    return (b->fFormat & (kPWVtxIndex16 | kPWVtxIndex32)) ? GL_ELEMENT_ARRAY_BUFFER_ARB : GL_ARRAY_BUFFER_ARB;
}

// Null and system-memory buffers return 0 without a GL object. Any other buffer needs the
// vertex-buffer extension and a successful BeginDrawing. EndDrawing runs only on the paths that
// got past BeginDrawing.
int PWGLRenderer::CreateDeviceBuffer(PWRenderBuffer *buffer)
{
    PWGLBuffer *b = static_cast<PWGLBuffer *>(buffer);
    if (!b || (b->fFormat & kPWVtxSystemMemory))
        return 0;
    if (!(fExtensionBits & kPWGLVertexBufferObject) || !BeginDrawing(0))
        return kPWErrOpenGL;
    b->fUsage = (b->fFormat & kPWVtxDynamic) ? GL_DYNAMIC_DRAW_ARB : GL_STATIC_DRAW_ARB;
    b->fTarget = BufferTarget(b);
    // Earlier errors are cleared so that HadError below reports only the calls made here.
    DrainErrors();
    PWglGenBuffersARB(1, &b->fName);
    b->fOwner = wglGetCurrentContext();
    PWglBindBufferARB(b->fTarget, b->fName);
    // A null data pointer reserves fByteSize bytes with no defined contents; MapBuffer or
    // UnmapBuffer fills them later.
    PWglBufferDataARB(b->fTarget, b->fByteSize, nullptr, b->fUsage);
    // Unbinding matters because, while a buffer is bound, GL reads the gl*Pointer arguments as
    // offsets into it rather than as client addresses.
    PWglBindBufferARB(b->fTarget, 0);
    int result = 0;
    // A zero name or any GL error releases the half-made object, so a failed buffer never keeps a
    // name.
    if (b->fName == 0 || HadError()) {
        b->ReleaseDeviceObject();
        result = kPWErrOpenGL;
    }
    EndDrawing();
    return result;
}

// Only dynamic buffers with a GL name are mapped. For other buffers fWritePointer is left as it
// was, and UnmapBuffer later uploads whatever it points to.
void PWGLRenderer::MapBuffer(PWRenderBuffer *buffer)
{
    PWGLBuffer *b = static_cast<PWGLBuffer *>(buffer);
    if (!b->fName || !(b->fFormat & kPWVtxDynamic) || !BeginDrawing(0))
        return;
    PWglBindBufferARB(b->fTarget, b->fName);
    // Re-specifying the storage with null before mapping discards the old contents, so the mapping
    // starts from fresh storage.
    PWglBufferDataARB(b->fTarget, b->fByteSize, nullptr, b->fUsage);
    void *p = PWglMapBufferARB(b->fTarget, GL_WRITE_ONLY_ARB);
    PWglBindBufferARB(b->fTarget, 0);
    // If the map fails, fWritePointer keeps its previous value.
    if (p)
        b->fWritePointer = static_cast<uint8_t *>(p);
    EndDrawing();
}

// Dynamic buffers end their mapping here. Static buffers upload fStride * fCount bytes from
// fWritePointer, replacing the whole storage; for example, stride 32 and count 100 uploads 3200
// bytes. The cast widens fStride before the multiply.
void PWGLRenderer::UnmapBuffer(PWRenderBuffer *buffer)
{
    PWGLBuffer *b = static_cast<PWGLBuffer *>(buffer);
    if (!b->fName || !BeginDrawing(0))
        return;
    PWglBindBufferARB(b->fTarget, b->fName);
    if (b->fFormat & kPWVtxDynamic)
        PWglUnmapBufferARB(b->fTarget);
    else if (b->fWritePointer)
        PWglBufferDataARB(b->fTarget, (GLsizeiptrARB)b->fStride * b->fCount, b->fWritePointer, b->fUsage);
    PWglBindBufferARB(b->fTarget, 0);
    EndDrawing();
}

// This does nothing outside drawing (fNesting 0). A stride of zero or less falls back to the
// buffer's own fStep.
void PWGLRenderer::BindBuffer(PWRenderBuffer *buffer, int32_t stride, bool partOfSet)
{
    PWGLBuffer *b = static_cast<PWGLBuffer *>(buffer);
    if (!b || fNesting == 0)
        return;
    const GLsizei step = stride > 0 ? stride : b->fStep;
    const GLenum target = BufferTarget(b);
    const uint8_t *base = nullptr;
    const bool vbo = (fExtensionBits & kPWGLVertexBufferObject) != 0;
    // System-memory or unnamed buffers unbind the VBO so the pointers below are client addresses
    // taken from fSystemMemory. Named buffers leave base null, so each field pointer is just its
    // byte offset into the bound buffer.
    if ((b->fFormat & kPWVtxSystemMemory) || !b->fName) {
        if (vbo)
            PWglBindBufferARB(target, 0);
        base = b->fSystemMemory;
    } else {
        PWglBindBufferARB(target, b->fName);
    }
    // Index buffers only need binding; the attribute arrays below are for vertex data.
    if (target == GL_ELEMENT_ARRAY_BUFFER_ARB)
        return;
    auto field = [&](int which) { return base + b->FieldOffset(which); };
    // An attribute the buffer lacks is disabled only when the buffer stands alone. Inside a stream
    // set, another member buffer may supply it.
    if (b->FieldOffset(PWRenderBuffer::kPosition) >= 0) {
        // With the XYZ flag the position has three floats, otherwise two.
        glVertexPointer((b->fFormat & kPWVtxXYZ) ? 3 : 2, GL_FLOAT, step, field(PWRenderBuffer::kPosition));
        glEnableClientState(GL_VERTEX_ARRAY);
    } else if (!partOfSet) {
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    if (b->FieldOffset(PWRenderBuffer::kColour) >= 0) {
        glColorPointer(4, GL_UNSIGNED_BYTE, step, field(PWRenderBuffer::kColour));
        glEnableClientState(GL_COLOR_ARRAY);
    } else if (!partOfSet) {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    if (b->FieldOffset(PWRenderBuffer::kNormal) >= 0) {
        glNormalPointer(GL_FLOAT, step, field(PWRenderBuffer::kNormal));
        glEnableClientState(GL_NORMAL_ARRAY);
    } else if (!partOfSet) {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    const bool multi = (fExtensionBits & kPWGLMultitexture) != 0;
    // Up to four texture units are set. Without multitexture the loop stops after unit 0.
    for (int unit = 0; unit < 4; unit++) {
        if (unit > 0 && !multi)
            break;
        // Unit 0 takes coordinates whenever the buffer has a kTex0 field. Higher units take them
        // only when fStageSets[unit - 1] is not -1. Every unit points at the same kTex0 field.
        const bool has = b->FieldOffset(PWRenderBuffer::kTex0) >= 0 && (unit == 0 || b->fStageSets[unit - 1] != -1);
        if (!has && partOfSet)
            continue;
        if (multi)
            PWglClientActiveTextureARB(GL_TEXTURE0 + unit);
        if (has) {
            glTexCoordPointer(2, GL_FLOAT, step, field(PWRenderBuffer::kTex0));
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    // The client-active unit is reset to 0 so later client-state calls apply to unit 0.
    if (multi)
        PWglClientActiveTextureARB(GL_TEXTURE0);
}

void PWGLRenderer::UnbindBuffer(PWRenderBuffer *buffer)
{
    if (buffer && fNesting > 0 && (fExtensionBits & kPWGLVertexBufferObject))
        PWglBindBufferARB(BufferTarget(buffer), 0);
}

// All four arrays are disabled first; the texture-coordinate array only on the current
// client-active unit. Each member is then bound with partOfSet true, so a later member cannot
// disable an array an earlier member enabled. Ids that UploadedBuffer does not resolve are
// skipped, and each member uses its own fStep.
void PWGLRenderer::BindStreamSet(PWRenderStreamSet *set)
{
    if (!set || fNesting == 0)
        return;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    for (int member = 0; member < 4; member++) {
        if (PWRenderBuffer *b = UploadedBuffer(set->fIds[member]))
            BindBuffer(b, 0, true);
    }
}

void PWGLRenderer::UnbindStreamSet(PWRenderStreamSet *set)
{
    if (!set || fNesting == 0)
        return;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    const bool multi = (fExtensionBits & kPWGLMultitexture) != 0;
    // Units 2, 1 and 0 are visited in that order, so the client-active unit ends at 0.
    for (int unit = multi ? 2 : 0; unit >= 0; unit--) {
        if (multi)
            PWglClientActiveTextureARB(GL_TEXTURE0 + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (multi)
        PWglBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void PWGLRenderer::DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t, bool outline)
{
    if (count < 1 || fNesting == 0)
        return;
    CommitMatrices();
    const GLenum mode = PrimitiveMode(type);
    const bool filled = type == kPWTriangleStrip || type == kPWTriangleFan || type == kPWTriangleList;
    // fStencilRef advances once per outlined draw, so each draw gets its own value without a
    // clear. Past 255 it no longer fits the 8-bit mask: at 256 the stencil is cleared and the
    // count restarts at 1.
    if (outline && filled && fStencilRef > 255) {
        glClear(GL_STENCIL_BUFFER_BIT);
        fStencilRef = 1;
    }
    if (outline && (type == kPWTriangleStrip || type == kPWTriangleFan)) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, fStencilRef, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    glDrawArrays(mode, first, count);
    if (outline && filled) {
        // The edges again as smooth lines, only outside what was just filled.
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_NOTEQUAL, fStencilRef, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glLineWidth(1.4f);
        glEnable(GL_LINE_SMOOTH);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glDepthMask(GL_FALSE);
        glDrawArrays(mode, first, count);
        glDepthMask(GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_STENCIL_TEST);
        glLineWidth(1.0f);
        // The cached width follows the direct glLineWidth call so the renderer's record matches
        // GL.
        fLineWidth = 1.0f;
        fStencilRef++;
    }
}

// This needs a bound vertex buffer or stream set, and an index format; the 32-bit flag wins if
// both flags are set. A count below 1 draws all indices.
void PWGLRenderer::DrawIndexed(int32_t type, int32_t indexId, int32_t count)
{
    if (fNesting == 0)
        return;
    CommitMatrices();
    PWRenderBuffer *indices = GetBufferResource(indexId);
    if (!indices || (!fVertexBuffer && !fStreamSet))
        return;
    GLenum elementType;
    if (indices->fFormat & kPWVtxIndex32)
        elementType = GL_UNSIGNED_INT;
    else if (indices->fFormat & kPWVtxIndex16)
        elementType = GL_UNSIGNED_SHORT;
    else
        return;
    if (count < 1)
        count = indices->fCount;
    // The index range ends at the last vertex. With a vertex buffer of 100, the range is 0 to 99.
    // A stream set uses fMinCount, its shortest member.
    const int32_t end = fVertexBuffer ? fVertexBuffer->fCount : fStreamSet->fMinCount;
    PWRenderBuffer *bound = BindIndexBuffer(indexId, 0);
    if (!bound)
        return;
    PWGLBuffer *b = static_cast<PWGLBuffer *>(bound);
    // A system-memory index buffer passes its client address; a VBO passes offset 0 as null.
    const void *at = (b->fFormat & kPWVtxSystemMemory) || !b->fName ? b->fSystemMemory : nullptr;
    PWglDrawRangeElements(PrimitiveMode(type), 0, end > 0 ? (GLuint)(end - 1) : 0, count, elementType, at);
    UnbindIndexBuffer();
}

// CommitMatrices runs even when an error is returned. An unknown id is reported before the drawing
// check.
int PWGLRenderer::DrawCachedGeometry(int32_t id, float opacity)
{
    CommitMatrices();
    const GLuint name = DisplayListName(id);
    if (!name)
        return kPWErrFileNotFound;
    if (fNesting == 0)
        return kPWErrGLDraw;
    DrainErrors();
    // A non-negative opacity blends through the constant alpha. A negative opacity keeps per-pixel
    // source alpha.
    if (opacity >= 0.0f) {
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
        PWglBlendColor(0.0f, 0.0f, 0.0f, opacity);
    } else {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glCallList(name);
    if (opacity > 0.0f)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return HadError() ? kPWErrGLDraw : 0;
}
