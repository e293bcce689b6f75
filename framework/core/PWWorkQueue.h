// Items for worker threads in insertion order, with a semaphore that counts
// them. The consumer waits on Semaphore() and takes items under Mutex().
#pragma once

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWMutex.h"
#include "framework/core/PWPtrArray.h"

class PWWorkQueue : public PWPtrArray {
public:
    PWWorkQueue();
    PWWorkQueue(const PWWorkQueue &) = delete;
    PWWorkQueue &operator=(const PWWorkQueue &) = delete;
    ~PWWorkQueue() override;

    // Appends and signals the semaphore once, both under the mutex, so that
    // every queued item has its count. With kMaxQueued items waiting the
    // item is refused (kPWErrQuotaExceeded); kPWErrAllocationFailed when the
    // list cannot grow.
    PWErrorCode Push(void *item);

    PWMutex &Mutex() { return fMutex; }
    PWSemaphore &Semaphore() { return fSemaphore; }

    static const int32_t kMaxQueued = 32767;

private:
    PWMutex fMutex;
    PWSemaphore fSemaphore;
};
