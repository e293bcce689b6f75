// Drawing and animating a widget tree once per frame, the panel shape and the
// skin's images.
#include <math.h>

#include "bar/widgets/PWWidget.h"
#include "framework/core/PWColor.h"
#include "framework/core/PWTimer.h"
#include "graphics/PWRenderer.h"
#include "graphics/PWStretchBlit.h"

PWColor32 PWWidgetColour(float r, float g, float b, float a)
{
    PWColor32 c;
    c.Set(r, g, b, a);
    return c;
}

// ---------------------------------------------------------------------------
// skin

PWWidgetSkin::PWWidgetSkin()
    : fTintedFace(new PWDIBImage()), fFace(new PWDIBImage()), fPattern(new PWDIBImage()),
      fScratch(new PWDIBImage())
{
}

// Releases the four images the constructor made for the skin; the destructor is protected, so a
// skin is never deleted directly by its users.
PWWidgetSkin::~PWWidgetSkin()
{
    fTintedFace->Release();
    fFace->Release();
    fPattern->Release();
    fScratch->Release();
}

// Treats a null image, one without pixels, or one with a non-positive width or height as empty;
// Tint skips all work on such input, and LoadPattern uses it to tell whether a face is loaded.
static bool IsEmptyImage(const PWImage *image)
{
    return !image || !image->GetPixels() || image->GetPixMap()->width <= 0 || image->GetPixMap()->height <= 0;
}

void PWWidgetSkin::Tint(PWImage *pattern, PWImage *image)
{
    if (!pattern)
        pattern = fPattern;
    if (IsEmptyImage(image) || IsEmptyImage(pattern))
        return;
    const int32_t w = image->GetPixMap()->width, h = image->GetPixMap()->height;
    // The scratch is reallocated only when it is empty, too small in either dimension, or not
    // 32-bit; a 64×64 scratch is reused for a 32×16 image, and the pattern is stretched into its
    // top-left 32×16 only. If allocation fails, the image is left untinted.
    if (IsEmptyImage(fScratch) || fScratch->GetPixMap()->width < w || fScratch->GetPixMap()->height < h ||
        fScratch->GetPixMap()->depth != 32) {
        if (fScratch->Allocate(w, h, 32) != 0)
            return;
    }
    const PWRect dest = {0, 0, w, h};
    StretchBlitPixMap(pattern->GetPixMap(), fScratch->GetPixMap(), nullptr, &dest, 2, 1.0f);
    image->MultiplyByMask(fScratch);
}

// On a failed load, the error code is returned and the tinted face is left as it was. Otherwise
// the tinted face is a fresh copy of the untinted face, so tinting again never compounds an
// earlier tint.
int PWWidgetSkin::LoadFace(const PWPath &path)
{
    const int rc = path.LoadImageInto(false, fFace, nullptr);
    if (rc != 0)
        return rc;
    fTintedFace->CopyFrom(fFace);
    Tint(nullptr, fTintedFace);
    return 0;
}

int PWWidgetSkin::LoadPattern(const PWPath &path)
{
    const int rc = path.LoadImageInto(false, fPattern, nullptr);
    if (rc != 0)
        return rc;
    // Re-tints only when a face exists, so the tinted face always reflects the latest pattern,
    // whichever was loaded first. In SetSkinFolder the face comes first: its tint returns early on
    // the still-empty pattern, and this step then applies the real one.
    if (!IsEmptyImage(fFace)) {
        fTintedFace->CopyFrom(fFace);
        Tint(nullptr, fTintedFace);
    }
    return 0;
}

// The skin is installed on the tree and given its folder before any name is resolved, since image
// names resolve against that folder. Load errors are ignored, so a missing file leaves that image
// unchanged; the last load fills the skin itself.
void PWWidget::SetSkinFolder(const PWPath &folder)
{
    if (!fOwnSkin)
        fOwnSkin = new PWWidgetSkin();
    SetSkinOfTree(fOwnSkin);
    fOwnSkin->SetBaseFolder(folder);
    PWPath path;
    ResolvePath("Library/defaulticon.png", &path);
    fOwnSkin->LoadFace(path);
    ResolvePath("Library/buttonbox.png", &path);
    fOwnSkin->LoadPattern(path);
    ResolvePath("Library/morearrow.png", &path);
    path.LoadImageInto(false, fOwnSkin, nullptr);
}

// ---------------------------------------------------------------------------
// shapes

