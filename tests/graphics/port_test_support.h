// Pieces shared by the port tests: frame sources of one colour and the
// Direct3D 9 back buffer read through a system-memory surface.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "graphics/PWDIBImage.h"
#include "graphics/PWImage.h"
#include "graphics/PWPort.h"
#include "graphics/PWRenderer.h"

// A 32-bit DIB image of one colour (0xAARRGGBB); one reference for the caller.
inline PWDIBImage *SolidImage(int width, int height, uint32_t colour)
{
    PWDIBImage *image = new PWDIBImage();
    if (image->Allocate(width, height, 32) != 0)
        return image;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            memcpy(image->PixelAddress(x, y), &colour, 4);
    return image;
}

// A render-target surface as 0x00RRGGBB words, rows top to bottom, copied
// through a system-memory surface; empty on failure.
inline std::vector<uint32_t> ReadSurface(IDirect3DDevice9 *device, IDirect3DSurface9 *surface)
{
    std::vector<uint32_t> pixels;
    IDirect3DSurface9 *copy = nullptr;
    D3DSURFACE_DESC described;
    surface->GetDesc(&described);
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(described.Width, described.Height, described.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(surface, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (UINT y = 0; y < described.Height; y++)
                for (UINT x = 0; x < described.Width; x++)
                    pixels.push_back(static_cast<const uint32_t *>(locked.pBits)[y * locked.Pitch / 4 + x] &
                                     0xFFFFFF);
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    return pixels;
}

// The back buffer as 0x00RRGGBB words, rows top to bottom; empty on failure.
inline std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9 *device)
{
    IDirect3DSurface9 *back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return {};
    std::vector<uint32_t> pixels = ReadSurface(device, back);
    back->Release();
    return pixels;
}

// A quad of four vertices at depth z over the part [x0, x1] of the view;
// false when the buffer cannot be locked.
inline bool WriteQuad(PWRenderer &renderer, int32_t id, int32_t first, float x0, float x1, float z)
{
    PWVertexAccess *a = nullptr;
    if (renderer.LockBuffer(id, &a, nullptr) != 0)
        return false;
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    for (int k = 0; k < 4; k++) {
        float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + (first + k) * a->stride);
        p[0] = xs[k];
        p[1] = ys[k];
        p[2] = z;
    }
    renderer.UnlockBuffer(id);
    return true;
}

// The renderer's frame read back with GrabFrame, as 0x00RRGGBB words, rows
// top to bottom; empty on failure.
inline std::vector<uint32_t> GrabbedPixels(PWRenderer &renderer)
{
    std::vector<uint32_t> pixels;
    PWImage *image = new PWMemoryImage();
    if (renderer.GrabFrame(image) == 0)
        for (int y = 0; y < image->GetPixMap()->height; y++)
            for (int x = 0; x < image->GetPixMap()->width; x++) {
                uint32_t word;
                memcpy(&word, image->PixelAddress(x, y), 4);
                pixels.push_back(word & 0xFFFFFF);
            }
    image->Release();
    return pixels;
}

// Two overlapping quads with the depth test on, red at z -0.5 (the nearer)
// and green at 0.5, drawn nearer first, then farther first; the pixel at
// (x, y) after each, as read by read (0xFFFFFFFF when nothing could be read).
template <class Read>
std::vector<uint32_t> NearerQuadPixels(PWPort &port, PWRenderer &r, int x, int y, int width, Read read)
{
    std::vector<uint32_t> out;
    const int32_t nearQuad = r.CreateBuffer(kPWVtxXYZ, 4, -1, -1, -1);
    const int32_t farQuad = r.CreateBuffer(kPWVtxXYZ, 4, -1, -1, -1);
    if (!WriteQuad(r, nearQuad, 0, -1.0f, 1.0f, -0.5f) || !WriteQuad(r, farQuad, 0, -1.0f, 1.0f, 0.5f))
        return out;
    // Fields in memory order: blue, green, red, alpha.
    const PWColor32 red = {0, 0, 255, 255}, green = {0, 255, 0, 255}, black = {0, 0, 0, 255};
    for (bool nearFirst : {true, false}) {
        if (!port.BeginFrame())
            return out;
        r.Clear(&black);
        r.SetBlendMode(kPWBlendOff);
        r.SetDepthTest(true, true);
        r.DrawVertexBuffer(kPWTriangleStrip, nearFirst ? nearQuad : farQuad, 0, nearFirst ? &red : &green, 0, 4, 0,
                           false);
        r.DrawVertexBuffer(kPWTriangleStrip, nearFirst ? farQuad : nearQuad, 0, nearFirst ? &green : &red, 0, 4, 0,
                           false);
        const std::vector<uint32_t> seen = read();
        out.push_back(seen.size() > (size_t)(y * width + x) ? seen[(size_t)(y * width + x)] : 0xFFFFFFFFu);
        r.SetDepthTest(false, false);
        port.EndFrame();
    }
    return out;
}
