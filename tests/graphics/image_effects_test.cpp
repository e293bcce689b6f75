/*
 * Exercises the pixel effects of a memory image: dimming, alpha rules, palette-to-grey, masking,
 * red/blue swapping and thresholding. Each test allocates small images through ImageRef and fills
 * them with one known pixel. It then runs an effect and reads back a single pixel or a few, so
 * each expected value is traced by hand from the inputs. Pixels are read and written with memcpy
 * through PixelAddress, so the 16- and 32-bit accesses make no alignment assumption about row
 * addresses.
 */
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWImage.h"
#include "tests/graphics/image_test_support.h"

namespace {

// Reads the 16-bit pixel at x, y through memcpy, so the row address needs no particular alignment.
uint16_t Half(const PWImage *img, int x, int y)
{
    uint16_t v;
    memcpy(&v, img->PixelAddress(x, y), 2);
    return v;
}
void SetHalf(PWImage *img, int x, int y, uint16_t v) { memcpy(img->PixelAddress(x, y), &v, 2); }

// An image of one pixel value everywhere.
void Fill(PWImage *img, uint32_t value)
{
    // Copies the first depth / 8 bytes of value into every pixel; on a little-endian host those
    // are its low bytes.
    const PWPixMap *m = img->GetPixMap();
    for (int y = 0; y < m->height; y++)
        for (int x = 0; x < m->width; x++)
            memcpy(img->PixelAddress(x, y), &value, (size_t)m->depth / 8);
}

}  // namespace

TEST(Dim, ByDepth)
{
    // Each case fills a 3x2 image with before, dims all of it and expects after in every pixel.
    struct Case { int depth; float factor; uint32_t before, after; };
    const Case kCases[] = {
        {32, 0.5f, 0x4D5A6478, 0x4D2D323C},  // alpha kept, channels (128 c) >> 8
        {32, 1.0f, 0x4D5A6478, 0x4D5A6478},
        {32, 0.0f, 0x4D5A6478, 0x4D000000},
        {32, 7.0f, 0x4D5A6478, 0x4D5A6478},  // clamped to 1
        {32, -1.0f, 0x4D5A6478, 0x4D000000},
        {8, 0.25f, 200, 50},
        {8, 0.499f, 255, 127},  // f = floor(127.744 + 0.5) = 128
        // 16 bits: 5-bit channels widened, scaled and narrowed: 31 -> 255 -> 127 -> 15,
        // 16 -> 132 -> 66 -> 8, 1 -> 8 -> 4 -> 0.
        {16, 0.5f, 31 << 10 | 16 << 5 | 1, 15 << 10 | 8 << 5},
        {16, 1.0f, 0x7FFF, 0x7FFF},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.factor);
        ImageRef img;
        ASSERT_EQ(img->Allocate(3, 2, c.depth), 0);
        Fill(img.image, c.before);
        // Dim answers true here because every before value has at least one nonzero byte.
        EXPECT_TRUE(img->Dim(c.factor, nullptr));
        uint32_t got = 0;
        // The last pixel, (2, 1), is read so that a pass which stopped early would show as an
        // unchanged value.
        memcpy(&got, img->PixelAddress(2, 1), (size_t)c.depth / 8);
        EXPECT_EQ(got, c.after);
    }
}

TEST(Dim, AreaAndAnswer)
{
    ImageRef img;
    ASSERT_EQ(img->Allocate(4, 4, 32), 0);
    Fill(img.image, 0);
    // The answer says whether any pixel in the area had a nonzero byte; an all-zero image answers
    // false whatever the factor.
    EXPECT_FALSE(img->Dim(0.5f, nullptr));  // nothing was lit
    SetWord(img.image, 3, 3, 0xFF808080);
    // Clipped to the 4x4 image, this area is columns 0 to 2, so the pixel in column 3 is left out.
    const PWRect left = {-5, -5, 3, 10};
    EXPECT_FALSE(img->Dim(0.0f, &left));  // the lit pixel lies outside the area
    EXPECT_EQ(Word(img.image, 3, 3), 0xFF808080u);
    const PWRect corner = {3, 3, 9, 9};
    // Factor 0 clears the three colour bytes of the one pixel in the area and keeps its alpha.
    EXPECT_TRUE(img->Dim(0.0f, &corner));
    EXPECT_EQ(Word(img.image, 3, 3), 0xFF000000u);
    // An alpha-only pixel counts as lit.
    SetWord(img.image, 0, 0, 0x01000000);
    // Factor 1 leaves the pixels as they were, yet the answer is still true.
    EXPECT_TRUE(img->Dim(1.0f, nullptr));

    ImageRef rgb;
    ASSERT_EQ(rgb->Allocate(2, 2, 24), 0);
    Fill(rgb.image, 0x808080);
    // A 24-bit image is left unchanged and Dim answers false, even though its pixels are 0x80
    // grey.
    EXPECT_FALSE(rgb->Dim(0.0f, nullptr));
    EXPECT_EQ(rgb->PixelAddress(1, 1)[0], 0x80);
}

