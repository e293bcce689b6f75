// The command line's windows and the one-saver-per-command-line rule.
#include <stdint.h>
#include <stdio.h>

#include "hosts/screensaver/SaverProgram.h"

static HWND gForegroundWindow = nullptr;
static HWND gParentWindow = nullptr;

static HWND WindowFromNumber(const SaverCommand &command)
{
    if (!command.hasNumber || command.windowNumber > UINTPTR_MAX)
        return nullptr;
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(command.windowNumber));
    return IsWindow(window) ? window : nullptr;
}

HWND ParseParentWindow(const char *text)
{
    SaverCommand command = {kSaverPreview, kSaverNumberedParent, false, 0};
    command.hasNumber = ParseSaverWindowNumber(text, &command.windowNumber);
    return WindowFromNumber(command);
}

SaverMode ParseSaverCommandLine(const char *text, HWND *parent)
{
    gForegroundWindow = GetForegroundWindow();
    SaverCommand command = ParseSaverCommandText(text);
    switch (command.parent) {
    case kSaverForegroundParent:
        gParentWindow = gForegroundWindow;
        break;
    case kSaverNumberedParent:
        gParentWindow = WindowFromNumber(command);
        break;
    default:
        gParentWindow = nullptr;
        break;
    }
    if (parent)
        *parent = gParentWindow;
    return command.mode;
}

HWND SaverForegroundWindow()
{
    return gForegroundWindow;
}

HWND SaverParentWindow()
{
    return gParentWindow;
}

bool IsInSaverParent(HWND window)
{
    return gParentWindow && IsChild(gParentWindow, window);
}

bool CheckSingleInstance(const char *className, const char *title, const char *commandLine)
{
    char name[256];
    snprintf(name, sizeof name, "%s %s", title, commandLine ? commandLine : "");
    name[sizeof name - 1] = 0;
    // Held, never closed: the name stays taken while this saver runs.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    HWND other = FindWindowA(className, title);
    if (other) {
        ShowWindow(other, IsIconic(other) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(other);
    }
    return true;
}
