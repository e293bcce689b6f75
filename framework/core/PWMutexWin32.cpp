// The locks over Win32 mutex and semaphore objects.
#include <windows.h>

#include <vector>

#include "framework/core/PWMutex.h"
#include "framework/core/PWTextEncoding.h"

// The platform's wait: 2147483647 is INFINITE, a negative wait polls.
static DWORD WaitMs(int32_t timeout)
{
    if (timeout == kPWWaitForever)
        return INFINITE;
    return timeout < 0 ? 0 : (DWORD)timeout;
}

// A UTF-8 name as UTF-16, empty for none.
static std::vector<wchar_t> WideName(const char *name)
{
    std::vector<wchar_t> wide;
    if (!name || !*name)
        return wide;
    const int n = PWDecodeText(name, -1, kPWEncodingUTF8, nullptr, 0, true);
    wide.resize((size_t)n + 1);
    PWDecodeText(name, -1, kPWEncodingUTF8, wide.data(), n, true);
    wide[(size_t)n] = 0;
    return wide;
}

PWMutex::PWMutex() : fHandle(CreateMutexW(nullptr, FALSE, nullptr)), fNamed(0), fLockCount(0) {}

PWMutex::~PWMutex()
{
    if (fHandle)
        CloseHandle(fHandle);
}

bool PWMutex::Lock(int32_t timeout)
{
    if (!fHandle)
        return false;
    const DWORD r = WaitForSingleObject(fHandle, WaitMs(timeout));
    if (r == WAIT_ABANDONED) {
        // The wait handed us a mutex whose owner died holding it. It still
        // counts as a failed lock, but the ownership is given back so that
        // the mutex does not stay locked for good.
        ReleaseMutex(fHandle);
        return false;
    }
    if (r != WAIT_OBJECT_0)
        return false;
    ++fLockCount;
    return true;
}

void PWMutex::Unlock()
{
    --fLockCount;
    if (fHandle)
        ReleaseMutex(fHandle);
}

bool PWMutex::CreateNamed(const char *name)
{
    if (fHandle)
        CloseHandle(fHandle);
    const std::vector<wchar_t> wide = WideName(name);
    fHandle = CreateMutexW(nullptr, FALSE, wide.empty() ? nullptr : wide.data());
    fNamed = (fHandle && !wide.empty()) ? 1 : 0;
    fLockCount = 0;
    return fNamed != 0;
}

PWSemaphore::PWSemaphore(int32_t initial, int32_t maximum)
    : fHandle(nullptr), fNamed(0), fInitial(initial < 0 ? 0 : initial), fMaximum(maximum < 1 ? 1 : maximum)
{
    // The platform refuses an initial count above the maximum.
    if (fInitial > fMaximum)
        fInitial = fMaximum;
    fHandle = CreateSemaphoreW(nullptr, fInitial, fMaximum, nullptr);
}

PWSemaphore::~PWSemaphore()
{
    if (fHandle)
        CloseHandle(fHandle);
}

bool PWSemaphore::Wait(int32_t timeout)
{
    return fHandle && WaitForSingleObject(fHandle, WaitMs(timeout)) == WAIT_OBJECT_0;
}

bool PWSemaphore::Signal()
{
    return fHandle && ReleaseSemaphore(fHandle, 1, nullptr);
}

bool PWSemaphore::CreateNamed(const char *name)
{
    if (fHandle)
        CloseHandle(fHandle);
    const std::vector<wchar_t> wide = WideName(name);
    fHandle = CreateSemaphoreW(nullptr, fInitial, fMaximum, wide.empty() ? nullptr : wide.data());
    fNamed = (fHandle && !wide.empty()) ? 1 : 0;
    return fNamed != 0;
}
