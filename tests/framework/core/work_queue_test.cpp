#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/core/PWMutex.h"
#include "framework/core/PWWorkQueue.h"
#include "tests/tools/pwhang.h"

namespace {

TEST(WorkQueue, EachPushLetsOneWaitSucceed)
{
    PWWorkQueue q;
    int items[3];
    for (int &item : items)
        EXPECT_EQ(q.Push(&item), kPWNoErr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(q.Semaphore().Wait(0));
        ASSERT_TRUE(q.Mutex().Lock(kPWWaitForever));
        EXPECT_EQ(&items[i], q.Get(1));
        q.RemoveAt(1);
        q.Mutex().Unlock();
    }
    EXPECT_FALSE(q.Semaphore().Wait(-5));
    EXPECT_EQ(0, q.Count());
}

TEST(WorkQueue, AConsumerThreadTakesEveryItemInOrder)
{
    PWWorkQueue q;
    const intptr_t kItems = 2000;
    intptr_t sum = 0, last = 0;
    bool ordered = true;
    std::thread consumer([&] {
        for (intptr_t n = 0; n < kItems; ++n) {
            q.Semaphore().Wait(kPWWaitForever);
            q.Mutex().Lock(kPWWaitForever);
            const intptr_t v = (intptr_t)q.Get(1);
            q.RemoveAt(1);
            q.Mutex().Unlock();
            ordered = ordered && v == last + 1;
            last = v;
            sum += v;
        }
    });
    for (intptr_t v = 1; v <= kItems; ++v)
        q.Push((void *)v);
    consumer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(kItems * (kItems + 1) / 2, sum);
    EXPECT_FALSE(q.Semaphore().Wait(0));
}

// The semaphore counts at most kMaxQueued items: a push past that is
// refused and leaves nothing behind, and every item queued has its count.
TEST(WorkQueue, APushPastTheBoundIsRefusedAndEveryQueuedItemHasItsCount)
{
    PWWorkQueue q;
    const intptr_t kMax = PWWorkQueue::kMaxQueued;
    for (intptr_t v = 1; v <= kMax; ++v)
        ASSERT_EQ(q.Push((void *)v), kPWNoErr) << v;
    EXPECT_EQ(q.Push((void *)(kMax + 1)), kPWErrQuotaExceeded);
    EXPECT_EQ(q.Count(), kMax);
    // One taken makes room for one more, and only one.
    ASSERT_TRUE(q.Semaphore().Wait(0));
    q.Mutex().Lock(kPWWaitForever);
    EXPECT_EQ(q.Get(1), (void *)1);
    q.RemoveAt(1);
    q.Mutex().Unlock();
    EXPECT_EQ(q.Push((void *)(kMax + 2)), kPWNoErr);
    EXPECT_EQ(q.Push((void *)(kMax + 3)), kPWErrQuotaExceeded);
    intptr_t taken = 0, last = 1;
    bool ordered = true;
    while (q.Semaphore().Wait(-1)) {
        q.Mutex().Lock(kPWWaitForever);
        const intptr_t v = (intptr_t)q.Get(1);
        q.RemoveAt(1);
        q.Mutex().Unlock();
        ordered = ordered && v == (last == kMax ? kMax + 2 : last + 1);
        last = v;
        ++taken;
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(taken, kMax);
    EXPECT_EQ(q.Count(), 0);
}

// Producers that fill the queue meet the bound and push again later; every
// item reaches a consumer once, and no consumer waits for an item that has no
// count. The consumers start once a push was refused.
TEST(WorkQueue, ProducersPastTheBoundLoseNothing)
{
    PWWorkQueue q;
    const int kProducers = 4, kConsumers = 2;
    const intptr_t kEach = 9000;  // 36,000 in all: past the bound
    std::atomic<intptr_t> sum{0}, taken{0}, refused{0};
    std::atomic<int> hung{0};
    std::atomic<bool> produced{false};
    const auto push = [&](void *item) {
        while (q.Push(item) == kPWErrQuotaExceeded) {
            ++refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::vector<std::thread> producers, consumers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (intptr_t i = 1; i <= kEach; ++i)
                push((void *)(p * kEach + i));
        });
    }
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&] {
            while (refused == 0 && !produced)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (;;) {
                if (!q.Semaphore().Wait((int32_t)kPWHangGuardMs)) {
                    ++hung;
                    return;
                }
                q.Mutex().Lock(kPWWaitForever);
                const intptr_t v = (intptr_t)q.Get(1);
                q.RemoveAt(1);
                q.Mutex().Unlock();
                if (v == 0)
                    return;  // one end mark per consumer
                sum += v;
                ++taken;
            }
        });
    }
    for (std::thread &t : producers)
        t.join();
    produced = true;
    for (int c = 0; c < kConsumers; ++c)
        push(nullptr);
    for (std::thread &t : consumers)
        t.join();
    const intptr_t n = kProducers * kEach;
    EXPECT_GT(refused, 0);
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(taken, n) << refused << " pushes refused";
    EXPECT_EQ(sum, n * (n + 1) / 2);
    EXPECT_EQ(q.Count(), 0);
}

