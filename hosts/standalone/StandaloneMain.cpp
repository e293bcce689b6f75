// Quorvane Standalone: the engine's visual in a window of its own.
#include <windows.h>

#include "framework/core/PWObject.h"
#include "hosts/standalone/StandaloneHost.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    {
        StandaloneHost host;
        if (host.Start()) {
            MSG msg;
            // Between two messages no engine call can be under way.
            for (host.AtRest(); GetMessageW(&msg, nullptr, 0, 0) > 0; host.AtRest()) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // The instance goes before the engine is unloaded (the host's end).
        host.Stop();
    }
    PWObject::DeleteShutdownObjects();
    return 0;
}
