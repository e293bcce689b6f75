// Quorvane K-Rim: engine instances in a bar along one edge of the screen.
#include <windows.h>

#include "bar/BarController.h"
#include "bar/BarWindow.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWOSServices.h"

namespace {

// Held by the one running bar of the session for its whole run: the window
// check alone lets two starts at the same moment both find no bar.
const wchar_t kBarRunningMutex[] = L"Pellucidworks K-Rim - Quorvane running";

// Another start holds the mutex: waits until its window can be brought
// forward (true), or until that start ends without a bar and this one holds
// the mutex instead (false). The other may still be starting or showing the
// welcome dialog; after 60 s this start gives up (true).
bool HandOverToRunningBar(HANDLE running)
{
    for (int i = 0; i < 1200; ++i) {
        if (BringExistingWindowToFront(kBarClassName, kBarTitle))
            return true;
        const DWORD wait = WaitForSingleObject(running, 50);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
            return false;
    }
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    HANDLE running = CreateMutexW(nullptr, TRUE, kBarRunningMutex);
    const bool owned = running && GetLastError() != ERROR_ALREADY_EXISTS;
    const bool handedOver = running && !owned && HandOverToRunningBar(running);
    // A second start only brings the running bar forward.
    if (!handedOver && !BringExistingWindowToFront(kBarClassName, kBarTitle)) {
        CreateBarController();
        if (IsBarOpen()) {
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                // Nothing of the bar's is under way here: what a call that
                // never came back left open is closed.
                if (BarController *controller = GetBarController())
                    controller->AtRest();
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    PWObject::DeleteShutdownObjects();
    if (running) {
        if (!handedOver)
            ReleaseMutex(running);
        CloseHandle(running);
    }
    // All of the bar is closed and saved: the rest of the exit is the system
    // libraries', which need not hold it.
    PWEndProcess(0);
}
