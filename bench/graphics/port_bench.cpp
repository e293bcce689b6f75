// A bar-like frame (cleared, seven textured quads on 1920 x 120, presented)
// through the software port and the Direct3D 9 port, each beside a bare
// BitBlt of a DIB of the same size to the same window, and through the
// OpenGL port beside the software port; a 1024 x 1024 32-bit texture upload
// through the OpenGL renderer beside a memcpy of the same bytes.
#include <windows.h>

#include <string.h>

#include <vector>

#include "bench/bench_support.h"
#include "graphics/PWD3D9Port.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWGLPort.h"
#include "graphics/PWSoftwarePort.h"

namespace {

const int kWidth = 1920, kHeight = 120, kFrames = 40;

PWDIBImage *Tile(uint32_t colour)
{
    PWDIBImage *image = new PWDIBImage();
    image->Allocate(96, 96, 32);
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 96; x++) {
            const uint32_t word = colour ^ (uint32_t)(x * 0x010203 + y * 0x030201);
            memcpy(image->PixelAddress(x, y), &word, 4);
        }
    return image;
}

double FramesThrough(PWPort &port, HWND window)
{
    if (port.SetTarget(window, nullptr, kPWTargetWindow, 0, nullptr) != 0)
        return -1.0;
    PWRenderer *r = port.CurrentRenderer();
    int32_t tiles[7];
    for (int i = 0; i < 7; i++) {
        PWDIBImage *tile = Tile(0xFF000000u | (uint32_t)(i * 0x203040));
        tiles[i] = r->CreateTextureFromImage(tile, 0);
        tile->Release();
    }
    const PWColor32 black = {0, 0, 0, 255};
    const double ms = BestMilliseconds(5, [&] {
        for (int f = 0; f < kFrames; f++) {
            if (!port.BeginFrame())
                continue;
            r->Clear(&black);
            for (int i = 0; i < 7; i++) {
                const double left = -1.0 + i * 0.28;
                const PWDRect place = {left, 1.0, left + 0.25, -1.0};
                r->DrawTexture(tiles[i], &place, nullptr);
            }
            port.DrawFrame(nullptr, nullptr, f * 16, 0);
            port.EndFrame();
        }
    });
    port.ReleaseTarget();
    return ms / kFrames;
}

double BitBlts(HWND window)
{
    PWDIBImage *dib = new PWDIBImage();
    dib->Allocate(kWidth, kHeight, 32);
    HDC dc = GetDC(window);
    const double ms = BestMilliseconds(5, [&] {
        for (int f = 0; f < kFrames; f++)
            BitBlt(dc, 0, 0, kWidth, kHeight, dib->GetDC(), 0, 0, SRCCOPY);
        GdiFlush();
    });
    ReleaseDC(window, dc);
    dib->Release();
    return ms / kFrames;
}

// UpdateTexture of a 1024 x 1024 image into a texture of that size, to the
// end of the device's work, beside a memcpy of the 4 MB.
void TextureUpload(HWND window)
{
    PWGLPort port;
    if (port.SetTarget(window, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr) != 0 || !port.BeginFrame()) {
        BenchRow("1024 x 1024 texture upload, OpenGL vs memcpy", -1.0, -1.0, false, "no OpenGL port");
        return;
    }
    PWRenderer *r = port.CurrentRenderer();
    PWDIBImage *image = Tile(0xFF204080);
    image->Allocate(1024, 1024, 32);
    memset(image->GetPixMap()->pixels, 0x5A, (size_t)image->GetPixMap()->rowBytes * 1024);
    const int32_t id = r->CreateTextureFromImage(image, 0);
    PWRenderTexture *texture = r->GetTextureResource(id);
    const double ours = BestMilliseconds(5, [&] {
        for (int i = 0; i < 10; i++)
            r->UpdateTexture(texture, image);
        glFinish();
    });
    std::vector<uint8_t> copy((size_t)image->GetPixMap()->rowBytes * 1024);
    const double reference = BestMilliseconds(5, [&] {
        for (int i = 0; i < 10; i++) {
            memcpy(copy.data(), image->GetPixMap()->pixels, copy.size());
            image->GetPixMap()->pixels[i] ^= copy[(size_t)i * 4099];
        }
    });
    BenchRow("1024 x 1024 texture upload, OpenGL vs memcpy", ours / 10, reference / 10, texture != nullptr);
    port.EndFrame();
    image->Release();
}

}  // namespace

int main()
{
    HWND window = CreateWindowExW(0, L"STATIC", L"bar", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    const double reference = BitBlts(window);
    PWSoftwarePort software;
    BenchRow("bar frame, software port vs BitBlt", FramesThrough(software, window), reference, true);
    PWD3D9Port d3d9;
    BenchRow("bar frame, Direct3D 9 port vs BitBlt", FramesThrough(d3d9, window), reference, true);
    PWGLPort gl;
    PWSoftwarePort second;
    BenchRow("bar frame, OpenGL port vs software port", FramesThrough(gl, window), FramesThrough(second, window),
             true);
    TextureUpload(window);
    DestroyWindow(window);
    return 0;
}
