// The library's two exports and the table behind them. Every entry point
// checks its instance handle against the live instances, so that a released or
// foreign handle is refused instead of followed, and lets no exception out.
#include <windows.h>

#include <mutex>
#include <new>
#include <vector>

#include "hosting/PWVisualAPI.h"
#include "platform/engine/EngineErrors.h"
#include "platform/engine/EngineInstance.h"

namespace {

// gLock guards the instance list and the serial counter; the instances themselves are called
// outside it.
std::mutex gLock;
std::vector<EngineInstance *> gInstances;
// Each new instance gets the next serial, which its constructor folds into the visual's starting
// value.
int gSerial = 0;

EngineInstance *Find(PWVisualInstance handle)
{
    // Handles are only compared with the list's pointers, never dereferenced, so a stale or
    // foreign value is simply not found.
    std::lock_guard<std::mutex> hold(gLock);
    for (EngineInstance *instance : gInstances) {
        if (instance == handle)
            return instance;
    }
    return nullptr;
}

int32_t CreateInstance(PWVisualInstance *out, int32_t, PWVisualCallback callback, void *userData,
                       const char *descriptor)
{
    if (!out)
        return kEngineErrParameter;
    *out = nullptr;
    try {
        int serial;
        {
            std::lock_guard<std::mutex> hold(gLock);
            serial = gSerial++;
        }
        // The instance is built outside the lock. If push_back then throws, the instance is
        // deleted before the exception becomes an error code.
        EngineInstance *instance = new EngineInstance(callback, userData, descriptor, serial);
        std::lock_guard<std::mutex> hold(gLock);
        try {
            gInstances.push_back(instance);
        } catch (...) {
            delete instance;
            throw;
        }
        *out = instance;
        return 0;
    } catch (const std::bad_alloc &) {
        return kEngineErrAllocationFailed;
    } catch (...) {
        return kEngineErrInternal;
    }
}

int32_t ReleaseInstance(PWVisualInstance handle)
{
    EngineInstance *found = nullptr;
    {
        std::lock_guard<std::mutex> hold(gLock);
        for (size_t i = 0; i < gInstances.size(); ++i) {
            if (gInstances[i] == handle) {
                found = gInstances[i];
                // Removal under the lock makes a second release of the same handle find nothing
                // and fail with kEngineErrParameter. Deletion happens after the lock is dropped.
                gInstances.erase(gInstances.begin() + i);
                break;
            }
        }
    }
    if (!found)
        return kEngineErrParameter;
    delete found;
    return 0;
}

// Runs an operation on a live instance; errors and exceptions become codes.
template <class Operation>
int32_t WithInstance(PWVisualInstance handle, int32_t unknownHandle, Operation operation)
{
    // unknownHandle is the caller's answer for a handle not in the list, since the entry points
    // report that case differently.
    EngineInstance *instance = Find(handle);
    if (!instance)
        return unknownHandle;
    try {
        return operation(instance);
    } catch (const std::bad_alloc &) {
        return kEngineErrAllocationFailed;
    } catch (...) {
        return kEngineErrInternal;
    }
}

int32_t Attach(PWVisualInstance handle, void *target, const PWRect *rect, uint32_t kind)
{
    return WithInstance(handle, kEngineErrParameter,
                        [&](EngineInstance *instance) { return instance->Attach(target, rect, kind); });
}

int32_t Detach(PWVisualInstance handle)
{
    return WithInstance(handle, kEngineErrParameter, [](EngineInstance *instance) { return instance->Detach(); });
}

int32_t Idle(PWVisualInstance handle, int32_t, int32_t flags)
{
    // An unknown handle or an error code still yields the normal frame delay, so the host keeps
    // polling at its usual rate.
    const int32_t delay = WithInstance(handle, EngineInstance::kFrameDelayMs,
                                       [&](EngineInstance *instance) { return instance->Idle(flags); });
    return delay < 0 ? EngineInstance::kFrameDelayMs : delay;
}

// Messages to an unknown handle are simply not taken.
int32_t Message(PWVisualInstance handle, uint32_t code, void *a, void *b)
{
    // Negative codes from the instance are folded into 0, meaning the message was not taken.
    const int32_t taken =
        WithInstance(handle, 0, [&](EngineInstance *instance) { return instance->Message(code, a, b); });
    return taken < 0 ? 0 : taken;
}

int32_t RunScript(PWVisualInstance handle, const char *text, int32_t length)
{
    return WithInstance(handle, kEngineErrParameter,
                        [&](EngineInstance *instance) { return instance->RunScript(text, length); });
}

const PWVisualInfo gInfo = {"Quorvane", {}, 0};

PWVisualAPI gAPI = {
    {nullptr, nullptr}, &gInfo, {}, CreateInstance, ReleaseInstance, Attach, Detach, Idle, Message, RunScript,
};

}  // namespace

extern "C" __declspec(dllexport) int32_t GetPWVisualAPI(int32_t version, PWVisualAPI **out, int32_t)
{
    if (!out)
        return kEngineErrParameter;
    *out = nullptr;
    // Only the exact version is accepted; *out was cleared first, so a refusal leaves it null.
    if (version != kPWVisualAPIVersion)
        return kEngineErrBadVersion;
    *out = &gAPI;
    return 0;
}

// The table is static: handing it back frees nothing.
extern "C" __declspec(dllexport) void ReleasePWVisualAPI(PWVisualAPI *)
{
}
