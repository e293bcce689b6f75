// What the OpenGL renderer's source files share. Private to them.
#pragma once

#include <windows.h>

#include <GL/gl.h>

namespace {

inline void DrainErrors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

inline bool HadError()
{
    bool any = false;
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++)
        any = true;
    return any;
}

}  // namespace
