// The locks over Win32: named mutexes and semaphores are the platform's
// objects; an unnamed mutex lives in user space and waits on an event.
#include <windows.h>

#include <new>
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

namespace {

// An unnamed lock knows its owner by thread id, and the platform gives the
// id of an ended thread to a new one once no handle on the ended one is
// left. A lock that names an owner which ended holding it must never take
// that new thread for its owner, nor have its waiters watch it. So from its
// first lock on, a thread keeps a handle on itself: when it ends holding no
// lock the handle goes, when it ends holding one (or is terminated) it is
// kept and the id stays taken.
struct IdClaim {
    HANDLE self;
    int32_t held;  // locks of this thread's that it holds now
};

std::atomic<DWORD> gClaimSlot(TLS_OUT_OF_INDEXES);

DWORD ClaimSlot(bool make)
{
    DWORD slot = gClaimSlot.load(std::memory_order_acquire);
    if (slot != TLS_OUT_OF_INDEXES || !make)
        return slot;
    const DWORD made = TlsAlloc();
    if (made == TLS_OUT_OF_INDEXES || gClaimSlot.compare_exchange_strong(slot, made, std::memory_order_acq_rel))
        return made;
    TlsFree(made);  // another thread was first
    return slot;
}

// The calling thread's claim, made at its first lock; null when the
// platform refuses it (the lock then works without).
IdClaim *CurrentClaim()
{
    const DWORD slot = ClaimSlot(true);
    if (slot == TLS_OUT_OF_INDEXES)
        return nullptr;
    const DWORD lastError = GetLastError();  // locking leaves the caller's error alone
    IdClaim *claim = static_cast<IdClaim *>(TlsGetValue(slot));
    if (!claim) {
        HANDLE self = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE,
                            0)) {
            claim = new (std::nothrow) IdClaim{self, 0};
            if (claim)
                TlsSetValue(slot, claim);
            else
                CloseHandle(self);
        }
    }
    SetLastError(lastError);
    return claim;
}

void NTAPI ReleaseClaim(PVOID, DWORD reason, PVOID reserved)
{
    // At the end of a thread, and when this module is unloaded (reserved is
    // null then; at the end of the process nothing needs giving back).
    if (reason != DLL_THREAD_DETACH && !(reason == DLL_PROCESS_DETACH && !reserved))
        return;
    const DWORD slot = ClaimSlot(false);
    if (slot == TLS_OUT_OF_INDEXES)
        return;
    IdClaim *claim = static_cast<IdClaim *>(TlsGetValue(slot));
    if (claim && claim->held == 0) {
        CloseHandle(claim->self);
        delete claim;
        TlsSetValue(slot, nullptr);
    }
    if (reason == DLL_PROCESS_DETACH)
        TlsFree(slot);
}

}  // namespace

// Called for every thread that ends while this module is loaded. The
// run time's own entries of this table are read-only on 64-bit.
extern "C" {
#ifdef _WIN64
extern const PIMAGE_TLS_CALLBACK pwReleaseLockClaim;
const PIMAGE_TLS_CALLBACK pwReleaseLockClaim __attribute__((section(".CRT$XLP"), used)) = ReleaseClaim;
#else
PIMAGE_TLS_CALLBACK pwReleaseLockClaim __attribute__((section(".CRT$XLP"), used)) = ReleaseClaim;
#endif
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
    // The claim comes first: from the moment the lock names this thread its
    // id must stay this thread's, whatever becomes of the thread.
    IdClaim *claim = CurrentClaim();
    int32_t free = 0;
    if (fState.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        fOwner.store(me, std::memory_order_relaxed);
        fDepth = 1;
    } else if (fOwner.load(std::memory_order_relaxed) == me) {
        ++fDepth;
        ++fLockCount;
        return true;
    } else if (!LockSlow(timeout)) {
        return false;
    }
    if (claim)
        ++claim->held;
    ++fLockCount;
    return true;
}

// How long a waiter sleeps before it looks again at who owns the lock: the
// owner may have changed hands and the new one may die holding it.
static const DWORD kOwnerCheckMs = 100;
static const int kSpins = 200;

// Milliseconds from now to the deadline on the performance counter, rounded
// up: 0 only once the deadline has passed. The tick count would do for
// neither: it moves in steps of up to 16 ms, so a wait could end early.
static int64_t MsUntil(int64_t deadline, int64_t frequency)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t left = deadline - now.QuadPart;
    if (left <= 0)
        return 0;
    // In two parts, so that a wait of weeks on a fast counter cannot overflow.
    return left / frequency * 1000 + ((left % frequency) * 1000 + frequency - 1) / frequency;
}

bool PWMutex::LockSlow(int32_t timeout)
{
    const bool forever = timeout == kPWWaitForever;
    // A poll only tries: it must not mark the lock as waited for.
    const bool poll = !forever && timeout <= 0;
    LARGE_INTEGER frequency, start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const int64_t perSecond = frequency.QuadPart;
    const int64_t deadline =
        start.QuadPart + (poll ? 0 : timeout / 1000 * perSecond + ((timeout % 1000) * perSecond + 999) / 1000);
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
        // An owner's id stays its own while the lock names it (see IdClaim),
        // and while we hold a handle on it: a watched thread that ends is
        // the owner only when the lock still names its id then.
        const uint32_t owner = fOwner.load(std::memory_order_relaxed);
        if (owner != watchedId || !watched) {
            if (watched)
                CloseHandle(watched);
            watched = owner ? OpenThread(SYNCHRONIZE, FALSE, owner) : nullptr;
            // No thread has the id: the lock has changed hands since it was
            // read. Looked at again after a short wait.
            watchedId = watched ? owner : 0;
        }
        const int64_t remaining = forever ? kOwnerCheckMs : MsUntil(deadline, perSecond);
        const bool last = !forever && remaining == 0;
        DWORD waitMs = remaining > kOwnerCheckMs ? kOwnerCheckMs : (DWORD)remaining;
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
    if (IdClaim *claim = CurrentClaim())
        --claim->held;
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
