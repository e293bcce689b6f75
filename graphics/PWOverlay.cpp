/*
 * Keeps a list of overlay items, each a renderer texture with its own timing and placement
 * parameters. Items are timed on the layer's own clock. Each item's alpha follows this envelope: a
 * delay, an eased fade-in, a hold, an eased fade-out, scaled by maxAlpha. Add makes the texture
 * and stamps the start and end times. Draw advances the clock, draws each visible item under an
 * orthographic camera pushed on the camera stack, records where it landed for HitTest, and then
 * drops finished items. Item positions run from 1; removal loops run backward so that removing one
 * item does not shift positions not yet visited.
 */
#include "graphics/PWOverlay.h"

#include <math.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWImage.h"
#include "graphics/PWPlacement.h"

static const double kPi = 3.14159265358979323846;

// Maps 0, 0.5 and 1 to 0, 0.5 and 1, slow at both ends.
float EaseInOut(float x) { return (float)((1.0 - cos(kPi * x)) / 2.0); }

float EaseInOutInverse(float y)
{
    double v = 1.0 - 2.0 * y;
    // Clamping keeps acos in its domain, so y outside 0..1 returns 0 or 1.
    v = v < -1.0 ? -1.0 : v > 1.0 ? 1.0 : v;
    return (float)(acos(v) / kPi);
}

float PWOverlayItem::AlphaAt(double t) const
{
    const PWOverlayParams &p = fParams;
    // Example: delay 1, fadeIn 2, hold 3, fadeOut 2, maxAlpha 0.8. Two seconds after the start
    // gives d = 1 and alpha 0.8 x EaseInOut(0.5) = 0.4. Seven seconds after gives e = 1 and again
    // 0.4. A zero fadeIn or fadeOut never reaches its division, because the earlier comparisons
    // fail first.
    double d = t - fStart - p.delay;
    double factor;
    if (d < 0)
        factor = 0;
    else if (d < p.fadeIn)
        factor = EaseInOut((float)(d / p.fadeIn));
    else {
        double e = d - p.fadeIn - p.hold;
        if (e <= 0)
            factor = 1;
        else if (e < p.fadeOut)
            factor = EaseInOut((float)(1.0 - e / p.fadeOut));
        else
            factor = 0;
    }
    double a = p.maxAlpha * factor;
    return (float)(a < 0 ? 0 : a > 1 ? 1 : a);
}

void PWOverlayItem::ColourFor(float alpha, PWColor32 *out) const
{
    uint8_t b = PWFloatToByte(alpha);
    // Blend modes 3 and 4 get grey channels equal to the alpha byte; every other mode gets white.
    uint8_t c = fParams.blendMode == 3 || fParams.blendMode == 4 ? b : 255;
    *out = PWColor32{c, c, c, b};
}

PWOverlayLayer::~PWOverlayLayer()
{
    SetRenderer(nullptr);
    fItems.RemoveAll();
}

int PWOverlayLayer::Add(PWImage *image, const PWPath *path, const PWOverlayParams &params, const PWString *link)
{
    int32_t id = 0;
    int result = 0;
    if (!fRenderer)
        result = kPWErrBadState;
    else if (!image && (!path || path->IsEmpty()))
        result = kPWErrParameter;
    else {
        uint32_t options = 4;
        if (params.blendMode == 2 || params.blendMode == 3 || params.blendMode == 4)
            options |= 1;
        // An image takes precedence over the path.
        id = image ? fRenderer->CreateTextureForImage(image, options) : fRenderer->CreateTextureFromFile(*path, options);
        if (id != 0) {
            PWOverlayItem *item = new PWOverlayItem();
            item->fTextureId = id;
            item->fParams = params;
            if (link)
                item->fLink = *link;
            item->fStart = Now();
            // fEnd is the time at which the envelope reaches zero; RemoveFinished drops the item
            // from then on.
            item->fEnd = item->fStart + params.delay + params.fadeIn + params.hold + params.fadeOut;
            fItems.Add(item);
        } else {
            result = kPWErrFailed;
        }
    }
    if (image)
        image->Release();
    // A successful add from a file returns the texture id; an add from an image returns 0.
    if (!image && result == 0)
        return id;
    return result;
}

void PWOverlayLayer::Remove(int32_t position)
{
    PWOverlayItem *item = ItemAt(position);
    if (fRenderer && item->fTextureId)
        fRenderer->ReleaseResource(item->fTextureId);
    fItems.RemoveAt(position);
}

int32_t PWOverlayLayer::RemoveById(int32_t id)
{
    int32_t n = 0;
    // Removal goes backward, so a removed item does not shift items not yet checked.
    for (int32_t i = fItems.Count(); i >= 1; i--)
        if (ItemAt(i)->fParams.id == id) {
            Remove(i);
            n++;
        }
    return n;
}

