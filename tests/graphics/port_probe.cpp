// Draws a table of cases through one port ("d3d9", "software", "gl" into a
// window, or "glpixmap" into a pixel map through a pbuffer) on a 32 x 16
// target and prints what each left behind, one line per case:
// "<case> <pixels as 0xRRGGBB words, rows top to bottom>". The Direct3D 9
// back buffer is read through a system-memory surface; the software and
// OpenGL frames through the renderer's read-back, the pixel-map target from
// the pixel map the port copied the frame into.
#include <windows.h>

#include <d3d9.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "framework/core/PWObject.h"
#include "graphics/PWD3D9Port.h"
#include "graphics/PWGLEntryPoints.h"
#include "graphics/PWGLPort.h"
#include "graphics/PWImage.h"
#include "graphics/PWSoftwarePort.h"
#include "tests/graphics/port_test_support.h"

namespace {

const int kWidth = 32, kHeight = 16;

std::vector<uint32_t> ReadFrame(PWPort &port)
{
    if (PWD3D9Port *d3d9 = static_cast<PWD3D9Port *>(port.AsD3D9Port()))
        return ReadBackBuffer(d3d9->GetDevice());
    return GrabbedPixels(*port.CurrentRenderer());
}

std::vector<uint32_t> ReadPixMap(const PWPixMap &map)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < map.height; y++)
        for (int x = 0; x < map.width; x++) {
            uint32_t word;
            memcpy(&word, map.PixelAddress(x, y), 4);
            pixels.push_back(word & 0xFFFFFF);
        }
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