TEST(ApplyAlphaEffect, Rules)
{
    // The pixel: blue 30, green 60, red 90, alpha 100; its luma byte is
    // (54 x 90 + 183 x 60 + 19 x 30 + 127) >> 8 = 64.
    const uint32_t kPixel = 0x645A3C1E;
    // The first three fields land in bytes 0, 1 and 2 of the pixel, as the 0x..030201 results
    // show; the fourth never appears.
    const PWColor32 kColour = {1, 2, 3, 4};
    struct Case { const char *what; uint32_t flags; int a, b; bool colour; uint32_t after; };
    // Worked numbers: premultiply multiplies each colour byte by the old alpha 100 with t = 100 x
    // 257 = 25700, so 90 x 25700 >> 16 = 35 (0x23), and writes a = 200 as the new alpha. Max
    // channel takes the largest of 90, 60 and 30. The clamped case caps 64 + 250 = 314 at 255.
    const Case kCases[] = {
        {"luma plus a", 0x0A, 50, 256, false, 0x725A3C1E},                 // min(255, 114) x 256 >> 8
        {"luma plus a, clamped", 0x0A, 250, 256, false, 0xFF5A3C1E},
        {"luma plus a, colour", 0x1A, 50, 128, true, 0x39030201},         // 114 x 128 >> 8 = 57
        {"luma plus alpha", 0x02, 0, 128, false, 0x525A3C1E},              // 164 x 128 >> 8 = 82
        {"luma plus alpha, black", 0x12, 0, 256, false, 0xA4000000},
        {"premultiply", 0x20, 200, 0, false, 0xC823170B},                  // t = 25700: 35, 23, 11
        {"premultiply keeps the colour", 0x30, 7, 0, true, 0x0723170B},
        {"max channel", 0x01, 0, 0, false, 0x5A5A3C1E},
        {"max channel, colour", 0x11, 0, 0, true, 0x5A030201},
        {"set", 0x08, 33, 0, false, 0x215A3C1E},
        {"set wins over the curve", 0x0C, 33, 0, false, 0x215A3C1E},
        {"colour alone keeps alpha", 0x10, 33, 0, true, 0x64030201},
        {"curve at its middle", 0x04, 255, 64, false, 0x7F5A3C1E},        // 255.9 / 2
        {"curve far below", 0x04, 510, 0, false, 0x005A3C1E},
        {"curve far above", 0x04, 510, 255, false, 0xFF5A3C1E},
        {"no flags", 0x00, 9, 9, true, kPixel},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        ImageRef img;
        ASSERT_EQ(img->Allocate(2, 2, 32), 0);
        Fill(img.image, kPixel);
        // Every case runs over the whole 2x2 image; pixel (1, 1) stands for all four.
        img->ApplyAlphaEffect(c.flags, c.a, c.b, nullptr, c.colour ? &kColour : nullptr);
        EXPECT_EQ(Word(img.image, 1, 1), c.after) << std::hex << Word(img.image, 1, 1);
    }

    // Only the area, and only 32-bit images.
    ImageRef img;
    ASSERT_EQ(img->Allocate(3, 1, 32), 0);
    Fill(img.image, kPixel);
    // This area covers only the middle pixel of the 3x1 image, so the set rule with a = 0 clears
    // only that pixel's alpha.
    const PWRect middle = {1, 0, 2, 1};
    img->ApplyAlphaEffect(0x08, 0, 0, &middle, nullptr);
    EXPECT_EQ(Word(img.image, 0, 0), kPixel);
    EXPECT_EQ(Word(img.image, 1, 0), kPixel & 0xFFFFFF);
    EXPECT_EQ(Word(img.image, 2, 0), kPixel);
    ImageRef grey;
    ASSERT_EQ(grey->Allocate(4, 1, 8), 0);
    Fill(grey.image, 77);
    // An 8-bit image is left unchanged even with the set and colour flags.
    grey->ApplyAlphaEffect(0x18, 0, 0, nullptr, nullptr);
    EXPECT_EQ(grey->PixelAddress(3, 0)[0], 77);
}

