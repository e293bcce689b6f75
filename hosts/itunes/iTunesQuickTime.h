// The QuickTime calls the plug-in makes, bound at run time from the QuickTime
// library that iTunes has loaded (or loads now). A call that cannot be bound
// stays null, and the plug-in does without it.
#pragma once

#include "platform/itunes/QuickTimeAPI.h"

struct iTunesQuickTime {
    QTHLockProc lock;
    QTHUnlockProc unlock;
    QTGetHandleSizeProc handleSize;
    QTDisposeHandleProc dispose;
    QTGetNativeWindowPortProc windowPort;
    QTGetPortProc getPort;
    QTSetPortProc setPort;
    QTGlobalToLocalProc globalToLocal;

    bool HasHandles() const { return lock && unlock && handleSize && dispose; }
    bool HasPorts() const { return windowPort && getPort && setPort && globalToLocal; }
};

// Bound on first use.
const iTunesQuickTime &GetQuickTime();
// Drops the plug-in's reference to the library; the calls are bound again
// when next asked for.
void ReleaseQuickTime();
