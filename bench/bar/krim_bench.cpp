// The bar's frame with engine instances whose Idle returns at once, per tile
// mode and per output port, beside a bare BitBlt of a frame of the same size
// into the same window: the ratio is the host's cost over the copy every
// frame needs. On the Direct3D 9 port a bare frame of the port (begin,
// present) is timed too, the copy that port needs.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "bar/BarView.h"
#include "bench/bar/bar_bench_view.h"
#include "bench/bench_support.h"
#include "graphics/PWD3D9Device.h"
#include "graphics/PWPort.h"

int main()
{
    const int width = 1024, height = 80, frames = 200;
    HWND window = MakeBenchWindow(L"KRimBench", width, height);
    if (!window)
        return 1;

    // The reference: one 32-bit DIB of the bar's size copied to the window.
    HDC windowDC = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDC);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(windowDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    ReleaseDC(window, windowDC);
    const auto blitFrames = [&] {
        for (int i = 0; i < frames; ++i) {
            HDC dc = GetDC(window);
            BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
            ReleaseDC(window, dc);
        }
    };
    // Measured twice, the first run warming the window's surface up.
    BestMilliseconds(5, blitFrames);
    const double blit = BestMilliseconds(5, blitFrames) / frames;
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);

    const char *names[kBarModeCount] = {"Single Tile", "Random Tiles", "Symmetric Tiles", "Repeating Tiles",
                                        "Tile Ticker"};
    printf("frame of %dx%d, per frame; reference: a bare BitBlt of the frame (%.3f ms)\n", width, height, blit);
    for (int software = 0; software < 2; ++software) {
        BenchView view;
        view.UseEngine(&gAPI);
        // The software port: Direct3D 9 taken away at the first layout.
        if (software)
            PWSetDirect3DFactory(NoDirect3D);
        view.SetWindow(window);
        PWSetDirect3DFactory(nullptr);
        const bool device = view.Port()->AsD3D9Port() != nullptr;
        if (software == device) {
            printf("%s port not to be had here\n", software ? "software" : "Direct3D 9");
            continue;
        }
        const char *port = device ? "Direct3D 9" : "software";
        if (device) {
            const double bare = BestMilliseconds(5, [&] {
                for (int i = 0; i < frames; ++i) {
                    if (view.Port()->BeginFrame())
                        view.Port()->EndFrame();
                }
            }) / frames;
            BenchRow("bar, Direct3D 9 port: a bare port frame vs BitBlt", bare, blit, true);
        }
        for (int32_t mode = 0; mode < kBarModeCount; ++mode) {
            view.SetMode(mode);
            view.SetWindow(window);
            const double ms = BestMilliseconds(5, [&] {
                for (int i = 0; i < frames; ++i)
                    view.DrawFrame();
            }) / frames;
            char name[96];
            snprintf(name, sizeof name, "bar, %s port: %s, %d instances vs BitBlt", port, names[mode],
                     view.InstanceCount());
            BenchRow(name, ms, blit, true);
            printf("%-34s host overhead %.3f ms per frame\n", "", ms - blit);
        }
        view.SetWindow(nullptr);
        view.UnloadEngine();
    }
    DestroyWindow(window);
    return gIdles > 0 ? 0 : 1;
}
