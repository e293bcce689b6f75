/*
 * Checks the pixel-map helpers against hand-worked expectations: where NewPixMap puts the header,
 * rows and caller's extra block inside one allocation and which sizes it refuses;
 * PWOpacityToScale's table; how palette stamps decide whether PWSyncPalette copies; and
 * FillPixMapRect at each depth. GuardedMap wraps a hand-built PWPixMap in a vector with 0xA5 guard
 * bytes and two spare bytes per row, so each fill test can check both the pixels it expects and
 * that nothing outside the clip or the rows was written.
 */
#include <limits.h>
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "graphics/PWPixMap.h"

TEST(NewPixMap, LayoutAndRowAlignment)
{
    struct Case { int32_t width, height, depth, rowBytes; };
    // Row bytes are the row's bits rounded up to whole bytes, then to a multiple of 16. For
    // example, 5 x 24 bits is 15 bytes, giving 16, and 17 x 8 bits is 17 bytes, giving 32. A zero
    // or negative size gives an empty map with no row bytes, and negative sizes are clamped to 0.
    const Case kCases[] = {{5, 3, 24, 16}, {1, 1, 1, 16}, {17, 2, 8, 32}, {129, 1, 1, 32}, {4, 4, 32, 16},
                           {0, 5, 32, 0}, {-3, -2, 16, 0}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        // A non-null sentinel, so the test can see that NewPixMap overwrites it.
        void *extra = (void *)1;
        PWPixMap *map = NewPixMap(c.width, c.height, c.depth, &extra, 40);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->rowBytes, c.rowBytes);
        EXPECT_EQ(map->width, c.width < 0 ? 0 : c.width);
        EXPECT_EQ(map->height, c.height < 0 ? 0 : c.height);
        EXPECT_EQ(map->palette, nullptr);
        // The pixels start 32 bytes after the start of the map's block.
        EXPECT_EQ(map->pixels, (uint8_t *)map + 32);
        // The extra block starts 32 bytes past the end of the last row.
        EXPECT_EQ((uint8_t *)extra, map->pixels + map->rowBytes * map->height + 32);
        // Every byte of the rows and the extra block belongs to the block (ASan checks).
        memset(map->pixels, 0x77, (size_t)map->rowBytes * map->height);
        memset(extra, 0x66, 40);
        DisposePixMap(map);
    }
}

TEST(NewPixMap, RefusesWhatItCannotHold)
{
    void *extra = (void *)1;
    // A refused map also sets the extra pointer to null.
    EXPECT_EQ(NewPixMap(4, 4, 0, &extra, 16), nullptr);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(NewPixMap(4, 4, -8, nullptr, 0), nullptr);
    // Sizes whose byte count passes the 32-bit fields must not wrap to a small block.
    extra = (void *)1;
    // INT_MAX pixels of 32 bits, or 70000 x 70000 x 4 bytes (about 19.6e9), cannot be counted in
    // 32 bits. An extra block of INT_MAX bytes is refused too.
    EXPECT_EQ(NewPixMap(INT_MAX, 1, 32, &extra, 16), nullptr);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(NewPixMap(70000, 70000, 32, nullptr, 0), nullptr);
    EXPECT_EQ(NewPixMap(16, 16, 8, &extra, INT_MAX), nullptr);

    extra = (void *)1;
    // An extra size of 0 yields a map but a null extra pointer.
    PWPixMap *map = NewPixMap(3, 3, 8, &extra, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(extra, nullptr);
    DisposePixMap(map);
    map = NewPixMap(3, 3, 8, nullptr, 64);  // a size without an address: no block
    ASSERT_NE(map, nullptr);
    DisposePixMap(map);
    // Disposing of null is allowed.
    DisposePixMap(nullptr);
}

TEST(PWOpacityToScale, Table)
{
    struct Case { float opacity; int scale; };
    // Results stay within 0..256. Opacities of 1 or more give 256, and zero, negative and NaN
    // opacities give 0. Small opacities fall between 1 and 0: 0.004 gives 1 but 0.003 gives 0.
    const Case kCases[] = {{0.5f, 128}, {0.999f, 256}, {0.004f, 1}, {0.003f, 0}, {0.0f, 0}, {-1.0f, 0},
                           {1.0f, 256}, {7.0f, 256}, {NAN, 0}, {0.25f, 64}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.opacity);
        EXPECT_EQ(PWOpacityToScale(c.opacity), c.scale);
    }
}

