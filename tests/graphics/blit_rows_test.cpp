// The SSE2 rows of the 32-bit blits against the scalar rows, at every scale,
// on rows of every length up to a few vectors, at every misalignment, with
// guard bytes around the destination. The scalar rows themselves answer to
// the pixel model of blit_model_test.py through BlitPixMap.
#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/PWBlit.h"
#include "graphics/PWBlitRows.h"

namespace {

const size_t kGuard = 16;
const uint8_t kGuardByte = 0xA5;
const int kWidths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 48, 49, 64, 67};

uint32_t gSeed = 20261215;
uint32_t NextRandom()
{
    gSeed = gSeed * 1103515245u + 12345u;
    return gSeed >> 8;
}

// Alphas where the rules turn: none, the least, the middle, the most; runs
// of one kind so that whole vectors are clear or opaque too.
uint8_t SomeAlpha(int pixel, int run)
{
    static const uint8_t kAlphas[] = {0, 1, 127, 128, 254, 255};
    switch (run % 4) {
    case 0: return 0;
    case 1: return 255;
    case 2: return kAlphas[(pixel + run) % 6];
    default: return (uint8_t)NextRandom();
    }
}

std::vector<uint8_t> Pixels(int count, int run)
{
    std::vector<uint8_t> bytes((size_t)count * 4);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c)
            bytes[4 * i + c] = (NextRandom() & 3) == 0 ? (uint8_t)(255 * (NextRandom() & 1)) : (uint8_t)NextRandom();
        bytes[4 * i + 3] = SomeAlpha(i, run + i / 4);
    }
    return bytes;
}

// A destination row at a given misalignment inside guard bytes.
struct GuardedRow {
    std::vector<uint8_t> block;
    size_t offset, size;
    GuardedRow(const std::vector<uint8_t> &bytes, size_t misalign)
        : block(bytes.size() + 2 * kGuard + misalign, kGuardByte), offset(kGuard + misalign), size(bytes.size())
    {
        if (size)
            memcpy(&block[offset], bytes.data(), size);
    }
    uint8_t *Row() { return block.data() + offset; }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(block.begin() + offset, block.begin() + offset + size); }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < block.size(); ++i) {
            if ((i < offset || i >= offset + size) && block[i] != kGuardByte)
                return false;
        }
        return true;
    }
};

// The source at a misalignment of its own.
std::vector<uint8_t> Shifted(const std::vector<uint8_t> &bytes, size_t misalign)
{
    std::vector<uint8_t> block(bytes.size() + misalign + 1);
    if (!bytes.empty())
        memcpy(&block[misalign], bytes.data(), bytes.size());
    return block;
}

const PWBlitRowKernels *Simd()
{
    return PWBlitSSE2Rows();
}

}  // namespace

TEST(BlitRows, BuildsOnX86PickTheSSE2Rows)
{
#if defined(__x86_64__)
    ASSERT_NE(Simd(), nullptr) << "every x86-64 processor has SSE2";
#endif
    EXPECT_EQ(&PWBlitRows(), Simd() ? Simd() : &kPWBlitScalarRows);
}

TEST(BlitRows, BlendAndAddMatchTheScalarRowsAtEveryScale)
{
    const PWBlitRowKernels *simd = Simd();
    if (!simd)
        GTEST_SKIP() << "no SSE2 here";
    struct Mode {
        const char *name;
        void (*scalar)(const uint8_t *, uint8_t *, int32_t, uint32_t);
        void (*sse2)(const uint8_t *, uint8_t *, int32_t, uint32_t);
    } modes[] = {{"blend", kPWBlitScalarRows.blend32, simd->blend32}, {"add", kPWBlitScalarRows.add32, simd->add32}};
    int run = 0;
    for (const Mode &mode : modes) {
        for (uint32_t s = 1; s <= 256; ++s) {
            for (int width : kWidths) {
                const size_t misalign = (s + width) % 4 * 3 % 16;  // 0, 3, 6, 9 bytes
                const std::vector<uint8_t> src = Shifted(Pixels(width, ++run), misalign / 3);
                const std::vector<uint8_t> dst = Pixels(width, ++run);
                GuardedRow expected(dst, misalign), actual(dst, misalign);
                mode.scalar(src.data() + misalign / 3, expected.Row(), width, s);
                mode.sse2(src.data() + misalign / 3, actual.Row(), width, s);
                ASSERT_EQ(actual.Bytes(), expected.Bytes()) << mode.name << " s=" << s << " width=" << width;
                ASSERT_TRUE(actual.GuardsIntact()) << mode.name << " s=" << s << " width=" << width;
            }
        }
    }
}

