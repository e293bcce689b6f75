/*
 * Covers a memory image's life cycle and layout: the empty state, allocation by depth and size,
 * refusals, freeing, copying, pixel value packing, blits and line drawing. The cases show rows
 * padded to a multiple of 16 bytes, 64 spare bytes after the rows and, at 8 bits, a palette placed
 * right after those bytes. A refused Allocate leaves the pixels, map and bounds untouched.
 * CopyFrom returns such a refusal as its own result.
 */
#include <limits.h>
#include <string.h>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWImage.h"
#include "graphics/PWLineDrawing.h"
#include "tests/graphics/image_test_support.h"

TEST(MemoryImage, StartsEmpty)
{
    ImageRef img;
    // A new image holds the one reference that ImageRef releases, and no pixels, zero bounds and
    // the shared default palette.
    EXPECT_EQ(img->RefCount(), 1);
    EXPECT_EQ(img->GetPixels(), nullptr);
    EXPECT_EQ(img->GetPixMap()->depth, 0);
    const PWRect *b = img->GetBounds();
    EXPECT_EQ(b->left | b->top | b->right | b->bottom, 0);
    EXPECT_EQ(img->GetPalette(), &PWDefaultPalette);
    EXPECT_EQ(img->AsDIBImage(), nullptr);
    EXPECT_EQ(img->GetLayerCount(), 1);
}

TEST(MemoryImage, LayoutByDepth)
{
    struct Case { int32_t width, height, depth, rowBytes; };
    // rowBytes is width x depth / 8 rounded up to 16: 9 pixels at 16 bits need 18 bytes and get
    // 32, while 4 at 32 bits need exactly 16. A negative width counts as 0 and gives rowBytes 0.
    const Case kCases[] = {{5, 3, 8, 16}, {17, 2, 8, 32}, {7, 4, 16, 16}, {9, 3, 16, 32}, {5, 5, 24, 16},
                           {6, 2, 24, 32}, {4, 4, 32, 16}, {5, 1, 32, 32}, {-3, 4, 32, 0}, {0, 0, 8, 0}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        ImageRef img;
        ASSERT_EQ(img->Allocate(c.width, c.height, c.depth), 0);
        const PWPixMap *map = img->GetPixMap();
        const int32_t w = c.width < 0 ? 0 : c.width, h = c.height < 0 ? 0 : c.height;
        EXPECT_EQ(map->depth, c.depth);
        EXPECT_EQ(map->rowBytes, c.rowBytes);
        EXPECT_EQ(map->width, w);
        EXPECT_EQ(map->height, h);
        EXPECT_EQ(img->GetBounds()->right, w);
        EXPECT_EQ(img->GetBounds()->bottom, h);
        EXPECT_EQ(img->GetRowBytes(), c.rowBytes);
        // Pixel (1, 1) lies one row plus depth / 8 bytes past the start of the block.
        EXPECT_EQ(img->PixelAddress(1, 1), img->GetPixels() + c.rowBytes + c.depth / 8);
        // Every row byte and the 64 spare bytes belong to the block (ASan checks).
        memset(img->GetPixels(), 0x5A, (size_t)c.rowBytes * h + 64);
        if (c.depth == 8) {
            // Its own palette behind the rows, starting as the grey ramp.
            ASSERT_NE(map->palette, nullptr);
            // The 8-bit palette begins right after the rows and the 64 spare bytes.
            EXPECT_EQ((uint8_t *)map->palette, img->GetPixels() + (size_t)c.rowBytes * h + 64);
            EXPECT_EQ(map->palette->stamp, (uint32_t)kPWGreyPaletteStamp);
            EXPECT_EQ(memcmp(map->palette->entries, PWDefaultPalette.entries, sizeof PWDefaultPalette.entries), 0);
            EXPECT_FALSE(HasCustomPalette(map));
        } else {
            EXPECT_EQ(map->palette, nullptr);
        }
    }
}

