// Threads: a reference-counted wrapper over a platform thread whose body is
// Run, and thread groups that keep and reap them. They exist in the Windows
// builds only: a thread must be killable, which the C++ library cannot do.
#pragma once

#include <atomic>
#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWMutex.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"

class PWThreadGroup;

enum PWThreadState : int32_t {
    kPWThreadConstructed = 1,
    kPWThreadStarting = 2,
    kPWThreadRunning = 3,   // Run entered
    kPWThreadFinished = 4,  // Run returned; the handle is still open
    kPWThreadDead = 5,      // handle closed: after a wait that saw the end, or a kill
};

// Priority classes, the platform's -2..2; any other value is normal.
enum PWThreadPriority : int32_t {
    kPWPriorityLowest = 0,
    kPWPriorityBelowNormal = 1,
    kPWPriorityNormal = 2,
    kPWPriorityAboveNormal = 3,
    kPWPriorityHighest = 4,
};

class PWThread : public PWRefCounted {
public:
    PWThread();
    PWThread(const PWThread &) = delete;
    PWThread &operator=(const PWThread &) = delete;

    // Joins the group first when one is given (it then holds a reference).
    // kPWErrBadState when the thread already has a platform thread.
    int Start(PWThreadGroup *group);
    // Asks Run to return soon; Run polls StopRequested.
    virtual void RequestStop();
    // Returns whether the thread is dead; a wait that sees the thread end
    // closes its handle. A thread never started counts as dead.
    bool Wait(int32_t timeout);
    // Terminates the platform thread (exit code -1) and closes its handle.
    void Kill();
    bool IsDead() const { return State() == kPWThreadDead; }
    bool HasHandle() const { return fHandle != nullptr; }
    void SetPriority(int32_t priorityClass);

    int32_t State() const { return fState.load(); }
    int32_t Priority() const { return fPriority; }
    uint32_t ThreadId() const { return fThreadId; }
    bool StopRequested() const { return fStopRequested.load() != 0; }

protected:
    ~PWThread() override;
    // Releasing the last reference to a thread that still runs kills it.
    void LastReleased() override { Kill(); }
    // The thread's body.
    virtual void Run() = 0;

private:
    friend struct PWThreadEntry;
    void ApplyPriority();

    uint32_t fThreadId;
    void *fHandle;
    std::atomic<int32_t> fState;
    int32_t fPriority;
    std::atomic<uint8_t> fStopRequested;
};

// Sleeps; a negative time counts as 0.
void PWSleep(int32_t ms);

// Keeps one reference to each of its threads until they are reaped dead.
class PWThreadGroup : public PWObject {
public:
    PWThreadGroup();
    PWThreadGroup(const PWThreadGroup &) = delete;
    PWThreadGroup &operator=(const PWThreadGroup &) = delete;
    // Asks every thread to stop and waits (by default for ever).
    ~PWThreadGroup() override;

    void Add(PWThread *thread);
    // Removes and releases every dead thread.
    void Reap();
    void RequestStopAll();
    // Waits for each started thread up to the timeout; kills the ones still
    // alive after that when kill is set.
    void WaitAll(int32_t timeout, bool kill);

    void SetDestroyTimeout(int32_t timeout) { fDestroyTimeout = timeout; }
    void SetKillOnDestroy(bool kill) { fKillOnDestroy = kill; }
    int32_t Count();

private:
    PWThread *At(int32_t position) const { return static_cast<PWThread *>(fThreads.Get(position)); }

    int32_t fDestroyTimeout;
    bool fKillOnDestroy;
    PWPtrArray fThreads;
    PWMutex fLock;
};
