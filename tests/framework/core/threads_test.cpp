// Threads and locks against Wine's real Win32 objects.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>

#include "framework/core/PWMutex.h"
#include "framework/core/PWThread.h"
#include "tests/tools/pwhang.h"

namespace {

// A thread whose body is a function; it records the state it died in.
struct FnThread : PWThread {
    // deathState is optional. When given, the destructor writes the thread state into it.
    explicit FnThread(std::function<void(FnThread *)> f, int32_t *stateAtDeath = nullptr)
        : fn(std::move(f)), deathState(stateAtDeath) {}
    // The destructor records the state at destruction. The tests expect kPWThreadDead there, even
    // for a thread killed by its last Release.
    ~FnThread() override
    {
        if (deathState)
            *deathState = State();
    }
    void Run() override { fn(this); }
    std::function<void(FnThread *)> fn;
    int32_t *deathState;
};

// Polls without timing anything: gives up after a generous number of sleeps.
bool Eventually(const std::function<bool()> &condition)
{
    // Sleeps at most kPWHangGuardMs times for 1 ms each, then checks one last time.
    for (unsigned long i = 0; i < kPWHangGuardMs; ++i) {
        if (condition())
            return true;
        PWSleep(1);
    }
    return condition();
}

// Runs f on another thread and returns once it has finished.
void OnOtherThread(std::function<void()> f)
{
    // The lambda holds f by reference. That is valid because this function waits for the thread
    // before it returns.
    FnThread *t = new FnThread([&f](FnThread *) { f(); });
    // ASSERT in a void function returns from it early, leaving the thread unreleased.
    ASSERT_EQ(0, t->Start(nullptr));
    ASSERT_TRUE(t->Wait(kPWWaitForever));
    t->Release();
}

// Whether another thread can take the lock at once (and gives it back).
bool OtherThreadCanLock(PWMutex &m)
{
    bool locked = false;
    OnOtherThread([&] {
        // A timeout of 0 tries once without waiting.
        locked = m.Lock(0);
        if (locked)
            m.Unlock();
    });
    return locked;
}

TEST(Mutex, TimeoutsAgainstALockHeldByAnotherThread)
{
    PWMutex m;
    PWSemaphore locked(0, 1), release(0, 1);
    std::atomic<int> released(0);
    FnThread *holder = new FnThread([&](FnThread *) {
        ASSERT_TRUE(m.Lock(kPWWaitForever));
        locked.Signal();
        release.Wait(kPWWaitForever);
        released = 1;
        m.Unlock();
    });
    ASSERT_EQ(0, holder->Start(nullptr));
    // The loop below runs only once the holder owns the lock.
    ASSERT_TRUE(locked.Wait(kPWWaitForever));

    // Negative and zero timeouts fail at once, and short ones fail once they expire. A failed
    // attempt does not raise LockCount.
    for (int32_t timeout : {-5, -1, 0, 1, 30}) {
        SCOPED_TRACE(timeout);
        EXPECT_FALSE(m.Lock(timeout));
        EXPECT_EQ(1, m.LockCount());  // the holder's lock only
    }
    // For ever: blocks until the holder lets go.
    release.Signal();
    // released is 1 once this returns, which shows the lock came only after the holder let go.
    EXPECT_TRUE(m.Lock(kPWWaitForever));
    EXPECT_EQ(1, released.load());
    EXPECT_EQ(1, m.LockCount());
    m.Unlock();
    EXPECT_TRUE(holder->Wait(kPWWaitForever));
    holder->Release();
}

TEST(Mutex, ReentrantOnTheOwningThread)
{
    PWMutex m;
    ASSERT_TRUE(m.Lock(0));
    // On the owning thread, even a negative timeout succeeds and raises the count. Two Unlocks are
    // then needed before another thread can lock.
    ASSERT_TRUE(m.Lock(-5));
    EXPECT_EQ(2, m.LockCount());
    EXPECT_FALSE(OtherThreadCanLock(m));
    m.Unlock();
    EXPECT_FALSE(OtherThreadCanLock(m));
    m.Unlock();
    EXPECT_EQ(0, m.LockCount());
    EXPECT_TRUE(OtherThreadCanLock(m));
}

TEST(Mutex, AnAbandonedWaitFailsOnceAndFreesTheMutex)
{
    PWMutex m;
    FnThread *t = new FnThread([&](FnThread *) { m.Lock(kPWWaitForever); });  // ends holding it
    ASSERT_EQ(0, t->Start(nullptr));
    ASSERT_TRUE(t->Wait(kPWWaitForever));
    t->Release();
    // The first wait on an abandoned mutex returns false at once, even with no timeout. It also
    // hands the mutex over, so it is free afterwards.
    EXPECT_FALSE(m.Lock(kPWWaitForever));
    // Given back: another thread can take it now.
    EXPECT_TRUE(OtherThreadCanLock(m));
    EXPECT_TRUE(m.Lock(0));
    m.Unlock();
}

TEST(Mutex, ThreadsCountingUnderContentionLoseNoUpdate)
{
    // Four threads of 3000 rounds each should leave counter at 12000.
    const int kThreads = 4, kRounds = 3000;
    PWMutex m;
    long counter = 0;  // plain: only the lock keeps the increments whole
    std::atomic<int> inside(0), overlaps(0), failed(0);
    PWSemaphore start(0, kThreads);
    FnThread *threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        threads[i] = new FnThread([&, i](FnThread *) {
            start.Wait(kPWWaitForever);
            for (int r = 0; r < kRounds; ++r) {
                // Every other thread nests a second lock, and one polls.
                const bool nested = (i & 1) != 0;
                // Odd-numbered threads take the lock twice, with the second taken at -5 since they
                // already own it. Thread 3 uses a 10-second timeout on odd rounds.
                if (!m.Lock(i == 3 && (r & 1) ? 10000 : kPWWaitForever) || (nested && !m.Lock(-5))) {
                    ++failed;
                    continue;
                }
                // A nonzero value before the increment means another thread held the lock at the
                // same time.
                if (inside.fetch_add(1) != 0)
                    ++overlaps;
                const long seen = counter;
                // Every 64th round gives up the processor while holding the lock, to let the
                // others contend.
                if ((r & 63) == 0)
                    PWSleep(0);  // hand the processor over while holding the lock
                counter = seen + 1;
                inside.fetch_sub(1);
                if (nested)
                    m.Unlock();
                m.Unlock();
            }
        });
        ASSERT_EQ(0, threads[i]->Start(nullptr));
    }
    // All four threads wait on start, so they begin their rounds together.
    for (int i = 0; i < kThreads; ++i)
        start.Signal();
    for (FnThread *t : threads) {
        EXPECT_TRUE(t->Wait(kPWWaitForever));
        t->Release();
    }
    EXPECT_EQ(0, failed.load());
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ((long)kThreads * kRounds, counter);
    EXPECT_EQ(0, m.LockCount());
    EXPECT_TRUE(m.Lock(-5));
    m.Unlock();
}

