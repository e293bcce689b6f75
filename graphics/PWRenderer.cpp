/*
 * Keeps the device-independent side of the renderer: a viewport and a centred frame cut to an
 * optional maximum size, six matrix stacks of which the first two are multiplied into fCombined on
 * demand, a nested drawing bracket that opens at most one device frame, render-target state, and
 * registered clients. Matrix edits only mark stacks dirty, and CommitMatrices must run before
 * fCombined is read; ProjectPoints and GetDepth do this themselves. When the device is lost,
 * ReleaseDeviceObjects drops every device object and keeps in the table only resources that can be
 * rebuilt. Device work goes through calls such as DeviceBeginFrame, SetDeviceViewport and
 * ReadPixels.
 */
#include "graphics/PWRenderer.h"

#include <math.h>
#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWBlit.h"
#include "graphics/PWImage.h"

void PWRendererInfo::Clear()
{
    maxTextureWidth = maxTextureHeight = maxVolumeExtent = 0;
    capabilities = 0;
    maxTextureStages = 0;
    apiVersion = 0;
    description.Clear();
    extensions.Clear();
}

// ---- clients ----

PWRendererClient::~PWRendererClient()
{
    // The client unregisters itself without receiving RendererGone.
    if (fRenderer)
        fRenderer->fClients.Remove(this);
    fRenderer = nullptr;
}

// Setting the same renderer does nothing, so a client is never added twice. Leaving a renderer
// calls RendererGone before the client is removed.
void PWRendererClient::SetRenderer(PWRenderer *renderer)
{
    if (renderer == fRenderer)
        return;
    if (fRenderer) {
        RendererGone();
        fRenderer->fClients.Remove(this);
    }
    fRenderer = renderer;
    if (renderer)
        renderer->fClients.Add(this);
}

// ---- construction ----

static void InitStack(PWRendererMatrixStack *stack)
{
    // Every matrix, the top index and the dirty flag are zeroed, then the bottom entry is made the
    // identity; top 0 means matrices[0] is the current one.
    memset(stack, 0, sizeof *stack);
    PWMatrix4Identity(&stack->matrices[0]);
}

PWRenderer::PWRenderer()
    : fProgram(nullptr), fVertexBuffer(nullptr), fIndexBuffer(nullptr), fStreamSet(nullptr), fColourOrder(4),
      fResources(true), fPointSize(-1.0f), fLineWidth(-1.0f), fHalfExtentX(1.0f), fHalfExtentY(1.0f),
      fMaxFrameWidth(0), fMaxFrameHeight(0), fTextureOption(true), fNextSharedBuffer(0), fNativePalette(false),
      fRTWidth(0), fRTHeight(0), fRTX(0), fRTY(0), fRTTextureId(0), fRTOptions(0), fNesting(0),
      fDeviceFrameOpen(false), fDefaultTexture(nullptr), fPaletteTextureId(0), fPaletteStamp(0),
      fNextConversionImage(0)
{
    // Each stage starts unbound, with its own index as its mode and opaque white as its colour.
    for (int i = 0; i < 4; i++) {
        fStages[i].texture = nullptr;
        fStages[i].mode = i;
        fStages[i].colour = PWColor32{255, 255, 255, 255};
    }
    for (int i = 0; i < 6; i++) {
        fSharedBuffers[i] = 0;
        InitStack(&fStacks[i]);
    }
    PWMatrix4Identity(&fCombined);
    PWSetRect(&fViewport, 0, 0, 0, 0);
    fBounds = fFrame = fRTSavedViewport = fViewport;
    // Zeroed entries have textureId 0, so CacheImageTexture never matches them.
    memset(fImageCache, 0, sizeof fImageCache);
    fClearColor = PWColor32{0, 0, 0, 255};
    fPaletteProgramIds[0] = fPaletteProgramIds[1] = 0;
    fConversionImages[0] = fConversionImages[1] = nullptr;
}