static void PutVertex(PWVertexAccess *a, int32_t k, float x, float y, const PWColor32 &c)
{
    // Position and colour share one stride, so vertex k sits k×stride bytes past each stream's
    // base; z is always 0.
    float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + (size_t)k * a->stride);
    p[0] = x;
    p[1] = y;
    p[2] = 0.0f;
    if (!a->colour)
        return;
    uint8_t *q = a->colour + (size_t)k * a->stride;
    // Colour order 1 writes red, green, blue; any other value writes blue, green, red. Alpha is
    // always the fourth byte.
    if (a->colourOrder == 1) {
        q[0] = c.red;
        q[1] = c.green;
        q[2] = c.blue;
    } else {
        q[0] = c.blue;
        q[1] = c.green;
        q[2] = c.red;
    }
    q[3] = c.alpha;
}

void DrawRoundedRect(PWRenderer *renderer, const PWColor32 &colour, const PWDRect &rect, int32_t kind, float radius,
                     int32_t segments)
{
    // Each corner takes s steps, at least 2. For 40 segments, s is 10, room is 55, and the outline
    // uses 4+4s = 44 vertices (45 for a fan, with its centre).
    int32_t s = segments / 4;
    if (s < 2)
        s = 2;
    PWVertexAccess *a = nullptr;
    const int32_t room = (segments > 4 * s ? segments : 4 * s) + 15;
    const int32_t id = renderer->LockVertices(kPWVtxXYZ | kPWVtxColour, room, &a);
    // If the vertex buffer cannot be locked, nothing is drawn; put likewise drops any vertex past
    // the locked count.
    if (!id || !a)
        return;
    const float l = (float)rect.left, t = (float)rect.top, r = (float)rect.right, b = (float)rect.bottom;
    int32_t n = 0;
    auto put = [&](float x, float y) {
        if (n < a->count)
            PutVertex(a, n++, x, y, colour);
    };
    auto corner = [&](float cx, float cy, float from) {
        for (int32_t i = 1; i <= s; ++i) {
            const double angle = (from + 90.0 * i / s) * 3.14159265358979323846 / 180.0;
            put(cx + radius * (float)cos(angle), cy - radius * (float)sin(angle));
        }
    };
    if (kind == 4)
        put((l + r) * 0.5f, (t + b) * 0.5f);
    put(l + radius, b);
    put(r - radius, b);
    // Each corner starts at i=1 to skip the point the previous put already placed. The last corner
    // ends at (l+radius, b), the first vertex, which closes the strip and the fan.
    corner(r - radius, b - radius, -90.0f);
    put(r, t + radius);
    corner(r - radius, t + radius, 0.0f);
    put(l + radius, t);
    corner(l + radius, t + radius, 90.0f);
    put(l, b - radius);
    corner(l + radius, b - radius, 180.0f);
    renderer->UnlockVertices(id);
    renderer->DrawVertexBuffer(kind, id, 0, nullptr, 0, n, 0, false);
}

void DrawRoundedRect(PWRenderer *renderer, const PWColor32 &colour, const PWRect &rect, int32_t kind, float radius,
                     int32_t segments)
{
    const PWDRect d = {(double)rect.left, (double)rect.top, (double)rect.right, (double)rect.bottom};
    DrawRoundedRect(renderer, colour, d, kind, radius, segments);
}

void PWWidget::DrawPanelAround(PWRenderer *renderer, float alpha, const PWRect &rect)
{
    const float b = fOpacity * alpha;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    // The radius is half the shorter side of the ungrown rectangle, capped at 30: 100×40 gives 20,
    // 200×100 gives 30. The fill is 20% black and the outline is white, both scaled by the
    // widget's opacity.
    float radius = (float)(w < h ? w : h) * 0.5f;
    if (radius > 30.0f)
        radius = 30.0f;
    const PWRect grown = {rect.left - 7, rect.top - 7, rect.right + 7, rect.bottom + 7};
    DrawRoundedRect(renderer, PWWidgetColour(0, 0, 0, 0.2f * b), grown, kPWTriangleFan, radius, 40);
    DrawRoundedRect(renderer, PWWidgetColour(1, 1, 1, b), grown, kPWLineStrip, radius, 40);
}

void PWWidget::DrawFocusPanel(PWRenderer *renderer, float alpha) { DrawPanelAround(renderer, alpha, fFrame); }

// ---------------------------------------------------------------------------
// frames