int32_t PWOverlayLayer::CountById(int32_t id) const
{
    int32_t n = 0;
    for (int32_t i = 1; i <= fItems.Count(); i++)
        n += ItemAt(i)->fParams.id == id;
    return n;
}

int32_t PWOverlayLayer::CountVisible() const
{
    double now = Now();
    int32_t n = 0;
    for (int32_t i = 1; i <= fItems.Count(); i++)
        n += ItemAt(i)->AlphaAt(now) > 0.0f;
    return n;
}

int32_t PWOverlayLayer::FadeOutById(int32_t id, float seconds)
{
    double now = Now();
    int32_t n = 0;
    for (int32_t i = 1; i <= fItems.Count(); i++) {
        PWOverlayItem *item = ItemAt(i);
        if (item->fParams.id != id)
            continue;
        float a = item->AlphaAt(now);
        // The fade restarts from the current alpha over seconds. Example: alpha 0.6 and 2 seconds
        // give 0.3 one second later. An item already near zero gets no fade, so fEnd = now and the
        // next RemoveFinished drops it.
        float duration = a <= 0.001f ? 0.0f : seconds;
        item->fParams.delay = item->fParams.fadeIn = item->fParams.hold = 0.0f;
        item->fParams.fadeOut = duration;
        item->fParams.maxAlpha = a;
        item->fStart = now;
        item->fEnd = now + duration;
        n++;
    }
    return n;
}

bool PWOverlayLayer::HitTest(int32_t x, int32_t y, int32_t *id, PWString *link) const
{
    // link is cleared even when nothing is hit.
    if (link)
        link->Clear();
    if (!fRenderer)
        return false;
    float unit[2];
    if (!fRenderer->PointToUnitFrame(x, y, unit))
        return false;
    for (int32_t i = 1; i <= fItems.Count(); i++) {
        PWOverlayItem *item = ItemAt(i);
        // Tests against fPlacement as set by the last Draw. An item not yet drawn has a zero
        // rectangle. The lowest position wins.
        if (item->Contains(unit[0], unit[1])) {
            if (id)
                *id = item->fParams.id;
            if (link)
                *link = item->fLink;
            return true;
        }
    }
    return false;
}

void PWOverlayLayer::Draw(int32_t frameTimeMs, const PWDRect &target)
{
    // The clock advances even when there is nothing to draw.
    fClock.Tick(frameTimeMs);
    if (fItems.Count() == 0 || !fRenderer)
        return;
    double now = Now();
    double W = target.right - target.left, H = target.bottom - target.top;
    int32_t size[2];
    fRenderer->GetSize(size, true);
    // The area is in pixels: the renderer size times the target's extent, rounded. Example: 800
    // wide with a target 0.5 wide gives 400.
    double areaW = (int32_t)(size[0] * W + 0.5), areaH = (int32_t)(size[1] * H + 0.5);
    fRenderer->PushMatrix(kPWStackCamera);
    fRenderer->SetOrthoCamera(1, true);
    for (int32_t i = 1; i <= fItems.Count(); i++) {
        PWOverlayItem *item = ItemAt(i);
        float alpha = item->AlphaAt(now);
        if (!(alpha > 0.0f))
            continue;
        PWRenderTexture *t = fRenderer->BindTexture(item->fTextureId, 10);
        if (!t)
            continue;
        PWDRect r;
        PWZoomTexRect(areaW, areaH, t->fWidth, t->fHeight, item->fParams.alignX, item->fParams.alignY,
                      item->fParams.zoom, &r);
        // The zoomed rectangle is scaled by the target's size and offset by its corner. Items
        // skipped for zero alpha keep their earlier placement.
        item->fPlacement = PWDRect{r.left * W + target.left, r.top * H + target.top, r.right * W + target.left,
                                   r.bottom * H + target.top};
        PWColor32 c;
        item->ColourFor(alpha, &c);
        fRenderer->SetBlendMode(item->fParams.blendMode);
        fRenderer->DrawTexture(0, &item->fPlacement, &c);
        fRenderer->UnbindTexture(0);
    }
    // Finished items are dropped after drawing and before the camera matrix is popped.
    RemoveFinished();
    fRenderer->PopMatrix(kPWStackCamera);
}

void PWOverlayLayer::RemoveFinished()
{
    double now = Now();
    for (int32_t i = fItems.Count(); i >= 1; i--)
        if (ItemAt(i)->fEnd <= now)
            Remove(i);
}

void PWOverlayLayer::ReleaseAll()
{
    for (int32_t i = fItems.Count(); i >= 1; i--)
        Remove(i);
}
