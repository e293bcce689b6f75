// A memory device context with a 32-bit top-down DIB section selected into
// it: what frames for windows and device contexts, and text masks, are drawn in.
#pragma once

#include <windows.h>

#include <stdint.h>

class EngineCanvas {
public:
    EngineCanvas() = default;
    ~EngineCanvas() { Free(); }
    EngineCanvas(const EngineCanvas &) = delete;
    EngineCanvas &operator=(const EngineCanvas &) = delete;

    // The memory device context, made on first use; null when GDI fails.
    HDC DC();
    // Pixels of width x height (kept when the size is unchanged); false when
    // the size is out of range or GDI fails.
    bool Resize(int width, int height);
    void Free();

    uint8_t *Bits() const { return fBits; }
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }

    static const int kMaxSide = 8192;

private:
    HDC fDC = nullptr;
    HBITMAP fBitmap = nullptr;
    HGDIOBJ fOldBitmap = nullptr;
    uint8_t *fBits = nullptr;
    int fWidth = 0, fHeight = 0;
};
