// The locks over Win32: named mutexes and semaphores are the platform's
// objects; an unnamed mutex lives in user space and waits on an event.
#include <windows.h>

#include <vector>

#include "framework/core/PWMutex.h"
#include "framework/core/PWTextEncoding.h"

// The platform's wait: 2147483647 is INFINITE, a negative wait polls.
static DWORD WaitMs(int32_t timeout)
{
    if (timeout == kPWWaitForever)
        return INFINITE;
    return timeout < 0 ? 0 : (DWORD)timeout;
}

// A UTF-8 name as UTF-16, empty for none.
static std::vector<wchar_t> WideName(const char *name)
{
    std::vector<wchar_t> wide;
    if (!name || !*name)
        return wide;
    const int n = PWDecodeText(name, -1, kPWEncodingUTF8, nullptr, 0, true);
    wide.resize((size_t)n + 1);
    PWDecodeText(name, -1, kPWEncodingUTF8, wide.data(), n, true);
    wide[(size_t)n] = 0;
    return wide;
}

PWMutex::PWMutex()
    : fHandle(nullptr), fNamed(0), fKernel(0), fLockCount(0), fState(0), fOwner(0), fDepth(0), fWake(nullptr)
{
}

PWMutex::~PWMutex()
{
    if (fHandle)
        CloseHandle(fHandle);
    if (void *wake = fWake.load(std::memory_order_acquire))
        CloseHandle(wake);
}

// A named mutex is shared with other processes, so only the platform's
// object can hold it; an unnamed one is taken and given back without a
// system call unless a thread has to wait.
bool PWMutex::Lock(int32_t timeout)
{
    if (fKernel) {
        if (!fHandle)
            return false;
        const DWORD r = WaitForSingleObject(fHandle, WaitMs(timeout));
        if (r == WAIT_ABANDONED) {
            // The wait handed us a mutex whose owner died holding it. It
            // still counts as a failed lock, but the ownership is given back
            // so that the mutex does not stay locked for good.
            ReleaseMutex(fHandle);
            return false;
        }
        if (r != WAIT_OBJECT_0)
            return false;
        ++fLockCount;
        return true;
    }
    const uint32_t me = GetCurrentThreadId();
    int32_t free = 0;
    if (fState.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        fOwner.store(me, std::memory_order_relaxed);
        fDepth = 1;
    } else if (fOwner.load(std::memory_order_relaxed) == me) {
        ++fDepth;
    } else if (!LockSlow(timeout)) {
        return false;
    }
    ++fLockCount;
    return true;
}

// How long a waiter sleeps before it looks again at who owns the lock: the
// owner may have changed hands and the new one may die holding it.
static const DWORD kOwnerCheckMs = 100;
static const int kSpins = 200;

bool PWMutex::LockSlow(int32_t timeout)
{
    const bool forever = timeout == kPWWaitForever;
    // A poll only tries: it must not mark the lock as waited for.
    const bool poll = !forever && timeout <= 0;
    const ULONGLONG deadline = GetTickCount64() + (poll ? 0 : (ULONGLONG)timeout);
    HANDLE watched = nullptr;  // the owner's thread, to learn when it ends holding the lock
    uint32_t watchedId = 0;
    bool locked = false;
    // Locks are held briefly: a short spin often spares the wait.
    for (int spin = 0; !poll && spin < kSpins && fState.load(std::memory_order_relaxed) != 0; ++spin)
        YieldProcessor();
    for (;;) {
        int32_t free = 0;
        // Taken after a wait, the lock stays marked 2: whoever else waits is
        // woken by the next unlock.
        if (poll ? fState.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)
                 : fState.exchange(2, std::memory_order_acquire) == 0) {
            fOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
            fDepth = 1;
            locked = true;
            break;
        }
        const uint32_t owner = fOwner.load(std::memory_order_relaxed);
        if (owner != watchedId) {
            if (watched)
                CloseHandle(watched);
            watched = owner ? OpenThread(SYNCHRONIZE, FALSE, owner) : nullptr;
            watchedId = owner;
            if (owner && !watched) {
                // The owner is gone already.
                if (ReclaimFrom(owner))
                    break;
                continue;
            }
        }
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG remaining = deadline > now ? deadline - now : 0;
        const bool last = !forever && remaining == 0;
        DWORD waitMs = forever || remaining > kOwnerCheckMs ? kOwnerCheckMs : (DWORD)remaining;
        if (!watched && waitMs > 1)
            waitMs = 1;  // the owner is between taking the lock and saying so
        HANDLE handles[2];
        DWORD n = 0;
        if (!last) {
            if (void *wake = WakeEvent())
                handles[n++] = wake;
        }
        if (watched)
            handles[n++] = watched;
        if (n == 0) {
            if (last)
                break;
            Sleep(waitMs);
            continue;
        }
        const DWORD r = WaitForMultipleObjects(n, handles, FALSE, waitMs);
        if (watched && r == WAIT_OBJECT_0 + n - 1) {
            // The owner's thread ended; the lock is abandoned if it still
            // holds it.
            if (ReclaimFrom(watchedId))
                break;
            continue;
        }
        if (last)
            break;
        if (r == WAIT_FAILED)
            Sleep(1);
    }
    if (watched)
        CloseHandle(watched);
    return locked;
}

