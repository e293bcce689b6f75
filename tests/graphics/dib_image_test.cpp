// DIB images against GDI itself: sizes read back from the DIB section,
// pixels GDI draws read through the image, copies between images, and
// loading from GDI bitmaps.
#include <windows.h>

#include <string.h>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWDIBImage.h"
#include "tests/graphics/image_test_support.h"

namespace {

// Tests reach the image's methods through the arrow and pass the bare image pointer as .image, as
// in the comparison with AsDIBImage below.
template <class T> using Ref = PWTestImageRef<T>;

// What GDI says about the image's bitmap.
DIBSECTION SectionOf(PWDIBImage *img)
{
    DIBSECTION ds = {};
    // The bitmap selected into the image's DC is the one GDI draws into, so its description is
    // what GDI really made.
    HGDIOBJ bitmap = GetCurrentObject(img->GetDC(), OBJ_BITMAP);
    // GetObject fills and returns the whole DIBSECTION only for a DIB section; any other bitmap
    // returns less, which fails this check.
    EXPECT_EQ(GetObjectA(bitmap, sizeof ds, &ds), (int)sizeof ds);
    return ds;
}

}  // namespace

TEST(DIBImage, SizesFromGDI)
{
    // width, height and depth are asked of Allocate; the dib fields are what GDI reports, often
    // larger. Every case but the 8-bit ones gets one row more than asked, e.g. 100 x 5 at 16 bits
    // is 1600 bits or 200 bytes a row, already whole words, so the section is 100 x 6.
    struct Case { int32_t width, height, depth, dibDepth, dibWidth, dibHeight; };
    const Case kCases[] = {
        {1, 1, 32, 32, 8, 2},      // 256 bits a row at least
        {1, 1, 8, 8, 32, 1 + 1028 / 32 + 2},
        {3, 2, 24, 24, 12, 3},     // 11 pixels reach 256 bits, 12 make whole words
        {100, 5, 16, 16, 100, 6},
        {33, 4, 8, 8, 36, 4 + 1028 / 36 + 2},
        {40, 3, 1, 1, 256, 4},
        {7, 7, 12, 32, 8, 8},      // unknown depths become 32
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        Ref<PWDIBImage> img;
        // Before Allocate there is no DC.
        EXPECT_EQ(img->GetDC(), nullptr);
        ASSERT_EQ(img->Allocate(c.width, c.height, c.depth), 0);
        ASSERT_NE(img->GetDC(), nullptr);
        ASSERT_NE(img->GetPixels(), nullptr);
        EXPECT_EQ(img->AsDIBImage(), img.image);
        const DIBSECTION ds = SectionOf(img.image);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.dibDepth);
        EXPECT_EQ(ds.dsBm.bmWidth, c.dibWidth);
        EXPECT_EQ(ds.dsBm.bmHeight, c.dibHeight);
        // Top-down: GDI's top-left pixel is the first one of the rows.
        if (c.dibDepth >= 16) {
            SetPixel(img->GetDC(), 0, 0, RGB(255, 255, 255));
            // GDI may batch drawing, so it is flushed before the bits are read through memory;
            // without this the byte may still be the old one.
            GdiFlush();
            EXPECT_NE(img->GetPixels()[0], 0);
            EXPECT_EQ(GetPixel(img->GetDC(), 0, 0), RGB(255, 255, 255));
        }
        // The image's pixels are the section's own memory, so GDI and the image share every write.
        EXPECT_EQ(ds.dsBm.bmBits, img->GetPixels());
        EXPECT_EQ(img->GetRowBytes(), ds.dsBm.bmWidthBytes);
        EXPECT_EQ(img->GetPixMap()->depth, c.dibDepth);
        // Bounds keep the size asked for, not the section's wider or taller one.
        EXPECT_EQ(img->GetBounds()->right, c.width);
        EXPECT_EQ(img->GetBounds()->bottom, c.height);
        if (c.dibDepth == 8) {
            const PWPalette *palette = img->GetPixMap()->palette;
            ASSERT_NE(palette, nullptr);
            // The palette sits right after the asked rows, inside the section's extra rows, and
            // must end before the section does.
            EXPECT_EQ((const uint8_t *)palette, img->GetPixels() + (size_t)c.height * img->GetRowBytes());
            EXPECT_EQ(palette->stamp, (uint32_t)kPWGreyPaletteStamp);
            EXPECT_LE((const uint8_t *)(palette + 1),
                      img->GetPixels() + (size_t)ds.dsBm.bmHeight * ds.dsBm.bmWidthBytes);
        }
    }
}

