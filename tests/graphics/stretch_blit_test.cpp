// Scaled blits beyond the model test's small maps: large pre-halving chains
// handing over to BlitPixMap with the call's mode.
#include <vector>

#include <gtest/gtest.h>

#include "graphics/PWStretchBlit.h"

namespace {

struct OwnedMap {
    std::vector<uint8_t> bytes;
    PWPixMap map;
    OwnedMap(int depth, int width, int height, uint32_t word)
    {
        const int rowBytes = PWAlignedRowBytes(depth, width);
        bytes.assign((size_t)rowBytes * height, 0);
        map = {depth, rowBytes, width, height, bytes.data(), nullptr};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                memcpy(map.PixelAddress(x, y), &word, (size_t)depth / 8);
    }
};

void ExpectUniform(const PWPixMap &map, uint32_t word)
{
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            uint32_t w;
            memcpy(&w, map.PixelAddress(x, y), 4);
            ASSERT_EQ(w, word) << x << "," << y;
        }
}

}  // namespace

TEST(StretchBlit, HalvedToSizeThenBlittedWithTheCallsMode)
{
    // 400 x 400 into 100 x 100 halves twice; the add mode then applies as in
    // BlitPixMap (alpha kept).
    OwnedMap src(32, 400, 400, 0xFF1E140A), dst(32, 100, 100, 0x07646464);
    StretchBlitPixMap(&src.map, &dst.map, nullptr, nullptr, kPWBlitAdd, 1.0f);
    ExpectUniform(dst.map, 0x0782786E);

    // 1000 x 1000 into 100 x 100: 500, 250, 125, then resampled; a uniform
    // colour stays itself all the way.
    OwnedMap big(32, 1000, 1000, 0xFF336699), small(32, 100, 100, 0);
    StretchBlitPixMap(&big.map, &small.map, nullptr, nullptr, kPWBlitCopy, 1.0f);
    ExpectUniform(small.map, 0xFF336699);
}

TEST(StretchBlit, AlphaCopyAndLightenOnlyWithoutASizeChange)
{
    for (uint32_t mode : {(uint32_t)kPWBlitAlphaCopy, (uint32_t)kPWBlitLighten}) {
        SCOPED_TRACE(mode);
        OwnedMap src(32, 6, 4, 0x80C0D0E0);
        OwnedMap scaled(32, 12, 8, 0xFF101010), same(32, 6, 4, 0xFF101010), direct(32, 6, 4, 0xFF101010);
        StretchBlitPixMap(&src.map, &scaled.map, nullptr, nullptr, mode, 1.0f);
        EXPECT_EQ(scaled.bytes, OwnedMap(32, 12, 8, 0xFF101010).bytes);
        StretchBlitPixMap(&src.map, &same.map, nullptr, nullptr, mode, 0.75f);
        BlitPixMap(&src.map, &direct.map, nullptr, 0, 0, mode, 0.75f);
        EXPECT_EQ(same.bytes, direct.bytes);
        EXPECT_NE(same.bytes, OwnedMap(32, 6, 4, 0xFF101010).bytes);
    }
}
