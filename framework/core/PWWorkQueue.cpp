/*
 * Push appends the item and raises the semaphore by one under the mutex, taking the item back off
 * when the semaphore cannot count it.
 */
#include "framework/core/PWWorkQueue.h"

PWWorkQueue::PWWorkQueue() : PWPtrArray(kPWArrayOrdered), fSemaphore(0, kMaxQueued) {}

PWWorkQueue::~PWWorkQueue() = default;

PWErrorCode PWWorkQueue::Push(void *item)
{
    fMutex.Lock(kPWWaitForever);
    PWErrorCode err = kPWNoErr;
    if (Add(item) == 0) {
        err = kPWErrAllocationFailed;
    } else if (!fSemaphore.Signal()) {
        // An item without a count would never be taken.
        RemoveLast();
        err = kPWErrQuotaExceeded;
    }
    fMutex.Unlock();
    return err;
}
