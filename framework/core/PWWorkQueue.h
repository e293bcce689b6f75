// Items for worker threads in insertion order, with a semaphore that counts
// them. The consumer waits on Semaphore() and takes items under Mutex().
#pragma once

#include "framework/core/PWMutex.h"
#include "framework/core/PWPtrArray.h"

class PWWorkQueue : public PWPtrArray {
public:
    PWWorkQueue();
    PWWorkQueue(const PWWorkQueue &) = delete;
    PWWorkQueue &operator=(const PWWorkQueue &) = delete;
    ~PWWorkQueue() override;

    // Appends under the mutex, then signals the semaphore once.
    void Push(void *item);

    PWMutex &Mutex() { return fMutex; }
    PWSemaphore &Semaphore() { return fSemaphore; }

    static const int32_t kMaxQueued = 32767;

private:
    PWMutex fMutex;
    PWSemaphore fSemaphore;
};
