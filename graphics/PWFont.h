// GDI fonts shared by face, size and style, the argument record of
// PWDIBImage::DrawString and the font lists (Windows builds only).
#pragma once

#include <stdint.h>

#include "framework/core/PWColor.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWRect.h"
#include "framework/core/PWString.h"

struct HFONT__;
class PWDIBImage;
class PWStringList;

// Font style bits.
enum : uint32_t {
    kPWFontBold = 0x0001,
    kPWFontItalic = 0x0002,
    kPWFontUnderline = 0x0004,
    kPWFontStrikeOut = 0x0020,
    kPWFontFallBack = 0x1000,       // when the face cannot be made, use the default face
    kPWFontNoAntialias = 0x2000,
    kPWFontLooseLeading = 0x4000,   // the leading grows by (ascent + descent) / 5
};

// Text flags of DrawTextLines, DrawString and DrawTextWithEffect.
enum : uint32_t {
    kPWTextLeft = 0x000002,
    kPWTextCentre = 0x000004,
    kPWTextRight = 0x000008,
    kPWTextShadow = 0x000800,
    kPWTextGlow = 0x001000,
    kPWTextStrongGlow = 0x002000,
    kPWTextBlend = 0x100000,        // composite with blend mode 1; draw directly when opaque and plain
    kPWTextMeasureOnly = 0x200000,
    kPWTextResizeTarget = 0x400000, // the target image becomes the text's size first
};

class PWFont : public PWObject {
public:
    PWFont(const PWString &face, int32_t size, uint32_t style);
    ~PWFont() override;  // deletes the handle
    PWFont(const PWFont &) = delete;
    PWFont &operator=(const PWFont &) = delete;

    uint32_t Hash(bool caseSensitive) const override;
    // The face comparison when size and style are equal, else -1.
    int Compare(const PWObject *other, bool caseSensitive) const override;

    // Makes the handle: one attempt, or with kPWFontFallBack a second with
    // the default face. Takes the next font id on success.
    bool Create();

    PWString fFace;  // UTF-8
    int32_t fSize;   // character height in pixels
    uint32_t fStyle;
    int32_t fAscent, fDescent, fLeading;  // 0 until first measured
    int32_t fReserved[2];
    HFONT__ *fHandle;
    int32_t fId;  // 0 until the handle is made
};

struct PWTextRequest {
    const PWString *text;
    int32_t x, y;
    uint32_t flags;
    PWDIBImage *scratch;     // null: a temporary image
    const PWColor32 *colour; // null: opaque white
    PWRect *outRects;        // two, or null
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(PWTextRequest) == 28, "text request layout");
#endif

// The face of the system's GUI font ("Trebuchet MS" when it has none).
void GetDefaultFaceName(PWString *face);
// Every installed family, with the default face; returns the count.
int32_t ListFontFamilies(PWStringList *list);
// The families as NUL-terminated names one after another; returns the count.
int32_t FontFamiliesText(PWString *out);
// Whether GDI really selects this face (the first 31 bytes, any case).
bool FontExists(const char *face, int length);
