#include "framework/core/PWWorkQueue.h"

PWWorkQueue::PWWorkQueue() : PWPtrArray(kPWArrayOrdered), fSemaphore(0, kMaxQueued) {}

PWWorkQueue::~PWWorkQueue() = default;

void PWWorkQueue::Push(void *item)
{
    fMutex.Lock(kPWWaitForever);
    Add(item);
    fMutex.Unlock();
    fSemaphore.Signal();
}
