// Tome readers when memory runs out: a clear error, never an abort or a crawl.
// Allocations through new fail from the n-th on (pwfailingnew); natively under
// AddressSanitizer the program runs with every allocation above 16 MB refused
// (its CMakeLists sets the runtime's options), and a malloc hook counts the
// heap requests a run takes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>
#ifdef PW_TEST_WRAPS_HEAP
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/files/PWTome.h"
#include "framework/files/PWTomeCodec.h"
#include "tests/tools/pwfailingnew.h"

namespace {

constexpr int64_t kCap = 16 << 20;

std::atomic<bool> gCounting{false};
std::atomic<int64_t> gRequests{0};

// Whether allocations above kCap are refused in this run.
bool HeapIsCapped()
{
    static const bool capped = [] {
        void *p = malloc((size_t)kCap + 1);
        free(p);
        return p == nullptr;
    }();
    return capped;
}

}  // namespace

#ifdef PW_TEST_WRAPS_HEAP
// The program is linked with malloc and realloc wrapped, so that every heap
// request is counted, granted or not. Growing by a byte a step takes a
// request or two per byte (hours under the sanitizer): past this many
// requests a run crawls, and the program stops at once.
extern "C" void *__real_malloc(size_t);
extern "C" void *__real_realloc(void *, size_t);

namespace {
constexpr int64_t kCrawl = 5000;

void CountRequest()
{
    if (gCounting.load(std::memory_order_relaxed) && gRequests.fetch_add(1, std::memory_order_relaxed) >= kCrawl) {
        static const char kMessage[] = "more than 5000 heap requests: the run crawls\n";
        (void)!write(2, kMessage, sizeof kMessage - 1);
        _exit(3);
    }
}
}  // namespace

extern "C" void *__wrap_malloc(size_t n)
{
    CountRequest();
    return __real_malloc(n);
}

extern "C" void *__wrap_realloc(void *p, size_t n)
{
    CountRequest();
    return __real_realloc(p, n);
}
#endif

namespace {

// The heap requests (malloc and realloc, granted or refused) that body makes.
template <class Body> int64_t CountRequests(Body body)
{
    gRequests = 0;
    gCounting = true;
    body();
    gCounting = false;
    return gRequests;
}

// zlib data of n bytes of one value, made piece by piece so that no block of
// n bytes is needed.
PWString Packed(int64_t n, char fill)
{
    z_stream zs = {};
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    static char in[1 << 16], out[1 << 16];
    memset(in, fill, sizeof in);
    PWString packed;
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
        const int64_t piece = std::min<int64_t>(n, sizeof in);
        n -= piece;
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef *>(in);
        zs.avail_in = (uInt)piece;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(out);
            zs.avail_out = sizeof out;
            deflate(&zs, flush);
            packed.Append(out, (int)(sizeof out - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return packed;
}

// A tome of no entries whose slot 0 holds this compressed index.
PWString TomeOfIndex(const PWString &packed)
{
    uint8_t header[kPWTomeHeaderSize];
    InitTomeHeader(header);
    PWString stored;
    const PWString key((const char *)header + 48, 16);
    const uint32_t check = TomeCipherEncipher(kPWTomeIndexCipher, packed.Text(), packed.Length(), key, &stored);
    snprintf((char *)header + 64, 16, "%d", kPWTomeHeaderSize);
    snprintf((char *)header + 80, 16, "%d", stored.Length());
    snprintf((char *)header + 32, 16, "%d", kPWTomeHeaderSize + stored.Length() + 2);
    for (int i = 0; i < 4; ++i)
        header[128 + i] = (uint8_t)(check >> (8 * i));
    const uint32_t sum = TomeHeaderChecksum(header);
    for (int i = 0; i < 4; ++i)
        header[24 + i] = (uint8_t)(sum >> (8 * i));
    PWString tome((const char *)header, kPWTomeHeaderSize);
    tome.Append(stored);
    tome.Append("\0\0", 2);
    return tome;
}

bool AllBytesAre(const PWString &s, char value)
{
    return std::all_of(s.Text(), s.Text() + s.Length(), [value](char c) { return c == value; });
}

}  // namespace

// Zeros that expand past what the heap grants: the expansion gives up after a
// few smaller steps, whatever the caller allows, with or without a size hint.
TEST(TomeMemory, ExpansionPastTheHeapFailsInAFewSteps)
{
    if (!HeapIsCapped())
        GTEST_SKIP() << "needs allocations above 16 MB refused (natively, under the address sanitizer)";
    const PWString packed = Packed(64 << 20, 0);
    const struct { int hint, limit; } kRuns[] = {
        {0, 0}, {0, 100 << 20}, {0, INT32_MAX}, {64 << 20, 100 << 20}, {20 << 20, 0},
    };
    for (const auto &run : kRuns) {
        PWString out("stale");
        PWErrorCode err = kPWNoErr;
        const int64_t requests = CountRequests([&] { err = InflateString(packed, &out, run.hint, run.limit); });
        EXPECT_EQ(err, kPWErrAllocationFailed) << run.hint << " " << run.limit;
        EXPECT_TRUE(out.IsEmpty());
        EXPECT_LT(requests, 200) << run.hint << " " << run.limit;
    }
}

// Data that fits, while the room planned from its ratio does not: smaller
// steps still take all of it.
TEST(TomeMemory, ExpansionUnderPressureStillTakesWhatFits)
{
    if (!HeapIsCapped())
        GTEST_SKIP() << "needs allocations above 16 MB refused (natively, under the address sanitizer)";
    for (int64_t size : {kCap - (1 << 20), kCap - (64 << 10)}) {
        const PWString packed = Packed(size, 'q');
        PWString out;
        PWErrorCode err = kPWErrFailed;
        const int64_t requests = CountRequests([&] { err = InflateString(packed, &out, 0, 0); });
        EXPECT_EQ(err, kPWNoErr) << size;
        EXPECT_EQ(out.Length(), size);
        EXPECT_TRUE(AllBytesAre(out, 'q')) << size;
        EXPECT_LT(requests, 200) << size;
    }
}

// An index that expands past the heap: the mount fails as quickly.
TEST(TomeMemory, IndexPastTheHeapFailsToMount)
{
    if (!HeapIsCapped())
        GTEST_SKIP() << "needs allocations above 16 MB refused (natively, under the address sanitizer)";
    const PWString tome = TomeOfIndex(Packed(40 << 20, '\n'));
    PWTomeVolume volume;
    PWErrorCode err = kPWNoErr;
    const int64_t requests = CountRequests([&] { err = volume.Mount(new PWTomeMemorySource(tome), 0, 0); });
    EXPECT_EQ(err, kPWErrAllocationFailed);
    EXPECT_FALSE(volume.IsMounted());
    EXPECT_LT(requests, 200);
}