TEST(PWPixMapPalette, StampsDecideCopies)
{
    PWPalette own;
    own.SetGrey();
    // The fields are depth 8, rowBytes 4, width 4, height 1, no pixels, and the grey palette.
    PWPixMap map = {8, 4, 4, 1, nullptr, &own};
    EXPECT_FALSE(HasCustomPalette(&map));

    PWPalette other;
    for (int i = 0; i < 256; ++i)
        other.entries[i] = 0xFF000000u | (uint32_t)i << 16;
    other.stamp = 1;  // same stamp as the grey ramp: nothing is copied
    // A palette is only copied when the stamps differ.
    PWSyncPalette(&map, &other);
    EXPECT_EQ(own.entries[5], 0xFF050505u);
    other.stamp = PWNewPaletteStamp();
    PWSyncPalette(&map, &other);
    EXPECT_EQ(own.entries[5], 0xFF050000u);
    EXPECT_EQ(own.stamp, other.stamp);
    EXPECT_TRUE(HasCustomPalette(&map));
    // A palette counts as custom only at depth 8; the same palette at depth 32 does not.
    map.depth = 32;
    EXPECT_FALSE(HasCustomPalette(&map));
    map.depth = 8;

    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xFF0000FFu;
    const uint32_t before = own.stamp;
    PWSetPalette(&map, colours);
    EXPECT_EQ(own.entries[200], 0xFF0000FFu);
    // PWSetPalette gives the palette a newer stamp, so maps synced earlier will copy it again.
    EXPECT_GT(own.stamp, before);

    uint32_t got[256];
    PWGetPalette(&map, got);
    EXPECT_EQ(got[9], 0xFF0000FFu);
    // With no map, PWGetPalette returns the grey ramp.
    PWGetPalette(nullptr, got);
    EXPECT_EQ(got[9], 0xFF090909u);
    PWPixMap bare = {8, 4, 4, 1, nullptr, nullptr};
    PWSetPalette(&bare, colours);  // no palette: nothing to change
    PWSyncPalette(&bare, &other);
    PWGetPalette(&bare, got);
    EXPECT_EQ(got[9], 0xFF090909u);
    EXPECT_FALSE(HasCustomPalette(&bare));
}

// A 5 x 3 map in a buffer with two spare bytes per row and guard bytes around it.
struct GuardedMap {
    static const int kGuard = 8;
    std::vector<uint8_t> block;
    PWPixMap map;
    GuardedMap(int depth, int width = 5, int height = 3)
    {
        // The row's bits rounded up to whole bytes, plus two spare bytes. At width 5 this is 3
        // bytes at depth 1, 7 at depth 8, 12 at depth 16, 17 at depth 24 and 22 at depth 32.
        const int rowBytes = (depth * width + 7) / 8 + 2;
        block.assign((size_t)(rowBytes * height + 2 * kGuard), 0xA5);
        map = {depth, rowBytes, width, height, block.data() + kGuard, nullptr};
    }
    std::vector<uint8_t> Row(int y) const
    {
        // Row copies the full rowBytes, spare bytes included, so a stray write past the row's
        // pixels shows up in the comparison.
        const uint8_t *p = map.RowAddress(y);
        return std::vector<uint8_t>(p, p + map.rowBytes);
    }
    bool GuardsIntact() const
    {
        // Checks the kGuard bytes at both ends of the block.
        for (int i = 0; i < kGuard; ++i) {
            if (block[i] != 0xA5 || block[block.size() - 1 - i] != 0xA5)
                return false;
        }
        return true;
    }
};

