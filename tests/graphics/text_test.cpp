// Text on DIB images against GDI itself: extents from GetTextExtentPoint32W
// and metrics from GetTextMetricsW of fonts the test makes on its own DC, and
// the glow checked against a composition built from the test's own TextOutW.
#include <windows.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWStringList.h"
#include "framework/signal/PWSignalKernels.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWFont.h"
#include "tests/graphics/image_test_support.h"

namespace {

// Short name for the test image holder, which owns an image and releases it.
template <class T> using Ref = PWTestImageRef<T>;

// A font and DC of the test's own, made as the text code is documented to.
struct GdiFont {
    // Memory DC owned by the struct. The font is selected into it, so extents and metrics come
    // from GDI itself.
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font;
    TEXTMETRICW metrics = {};
    // A negative height asks GDI for a character height of size pixels, not a cell height. Metrics
    // are read once, right after selection.
    GdiFont(const wchar_t *face, int size, int quality)
        : font(CreateFontW(-size, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           quality, DEFAULT_PITCH, face))
    {
        SelectObject(dc, font);
        GetTextMetricsW(dc, &metrics);
    }
    // The DC is deleted before the font, so the font is no longer selected into a live DC when it
    // is deleted.
    ~GdiFont()
    {
        DeleteDC(dc);
        DeleteObject(font);
    }
    // Pixel width of text as one line, the figure each measured width is compared with.
    int Width(const wchar_t *text) const
    {
        SIZE s = {};
        GetTextExtentPoint32W(dc, text, (int)wcslen(text), &s);
        return s.cx;
    }
};

const int kSize = 16;

// Returns the font id; the tests treat 0 as failure.
int32_t SelectTahoma(PWDIBImage *image, int32_t size = kSize, uint32_t style = 0)
{
    return image->SelectFont(PWString("Tahoma"), size, style);
}

}  // namespace

// Width is the widest line. Height is n lines of ascent plus descent, with n - 1 external
// leadings. CR LF and LF CR each make one break, a lone CR breaks too, and blank lines count. For
// "A\n\nB", 3 lines give 3 x line + 2 x leading; empty text gives 0.
TEST(Text, WidthsAndHeightsFollowGDI)
{
    Ref<PWDIBImage> image;
    ASSERT_NE(SelectTahoma(image.image), 0);
    GdiFont gdi(L"Tahoma", kSize, ANTIALIASED_QUALITY);
    const int line = gdi.metrics.tmAscent + gdi.metrics.tmDescent, leading = gdi.metrics.tmExternalLeading;
    struct Case {
        const char *text;
        int lines;
        const wchar_t *widest;
    };
    const Case kCases[] = {
        {"Hello, world", 1, L"Hello, world"},
        {"A\r\nBBB", 2, L"BBB"},
        {"A\n\rBBB", 2, L"BBB"},
        {"AAAA\rB", 2, L"AAAA"},
        {"A\n\nB", 3, L"A"},
        {"\n\n", 3, L""},
        {"A\r\n\r\nB", 3, L"A"},
        {"x\xC3\xA9\xE2\x82\xAC", 1, L"x\u00e9\u20ac"},  // UTF-8 in, UTF-16 to GDI
        {"", 0, L""},
    };
    for (const Case &c : kCases) {
        int32_t w = -1, h = -1;
        image->MeasureString(PWString(c.text), &w, &h);
        EXPECT_EQ(w, gdi.Width(c.widest)) << c.text;
        EXPECT_EQ(h, c.lines ? c.lines * line + (c.lines - 1) * leading : 0) << c.text;
    }
    // An explicit length stops the text, as does a NUL within it.
    PWRect rects[2];
    // Length 11 spans "Hello\0World", but the NUL ends the text first, so only "Hello" is
    // measured.
    image->DrawTextLines("Hello\0World", 11, 0, 0, rects, kPWTextMeasureOnly, nullptr);
    EXPECT_EQ(rects[0].right, gdi.Width(L"Hello"));
    // Length 3 cuts "Hello" to "Hel". Without an effect both rectangles agree, so rects[1] serves
    // as well.
    image->DrawTextLines("Hello", 3, 0, 0, rects, kPWTextMeasureOnly, nullptr);
    EXPECT_EQ(rects[1].right, gdi.Width(L"Hel"));
}