PWRenderer::~PWRenderer()
{
    // Derived destructors have run: only base behaviour is reached from here.
    ReleaseOwnedResources();
    // Clients are detached from the end of the one-based list. SetRenderer(nullptr) removes each
    // one, so the count falls on every pass, and clients receive RendererGone here as well as from
    // ReleaseOwnedResources.
    while (fClients.Count() > 0) {
        PWRendererClient *client = static_cast<PWRendererClient *>(fClients.Get(fClients.Count()));
        client->SetRenderer(nullptr);
    }
    for (int i = 0; i < 2; i++)
        if (fConversionImages[i]) {
            fConversionImages[i]->Release();
            fConversionImages[i] = nullptr;
        }
    // Whatever is left, including restorable textures, is dropped here.
    fResources.RemoveAll();
}

// ---- drawing bracket ----

bool PWRenderer::BeginDrawing(uint32_t flags)
{
    // Only the outermost call that carries kPWDrawDeviceFrame opens a device frame. Nested or
    // flagless calls only count, and this base always returns true.
    if (++fNesting != 1 || !(flags & kPWDrawDeviceFrame))
        return true;
    fDeviceFrameOpen = true;
    DeviceBeginFrame();
    if (flags & kPWDrawClear) {
        // The clear uses the whole viewport so the margins around a limited frame are cleared,
        // then drawing is confined to the frame.
        SetDeviceViewport(&fViewport);
        Clear(nullptr);
    }
    SetDeviceViewport(&fFrame);
    // The camera stack is pushed here and popped by the matching outermost EndDrawing.
    PushMatrix(kPWStackCamera);
    LoadIdentity(kPWStackModel);
    SetDepthTest(false, false);
    SetLighting(false);
    fPointSize = -1.0f;
    fLineWidth = -1.0f;
    return true;
}

void PWRenderer::EndDrawing()
{
    // An extra EndDrawing is ignored. The device frame closes only when the count returns to 0 and
    // the outermost bracket opened one.
    if (fNesting <= 0)
        return;
    if (--fNesting == 0 && fDeviceFrameOpen) {
        PopMatrix(kPWStackCamera);
        DeviceEndFrame();
        fDeviceFrameOpen = false;
    }
}

// ---- rectangles ----

void PWRenderer::SetBounds(const PWRect *r)
{
    // Right and bottom are raised to at least left and top. The viewport becomes the bounds' size
    // at the origin.
    PWSetRect(&fBounds, r->left, r->top, r->right > r->left ? r->right : r->left,
              r->bottom > r->top ? r->bottom : r->top);
    PWRect v = {0, 0, fBounds.right - fBounds.left, fBounds.bottom - fBounds.top};
    SetViewport(&v);
}

void PWRenderer::SetViewport(const PWRect *r)
{
    // Only a real change recomputes the frame and calls ViewportChanged. While drawing, the device
    // viewport is set every time.
    if (r->left != fViewport.left || r->top != fViewport.top || r->right != fViewport.right ||
        r->bottom != fViewport.bottom) {
        PWSetRect(&fViewport, r->left, r->top, r->right > r->left ? r->right : r->left,
                  r->bottom > r->top ? r->bottom : r->top);
        RecomputeFrame();
        ViewportChanged();
    }
    if (fNesting > 0)
        SetDeviceViewport(&fViewport);
}

void PWRenderer::RecomputeFrame()
{
    fFrame = fViewport;
    int32_t w = fViewport.right - fViewport.left, h = fViewport.bottom - fViewport.top;
    // A maximum of 0, or one no smaller than the viewport, means no limit. A 1000x600 viewport
    // with a maximum width of 800 gives a frame from 100 to 900 across and the full height; an odd
    // difference leaves the extra pixel on the right or bottom.
    int32_t mw = fMaxFrameWidth > 0 && fMaxFrameWidth < w ? fMaxFrameWidth : w;
    int32_t mh = fMaxFrameHeight > 0 && fMaxFrameHeight < h ? fMaxFrameHeight : h;
    if (mw < w || mh < h) {
        fFrame.left += (w - mw) / 2;
        fFrame.top += (h - mh) / 2;
        fFrame.right = fFrame.left + mw;
        fFrame.bottom = fFrame.top + mh;
    }
}

void PWRenderer::SetMaxFrameSize(int32_t width, int32_t height)
{
    fMaxFrameWidth = width;
    fMaxFrameHeight = height;
    RecomputeFrame();
}