TEST(FillPixMapRect, EachDepthInsideTheClip)
{
    const PWColor32 colour = {0x10, 0x20, 0xF0, 0x40};  // blue, green, red, alpha
    // Covers only row 1, columns 3 and 4 of the 5-pixel-wide map.
    const PWRect clip = {3, 1, 99, 2};                    // reaches past the right edge
    typedef std::vector<uint8_t> Bytes;
    struct Case { int depth; Bytes row1; };
    const uint8_t g = 0xA5;
    // A 5-5-5 word: the top five bits of red go at bit 10, green at bit 5 and blue at bit 0. Here
    // that is 30 << 10 | 4 << 5 | 2 = 0x7882, stored low byte first.
    const uint16_t w16 = (0xF0 >> 3) << 10 | (0x20 >> 3) << 5 | (0x10 >> 3);
    const Case kCases[] = {
        {8, Bytes{g, g, g, 0xF0, 0xF0, g, g}},
        {16, Bytes{g, g, g, g, g, g, (uint8_t)w16, (uint8_t)(w16 >> 8), (uint8_t)w16, (uint8_t)(w16 >> 8), g, g}},
        {24, Bytes{g, g, g, g, g, g, g, g, g, 0x10, 0x20, 0xF0, 0x10, 0x20, 0xF0, g, g}},
        {32, Bytes{g, g, g, g, g, g, g, g, g, g, g, g, 0x10, 0x20, 0xF0, 0x40, 0x10, 0x20, 0xF0, 0x40, g, g}},
        // 1 bit: whole rows, the bytes holding the row's pixels.
        {1, Bytes{0xFF, g, g}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.depth);
        GuardedMap m(c.depth);
        FillPixMapRect(&m.map, &colour, &clip);
        EXPECT_EQ(m.Row(1), c.row1);
        // Rows 0 and 2 lie outside the clip and must keep their 0xA5 fill.
        EXPECT_EQ(m.Row(0), Bytes((size_t)m.map.rowBytes, g));
        EXPECT_EQ(m.Row(2), Bytes((size_t)m.map.rowBytes, g));
        EXPECT_TRUE(m.GuardsIntact());
    }
}

TEST(FillPixMapRect, WholeMapNullColourAndEmptyClips)
{
    GuardedMap m(32);
    // A null colour fills with zeros and a null clip covers the whole map. Each row's 20 pixel
    // bytes (5 x 4) are cleared, and spare byte 20 is untouched.
    FillPixMapRect(&m.map, nullptr, nullptr);
    for (int y = 0; y < 3; ++y) {
        const std::vector<uint8_t> row = m.Row(y);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(row[i], 0) << y << "," << i;
        EXPECT_EQ(row[20], 0xA5);
    }
    EXPECT_TRUE(m.GuardsIntact());

    const PWColor32 white = {255, 255, 255, 255};
    // Each clip is empty on the map: one starts at the right edge, one at the bottom, one has zero
    // width, and one ends at the top-left corner. No byte may change at either depth.
    for (const PWRect &clip : {PWRect{5, 0, 9, 3}, PWRect{0, 3, 5, 9}, PWRect{2, 1, 2, 3}, PWRect{-9, -9, 0, 0}}) {
        GuardedMap one(1), deep(24);
        FillPixMapRect(&one.map, &white, &clip);
        FillPixMapRect(&deep.map, &white, &clip);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(one.Row(y), std::vector<uint8_t>(3, 0xA5));
            EXPECT_EQ(deep.Row(y), std::vector<uint8_t>(17, 0xA5));
        }
    }
    // A red byte without its top bit clears 1-bit rows.
    GuardedMap one(1, 12, 2);
    const PWColor32 dim = {255, 255, 0x7F, 255};
    FillPixMapRect(&one.map, &dim, nullptr);
    // Width 12 at 1 bit needs 2 pixel bytes, followed by the two spare bytes.
    EXPECT_EQ(one.Row(0), (std::vector<uint8_t>{0, 0, 0xA5, 0xA5}));
}