TEST(BlitRows, PaletteCopyMatchesTheScalarRow)
{
    const PWBlitRowKernels *simd = Simd();
    if (!simd)
        GTEST_SKIP() << "no SSE2 here";
    uint32_t colours[256];
    for (uint32_t &c : colours)
        c = NextRandom() << 8 ^ NextRandom();
    for (int width : kWidths) {
        for (size_t misalign = 0; misalign < 16; misalign += 5) {
            std::vector<uint8_t> indices((size_t)width + misalign);
            for (uint8_t &i : indices)
                i = (uint8_t)NextRandom();
            const std::vector<uint8_t> dst = Pixels(width, width);
            GuardedRow expected(dst, misalign), actual(dst, misalign);
            kPWBlitScalarRows.palette32(indices.data() + misalign, expected.Row(), width, colours);
            simd->palette32(indices.data() + misalign, actual.Row(), width, colours);
            ASSERT_EQ(actual.Bytes(), expected.Bytes()) << "width=" << width;
            ASSERT_TRUE(actual.GuardsIntact()) << "width=" << width;
            for (int x = 0; x < width; ++x) {
                uint32_t pixel;
                memcpy(&pixel, &actual.Row()[4 * x], 4);
                ASSERT_EQ(pixel, colours[indices[misalign + x]]) << "width=" << width << " x=" << x;
            }
        }
    }
}

TEST(BlitRows, ScalarBlendKeepsItsRuleAtTheEnds)
{
    // Hand-worked pixels: A = 0 leaves the destination (alpha too), full
    // opacity of an opaque pixel is the source, and the weights are
    // s x (A + 1) of 65536 with the destination's alpha set to 255.
    const uint8_t src[] = {10, 20, 30, 0, 200, 100, 50, 255, 255, 0, 128, 127};
    for (const PWBlitRowKernels *rows : {&kPWBlitScalarRows, Simd()}) {
        if (!rows)
            continue;
        uint8_t dst[] = {1, 2, 3, 4, 9, 9, 9, 9, 0, 255, 100, 7};
        rows->blend32(src, dst, 3, 256);
        const uint8_t full[] = {1, 2, 3, 4, 200, 100, 50, 255,
                                (uint8_t)((32768 * 255) >> 16), (uint8_t)((32768 * 255) >> 16),
                                (uint8_t)((32768 * 128 + 32768 * 100) >> 16), 255};
        EXPECT_EQ(0, memcmp(dst, full, sizeof dst));
        uint8_t half[] = {1, 2, 3, 4, 9, 9, 9, 9, 0, 255, 100, 7};
        rows->blend32(src, half, 3, 128);
        // m = 128 x 256 = 32768 for the opaque pixel, 128 x 128 = 16384 for the other.
        const uint8_t expected[] = {1, 2, 3, 4,
                                    (uint8_t)((32768 * 200 + 32768 * 9) >> 16), (uint8_t)((32768 * 100 + 32768 * 9) >> 16),
                                    (uint8_t)((32768 * 50 + 32768 * 9) >> 16), 255,
                                    (uint8_t)((16384 * 255) >> 16), (uint8_t)((49152 * 255) >> 16),
                                    (uint8_t)((16384 * 128 + 49152 * 100) >> 16), 255};
        EXPECT_EQ(0, memcmp(half, expected, sizeof half));
    }
}

// Bilinear rows: random source rows, sample grids that enlarge, shrink and
// keep the size (with the last sample repeating its pixel as at a row's
// end), vertical weights up to the full 2048 and every kind of alpha; the
// SSE2 row must give the scalar row's bytes and write nothing beyond.
TEST(BlitRows, ResampleMatchesTheScalarRow)
{
    const PWBlitRowKernels *simd = Simd();
    if (!simd)
        GTEST_SKIP() << "no SSE2 here";
    int run = 0;
    for (int width : kWidths) {
        for (int sources : {1, 2, 3, 5, 16, 40}) {
            for (int trial = 0; trial < 12; ++trial) {
                const std::vector<uint8_t> upperRow = Pixels(sources + 1, ++run), lowerRow = Pixels(sources + 1, ++run);
                std::vector<int32_t> first((size_t)width), second((size_t)width);
                std::vector<uint32_t> weights((size_t)width);
                const int64_t start = NextRandom() % 2048;
                for (int x = 0; x < width; ++x) {
                    const int64_t position = width < 2 ? start : start + (int64_t)x * ((sources - 1) * 2048) / width;
                    const int32_t index = (int32_t)(position >> 11);
                    first[(size_t)x] = 4 * index;
                    second[(size_t)x] = 4 * (index + 1 < sources ? index + 1 : index);
                    const uint32_t f = trial % 3 == 0 ? (uint32_t)(position & 0x7FF) : NextRandom() % 2048;
                    weights[(size_t)x] = (2048 - f) | f << 16;
                }
                const uint32_t s = trial % 4 == 0 ? 256 : 1 + NextRandom() % 256;
                const uint32_t fy = trial % 5 == 0 ? 0 : NextRandom() % 2048;
                const uint32_t weighed = trial % 2 ? s : 256;
                const uint32_t upper = ((2048 - fy) * weighed) >> 8, lower = (weighed * fy) >> 8;
                for (bool blend : {false, true}) {
                    const std::vector<uint8_t> dst = Pixels(width, ++run);
                    const size_t misalign = (size_t)(trial % 4);
                    GuardedRow expected(dst, misalign), actual(dst, misalign);
                    std::vector<uint16_t> scratch(8 * (size_t)(sources + 1));
                    kPWBlitScalarRows.resample32(upperRow.data(), lowerRow.data(), first.data(), second.data(),
                                                 weights.data(), width, upper, lower, s, blend, expected.Row(),
                                                 scratch.data());
                    simd->resample32(upperRow.data(), lowerRow.data(), first.data(), second.data(), weights.data(),
                                     width, upper, lower, s, blend, actual.Row(), scratch.data());
                    ASSERT_EQ(actual.Bytes(), expected.Bytes())
                        << "width=" << width << " sources=" << sources << " trial=" << trial << " blend=" << blend;
                    ASSERT_TRUE(actual.GuardsIntact()) << "width=" << width << " blend=" << blend;
                }
            }
        }
    }
}