void PWRenderer::GetSize(int32_t out[2], bool frame)
{
    // While a render target is active, its size wins over both the frame and the viewport.
    if (fRTTextureId != 0) {
        out[0] = fRTWidth;
        out[1] = fRTHeight;
    } else if (frame) {
        out[0] = fFrame.right - fFrame.left;
        out[1] = fFrame.bottom - fFrame.top;
    } else {
        out[0] = fViewport.right - fViewport.left;
        out[1] = fViewport.bottom - fViewport.top;
    }
}

bool PWRenderer::GetVisibleRect(PWRect *out)
{
    // The viewport is intersected with a rectangle of the bounds' size at the origin, and the
    // result reports whether anything is visible.
    PWRect all = {0, 0, fBounds.right - fBounds.left, fBounds.bottom - fBounds.top};
    PWRect r;
    PWIntersectRects(&fViewport, &all, &r);
    if (out)
        *out = r;
    return PWRectHasArea(&r) != 0;
}

bool PWRenderer::IsFrameLimited() const
{
    return (fMaxFrameWidth > 0 && fMaxFrameWidth < fViewport.right - fViewport.left) ||
           (fMaxFrameHeight > 0 && fMaxFrameHeight < fViewport.bottom - fViewport.top);
}

void PWRenderer::GetFrameRect(PWRect *out, bool relative) const
{
    *out = fFrame;
    if (relative)
        PWOffsetRect(out, -fViewport.left, -fViewport.top, out);
}

bool PWRenderer::PointToFrame(int32_t x, int32_t y, int32_t out[2]) const
{
    int32_t fw = fFrame.right - fFrame.left, fh = fFrame.bottom - fFrame.top;
    int32_t vw = fViewport.right - fViewport.left, vh = fViewport.bottom - fViewport.top;
    int32_t px = 0, py = 0;
    bool inside = false;
    if (fw > 0 && fh > 0) {
        // x and y are taken relative to the viewport. With a viewport 1000 wide and a frame 800
        // wide, x = 150 gives px = 50, which is inside.
        px = x - (vw - fw) / 2;
        py = y - (vh - fh) / 2;
        inside = px >= 0 && px < fw && py >= 0 && py < fh;
    }
    // The bounds offset shifts only the output, not the inside test. An empty frame yields minus
    // the bounds' origin and false.
    out[0] = px - fBounds.left;
    out[1] = py - fBounds.top;
    return inside;
}

bool PWRenderer::PointToUnitFrame(int32_t x, int32_t y, float out[2]) const
{
    int32_t p[2];
    bool inside = PointToFrame(x, y, p);
    int32_t fw = fFrame.right - fFrame.left, fh = fFrame.bottom - fFrame.top;
    if (fw > 0 && fh > 0) {
        // The offset point is divided by the frame size, so px 400 in a frame 800 wide gives 0.5.
        out[0] = (float)p[0] / (float)fw;
        out[1] = (float)p[1] / (float)fh;
    } else {
        out[0] = out[1] = 0.0f;
    }
    return inside;
}

void PWRenderer::ProjectPoints(const float *in, float *out, int32_t count, int32_t strideBytes)
{
    CommitMatrices();
    // Each input point is read at strideBytes apart, and out receives two floats per point,
    // projected into the frame.
    PWProjectPoints(&fCombined, in, strideBytes, &fFrame, reinterpret_cast<PWVector2 *>(out), count);
}

float PWRenderer::GetDepth(const PWVector3 *p)
{
    CommitMatrices();
    const float *m = fCombined.m;
    // The clip-space w: the distance in front of the eye under a perspective.
    return m[3] * p->x + m[7] * p->y + m[11] * p->z + m[15];
}

// ---- matrices ----

void PWRenderer::LoadIdentity(int32_t s)
{
    // Like every edit below, this works on the top of stack s and marks it dirty; only stacks 0
    // and 1 feed fCombined.
    PWMatrix4Identity(&Top(s));
    MarkDirty(s);
}

void PWRenderer::LoadMatrix(int32_t s, const float m[16])
{
    memcpy(Top(s).m, m, sizeof(float) * 16);
    MarkDirty(s);
}