TEST(MemoryImage, RefusalsKeepThePixels)
{
    ImageRef img;
    ASSERT_EQ(img->Allocate(3, 2, 32), 0);
    uint8_t *pixels = img->GetPixels();
    struct Case { int32_t width, height, depth, rc; };
    const Case kCases[] = {
        {10000, 10001, 12, kPWErrImageTooLarge},  // the size is checked before the depth
        {10000, 10000, 12, kPWErrUnsupportedMode},
        {4, 4, 1, kPWErrUnsupportedMode},
        {4, 4, 0, kPWErrUnsupportedMode},
        {4, 4, 64, kPWErrUnsupportedMode},
        {10000, 10001, 32, kPWErrImageTooLarge},
        // Products that wrap in 32 bits to something small.
        {65536, 65537, 32, kPWErrImageTooLarge},
        {INT_MAX, INT_MAX, 8, kPWErrImageTooLarge},
        {INT_MAX, 2, 8, kPWErrImageTooLarge},
    };
    // Every refusal must leave the 3x2 32-bit pixels, width and bounds from the first allocation
    // in place; 10000x10000 passes the size check and fails only on depth 12.
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        EXPECT_EQ(img->Allocate(c.width, c.height, c.depth), c.rc);
        EXPECT_EQ(img->GetPixels(), pixels);
        EXPECT_EQ(img->GetPixMap()->width, 3);
        EXPECT_EQ(img->GetBounds()->bottom, 2);
    }
    // Negative sides count as empty, so their product is no size at all.
    EXPECT_EQ(img->Allocate(-70000, -70000, 8), 0);
    EXPECT_EQ(img->GetPixMap()->width, 0);
}

TEST(MemoryImage, FreeAndReallocate)
{
    ImageRef img;
    ASSERT_EQ(img->Allocate(8, 8, 8), 0);
    // Reallocating at 24 bits drops the palette that the 8-bit layout had.
    ASSERT_EQ(img->Allocate(300, 200, 24), 0);
    EXPECT_EQ(img->GetPixMap()->palette, nullptr);
    // FreePixels clears the pointer, rowBytes and bounds together.
    EXPECT_EQ(img->FreePixels(), 0);
    EXPECT_EQ(img->GetPixels(), nullptr);
    EXPECT_EQ(img->GetPixMap()->rowBytes, 0);
    EXPECT_EQ(img->GetBounds()->right, 0);
}

TEST(Image, BaseAllocateFreesAndRefuses)
{
    struct Plain : PWImage {
        // Sets the fields by hand so the test can see Allocate clear them.
        void Fill() { fPixMap.width = 4; fBounds.right = 4; }
    };
    Plain *img = new Plain;
    img->Fill();
    // The base Allocate returns kPWErrUnimplemented but still resets width and bounds to 0.
    EXPECT_EQ(img->Allocate(4, 4, 32), kPWErrUnimplemented);
    EXPECT_EQ(img->GetPixMap()->width, 0);
    EXPECT_EQ(img->GetBounds()->right, 0);
    img->Release();
}

TEST(Image, MakePixelValue)
{
    struct Case { int32_t depth, value; };
    // At 16 bits, the top five bits of the first argument go to bit 10, the second's to bit 5 and
    // the third's to bit 0. 8 bits keep only the first argument, and 24 and 32 bits pack the three
    // bytes with no alpha.
    const Case kCases[] = {{8, 0xC8}, {16, (0x64 >> 3) << 5 | (0x32 >> 3) | (0xC8 >> 3) << 10},
                           {24, 0xC86432}, {32, 0xC86432}};
    for (const Case &c : kCases) {
        ImageRef img;
        ASSERT_EQ(img->Allocate(1, 1, c.depth), 0);
        EXPECT_EQ(img->MakePixelValue(0xC8, 0x64, 0x32), c.value) << c.depth;
    }
    ImageRef none;
    // An image without pixels, at depth 0, gives 0 for any colour.
    EXPECT_EQ(none->MakePixelValue(255, 255, 255), 0);
}

