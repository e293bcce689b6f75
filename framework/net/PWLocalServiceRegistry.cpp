#include "framework/net/PWLocalServiceRegistry.h"

#include <windows.h>

#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

namespace {

// The names every process of the type agrees on, misspelling included.
void MutexName(const char *type, char *out, size_t size) { snprintf(out, size, "PWZeroconf %s - AcessMutex", type); }
void EventName(const char *type, char *out, size_t size) { snprintf(out, size, "PWZeroconf %s - NotifyEvent", type); }
void SlotName(const char *type, int slot, char *out, size_t size)
{
    snprintf(out, size, "PWZeroconf %s - %d", type, slot);
}

constexpr DWORD kRescanMs = 120000;
constexpr DWORD kStopWaitMs = 500;
constexpr size_t kNameRoom = 600;

bool WaitMutex(HANDLE mutex)
{
    const DWORD got = WaitForSingleObject(mutex, INFINITE);
    return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
}

// Another process's slot: absent reads as all zero. Every handle opened is
// closed again, or the slot would stay taken after its owner withdrew it.
void ReadSlot(const char *type, int number, PWServiceSlot *slot)
{
    memset(slot, 0, sizeof(*slot));
    char name[kNameRoom];
    SlotName(type, number, name, sizeof(name));
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!mapping)
        return;
    const void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(PWServiceSlot));
    if (view) {
        memcpy(slot, view, sizeof(*slot));
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
}

}  // namespace

struct PWRegistryWatcher {
    static DWORD WINAPI Main(void *registry)
    {
        static_cast<PWLocalServiceRegistry *>(registry)->Watch();
        return 0;
    }
};

PWLocalServiceRegistry::PWLocalServiceRegistry()
    : fOwnSlot(), fSeen(), fMapping(nullptr), fView(nullptr), fNotifyEvent(nullptr), fStopEvent(nullptr),
      fMutex(nullptr), fThread(nullptr)
{
}

PWLocalServiceRegistry::~PWLocalServiceRegistry() { SetType(nullptr); }

PWErrorCode PWLocalServiceRegistry::SetType(const char *type)
{
    StopWatching();
    Withdraw();
    if (fMutex)
        CloseHandle(fMutex);
    if (fNotifyEvent)
        CloseHandle(fNotifyEvent);
    fMutex = nullptr;
    fNotifyEvent = nullptr;
    fType = type;
    if (fType.IsEmpty())
        return 0;
    char name[kNameRoom];
    MutexName(fType.Text(), name, sizeof(name));
    fMutex = CreateMutexA(nullptr, FALSE, name);
    EventName(fType.Text(), name, sizeof(name));
    fNotifyEvent = CreateEventA(nullptr, TRUE, FALSE, name);
    if (!fMutex || !fNotifyEvent)
        return PWErrorFromLastError();
    return 0;
}

bool PWLocalServiceRegistry::Lock() { return fMutex && WaitMutex(fMutex); }

void PWLocalServiceRegistry::Unlock()
{
    if (fMutex)
        ReleaseMutex(fMutex);
}

PWErrorCode PWLocalServiceRegistry::Publish(const char *name, uint32_t port)
{
    Withdraw();
    if (!name || !*name || fType.IsEmpty())
        return kPWErrParameter;
    // A slot holds 255 bytes; a cut name could never be found by the name
    // it was published under.
    if (strnlen(name, kPWLongestServiceName + 1) > (size_t)kPWLongestServiceName)
        return kPWErrNameTooLong;
    if (!fMutex)
        return kPWErrBadState;
    fName = name;
    PWFillServiceSlot(&fOwnSlot, name, port, timeGetTime());
    if (!Lock())
        return kPWErrFailed;
    for (int number = 0; number < kPWServiceSlotCount && !fView; ++number) {
        char mappingName[kNameRoom];
        SlotName(fType.Text(), number, mappingName, sizeof(mappingName));
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(PWServiceSlot),
                                            mappingName);
        if (!mapping)
            continue;
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(mapping);
            continue;
        }
        void *view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(PWServiceSlot));
        if (!view) {
            CloseHandle(mapping);
            continue;
        }
        memcpy(view, &fOwnSlot, sizeof(fOwnSlot));
        fMapping = mapping;
        fView = view;
    }
    Unlock();
    PulseEvent(fNotifyEvent);
    return fView ? 0 : kPWErrQuotaExceeded;
}

