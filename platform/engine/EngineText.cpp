/*
 * Turns a wide string into an anti-aliased coverage mask for EngineScene, drawn with GDI into a
 * temporary canvas. EngineText keeps the text and one rendered mask, redrawing only when the text,
 * pixel height, weight or width limit changes; FitText first shortens what does not fit with an
 * ellipsis. EngineWideFromUTF8 brings host UTF-8 into the wide form SetText takes.
 */
#include "platform/engine/EngineText.h"

#include "platform/engine/EngineCanvas.h"

#include <windows.h>

#include <string.h>

#include <vector>

static const int kMaxMaskWidth = EngineCanvas::kMaxSide;

void EngineText::SetText(const std::wstring &text)
{
    if (text != fText) {
        fText = text;
        fValid = false;
    }
}

// The longest start of the text that fits maxWidth with an ellipsis after it;
// slack is room kept for glyphs that reach past the measured extent.
static std::wstring FitText(HDC dc, const std::wstring &text, int maxWidth, int slack)
{
    SIZE extent;
    if (GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &extent) && extent.cx + slack <= maxWidth)
        return text;
    size_t lo = 0, hi = text.size();
    // Binary search for the longest prefix that fits: lo always fits and mid rounds up, so lo =
    // mid moves on. With 11 characters the first try keeps 6, then 9 if that fits or 3 if not; if
    // none fits, only the ellipsis is left.
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        std::wstring candidate = text.substr(0, mid) + L"\x2026";
        if (GetTextExtentPoint32W(dc, candidate.c_str(), (int)candidate.size(), &extent) &&
            extent.cx + slack <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    size_t keep = lo;
    // Spaces before the cut are dropped so the ellipsis follows a word.
    while (keep > 0 && text[keep - 1] == L' ')
        --keep;
    return text.substr(0, keep) + L"\x2026";
}

static bool RenderMask(const std::wstring &text, int pixelHeight, bool bold, int maxWidth, EngineTextMask *mask)
{
    EngineCanvas canvas;
    HDC dc = canvas.DC();
    if (!dc)
        return false;
    // A negative height asks GDI for a character height of pixelHeight, internal leading excluded.
    HFONT font = CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    // The stock GUI font stands in when CreateFontW fails.
    HGDIOBJ oldFont = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics = {};
    bool ok = GetTextMetricsW(dc, &metrics) != 0;
    const int height = metrics.tmHeight;
    // Anti-aliased glyphs may reach a little past the measured extent: the mask
    // gets room for that and is trimmed to what was drawn.
    const int slack = height / 2 + 2;
    const std::wstring shown = FitText(dc, text, maxWidth, slack);
    SIZE extent = {0, 0};
    ok = ok && GetTextExtentPoint32W(dc, shown.c_str(), (int)shown.size(), &extent);
    const int width = extent.cx + slack < maxWidth ? extent.cx + slack : maxWidth;
    ok = ok && canvas.Resize(width, height);
    if (ok) {
        // White text on a zeroed canvas makes the brightest of blue, green and red each pixel's
        // coverage; GdiFlush finishes GDI's drawing before the bits are read.
        memset(canvas.Bits(), 0, (size_t)width * height * 4);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 0, 0, shown.c_str(), (int)shown.size());
        GdiFlush();
        const uint8_t *p = canvas.Bits();
        int used = 0;
        std::vector<uint8_t> coverage((size_t)width * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, p += 4) {
                uint8_t c = p[0] > p[1] ? p[0] : p[1];
                c = c > p[2] ? c : p[2];
                coverage[(size_t)y * width + x] = c;
                // used ends as one past the rightmost drawn column; nothing drawn gives width 0,
                // which Mask treats as no mask.
                if (c && x >= used)
                    used = x + 1;
            }
        }
        mask->width = used;
        mask->height = height;
        mask->coverage.resize((size_t)used * height);
        // Rows are copied one by one since their length shrinks from width to used.
        for (int y = 0; y < height; ++y)
            memcpy(&mask->coverage[(size_t)y * used], &coverage[(size_t)y * width], used);
        mask->BuildRuns();
    }
    SelectObject(dc, oldFont);
    if (font)
        DeleteObject(font);
    return ok;
}

const EngineTextMask *EngineText::Mask(int pixelHeight, bool bold, int maxWidth)
{
    // Widths are capped at the canvas's largest side.
    if (maxWidth > kMaxMaskWidth)
        maxWidth = kMaxMaskWidth;
    if (fText.empty() || pixelHeight <= 0 || maxWidth <= 0)
        return nullptr;
    if (!fValid || pixelHeight != fHeight || bold != fBold || maxWidth != fMaxWidth) {
        fHeight = pixelHeight;
        fBold = bold;
        fMaxWidth = maxWidth;
        fMask = EngineTextMask();
        // A failure is not retried every frame: only a new text or size tries again.
        if (!RenderMask(fText, pixelHeight, bold, maxWidth, &fMask))
            fMask = EngineTextMask();
        fValid = true;
    }
    // The pointer is to this object's own mask, whose content a later call with other text or
    // parameters replaces.
    return fMask.width > 0 ? &fMask : nullptr;
}

std::wstring EngineWideFromUTF8(const char *text, int length, int maxBytes)
{
    if (!text)
        return std::wstring();
    // A negative length means up to the first NUL, searched no further than maxBytes.
    if (length < 0) {
        length = 0;
        while (length < maxBytes && text[length])
            ++length;
    }
    if (length > maxBytes)
        length = maxBytes;
    // The first conversion only measures, the second writes.
    int units = length > 0 ? MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0) : 0;
    std::wstring out(units > 0 ? units : 0, L' ');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, text, length, &out[0], units);
    // Control characters below 32, such as tab and newline, become spaces.
    for (wchar_t &c : out) {
        if (c < 32)
            c = L' ';
    }
    return out;
}