void PWRenderer::MultMatrix(int32_t s, const float m[16])
{
    PWMatrix4 b;
    memcpy(b.m, m, sizeof b.m);
    // The product is written back into the same matrix it reads from.
    PWMatrix4Multiply(&Top(s), &b, &Top(s));
    MarkDirty(s);
}

void PWRenderer::Scale(int32_t s, float x, float y, float z)
{
    PWMatrix4Scale(&Top(s), x, y, z);
    MarkDirty(s);
}

void PWRenderer::Translate(int32_t s, float x, float y, float z)
{
    PWMatrix4Translate(&Top(s), x, y, z);
    MarkDirty(s);
}

void PWRenderer::Rotate(int32_t s, float x, float y, float z, float degrees)
{
    // Degrees are turned into radians by multiplying by π/180.
    PWMatrix4Rotate(&Top(s), degrees * 0.017453292f, x, y, z);
    MarkDirty(s);
}

void PWRenderer::PushMatrix(int32_t s)
{
    PWRendererMatrixStack &st = fStacks[s];
    // The stack holds 16 entries, and a push at top 15 is ignored. The copied top equals the old
    // one, so nothing is marked dirty.
    if (st.top >= 15)
        return;
    st.matrices[st.top + 1] = st.matrices[st.top];
    st.top++;
}

void PWRenderer::PopMatrix(int32_t s)
{
    PWRendererMatrixStack &st = fStacks[s];
    // A pop at the bottom is ignored. A real pop changes the top, so the stack is marked dirty.
    if (st.top <= 0)
        return;
    st.top--;
    st.dirty = 1;
}

void PWRenderer::CommitMatrices()
{
    // fCombined is Top(0) times Top(1), recomputed only when either stack changed. The dirty flags
    // of stacks 2 to 5 are simply cleared.
    if (fStacks[0].dirty || fStacks[1].dirty) {
        fStacks[0].dirty = fStacks[1].dirty = 0;
        PWMatrix4Multiply(&Top(0), &Top(1), &fCombined);
    }
    for (int i = 2; i < 6; i++)
        fStacks[i].dirty = 0;
}

void PWRenderer::TransformPoints(const float in[3], float out[3])
{
    // A single point is transformed by stack 0 alone, not by the combined matrix.
    PWTransformPoints(&Top(0), in, 12, reinterpret_cast<PWVector3 *>(out), 1);
}

void PWRenderer::GetViewAxes(PWVector3 *right, PWVector3 *up, PWVector3 *forward)
{
    // Each axis takes element i from each of the first three groups of four and is then
    // normalised; null outputs are skipped.
    const float *m = Top(0).m;
    PWVector3 *outs[3] = {right, up, forward};
    for (int i = 0; i < 3; i++)
        if (outs[i]) {
            *outs[i] = PWVector3{m[i], m[4 + i], m[8 + i]};
            PWNormalize3(outs[i]);
        }
}

// ---- cameras ----

void PWRenderer::SetOrthoCamera(int32_t mode, bool topLeft)
{
    int32_t size[2];
    GetSize(size, true);
    // r is width over height, and a zero side gives 1.
    float r = size[1] == 0 ? 1.0f : (float)size[0] / (float)size[1];
    if (size[0] == 0)
        r = 1.0f;
    float sx = 1.0f, sy = 1.0f;
    // Mode 2 keeps the longer side at ±1 and shrinks the other: 1600x800 gives sx 1 and sy 0.5.
    // Mode 3 keeps the shorter side at ±1 and widens the other, giving sx 2 and sy 1. Any other
    // mode uses ±1 on both axes.
    if (mode == 2) {
        if (r < 1.0f)
            sx = r;
        else
            sy = 1.0f / r;
    } else if (mode == 3) {
        if (r > 1.0f)
            sx = r;
        else
            sy = 1.0f / r;
    }
    fHalfExtentX = sx;
    fHalfExtentY = sy;
    PWMatrix4 m;
    // With topLeft the ranges start at 0 instead of being centred.
    if (topLeft)
        PWMatrix4Ortho(&m, 0.0f, sx, sy, 0.0f, -1.0f, 1.0f);
    else
        PWMatrix4Ortho(&m, -sx, sx, -sy, sy, -1.0f, 1.0f);
    // The ortho matrix is multiplied into stack 0 rather than loaded over it, so the caller resets
    // the stack first when a fresh camera is wanted.
    MultMatrix(0, m.m);
    LoadIdentity(1);
}

