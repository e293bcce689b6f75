// PWThread over Win32 threads started through the C run time, so that the
// run time's per-thread data is set up for Run.
#include <windows.h>
#include <process.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWThread.h"

struct PWThreadEntry {
    static unsigned __stdcall Main(void *argument)
    {
        PWThread *thread = static_cast<PWThread *>(argument);
        thread->fState.store(kPWThreadRunning);
        thread->Run();
        thread->fState.store(kPWThreadFinished);
        return 0;
    }
};

static DWORD WaitMs(int32_t timeout)
{
    if (timeout == kPWWaitForever)
        return INFINITE;
    return timeout < 0 ? 0 : (DWORD)timeout;
}

PWThread::PWThread()
    : fThreadId(0), fHandle(nullptr), fState(kPWThreadConstructed), fPriority(kPWPriorityNormal), fStopRequested(0)
{
}

PWThread::~PWThread()
{
    // LastReleased has killed a running thread; a thread deleted without it
    // at least gives its handle back.
    if (fHandle)
        CloseHandle(fHandle);
}

int PWThread::Start(PWThreadGroup *group)
{
    if (fHandle)
        return kPWErrBadState;
    fState.store(kPWThreadStarting);
    fStopRequested.store(0);
    if (group)
        group->Add(this);
    unsigned id = 0;
    const uintptr_t handle = _beginthreadex(nullptr, 0, PWThreadEntry::Main, this, CREATE_SUSPENDED, &id);
    if (!handle) {
        const PWErrorCode error = PWErrorFromLastError();
        fState.store(kPWThreadDead);
        return error < 0 ? error : kPWErrFailed;
    }
    fHandle = reinterpret_cast<void *>(handle);
    fThreadId = id;
    ApplyPriority();
    ResumeThread(fHandle);
    return 0;
}

void PWThread::RequestStop()
{
    fStopRequested.store(1);
}

bool PWThread::Wait(int32_t timeout)
{
    if (!fHandle) {
        // Nothing to wait for: a thread never started, or one already closed.
        fState.store(kPWThreadDead);
        return true;
    }
    if (WaitForSingleObject(fHandle, WaitMs(timeout)) == WAIT_OBJECT_0) {
        CloseHandle(fHandle);
        fHandle = nullptr;
        fThreadId = 0;
        fState.store(kPWThreadDead);
    }
    return IsDead();
}

void PWThread::Kill()
{
    if (!fHandle)
        return;
    // Termination is asynchronous; the thread is gone once its handle
    // signals, and only then may the object go.
    if (TerminateThread(fHandle, (DWORD)-1))
        WaitForSingleObject(fHandle, INFINITE);
    CloseHandle(fHandle);
    fHandle = nullptr;
    fThreadId = 0;
    fState.store(kPWThreadDead);
}

void PWThread::SetPriority(int32_t priorityClass)
{
    fPriority = priorityClass;
    ApplyPriority();
}

void PWThread::ApplyPriority()
{
    if (!fHandle)
        return;
    static const int kPlatform[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST};
    const int priority = (fPriority >= 0 && fPriority <= 4) ? kPlatform[fPriority] : THREAD_PRIORITY_NORMAL;
    SetThreadPriority(fHandle, priority);
}

void PWSleep(int32_t ms)
{
    Sleep(ms < 0 ? 0 : (DWORD)ms);
}