TEST(DIBImage, ReallocateAndFree)
{
    Ref<PWDIBImage> img;
    ASSERT_EQ(img->Allocate(4, 4, 32), 0);
    HDC dc = img->GetDC();
    uint8_t *pixels = img->GetPixels();
    // The same size and depth keep the DIB, so the pixel pointer is unchanged.
    ASSERT_EQ(img->Allocate(4, 4, 32), 0);  // unchanged: the same DIB
    EXPECT_EQ(img->GetPixels(), pixels);
    ASSERT_EQ(img->Allocate(9, 4, 32), 0);
    EXPECT_EQ(img->GetDC(), dc);  // the DC stays
    EXPECT_EQ(img->GetBounds()->right, 9);
    // Freeing drops the DC as well as the pixels and empties the bounds.
    EXPECT_EQ(img->FreePixels(), 0);
    EXPECT_EQ(img->GetDC(), nullptr);
    EXPECT_EQ(img->GetPixels(), nullptr);
    EXPECT_EQ(img->GetBounds()->right, 0);

    // A DIB GDI cannot make is an error, not an image without pixels.
    ASSERT_EQ(img->Allocate(4, 4, 32), 0);
    // 100000 x 100000 pixels of 4 bytes is 40 000 000 000 bytes; the failure also leaves the image
    // empty, losing the earlier 4 x 4 pixels.
    EXPECT_EQ(img->Allocate(100000, 100000, 32), kPWErrAllocationFailed);
    EXPECT_EQ(img->GetPixels(), nullptr);
    EXPECT_EQ(img->GetPixMap()->width, 0);
    EXPECT_EQ(img->GetBounds()->right, 0);
}

TEST(DIBImage, DrawColourAndGDIDrawing)
{
    Ref<PWDIBImage> img;
    ASSERT_EQ(img->Allocate(6, 4, 32), 0);
    memset(img->GetPixels(), 0, (size_t)img->GetRowBytes() * 4);
    // The draw pixel keeps the low 24 bits of the word and drops its alpha, which the draw colour
    // still holds.
    img->SetDrawColor(PWColor32::FromWord(0x80C86432));
    EXPECT_EQ(img->GetDrawPixel(), 0xC86432);
    EXPECT_EQ(img->GetDrawColor().alpha, 0x80);

    // GDI draws into the same pixels the image sees.
    HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
    // GDI rectangles leave out the right and bottom edges, so x 1 to 3 and y 1 to 2 are filled and
    // x 4 stays clear.
    const RECT r = {1, 1, 4, 3};
    FillRect(img->GetDC(), &r, brush);
    DeleteObject(brush);
    GdiFlush();
    // RGB(200, 100, 50) lies in a 32-bit DIB word as 0xC86432; the top byte is masked because
    // GDI's fill does not set it.
    EXPECT_EQ(Word(img.image, 1, 1) & 0xFFFFFF, 0xC86432u);
    EXPECT_EQ(Word(img.image, 3, 2) & 0xFFFFFF, 0xC86432u);
    EXPECT_EQ(Word(img.image, 4, 2), 0u);
    EXPECT_EQ(Word(img.image, 0, 0), 0u);
    // And GDI reads what the image writes.
    memcpy(img->PixelAddress(5, 3), "\x11\x22\x33\x00", 4);
    EXPECT_EQ(GetPixel(img->GetDC(), 5, 3), RGB(0x33, 0x22, 0x11));

    Ref<PWDIBImage> grey;
    ASSERT_EQ(grey->Allocate(2, 2, 16), 0);
    grey->SetDrawColor(PWColor32::FromWord(0xFFFFFFFF));
    // At 16 bits white becomes 31 in each of three 5-bit fields, leaving the top bit clear.
    EXPECT_EQ(grey->GetDrawPixel(), 0x7FFF);
}

