/*
 * Fills a PWImage from a GDI bitmap handle. The handle's BITMAP description gives the size. The
 * depth is 8 only for an 8-bit source when 0 or 8 is wanted, otherwise 32. Allocate must succeed
 * before anything is written, and a given palette is set first so that its entries go into the
 * colour table passed to GetDIBits. Rows are fetched through a memory DC, either straight into the
 * pixel map or through a buffer when the row sizes differ.
 */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWImage.h"

int PWImage::LoadFromBitmap(HBITMAP__ *bitmap, int32_t wantedDepth, const uint32_t *palette)
{
    if (!bitmap)
        return kPWErrParameter;
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof bm, &bm) == 0)
        return kPWErrParameter;
    const int32_t width = bm.bmWidth, height = abs(bm.bmHeight);
    const int32_t depth = bm.bmBitsPixel == 8 && (wantedDepth == 0 || wantedDepth == 8) ? 8 : 32;
    const int rc = Allocate(width, height, depth);
    if (rc != 0)
        return rc;
    if (depth == 8 && palette)
        PWSetPalette(&fPixMap, palette);

    struct {
        BITMAPINFOHEADER header;
        uint32_t colours[256];
    } info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    // A negative height asks GetDIBits for the top row first, so that it lands in row 0 of the
    // pixel map.
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = (WORD)depth;
    info.header.biCompression = BI_RGB;
    if (depth == 8)
        memcpy(info.colours, GetPalette()->entries, sizeof info.colours);

    // GDI's rows are whole 32-bit words; rows of another size go through a
    // buffer rather than run into each other.
    const int32_t gdiRowBytes = ((width * depth + 31) / 32) * 4;
    HDC dc = CreateCompatibleDC(nullptr);
    // For example, width 3 at depth 8 gives 4 GDI bytes per row, and width 3 at depth 32 gives 12.
    if (gdiRowBytes == fPixMap.rowBytes) {
        GetDIBits(dc, bitmap, 0, (UINT)height, fPixMap.pixels, (BITMAPINFO *)&info, DIB_RGB_COLORS);
    } else {
        std::vector<uint8_t> rows((size_t)gdiRowBytes * height);
        GetDIBits(dc, bitmap, 0, (UINT)height, rows.data(), (BITMAPINFO *)&info, DIB_RGB_COLORS);
        for (int32_t y = 0; y < height; y++)
            memcpy(RowAddress(y), rows.data() + (size_t)y * gdiRowBytes, (size_t)gdiRowBytes);
    }
    DeleteDC(dc);
    return 0;
}
