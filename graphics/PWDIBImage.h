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
class PWString;
struct PWTextRequest;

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

    // ---- text (flags kPWText..., styles kPWFont... of PWFont.h) ----
    // The font of that face, size and style, made once per image and then
    // selected; its id, or 0 (nothing changed) when GDI cannot make it.
    int32_t SelectFont(const PWString &face, int32_t size, uint32_t style);
    // Selects the font of that id, or the default face when there is none;
    // an image without a DC gets a 1 x 1 DIB first.
    PWFont *SelectFontById(int32_t id);
    // "Courier New", 12 pixels, not antialiased, falling back to the default face.
    PWFont *SelectDefaultFont();
    bool HasFont(int32_t id);  // selects it when there is one
    PWFont *FindFontById(int32_t id) const;
    PWFont *GetCurrentFont() const { return fCurrentFont; }
    // UTF-8 lines with the current font, baselines from y + ascent; the
    // two rectangles (when given) receive the block the lines cover.
    void DrawTextLines(const char *text, int32_t length, int32_t x, int32_t y, PWRect *outRects, uint32_t flags,
                       const PWColor32 *colour);
    void MeasureString(const PWString &text, int32_t *width, int32_t *height);
    void DrawString(const PWTextRequest &request);
    // Composes the text, with a soft shadow or glow when the flags ask, in a
    // scratch image and blends it in; out rectangles: the box and the text.
    void DrawTextWithEffect(const PWString &text, int32_t x, int32_t y, uint32_t flags, PWDIBImage *scratch,
                            const PWColor32 &colour, PWRect *outRects);

protected:
    ~PWDIBImage() override;

private:
    void ResetDrawingState();
    void EnsureFontTables();
    void DeleteFontTables();
    void ResizeKeepingDrawColor(int32_t width, int32_t height);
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