TEST(Mutex, AWaiterIsWokenByTheUnlock)
{
    for (int32_t timeout : {kPWWaitForever, 60000}) {
        SCOPED_TRACE(timeout);
        PWMutex m;
        ASSERT_TRUE(m.Lock(kPWWaitForever));
        std::atomic<int> got(-1);
        FnThread *waiter = new FnThread([&](FnThread *) {
            got = m.Lock(timeout) ? 1 : 0;
            if (got == 1)
                m.Unlock();
        });
        ASSERT_EQ(0, waiter->Start(nullptr));
        // The waiter should still be blocked, so got stays -1 until the Unlock.
        PWSleep(50);  // let it go to sleep on the lock
        EXPECT_EQ(-1, got.load());
        m.Unlock();
        EXPECT_TRUE(waiter->Wait(kPWWaitForever));
        waiter->Release();
        EXPECT_EQ(1, got.load());
        EXPECT_EQ(0, m.LockCount());
    }
}

TEST(Mutex, AnAbandonedLockFailsOnceForEveryKindOfWait)
{
    for (int32_t timeout : {-5, 0, 30, kPWWaitForever}) {
        SCOPED_TRACE(timeout);
        PWMutex m;
        // The other thread ends while still holding the lock, so the mutex is abandoned.
        OnOtherThread([&] { ASSERT_TRUE(m.Lock(kPWWaitForever)); });  // ends holding it
        EXPECT_FALSE(m.Lock(timeout));
        // After the single refusal, the mutex is free.
        EXPECT_TRUE(m.Lock(-5));
        m.Unlock();
    }
}