void PWRenderer::SetCamera(const PWCamera *c, const PWVector2 *offset)
{
    // The caller's offset is added to the camera's own offset.
    float ox = c->offsetX + (offset ? offset->x : 0.0f), oy = c->offsetY + (offset ? offset->y : 0.0f);
    Translate(0, ox, oy, 0.0f);
    Scale(0, c->scaleX, c->scaleY, 1.0f);
    if (c->fieldOfView > 0.0f) {
        // fieldOfView is in degrees, and fov·π/360 is half the angle in radians. A fov of 90 with
        // nearZ 1 gives e = 1, and a 1600x800 frame then gives hx 2 and hy 1.
        float e = tanf(c->fieldOfView * 3.14159265f / 360.0f) * c->nearZ;
        int32_t size[2];
        GetSize(size, true);
        float r = size[1] == 0 ? 1.0f : (float)size[0] / (float)size[1];
        float hx = e, hy = e;
        if (r > 1.0f)
            hx = e * r;
        else if (r > 0.0f)
            hy = e / r;
        fHalfExtentX = fabsf(hx);
        fHalfExtentY = fabsf(hy);
        PWMatrix4 f;
        PWMatrix4Frustum(&f, -hx, hx, -hy, hy, c->nearZ, c->farZ);
        MultMatrix(0, f.m);
        PWMatrix4 v;
        PWMatrix4Identity(&v);
        // The view matrix takes right, up and forward into the first three groups of four,
        // followed by a translation by minus the position.
        const PWVector3 *rows[3] = {&c->right, &c->up, &c->forward};
        for (int i = 0; i < 3; i++) {
            v.m[i] = rows[i]->x;
            v.m[4 + i] = rows[i]->y;
            v.m[8 + i] = rows[i]->z;
        }
        MultMatrix(0, v.m);
        Translate(0, -c->position.x, -c->position.y, -c->position.z);
    } else {
        fHalfExtentX = fHalfExtentY = 1.0f;
        // Without perspective, the basis is loaded with forward negated, up in the third group and
        // the position in the last four.
        float m[16] = {c->right.x,    c->right.y,    c->right.z,    0.0f, -c->forward.x, -c->forward.y,
                       -c->forward.z, 0.0f,          c->up.x,       c->up.y, c->up.z,     0.0f,
                       c->position.x, c->position.y, c->position.z, 1.0f};
        MultMatrix(0, m);
    }
    LoadIdentity(1);
}

void PWRenderer::BlendZoomCamera(const PWCamera *c, const PWVector3 *p, float ex, float ey, float w, bool uniform)
{
    // The camera is built in a pushed copy of stack 0 to measure where the offsets ex and ey from
    // p land.
    PushMatrix(0);
    LoadIdentity(0);
    SetCamera(c, nullptr);
    float a[3] = {p->x + ex, p->y, p->z}, b[3] = {p->x, p->y + ey, p->z};
    float ta[3], tb[3];
    TransformPoints(a, ta);
    TransformPoints(b, tb);
    // Scaling about p by the inverse of those lengths makes the offsets land at unit length;
    // uniform scaling uses the larger factor.
    float sx = 1.0f / sqrtf(ta[0] * ta[0] + ta[1] * ta[1]);
    float sy = 1.0f / sqrtf(tb[0] * tb[0] + tb[1] * tb[1]);
    if (uniform)
        sx = sy = sx > sy ? sx : sy;
    Translate(0, p->x, p->y, p->z);
    Scale(0, sx, sy, 1.0f);
    Translate(0, -p->x, -p->y, -p->z);
    // The zoomed matrix is copied out before PopMatrix restores the previous top.
    PWMatrix4 z = Top(0);
    PopMatrix(0);
    PWMatrix4 &t = Top(0);
    // A linear blend of each element: w = 1 gives the zoom camera and w = 0 leaves the previous
    // camera as it was.
    for (int i = 0; i < 16; i++)
        t.m[i] = w * z.m[i] + (1.0f - w) * t.m[i];
    MarkDirty(0);
}

