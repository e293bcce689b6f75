// The saver's preview for the screenshots: a window like the screen-saver
// settings page with a 152 x 112 preview area, and the saver's own preview
// code run inside it in this process, as "/p <area>" would run it. (Wine here
// does not show a child window that another process puts into ours.)
//
// usage: saver_preview_shot [<milliseconds>]
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "hosts/screensaver/SaverProgram.h"
#include "hosts/screensaver/ScreenSaverHost.h"

namespace {

const int kPreviewWidth = 152, kPreviewHeight = 112;
const int kMargin = 24;

LRESULT CALLBACK FrameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateFrame(HINSTANCE instance, HWND *preview)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProcedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = "PWSaverPreviewFrame";
    if (!RegisterClassExA(&wc))
        return nullptr;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    RECT frame = {0, 0, kPreviewWidth + 2 * kMargin, kPreviewHeight + 2 * kMargin};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "Screen Saver", style, 40, 40, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!window)
        return nullptr;
    *preview = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | SS_BLACKRECT, kMargin,
                               kMargin, kPreviewWidth, kPreviewHeight, window, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return window;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    const int runMs = __argc > 1 ? atoi(__argv[1]) : 3000;
    HWND preview = nullptr;
    HWND frame = CreateFrame(instance, &preview);
    if (!frame || !preview)
        return 1;
    const std::string line = "/p " + std::to_string((unsigned long long)(uintptr_t)preview);
    if (ParseSaverCommandLine(line.c_str(), nullptr) != kSaverPreview)
        return 1;
    ScreenSaverHost *host = new ScreenSaverHost(kSaverPreview);
    if (CreateSaverWindows(instance, host) != 0) {
        delete host;
        return 1;
    }
    // Closing the page destroys the preview area and with it the saver's
    // windows, which ends the loop.
    SetTimer(frame, 1, (UINT)runMs, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == frame) {
            DestroyWindow(frame);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    delete host;
    return 0;
}
