// What a drawing target is, as one bit: the output ports take these kinds in
// their targets and hand a port's target on to the engine unchanged, so the
// engine's attach kinds are these same values.
#pragma once

#include <stdint.h>

// Exactly one target bit, or'ed with option bits. When several target bits
// are set, 0x20 wins over 0x10, then 8, then 4, then 1.
enum : uint32_t {
    kPWTargetPixMap = 0x1,       // a PWPixMap*; 32-bit pixels
    kPWTargetWindow = 0x4,       // a window; a null rectangle means its client area
    kPWTargetDC = 0x8,           // a device context, with a rectangle
    kPWTargetGLContext = 0x10,   // the caller's OpenGL context
    kPWTargetD3D9Device = 0x20,  // the caller's Direct3D 9 device; the caller brackets and presents
    kPWTargetFullScreen = 0x400  // the target covers a whole screen
};