TEST(Image, CopyFromCopiesPixelsAndPalette)
{
    ImageRef src;
    ASSERT_EQ(src->Allocate(5, 3, 8), 0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            *src->PixelAddress(x, y) = (uint8_t)(y * 5 + x);
    uint32_t colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = 0xFF000000u | (uint32_t)i << 16 | (uint32_t)(255 - i);
    PWSetPalette(src->GetPixMap(), colours);

    ImageRef dst;
    ASSERT_EQ(dst->Allocate(2, 2, 32), 0);
    // The 2x2 32-bit destination is reshaped to the 5x3 8-bit source and takes its rows and
    // palette, stamp included.
    ASSERT_EQ(dst->CopyFrom(src.image), 0);
    EXPECT_EQ(dst->GetPixMap()->depth, 8);
    EXPECT_EQ(dst->GetBounds()->right, 5);
    EXPECT_EQ(dst->GetPalette()->stamp, src->GetPalette()->stamp);
    EXPECT_EQ(memcmp(dst->GetPalette()->entries, colours, sizeof colours), 0);
    for (int y = 0; y < 3; y++)
        EXPECT_EQ(memcmp(dst->RowAddress(y), src->RowAddress(y), 5), 0) << y;

    // Onto itself: nothing happens.
    uint8_t *pixels = dst->GetPixels();
    // Copying onto itself keeps the same block and values; 14 is y x 5 + x at (4, 2).
    EXPECT_EQ(dst->CopyFrom(dst.image), 0);
    EXPECT_EQ(dst->GetPixels(), pixels);
    EXPECT_EQ(*dst->PixelAddress(4, 2), 14);

    // A refused allocation is the result.
    ImageRef empty;
    // The empty source has depth 0, which Allocate refuses with kPWErrUnsupportedMode.
    EXPECT_EQ(dst->CopyFrom(empty.image), kPWErrUnsupportedMode);
}

TEST(Image, BlitCopiesBetweenImages)
{
    ImageRef src, dst;
    ASSERT_EQ(src->Allocate(2, 2, 32), 0);
    ASSERT_EQ(dst->Allocate(4, 4, 32), 0);
    const PWColor32 red = PWColor32::FromWord(0xFFFF0000), blue = PWColor32::FromWord(0xFF0000FF);
    FillPixMapRect(src->GetPixMap(), &red, nullptr);
    FillPixMapRect(dst->GetPixMap(), &blue, nullptr);
    // The 2x2 red source lands with its top left corner at (1, 1); every other pixel stays blue.
    dst->Blit(src.image, nullptr, 1, 1, 2, 1.0f);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_EQ(Word(dst.image, x, y), inside ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
        }
}

TEST(Image, DrawLineBuildsVerticesForTheDepth)
{
    // The float form gives the line drawer the same vertices as the record
    // form: width truncate(width x 256.4) in 8.8, the two colours, the bounds as clip.
    const PWColor32 red = PWColor32::FromWord(0xFFFF0000), blue = PWColor32::FromWord(0x800000FF);
    for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        ImageRef a, b;
        ASSERT_EQ(a->Allocate(24, 16, depth), 0);
        ASSERT_EQ(b->Allocate(24, 16, depth), 0);
        memset(a->GetPixels(), 0, (size_t)a->GetRowBytes() * 16);
        memset(b->GetPixels(), 0, (size_t)b->GetRowBytes() * 16);
        // 3.0 x 256.4 = 769.2, truncated to 769, the width given to the record form; the rows of
        // both images must match byte for byte.
        a->DrawLine(2, 3, 30, 9, 3.0f, 0x300, &red, &blue);
        const PWLineVertex v1 = {2, 3, red, 769}, v2 = {30, 9, blue, 769};
        b->DrawLine(v1, v2, 0x300);
        int lit = 0;
        for (int y = 0; y < 16; y++) {
            EXPECT_EQ(memcmp(a->RowAddress(y), b->RowAddress(y), (size_t)a->GetRowBytes()), 0) << y;
            for (int i = 0; i < a->GetRowBytes(); i++)
                lit += a->RowAddress(y)[i] != 0;
        }
        EXPECT_GT(lit, 20);  // a line three pixels wide and over 20 long was drawn
    }
    // The bounds clip: the row padding of a 5-pixel image (room for 8) stays untouched.
    ImageRef narrow;
    // A 5-pixel 32-bit row needs 20 bytes and gets 32, room for 8 pixels; the line from x -3 to x
    // 20 must stop at column 4.
    ASSERT_EQ(narrow->Allocate(5, 4, 32), 0);
    memset(narrow->GetPixels(), 0, (size_t)narrow->GetRowBytes() * 4);
    const PWLineVertex across[2] = {{-3, 2, red, 768}, {20, 2, red, 768}};
    narrow->DrawLines(0, 2, across, sizeof across[0]);
    EXPECT_NE(Word(narrow.image, 4, 2), 0u);
    for (int y = 0; y < 4; y++)
        for (int x = 5; x < 8; x++)
            EXPECT_EQ(Word(narrow.image, x, y), 0u) << x << "," << y;

    // 24 bits have no line drawer.
    ImageRef rgb;
    ASSERT_EQ(rgb->Allocate(8, 8, 24), 0);
    memset(rgb->GetPixels(), 0x11, (size_t)rgb->GetRowBytes() * 8);
    // At 24 bits, neither call writes anything and DrawLines still returns 0, as the untouched
    // 0x11 bytes show.
    rgb->DrawLine(0, 0, 7, 7, 3.0f, 0x300, &red, &red);
    const PWLineVertex v[2] = {{0, 4, red, 1024}, {7, 4, red, 1024}};
    EXPECT_EQ(rgb->DrawLines(0, 2, v, sizeof v[0]), 0);
    for (int y = 0; y < 8; y++)
        for (int i = 0; i < 24; i++)
            ASSERT_EQ(rgb->RowAddress(y)[i], 0x11) << i << "," << y;
}
