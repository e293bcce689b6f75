// An image whose pixels live in a GDI DIB section selected into a memory DC,
// so that GDI can draw into it and copy it to windows (Windows builds only).
// Rows run top-down; the row size is GDI's. 8-bit images keep their palette
// block behind the visible rows and hand it to the DC before each copy.
#pragma once

#include <stdint.h>

#include "graphics/PWImage.h"

struct HDC__;
struct HBITMAP__;
class PWFont;
class PWHashTable;

class PWDIBImage : public PWImage {
public:
    PWDIBImage();

    // Depths 1, 8, 16, 24 and 32 (any other becomes 32). A new DIB is made
    // only when the size or depth changes; a size of zero frees the DIB and
    // the DC. kPWErrAllocationFailed, with an empty image, when GDI cannot
    // make the DC or the DIB.
    int Allocate(int32_t width, int32_t height, int32_t depth) override;
    int FreePixels() override;
    PWDIBImage *AsDIBImage() override { return this; }

    HDC__ *GetDC() const { return fDC; }
    // The colour GDI draws with, and its native pixel value.
    void SetDrawColor(const PWColor32 &colour);
    const PWColor32 &GetDrawColor() const { return fDrawColor; }
    int32_t GetDrawPixel() const { return fDrawPixel; }

    // Copies source (the bounds when null) to dest (the source when null) of
    // a DC with SRCCOPY; without stretch both take the smaller size of each
    // side. Returns GDI's result, 0 without a DC, or the source width when a
    // rectangle has a negative side (nothing is drawn then).
    int DrawToDC(HDC__ *dc, const PWRect *source, const PWRect *dest, bool stretch);
    // The same into another DIB image; dest defaults to its bounds.
    int DrawToImage(PWDIBImage *other, const PWRect *source, const PWRect *dest, bool stretch);

protected:
    ~PWDIBImage() override;

private:
    void ResetDrawingState();
    void FreeDIB(bool keepDC);
    void SyncColourTable();
    int CopyTo(HDC__ *dc, const PWRect *source, const PWRect *dest, const PWRect *defaultDest, bool stretch);

    HBITMAP__ *fBitmap;
    HDC__ *fDC;              // made with the first allocation
    PWHashTable *fFontsByKey;  // fonts of the text code; empty until it makes some
    PWHashTable *fFontsById;
    PWFont *fCurrentFont;
    int32_t fDefaultFontId;
    uint32_t fDCPaletteStamp;  // the palette stamp last given to the DC
    PWColor32 fDrawColor;
    int32_t fDrawPixel;
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(PWDIBImage) == 84, "DIB image layout: the image, then the GDI and drawing fields");
#endif