TEST(PaletteToGrey, MapsIndicesToLuma)
{
    ImageRef img;
    ASSERT_EQ(img->Allocate(3, 1, 8), 0);
    // The pixels hold palette indices 5, 6 and 5; the third lies outside the area used later.
    img->RowAddress(0)[0] = 5;
    img->RowAddress(0)[1] = 6;
    img->RowAddress(0)[2] = 5;
    // Grey ramp: nothing to do.
    img->PaletteToGrey(1, nullptr);
    EXPECT_EQ(img->RowAddress(0)[0], 5);

    uint32_t colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = 0xFF000000u | (uint32_t)i;
    colours[5] = 0xFF102030;  // luma byte (54 x 16 + 183 x 32 + 19 x 48 + 127) >> 8 = 30
    colours[6] = 0x00FFFFFF;  // 255, alpha ignored
    PWSetPalette(img->GetPixMap(), colours);
    img->PaletteToGrey(0, nullptr);  // flag bit 0 clear: nothing
    EXPECT_EQ(img->RowAddress(0)[0], 5);
    const PWRect first = {0, 0, 2, 1};
    // Each index in the area is replaced by the luma of its palette entry. The palette then
    // reverts to the grey ramp, which the stamp check confirms.
    img->PaletteToGrey(1, &first);
    EXPECT_EQ(img->RowAddress(0)[0], 30);
    EXPECT_EQ(img->RowAddress(0)[1], 255);
    EXPECT_EQ(img->RowAddress(0)[2], 5);  // outside the area
    EXPECT_FALSE(HasCustomPalette(img->GetPixMap()));
    EXPECT_EQ(img->GetPalette()->stamp, (uint32_t)kPWGreyPaletteStamp);
}

