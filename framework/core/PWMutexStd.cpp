// The locks over the C++ library, for builds without Win32 (the native test
// build). Names cannot be shared between processes here, so CreateNamed
// makes an unnamed object and reports false.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "framework/core/PWMutex.h"

namespace {

struct StdSemaphore {
    std::mutex lock;
    std::condition_variable changed;
    int32_t count;
    int32_t maximum;
};

std::recursive_timed_mutex *MutexOf(void *handle) { return static_cast<std::recursive_timed_mutex *>(handle); }
StdSemaphore *SemaphoreOf(void *handle) { return static_cast<StdSemaphore *>(handle); }

}  // namespace

PWMutex::PWMutex()
    : fHandle(new std::recursive_timed_mutex), fNamed(0), fKernel(0), fLockCount(0), fState(0), fOwner(0), fDepth(0),
      fWake(nullptr)
{
}

PWMutex::~PWMutex()
{
    delete MutexOf(fHandle);
}

bool PWMutex::Lock(int32_t timeout)
{
    std::recursive_timed_mutex *m = MutexOf(fHandle);
    bool locked;
    if (timeout == kPWWaitForever) {
        m->lock();
        locked = true;
    } else if (timeout <= 0) {
        locked = m->try_lock();
    } else {
        locked = m->try_lock_for(std::chrono::milliseconds(timeout));
    }
    if (locked)
        ++fLockCount;
    return locked;
}

void PWMutex::Unlock()
{
    --fLockCount;
    MutexOf(fHandle)->unlock();
}

bool PWMutex::CreateNamed(const char *name)
{
    delete MutexOf(fHandle);
    fHandle = new std::recursive_timed_mutex;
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
