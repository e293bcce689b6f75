// Pieces shared by the port tests: frame sources of one colour and the
// Direct3D 9 back buffer read through a system-memory surface.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "graphics/PWDIBImage.h"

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
