/*
 * Draws and measures text with GDI in a PWDIBImage, keeps the image's fonts and lists installed
 * font families. SelectFont finds a font equal in face, size and style in the image's key table,
 * or creates one with a process-wide id and registers it by key and by id. SelectFontById puts the
 * font into the image's device context and reads its metrics once. DrawTextLines writes each line
 * with TextOutW, stacking ascent, descent and leading. DrawString draws opaque blended text
 * directly; otherwise DrawTextWithEffect renders white text into a scratch image, turns its
 * coverage (blurred for shadow or glow) into colour and alpha, and blits that back.
 */
#include <windows.h>

#include <math.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWStringList.h"
#include "framework/core/PWTextEncoding.h"
#include "framework/signal/PWSignalKernels.h"
#include "graphics/PWBlit.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWFont.h"
#include "graphics/PWTextLines.h"

namespace {

// Ids come from one counter for the whole process; 0 means no font.
std::atomic<int32_t> gNextFontId(1);

// Used by GetDefaultFaceName when the stock GUI font yields no name.
const char kFallbackFace[] = "Trebuchet MS";

// Blur of each effect (shadow, glow, strong glow): a share of the font size
// as sigma, and the gain of the kernel.
const float kEffectFactor[4] = {0.0f, 0.08f, 0.113f, 0.225f};
// Index 0 (no effect) only fills the slot; effects 1 to 3 index both tables.
const float kEffectGain[4] = {0.0f, 1.2f, 1.3f, 2.1f};

// UTF-8 to UTF-16, NUL-terminated, at most room units.
void ToWide(const char *text, int length, std::vector<wchar_t> *out, int room)
{
    // The first call, without a buffer, yields the number of UTF-16 units. The buffer is one
    // longer than the units kept and is zero-filled, so the text is cut at room units and always
    // ends in a NUL.
    const int n = PWDecodeText(text, length, kPWEncodingUTF8, nullptr, 0, true);
    const int units = n < room ? n : room;
    out->assign((size_t)units + 1, 0);
    PWDecodeText(text, length, kPWEncodingUTF8, out->data(), units, true);
}

uint32_t AlignmentOf(uint32_t flags) { return flags & (kPWTextLeft | kPWTextCentre | kPWTextRight); }

// Left edge of a block of the given width aligned at x.
int32_t AlignedLeft(uint32_t flags, int32_t x, int32_t width)
{
    // Centre wins over right; anything else is left. Example: width 100 centred at x = 50 starts
    // at 0.
    if (flags & kPWTextCentre)
        return x - width / 2;
    if (flags & kPWTextRight)
        return x - width;
    return x;
}

}  // namespace

// ---- PWFont -----------------------------------------------------------------

PWFont::PWFont(const PWString &face, int32_t size, uint32_t style)
    : fFace(face), fSize(size), fStyle(style), fAscent(0), fDescent(0), fLeading(0), fReserved{0, 0},
      fHandle(nullptr), fId(0)
{
}

PWFont::~PWFont()
{
    if (fHandle)
        DeleteObject(fHandle);
}

uint32_t PWFont::Hash(bool caseSensitive) const
{
    // Mixes the same three fields Compare checks: face, size and style.
    return fFace.Hash(caseSensitive) * 37u + (uint32_t)fSize * 19u + fStyle * 7u;
}

int PWFont::Compare(const PWObject *other, bool caseSensitive) const
{
    const PWFont *font = static_cast<const PWFont *>(other);
    // Any difference in size or style orders as -1; only the faces are ordered.
    if (!font || font->fSize != fSize || font->fStyle != fStyle)
        return -1;
    return fFace.Compare(&font->fFace, caseSensitive);
}

