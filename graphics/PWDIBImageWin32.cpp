/*
 * Backs an image with a top-down GDI DIB section selected into a memory DC, so GDI drawing and
 * direct pixel access share the same bits. Allocate makes the DC once and rebuilds the DIB only
 * when the size or depth changes. It fills the pixel map from what GDI reports. FreeDIB undoes
 * this, and ResetDrawingState clears the drawing fields on both paths. CopyTo sits behind both
 * DrawToDC and DrawToImage: it hands an 8-bit image's palette to the DC when the palette's stamp
 * has changed, then blits.
 */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWFont.h"

namespace {

// A header with room for 256 colours.
struct DIBInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

// A negative height makes the DIB top-down, so row 0 of the bits is the top row.
void TopDownHeader(DIBInfo *info, int32_t width, int32_t height, int32_t depth)
{
    memset(info, 0, sizeof *info);
    info->header.biSize = sizeof(BITMAPINFOHEADER);
    info->header.biWidth = width;
    info->header.biHeight = -height;
    info->header.biPlanes = 1;
    info->header.biBitCount = (WORD)depth;
    info->header.biCompression = BI_RGB;
}

}  // namespace

PWDIBImage::PWDIBImage()
    : fBitmap(nullptr), fDC(nullptr), fFontsByKey(nullptr), fFontsById(nullptr), fCurrentFont(nullptr),
      fDefaultFontId(0), fDCPaletteStamp(0), fDrawColor(), fDrawPixel(0)
{
}

PWDIBImage::~PWDIBImage()
{
    FreeDIB(false);
    DeleteFontTables();
}

void PWDIBImage::ResetDrawingState()
{
    // Puts the stock font back into the DC so that none of the image's own fonts stays selected in
    // it.
    if (fDC)
        SelectObject(fDC, GetStockObject(SYSTEM_FONT));
    fDefaultFontId = 0;
    fDCPaletteStamp = 0;
    fDrawColor = PWColor32();
    ResetDescriptor();
    fDrawPixel = MakePixelValue(0, 0, 0);
}

void PWDIBImage::FreeDIB(bool keepDC)
{
    fCurrentFont = nullptr;
    ResetDrawingState();
    if (fDC && !keepDC) {
        DeleteDC(fDC);
        fDC = nullptr;
    }
    if (fBitmap) {
        // Selected into a DC that is gone, or about to be replaced.
        DeleteObject(fBitmap);
        fBitmap = nullptr;
    }
}

