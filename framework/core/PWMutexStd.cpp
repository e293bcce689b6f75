// The locks over the C++ library, for builds without Win32 (the native test
// build). Names cannot be shared between processes here, so CreateNamed
// makes an unnamed object and reports false.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/core/PWMutex.h"

namespace {

// A recursive lock with timed waits, made of a plain mutex and a condition
// (as the semaphore below): std::recursive_timed_mutex waits with
// pthread_mutex_clocklock, which ThreadSanitizer does not see, so every timed
// Lock would read to it as no lock at all.
struct StdLock {
    std::mutex lock;
    std::condition_variable freed;
    std::thread::id owner;
    int32_t depth = 0;
};

struct StdSemaphore {
    std::mutex lock;
    std::condition_variable changed;
    int32_t count;
    int32_t maximum;
};

StdLock *LockOf(void *handle) { return static_cast<StdLock *>(handle); }
StdSemaphore *SemaphoreOf(void *handle) { return static_cast<StdSemaphore *>(handle); }

}  // namespace

PWMutex::PWMutex()
    : fHandle(new StdLock), fNamed(0), fKernel(0), fLockCount(0), fState(0), fOwner(0), fDepth(0), fWake(nullptr)
{
}

PWMutex::~PWMutex()
{
    delete LockOf(fHandle);
}

bool PWMutex::Lock(int32_t timeout)
{
    StdLock *l = LockOf(fHandle);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(l->lock);
    if (l->depth > 0 && l->owner == self) {
        ++l->depth;
    } else {
        const auto free = [l] { return l->depth == 0; };
        if (timeout == kPWWaitForever)
            l->freed.wait(hold, free);
        else if (timeout > 0)
            l->freed.wait_for(hold, std::chrono::milliseconds(timeout), free);
        if (!free())
            return false;
        l->owner = self;
        l->depth = 1;
    }
    ++fLockCount;
    return true;
}

void PWMutex::Unlock()
{
    StdLock *l = LockOf(fHandle);
    bool released;
    {
        std::lock_guard<std::mutex> hold(l->lock);
        --fLockCount;
        // Only the owner lets go, as with the Win32 lock: another thread's
        // unlock, or one of a free lock, changes nothing.
        if (l->depth == 0 || l->owner != std::this_thread::get_id())
            return;
        released = --l->depth == 0;
        if (released)
            l->owner = std::thread::id();
    }
    if (released)
        l->freed.notify_one();
}

bool PWMutex::CreateNamed(const char *name)
{
    delete LockOf(fHandle);
    fHandle = new StdLock;
    fNamed = 0;
    fLockCount = 0;
    return false;
}

PWSemaphore::PWSemaphore(int32_t initial, int32_t maximum)
    : fHandle(nullptr), fNamed(0), fInitial(initial < 0 ? 0 : initial), fMaximum(maximum < 1 ? 1 : maximum)
{
    if (fInitial > fMaximum)
        fInitial = fMaximum;
    fHandle = new StdSemaphore{{}, {}, fInitial, fMaximum};
}

PWSemaphore::~PWSemaphore()
{
    delete SemaphoreOf(fHandle);
}

bool PWSemaphore::Wait(int32_t timeout)
{
    StdSemaphore *s = SemaphoreOf(fHandle);
    std::unique_lock<std::mutex> hold(s->lock);
    const auto available = [s] { return s->count > 0; };
    if (timeout == kPWWaitForever)
        s->changed.wait(hold, available);
    else if (timeout > 0)
        s->changed.wait_for(hold, std::chrono::milliseconds(timeout), available);
    if (s->count <= 0)
        return false;
    --s->count;
    return true;
}

bool PWSemaphore::Signal()
{
    StdSemaphore *s = SemaphoreOf(fHandle);
    {
        std::lock_guard<std::mutex> hold(s->lock);
        if (s->count >= s->maximum)
            return false;
        ++s->count;
    }
    s->changed.notify_one();
    return true;
}

bool PWSemaphore::CreateNamed(const char *name)
{
    delete SemaphoreOf(fHandle);
    fHandle = new StdSemaphore{{}, {}, fInitial, fMaximum};
    fNamed = 0;
    return false;
}