bool PWFont::Create()
{
    // With kPWFontFallBack, a failed first attempt retries with the default GUI face. That also
    // replaces fFace and so changes the font's key.
    const int attempts = (fStyle & kPWFontFallBack) ? 2 : 1;
    for (int attempt = 0; attempt < attempts && !fHandle; ++attempt) {
        if (attempt == 1)
            GetDefaultFaceName(&fFace);
        std::vector<wchar_t> face;
        ToWide(fFace.Text(), fFace.Length(), &face, 255);
        // A negative height asks GDI for that character height in logical units; the face is
        // passed as at most 255 UTF-16 units.
        fHandle = CreateFontW(-fSize, 0, 0, 0, (fStyle & kPWFontBold) ? FW_BOLD : FW_NORMAL,
                              (fStyle & kPWFontItalic) != 0, (fStyle & kPWFontUnderline) != 0,
                              (fStyle & kPWFontStrikeOut) != 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS,
                              (fStyle & kPWFontNoAntialias) ? NONANTIALIASED_QUALITY : ANTIALIASED_QUALITY,
                              DEFAULT_PITCH, face.data());
    }
    if (!fHandle)
        return false;
    // Ids are handed out only on success, so a failed font never takes one.
    fId = gNextFontId.fetch_add(1);
    return true;
}

// ---- font lists ---------------------------------------------------------------

void GetDefaultFaceName(PWString *face)
{
    char name[256] = {0};
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc) {
        // A memory DC with DEFAULT_GUI_FONT selected reports that font's face; the old object goes
        // back before the DC is deleted.
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        GetTextFaceA(dc, 255, name);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    *face = name[0] ? name : kFallbackFace;
}

namespace {

int CALLBACK AddFamily(const LOGFONTA *font, const TEXTMETRICA *, DWORD, LPARAM list)
{
    // Returning nonzero keeps the enumeration going.
    reinterpret_cast<PWStringList *>(list)->Add(font->lfFaceName);
    return 1;
}

}  // namespace

int32_t ListFontFamilies(PWStringList *list)
{
    list->RemoveAll();
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc) {
        // With a null family name, GDI reports one face per family.
        EnumFontFamiliesA(dc, nullptr, (FONTENUMPROCA)AddFamily, (LPARAM)list);
        DeleteDC(dc);
    }
    PWString face;
    GetDefaultFaceName(&face);
    // The default face is added when the enumeration did not list it, so it is always in the list.
    if (!list->Find(face.Text(), face.Length(), false))
        list->Add(face);
    return list->Count();
}

int32_t FontFamiliesText(PWString *out)
{
    PWStringList list;
    const int32_t count = ListFontFamilies(&list);
    out->Set("", 0);
    // List entries are numbered from 1 here.
    for (int32_t i = 1; i <= count; ++i) {
        const PWString *name = list.Get(i);
        out->Append(name->Text(), name->Length());
        out->Append("", 1);  // the NUL after each name
    }
    return count;
}

bool FontExists(const char *face, int length)
{
    if (!face)
        return false;
    // GDI makes a font of any name; only the face it then selects tells.
    const int32_t n = PWTextSpan(face, length < 0 ? -1 : (length > 31 ? 31 : length));
    if (n == 0)
        return false;
    std::vector<wchar_t> wanted;
    ToWide(face, n > 31 ? 31 : n, &wanted, 31);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, wanted.data());
    if (!font)
        return false;
    bool same = false;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc) {
        HGDIOBJ old = SelectObject(dc, font);
        wchar_t got[LF_FACESIZE + 1] = {0};
        // The result is true only when GDI selected the face asked for, compared ignoring case.
        if (GetTextFaceW(dc, LF_FACESIZE, got) > 0)
            same = CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, got, -1, wanted.data(), -1) == CSTR_EQUAL;
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    DeleteObject(font);
    return same;
}

// ---- fonts of an image ------------------------------------------------------------

void PWDIBImage::EnsureFontTables()
{
    // Created on first use; each table is made on its own when missing.
    if (!fFontsByKey)
        fFontsByKey = new PWHashTable(false);
    if (!fFontsById)
        fFontsById = new PWHashTable(true);
}

void PWDIBImage::DeleteFontTables()
{
    // fCurrentFont is cleared along with the tables, so no font pointer from them survives here.
    fCurrentFont = nullptr;
    delete fFontsById;  // does not own the fonts
    fFontsById = nullptr;
    delete fFontsByKey;
    fFontsByKey = nullptr;
}

