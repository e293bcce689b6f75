/*
 * Binds the QuickTime calls once: the first GetQuickTime loads the library and looks each name up,
 * later calls return the same table, and ReleaseQuickTime frees the library and clears the table
 * so the next call binds afresh.
 */
#include "hosts/itunes/iTunesQuickTime.h"

#include <windows.h>

namespace {

HMODULE gLibrary = nullptr;
bool gBound = false;
iTunesQuickTime gCalls = {};

template <class Proc> Proc Bind(const char *name)
{
    return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(gLibrary, name)));
}

}  // namespace

const iTunesQuickTime &GetQuickTime()
{
    if (gBound)
        return gCalls;
    // Marked bound before loading, so a failed load is not retried on each call and the table
    // stays all null.
    gBound = true;
    gLibrary = LoadLibraryA(QUICKTIME_LIBRARY_NAME);
    if (!gLibrary)
        return gCalls;
    gCalls.lock = Bind<QTHLockProc>(QT_HLOCK_NAME);
    gCalls.unlock = Bind<QTHUnlockProc>(QT_HUNLOCK_NAME);
    gCalls.handleSize = Bind<QTGetHandleSizeProc>(QT_GET_HANDLE_SIZE_NAME);
    gCalls.dispose = Bind<QTDisposeHandleProc>(QT_DISPOSE_HANDLE_NAME);
    gCalls.windowPort = Bind<QTGetNativeWindowPortProc>(QT_GET_NATIVE_WINDOW_PORT_NAME);
    gCalls.getPort = Bind<QTGetPortProc>(QT_GET_PORT_NAME);
    gCalls.setPort = Bind<QTSetPortProc>(QT_SET_PORT_NAME);
    gCalls.globalToLocal = Bind<QTGlobalToLocalProc>(QT_GLOBAL_TO_LOCAL_NAME);
    return gCalls;
}

void ReleaseQuickTime()
{
    if (gLibrary)
        FreeLibrary(gLibrary);
    gLibrary = nullptr;
    gBound = false;
    gCalls = iTunesQuickTime{};
}
