// What an in-process COM server keeps once per loaded library: its instance
// handle, the lock count that DllCanUnloadNow reads (live objects plus
// IClassFactory::LockServer locks), a critical section for what objects of
// different apartments share, and the window class of its controls.
#pragma once

#include <windows.h>

#include <string>

class ComModule {
public:
    ComModule() = default;
    ComModule(const ComModule &) = delete;
    ComModule &operator=(const ComModule &) = delete;

    // From DllMain: false when the critical section cannot be made, and the
    // library then refuses to load.
    bool Init(HINSTANCE instance);
    // From DllMain at detach; unloading frees the window class, whose
    // procedure would otherwise point into the unloaded code.
    void Term(bool processEnding);

    HINSTANCE Instance() const { return fInstance; }
    // The library's full path; empty when it cannot be read.
    std::wstring Path() const;

    LONG Lock() { return InterlockedIncrement(&fLockCount); }
    LONG Unlock() { return InterlockedDecrement(&fLockCount); }
    LONG LockCount() const { return fLockCount; }
    // IClassFactory::LockServer. A lock counts like a live object; an unlock
    // without a lock of its own is ignored, so that it can neither take a live
    // object's count nor drive the count below 0.
    void LockServer(bool lock);

    // Registers the class once per load (under the critical section) and
    // answers its name; null when it cannot be registered.
    const wchar_t *WindowClass(WNDPROC procedure, HBRUSH background);

    class Guard {
    public:
        explicit Guard(ComModule &module) : fSection(&module.fSection) { EnterCriticalSection(fSection); }
        ~Guard() { LeaveCriticalSection(fSection); }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

    private:
        CRITICAL_SECTION *fSection;
    };

private:
    HINSTANCE fInstance = nullptr;
    volatile LONG fLockCount = 0;
    volatile LONG fServerLocks = 0;  // the part of the lock count from LockServer
    CRITICAL_SECTION fSection;
    bool fSectionMade = false;
    ATOM fWindowClass = 0;
};