int32_t PWDIBImage::SelectFont(const PWString &face, int32_t size, uint32_t style)
{
    EnsureFontTables();
    // The new font serves first as a lookup key matched by Hash and Compare; when an equal font
    // exists, the new one is discarded.
    PWFont *font = new PWFont(face, size, style);
    void *found = nullptr;
    if (fFontsByKey->Get(0, font, &found)) {
        delete font;
        font = static_cast<PWFont *>(found);
    } else {
        // A font that cannot be created gives id 0 and leaves the tables unchanged.
        if (!font->Create()) {
            delete font;
            return 0;
        }
        // A fallback may have turned it into a font the table holds already.
        if (fFontsByKey->Get(0, font, &found)) {
            delete font;
            font = static_cast<PWFont *>(found);
        } else {
            // The font is registered twice: under itself in the key table, put with
            // kPWHashOwnsKey, and under its id in the id table.
            fFontsByKey->Put(0, font, font, kPWHashOwnsKey);
            fFontsById->Put((uint32_t)font->fId, nullptr, font, 0);
        }
    }
    // Selecting the font also makes it current; the result is 0 if that fails.
    return SelectFontById(font->fId) ? font->fId : 0;
}

PWFont *PWDIBImage::FindFontById(int32_t id) const
{
    return fFontsById && id ? static_cast<PWFont *>(fFontsById->GetValue((uint32_t)id)) : nullptr;
}

PWFont *PWDIBImage::SelectFontById(int32_t id)
{
    PWFont *font = FindFontById(id);
    if (!font) {
        // An unknown id falls back to a 12-pixel font with kPWFontFallBack, which SelectFont finds
        // or creates and makes current; the caller gets that font.
        const int32_t fallback = SelectFont(PWString(), 12, kPWFontFallBack);
        return fallback ? FindFontById(fallback) : nullptr;
    }
    // Without a device context, a 1 x 1 32-bit DIB is allocated to get one; a nonzero result means
    // failure.
    if (!fDC && Allocate(1, 1, 32) != 0)
        return nullptr;
    if (!fDC)
        return nullptr;
    if (font != fCurrentFont) {
        SelectObject(fDC, font->fHandle);
        // Metrics are read once per font, the first time it is selected; ascent and descent both
        // at 0 means not yet read. Loose leading adds a fifth of the height: ascent 12 plus
        // descent 3 adds 3.
        if (font->fAscent == 0 && font->fDescent == 0) {
            TEXTMETRICA metrics;
            if (GetTextMetricsA(fDC, &metrics)) {
                font->fAscent = metrics.tmAscent;
                font->fDescent = metrics.tmDescent;
                font->fLeading = metrics.tmExternalLeading;
                if (font->fStyle & kPWFontLooseLeading)
                    font->fLeading += (font->fAscent + font->fDescent) / 5;
            }
        }
        fCurrentFont = font;
    }
    return font;
}

PWFont *PWDIBImage::SelectDefaultFont()
{
    // The default font's id is remembered; if its creation failed the id stays 0 and the next call
    // tries again.
    if (fDefaultFontId)
        return SelectFontById(fDefaultFontId);
    const int32_t id = SelectFont(PWString("Courier New"), 12, kPWFontFallBack | kPWFontNoAntialias);
    fDefaultFontId = id;
    // SelectFont has just made this font current.
    return id ? fCurrentFont : nullptr;
}

bool PWDIBImage::HasFont(int32_t id)
{
    if (!FindFontById(id))
        return false;
    // True only for an id in this image's table; as a side effect that font becomes selected.
    return SelectFontById(id) != nullptr;
}

// ---- drawing --------------------------------------------------------------------

