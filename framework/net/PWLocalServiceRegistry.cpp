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
// Holders keep the access mutex for a few reads or one write: a wait this
// long means a stopped or hung peer, and ends with kPWErrTimeout.
constexpr DWORD kLockWaitMs = 2000;
// A watcher whose scan could not take the mutex tries again after this.
constexpr DWORD kRetryMs = 50;
// Every watcher of a type holds one of these wake events (auto-reset) and
// marks its number in the type's watcher table: a change sets the events
// of all marked numbers, so a watcher busy scanning or reporting when it
// comes still finds its event set when it next waits. A pulse of the notify
// event reaches only the watchers waiting at that instant.
constexpr int kWakeCount = 32;
// A watcher left without a wake event (all taken) rescans this often.
constexpr DWORD kUnwokenRescanMs = 1000;

void WakeName(const char *type, int number, char *out, size_t size)
{
    snprintf(out, size, "PWZeroconf %s - Wake %d", type, number);
}

// One bit per wake number in use. The table lives while a watcher has it
// open; a bit left by a watcher that died costs a failed open, and the next
// watcher of that number sets it again.
void TableName(const char *type, char *out, size_t size) { snprintf(out, size, "PWZeroconf %s - Watchers", type); }

// 0 with the mutex held (an abandoned one counts: its holder died),
// kPWErrTimeout when a live holder keeps it, kPWErrFailed when stop is set
// first.
PWErrorCode WaitMutex(HANDLE mutex, HANDLE stop = nullptr)
{
    HANDLE both[2] = {mutex, stop};
    const DWORD got = WaitForMultipleObjects(stop ? 2 : 1, both, FALSE, kLockWaitMs);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED_0)
        return 0;
    return got == WAIT_TIMEOUT ? kPWErrTimeout : kPWErrFailed;
}

// Wakes every watcher of the type: the older ones by the pulse, the others
// by their own events.
void WakeWatchers(const char *type, HANDLE notify)
{
    if (notify)
        PulseEvent(notify);
    char name[kNameRoom];
    TableName(type, name, sizeof(name));
    HANDLE table = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!table)
        return;
    const volatile LONG *bits =
        static_cast<const volatile LONG *>(MapViewOfFile(table, FILE_MAP_READ, 0, 0, sizeof(LONG)));
    MemoryBarrier();
    const uint32_t marked = bits ? (uint32_t)*bits : 0;
    if (bits)
        UnmapViewOfFile(const_cast<const LONG *>(bits));
    CloseHandle(table);
    for (int number = 0; number < kWakeCount; ++number) {
        if (!(marked & (1u << number)))
            continue;
        WakeName(type, number, name, sizeof(name));
        HANDLE wake = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
        if (wake) {
            SetEvent(wake);
            CloseHandle(wake);
        }
    }
}

}  // namespace

struct PWRegistryWake {
    HANDLE event;
    HANDLE table;
    volatile LONG *bits;
    LONG bit;

    // The first free wake number of the type, marked; null when none is.
    static PWRegistryWake *Take(const char *type)
    {
        char name[kNameRoom];
        TableName(type, name, sizeof(name));
        HANDLE table = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name);
        if (!table)
            return nullptr;
        volatile LONG *bits = static_cast<volatile LONG *>(MapViewOfFile(table, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
        for (int number = 0; bits && number < kWakeCount; ++number) {
            WakeName(type, number, name, sizeof(name));
            HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name);
            if (event && GetLastError() != ERROR_ALREADY_EXISTS) {
                const LONG bit = (LONG)(1u << number);
                InterlockedOr(bits, bit);
                return new PWRegistryWake{event, table, bits, bit};
            }
            if (event)
                CloseHandle(event);
        }
        if (bits)
            UnmapViewOfFile(const_cast<LONG *>(bits));
        CloseHandle(table);
        return nullptr;
    }