// Face, size and style together pick the id, with the face compared in any case; changing size or
// style gives a new id. Selecting, and also HasFont on a known id, makes that font current. An
// unknown id falls back to the size-12 default.
TEST(Text, OneIdPerFaceSizeAndStyle)
{
    Ref<PWDIBImage> image;
    const int32_t a = SelectTahoma(image.image);
    ASSERT_NE(a, 0);
    EXPECT_EQ(SelectTahoma(image.image), a);
    EXPECT_EQ(image->SelectFont(PWString("TAHOMA"), kSize, 0), a);  // faces match in any case
    const int32_t bold = SelectTahoma(image.image, kSize, kPWFontBold), larger = SelectTahoma(image.image, 20);
    EXPECT_NE(bold, a);
    EXPECT_NE(larger, a);
    EXPECT_NE(bold, larger);
    EXPECT_EQ(image->GetCurrentFont()->fId, larger);
    EXPECT_TRUE(image->HasFont(a));
    EXPECT_EQ(image->GetCurrentFont()->fId, a);
    EXPECT_FALSE(image->HasFont(larger + 1000));
    EXPECT_EQ(image->FindFontById(bold)->fStyle, (uint32_t)kPWFontBold);
    // An unknown id selects the default face instead.
    PWFont *fallback = image->SelectFontById(larger + 1000);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->fSize, 12);

    // Another image has its own table but the ids are the process's.
    Ref<PWDIBImage> other;
    // The same key on a second image gets an id different from a on the first.
    const int32_t b = SelectTahoma(other.image);
    EXPECT_NE(b, a);
    EXPECT_EQ(SelectTahoma(other.image), b);
}

TEST(Text, ReallocationKeepsTheFontAndForgetsTheDefault)
{
    Ref<PWDIBImage> image;
    PWFont *def = image->SelectDefaultFont();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->fSize, 12);
    const int32_t defaultId = def->fId;
    const int32_t id = SelectTahoma(image.image);
    // Allocating pixels after fonts were chosen must keep the current font, so text measured
    // afterwards still matches GDI.
    ASSERT_EQ(image->Allocate(50, 20, 32), 0);
    ASSERT_NE(image->GetCurrentFont(), nullptr);
    EXPECT_EQ(image->GetCurrentFont()->fId, id);
    GdiFont gdi(L"Tahoma", kSize, ANTIALIASED_QUALITY);
    int32_t w = 0;
    image->MeasureString(PWString("measure me"), &w, nullptr);
    EXPECT_EQ(w, gdi.Width(L"measure me"));  // the DC really has it
    // The default is found again by its key, with the same id.
    EXPECT_EQ(image->SelectDefaultFont()->fId, defaultId);
}