void PWDIBImage::DrawTextLines(const char *text, int32_t length, int32_t x, int32_t y, PWRect *outRects,
                               uint32_t flags, const PWColor32 *colour)
{
    // Measuring still needs a DC for GDI's text metrics, so a 1 x 1 DIB is allocated when there is
    // none.
    if ((flags & kPWTextMeasureOnly) && !fDC)
        Allocate(1, 1, 32);
    int32_t widest = 0, offset = 0;
    // Without a DC or a selected font, nothing is drawn or measured, and outRects receive an empty
    // box at the aligned x, y.
    if (fDC && fCurrentFont) {
        PWColor32 c = colour ? *colour : PWColor32{255, 255, 255, 255};
        // On an 8-bit map with a colour table, the red component is used as an index into the
        // table, and that entry's colour is drawn.
        if (fPixMap.depth == 8 && fPixMap.palette) {
            SyncColourTable();
            c = PWColor32::FromWord(fPixMap.palette->entries[c.red]);
        }
        SetTextColor(fDC, RGB(c.red, c.green, c.blue));
        // GDI aligns text horizontally on x and puts the baseline at y + offset, which is why
        // offset first adds the ascent.
        SetTextAlign(fDC, TA_BASELINE | ((flags & kPWTextCentre)  ? TA_CENTER
                                         : (flags & kPWTextRight) ? TA_RIGHT
                                                                  : TA_LEFT));
        const PWFont *font = fCurrentFont;
        const int32_t span = PWTextSpan(text, length);
        std::vector<wchar_t> units(256);
        // Worked example with ascent 10, descent 3 and leading 2: the first baseline is y + 10 and
        // offset ends at 13; the second baseline is y + 25 and offset ends at 28, the block's
        // height. An empty span skips the loop.
        for (int32_t start = 0, line = 0; span > 0 && start >= 0; ++line) {
            int32_t next;
            const int32_t end = PWTextLineEnd(text, span, start, &next);
            offset += (line ? font->fLeading : 0) + font->fAscent;
            // Each line is decoded twice: first for the unit count, growing the reused buffer if
            // needed, then into the buffer.
            const int n = PWDecodeText(text + start, end - start, kPWEncodingUTF8, nullptr, 0, true);
            if ((size_t)n + 1 > units.size())
                units.resize((size_t)n + 1);
            PWDecodeText(text + start, end - start, kPWEncodingUTF8, units.data(), n, true);
            if (outRects) {
                SIZE extent = {0, 0};
                // Widths are measured only when rectangles are asked for; an empty line adds
                // height but no width.
                if (n > 0 && GetTextExtentPoint32W(fDC, units.data(), n, &extent) && extent.cx > widest)
                    widest = extent.cx;
            }
            if (!(flags & kPWTextMeasureOnly))
                TextOutW(fDC, x, y + offset, units.data(), n);
            offset += font->fDescent;
            start = next;
        }
        if (!(flags & kPWTextMeasureOnly))
            GdiFlush();  // the pixels are read directly next
    }
    if (outRects) {
        const int32_t left = AlignedLeft(flags, x, widest);
        // Both rectangles receive the same block.
        outRects[0] = outRects[1] = PWRect{left, y, left + widest, y + offset};
    }
}

void PWDIBImage::MeasureString(const PWString &text, int32_t *width, int32_t *height)
{
    PWRect rects[2];
    // Measures with left alignment from (0, 0), so the rectangle's size is the widest line by the
    // summed line heights.
    DrawTextLines(text.Text(), text.Length(), 0, 0, rects, kPWTextMeasureOnly | kPWTextLeft, nullptr);
    if (width)
        *width = rects[0].right - rects[0].left;
    if (height)
        *height = rects[0].bottom - rects[0].top;
}

// A new DIB forgets the draw colour, which the text is laid on.
void PWDIBImage::ResizeKeepingDrawColor(int32_t width, int32_t height)
{
    const PWColor32 colour = fDrawColor;
    // Sizes below 1 become 1.
    Allocate(width > 1 ? width : 1, height > 1 ? height : 1, 32);
    SetDrawColor(colour);
}

