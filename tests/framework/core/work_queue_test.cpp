#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <thread>

#include "framework/core/PWMutex.h"
#include "framework/core/PWWorkQueue.h"
#include "tests/tools/pwhang.h"

namespace {

TEST(WorkQueue, EachPushLetsOneWaitSucceed)
{
    PWWorkQueue q;
    int items[3];
    for (int &item : items)
        q.Push(&item);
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