// Centring at x 100 puts the block's left edge at 100 - wide / 2 (integer division). The block is
// as wide as the widest line. Its bottom is two lines plus one leading below y 7. Right alignment
// ends the block at x, so its left edge is 150 - wide.
TEST(Text, AlignmentAndRectangles)
{
    Ref<PWDIBImage> image;
    ASSERT_EQ(image->Allocate(200, 80, 32), 0);
    ASSERT_NE(SelectTahoma(image.image), 0);
    GdiFont gdi(L"Tahoma", kSize, ANTIALIASED_QUALITY);
    const int wide = gdi.Width(L"a longer line"), line = gdi.metrics.tmAscent + gdi.metrics.tmDescent;
    PWRect rects[2];
    image->DrawTextLines("ab\na longer line", -1, 100, 7, rects, kPWTextCentre, nullptr);
    EXPECT_EQ(rects[0].left, 100 - wide / 2);
    EXPECT_EQ(rects[0].right, 100 - wide / 2 + wide);
    EXPECT_EQ(rects[0].top, 7);
    EXPECT_EQ(rects[0].bottom, 7 + 2 * line + gdi.metrics.tmExternalLeading);
    EXPECT_EQ(memcmp(&rects[0], &rects[1], sizeof rects[0]), 0);
    image->DrawTextLines("ab\na longer line", -1, 150, 0, rects, kPWTextRight, nullptr);
    EXPECT_EQ(rects[0].left, 150 - wide);

    // Drawn pixels lie inside the reported block, and some were drawn.
    Ref<PWDIBImage> clean;
    ASSERT_EQ(clean->Allocate(200, 80, 32), 0);
    ASSERT_NE(SelectTahoma(clean.image), 0);
    const PWColor32 red = {0, 0, 255, 255};
    // Every coloured pixel of the red text must fall inside rects[0]. Its low 16 bits must be
    // zero, so only the red channel is set. More than 20 inside shows text was really drawn.
    clean->DrawTextLines("ab\na longer line", -1, 100, 7, rects, kPWTextCentre, &red);
    int inside = 0, outside = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 200; ++x)
            if (Word(clean.image, x, y) & 0xFFFFFF) {
                const bool in = x >= rects[0].left && x < rects[0].right && y >= rects[0].top && y < rects[0].bottom;
                (in ? inside : outside)++;
                EXPECT_EQ(Word(clean.image, x, y) & 0xFFFF, 0u) << "only red is drawn";
            }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST(Text, ShadowOfATwentyPixelFontHasAnElevenPixelMargin)
{
    Ref<PWDIBImage> image;
    ASSERT_EQ(image->Allocate(300, 100, 32), 0);
    ASSERT_NE(SelectTahoma(image.image, 20), 0);
    GdiFont gdi(L"Tahoma", 20, ANTIALIASED_QUALITY);
    const int w = gdi.Width(L"Shadow"), h = gdi.metrics.tmAscent + gdi.metrics.tmDescent;
    PWRect rects[2];
    // Fields are text, x, y, flags, scratch, colour and rects. The text is set afterwards because
    // the request is built before the string.
    PWTextRequest request = {nullptr, 40, 30, kPWTextShadow | kPWTextMeasureOnly, nullptr, nullptr, rects};
    const PWString text("Shadow");
    request.text = &text;
    image->DrawString(request);
    // sigma 0.08 x 20 = 1.6, margin ceil(6 x 1.6 + 1) = 11.
    EXPECT_EQ(rects[0].left, 40 - 11);
    EXPECT_EQ(rects[0].top, 30 - 11);
    EXPECT_EQ(rects[0].right, 40 + w + 11);
    EXPECT_EQ(rects[0].bottom, 30 + h + 11);
    // rects[1] is the text box alone at 40, 30, without the shadow margin.
    EXPECT_EQ(rects[1].left, 40);
    EXPECT_EQ(rects[1].bottom, 30 + h);
    // Measuring alone draws nothing.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(Word(image.image, x, y), 0u);
}

// A fully opaque colour draws without the scratch, which then still has no pixels. Alpha 254 makes
// the draw allocate it.
TEST(Text, OpaqueBlendDrawsDirectlyAndTranslucentGoesThroughTheScratch)
{
    Ref<PWDIBImage> image, scratch;
    ASSERT_EQ(image->Allocate(120, 40, 32), 0);
    ASSERT_NE(SelectTahoma(image.image), 0);
    const PWString text("Direct");
    PWColor32 colour = {0, 255, 0, 255};
    PWTextRequest request = {&text, 5, 5, kPWTextBlend, scratch.image, &colour, nullptr};
    image->DrawString(request);
    EXPECT_EQ(scratch->GetPixels(), nullptr);
    colour.alpha = 254;
    image->DrawString(request);
    EXPECT_NE(scratch->GetPixels(), nullptr);
    // Without an effect the scratch is the box size, no taller.
    GdiFont gdi(L"Tahoma", kSize, ANTIALIASED_QUALITY);
    // Without an effect the scratch is one line, ascent plus descent, tall.
    EXPECT_EQ(scratch->GetBounds()->bottom, gdi.metrics.tmAscent + gdi.metrics.tmDescent);
}