// Frees a lock whose owner ended holding it, as the platform does for an
// abandoned mutex; false when another thread did so first or the lock
// changed hands.
bool PWMutex::ReclaimFrom(uint32_t deadOwner)
{
    uint32_t expected = deadOwner;
    if (!fOwner.compare_exchange_strong(expected, 0, std::memory_order_relaxed))
        return false;
    fDepth = 0;
    if (fState.exchange(0, std::memory_order_release) == 2)
        SetEvent(WakeEvent());
    return true;
}

// The auto-reset event waiters sleep on, made by the first thread that needs
// it; null when the platform cannot make one (waiters then poll).
void *PWMutex::WakeEvent()
{
    void *wake = fWake.load(std::memory_order_acquire);
    if (wake)
        return wake;
    HANDLE made = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!made)
        return nullptr;
    if (fWake.compare_exchange_strong(wake, made, std::memory_order_acq_rel))
        return made;
    CloseHandle(made);
    return wake;
}

void PWMutex::Unlock()
{
    --fLockCount;
    if (fKernel) {
        if (fHandle)
            ReleaseMutex(fHandle);
        return;
    }
    // Only the owner lets go, as with the platform's mutex.
    if (fOwner.load(std::memory_order_relaxed) != GetCurrentThreadId() || --fDepth > 0)
        return;
    fOwner.store(0, std::memory_order_relaxed);
    if (fState.exchange(0, std::memory_order_release) == 2) {
        if (void *wake = WakeEvent())
            SetEvent(wake);
    }
}

bool PWMutex::CreateNamed(const char *name)
{
    if (fHandle)
        CloseHandle(fHandle);
    const std::vector<wchar_t> wide = WideName(name);
    fHandle = wide.empty() ? nullptr : CreateMutexW(nullptr, FALSE, wide.data());
    fKernel = wide.empty() ? 0 : 1;
    fNamed = fHandle ? fKernel : 0;
    fLockCount = 0;
    fState.store(0, std::memory_order_relaxed);
    fOwner.store(0, std::memory_order_relaxed);
    fDepth = 0;
    return fNamed != 0;
}

PWSemaphore::PWSemaphore(int32_t initial, int32_t maximum)
    : fHandle(nullptr), fNamed(0), fInitial(initial < 0 ? 0 : initial), fMaximum(maximum < 1 ? 1 : maximum)
{
    // The platform refuses an initial count above the maximum.
    if (fInitial > fMaximum)
        fInitial = fMaximum;
    fHandle = CreateSemaphoreW(nullptr, fInitial, fMaximum, nullptr);
}

PWSemaphore::~PWSemaphore()
{
    if (fHandle)
        CloseHandle(fHandle);
}

bool PWSemaphore::Wait(int32_t timeout)
{
    return fHandle && WaitForSingleObject(fHandle, WaitMs(timeout)) == WAIT_OBJECT_0;
}

bool PWSemaphore::Signal()
{
    return fHandle && ReleaseSemaphore(fHandle, 1, nullptr);
}

bool PWSemaphore::CreateNamed(const char *name)
{
    if (fHandle)
        CloseHandle(fHandle);
    const std::vector<wchar_t> wide = WideName(name);
    fHandle = CreateSemaphoreW(nullptr, fInitial, fMaximum, wide.empty() ? nullptr : wide.data());
    fNamed = (fHandle && !wide.empty()) ? 1 : 0;
    return fNamed != 0;
}