    // The mark goes before the event: a watcher that takes the number next
    // marks it after.
    static void Drop(PWRegistryWake *wake)
    {
        if (!wake)
            return;
        InterlockedAnd(wake->bits, ~wake->bit);
        UnmapViewOfFile(const_cast<LONG *>(wake->bits));
        CloseHandle(wake->table);
        CloseHandle(wake->event);
        delete wake;
    }
};

namespace {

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
      fMutex(nullptr), fThread(nullptr), fWake(nullptr)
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

bool PWLocalServiceRegistry::Lock() { return fMutex && WaitMutex(fMutex) == 0; }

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
    const PWErrorCode locked = WaitMutex(fMutex);
    if (locked != 0)
        return locked;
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
    WakeWatchers(fType.Text(), fNotifyEvent);
    return fView ? 0 : kPWErrQuotaExceeded;
}

void PWLocalServiceRegistry::Withdraw()
{
    if (!fView)
        return;
    // The own slot goes even when a stalled peer keeps the mutex.
    const bool locked = Lock();
    UnmapViewOfFile(fView);
    CloseHandle(fMapping);
    fView = nullptr;
    fMapping = nullptr;
    if (locked)
        Unlock();
    WakeWatchers(fType.Text(), fNotifyEvent);
}

PWErrorCode PWLocalServiceRegistry::StartWatching()
{
    if (fThread)
        return 0;
    if (fType.IsEmpty() || !fNotifyEvent || !fMutex)
        return kPWErrParameter;
    memset(fSeen, 0, sizeof(fSeen));
    fStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!fStopEvent)
        return PWErrorFromLastError();
    fWake = PWRegistryWake::Take(fType.Text());
    // The field is set before the thread runs: the watcher ends once it is
    // cleared.
    HANDLE thread = CreateThread(nullptr, 0, PWRegistryWatcher::Main, this, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        const PWErrorCode error = PWErrorFromLastError();
        CloseHandle(fStopEvent);
        fStopEvent = nullptr;
        PWRegistryWake::Drop(fWake);
        fWake = nullptr;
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
    PWRegistryWake::Drop(fWake);
    fWake = nullptr;
}

void PWLocalServiceRegistry::Watch()
{
    // The stop event first: it wins over a change that comes with it.
    HANDLE events[3] = {fStopEvent, fNotifyEvent, fWake ? fWake->event : nullptr};
    const DWORD count = fWake ? 3 : 2;
    bool reportAll = true;
    bool due = true;
    while (fThread) {
        if (due && Scan(reportAll)) {
            reportAll = false;
            due = false;
        }
        if (!fThread)
            break;
        // A scan that found the mutex kept tries again soon; a change made
        // meanwhile is in the slots it will read.
        const DWORD wait = due ? kRetryMs : fWake ? kRescanMs : kUnwokenRescanMs;
        const DWORD got = WaitForMultipleObjects(count, events, FALSE, wait);
        if (got == WAIT_OBJECT_0 || got == WAIT_FAILED)
            break;
        due = true;
    }
}

void PWLocalServiceRegistry::Send(void *context, uint32_t code, const PWString &name, bool moreComing)
{
    PWLocalServiceRegistry *self = static_cast<PWLocalServiceRegistry *>(context);
    PWString text(name);
    self->Broadcast(code, &text, moreComing ? self : nullptr);
}

bool PWLocalServiceRegistry::Scan(bool reportAll)
{
    // Only the reading is under the mutex: a listener that waits for a lock
    // of its own, while another thread holding that lock waits for the
    // mutex, would stall every process of the type.
    if (WaitMutex(fMutex, fStopEvent) != 0)
        return false;
    PWServiceSlot fresh[kPWServiceSlotCount];
    for (int number = 0; number < kPWServiceSlotCount; ++number)
        ReadSlot(fType.Text(), number, &fresh[number]);
    Unlock();
    PWServiceNoticeQueue queue(Send, this);
    PWScanServiceSlots(fSeen, fresh, reportAll, &queue);
    queue.Flush();
    return true;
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
    const PWErrorCode locked = WaitMutex(mutex);
    if (locked != 0) {
        CloseHandle(mutex);
        return locked;
    }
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
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return result;
}