void PWRenderer::ClearToColor(const PWColor &colour)
{
    PWColor32 c;
    PWColor::ToPixelBytes(colour, &c);
    Clear(&c);
}

// ---- frame read-back ----

int PWRenderer::GrabFrame(PWImage *image)
{
    int32_t size[2];
    GetSize(size, true);
    // The image is sized to the frame and filled with no destination rectangle.
    int err = image->Allocate(size[0], size[1], 32);
    if (err != 0)
        return err;
    return ReadFrame(image->GetPixMap(), nullptr);
}

int PWRenderer::ReadFrame(PWPixMap *map, const PWRect *rect)
{
    PWRect src;
    // The source is the frame, taken relative to the viewport.
    GetFrameRect(&src, true);
    PWRect dst = {0, 0, map->width, map->height};
    if (rect)
        PWIntersectRects(&dst, rect, &dst);
    bool margins = false;
    // When the destination is wider than the frame, the frame is centred in it and the sides
    // become margins. When it is narrower, the source is cut equally on both sides: a frame 800
    // wide into 640 gives d = −80, taking source columns 80 to 720.
    int32_t d = ((dst.right - dst.left) - (src.right - src.left)) / 2;
    if (d <= 0) {
        PWInsetRect(&src, -d, 0);
        // An odd difference leaves the source a pixel wider: cut it to the destination.
        if (src.right - src.left > dst.right - dst.left)
            src.right = src.left + (dst.right - dst.left);
    } else {
        dst.left += d;
        margins = true;
    }
    d = ((dst.bottom - dst.top) - (src.bottom - src.top)) / 2;
    if (d <= 0) {
        PWInsetRect(&src, 0, -d);
        if (src.bottom - src.top > dst.bottom - dst.top)
            src.bottom = src.top + (dst.bottom - dst.top);
    } else {
        dst.top += d;
        margins = true;
    }
    // The margins are filled with the clear colour over the whole destination area before the
    // pixels are read.
    if (margins) {
        PWRect all = {0, 0, map->width, map->height};
        if (rect)
            PWIntersectRects(&all, rect, &all);
        FillPixMapRect(map, &fClearColor, &all);
    }
    // The target keeps the destination origin and takes the source's size.
    PWRect at = {dst.left, dst.top, dst.left + (src.right - src.left), dst.top + (src.bottom - src.top)};
    return ReadPixels(map, &src, &at);
}

// ---- render to texture ----

void PWRenderer::BeginRenderToTexture(const int32_t *, int32_t, uint32_t) {}

void PWRenderer::BeginRenderTarget(int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, uint32_t options)
{
    PWRenderTexture *t = GetTextureResource(id);
    // A size change drops the device texture and rebuilds it empty. Resize also discards the
    // texture's path and image.
    if (t && (t->fWidth != w || t->fHeight != h)) {
        t->ReleaseDeviceObject();
        t->Resize(w, h, 1);
        CreateDeviceTexture(t, nullptr);
    }
    // Only one saved viewport is kept, so a second BeginRenderTarget before the end replaces it.
    // An unknown id still switches the viewport.
    fRTSavedViewport = fViewport;
    PWRect v = {x, y, x + w, y + h};
    SetViewport(&v);
    fRTWidth = w;
    fRTHeight = h;
    fRTX = x;
    fRTY = y;
    fRTOptions = options;
    fRTTextureId = id;
    // Stack 0 is pushed and reset so the caller can set a camera for the target;
    // EndRenderToTexture pops it.
    PushMatrix(0);
    LoadIdentity(0);
}

void PWRenderer::EndRenderToTexture()
{
    // Clearing the id first makes GetSize report the window again.
    fRTTextureId = 0;
    PopMatrix(0);
    SetViewport(&fRTSavedViewport);
    SetDeviceViewport(&fFrame);
}

// ---- images ----