// An image with no pixels is resized to the text's extent, and the rest is filled with the draw
// colour.
TEST(Text, ResizeTargetFitsTheText)
{
    Ref<PWDIBImage> image;
    ASSERT_NE(SelectTahoma(image.image), 0);
    GdiFont gdi(L"Tahoma", kSize, ANTIALIASED_QUALITY);
    const PWString text("Fit me");
    const PWColor32 white = {255, 255, 255, 255};
    image->SetDrawColor(PWColor32{10, 20, 30, 255});
    PWTextRequest request = {&text, 0, 0, kPWTextBlend | kPWTextResizeTarget, nullptr, &white, nullptr};
    image->DrawString(request);
    EXPECT_EQ(image->GetBounds()->right, gdi.Width(L"Fit me"));
    EXPECT_EQ(image->GetBounds()->bottom, gdi.metrics.tmAscent + gdi.metrics.tmDescent);
    // PWColor32 {10, 20, 30} reads back as 0x1E140A, so the fields run blue, green, red in the
    // low-to-high bytes of a pixel word.
    EXPECT_EQ(Word(image.image, 0, 0) & 0xFFFFFF, 0x1E140Au);  // the draw colour behind the text
}

TEST(Text, BlackGlowOnWhiteMatchesAModelFromGDI)
{
    Ref<PWDIBImage> image, scratch;
    const int kW = 160, kH = 60;
    ASSERT_EQ(image->Allocate(kW, kH, 32), 0);
    const PWColor32 white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    FillPixMapRect(image->GetPixMap(), &white, image->GetBounds());
    image->SetDrawColor(white);
    ASSERT_NE(SelectTahoma(image.image, 20), 0);
    const PWString text("Glow");
    PWRect rects[2];
    PWTextRequest request = {&text, 30, 20, kPWTextGlow | kPWTextBlend, scratch.image, &black, rects};
    // Twice, on a fresh white: the second reuses the scratch as the first left it.
    image->DrawString(request);
    FillPixMapRect(image->GetPixMap(), &white, image->GetBounds());
    image->DrawString(request);

    // The model: white text on black by TextOutW in a DIB of our own.
    GdiFont gdi(L"Tahoma", 20, ANTIALIASED_QUALITY);
    const int w = gdi.Width(L"Glow"), h = gdi.metrics.tmAscent + gdi.metrics.tmDescent;
    // sigma = 0.113 x 20 = 2.26, so the margin c = ceil(2.26 x 6 + 1) = ceil(14.56) = 15. The box
    // is then w + 30 by h + 30.
    const float sigma = 0.113f * 20;
    const int c = (int)ceil(sigma * 6.0f + 1.0f), bw = w + 2 * c, bh = h + 2 * c;
    ASSERT_EQ(rects[0].right - rects[0].left, bw);
    // The box must lie fully inside the image so that every model pixel has an image pixel to
    // compare with.
    ASSERT_TRUE(rects[0].left >= 0 && rects[0].top >= 0 && rects[0].left + bw <= kW && rects[0].top + bh <= kH);
    BITMAPINFO info = {};
    // A negative height makes the DIB top-down, so row y starts at y x bw x 4 bytes.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), bw, -bh, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(gdi.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HGDIOBJ old = SelectObject(gdi.dc, dib);
    memset(bits, 0, (size_t)bw * bh * 4);
    SetBkMode(gdi.dc, TRANSPARENT);
    SetTextColor(gdi.dc, RGB(255, 255, 255));
    SetTextAlign(gdi.dc, TA_BASELINE | TA_LEFT);
    // Baseline alignment at c + ascent puts the top of the text cell at c, matching the box's
    // margin.
    TextOutW(gdi.dc, c, c + gdi.metrics.tmAscent, L"Glow", 4);
    // Flushes GDI's pending drawing so the text is in the bits before they are read.
    GdiFlush();
    std::vector<uint8_t> g((size_t)bw * bh), u(g.size());
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = ((const uint8_t *)bits)[4 * i];
    SelectObject(gdi.dc, old);
    DeleteObject(dib);
    PWGaussianBlur8(sigma, 1.3f, bw, bh, 0, g.data(), 1, bw, u.data(), 1, bw);

    int covered = 0, halo = 0, edge = 0;
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const int gi = g[(size_t)y * bw + x], ui = u[(size_t)y * bw + x];
            // Black over white: each channel 255 + g x (0 - 255) / 255.
            const int k = (int)((int64_t)-255 * (1 << 22) / 255 + 1);
            const int channel = 255 + (int)(((int64_t)gi * k) >> 22);
            // Alpha is coverage plus blur, capped at 255; the x 256 >> 8 leaves it unchanged. A
            // pixel that neither touches must be the all-zero word.
            const int alpha = gi + ui ? ((gi + ui < 255 ? gi + ui : 255) * 256) >> 8 : 0;
            const uint32_t want = gi + ui ? (uint32_t)alpha << 24 | (uint32_t)channel * 0x010101u : 0;
            ASSERT_EQ(Word(scratch.image, x, y), want) << x << "," << y;
            // In the image: white where nothing covers, black where all does.
            const uint32_t got = Word(image.image, rects[0].left + x, rects[0].top + y) & 0xFFFFFF;
            // Full coverage must be black and no coverage white. A halo pixel is one the blur
            // reached outside the glyph. Partial coverage must be a grey strictly between the two.
            if (gi == 255) {
                EXPECT_EQ(got, 0u);
                covered++;
            } else if (gi == 0) {
                EXPECT_EQ(got, 0xFFFFFFu);
                halo += ui > 0;
            } else {
                EXPECT_TRUE(got > 0 && got < 0xFFFFFF && got % 0x010101 == 0) << std::hex << got;
                edge++;
            }
        }
    EXPECT_GT(covered, 10);
    EXPECT_GT(halo, 10);
    EXPECT_GT(edge, 10);
    // The scratch held the coverage below the result: twice the box height.
    EXPECT_GE(scratch->GetBounds()->bottom, 2 * bh);
}

