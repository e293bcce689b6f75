// What the bar's timing and soak programs share: an engine table whose calls
// return at once (Idle counts its calls), and the view with an engine handed
// in rather than looked up as a package.
#pragma once

#include <windows.h>

#include "bar/BarView.h"
#include "framework/files/PWFileSpec.h"
#include "graphics/PWD3D9Device.h"

namespace {

int32_t gIdles = 0;
int gInstance = 0;

int32_t Create(PWVisualInstance *out, int32_t, PWVisualCallback, void *, const char *)
{
    *out = &gInstance;
    return 0;
}
int32_t Release(PWVisualInstance) { return 0; }
int32_t Attach(PWVisualInstance, void *, const PWRect *, uint32_t) { return 0; }
int32_t Detach(PWVisualInstance) { return 0; }
int32_t Idle(PWVisualInstance, int32_t, int32_t)
{
    ++gIdles;
    return 0;
}
int32_t Message(PWVisualInstance, uint32_t, void *, void *) { return 1; }
int32_t RunScript(PWVisualInstance, const char *, int32_t) { return 0; }

const PWVisualInfo gInfo = {"Bench", {}, 0};
PWVisualAPI gAPI = {{nullptr, nullptr}, &gInfo, {}, Create, Release, Attach, Detach, Idle, Message, RunScript};

class BenchView : public BarTileView {
public:
    void UseEngine(PWVisualAPI *api) { fAPI = api; }
    // An engine library file of its own (a native path).
    PWErrorCode LoadLibraryFile(const char *path)
    {
        PWFileSpec library;
        library.SetFromText(path);
        const PWErrorCode err = fLibrary.Load(library);
        fAPI = err == 0 ? fLibrary.GetAPI() : nullptr;
        return err;
    }
};

// A plain visible pop-up at the top left of the desktop, of a class of its own.
HWND MakeBenchWindow(const wchar_t *className, int width, int height)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// A Direct3D factory that has none: the view falls back to the software port.
IDirect3D9 *NoDirect3D(uint32_t) { return nullptr; }

}  // namespace
