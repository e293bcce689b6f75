// Shared by the saver's window tests: message pumping with a bound, screen
// pixels, input through SendInput, and the package folder in the prefix.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/tools/pwhang.h"

// Dispatches messages until done() holds or the bound (ms) runs out; true
// when done() held. WM_QUIT ends the pumping and is kept in *quit.
template <class Done>
bool PumpUntil(Done done, DWORD bound = kPWHangGuardMs, bool *quit = nullptr)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > bound)
            return false;
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            continue;
        }
        if (message.message == WM_QUIT) {
            if (quit)
                *quit = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

// The primary screen's pixels as 0x00RRGGBB, rows from the top.
std::vector<uint32_t> CaptureScreen();

// Moves the cursor by (dx, dy) pixels as the mouse does.
void SendMouseMove(int dx, int dy);
void SendKey(WORD virtualKey);
void SendClick(DWORD downFlag, DWORD upFlag);

// <Program Files>\Pellucidworks\Quorvane and its Common Files twin.
std::wstring PackageInstallFolder(bool common = false);
// Copies the build's package (<build>\package\Quorvane) there; removes it.
bool InstallPackage();
void RemovePackage();
// A package of the probe engine (<build>\tests\pw_probe_engine.dll) there.
bool InstallProbePackage();
// <build>\bin\<name>
std::wstring ProgramPath(const wchar_t *name);