TEST(Text, FontListsAndFaces)
{
    // The second argument is a length: 6 takes all of "tahoma", matched in any case. An empty face
    // is never found.
    EXPECT_TRUE(FontExists("Tahoma", -1));
    EXPECT_TRUE(FontExists("tahoma", 6));
    EXPECT_FALSE(FontExists("Qzxv Imaginary Face", -1));
    EXPECT_FALSE(FontExists("", -1));
    PWString face;
    GetDefaultFaceName(&face);
    EXPECT_FALSE(face.IsEmpty());
    PWStringList list;
    const int32_t count = ListFontFamilies(&list);
    EXPECT_GT(count, 1);
    // Find answers non-zero when the name is listed, so both the default face and Tahoma must be
    // in the family list.
    EXPECT_NE(list.Find(face.Text(), face.Length(), false), 0);
    EXPECT_NE(list.Find("Tahoma", -1, false), 0);
    PWString all;
    EXPECT_EQ(FontFamiliesText(&all), count);
    // Each family in the text ends in a NUL, so the NUL count equals the family count and the last
    // character is a NUL.
    int nuls = 0;
    for (int i = 0; i < all.Length(); ++i)
        nuls += all.Text()[i] == 0;
    EXPECT_EQ(nuls, count);
    EXPECT_EQ(all.Text()[all.Length() - 1], 0);
}