TEST(DIBImage, DrawToImage)
{
    Ref<PWDIBImage> src, dst;
    ASSERT_EQ(src->Allocate(3, 2, 32), 0);
    ASSERT_EQ(dst->Allocate(8, 6, 32), 0);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            // Red comes from x and blue from y, so each source pixel differs, e.g. x 2, y 1 gives
            // 0x005A005F.
            const uint32_t w = 0x00010000u * (uint32_t)(x * 40 + 10) | (uint32_t)(y * 90 + 5);
            memcpy(src->PixelAddress(x, y), &w, 4);
        }
    // The 0xEE fill shows which pixels the copy left alone.
    memset(dst->GetPixels(), 0xEE, (size_t)dst->GetRowBytes() * 6);
    const PWRect at = {2, 1, 5, 3};
    // The rectangle is as large as the source, so pixels copy one to one at offset (2, 1).
    EXPECT_NE(src->DrawToImage(dst.image, nullptr, &at, false), 0);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(Word(dst.image, x + 2, y + 1) & 0xFFFFFF, Word(src.image, x, y)) << x << "," << y;
    EXPECT_EQ(Word(dst.image, 5, 1), 0xEEEEEEEEu);

    // Stretched twice as large: every pixel becomes a 2 x 2 block.
    const PWRect twice = {0, 0, 6, 4};
    EXPECT_NE(src->DrawToImage(dst.image, nullptr, &twice, true), 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(Word(dst.image, x, y) & 0xFFFFFF, Word(src.image, x / 2, y / 2)) << x << "," << y;
    // Without stretching, the larger side is cut to the smaller one.
    memset(dst->GetPixels(), 0xEE, (size_t)dst->GetRowBytes() * 6);
    EXPECT_NE(src->DrawToImage(dst.image, nullptr, &twice, false), 0);
    EXPECT_EQ(Word(dst.image, 2, 1) & 0xFFFFFF, Word(src.image, 2, 1));
    EXPECT_EQ(Word(dst.image, 3, 0), 0xEEEEEEEEu);

    // Negative sides draw nothing and answer the source width.
    const PWRect backwards = {5, 0, 1, 2};
    EXPECT_EQ(src->DrawToImage(dst.image, nullptr, &backwards, true), 3);
    // With the backwards rectangle as the source the answer is that rectangle's width, 1 - 5 = -4.
    EXPECT_EQ(src->DrawToImage(dst.image, &backwards, nullptr, true), -4);
    EXPECT_EQ(src->DrawToDC(nullptr, nullptr, nullptr, false), 0);
    Ref<PWDIBImage> none;
    // An image never allocated draws nothing and answers 0.
    EXPECT_EQ(none->DrawToImage(dst.image, nullptr, nullptr, false), 0);
}

