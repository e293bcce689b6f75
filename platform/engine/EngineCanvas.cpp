/*
 * Holds a memory device context, made on first use by DC, with one top-down 32-bit DIB section
 * selected into it. Resize replaces the section only when the size changes, and Free releases the
 * section and then the context.
 */
#include "platform/engine/EngineCanvas.h"

HDC EngineCanvas::DC()
{
    if (!fDC)
        fDC = CreateCompatibleDC(nullptr);
    return fDC;
}

bool EngineCanvas::Resize(int width, int height)
{
    if (fBits && fWidth == width && fHeight == height)
        return true;
    if (fBitmap) {
        // The original bitmap goes back in before DeleteObject, since a bitmap still selected into
        // a context cannot be deleted.
        SelectObject(fDC, fOldBitmap);
        DeleteObject(fBitmap);
        fBitmap = nullptr;
        fBits = nullptr;
        fWidth = fHeight = 0;
    }
    // Free relies on this: Resize(0, 0) only releases the section and returns false.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !DC())
        return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    fBitmap = CreateDIBSection(fDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!fBitmap || !bits) {
        if (fBitmap)
            DeleteObject(fBitmap);
        fBitmap = nullptr;
        return false;
    }
    fOldBitmap = SelectObject(fDC, fBitmap);
    fBits = static_cast<uint8_t *>(bits);
    fWidth = width;
    fHeight = height;
    return true;
}

void EngineCanvas::Free()
{
    Resize(0, 0);
    if (fDC)
        DeleteDC(fDC);
    fDC = nullptr;
}
