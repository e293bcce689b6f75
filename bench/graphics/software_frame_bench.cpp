// Times a bar-like software frame presented to a window against a bare copy
// of the same DIB to that window: 7 tiles of 256 x 128 textured quads on a
// 1920 x 120 frame, a clear and a 200-point line strip. Reports milliseconds
// per frame and prints the time the drawing adds.
//   software_frame_bench [frames]
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "bench/bench_support.h"
#include "graphics/PWSoftwareRenderer.h"

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? atoi(argv[1]) : 200;
    // Parts to draw (for finding where the time goes): 1 clear, 2 quads, 4 lines.
    const int parts = argc > 2 ? atoi(argv[2]) : 7;
    const int width = 1920, height = 120;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SoftwareFrameBench";
    RegisterClassW(&wc);
    // A visible popup window with the frame's exact size at the screen origin, so the presented
    // image lands 1:1 on its client area.
    HWND window = CreateWindowW(L"SoftwareFrameBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                nullptr, wc.hInstance, nullptr);
    HDC dc = GetDC(window);

    PWSoftwareRenderer r;
    PWRect bounds = {0, 0, width, height};
    r.SetBounds(&bounds);
    PWMemoryImage *tile = new PWMemoryImage();
    tile->Allocate(256, 128, 32);
    // The tile gets x, y and x ^ y in its first three bytes and 255 in the fourth, so the texture
    // is not flat and every texel differs from its neighbours.
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) {
            uint8_t *p = tile->PixelAddress(x, y);
            p[0] = (uint8_t)x;
            p[1] = (uint8_t)y;
            p[2] = (uint8_t)(x ^ y);
            p[3] = 255;
        }
    int32_t texture = r.CreateTextureForImage(tile, 0);
    // Released straight after the texture is made; the drawing below only ever uses the texture
    // id.
    tile->Release();
    int32_t line = r.CreateBuffer(kPWVtxXYZ | kPWVtxColour, 200, -1, -1, -1);
    PWVertexAccess *a;
    r.LockBuffer(line, &a, nullptr);
    for (int k = 0; k < 200; k++) {
        // Position and colour each have their own base pointer but share one stride, so vertex k's
        // fields are at base + k * stride. x runs from 0 at k = 0 to 1.0 at k = 199, and y swings
        // 0.5 ± 0.4, staying between 0.1 and 0.9.
        float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + k * a->stride);
        p[0] = k / 199.0f;
        p[1] = 0.5f + 0.4f * sinf(k * 0.2f);
        p[2] = 0;
        uint8_t *c = a->colour + k * a->stride;
        c[0] = 255, c[1] = 200, c[2] = 40, c[3] = 255;
    }
    r.UnlockBuffer(line);

    int frame = 0;
    auto draw = [&] {
        if (parts & 1)
            r.SetClearColor(PWColor32{(uint8_t)(frame++ & 1), 0, 0, 255});  // a real clear every frame
        r.BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame);
        r.LoadIdentity(0);
        r.SetOrthoCamera(1, true);
        r.SetBlendMode(2);
        for (int i = 0; i < ((parts & 2) ? 7 : 0); i++) {
            // Each quad is 256 / 1920 of the width wide, moved 0.01 right. Quad 0 spans 0.01 to
            // about 0.143, and quad 6 ends at about 0.943.
            PWDRect q = {i * (256.0 / width) + 0.01, 0.0, (i + 1) * (256.0 / width) + 0.01, 1.0};
            r.DrawTexture(texture, &q, nullptr);
        }
        r.SetLineWidth(2.0f);
        if (parts & 4)
            r.DrawVertexBuffer(kPWLineStrip, line, 0, nullptr, 0, 0, 0, false);
        r.EndDrawing();
        // The draw step presents the frame as well, so ours minus reference is the cost of drawing
        // alone.
        r.GetFrameImage()->DrawToDC(dc, nullptr, nullptr, false);
    };
    auto present = [&] { r.GetFrameImage()->DrawToDC(dc, nullptr, nullptr, false); };
    // One untimed frame first, flushed, so the texture and the first present are not counted in
    // either timing.
    draw();
    GdiFlush();
    // GdiFlush inside each timed run makes batched GDI work finish before the clock stops. The
    // best of five runs is divided by frames to give milliseconds per frame.
    double ours = BestMilliseconds(5, [&] {
                      for (int i = 0; i < frames; i++)
                          draw();
                      GdiFlush();
                  }) / frames;
    double reference = BestMilliseconds(5, [&] {
                           for (int i = 0; i < frames; i++)
                               present();
                           GdiFlush();
                       }) / frames;
    char row[64];
    snprintf(row, sizeof row, "bar-like software frame %dx%d vs BitBlt alone", width, height);
    printf("the drawing adds %.3f ms per frame\n", ours - reference);
    BenchRow(row, ours, reference, true);
    ReleaseDC(window, dc);
    PWObject::DeleteShutdownObjects();
    DestroyWindow(window);
    return 0;
}