TEST(Mutex, AWaiterLearnsThatTheOwnerEndedOrWasKilled)
{
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill);
        PWMutex m;
        PWSemaphore locked(0, 1), finish(0, 1);
        FnThread *owner = new FnThread([&](FnThread *) {
            ASSERT_TRUE(m.Lock(kPWWaitForever));
            locked.Signal();
            finish.Wait(kPWWaitForever);
        });
        ASSERT_EQ(0, owner->Start(nullptr));
        ASSERT_TRUE(locked.Wait(kPWWaitForever));
        std::atomic<int> got(-1);
        FnThread *waiter = new FnThread([&](FnThread *) { got = m.Lock(kPWWaitForever) ? 1 : 0; });
        ASSERT_EQ(0, waiter->Start(nullptr));
        PWSleep(50);  // let it go to sleep on the lock
        EXPECT_EQ(-1, got.load());
        // Whether the owner is killed or returns from Run, the waiter's Lock must wake up.
        if (kill)
            owner->Kill();
        else
            finish.Signal();
        EXPECT_TRUE(waiter->Wait(kPWWaitForever));
        // The waiter learns of the abandonment through a false result, and is not given the lock.
        EXPECT_EQ(0, got.load());
        waiter->Release();
        owner->Wait(kPWWaitForever);
        owner->Release();
        EXPECT_TRUE(m.Lock(-5));
        m.Unlock();
    }
}

// Started suspended: the test sees its id before it runs.
struct IdProbe {
    // locked stays -1 until the thread with the reused id records 0 or 1.
    PWMutex *m;
    DWORD deadId;
    HANDLE park;  // a thread with the dead owner's id stays alive until this is set
    std::atomic<int> locked;
};

// Only the thread that received the dead owner's id tries the lock. It then stays alive on park,
// so the id stays in use. Every other thread returns at once.
DWORD WINAPI IdProbeMain(void *argument)
{
    IdProbe *probe = static_cast<IdProbe *>(argument);
    if (GetCurrentThreadId() == probe->deadId) {
        const bool locked = probe->m->Lock(-5);
        if (locked)
            probe->m->Unlock();
        probe->locked = locked ? 1 : 0;
        WaitForSingleObject(probe->park, INFINITE);
    }
    return 0;
}

TEST(Mutex, ALaterThreadWithTheDeadOwnersIdDoesNotOwnTheLock)
{
    PWMutex m;
    DWORD deadId = 0;
    OnOtherThread([&] {
        deadId = GetCurrentThreadId();
        ASSERT_TRUE(m.Lock(kPWWaitForever));  // ends holding it
    });
    // A manual-reset event, created unset.
    IdProbe probe{&m, deadId, CreateEventW(nullptr, TRUE, FALSE, nullptr), {-1}};
    ASSERT_NE(probe.park, nullptr);
    // Threads are started until one gets the id, in batches that run at once.
    const int kBatch = 32, kBatches = 64;
    HANDLE sameId = nullptr;
    // At most 64 batches of 32 threads are tried. The search stops after the batch in which the id
    // turns up.
    for (int batch = 0; batch < kBatches && !sameId; ++batch) {
        HANDLE threads[kBatch];
        int n = 0;
        for (; n < kBatch; ++n) {
            DWORD id = 0;
            // A suspended start returns the thread id before the thread runs.
            threads[n] = CreateThread(nullptr, 0, IdProbeMain, &probe, CREATE_SUSPENDED, &id);
            ASSERT_NE(threads[n], nullptr);
            if (id == deadId)
                sameId = threads[n];
        }
        for (int i = 0; i < n; ++i)
            ResumeThread(threads[i]);
        // All threads but the one with the reused id are waited for and closed. That one stays
        // parked.
        for (int i = 0; i < n; ++i) {
            if (threads[i] == sameId)
                continue;
            WaitForSingleObject(threads[i], INFINITE);
            CloseHandle(threads[i]);
        }
    }
    if (sameId) {
        ASSERT_TRUE(Eventually([&] { return probe.locked.load() >= 0; }));
        EXPECT_EQ(0, probe.locked.load());  // refused as abandoned, not taken as its own
        // A waiter is not held up by the unrelated thread that has the id now.
        std::atomic<int> got(-1);
        FnThread *waiter = new FnThread([&](FnThread *) {
            got = m.Lock(kPWWaitForever) ? 1 : 0;
            if (got == 1)
                m.Unlock();
        });
        ASSERT_EQ(0, waiter->Start(nullptr));
        // A waiter must not be held up by the live thread that now has the dead owner's id.
        EXPECT_TRUE(waiter->Wait(kPWHangGuardMs)) << "the waiter is still blocked";
        SetEvent(probe.park);
        WaitForSingleObject(sameId, INFINITE);
        CloseHandle(sameId);
        EXPECT_TRUE(waiter->Wait(kPWWaitForever));
        waiter->Release();
    } else {
        // No thread got the id: the abandoned mutex still refuses once.
        EXPECT_FALSE(m.Lock(-5));  // the abandoned refusal, once
    }
    CloseHandle(probe.park);
    EXPECT_TRUE(m.Lock(-5));
    m.Unlock();
    EXPECT_TRUE(OtherThreadCanLock(m));
}

