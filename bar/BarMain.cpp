// Quorvane K-Rim: engine instances in a bar along one edge of the screen.
#include <windows.h>

#include "bar/BarWindow.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWOSServices.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // A second start only brings the running bar forward.
    if (!BringExistingWindowToFront(kBarClassName, kBarTitle)) {
        CreateBarController();
        if (IsBarOpen()) {
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    PWObject::DeleteShutdownObjects();
    return 0;
}
