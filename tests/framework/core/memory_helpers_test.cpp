/*
 * Checks the PWMemoryHelpers byte routines against memcpy, memmove and memset. Each case runs the
 * helper and the standard call on two copies of the same patterned buffer, then compares the whole
 * buffers, so a stray write outside the range fails just like a wrong byte inside it.
 */
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWMemoryHelpers.h"

namespace {

// Byte i is seed + 37 * i truncated to 8 bits, so seed 1 gives 1, 38, 75, 112. Since 37 is odd,
// the 256 bytes of one cycle all differ, and a byte taken from the wrong place shows.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8_t)(seed + i * 37);
    return v;
}

// Every count up to 40 at every alignment pair of 0..4: the word paths, the
// byte tails and the unaligned byte path all meet the plain result.
const int kMaxCount = 40, kSlack = 8;

}  // namespace

TEST(MemoryHelpers, CopyMoveZeroAndSwapMatchPlainBytes)
{
    for (int da = 0; da <= 4; ++da) {
        for (int sa = 0; sa <= 4; ++sa) {
            for (int n = 0; n <= kMaxCount; ++n) {
                SCOPED_TRACE(testing::Message() << "alignments " << da << "," << sa << " count " << n);
                // Each buffer is 48 bytes: the largest offset, 4, plus the largest count, 40, ends
                // at byte 44, inside the buffer.
                const std::vector<uint8_t> src = Pattern(kMaxCount + kSlack, 1), base = Pattern(kMaxCount + kSlack, 99);

                std::vector<uint8_t> got = base, want = base;
                PWCopyBytes(got.data() + da, src.data() + sa, n);
                memcpy(want.data() + da, src.data() + sa, (size_t)n);
                EXPECT_EQ(got, want);

                got = base;
                want = base;
                PWZeroBytes(got.data() + da, n);
                memset(want.data() + da, 0, (size_t)n);
                EXPECT_EQ(got, want);

                std::vector<uint8_t> a = base, b = src;
                PWSwapBytes(a.data() + da, b.data() + sa, n);
                std::vector<uint8_t> wantA = base, wantB = src;
                memcpy(wantA.data() + da, src.data() + sa, (size_t)n);
                // After a swap, a holds the source range and b holds the original base range.
                memcpy(wantB.data() + sa, base.data() + da, (size_t)n);
                EXPECT_EQ(a, wantA);
                EXPECT_EQ(b, wantB);
            }
        }
    }
    // Overlap both ways.
    std::vector<uint8_t> v = Pattern(32, 5), w = v;
    // The destination starts 3 bytes after the source, so a front-to-back copy would overwrite
    // source bytes before reading them. The second call puts the source after the destination.
    PWMoveBytes(v.data() + 3, v.data(), 20);
    memmove(w.data() + 3, w.data(), 20);
    EXPECT_EQ(v, w);
    PWMoveBytes(v.data(), v.data() + 7, 20);
    memmove(w.data(), w.data() + 7, 20);
    EXPECT_EQ(v, w);
    // Negative counts do nothing.
    PWCopyBytes(v.data(), w.data() + 1, -3);
    PWZeroBytes(v.data(), -1);
    PWSwapBytes(v.data(), w.data(), -8);
    PWMoveBytes(v.data(), v.data() + 1, -2);
    // v still equals w here and w is never written, so any write by the negative-count calls would
    // show.
    EXPECT_EQ(v, w);
}

TEST(MemoryHelpers, SwapOfUnalignedFiveByteRanges)
{
    uint8_t buf[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    PWSwapBytes(buf + 1, buf + 9, 5);
    const uint8_t want[16] = {0, 9, 10, 11, 12, 13, 6, 7, 8, 1, 2, 3, 4, 5, 14, 15};
    EXPECT_EQ(0, memcmp(buf, want, 16));
}

TEST(MemoryHelpers, CopyStrided)
{
    // Element sizes of every path (word copies, the byte loop, the block
    // copy for elements over 23 bytes) and step pairs around them.
    const int sizes[] = {1, 3, 4, 5, 8, 12, 16, 20, 24, 31};
    for (int size : sizes) {
        for (int extraD : {0, 4, 1}) {
            for (int extraS : {0, 4, 3}) {
                SCOPED_TRACE(testing::Message() << "size " << size << " extras " << extraD << "," << extraS);
                // The extras give gaps of 0, 1, 3 or 4 bytes between elements on each side, mixing
                // packed, padded and oddly padded layouts.
                const int count = 7, dStep = size + extraD, sStep = size + extraS;
                const std::vector<uint8_t> src = Pattern((size_t)sStep * count, 3);
                std::vector<uint8_t> got = Pattern((size_t)dStep * count, 200), want = got;
                PWCopyStrided(got.data(), dStep, src.data(), sStep, size, count);
                for (int i = 0; i < count; ++i)
                    memcpy(want.data() + i * dStep, src.data() + i * sStep, (size_t)size);
                EXPECT_EQ(got, want);
            }
        }
    }

    // 12-byte elements packed from 16-byte ones.
    uint32_t src[12], dst[9] = {};
    for (int i = 0; i < 12; ++i)
        src[i] = 100 + i;
    // The 16-byte source step is four words and only 12 bytes are copied, so word 3 of each
    // element is skipped: 100, 101, 102, then 104, 105, 106, then 108, 109, 110.
    PWCopyStrided(dst, 12, src, 16, 12, 3);
    const uint32_t want[9] = {100, 101, 102, 104, 105, 106, 108, 109, 110};
    EXPECT_EQ(0, memcmp(dst, want, sizeof want));

    // Negative steps walk backwards from the given element.
    uint8_t rev[4] = {};
    const uint8_t fwd[4] = {1, 2, 3, 4};
    // A destination step of -1 from rev + 3 sends fwd[0] to rev[3] and fwd[3] to rev[0], reversing
    // the bytes.
    PWCopyStrided(rev + 3, -1, fwd, 1, 1, 4);
    const uint8_t wantRev[4] = {4, 3, 2, 1};
    EXPECT_EQ(0, memcmp(rev, wantRev, 4));
}