TEST(Mutex, AFailedTimedLockWaitedTheWholeTimeout)
{
    PWMutex m;
    PWSemaphore locked(0, 1), release(0, 1);
    FnThread *holder = new FnThread([&](FnThread *) {
        ASSERT_TRUE(m.Lock(kPWWaitForever));
        locked.Signal();
        release.Wait(kPWWaitForever);
        m.Unlock();
    });
    ASSERT_EQ(0, holder->Start(nullptr));
    ASSERT_TRUE(locked.Wait(kPWWaitForever));
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // A lower bound only: how long past the timeout it took is not checked.
    for (int32_t timeout : {1, 2, 10, 16, 25}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(timeout);
            LARGE_INTEGER before, after;
            QueryPerformanceCounter(&before);
            EXPECT_FALSE(m.Lock(timeout));
            QueryPerformanceCounter(&after);
            // This checks elapsed ms ≥ timeout with integer arithmetic. At a frequency of
            // 10,000,000 and a timeout of 16, at least 160,000 ticks must pass.
            EXPECT_GE((after.QuadPart - before.QuadPart) * 1000, (LONGLONG)timeout * frequency.QuadPart);
        }
    }
    release.Signal();
    EXPECT_TRUE(holder->Wait(kPWWaitForever));
    holder->Release();
}

TEST(Mutex, NamedMutexesShareOneLock)
{
    char name[64];
    // The process id in the name keeps separate test runs apart.
    wsprintfA(name, "PW test mutex %lu", GetCurrentProcessId());
    PWMutex a, b;
    EXPECT_TRUE(a.CreateNamed(name));
    EXPECT_TRUE(b.CreateNamed(name));
    EXPECT_TRUE(a.IsNamed());
    ASSERT_TRUE(a.Lock(0));
    // a holds the shared lock, so another thread cannot take it through b.
    EXPECT_FALSE(OtherThreadCanLock(b));
    a.Unlock();
    EXPECT_TRUE(OtherThreadCanLock(b));
    // An empty name makes an unnamed mutex again.
    EXPECT_FALSE(b.CreateNamed(""));
    EXPECT_FALSE(b.IsNamed());
    EXPECT_FALSE(b.CreateNamed(nullptr));
    ASSERT_TRUE(a.Lock(0));
    // b is now a separate unnamed mutex, so it locks while a is held.
    EXPECT_TRUE(b.Lock(0));
    b.Unlock();
    a.Unlock();
}