// Halving rows of 3 and 4 bytes a pixel: every length up to a few vectors,
// at every misalignment, into a guarded row and in place over the upper row,
// where nothing past the row's first half may change.
TEST(BlitRows, HalvingMatchesTheScalarRows)
{
    const PWBlitRowKernels *simd = Simd();
    if (!simd)
        GTEST_SKIP() << "no SSE2 here";
    // 24 bits with SSSE3 where the processor has it, then with SSE2 alone.
    const bool hasSSSE3 = PWBlitUseSSSE3(true);
    struct Variant { size_t bytes; bool ssse3; };
    const Variant kVariants[] = {{3, true}, {3, false}, {4, false}};
    for (const Variant &variant : kVariants) {
        if (variant.ssse3 && !hasSSSE3)
            continue;
        PWBlitUseSSSE3(variant.ssse3);
        const size_t bytes = variant.bytes;
        SCOPED_TRACE(testing::Message() << bytes << " bytes, SSSE3 " << variant.ssse3);
        const auto scalar = bytes == 3 ? kPWBlitScalarRows.halve24 : kPWBlitScalarRows.halve32;
        const auto sse2 = bytes == 3 ? simd->halve24 : simd->halve32;
        for (int width : kWidths) {
            for (size_t misalign = 0; misalign < 16; misalign += 3) {
                const size_t span = 2 * (size_t)width * bytes;
                std::vector<uint8_t> upper(span + misalign), lower(span + 1);
                for (uint8_t &b : upper)
                    b = (NextRandom() & 3) == 0 ? 255 : (uint8_t)NextRandom();
                for (uint8_t &b : lower)
                    b = (NextRandom() & 3) == 0 ? 255 : (uint8_t)NextRandom();
                const std::vector<uint8_t> dst = Pixels(width, width);
                GuardedRow expected(std::vector<uint8_t>(dst.begin(), dst.begin() + (long)(width * bytes)), misalign);
                GuardedRow actual(std::vector<uint8_t>(dst.begin(), dst.begin() + (long)(width * bytes)), misalign);
                scalar(upper.data() + misalign, lower.data() + 1, expected.Row(), width);
                sse2(upper.data() + misalign, lower.data() + 1, actual.Row(), width);
                ASSERT_EQ(actual.Bytes(), expected.Bytes()) << bytes << " bytes, width=" << width;
                ASSERT_TRUE(actual.GuardsIntact()) << bytes << " bytes, width=" << width;
                std::vector<uint8_t> inPlace(upper);
                sse2(inPlace.data() + misalign, lower.data() + 1, inPlace.data() + misalign, width);
                const std::vector<uint8_t> half(inPlace.begin() + (long)misalign,
                                                inPlace.begin() + (long)(misalign + width * bytes));
                ASSERT_EQ(half, expected.Bytes()) << "in place, " << bytes << " bytes, width=" << width;
                ASSERT_TRUE(std::equal(inPlace.begin() + (long)(misalign + width * bytes), inPlace.end(),
                                       upper.begin() + (long)(misalign + width * bytes)))
                    << "in place, " << bytes << " bytes, width=" << width;
                ASSERT_TRUE(std::equal(inPlace.begin(), inPlace.begin() + (long)misalign, upper.begin()));
            }
        }
    }
    // One pixel by hand: the sums reach 1020 and are cut, not rounded.
    const uint8_t upper[8] = {255, 0, 1, 3, 255, 0, 2, 3}, lower[8] = {255, 1, 0, 3, 255, 2, 0, 3};
    for (const PWBlitRowKernels *rows : {&kPWBlitScalarRows, simd}) {
        uint8_t out[4] = {};
        rows->halve32(upper, lower, out, 1);
        const uint8_t want[4] = {255, 0, 0, 3};
        EXPECT_EQ(0, memcmp(out, want, 4));
    }
    PWBlitUseSSSE3(true);
}