void PWRenderer::DrawImage(PWImage *image, uint32_t options, const PWDRect *rect)
{
    // If caching fails, texture is 0 and DrawTexture draws whatever is already bound at stage 0.
    int32_t texture = CacheImageTexture(image, options | 0x10);
    PushMatrix(0);
    fHalfExtentX = fHalfExtentY = 1.0f;
    PWMatrix4 m;
    // A unit camera on a pushed stack 0 puts rect in 0..1 coordinates, and the default rect covers
    // the whole frame. The half extents are left at 1 afterwards.
    PWMatrix4Ortho(&m, 0.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f);
    MultMatrix(0, m.m);
    LoadIdentity(1);
    DrawTexture(texture, rect, nullptr);
    PopMatrix(0);
}

// ---- device loss and ownership ----

void PWRenderer::ReleaseDeviceObjects()
{
    PWPtrArray all;
    fResources.GetValues(&all);
    bool tried = false, opened = false;
    PWPtrArray doomed;
    for (int32_t i = 1; i <= all.Count(); i++) {
        PWRenderResource *r = static_cast<PWRenderResource *>(all.Get(i));
        // One drawing bracket (nesting only) is opened at the first resource that has a device
        // object.
        if (!tried && r->HasDeviceObject()) {
            tried = true;
            opened = BeginDrawing(0);
        }
        r->ReleaseDeviceObject();
        // Resources that cannot be rebuilt are only collected here, then removed in a second pass
        // after the loop over the snapshot.
        if (!r->CanRestore())
            doomed.Add(r);
    }
    for (int32_t i = 1; i <= doomed.Count(); i++) {
        PWRenderResource *r = static_cast<PWRenderResource *>(doomed.Get(i));
        int32_t id = r->fId;
        for (int s = 0; s < 4; s++)
            if (fStages[s].texture == r)
                fStages[s].texture = nullptr;
        if (fDefaultTexture == r)
            fDefaultTexture = nullptr;
        fResources.Remove((uint32_t)id, nullptr);
    }
    // The palette texture is released even if it could be restored.
    if (fPaletteTextureId) {
        ReleaseResource(fPaletteTextureId);
        fPaletteTextureId = 0;
        fPaletteStamp = 0;
    }
    if (opened)
        EndDrawing();
    // Cache entries and conversion images are dropped, since their textures may no longer exist.
    memset(fImageCache, 0, sizeof fImageCache);
    for (int i = 0; i < 2; i++)
        if (fConversionImages[i]) {
            fConversionImages[i]->Release();
            fConversionImages[i] = nullptr;
        }
}

void PWRenderer::RemoveOwned(int32_t *id)
{
    // An id of 0 is skipped. The id is zeroed in every case, so a second call does nothing.
    if (*id)
        ReleaseResource(*id);
    *id = 0;
}

void PWRenderer::ReleaseOwnedResources()
{
    // The pointer is cleared before the texture is released.
    if (fDefaultTexture) {
        int32_t id = fDefaultTexture->fId;
        fDefaultTexture = nullptr;
        RemoveOwned(&id);
    }
    RemoveOwned(&fPaletteProgramIds[0]);
    RemoveOwned(&fPaletteProgramIds[1]);
    RemoveOwned(&fPaletteTextureId);
    for (int i = 0; i < 6; i++)
        RemoveOwned(&fSharedBuffers[i]);
    // Each client receives RendererGone but stays registered.
    for (int32_t i = 1; i <= fClients.Count(); i++)
        static_cast<PWRendererClient *>(fClients.Get(i))->RendererGone();
}

// The base versions of these four calls do nothing and return kPWErrUnimplemented.
int PWRenderer::DrawCachedGeometry(int32_t, float) { return kPWErrUnimplemented; }
int PWRenderer::SetStageAlphaOp(int32_t, int32_t, int32_t, int32_t, int32_t) { return kPWErrUnimplemented; }
int PWRenderer::SetStageColorOp(int32_t, int32_t, int32_t, int32_t, int32_t) { return kPWErrUnimplemented; }
int PWRenderer::CreateDeviceBuffer(PWRenderBuffer *) { return kPWErrUnimplemented; }
