// Locks: a re-entrant mutex and a counting semaphore, thin wrappers over the
// platform's objects. Waits are in milliseconds: 2147483647 waits for ever, a
// negative wait does not wait at all.
#pragma once

#include <stdint.h>

#include <atomic>

#include "framework/core/PWObject.h"

constexpr int32_t kPWWaitForever = 2147483647;

class PWMutex : public PWObject {
public:
    // An unnamed mutex that no thread owns.
    PWMutex();
    PWMutex(const PWMutex &) = delete;
    PWMutex &operator=(const PWMutex &) = delete;
    ~PWMutex() override;

    // True only when this thread now owns the mutex (again): a timed-out or
    // abandoned wait is false.
    bool Lock(int32_t timeout);
    // Only the owning thread lets go; an unlock by another thread, or of a
    // mutex no thread owns, is ignored (LockCount still counts it).
    void Unlock();
    // Replaces the mutex by one of that name (shared between processes); an
    // empty or null name makes an unnamed one. Returns whether it is named.
    bool CreateNamed(const char *name);

    bool IsNamed() const { return fNamed != 0; }
    // Successful locks by this object minus unlocks.
    int32_t LockCount() const { return fLockCount; }

private:
    bool LockSlow(int32_t timeout);
    void *WakeEvent();
    bool ReclaimFrom(uint32_t deadOwner);

    // The named platform mutex; null while unnamed, or when making the named
    // one failed (then fKernel is still set and every lock fails).
    void *fHandle;
    uint8_t fNamed;
    uint8_t fKernel;
    int32_t fLockCount;
    // Unnamed, the lock lives in user space: state 0 free, 1 held, 2 held
    // with threads that may be waiting; the owner's thread id (no other
    // thread gets it while the lock names it, even after the owner ended)
    // and how often it holds the lock. The platform is called only to wait and to wake a
    // waiter, on an event made the first time a thread has to wait.
    std::atomic<int32_t> fState;
    std::atomic<uint32_t> fOwner;
    int32_t fDepth;
    std::atomic<void *> fWake;
};

class PWSemaphore : public PWObject {
public:
    // Initial below 0 counts as 0, maximum below 1 as 1, and an initial count
    // above the maximum as the maximum.
    PWSemaphore(int32_t initial, int32_t maximum);
    PWSemaphore(const PWSemaphore &) = delete;
    PWSemaphore &operator=(const PWSemaphore &) = delete;
    ~PWSemaphore() override;

    // True when a count was taken.
    bool Wait(int32_t timeout);
    // Adds one to the count; false when it is at the maximum already.
    bool Signal();
    // As for the mutex, with the counts given at construction.
    bool CreateNamed(const char *name);

    bool IsNamed() const { return fNamed != 0; }

private:
    void *fHandle;
    uint8_t fNamed;
    int32_t fInitial;
    int32_t fMaximum;
};
