// The QuickTime calls that the iTunes harness and the plug-in share: movable
// memory handles and native window ports. Handles are checked against the live
// ones, so that a disposed or foreign handle is refused instead of followed;
// the harness asks how many are still live and locked.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <new>
#include <mutex>

#include "platform/itunes/QuickTimeAPI.h"

#define QT_EXPORT extern "C" __declspec(dllexport)

namespace {

struct Block {
    char *data;  // the master pointer: a handle points here
    int32_t size;
    int locks;
};

struct Port {
    HWND window;
};

std::mutex gLock;
std::map<QTHandle, Block *> gHandles;
std::map<HWND, Port *> gPorts;
thread_local QTPort tCurrentPort = nullptr;

Block *Find(QTHandle handle)
{
    auto it = gHandles.find(handle);
    return it == gHandles.end() ? nullptr : it->second;
}

}  // namespace

QT_EXPORT QTHandle QUICKTIME_CALL NewHandle(int32_t size)
{
    if (size < 0)
        return nullptr;
    Block *block = static_cast<Block *>(calloc(1, sizeof(Block)));
    if (!block)
        return nullptr;
    block->data = static_cast<char *>(calloc(1, size ? (size_t)size : 1));
    if (!block->data) {
        free(block);
        return nullptr;
    }
    block->size = size;
    std::lock_guard<std::mutex> hold(gLock);
    gHandles[&block->data] = block;
    return &block->data;
}

QT_EXPORT void QUICKTIME_CALL DisposeHandle(QTHandle handle)
{
    Block *block;
    {
        std::lock_guard<std::mutex> hold(gLock);
        block = Find(handle);
        if (!block)
            return;
        gHandles.erase(handle);
    }
    free(block->data);
    free(block);
}

QT_EXPORT void QUICKTIME_CALL HLock(QTHandle handle)
{
    std::lock_guard<std::mutex> hold(gLock);
    if (Block *block = Find(handle))
        block->locks = 1;
}

QT_EXPORT void QUICKTIME_CALL HUnlock(QTHandle handle)
{
    std::lock_guard<std::mutex> hold(gLock);
    if (Block *block = Find(handle))
        block->locks = 0;
}

QT_EXPORT int32_t QUICKTIME_CALL GetHandleSize(QTHandle handle)
{
    std::lock_guard<std::mutex> hold(gLock);
    Block *block = Find(handle);
    return block ? block->size : 0;
}

// A port for any live window, made on first request and kept.
QT_EXPORT QTPort QUICKTIME_CALL GetNativeWindowPort(void *window)
{
    HWND hwnd = static_cast<HWND>(window);
    if (!hwnd || !IsWindow(hwnd))
        return nullptr;
    std::lock_guard<std::mutex> hold(gLock);
    Port *&port = gPorts[hwnd];
    if (!port) {
        port = new (std::nothrow) Port{hwnd};
        if (!port) {
            gPorts.erase(hwnd);
            return nullptr;
        }
    }
    return port;
}

QT_EXPORT void QUICKTIME_CALL GetPort(QTPort *port)
{
    if (port)
        *port = tCurrentPort;
}

QT_EXPORT void QUICKTIME_CALL MacSetPort(QTPort port)
{
    tCurrentPort = port;
}

// Screen to client coordinates of the current port's window; without one the
// point stays as it is.
QT_EXPORT void QUICKTIME_CALL GlobalToLocal(QTPoint *point)
{
    Port *port = static_cast<Port *>(tCurrentPort);
    if (!point || !port)
        return;
    POINT p = {point->h, point->v};
    if (ScreenToClient(port->window, &p)) {
        point->h = (int16_t)p.x;
        point->v = (int16_t)p.y;
    }
}

// The stand-in's own: live handles, and how many of them are locked.
QT_EXPORT int32_t QUICKTIME_CALL QTStandInLiveHandles(int32_t *locked)
{
    std::lock_guard<std::mutex> hold(gLock);
    int32_t n = 0;
    for (const auto &entry : gHandles)
        n += entry.second->locks != 0;
    if (locked)
        *locked = n;
    return (int32_t)gHandles.size();
}