void PWDIBImage::DrawString(const PWTextRequest &request)
{
    if (!request.text)
        return;
    const PWColor32 colour = request.colour ? *request.colour : PWColor32{255, 255, 255, 255};
    uint32_t flags = request.flags;
    // Text with no alignment bit is drawn left aligned.
    if (!AlignmentOf(flags))
        flags |= kPWTextLeft;
    const uint32_t effects = kPWTextShadow | kPWTextGlow | kPWTextStrongGlow;
    // Opaque text with kPWTextBlend and no effect is drawn by GDI straight into this image;
    // everything else goes through a scratch image.
    if ((flags & kPWTextBlend) && colour.alpha == 255 && !(flags & effects)) {
        int32_t x = request.x, y = request.y;
        // Resizing makes the image exactly the text's size, filled with the draw colour. The
        // anchor moves to the aligned x inside it, with the top at 0.
        if (flags & kPWTextResizeTarget) {
            int32_t w = 0, h = 0;
            MeasureString(*request.text, &w, &h);
            ResizeKeepingDrawColor(w, h);
            FillPixMapRect(&fPixMap, &fDrawColor, &fBounds);
            x = (flags & kPWTextCentre) ? w / 2 : (flags & kPWTextRight) ? w : 0;
            y = 0;
        }
        DrawTextLines(request.text->Text(), request.text->Length(), x, y, request.outRects, flags, &colour);
        return;
    }
    PWDIBImage *scratch = request.scratch;
    PWDIBImage *temporary = nullptr;
    // A missing scratch, or this image itself, is replaced by a temporary image.
    // DrawTextWithEffect draws into the scratch and blits it into this image, which it may resize
    // first.
    if (!scratch || scratch == this)
        scratch = temporary = new PWDIBImage();
    DrawTextWithEffect(*request.text, request.x, request.y, flags, scratch, colour, request.outRects);
    if (temporary)
        temporary->Release();
}

