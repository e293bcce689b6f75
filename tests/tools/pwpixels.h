// Reading back what a device context shows, for the tests that check pixels
// drawn into real windows and onto the screen.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

// The header of a 32-bit top-down bitmap.
inline BITMAPINFO PWTopDownInfo(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A 32-bit top-down DIB section.
inline HBITMAP PWMakeDIB(HDC dc, int width, int height, void **bits)
{
    BITMAPINFO info = PWTopDownInfo(width, height);
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// The pixels of an area of a device context, rows top to bottom, as
// 0x00RRGGBB words (all 0 where GDI fails); empty for an empty area.
inline std::vector<uint32_t> PWReadPixels(HDC source, int x, int y, int width, int height)
{
    std::vector<uint32_t> pixels;
    if (width <= 0 || height <= 0)
        return pixels;
    pixels.assign((size_t)width * height, 0);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
        SelectObject(memory, old);
        BITMAPINFO info = PWTopDownInfo(width, height);
        GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    for (uint32_t &pixel : pixels)
        pixel &= 0xFFFFFF;
    return pixels;
}

// The pixels of an area of the screen.
inline std::vector<uint32_t> PWReadScreenPixels(int x, int y, int width, int height)
{
    HDC screen = GetDC(nullptr);
    std::vector<uint32_t> pixels = PWReadPixels(screen, x, y, width, height);
    ReleaseDC(nullptr, screen);
    return pixels;
}