void PWLocalServiceRegistry::Withdraw()
{
    if (!fView)
        return;
    const bool locked = Lock();
    UnmapViewOfFile(fView);
    CloseHandle(fMapping);
    fView = nullptr;
    fMapping = nullptr;
    if (locked)
        Unlock();
    if (fNotifyEvent)
        PulseEvent(fNotifyEvent);
}

PWErrorCode PWLocalServiceRegistry::StartWatching()
{
    if (fThread)
        return 0;
    if (fType.IsEmpty() || !fNotifyEvent)
        return kPWErrParameter;
    memset(fSeen, 0, sizeof(fSeen));
    fStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!fStopEvent)
        return PWErrorFromLastError();
    // The field is set before the thread runs: the watcher ends once it is
    // cleared.
    HANDLE thread = CreateThread(nullptr, 0, PWRegistryWatcher::Main, this, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        const PWErrorCode error = PWErrorFromLastError();
        CloseHandle(fStopEvent);
        fStopEvent = nullptr;
        return error;
    }
    fThread = thread;
    ResumeThread(thread);
    return 0;
}

void PWLocalServiceRegistry::StopWatching()
{
    HANDLE thread = fThread;
    fThread = nullptr;
    if (!thread)
        return;
    SetEvent(fStopEvent);
    if (WaitForSingleObject(thread, kStopWaitMs) != WAIT_OBJECT_0)
        TerminateThread(thread, 1);
    CloseHandle(thread);
    CloseHandle(fStopEvent);
    fStopEvent = nullptr;
}

void PWLocalServiceRegistry::Watch()
{
    Scan(true);
    HANDLE events[2] = {fNotifyEvent, fStopEvent};
    while (fThread) {
        const DWORD got = WaitForMultipleObjects(2, events, FALSE, kRescanMs);
        if (!fThread)
            break;
        if (got == WAIT_OBJECT_0 || got == WAIT_TIMEOUT)
            Scan(false);
        else if (got != WAIT_OBJECT_0 + 1)
            break;
    }
}

void PWLocalServiceRegistry::Send(void *context, uint32_t code, const PWString &name, bool moreComing)
{
    PWLocalServiceRegistry *self = static_cast<PWLocalServiceRegistry *>(context);
    PWString text(name);
    self->Broadcast(code, &text, moreComing ? self : nullptr);
}

void PWLocalServiceRegistry::Scan(bool reportAll)
{
    PWServiceNoticeQueue queue(Send, this);
    // Notices are sent while the mutex is held; the last one after.
    const bool locked = Lock();
    PWServiceSlot fresh[kPWServiceSlotCount];
    for (int number = 0; number < kPWServiceSlotCount; ++number)
        ReadSlot(fType.Text(), number, &fresh[number]);
    PWScanServiceSlots(fSeen, fresh, reportAll, &queue);
    if (locked)
        Unlock();
    queue.Flush();
}

PWErrorCode PWLocalServiceRegistry::Find(const char *name, const char *type, PWServiceSlot *slot)
{
    if (!name || !type || !*type)
        return kPWErrParameter;
    char mutexName[kNameRoom];
    MutexName(type, mutexName, sizeof(mutexName));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName);
    if (!mutex)
        return PWErrorFromLastError();
    const bool locked = WaitMutex(mutex);
    PWErrorCode result = kPWErrNoSuchName;
    for (int number = 0; number < kPWServiceSlotCount && result != 0; ++number) {
        PWServiceSlot found;
        ReadSlot(type, number, &found);
        PWString foundName;
        PWServiceSlotName(found, &foundName);
        if (!foundName.IsEmpty() && foundName.CompareText(name, false) == 0) {
            if (slot)
                *slot = found;
            result = 0;
        }
    }
    if (locked)
        ReleaseMutex(mutex);
    CloseHandle(mutex);
    return result;
}