TEST(Locks, TimeoutsOfTheLocksWithoutContention)
{
    PWMutex m;
    EXPECT_TRUE(m.Lock(-5));
    EXPECT_TRUE(m.Lock(kPWWaitForever));
    EXPECT_EQ(2, m.LockCount());
    m.Unlock();
    m.Unlock();
    PWSemaphore s(-3, 0);
    EXPECT_FALSE(s.Wait(-5));
    EXPECT_FALSE(s.Wait(1));
    EXPECT_TRUE(s.Signal());
    EXPECT_FALSE(s.Signal());
    EXPECT_TRUE(s.Wait(kPWWaitForever));
}

TEST(Locks, AnotherThreadSeesTheMutexHeld)
{
    PWMutex m;
    ASSERT_TRUE(m.Lock(0));
    bool other = true;
    std::thread([&] { other = m.Lock(-5) || m.Lock(10); }).join();
    EXPECT_FALSE(other);
    m.Unlock();
    std::thread([&] {
        other = m.Lock(kPWWaitForever);
        m.Unlock();
    }).join();
    EXPECT_TRUE(other);
}

TEST(Locks, AnUnlockByAThreadThatDoesNotOwnTheMutexIsIgnored)
{
    PWMutex m;
    ASSERT_TRUE(m.Lock(0));
    ASSERT_TRUE(m.Lock(0));
    bool other = true;
    std::thread([&] {
        m.Unlock();
        other = m.Lock(0);
    }).join();
    EXPECT_FALSE(other);
    // The owner's unlocks still count: held once more, then free.
    m.Unlock();
    std::thread([&] { other = m.Lock(0); }).join();
    EXPECT_FALSE(other);
    m.Unlock();
    // Unlocked when free, by its last owner or another thread: it stays free.
    m.Unlock();
    std::thread([&] {
        m.Unlock();
        other = m.Lock(0);
        m.Unlock();
    }).join();
    EXPECT_TRUE(other);
    EXPECT_TRUE(m.Lock(0));
    m.Unlock();
}

// Timed locks taken in turn by two threads guard what they hold, as an
// untimed one does (ThreadSanitizer must see them as locks).
TEST(Locks, TimedLocksGuardWhatTheyHoldAcrossThreads)
{
    PWMutex m;
    int64_t guarded = 0;
    std::atomic<int> failed{0};
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            if (!m.Lock((int32_t)kPWHangGuardMs) || !m.Lock(1)) {
                failed++;
                return;
            }
            guarded++;
            m.Unlock();
            m.Unlock();
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(0, failed);
    EXPECT_EQ(4000, guarded);
    EXPECT_EQ(0, m.LockCount());
}

}  // namespace
