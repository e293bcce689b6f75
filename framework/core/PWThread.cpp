// Thread groups. Built with the threads, in the Windows builds only.
#include "framework/core/PWThread.h"

PWThreadGroup::PWThreadGroup()
    : fDestroyTimeout(kPWWaitForever), fKillOnDestroy(false), fThreads(kPWArrayUnordered)
{
}

PWThreadGroup::~PWThreadGroup()
{
    RequestStopAll();
    WaitAll(fDestroyTimeout, fKillOnDestroy);
    // Threads still listed (never started, or left running by a limited
    // wait) lose the group's reference; the last one kills a running thread.
    for (int32_t i = fThreads.Count(); i >= 1; --i)
        At(i)->Release();
    fThreads.RemoveAll();
}

void PWThreadGroup::Add(PWThread *thread)
{
    if (!thread)
        return;
    thread->AddRef();
    Reap();
    fLock.Lock(kPWWaitForever);
    const bool listed = fThreads.Find(thread) != 0;
    if (!listed)
        fThreads.Add(thread);
    fLock.Unlock();
    // One reference per entry: a thread added twice keeps one.
    if (listed)
        thread->Release();
}

void PWThreadGroup::Reap()
{
    fLock.Lock(kPWWaitForever);
    bool removed;
    do {
        removed = false;
        for (int32_t i = fThreads.Count(); i >= 1; --i) {
            PWThread *thread = At(i);
            if (thread->IsDead()) {
                fThreads.RemoveAt(i);
                thread->Release();
                removed = true;
            }
        }
    } while (removed);
    fLock.Unlock();
}

void PWThreadGroup::RequestStopAll()
{
    fLock.Lock(kPWWaitForever);
    for (int32_t i = 1; i <= fThreads.Count(); ++i)
        At(i)->RequestStop();
    fLock.Unlock();
    Reap();
}

void PWThreadGroup::WaitAll(int32_t timeout, bool kill)
{
    fLock.Lock(kPWWaitForever);
    for (int32_t i = 1; i <= fThreads.Count(); ++i) {
        PWThread *thread = At(i);
        if (thread->HasHandle())
            thread->Wait(timeout);
        if (kill && !thread->IsDead())
            thread->Kill();
    }
    fLock.Unlock();
    Reap();
}

int32_t PWThreadGroup::Count()
{
    fLock.Lock(kPWWaitForever);
    const int32_t n = fThreads.Count();
    fLock.Unlock();
    return n;
}
