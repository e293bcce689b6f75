// The saver program's course from command line to exit. Every way out of run
// mode clears the system's "saver running" flag again and frees the host and
// its windows.
#include "hosts/screensaver/SaverProgram.h"

#include <new>

#include "hosts/screensaver/ScreenSaverHost.h"

// host: the saver's, told between two messages that no engine call of its
// can be under way (none for the dialog).
static int RunMessageLoop(ScreenSaverHost *host = nullptr)
{
    MSG message;
    int got;
    for (;;) {
        if (host)
            host->AtRest();
        if ((got = GetMessageA(&message, nullptr, 0, 0)) <= 0)
            break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return got == 0 ? (int)message.wParam : 0;
}

static void SetSaverRunning(bool running)
{
    BOOL old = FALSE;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, &old, 0);
}

static HWND gPreviewSaver = nullptr;
static const UINT kPreviewWatchPeriod = 200;  // ms

// A saver window that goes with a preview window of another process may hear
// nothing of it (when the two met while that window was being destroyed); the
// preview then ends from here.
static void CALLBACK WatchPreview(HWND, UINT, UINT_PTR, DWORD)
{
    if (IsInSaverParent(gPreviewSaver))
        return;
    if (IsWindow(gPreviewSaver))
        DestroyWindow(gPreviewSaver);
    PostQuitMessage(0);
}

// What a saver holds while it runs goes as soon as it is told to close,
// before the engine's teardown calls: an engine that faults there must keep
// no later saver from starting.
static void LetGoOfSaver(SaverMode mode)
{
    if (mode == kSaverRun)
        SetSaverRunning(false);
    ReleaseSingleInstance();
}

static int RunSaverWindows(HINSTANCE instance, SaverMode mode)
{
    ScreenSaverHost *host = new (std::nothrow) ScreenSaverHost(mode);
    if (!host) {
        LetGoOfSaver(mode);
        return 0;
    }
    int result = 0;
    if (CreateSaverWindows(instance, host) == 0) {
        UINT_PTR watch = 0;
        if (mode == kSaverPreview) {
            gPreviewSaver = host->GetWindow();
            watch = SetTimer(nullptr, 0, kPreviewWatchPeriod, WatchPreview);
        }
        result = RunMessageLoop(host);
        if (watch)
            KillTimer(nullptr, watch);
    }
    LetGoOfSaver(mode);
    delete host;
    DestroySaverOwnerWindow();
    return result;
}

int RunScreenSaver(HINSTANCE instance, const char *commandLine)
{
    if (CheckSingleInstance(kSaverClassName, kSaverTitle, commandLine))
        return 0;
    HWND parent = nullptr;
    SaverMode mode = ParseSaverCommandLine(commandLine, &parent);
    switch (mode) {
    case kSaverRun:
        SetSaverRunning(true);
        return RunSaverWindows(instance, mode);
    case kSaverPreview:
        // Nothing to draw into: a preview without its window would be a
        // screen-sized window that input cannot end.
        if (!parent)
            return 0;
        return RunSaverWindows(instance, mode);
    case kSaverChangePassword:
        ChangeSaverPassword(parent);
        return 0;
    default:
        // A dialog that could not be made posts no WM_QUIT to wait for.
        if (ShowSaverDialog(instance) <= 0)
            return 0;
        return RunMessageLoop();
    }
}
