/*
 * Fits sizes into areas without enlarging them, in integer and double forms, and makes a size and
 * a rectangle agree in aspect ratio by changing one or cropping the other. PWZoomTexRect turns a
 * zoom into fractions of the view and reuses PWFitDRect on the unit square to keep an oversized
 * image inside it. Every function writes all zeros, or leaves its input unchanged, when a size is
 * empty.
 */
#include "graphics/PWPlacement.h"

void PWFitRect(const PWRect *area, int32_t width, int32_t height, PWRect *out)
{
    const int32_t areaWidth = area->right - area->left, areaHeight = area->bottom - area->top;
    if (areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0) {
        *out = {0, 0, 0, 0};
        return;
    }
    // Only sizes that are too large are scaled; a smaller size is only centred.
    if (width > areaWidth || height > areaHeight) {
        const float sizeAspect = (float)width / (float)height;
        // Whichever side binds is set to the area's. Area 200x100 with size 400x100: the area's
        // aspect 2 is at most 4, so width becomes 200 and height 200 / 4 = 50, placed at top 25.
        if ((float)areaWidth / (float)areaHeight <= sizeAspect) {
            width = areaWidth;
            height = (int32_t)((float)areaWidth / sizeAspect);
        } else {
            height = areaHeight;
            width = (int32_t)((float)areaHeight * sizeAspect);
        }
    }
    // Integer halving puts an odd leftover pixel on the right or bottom side.
    out->left = area->left + (areaWidth - width) / 2;
    out->top = area->top + (areaHeight - height) / 2;
    out->right = out->left + width;
    out->bottom = out->top + height;
}

void PWFitDRect(const PWDRect *area, double width, double height, PWDRect *out)
{
    const double areaWidth = area->right - area->left, areaHeight = area->bottom - area->top;
    if (areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0) {
        *out = {0, 0, 0, 0};
        return;
    }
    // The same choice of binding side as PWFitRect, but without truncating the other side.
    if (width > areaWidth || height > areaHeight) {
        const double sizeAspect = width / height;
        if (areaWidth / areaHeight <= sizeAspect) {
            width = areaWidth;
            height = areaWidth / sizeAspect;
        } else {
            height = areaHeight;
            width = areaHeight * sizeAspect;
        }
    }
    out->left = area->left + (areaWidth - width) * 0.5;
    out->top = area->top + (areaHeight - height) * 0.5;
    out->right = out->left + width;
    out->bottom = out->top + height;
}

void PWConformRect(PWRect *rect, int32_t *width, int32_t *height, bool apply, bool resizeSize, PWRect *out)
{
    if (apply) {
        const int32_t rectWidth = rect->right - rect->left, rectHeight = rect->bottom - rect->top;
        // The rectangle collapses; width and height stay as they are.
        if (rectWidth <= 0 || rectHeight <= 0) {
            rect->right = rect->left;
            rect->bottom = rect->top;
        } else if (*width > 0 && *height > 0) {
            const float rectAspect = (float)rectWidth / (float)rectHeight;
            const float sizeAspect = (float)*width / (float)*height;
            if (resizeSize) {
                // Only the size shrinks. A 200x100 rectangle (aspect 2) with size 300x300 keeps
                // width 300 and sets height 150.
                if (rectAspect >= sizeAspect)
                    *height = (int32_t)((float)*width / rectAspect);
                else
                    *width = (int32_t)((float)*height * rectAspect);
            } else if (rectAspect > sizeAspect) {
                // Cropping: a 200x100 rectangle and a 100x100 size give w = 100 and move left in
                // by 50.
                const int32_t w = (int32_t)((float)rectHeight * sizeAspect);
                rect->left += (rectWidth - w) / 2;
                rect->right = rect->left + w;
            } else {
                const int32_t h = (int32_t)((float)rectWidth / sizeAspect);
                rect->top += (rectHeight - h) / 2;
                rect->bottom = rect->top + h;
            }
        }
    }
    // out reports the size even without apply, and after any change made to it.
    if (out)
        *out = {0, 0, *width, *height};
}

void PWZoomTexRect(double viewWidth, double viewHeight, double imageWidth, double imageHeight, double alignX,
                   double alignY, double zoom, PWDRect *out)
{
    if (!(viewWidth > 0 && viewHeight > 0 && imageWidth > 0 && imageHeight > 0)) {
        *out = {0, 0, 0, 0};
        return;
    }
    // A non-negative zoom is scaled by the factor at which the image just fits the view: height
    // binds when the image is relatively narrower. For a 400x300 image in an 800x600 view, the
    // factor is 2.
    if (zoom >= 0)
        zoom *= imageWidth / imageHeight < viewWidth / viewHeight ? viewHeight / imageHeight : viewWidth / imageWidth;
    else
        zoom = -zoom;
    // u and v are the image's share of the view. With the example above, zoom 1 gives 1 and 1,
    // while zoom -1 gives 0.5 and 0.5. The leftover 1 - u is then split by alignX: alignX 0.5
    // places u = 0.5 at 0.25..0.75.
    double u = imageWidth * zoom / viewWidth, v = imageHeight * zoom / viewHeight;
    // Overflow on either axis shrinks both axes together, keeping the image's shape within 0..1.
    if (u > 1 || v > 1) {
        const PWDRect unit = {0, 0, 1, 1};
        PWDRect fitted;
        PWFitDRect(&unit, u, v, &fitted);
        u = fitted.right - fitted.left;
        v = fitted.bottom - fitted.top;
    }
    *out = {(1 - u) * alignX, (1 - v) * alignY, u + (1 - u) * alignX, v + (1 - v) * alignY};
}