int PWDIBImage::Allocate(int32_t width, int32_t height, int32_t depth)
{
    if (depth != 1 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        depth = 32;
    if (width <= 0 || height <= 0) {
        FreeDIB(false);
        return 0;
    }
    if (fDC && fBitmap && depth == fPixMap.depth && width == fPixMap.width && height == fPixMap.height)
        return 0;

    // The text code finds its font selected again in the new DIB.
    const int32_t currentFontId = fCurrentFont ? fCurrentFont->fId : 0;
    fCurrentFont = nullptr;
    if (!fDC && !(fDC = CreateCompatibleDC(nullptr)))
        return kPWErrAllocationFailed;
    ResetDrawingState();

    // At least 256 bits a row, in whole 32-bit words; 8-bit images get
    // spare rows for the palette block.
    int64_t dibWidth = width;
    // Example at depth 24 and width 10: 240 bits is short of 256, so the width goes to 11. At 11,
    // 264 bits is not whole 32-bit words, so it goes to 12, which is 288 bits or nine words.
    while (dibWidth * depth < 256)
        dibWidth++;
    while (dibWidth * depth % 32 != 0)
        dibWidth++;
    int64_t dibHeight = (int64_t)height + 1;
    // At depth 8 and width 10 the row widens to 32 pixels, and the DIB gets height + 1028 / 32 + 2
    // = height + 34 rows. The rows past height hold the palette block.
    if (depth == 8)
        dibHeight = height + 1028 / dibWidth + 2;
    // Row bytes times rows above INT32_MAX fails before GDI is asked, leaving the image empty.
    if ((dibWidth * depth / 8) * dibHeight > INT32_MAX) {
        FreeDIB(false);
        return kPWErrAllocationFailed;
    }

    DIBInfo info;
    TopDownHeader(&info, (int32_t)dibWidth, (int32_t)dibHeight, depth);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(fDC, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        FreeDIB(false);
        return kPWErrAllocationFailed;
    }
    SelectObject(fDC, bitmap);
    // The old DIB is deleted only after the new one has replaced it in the DC.
    if (fBitmap)
        DeleteObject(fBitmap);
    fBitmap = bitmap;

    BITMAP bm;
    GetObjectA(bitmap, sizeof bm, &bm);
    // Depth and row size come from GDI, while width and height stay the requested ones. The row
    // padding and spare rows therefore lie outside the map.
    fPixMap.depth = bm.bmBitsPixel;
    fPixMap.rowBytes = bm.bmWidthBytes;
    fPixMap.width = width;
    fPixMap.height = height;
    fPixMap.pixels = (uint8_t *)bits;
    fBounds = {0, 0, width, height};
    fDrawPixel = MakePixelValue(0, 0, 0);
    // Text drawn into the DC leaves its background unfilled.
    SetBkMode(fDC, TRANSPARENT);
    if (depth == 8) {
        fDCPaletteStamp = PWNewPaletteStamp();
        // The palette sits right after the last visible row, starts from the default palette and
        // is handed to the DC at once.
        PWPalette *palette = (PWPalette *)(fPixMap.pixels + (size_t)height * fPixMap.rowBytes);
        palette->stamp = 0;
        fPixMap.palette = palette;
        PWSyncPalette(&fPixMap, &PWDefaultPalette);
        SetDIBColorTable(fDC, 0, 256, (const RGBQUAD *)palette->entries);
    }
    if (currentFontId)
        SelectFontById(currentFontId);
    return 0;
}

int PWDIBImage::FreePixels() { return Allocate(0, 0, 0); }

void PWDIBImage::SetDrawColor(const PWColor32 &colour)
{
    fDrawColor = colour;
    fDrawPixel = MakePixelValue(colour.red, colour.green, colour.blue);
}

void PWDIBImage::SyncColourTable()
{
    // Only an 8-bit image whose palette stamp differs from the stamp last given to the DC pays for
    // SetDIBColorTable.
    if (fPixMap.depth == 8 && fPixMap.palette && fPixMap.palette->stamp != fDCPaletteStamp) {
        SetDIBColorTable(fDC, 0, 256, (const RGBQUAD *)fPixMap.palette->entries);
        fDCPaletteStamp = fPixMap.palette->stamp;
    }
}

int PWDIBImage::CopyTo(HDC__ *dc, const PWRect *source, const PWRect *dest, const PWRect *defaultDest, bool stretch)
{
    if (!dc || !fDC)
        return 0;
    const PWRect src = source ? *source : fBounds;
    const PWRect dst = dest ? *dest : defaultDest ? *defaultDest : src;
    int32_t sw = src.right - src.left, sh = src.bottom - src.top;
    int32_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    if (sw < 0 || sh < 0 || dw < 0 || dh < 0)
        return sw;
    // Without stretch each side takes the smaller of the two sizes. For example, a 100 × 50 source
    // into an 80 × 60 destination copies 80 × 50 with BitBlt. StretchBlt runs only when the sizes
    // still differ.
    if (!stretch) {
        sw = dw = sw < dw ? sw : dw;
        sh = dh = sh < dh ? sh : dh;
    }
    SyncColourTable();
    BOOL ok;
    if (sw != dw || sh != dh)
        ok = StretchBlt(dc, dst.left, dst.top, dw, dh, fDC, src.left, src.top, sw, sh, SRCCOPY);
    else
        ok = BitBlt(dc, dst.left, dst.top, dw, dh, fDC, src.left, src.top, SRCCOPY);
    return ok;
}

int PWDIBImage::DrawToDC(HDC__ *dc, const PWRect *source, const PWRect *dest, bool stretch)
{
    return CopyTo(dc, source, dest, nullptr, stretch);
}

int PWDIBImage::DrawToImage(PWDIBImage *other, const PWRect *source, const PWRect *dest, bool stretch)
{
    if (!other)
        return 0;
    const int rc = CopyTo(other->fDC, source, dest, &other->fBounds, stretch);
    // The other image's pixels are read directly next.
    GdiFlush();
    return rc;
}