void PWDIBImage::DrawTextWithEffect(const PWString &text, int32_t x, int32_t y, uint32_t flags,
                                    PWDIBImage *scratch, const PWColor32 &colour, PWRect *outRects)
{
    // Shadow wins over glow, and glow over strong glow.
    const int effect = (flags & kPWTextShadow) ? 1 : (flags & kPWTextGlow) ? 2 : (flags & kPWTextStrongGlow) ? 3 : 0;
    if (!fCurrentFont || !scratch)
        return;
    const PWFont *font = fCurrentFont;
    // The scratch needs the same font to measure and draw; without it nothing is drawn.
    if (!scratch->SelectFont(font->fFace, font->fSize, font->fStyle))
        return;
    const float radius = effect ? kEffectFactor[effect] * (float)font->fSize : 0.0f;
    // The margin around the text is six blur radii plus one. Example: size 20 with glow gives
    // radius 2.26 and margin ceil(14.56) = 15.
    const int32_t margin = effect ? (int32_t)ceil(radius * 6.0f + 1.0f) : 0;

    int32_t w = 0, h = 0;
    scratch->MeasureString(text, &w, &h);
    const int32_t bw = w + 2 * margin, bh = h + 2 * margin;
    int32_t left, top;
    if (flags & kPWTextResizeTarget) {
        ResizeKeepingDrawColor(bw, bh);
        PWColor32 clear = fDrawColor;
        clear.alpha = 0;
        FillPixMapRect(&fPixMap, &clear, &fBounds);
        left = top = 0;
    } else {
        // The margins are placed so that the text box starts at x for left text, ends at x for
        // right text, and is centred on x for centred text.
        left = (flags & kPWTextCentre) ? x - bw / 2 : (flags & kPWTextRight) ? x - w - margin : x - margin;
        top = y - margin;
    }
    if (outRects) {
        // outRects[0] is the box with margins, and outRects[1] the text alone inside it.
        outRects[0] = PWRect{left, top, left + bw, top + bh};
        outRects[1] = PWRect{left + margin, top + margin, left + margin + w, top + margin + h};
    }
    if ((flags & kPWTextMeasureOnly) || w <= 0 || h <= 0)
        return;

    // With an effect the text goes to a lower half and the result to the upper.
    const int32_t areaHeight = effect ? 2 * bh : bh;
    const PWPixMap *map = scratch->GetPixMap();
    if (map->depth != 32 || map->width < bw || map->height < areaHeight)
        scratch->Allocate(map->width > bw ? map->width : bw, map->height > areaHeight ? map->height : areaHeight, 32);
    if (!map->pixels || map->depth != 32)
        return;
    scratch->SetDrawColor(fDrawColor);
    // Only the bw columns in use are cleared, in both halves when there is an effect.
    for (int32_t row = 0; row < areaHeight; ++row)
        memset(scratch->RowAddress(row), 0, (size_t)bw * 4);
    const PWColor32 white = {255, 255, 255, 255};
    const uint32_t alignment = AlignmentOf(flags);
    // GDI anchors centred and right text at its middle or right end, so x moves w / 2 or w into
    // the box. y is the text's top, since DrawTextLines adds the ascent.
    const int32_t textX = margin + ((alignment & kPWTextCentre) ? w / 2 : (alignment & kPWTextRight) ? w : 0);
    const int32_t textY = effect ? bh + margin : margin;
    scratch->DrawTextLines(text.Text(), text.Length(), textX, textY, nullptr, alignment, &white);

    // alpha + 1, or 0 when alpha is 0: alpha 255 gives the full 256, and alpha 0 makes the text
    // invisible.
    const int alphaScale = colour.alpha ? colour.alpha + 1 : 0;
    const PWRect box = {0, 0, bw, bh};
    if (!effect) {
        // Without an effect, the white text in rows 0..bh goes to ApplyAlphaEffect with the text
        // colour and alphaScale.
        scratch->ApplyAlphaEffect(kPWAlphaFromLuma | kPWAlphaSet | kPWAlphaReplaceColour, 0, alphaScale, &box,
                                  &colour);
    } else {
        // Coverage, one byte a pixel, packed at the start of the lower half;
        // its blur right after it. Both fit: a row holds 4 x bw bytes.
        uint8_t *coverage = scratch->RowAddress(bh);
        const int64_t count = (int64_t)bw * bh;
        uint8_t *blurred = coverage + count;
        // White text has equal channels, so blue alone gives the coverage.
        for (int32_t row = 0; row < bh; ++row) {
            const uint8_t *p = scratch->RowAddress(bh + row);
            uint8_t *out = coverage + (int64_t)row * bw;
            for (int32_t i = 0; i < bw; ++i)
                out[i] = p[4 * i];  // blue; writes never pass the reads
        }
        PWGaussianBlur8(radius, kEffectGain[effect], bw, bh, 0, coverage, 1, bw, blurred, 1, bw);
        // Per channel the effect colour plus g x (text - effect) / 255 in
        // 22-bit fixed point, exact at g = 0 and g = 255 both ways.
        const PWColor32 &shade = fDrawColor;
        const int32_t text3[3] = {colour.blue, colour.green, colour.red};
        const int32_t shade3[3] = {shade.blue, shade.green, shade.red};
        int64_t k[3];
        for (int c = 0; c < 3; ++c)
            k[c] = (int64_t)(text3[c] - shade3[c]) * (1 << 22) / 255 + 1;
        for (int32_t row = 0; row < bh; ++row) {
            uint8_t *p = scratch->RowAddress(row);
            const uint8_t *g = coverage + (int64_t)row * bw;
            const uint8_t *u = blurred + (int64_t)row * bw;
            for (int32_t i = 0; i < bw; ++i, p += 4) {
                // Colour follows only the sharp coverage g, so the halo takes fDrawColor while the
                // glyphs take the text colour. Alpha is sharp plus blurred coverage, capped at 255
                // and scaled by alphaScale. Where both are 0, the pixel is fully transparent.
                const int32_t sum = g[i] + u[i];
                if (sum == 0) {
                    p[0] = p[1] = p[2] = p[3] = 0;
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                    p[c] = (uint8_t)(shade3[c] + ((g[i] * k[c]) >> 22));
                p[3] = (uint8_t)(((sum < 255 ? sum : 255) * alphaScale) >> 8);
            }
        }
    }
    // Only the upper bh rows are blitted: blended when kPWTextBlend is set, alpha-copied
    // otherwise.
    BlitPixMap(scratch->GetPixMap(), &fPixMap, &box, left, top, (flags & kPWTextBlend) ? kPWBlitBlend : kPWBlitAlphaCopy,
               1.0f);
}
