// Blit behaviour beyond the model table (blit_model_test.py): arithmetic at
// the top of its range, aliasing maps, and positions at the ends of int32.
#include <limits.h>
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "graphics/PWBlit.h"

namespace {

struct OwnedMap {
    std::vector<uint8_t> bytes;
    PWPixMap map;
    OwnedMap(int depth, int width, int height, uint8_t fill)
    {
        const int rowBytes = (depth * width + 7) / 8;
        bytes.assign((size_t)(rowBytes * height), fill);
        map = {depth, rowBytes, width, height, bytes.data(), nullptr};
    }
};

}  // namespace

TEST(BlitPixMap, BlendIntoEightBitsAtTheTopOfTheRange)
{
    // m x L = 65536 x 65280 does not fit a signed 32-bit int; the result must
    // still be exact: white over white stays 255, and the mixes below too.
    struct Case { uint8_t alpha, under; float opacity; uint8_t want; };
    const Case kCases[] = {
        {255, 255, 1.0f, 255},  // m = 65536, n = 0
        {255, 0, 1.0f, 255},
        {254, 255, 1.0f, 255},  // 65280 x 65280 + 256 x 65280
        {127, 0, 1.0f, 127},    // m = 32768: (32768 x 65280) >> 24
        {255, 10, 0.5f, 132},   // m = 32768, n = 32768: (32768 x 65280 + 32768 x 2560) >> 24
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "alpha " << (int)c.alpha << " over " << (int)c.under);
        OwnedMap src(32, 3, 2, 255), dst(8, 3, 2, c.under);
        for (size_t i = 3; i < src.bytes.size(); i += 4)
            src.bytes[i] = c.alpha;
        BlitPixMap(&src.map, &dst.map, nullptr, 0, 0, kPWBlitAlphaCopy, c.opacity);
        for (uint8_t v : dst.bytes)
            EXPECT_EQ(v, c.want);
    }
}

TEST(BlitPixMap, BlendModeRefusesSourcesThatAreNot32Bits)
{
    // Mode 1 reads four bytes per source pixel; an 8-bit source would be read past its end.
    for (int depth : {1, 8, 16, 24}) {
        SCOPED_TRACE(depth);
        OwnedMap src(depth, 4, 4, 0xFF), dst(32, 4, 4, 0x11);
        BlitPixMap(&src.map, &dst.map, nullptr, 0, 0, kPWBlitBlend, 1.0f);
        for (uint8_t v : dst.bytes)
            ASSERT_EQ(v, 0x11);
    }
}

TEST(BlitPixMap, TileCopyWithinOneMap)
{
    OwnedMap m(32, 8, 2, 0);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            m.map.PixelAddress(x, y)[0] = (uint8_t)(10 * y + x + 1);
    const PWRect left = {0, 0, 4, 2};
    BlitPixMap(&m.map, &m.map, &left, 4, 0, kPWBlitCopy, 1.0f);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(m.map.PixelAddress(x + 4, y)[0], 10 * y + x + 1);
}

TEST(BlitPixMap, PositionsAtTheEndsOfInt32DrawNothing)
{
    struct Case { int32_t dx, dy; PWRect rect; };
    const Case kCases[] = {
        {INT_MAX, 0, {0, 0, 4, 4}}, {INT_MIN, INT_MIN, {0, 0, 4, 4}}, {0, 0, {INT_MIN, 0, INT_MIN + 2, 4}},
        {INT_MIN, 0, {INT_MAX - 1, 0, INT_MAX, 4}}, {INT_MAX, INT_MAX, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        OwnedMap src(32, 4, 4, 0xEE), dst(32, 4, 4, 0x11);
        BlitPixMap(&src.map, &dst.map, &c.rect, c.dx, c.dy, kPWBlitCopy, 1.0f);
        for (uint8_t v : dst.bytes)
            ASSERT_EQ(v, 0x11);
    }
    // A huge source rectangle still maps its corner onto (dx, dy): here far off the map.
    OwnedMap src(8, 4, 4, 0xEE), dst(8, 4, 4, 0x11);
    const PWRect all = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    BlitPixMap(&src.map, &dst.map, &all, 0, 0, kPWBlitCopy, 1.0f);
    for (uint8_t v : dst.bytes)
        ASSERT_EQ(v, 0x11);
}

TEST(BlitPixMap, NothingToDrawWith)
{
    OwnedMap src(32, 2, 2, 0xEE), dst(32, 2, 2, 0x11);
    BlitPixMap(nullptr, &dst.map, nullptr, 0, 0, kPWBlitCopy, 1.0f);
    BlitPixMap(&src.map, nullptr, nullptr, 0, 0, kPWBlitCopy, 1.0f);
    BlitPixMap(&src.map, &dst.map, nullptr, 0, 0, kPWBlitCopy, NAN);
    PWPixMap empty = {32, 0, 0, 0, nullptr, nullptr};
    BlitPixMap(&empty, &dst.map, nullptr, 0, 0, kPWBlitCopy, 1.0f);
    for (uint8_t v : dst.bytes)
        ASSERT_EQ(v, 0x11);
}