TEST(MultiplyByMask, Masks)
{
    ImageRef img, mask8, mask32;
    ASSERT_EQ(img->Allocate(3, 2, 32), 0);
    Fill(img.image, 0x80FF4020);
    ASSERT_EQ(mask8->Allocate(3, 2, 8), 0);
    Fill(mask8.image, 255);
    // A mask of 255 leaves every channel unchanged, since c x 255 / 255 = c.
    ASSERT_EQ(img->MultiplyByMask(mask8.image), 0);
    EXPECT_EQ(Word(img.image, 2, 1), 0x80FF4020u);

    // 8-bit mask: all four channels times m / 255, per channel.
    Fill(mask8.image, 128);
    ASSERT_EQ(img->MultiplyByMask(mask8.image), 0);
    // 0x80 x 128 / 255 = 64; 0xFF becomes 128, 0x40 becomes 32 and 0x20 becomes 16.
    EXPECT_EQ(Word(img.image, 2, 1), (uint32_t)(0x80 * 128 / 255) << 24 | 128u << 16 | (0x40 * 128 / 255) << 8 |
                                         (0x20 * 128 / 255));

    // 32-bit mask: channel by channel, over the common area only.
    ASSERT_EQ(mask32->Allocate(2, 1, 32), 0);
    Fill(mask32.image, 0x7F00FF33);
    Fill(img.image, 0xFFFFFFFF);
    ASSERT_EQ(img->MultiplyByMask(mask32.image), 0);
    EXPECT_EQ(Word(img.image, 1, 0), 0x7F00FF33u);
    EXPECT_EQ(Word(img.image, 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Word(img.image, 0, 1), 0xFFFFFFFFu);

    // A 24-bit image becomes 32-bit first (opaque), then takes the mask.
    ImageRef rgb;
    ASSERT_EQ(rgb->Allocate(3, 2, 24), 0);
    Fill(rgb.image, 0xFF8040);
    Fill(mask8.image, 51);
    // The 24-bit pixels gain alpha 255, so with mask 51 the alpha and the 0xFF byte become 51,
    // 0x80 becomes 25 and 0x40 becomes 12.
    ASSERT_EQ(rgb->MultiplyByMask(mask8.image), 0);
    EXPECT_EQ(rgb->GetPixMap()->depth, 32);
    EXPECT_EQ(Word(rgb.image, 2, 1), 51u << 24 | 51u << 16 | (0x80 * 51 / 255) << 8 | (0x40 * 51 / 255));

    // Other mask depths change nothing.
    ImageRef mask16;
    ASSERT_EQ(mask16->Allocate(3, 2, 16), 0);
    Fill(mask16.image, 0);
    Fill(img.image, 0x12345678);
    // A 16-bit mask of zeros would clear the pixel if it were applied; the unchanged value shows
    // it is ignored while the call still returns 0.
    ASSERT_EQ(img->MultiplyByMask(mask16.image), 0);
    EXPECT_EQ(Word(img.image, 0, 0), 0x12345678u);
}

TEST(CopySwapRedBlue, Copies)
{
    ImageRef src, dst, rgb;
    ASSERT_EQ(src->Allocate(3, 2, 32), 0);
    Fill(src.image, 0x11223344);
    SetWord(src.image, 2, 1, 0x00AABBCC);
    ASSERT_EQ(dst->Allocate(1, 1, 8), 0);
    // The 1x1 8-bit destination is reallocated to the source's 3x2 at 32 bits.
    ASSERT_EQ(dst->CopySwapRedBlue(src.image, false), 0);
    EXPECT_EQ(dst->GetPixMap()->depth, 32);
    EXPECT_EQ(dst->GetBounds()->right, 3);
    // Bytes 0 and 2 trade places and alpha is kept: 0x11223344 becomes 0x11443322.
    EXPECT_EQ(Word(dst.image, 0, 0), 0x11443322u);
    EXPECT_EQ(Word(dst.image, 2, 1), 0x00CCBBAAu);
    // With the flag set, alpha is forced to 0xFF, so the 0x00 alpha becomes 0xFF.
    ASSERT_EQ(dst->CopySwapRedBlue(src.image, true), 0);
    EXPECT_EQ(Word(dst.image, 2, 1), 0xFFCCBBAAu);
    // In place.
    ASSERT_EQ(src->CopySwapRedBlue(src.image, false), 0);
    EXPECT_EQ(Word(src.image, 2, 1), 0x00CCBBAAu);

    ASSERT_EQ(rgb->Allocate(3, 2, 24), 0);
    // A 24-bit source and an unallocated one are both refused with kPWErrParameter.
    EXPECT_EQ(dst->CopySwapRedBlue(rgb.image, false), kPWErrParameter);
    ImageRef empty;
    EXPECT_EQ(dst->CopySwapRedBlue(empty.image, false), kPWErrParameter);
}

TEST(Threshold, ByDepth)
{
    {
        ImageRef img;
        ASSERT_EQ(img->Allocate(4, 1, 8), 0);
        const uint8_t values[4] = {0, 1, 5, 200};
        struct Case { int threshold; bool binary; uint8_t after[4]; };
        // A value equal to the threshold survives (5 at 5) and one below it is cleared (5 at 6).
        // Binary mode turns survivors into 255. Zero stays zero even at threshold 0.
        const Case kCases[] = {{0, false, {0, 1, 5, 200}}, {0, true, {0, 255, 255, 255}}, {6, false, {0, 0, 0, 200}},
                               {5, true, {0, 0, 255, 255}}, {1, false, {0, 1, 5, 200}}};
        for (const Case &c : kCases) {
            SCOPED_TRACE(testing::Message() << c.threshold << " " << c.binary);
            // The row is reset before each case because Threshold writes over it.
            memcpy(img->RowAddress(0), values, 4);
            EXPECT_EQ(img->Threshold(nullptr, c.threshold, c.binary), 0);
            EXPECT_EQ(memcmp(img->RowAddress(0), c.after, 4), 0);
        }
    }
    {
        // 16 bits: the channels are widened to bytes before the luma meets the
        // threshold, so 5-bit 1, 1, 1 (bytes 8) passes a threshold of 5.
        ImageRef img;
        ASSERT_EQ(img->Allocate(2, 1, 16), 0);
        SetHalf(img.image, 0, 0, 1 << 10 | 1 << 5 | 1);
        SetHalf(img.image, 1, 0, 0);
        img->Threshold(nullptr, 5, false);
        EXPECT_EQ(Half(img.image, 0, 0), 1 << 10 | 1 << 5 | 1);
        img->Threshold(nullptr, 9, false);  // luma 8 is not above 8
        EXPECT_EQ(Half(img.image, 0, 0), 0);
        SetHalf(img.image, 0, 0, 31 << 10);
        // Binary mode at 16 bits sets every bit of a surviving pixel, while the black pixel stays
        // 0.
        img->Threshold(nullptr, 1, true);
        EXPECT_EQ(Half(img.image, 0, 0), 0xFFFF);
        EXPECT_EQ(Half(img.image, 1, 0), 0);
    }
    {
        ImageRef img;
        ASSERT_EQ(img->Allocate(3, 2, 32), 0);
        Fill(img.image, 0xFF0A0A0A);  // luma byte 10
        // Clipped to the image, this area is columns 1 and 2 of row 0.
        const PWRect right = {1, -3, 9, 1};
        img->Threshold(&right, 10, true);
        EXPECT_EQ(Word(img.image, 0, 0), 0xFF0A0A0Au);
        // Binary mode on a 32-bit pixel writes white with alpha 0.
        EXPECT_EQ(Word(img.image, 1, 0), 0x00FFFFFFu);
        EXPECT_EQ(Word(img.image, 2, 1), 0xFF0A0A0Au);  // below the area
        // Pixel (0, 0) has luma 10, which is below 11, so every byte including alpha becomes 0;
        // the white pixel passes.
        img->Threshold(nullptr, 11, false);
        EXPECT_EQ(Word(img.image, 0, 0), 0u);
        EXPECT_EQ(Word(img.image, 1, 0), 0x00FFFFFFu);
        const PWRect empty = {2, 0, 2, 2};
        Fill(img.image, 0x01010101);
        // A zero-width area changes nothing, even with a threshold that every pixel would fail.
        img->Threshold(&empty, 200, false);
        EXPECT_EQ(Word(img.image, 2, 0), 0x01010101u);
    }
}
