// QuickTime for Windows as far as the iTunes plug-in uses it: the movable
// memory handles that cover art arrives in, and the window ports through which
// a screen point becomes a window point. QuickTime lies outside the system and
// is loaded at run time by name; these are our own declarations of the calls.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define QUICKTIME_CALL __cdecl
#else
#define QUICKTIME_CALL
#endif

#define QUICKTIME_LIBRARY_NAME "QTMLClient.dll"

// A handle is a pointer to the pointer of a movable block.
typedef char **QTHandle;
// A window's drawing port.
typedef void *QTPort;

struct QTPoint {
    int16_t v, h;
};

// Memory handles. Sizes are 32-bit on both targets.
typedef QTHandle(QUICKTIME_CALL *QTNewHandleProc)(int32_t size);
typedef void(QUICKTIME_CALL *QTDisposeHandleProc)(QTHandle handle);
typedef void(QUICKTIME_CALL *QTHLockProc)(QTHandle handle);
typedef void(QUICKTIME_CALL *QTHUnlockProc)(QTHandle handle);
typedef int32_t(QUICKTIME_CALL *QTGetHandleSizeProc)(QTHandle handle);

// Window ports: the port of a native window, the current port, and the
// conversion of a screen point into the current port's window coordinates.
typedef QTPort(QUICKTIME_CALL *QTGetNativeWindowPortProc)(void *window);
typedef void(QUICKTIME_CALL *QTGetPortProc)(QTPort *port);
typedef void(QUICKTIME_CALL *QTSetPortProc)(QTPort port);
typedef void(QUICKTIME_CALL *QTGlobalToLocalProc)(QTPoint *point);

#define QT_NEW_HANDLE_NAME "NewHandle"
#define QT_DISPOSE_HANDLE_NAME "DisposeHandle"
#define QT_HLOCK_NAME "HLock"
#define QT_HUNLOCK_NAME "HUnlock"
#define QT_GET_HANDLE_SIZE_NAME "GetHandleSize"
#define QT_GET_NATIVE_WINDOW_PORT_NAME "GetNativeWindowPort"
#define QT_GET_PORT_NAME "GetPort"
#define QT_SET_PORT_NAME "MacSetPort"
#define QT_GLOBAL_TO_LOCAL_NAME "GlobalToLocal"
