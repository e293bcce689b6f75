// Display mode changes for the tests of hosts that follow them. Wine takes
// listed modes inside its virtual desktop and puts the mode back when the
// program that changed it ends; such tests hold the desktop's resource lock.
#pragma once

#include <windows.h>

// Changes the primary display to width x height at its present depth; the
// platform's DISP_CHANGE_ answer.
inline LONG PWChangeDisplaySize(int width, int height)
{
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = (DWORD)width;
    mode.dmPelsHeight = (DWORD)height;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    return ChangeDisplaySettingsW(&mode, 0);
}

// The present mode's size.
inline SIZE PWDisplaySize()
{
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return SIZE{(LONG)mode.dmPelsWidth, (LONG)mode.dmPelsHeight};
}