TEST(Semaphore, CountsAreClampedAndHonoured)
{
    // Each case lists the count taken by non-waiting waits and the further signals accepted. A
    // maximum of 0 becomes 1, a negative initial count becomes 0, and an initial count above the
    // maximum is cut to the maximum.
    const struct { int32_t initial, maximum, takes, room; } kCases[] = {
        {-3, 0, 0, 1},  // count 0, maximum 1
        {0, 1, 0, 1},
        {2, 5, 2, 3},
        {5, 2, 2, 0},   // an initial count above the maximum is the maximum
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.initial << ", " << c.maximum);
        PWSemaphore s(c.initial, c.maximum);
        int takes = 0;
        while (s.Wait(-5))
            ++takes;
        EXPECT_EQ(c.takes, takes);
        int room = 0;
        // Signal fails once the count reaches the maximum. After draining, the accepted signals
        // equal the maximum: in {2, 5}, 2 are taken, then 5 signals are accepted. The limit of 100
        // stops the loop if Signal never fails.
        while (room < 100 && s.Signal())
            ++room;
        EXPECT_EQ(c.takes + c.room, room);
    }
}

TEST(Semaphore, WaitForEverTakesWhatAnotherThreadSignals)
{
    PWSemaphore s(0, 1);
    EXPECT_FALSE(s.Wait(0));
    EXPECT_FALSE(s.Wait(20));
    FnThread *t = new FnThread([&](FnThread *) { s.Signal(); });
    ASSERT_EQ(0, t->Start(nullptr));
    EXPECT_TRUE(s.Wait(kPWWaitForever));
    t->Wait(kPWWaitForever);
    t->Release();

    char name[64];
    wsprintfA(name, "PW test semaphore %lu", GetCurrentProcessId());
    PWSemaphore a(0, 4), b(0, 4);
    EXPECT_TRUE(a.CreateNamed(name));
    EXPECT_TRUE(b.CreateNamed(name));
    EXPECT_TRUE(a.Signal());
    // The two named semaphores share one count, so a's signal is taken through b and a is then
    // empty.
    EXPECT_TRUE(b.Wait(0));
    EXPECT_FALSE(a.Wait(0));
}

TEST(Thread, StatesFromStartToReap)
{
    PWSemaphore go(0, 1);
    int32_t stateInRun = 0;
    FnThread *t = new FnThread([&](FnThread *self) {
        stateInRun = self->State();
        go.Wait(kPWWaitForever);
    });
    EXPECT_EQ(kPWThreadConstructed, t->State());
    EXPECT_EQ(kPWPriorityNormal, t->Priority());
    {
        PWThreadGroup group;
        ASSERT_EQ(0, t->Start(&group));
        // A second Start is refused with kPWErrBadState.
        EXPECT_EQ(kPWErrBadState, t->Start(&group));
        EXPECT_TRUE(t->HasHandle());
        EXPECT_NE(0u, t->ThreadId());
        // Starting in a group adds the group's reference to the creator's.
        EXPECT_EQ(2, t->RefCount());  // ours and the group's
        EXPECT_FALSE(t->Wait(-5));
        go.Signal();
        ASSERT_TRUE(Eventually([&] { return t->State() == kPWThreadFinished; }));
        EXPECT_EQ(kPWThreadRunning, stateInRun);
        // Finished is not dead: the group keeps it until a wait.
        group.Reap();
        // Reap keeps a thread that has finished Run but has not yet been waited for.
        EXPECT_EQ(1, group.Count());
        EXPECT_TRUE(t->Wait(kPWWaitForever));
        EXPECT_EQ(kPWThreadDead, t->State());
        EXPECT_FALSE(t->HasHandle());
        // The wait that sees the thread end turns it Dead and clears its handle and id. The next
        // Reap then drops the group's reference.
        EXPECT_EQ(0u, t->ThreadId());
        group.Reap();
        EXPECT_EQ(0, group.Count());
        EXPECT_EQ(1, t->RefCount());
        // A dead thread waits no more and can be killed harmlessly.
        EXPECT_TRUE(t->Wait(0));
        t->Kill();
        // Adding twice keeps one entry and one reference.
        group.Add(t);
        group.Add(t);
        EXPECT_EQ(1, group.Count());
    }
    // Destroying the group gives up its reference, leaving only the creator's.
    EXPECT_EQ(1, t->RefCount());
    t->Release();

    // A thread never started has nothing to wait for.
    FnThread *idle = new FnThread([](FnThread *) {});
    // Wait returns true at once for a thread never started, and it reports dead.
    EXPECT_TRUE(idle->Wait(100));
    EXPECT_TRUE(idle->IsDead());
    idle->Release();
}

