// Images drawn over each finished frame: faded in, held, faded out and
// dropped, placed by alignment and zoom, drawn with a blend mode and
// hit-testable. The images live as textures in the port's renderer.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWRect.h"
#include "framework/core/PWString.h"
#include "framework/core/PWTimer.h"
#include "graphics/PWRenderer.h"

// (1 - cos(pi x)) / 2, and its inverse on 0..1.
float EaseInOut(float x);
float EaseInOutInverse(float y);

struct PWOverlayParams {
    float delay, fadeIn, hold, fadeOut;  // seconds
    float maxAlpha;                      // 0..1
    float alignX, alignY;                // 0 left or top, 1 right or bottom
    float zoom;                          // 1 fits the area, -1 one texel per pixel
    int32_t id;
    int32_t blendMode;
    int32_t reserved;
};
static_assert(sizeof(PWOverlayParams) == 44, "parameter record of 44 bytes");

class PWOverlayItem : public PWObject {
public:
    PWOverlayItem() : fTextureId(0), fParams(), fPlacement{0, 0, 0, 0}, fStart(0), fEnd(0) {}

    float AlphaAt(double time) const;
    void ColourFor(float alpha, PWColor32 *out) const;
    bool Contains(double x, double y) const { return PWDRectContains(x, y, &fPlacement) != 0; }

    int32_t fTextureId;
    PWOverlayParams fParams;
    PWString fLink;
    PWDRect fPlacement;  // in the target's coordinates, set when drawn
    double fStart;
    double fEnd;
};

class PWOverlayLayer : public PWRendererClient {
public:
    PWOverlayLayer() = default;
    ~PWOverlayLayer() override;
    void RendererGone() override { ReleaseAll(); }

    // The image reference passed in is taken over (released in every case).
    // 0, or kPWErrBadState without a renderer, kPWErrParameter with neither
    // image nor path, kPWErrFailed when no texture could be made. For a file
    // the result is the texture id (0 when none was made).
    int Add(PWImage *image, const PWPath *path, const PWOverlayParams &params, const PWString *link);
    int32_t RemoveById(int32_t id);
    int32_t CountById(int32_t id) const;
    int32_t CountVisible() const;
    int32_t FadeOutById(int32_t id, float seconds);
    bool HitTest(int32_t x, int32_t y, int32_t *id, PWString *link) const;
    void Draw(int32_t frameTimeMs, const PWDRect &target);
    void RemoveFinished();
    void ReleaseAll();

    // Seconds on the layer's clock.
    double Now() const { return fClock.Seconds(); }
    PWTimer &Clock() { return fClock; }
    int32_t Count() const { return fItems.Count(); }
    PWOverlayItem *ItemAt(int32_t position) const { return static_cast<PWOverlayItem *>(fItems.Get(position)); }

private:
    void Remove(int32_t position);

    PWOwningPtrArray fItems;
    PWTimer fClock;
};
