// Fitting one rectangle into another: shrinking a size into an area with its
// aspect ratio kept, making a size and a rectangle agree in aspect, and
// placing a zoomed image in a view's unit square.
#pragma once

#include <stdint.h>

#include "framework/core/PWRect.h"

// The size, shrunk to fit the area when larger (aspect kept, the other side
// truncated), centred in it; all zeros when the area or the size is empty.
void PWFitRect(const PWRect *area, int32_t width, int32_t height, PWRect *out);
// The same without truncation.
void PWFitDRect(const PWDRect *area, double width, double height, PWDRect *out);

// With apply: resizeSize changes *width or *height to the rectangle's aspect
// ratio, otherwise the rectangle is cropped, centred, to the size's; an empty
// rectangle collapses to its top-left corner. out (may be null) becomes
// {0, 0, *width, *height}.
void PWConformRect(PWRect *rect, int32_t *width, int32_t *height, bool apply, bool resizeSize, PWRect *out);

// Where in the view's unit square (0..1 both ways) an image is shown: zoom >= 0
// is relative to the size that fits the view, a negative zoom counts view
// pixels per image pixel (-1: one to one). The alignments place the image's
// leftover room (0: left or top, 1: right or bottom). An image larger than
// the view is fitted into the unit square. Zeros when a size is empty.
void PWZoomTexRect(double viewWidth, double viewHeight, double imageWidth, double imageHeight, double alignX,
                   double alignY, double zoom, PWDRect *out);