TEST(Thread, ReleasingTheLastReferenceKillsARunningThread)
{
    int32_t stateAtDeath = 0;
    FnThread *t = new FnThread([](FnThread *) {
        for (;;)
            PWSleep(1);
    }, &stateAtDeath);
    ASSERT_EQ(0, t->Start(nullptr));
    ASSERT_TRUE(Eventually([&] { return t->State() == kPWThreadRunning; }));
    // The handle is opened before Release, so the thread can still be inspected after the object
    // is gone.
    HANDLE h = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, t->ThreadId());
    ASSERT_NE(nullptr, h);
    // Releasing the last reference on a running thread ends it, and Release returns the remaining
    // count, 0.
    EXPECT_EQ(0, t->Release());
    EXPECT_EQ(kPWThreadDead, stateAtDeath);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    // A killed thread ends with exit code 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, code);
    CloseHandle(h);
}

TEST(ThreadGroup, WaitAllKillsOnlyWhenAsked)
{
    PWThreadGroup group;
    std::atomic<int> stubborn(0);
    FnThread *t = new FnThread([&](FnThread *) {
        for (;;) {
            stubborn = 1;
            PWSleep(1);
        }
    });
    ASSERT_EQ(0, t->Start(&group));
    t->Release();  // the group's reference keeps it
    ASSERT_TRUE(Eventually([&] { return stubborn.load() == 1; }));
    // The loop never checks StopRequested, so the stop request is ignored.
    group.RequestStopAll();
    // Without the kill flag, the thread is still running after the 10 ms wait and stays in the
    // group.
    group.WaitAll(10, false);
    EXPECT_EQ(1, group.Count());
    // With the kill flag, WaitAll kills the thread and empties the group.
    group.WaitAll(0, true);
    EXPECT_EQ(0, group.Count());
}

TEST(ThreadGroup, DestructorStopsAndWaitsForCooperativeThreads)
{
    std::atomic<int> finished(0);
    int32_t death[3] = {0, 0, 0};
    {
        PWThreadGroup group;
        for (int i = 0; i < 3; ++i) {
            FnThread *t = new FnThread([&](FnThread *self) {
                while (!self->StopRequested())
                    PWSleep(1);
                ++finished;
            }, &death[i]);
            ASSERT_EQ(0, t->Start(&group));
            // The group's reference alone keeps each thread until the destructor stops and waits
            // for it.
            t->Release();
        }
        EXPECT_EQ(3, group.Count());
    }
    EXPECT_EQ(3, finished.load());
    for (int32_t s : death)
        EXPECT_EQ(kPWThreadDead, s);
}

TEST(Thread, PriorityClassesMapToThePlatform)
{
    PWSemaphore go(0, 1);
    FnThread *t = new FnThread([&](FnThread *) { go.Wait(kPWWaitForever); });
    t->SetPriority(kPWPriorityBelowNormal);  // kept until the thread exists
    ASSERT_EQ(0, t->Start(nullptr));
    HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, t->ThreadId());
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, GetThreadPriority(h));
    // Classes 0 to 4 map to the five platform levels, and any other class maps to normal, while
    // Priority still reports the class as it was set.
    const struct { int32_t cls; int platform; } kCases[] = {
        {0, THREAD_PRIORITY_LOWEST}, {1, THREAD_PRIORITY_BELOW_NORMAL}, {2, THREAD_PRIORITY_NORMAL},
        {3, THREAD_PRIORITY_ABOVE_NORMAL}, {4, THREAD_PRIORITY_HIGHEST}, {5, THREAD_PRIORITY_NORMAL},
        {-1, THREAD_PRIORITY_NORMAL},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.cls);
        t->SetPriority(c.cls);
        EXPECT_EQ(c.cls, t->Priority());
        EXPECT_EQ(c.platform, GetThreadPriority(h));
    }
    CloseHandle(h);
    go.Signal();
    t->Wait(kPWWaitForever);
    t->Release();
}

}  // namespace