TEST(DIBImage, PaletteGoesToTheDCBeforeACopy)
{
    Ref<PWDIBImage> src, dst;
    ASSERT_EQ(src->Allocate(4, 1, 8), 0);
    ASSERT_EQ(dst->Allocate(4, 1, 32), 0);
    memcpy(src->GetPixels(), "\x00\x01\x02\x03", 4);
    uint32_t colours[256] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00123456};
    PWSetPalette(src->GetPixMap(), colours);
    // Null rectangles copy the whole source; each index goes through its palette entry, so index 0
    // gives 0x0000FF.
    ASSERT_NE(src->DrawToImage(dst.image, nullptr, nullptr, false), 0);
    EXPECT_EQ(Word(dst.image, 0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(Word(dst.image, 3, 0) & 0xFFFFFF, 0x123456u);
    // A new palette (new stamp) is given to the DC at the next copy.
    colours[3] = 0x00ABCDEF;
    PWSetPalette(src->GetPixMap(), colours);
    ASSERT_NE(src->DrawToImage(dst.image, nullptr, nullptr, false), 0);
    EXPECT_EQ(Word(dst.image, 3, 0) & 0xFFFFFF, 0xABCDEFu);
}

TEST(LoadFromBitmap, FromGDIBitmaps)
{
    // A bottom-up 32-bit section of 5 x 3: rows come out top-down in the image.
    struct {
        // Room for 256 colours lets the same buffer serve as the BITMAPINFO of the 8-bit section
        // below.
        BITMAPINFOHEADER h;
        RGBQUAD colours[256];
    } info = {};
    info.h.biSize = sizeof info.h;
    info.h.biWidth = 5;
    // A positive height makes the section bottom-up.
    info.h.biHeight = 3;
    info.h.biPlanes = 1;
    info.h.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP rgb = CreateDIBSection(nullptr, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(rgb, nullptr);
    uint32_t *p = (uint32_t *)bits;
    // At 32 bits 5 pixels fill 20 bytes, whole words, so the 15 words run row after row without
    // padding.
    for (int i = 0; i < 15; i++)
        p[i] = 0x00102030u + (uint32_t)i;  // file row 0 is the bottom
    GdiFlush();

    Ref<PWMemoryImage> img;  // rows of 32 bytes against GDI's 20
    ASSERT_EQ(img->LoadFromBitmap(rgb, 0, nullptr), 0);
    EXPECT_EQ(img->GetPixMap()->depth, 32);
    EXPECT_EQ(img->GetBounds()->right, 5);
    EXPECT_EQ(img->GetBounds()->bottom, 3);
    // Image row y holds file row 2 - y, e.g. (0, 0) is 0x102030 + 10.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(Word(img.image, x, y) & 0xFFFFFF, 0x102030u + (uint32_t)((2 - y) * 5 + x)) << x << "," << y;
    Ref<PWDIBImage> dib;
    ASSERT_EQ(dib->LoadFromBitmap(rgb, 8, nullptr), 0);  // not 8 bits: 32
    // The last pixel of the top row is the last word written, number 14.
    EXPECT_EQ(Word(dib.image, 4, 0) & 0xFFFFFF, 0x102030u + 14);
    DeleteObject(rgb);

    // 8 bits: indices kept when 0 or 8 is wanted, colours otherwise.
    info.h.biBitCount = 8;
    info.h.biClrUsed = 256;
    for (int i = 0; i < 256; i++)
        info.colours[i] = {(BYTE)i, (BYTE)(255 - i), 7, 0};
    HBITMAP indexed = CreateDIBSection(nullptr, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(indexed, nullptr);
    // Rows of 5 bytes are padded to 8; row 0 is the bottom one, so the image's row 2 gets 1 to 5.
    for (int y = 0; y < 3; y++)
        memcpy((uint8_t *)bits + y * 8, y == 0 ? "\x01\x02\x03\x04\x05" : "\x09\x09\x09\x09\x09", 5);
    GdiFlush();
    uint32_t palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = 0xFF070000u | (uint32_t)(255 - i) << 8 | (uint32_t)i;
    ASSERT_EQ(img->LoadFromBitmap(indexed, 0, palette), 0);
    EXPECT_EQ(img->GetPixMap()->depth, 8);
    EXPECT_EQ(memcmp(img->RowAddress(2), "\x01\x02\x03\x04\x05", 5), 0);
    EXPECT_EQ(img->GetPalette()->entries[3], palette[3]);
    ASSERT_EQ(img->LoadFromBitmap(indexed, 32, nullptr), 0);
    EXPECT_EQ(img->GetPixMap()->depth, 32);
    // (2, 2) holds index 3: red 7, green 252, blue 3.
    EXPECT_EQ(Word(img.image, 2, 2) & 0xFFFFFF, 0x07FC03u);
    DeleteObject(indexed);

    // A null bitmap is rejected rather than loaded as empty.
    EXPECT_EQ(img->LoadFromBitmap(nullptr, 0, nullptr), kPWErrParameter);
}

TEST(DIBImage, CopyFromAndBMPThroughMemory)
{
    Ref<PWDIBImage> dib;
    // 5 pixels of 3 bytes fill 15 bytes a row; only those are compared, since each image may pad
    // its rows differently.
    ASSERT_EQ(dib->Allocate(5, 2, 24), 0);
    for (int y = 0; y < 2; y++)
        for (int i = 0; i < 15; i++)
            dib->RowAddress(y)[i] = (uint8_t)(y * 15 + i);
    Ref<PWMemoryImage> copy;
    ASSERT_EQ(copy->CopyFrom(dib.image), 0);
    EXPECT_EQ(copy->GetPixMap()->depth, 24);
    for (int y = 0; y < 2; y++)
        EXPECT_EQ(memcmp(copy->RowAddress(y), dib->RowAddress(y), 15), 0) << y;
    Ref<PWDIBImage> back;
    // Copying back into a DIB returns the same bytes.
    ASSERT_EQ(back->CopyFrom(copy.image), 0);
    EXPECT_EQ(memcmp(back->RowAddress(1), dib->RowAddress(1), 15), 0);
}
