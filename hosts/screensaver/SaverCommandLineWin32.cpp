// The command line's windows and the one-saver-per-command-line rule.
#include <stdint.h>

#include <string>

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

// Title, a blank and the command line, cut to 255 characters. Kernel object
// names take no backslash: a name that would hold one becomes the title, '#'
// and the command line with each backslash written "%5C" and each '%' "%25",
// still one name per command line and never a name of the first form.
static std::string SingleInstanceName(const char *title, const char *commandLine)
{
    const std::string line = commandLine ? commandLine : "";
    std::string name = std::string(title) + " " + line;
    if (name.find('\\') != std::string::npos) {
        name.clear();
        for (const std::string &part : {std::string(title), std::string("#"), line}) {
            for (char c : part) {
                if (c == '\\')
                    name += "%5C";
                else if (c == '%')
                    name += "%25";
                else
                    name += c;
            }
        }
    }
    if (name.size() > 255)
        name.resize(255);
    return name;
}

static HANDLE gSingleInstance = nullptr;

bool CheckSingleInstance(const char *className, const char *title, const char *commandLine)
{
    // Held: the name stays taken while this saver runs.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, SingleInstanceName(title, commandLine).c_str());
    if (!mutex)
        return false;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        gSingleInstance = mutex;
        return false;
    }
    HWND other = FindWindowA(className, title);
    if (other) {
        ShowWindow(other, IsIconic(other) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(other);
    }
    return true;
}

void ReleaseSingleInstance()
{
    if (!gSingleInstance)
        return;
    ReleaseMutex(gSingleInstance);
    CloseHandle(gSingleInstance);
    gSingleInstance = nullptr;
}
