// The banner's movement, kept apart from the drawing so that it can be
// checked without a window.
#include "hosts/screensaver/SaverBanner.h"

SaverBannerStep StepSaverBanner(int *x, int areaWidth, int textWidth)
{
    SaverBannerStep step = {false, *x};
    if (*x == kSaverBannerStart) {
        step.clear = true;
        *x = areaWidth;
        step.x = areaWidth;
    }
    int old = *x;
    *x = old - 2;
    // The right end has left the area: start again at the right edge.
    if ((long long)old + textWidth - 2 < 0)
        *x = areaWidth;
    return step;
}