void PWWidget::DrawRoot(PWRenderer *renderer, int32_t ms)
{
    // A tree without a clock gets its own smoothed timer on its first frame. Ticking before the
    // focus and drawing steps makes Now() report this frame's time.
    if (!fTimer) {
        fOwnTimer = new PWTimer();
        fOwnTimer->SetSmoothing(10);
        SetTimerOfTree(fOwnTimer);
    }
    renderer->PushMatrix(kPWStackCamera);
    renderer->SetLineWidth(1.0f);
    renderer->SetBlendMode(kPWBlendAlpha);
    renderer->SetOrthoCamera(1, true);
    fTimer->Tick(ms);
    GetRootFocus();  // settles a search for the focus that AddChild left owed
    int32_t size[2] = {0, 0};
    renderer->GetSize(size, true);
    renderer->PushMatrix(kPWStackModel);
    renderer->LoadIdentity(kPWStackModel);
    // Scaling by the reciprocal of the render size turns pixel coordinates into fractions: at 800
    // wide, x=400 becomes 0.5. A zero size keeps a scale of 1 rather than dividing by zero.
    renderer->Scale(kPWStackModel, size[0] > 0 ? 1.0f / (float)size[0] : 1.0f,
                    size[1] > 0 ? 1.0f / (float)size[1] : 1.0f, 1.0f);
    if (fOpacity > 0 || fFadeRate > 0)
        DrawTree(renderer, 1.0f);
    renderer->PopMatrix(kPWStackModel);
    renderer->PopMatrix(kPWStackCamera);
}

void PWWidget::DrawTree(PWRenderer *renderer, float alpha)
{
    if (fLayoutNeeded) {
        ClearLayoutPass();
        Layout();
    }
    const float now = (float)Now();
    // Opacity moves by rate × time since fFadeTime, but only while it still heads toward its end;
    // a rate of 2 with 0.1 s elapsed adds 0.2. Whoever starts a fade must set fFadeTime to now, as
    // the auto-hide step does.
    if ((fFadeRate > 0 && fOpacity < 1) || (fFadeRate < 0 && fOpacity > 0)) {
        SetOpacity(fOpacity + fFadeRate * (now - fFadeTime));
        fFadeTime = now;
    }
    // The content offset is interpolated linearly. A slide from 0 to 100 over 0.5 s gives 40 at
    // 0.2 s in, then snaps to the target once the slide ends.
    if (fSlideStart + fSlideDuration > now) {
        const float t = (now - fSlideStart) / fSlideDuration;
        fOffsetX = t * fSlideToX + (1 - t) * fSlideFromX;
        fOffsetY = t * fSlideToY + (1 - t) * fSlideFromY;
    } else {
        fOffsetX = fSlideToX;
        fOffsetY = fSlideToY;
    }
    // When the hide time passes, a fade-out at rate -3 starts (full to clear in a third of a
    // second). The time is reset to 0 so this happens once, and the fade first moves on the next
    // frame.
    if (fHideTime != 0 && fHideTime < now) {
        fFadeTime = now;
        fFadeRate = -3.0f;
        fHideTime = 0;
    }
    renderer->PushMatrix(kPWStackModel);
    if (fFocusPanel) {
        alpha *= fOpacity;
        DrawFocusPanel(renderer, alpha);
    }
    alpha *= fOpacity;
    Draw(renderer, alpha);
    // This widget's panel and Draw come before the translate, in its parent's coordinates.
    // Children are placed from this widget's top-left, shifted back by the content offset.
    renderer->Translate(kPWStackModel, (float)fFrame.left - fOffsetX, (float)fFrame.top - fOffsetY, 0.0f);
    // Back to front, so the highest depth is in front. A child may re-sort
    // the list while it draws (a choice button putting its depth back).
    for (int32_t i = 1; i <= fDepthList.Count(); ++i) {
        PWWidget *child = static_cast<PWWidget *>(fDepthList.Get(i));
        // An invisible child's whole subtree is skipped, so its layout, fades, slides and
        // auto-hide advance only on frames where it is drawn.
        if (child->fOpacity > 0 || child->fFadeRate > 0)
            child->DrawTree(renderer, alpha * fOpacity);
    }
    renderer->PopMatrix(kPWStackModel);
    // The overlay is drawn after the pop, in the same coordinates as Draw, but on top of every
    // child.
    DrawOverlay(renderer, alpha * fOpacity);
}
