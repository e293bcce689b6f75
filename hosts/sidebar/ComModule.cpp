/*
 * Process-wide state of a COM server module: its instance handle and path, a critical section, a
 * server lock count and one lazily registered window class. Init must succeed before locking or
 * WindowClass; Term undoes both.
 */
#include "hosts/sidebar/ComModule.h"

#include <vector>

namespace {

const wchar_t kWindowClassName[] = L"QuorvaneGDControl";

}  // namespace

bool ComModule::Init(HINSTANCE instance)
{
    fInstance = instance;
    fSectionMade = InitializeCriticalSectionAndSpinCount(&fSection, 0) != FALSE;
    return fSectionMade;
}

void ComModule::Term(bool processEnding)
{
    // At process end other libraries may already be gone: leave the class to
    // the system then.
    if (fWindowClass && !processEnding)
        UnregisterClassW(kWindowClassName, fInstance);
    fWindowClass = 0;
    if (fSectionMade)
        DeleteCriticalSection(&fSection);
    fSectionMade = false;
}

// Each lock also enters the section. The compare-exchange loop decrements only above zero, so an
// extra unlock changes nothing and calls no Unlock.
void ComModule::LockServer(bool lock)
{
    if (lock) {
        InterlockedIncrement(&fServerLocks);
        Lock();
        return;
    }
    LONG locks = fServerLocks;
    while (locks > 0) {
        LONG seen = InterlockedCompareExchange(&fServerLocks, locks - 1, locks);
        if (seen == locks) {
            Unlock();
            return;
        }
        locks = seen;
    }
}

// Starts at MAX_PATH and doubles while n equals the buffer size, which means the path was
// truncated, up to 32768.
std::wstring ComModule::Path() const
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(fInstance, buffer.data(), (DWORD)buffer.size());
        if (n == 0)
            return std::wstring();
        if (n < buffer.size())
            return std::wstring(buffer.data(), n);
        if (buffer.size() >= 32768)
            return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

const wchar_t *ComModule::WindowClass(WNDPROC procedure, HBRUSH background)
{
    Guard hold(*this);
    // Registration happens at most once under the guard; a failure leaves 0, so the next call
    // tries again.
    if (!fWindowClass) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = procedure;
        wc.hInstance = fInstance;
        wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
        wc.hbrBackground = background;
        wc.lpszClassName = kWindowClassName;
        fWindowClass = RegisterClassExW(&wc);
    }
    return fWindowClass ? kWindowClassName : nullptr;
}
