// Draws a table of cases through one port ("d3d9" or "software") on a
// 32 x 16 target and prints what each left behind, one line per case:
// "<case> <pixels as 0xRRGGBB words, rows top to bottom>". The Direct3D 9
// back buffer is read through a system-memory surface; the software frame
// through the renderer's read-back.
#include <windows.h>

#include <d3d9.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "graphics/PWD3D9Port.h"
#include "graphics/PWImage.h"
#include "graphics/PWSoftwarePort.h"
#include "tests/graphics/port_test_support.h"

namespace {

const int kWidth = 32, kHeight = 16;

std::vector<uint32_t> ReadFrame(PWPort &port)
{
    if (PWD3D9Port *d3d9 = static_cast<PWD3D9Port *>(port.AsD3D9Port()))
        return ReadBackBuffer(d3d9->GetDevice());
    std::vector<uint32_t> pixels;
    PWImage *image = new PWMemoryImage();
    if (port.GetSoftwareRenderer()->GrabFrame(image) == 0)
        for (int y = 0; y < image->GetPixMap()->height; y++)
            for (int x = 0; x < image->GetPixMap()->width; x++) {
                uint32_t word;
                memcpy(&word, image->PixelAddress(x, y), 4);
                pixels.push_back(word & 0xFFFFFF);
            }
    image->Release();
    return pixels;
}

void Print(const char *name, const std::vector<uint32_t> &pixels)
{
    printf("%s", name);
    for (uint32_t p : pixels)
        printf(" %06x", p);
    printf("\n");
}

PWColor32 Colour(uint32_t argb)
{
    PWColor32 c;
    memcpy(&c, &argb, 4);  // blue, green, red, alpha in memory
    return c;
}

}  // namespace

int main(int argc, char **argv)
{
    const bool d3d9 = argc > 1 && strcmp(argv[1], "d3d9") == 0;
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    PWD3D9Port d3d9Port;
    PWSoftwarePort softwarePort;
    PWPort &port = d3d9 ? static_cast<PWPort &>(d3d9Port) : softwarePort;
    if (port.SetTarget(window, nullptr, kPWTargetWindow, 0, nullptr) != 0) {
        fprintf(stderr, "no target\n");
        return 1;
    }
    PWRenderer *r = port.CurrentRenderer();
    const PWColor32 background = Colour(0xFF204060);
    // Top at +1: the software renderer wants the projected corners in screen order.
    const PWDRect whole = {-1.0, 1.0, 1.0, -1.0}, left = {-1.0, 1.0, 0.0, -1.0};

    // A clear.
    port.BeginFrame();
    r->Clear(&background);
    Print("clear", ReadFrame(port));
    port.EndFrame();

    // The frame image, point for point in the middle.
    PWImage *image = new PWMemoryImage();
    image->Allocate(16, 8, 32);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            const uint32_t word = 0xFF000000u | (uint32_t)(x * 16) << 16 | (uint32_t)(y * 32) << 8 | 0x80u;
            memcpy(image->PixelAddress(x, y), &word, 4);
        }
    port.BeginFrame();
    r->Clear(&background);
    port.DrawFrame(image, nullptr, 0, 0);
    Print("image", ReadFrame(port));
    port.EndFrame();
    image->Release();

    // Opaque quads of one colour, without blending.
    port.BeginFrame();
    r->Clear(&background);
    r->SetBlendMode(0);
    const PWColor32 solid = Colour(0xFFC08010);
    r->DrawTexture(0, &left, &solid);
    Print("quad", ReadFrame(port));
    port.EndFrame();

    // Every blend mode: a half-transparent colour over the background.
    if (d3d9) {
        for (int mode = 0; mode <= 6; mode++) {
            port.BeginFrame();
            r->Clear(&background);
            r->SetBlendMode(mode);
            const PWColor32 over = Colour(0x60F0A030);
            r->DrawTexture(0, &whole, &over);
            char name[16];
            snprintf(name, sizeof name, "blend%d", mode);
            Print(name, ReadFrame(port));
            port.EndFrame();
        }
    }
    port.ReleaseTarget();
    DestroyWindow(window);
    return 0;
}
