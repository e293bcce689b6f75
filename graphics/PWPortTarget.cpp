/*
 * Clears a port target record and fills one from what SetTarget was given. Filling sets only the
 * fields its kind uses and zeroes none of the rest, so it expects a record cleared by
 * PWClearPortTarget.
 */
#include "graphics/PWPortTarget.h"

#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWOSServices.h"

void PWClearPortTarget(PWPortTarget *target) { memset(target, 0, sizeof *target); }

int PWFillPortTarget(PWPortTarget *target, void *handle, const PWRect *rect, uint32_t kind, uint32_t options)
{
    // A single-buffer kind overrides a caller's option bit 8 before the options are stored.
    if (kind & kPWTargetSingleBuffer)
        options &= ~8u;
    target->handle = handle;
    target->kind = kind;
    target->options = options;
    if (rect)
        target->rect = *rect;
    if (kind & kPWTargetD3D9Device) {
        target->d3d9Device = handle;
    } else if (kind & kPWTargetGLContext) {
        target->glContext = handle;
    } else if (kind & kPWTargetDC) {
        target->dc = handle;
        // The handle, kind and options are already stored when this error returns.
        if (!rect)
            return kPWErrParameter;
    } else if (kind & kPWTargetWindow) {
        target->window = handle;
        if (!rect)
            GetWindowClientRect(handle, &target->rect);
    } else if (kind & kPWTargetPixMap) {
        target->kind |= kPWTargetOffscreen;
        const PWPixMap *map = static_cast<const PWPixMap *>(handle);
        if (map) {
            if (!rect)
                PWSetRect(&target->rect, 0, 0, map->width, map->height);
            target->pixMap = *map;
        }
    }
    return 0;
}