// Vertices at pixel positions of the frame (x, y from the top-left corner),
// in the renderer's colour order.
int32_t PixelVertices(PWRenderer *r, const float (*points)[2], int count, uint32_t argb)
{
    const int32_t id = r->CreateBuffer(kPWVtxXYZ | kPWVtxColour, count, -1, -1, -1);
    PWVertexAccess *a = nullptr;
    if (r->LockBuffer(id, &a, nullptr) != 0)
        return 0;
    PWColor32 c = Colour(argb);
    if (a->colourOrder == 1) {
        const uint8_t blue = c.blue;
        c.blue = c.red;
        c.red = blue;
    }
    for (int k = 0; k < count; k++) {
        float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + k * a->stride);
        p[0] = -1.0f + 2.0f * points[k][0] / kWidth;
        p[1] = 1.0f - 2.0f * points[k][1] / kHeight;
        p[2] = 0.0f;
        memcpy(a->colour + k * a->stride, &c, 4);
    }
    r->UnlockBuffer(id);
    return id;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *which = argc > 1 ? argv[1] : "software";
    const bool d3d9 = strcmp(which, "d3d9") == 0;
    const bool pixMap = strcmp(which, "glpixmap") == 0;
    const bool gl = pixMap || strcmp(which, "gl") == 0;
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    PWD3D9Port d3d9Port;
    PWSoftwarePort softwarePort;
    PWGLPort glPort;
    PWPort &port = d3d9 ? static_cast<PWPort &>(d3d9Port) : gl ? static_cast<PWPort &>(glPort) : softwarePort;
    PWMemoryImage *target = new PWMemoryImage();
    target->Allocate(kWidth, kHeight, 32);
    // Mesa's pbuffers fail at the first read-back when they carry alpha.
    PWGLSetPbufferAlpha(false);
    const int bound = pixMap ? port.SetTarget(target->GetPixMap(), nullptr, kPWTargetPixMap, kPWGLStencilBuffer,
                                              nullptr)
                             : port.SetTarget(window, nullptr, kPWTargetWindow,
                                              gl ? kPWGLDoubleBuffer | kPWGLStencilBuffer : 0, nullptr);
    if (bound != 0) {
        fprintf(stderr, "no target (%d)\n", bound);
        return 1;
    }
    PWRenderer *r = port.CurrentRenderer();
    // A frame's pixels: read inside the frame, or, for the pixel map, from
    // what the port copied into it at the end of the frame.
    auto finish = [&](const char *name) {
        if (pixMap) {
            port.EndFrame();
            Print(name, ReadPixMap(*target->GetPixMap()));
        } else {
            Print(name, ReadFrame(port));
            port.EndFrame();
        }
    };
    const PWColor32 background = Colour(0xFF204060);
    // Top at +1: the software renderer wants the projected corners in screen order.
    const PWDRect whole = {-1.0, 1.0, 1.0, -1.0}, left = {-1.0, 1.0, 0.0, -1.0};

    // A clear.
    port.BeginFrame();
    r->Clear(&background);
    finish("clear");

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
    finish("image");
    image->Release();

    // A palettised frame image: each index its own colour.
    PWImage *indexed = new PWMemoryImage();
    indexed->Allocate(16, 8, 8);
    uint32_t colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = 0xFF000000u | (uint32_t)(255 - i) << 16 | (uint32_t)((i * 7) & 255) << 8 | (uint32_t)i;
    PWSetPalette(indexed->GetPixMap(), colours);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            *indexed->PixelAddress(x, y) = (uint8_t)(x * 16 + y * 2);
    port.BeginFrame();
    r->Clear(&background);
    port.DrawFrame(indexed, nullptr, 0, 0);
    finish("palette");
    indexed->Release();

    // Opaque quads of one colour, without blending.
    port.BeginFrame();
    r->Clear(&background);
    r->SetBlendMode(0);
    const PWColor32 solid = Colour(0xFFC08010);
    r->DrawTexture(0, &left, &solid);
    finish("quad");

    // Every blend mode: a half-transparent colour over the background.
    if (d3d9 || gl) {
        for (int mode = 0; mode <= 6; mode++) {
            port.BeginFrame();
            r->Clear(&background);
            r->SetBlendMode(mode);
            const PWColor32 over = Colour(0x60F0A030);
            r->DrawTexture(0, &whole, &over);
            char name[16];
            snprintf(name, sizeof name, "blend%d", mode);
            finish(name);
        }
    }

    // A line strip along the middle of row 8, past both sides.
    const float linePoints[2][2] = {{-8.0f, 8.5f}, {40.0f, 8.5f}};
    const int32_t line = PixelVertices(r, linePoints, 2, 0xFF30C0F0);
    port.BeginFrame();
    r->Clear(&background);
    r->SetBlendMode(0);
    r->SetLineWidth(1.0f);
    r->DrawVertexBuffer(kPWLineStrip, line, 0, nullptr, 0, 0, 0, false);
    finish("lines");

    // Points four pixels across.
    const float dotPoints[3][2] = {{6.0f, 4.0f}, {16.0f, 8.0f}, {26.0f, 12.0f}};
    const int32_t dots = PixelVertices(r, dotPoints, 3, 0xFFF0F040);
    port.BeginFrame();
    r->Clear(&background);
    r->SetBlendMode(0);
    r->SetPointSize(4.0f);
    r->DrawVertexBuffer(kPWPoints, dots, 0, nullptr, 0, 0, 0, false);
    finish("points");

    // Render to texture: the top half green, the left half of that blue,
    // then the texture drawn point for point into the middle.
    const int32_t texture = r->CreateEmptyTexture(0x100, 16, 8, 1);
    const int32_t size[2] = {16, 8};
    const PWColor32 red = Colour(0xFFE02020), green = Colour(0xFF20E020), blue = Colour(0xFF2020E0);
    const PWDRect top = {-1.0, 1.0, 1.0, 0.0}, topLeft = {-1.0, 1.0, 0.0, 0.0};
    const PWDRect middle = {-0.5, 0.5, 0.5, -0.5};
    port.BeginFrame();
    r->BeginRenderToTexture(size, texture, 0x100);
    r->Clear(&red);
    r->SetBlendMode(0);
    r->DrawTexture(0, &top, &green);
    r->DrawTexture(0, &topLeft, &blue);
    r->EndRenderToTexture();
    r->Clear(&background);
    r->DrawTexture(texture, &middle, nullptr);
    finish("texture");

    // A viewport over the middle of the target, filled whole; read back
    // over the whole target again.
    if (d3d9 || gl) {
        port.BeginFrame();
        r->Clear(&background);
        r->SetBlendMode(0);
        const PWRect inner = {8, 4, 24, 12}, all = {0, 0, kWidth, kHeight};
        r->SetViewport(&inner);
        r->DrawTexture(0, &whole, &solid);
        r->SetViewport(&all);
        finish("viewport");
    }
    port.ReleaseTarget();
    target->Release();
    DestroyWindow(window);
    PWObject::DeleteShutdownObjects();
    return 0;
}
