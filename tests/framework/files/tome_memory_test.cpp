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
#include <vector>

#include <gtest/gtest.h>

#include "framework/files/PWTome.h"
#include "framework/files/PWTomeCodec.h"
#include "tests/tools/pwfailingnew.h"

#ifdef _WIN32
#include <filesystem>

#include "framework/files/PWFileStream.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWPath.h"
#endif

namespace {

constexpr int64_t kCap = 16 << 20;

std::atomic<bool> gCounting{false};
std::atomic<int64_t> gRequests{0};
std::atomic<bool> gRefusing{false};
std::atomic<int64_t> gGranted{0};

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

bool Refused() { return gRefusing.load(std::memory_order_relaxed) && gGranted.fetch_sub(1) <= 0; }
}  // namespace

extern "C" void *__wrap_malloc(size_t n)
{
    CountRequest();
    return Refused() ? nullptr : __real_malloc(n);
}

extern "C" void *__wrap_realloc(void *p, size_t n)
{
    CountRequest();
    return Refused() ? nullptr : __real_realloc(p, n);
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

namespace {

// A written tree of folders, small files (cached while mounting) and empties.
PWString WrittenTome(int files)
{
    PWMemoryVolume v(0);
    const PWString small("small contents"), text(std::string(3000, 't').c_str());
    for (int i = 0; i < files; ++i) {
        char path[64];
        snprintf(path, sizeof path, "d%d/e%d/f%d%s", i % 7, i % 3, i, i % 5 == 0 ? ".txt" : "");
        int32_t id = 0;
        EXPECT_EQ(v.WalkPath(kPWRootItem, path, -1, true, '/', &id), kPWNoErr);
        if (i % 5 != 4) {
            EXPECT_EQ(v.WriteAll(id, i % 5 == 0 ? text : small), kPWNoErr);
        }
    }
    PWTomeMemorySource target(PWString(""));
    EXPECT_EQ(WriteTome(nullptr, &v, kPWRootItem, false, &target), kPWNoErr);
    return target.Bytes();
}

// Mounts with every allocation through new refused from the n-th on, for each
// n given: the mount either succeeds whole (a refusal it can bear) or answers
// kPWErrAllocationFailed with nothing mounted; once nothing is refused it
// succeeds. Returns how many runs failed.
template <class Counts> int MountRefusingFrom(const PWString &tome, int files, Counts counts)
{
    int failed = 0;
    for (int64_t n : counts) {
        PWTomeVolume volume;
        PWTomeSource *source = new PWTomeMemorySource(tome);
        bool refused = false;
        const PWErrorCode err =
            pwtest::RunFailingFrom(n, &refused, [&] { return volume.Mount(source, kPWTomeDecodeSmall, 100); });
        int32_t id = 0;
        const PWErrorCode found = volume.FindPath(kPWRootItem, "d1/e1/f1", -1, '/', &id);
        if (err == kPWErrAllocationFailed) {
            ++failed;
            EXPECT_TRUE(refused) << n;
            EXPECT_FALSE(volume.IsMounted()) << n;
            EXPECT_EQ(found, kPWErrFileNotFound) << n;
            continue;
        }
        EXPECT_EQ(err, kPWNoErr) << n;
        EXPECT_EQ(found, kPWNoErr) << n;
        PWString out;
        EXPECT_EQ(volume.ReadAll(id, &out), kPWNoErr);
        EXPECT_EQ(std::string(out.Text(), out.Length()), "small contents");
        int32_t last = 0;
        const std::string path = "d" + std::to_string((files - 1) % 7) + "/e" + std::to_string((files - 1) % 3) +
                                 "/f" + std::to_string(files - 1) + ((files - 1) % 5 == 0 ? ".txt" : "");
        EXPECT_EQ(volume.FindPath(kPWRootItem, path.c_str(), -1, '/', &last), kPWNoErr) << n;
        if (!refused)
            break;
    }
    return failed;
}

}  // namespace

// Every allocation of a small mount refused in turn; a big mount's at sampled
// points.
TEST(TomeMemory, MountRefusedMemoryFailsCleanly)
{
    const PWString small = WrittenTome(12);
    std::vector<int64_t> every;
    for (int64_t n = 1; n <= 100000; ++n)
        every.push_back(n);
    EXPECT_GT(MountRefusingFrom(small, 12, every), 10);

    const PWString big = WrittenTome(3000);
    std::vector<int64_t> sample;
    for (int64_t n = 1; n <= ((int64_t)1 << 40); n += n / 3 + 1)
        sample.push_back(n);
    EXPECT_GT(MountRefusingFrom(big, 3000, sample), 10);
}

#ifdef PW_TEST_WRAPS_HEAP
// Every heap request of a mount and of reading every entry refused in turn
// from the n-th on (malloc and realloc, so strings too): each step answers
// kPWErrAllocationFailed or the right bytes, never other bytes or a false
// error.
TEST(TomeMemory, ReadingWithHeapRequestsRefusedFailsCleanly)
{
    PWMemoryVolume v(0);
    const struct { const char *path; PWString contents; } kFiles[] = {
        {"a/small.txt", PWString("small text")},           // enciphered
        {"a/text.txt", PWString(std::string(3000, 'x').c_str())},  // compressed
        {"song.mp3", PWString(std::string(500, 'm').c_str())},    // enciphered whole
        {"inner.pwtome", PWString("stored as is")},
        {"empty", PWString("")},
    };
    for (const auto &f : kFiles) {
        int32_t id = 0;
        ASSERT_EQ(v.WalkPath(kPWRootItem, f.path, -1, true, '/', &id), kPWNoErr);
        ASSERT_EQ(v.WriteAll(id, f.contents), kPWNoErr);
    }
    PWTomeMemorySource target(PWString(""));
    ASSERT_EQ(WriteTome(nullptr, &v, kPWRootItem, false, &target), kPWNoErr);
    const PWString tome = target.Bytes();
    int mountsRefused = 0, readsRefused = 0;
    for (int64_t n = 1;; ++n) {
        for (uint32_t flags : {0u, (uint32_t)kPWTomeDecodeSmall}) {
            PWTomeVolume volume;
            PWTomeSource *source = new PWTomeMemorySource(tome);
            PWErrorCode mounted = kPWNoErr, read[5];
            PWString out[5];
            gGranted = n - 1;
            gRefusing = true;
            mounted = volume.Mount(source, flags, 1000);
            for (int i = 0; i < 5 && mounted == kPWNoErr; ++i) {
                int32_t id = 0;
                read[i] = volume.FindPath(kPWRootItem, kFiles[i].path, -1, '/', &id);
                if (read[i] == kPWNoErr)
                    read[i] = volume.ReadAll(id, &out[i]);
            }
            gRefusing = false;
            const bool refused = gGranted < 0;
            if (mounted != kPWNoErr) {
                ++mountsRefused;
                EXPECT_EQ(mounted, kPWErrAllocationFailed) << n;
                EXPECT_FALSE(volume.IsMounted()) << n;
                EXPECT_TRUE(refused) << n;
                continue;
            }
            for (int i = 0; i < 5; ++i) {
                if (read[i] == kPWErrAllocationFailed) {
                    ++readsRefused;
                    continue;
                }
                EXPECT_EQ(read[i], kPWNoErr) << n << " " << kFiles[i].path;
                EXPECT_EQ(std::string(out[i].Text(), out[i].Length()),
                          std::string(kFiles[i].contents.Text(), kFiles[i].contents.Length()))
                    << n << " " << kFiles[i].path;
            }
            if (!refused && flags)
                goto done;
        }
    }
done:
    EXPECT_GT(mountsRefused, 10);
    EXPECT_GT(readsRefused, 3);
}
#endif

#ifdef _WIN32
// Through the file system: a tome mounted on first use with every allocation
// through new refused from the n-th on answers an error (or the right bytes),
// never an exception out of the read.
TEST(TomeMemory, FileSystemMountRefusedMemoryFailsCleanly)
{
    ASSERT_EQ(PWFileSystem::Create(), kPWNoErr);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tome_memory_vfs";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    PWFileSpec folderSpec;
    folderSpec.SetPathText(folder.u8string().c_str());
    PWPath root;
    ASSERT_EQ(root.SetFromFileSpec(folderSpec), kPWNoErr);
    const PWString tome = WrittenTome(12);
    int failed = 0;
    for (int64_t n = 1; n < 100000; ++n) {
        // A tome of its own each time: a mounted one stays mounted.
        const std::string name = "t" + std::to_string(n) + ".pwtome";
        PWFileSpec spec;
        spec.SetPathText((folder / name).u8string().c_str());
        ASSERT_EQ(WriteWholeFile(spec, tome.Text(), tome.Length()), kPWNoErr);
        PWPath path;
        ASSERT_EQ(path.Set((name + "/d1/e1/f1").c_str(), -1, &root), kPWNoErr);
        PWString out;
        bool refused = false;
        const PWErrorCode err = pwtest::RunFailingFrom(n, &refused, [&] { return path.ReadAll(&out); });
        if (err != kPWNoErr) {
            ++failed;
            EXPECT_TRUE(refused) << n;
            continue;
        }
        EXPECT_EQ(std::string(out.Text(), out.Length()), "small contents") << n;
        if (!refused)
            break;
    }
    EXPECT_GT(failed, 0);
    std::filesystem::remove_all(folder);
}
#endif
