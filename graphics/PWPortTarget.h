// What an output port draws into: a window, a device context, a pixel map,
// or a caller's Direct3D 9 device or OpenGL context, with the back end's
// option bits. A plain record; the port keeps a current and a saved one.
#pragma once

#include <stdint.h>

#include "framework/core/PWRect.h"
#include "graphics/PWPixMap.h"

// Kind bits. With several of 0x20, 0x10, 8, 4 and 1 given, the first in that
// order decides what the handle is.
enum : uint32_t {
    kPWTargetPixMap = 0x1,
    kPWTargetWindow = 0x4,        // a null rectangle means the client rectangle
    kPWTargetDC = 0x8,            // a rectangle is required
    kPWTargetGLContext = 0x10,
    kPWTargetD3D9Device = 0x20,   // the caller brackets the scene and presents
    kPWTargetFullScreen = 0x400,  // set by the port while in full screen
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
