// What an output port draws into: a window, a device context, a pixel map,
// or a caller's Direct3D 9 device or OpenGL context, with the back end's
// option bits. A plain record; the port keeps a current and a saved one.
#pragma once

#include <stdint.h>

#include "framework/core/PWRect.h"
#include "graphics/PWPixMap.h"
#include "graphics/PWTargetKinds.h"

// Kind bits. The target bits (0x1 pixel map, 0x4 window, 0x8 device context,
// 0x10 OpenGL context, 0x20 Direct3D 9 device) and 0x400 full screen are the
// engine's attach kinds, so that a port's engine target can be handed on as
// it is. With several of 0x20, 0x10, 8, 4 and 1 given, the first in that
// order decides what the handle is: a window's null rectangle means its
// client rectangle, a device context needs one, and a caller's device is
// bracketed and presented by the caller.
enum : uint32_t {
    kPWTargetAlwaysClear = 0x1000,  // clear every frame, skip the visibility test
    kPWTargetSingleBuffer = 0x2000,  // clears option bit 8 (one back buffer)
    kPWTargetOffscreen = 0x8000,     // added for pixel maps: drawn off screen, then copied
    kPWTargetOwnWindow = 0x10000,    // OpenGL: draw into the window itself, no child window
};

struct PWPortTarget {
    PWRect rect;
    void *handle;  // as given
    void *window;
    void *dc;
    void *d3d9Device;
    void *glContext;
    PWPixMap pixMap;  // a copy, for pixel-map targets
    uint32_t kind;
    uint32_t options;

    bool IsSet() const { return kind != 0; }
    int32_t Width() const { return rect.right - rect.left; }
    int32_t Height() const { return rect.bottom - rect.top; }
};

void PWClearPortTarget(PWPortTarget *target);

// Fills a cleared target from what SetTarget was given: the handle goes to
// the field of the kind that takes precedence, a window without rectangle
// gets its client rectangle, a pixel map its own bounds and kind 0x8000.
// kPWErrParameter for a device context without rectangle.
int PWFillPortTarget(PWPortTarget *target, void *handle, const PWRect *rect, uint32_t kind, uint32_t options);
