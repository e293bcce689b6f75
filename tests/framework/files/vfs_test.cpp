// The file system behind PWPath on Windows (run under Wine): native items,
// archives (nested and mounted once), the overlay, writes, listings, and the
// prefetch cache with its workers.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/PWStringList.h"
#include "framework/core/PWThread.h"
#include "framework/files/PWFileStream.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWPath.h"
#include "framework/files/PWTome.h"
#include "tests/tools/pwhang.h"

namespace {

// Copies by length rather than up to a zero byte, so contents with embedded zeros survive, such as
// the "\0\0\0q" file written at an offset further down.
std::string Str(const PWString &s) { return std::string(s.Text(), s.Length()); }

// Lists are indexed from 1 to Count. The set drops both order and duplicates, so tests that care
// about either check Count or Get directly.
std::set<std::string> Items(const PWStringList &list)
{
    std::set<std::string> out;
    for (int32_t i = 1; i <= list.Count(); ++i)
        out.insert(Str(*list.Get(i)));
    return out;
}

// A settable seconds clock for the prefetch cache. SetUp puts it back to 1000000, and the expiry
// test moves it forward by hand to cross entry lifetimes.
int64_t gNow = 1000000;
int64_t FakeClock() { return gNow; }

PWString Filler(int n, char c)
{
    PWString s;
    s.InsertFill(0, c, n);
    return s;
}

// Tome bytes holding the given items (path, contents) of a memory volume.
PWString TomeOf(const std::vector<std::pair<std::string, PWString>> &items)
{
    PWMemoryVolume volume(0);
    for (const auto &item : items) {
        int32_t id = 0;
        // Walks the slash-separated path from the root with creation allowed, so a name like
        // "pics/p.bin" also yields the folder, and returns the id that WriteAll fills.
        volume.WalkPath(kPWRootItem, item.first.c_str(), -1, true, '/', &id);
        EXPECT_EQ(volume.WriteAll(id, item.second), kPWNoErr) << item.first;
    }
    PWTomeMemorySource target(PWString(""));
    // The whole volume from its root goes into the memory target. EXPECT rather than ASSERT is
    // used because a gtest ASSERT can only appear in a function returning void.
    EXPECT_EQ(WriteTome(nullptr, &volume, kPWRootItem, false, &target), kPWNoErr);
    return target.Bytes();
}

class VFSTest : public testing::Test {
protected:
    // One shared file system serves the whole suite, so mount counts and the overlay carry over
    // between tests; the prefetch tests build their own instances instead.
    static void SetUpTestSuite() { ASSERT_EQ(PWFileSystem::Create(), kPWNoErr); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }

    // Each test gets its own folder, vfs_<test name>, under the temp folder. DeleteTree first
    // removes anything left by an earlier run, and fRootPath is the PWPath form that At resolves
    // against.
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        fRoot.SetFromWide(temp);
        std::string name = std::string("vfs_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        fRoot.SetChild(name.c_str(), fRoot);
        fRoot.DeleteTree();
        ASSERT_EQ(fRoot.CreateFolder(), kPWNoErr);
        ASSERT_EQ(fRootPath.SetFromFileSpec(fRoot), kPWNoErr);
        gNow = 1000000;
    }
    void TearDown() override { fRoot.DeleteTree(); }

    // Resolves relative to the test folder; At("") is the folder itself.
    PWPath At(const char *relative) const
    {
        PWPath path;
        path.Set(relative, -1, &fRootPath);
        return path;
    }
    // Writes through the native spec, straight to disk. An ASSERT failing here ends only this
    // helper, not the calling test.
    void Make(const char *relative, const PWString &contents) const
    {
        PWFileSpec spec;
        ASSERT_EQ(At(relative).GetNativeSpec(&spec), kPWNoErr) << relative;
        ASSERT_EQ(WriteWholeFile(spec, contents.Text(), contents.Length()), kPWNoErr) << relative;
    }
    void MakeFolder(const char *relative) const
    {
        PWFileSpec spec;
        ASSERT_EQ(At(relative).GetNativeSpec(&spec), kPWNoErr);
        ASSERT_EQ(spec.CreateFolder(), kPWNoErr);
    }
    // Whatever was read is returned even when the code differs from the expected one, so callers
    // check contents and error separately.
    std::string Read(const PWPath &path, PWErrorCode expected = kPWNoErr) const
    {
        PWString out;
        EXPECT_EQ(path.ReadAll(&out), expected) << Str(path.Text());
        return Str(out);
    }

    PWFileSpec fRoot;
    PWPath fRootPath;
};

TEST_F(VFSTest, NativeReadsCapsAndWrites)
{
    Make("a.txt", "0123456789");
    const PWPath a = At("a.txt");
    EXPECT_EQ(Read(a), "0123456789");
    PWString out;
    // A cap of 4 on the 10-byte file yields the first 4 bytes and kPWErrTruncated; a cap equal to
    // the size is no error.
    EXPECT_EQ(a.ReadAll(&out, 4), kPWErrTruncated);
    EXPECT_EQ(Str(out), "0123");
    EXPECT_EQ(a.ReadAll(&out, 10), kPWNoErr);
    EXPECT_EQ(Str(out), "0123456789");
    // The range 8..12 runs past the 10 bytes, so only "89" comes back, with kPWErrUnexpectedEOF.
    EXPECT_EQ(a.ReadRange(8, 5, &out), kPWErrUnexpectedEOF);
    EXPECT_EQ(Str(out), "89");

    // A plain write at an offset keeps the rest; a truncating one keeps the
    // bytes before the offset and ends the file after the data.
    EXPECT_EQ(a.Write(2, PWString("abXX"), false, 2), kPWNoErr);
    EXPECT_EQ(Read(a), "01ab456789");
    EXPECT_EQ(a.Write(4, PWString("zz"), true), kPWNoErr);
    EXPECT_EQ(Read(a), "01abzz");
    // Writing at offset 3 into a file that does not exist yet leaves three zero bytes before the
    // data.
    EXPECT_EQ(At("new.txt").Write(3, PWString("q"), true), kPWNoErr);
    EXPECT_EQ(Read(At("new.txt")), std::string("\0\0\0q", 4));
    EXPECT_EQ(a.WriteAll(PWString("w")), kPWNoErr);
    EXPECT_EQ(Read(a), "w");

    PWFileInfo info;
    EXPECT_TRUE(a.IsFile());
    EXPECT_TRUE(fRootPath.IsFolder());
    // After the failed lookup the test expects size and kind to read as 0.
    EXPECT_EQ(At("missing").GetInfo(&info), kPWErrFileNotFound);
    EXPECT_EQ(info.size, 0);
    EXPECT_EQ(info.kind, 0);
    EXPECT_NE(Read(At("missing"), kPWErrFileNotFound), "x");

    // An http path supports reading only: writes and listings are unimplemented, and it has no
    // native spec, which stays empty.
    PWPath http;
    http.Set("http://127.0.0.1:1/x");
    EXPECT_EQ(http.Write(0, PWString("x"), true), kPWErrUnimplemented);
    PWStringList files;
    EXPECT_EQ(http.List(&files, nullptr, 0), kPWErrUnimplemented);
    PWFileSpec spec;
    EXPECT_EQ(http.GetNativeSpec(&spec), kPWErrNoNativeFile);
    EXPECT_TRUE(spec.IsEmpty());
    PWPath empty;
    EXPECT_EQ(empty.ReadAll(&out), kPWErrPathNotFound);
    // The file system's own List, asked for a recursive listing with no folder list, is expected
    // to refuse with a parameter error.
    EXPECT_EQ(PWFileSystem::Get()->List(fRootPath.Text(), kPWPathListRecursive, &files, nullptr), kPWErrParameter);
}

TEST_F(VFSTest, RecursiveListingSkipsLinks)
{
    Make("top.txt", "t");
    MakeFolder("d");
    Make("d/one.txt", "1");
    MakeFolder("d/e");
    Make("d/e/two.txt", "2");
    // The archive inside d is listed as a folder and its item as a file, so recursion enters
    // archives as well as native folders.
    Make("d/t.pwtome", TomeOf({{"in.txt", "i"}}));
    // A junction back to the root must be listed but not entered.
    PWFileSpec link, target;
    At("d/loop").GetNativeSpec(&link);
    At("").GetNativeSpec(&target);
    PWString linkText, targetText;
    link.GetPathText(&linkText);
    fRoot.GetPathText(&targetText);
    // Flag 1 asks for a directory link. Creating it can fail where links are not permitted, so the
    // checks below hold either way.
    const bool haveLink = CreateSymbolicLinkA(linkText.Text(), targetText.Text(), 1) != 0;

    PWStringList files, folders;
    // Without kPWPathListFullPaths the lists hold bare leaf names.
    ASSERT_EQ(fRootPath.List(&files, &folders, kPWPathListRecursive), kPWNoErr);
    // Whether the folder listing shows the link or not, nothing below it
    // is listed.
    std::set<std::string> found = Items(folders);
    if (haveLink)
        found.erase("loop");
    EXPECT_EQ(Items(files), (std::set<std::string>{"top.txt", "one.txt", "two.txt", "in.txt"}));
    EXPECT_EQ(found, (std::set<std::string>{"d", "e", "t.pwtome"}));
    // Exactly four entries shows that no file was reached twice, which entering the link would
    // cause.
    EXPECT_EQ(files.Count(), 4);

    PWStringList full;
    // With full paths, items inside the archive appear under the archive file's own path.
    ASSERT_EQ(At("d").List(&full, nullptr, kPWPathListRecursive | kPWPathListFullPaths), kPWNoErr);
    const std::string base = Str(fRootPath.Text());
    EXPECT_EQ(Items(full), (std::set<std::string>{base + "/d/one.txt", base + "/d/e/two.txt",
                                                  base + "/d/t.pwtome/in.txt"}));
}

TEST_F(VFSTest, ArchivesNestAndMountOnce)
{
    const PWString inner = TomeOf({{"y.txt", "inner y"}, {"pics/p.bin", "pixels"}});
    const PWString outer = TomeOf({{"a.txt", "outer a"}, {"d/x.txt", "outer x"}, {"inner.pwtome", inner}});
    Make("t.pwtome", outer);
    PWFileSystem *fs = PWFileSystem::Get();
    // The baseline is needed because the suite's shared file system may already hold mounts from
    // earlier tests.
    const int32_t mounts = fs->MountCount();

    EXPECT_EQ(Read(At("t.pwtome/a.txt")), "outer a");
    EXPECT_EQ(fs->MountCount(), mounts + 1);
    EXPECT_EQ(Read(At("T.PWTOME/d/x.txt")), "outer x");  // another archive text: its own mount
    EXPECT_EQ(Read(At("t.pwtome/d/x.txt")), "outer x");
    // The same archive text reuses its mount, so only the differently cased text added one.
    EXPECT_EQ(fs->MountCount(), mounts + 2);
    EXPECT_EQ(Read(At("t.pwtome/inner.pwtome/y.txt")), "inner y");
    EXPECT_EQ(Read(At("t.pwtome/inner.pwtome/pics/p.bin")), "pixels");
    // The nested archive adds one mount, and the second read inside it reuses that mount.
    EXPECT_EQ(fs->MountCount(), mounts + 3);
    EXPECT_EQ(Read(At("t.pwtome/missing.txt"), kPWErrFileNotFound), "");

    PWStringList files, folders;
    // A non-recursive listing shows only the archive's top level, with the nested archive among
    // the folders.
    ASSERT_EQ(At("t.pwtome").List(&files, &folders, 0), kPWNoErr);
    EXPECT_EQ(Items(files), (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(Items(folders), (std::set<std::string>{"d", "inner.pwtome"}));

    PWFileInfo info;
    ASSERT_EQ(At("t.pwtome").GetInfo(&info), kPWNoErr);
    EXPECT_EQ(info.size, outer.Length());
    EXPECT_EQ(info.kind, 0);
    ASSERT_EQ(At("t.pwtome/d").GetInfo(&info), kPWNoErr);
    EXPECT_EQ(info.kind, 3);
    ASSERT_EQ(At("t.pwtome/inner.pwtome/y.txt").GetInfo(&info), kPWNoErr);
    EXPECT_EQ(info.kind, 2);
    EXPECT_EQ(info.size, 7);

    PWFileSpec spec;
    // Archive items have no native file and refuse writes; the read after the failed write shows
    // the contents unchanged.
    EXPECT_EQ(At("t.pwtome/a.txt").GetNativeSpec(&spec), kPWErrNoNativeFile);
    EXPECT_NE(At("t.pwtome/a.txt").WriteAll(PWString("no")), kPWNoErr);
    EXPECT_EQ(Read(At("t.pwtome/a.txt")), "outer a");

    // A file with the archive extension that does not hold an archive fails as
    // kPWErrTomeNotMounted rather than not found.
    Make("bad.pwtome", "not an archive at all");
    EXPECT_EQ(Read(At("bad.pwtome/x"), kPWErrTomeNotMounted), "");
}

TEST_F(VFSTest, FolderNamedLikeAnArchive)
{
    // A real folder with the archive extension is read and listed as an ordinary folder.
    MakeFolder("f.pwtome");
    Make("f.pwtome/z.txt", "zed");
    EXPECT_EQ(Read(At("f.pwtome/z.txt")), "zed");
    PWStringList files, folders;
    ASSERT_EQ(At("f.pwtome").List(&files, &folders, 0), kPWNoErr);
    EXPECT_EQ(Items(files), (std::set<std::string>{"z.txt"}));
    EXPECT_TRUE(At("f.pwtome").IsFolder());
}

TEST_F(VFSTest, OverlayItemsShadowTheDisk)
{
    Make("o.txt", "disk");
    PWFileSystem *fs = PWFileSystem::Get();
    // Overlay items are keyed by the full path text, the same text PWPath reports.
    const PWString itemPath = At("o.txt").Text();
    int32_t id = 0;
    // The overlay volume is only touched with OverlayLock held, here and again further down.
    fs->OverlayLock().Lock(kPWWaitForever);
    ASSERT_EQ(fs->Overlay()->WalkPath(fs->OverlayRoot(), itemPath.Text(), itemPath.Length(), true, '/', &id),
              kPWNoErr);
    ASSERT_EQ(fs->Overlay()->WriteAll(id, PWString("overlay")), kPWNoErr);
    fs->OverlayLock().Unlock();

    EXPECT_EQ(Read(At("o.txt")), "overlay");
    PWFileInfo info;
    ASSERT_EQ(At("o.txt").GetInfo(&info), kPWNoErr);
    EXPECT_EQ(info.kind, 10);
    ASSERT_EQ(fRootPath.GetInfo(&info), kPWNoErr);
    EXPECT_EQ(info.kind, 11);
    PWFileSpec spec;
    EXPECT_EQ(At("o.txt").GetNativeSpec(&spec), kPWNoErr);  // still a native path
    // The write lands in the overlay item: reads see "changed" while the disk file still holds
    // "disk".
    EXPECT_EQ(At("o.txt").WriteAll(PWString("changed")), kPWNoErr);
    EXPECT_EQ(Read(At("o.txt")), "changed");
    PWString disk;
    ReadWholeFile(spec, &disk, -1);
    EXPECT_EQ(Str(disk), "disk");
    // Writing elsewhere never creates overlay items.
    EXPECT_EQ(At("p.txt").WriteAll(PWString("p")), kPWNoErr);
    fs->OverlayLock().Lock(kPWWaitForever);
    EXPECT_EQ(fs->Overlay()->FindPath(fs->OverlayRoot(), At("p.txt").Text().Text(), -1, '/', &id),
              kPWErrFileNotFound);
    fs->OverlayLock().Unlock();
    PWStringList files;
    ASSERT_EQ(fRootPath.List(&files, nullptr, 0), kPWNoErr);
    // The folder's disk items, then the overlay's.
    EXPECT_EQ(Items(files), (std::set<std::string>{"o.txt", "p.txt"}));
    // The overlay's o.txt comes last, after the disk items.
    EXPECT_EQ(Str(*files.Get(files.Count())), "o.txt");
}

TEST_F(VFSTest, LifetimesBySize)
{
    const struct {
        int64_t size;
        int32_t lifetime;
    } cases[] = {{0, 60}, {20479, 60}, {20480, 30}, {307199, 30}, {307200, 15}, {921599, 15}, {921600, 10}};
    for (const auto &c : cases)
        EXPECT_EQ(PWPrefetchLifetime(c.size), c.lifetime) << c.size;
}

TEST_F(VFSTest, PrefetchServesExpiresAndInvalidates)
{
    // A private instance, so its fake clock, workers and cache do not affect the shared one.
    PWFileSystem fs;
    fs.SetClock(FakeClock);
    Make("small.bin", Filler(10000, 's'));
    Make("big.bin", Filler(1000000, 'b'));
    MakeFolder("dir");
    MakeFolder("dir2");
    Make("dir/a", "a");
    Make("dir2/b", "b");
    const PWString small = At("small.bin").Text(), big = At("big.bin").Text();
    const PWString missing = At("none.bin").Text();

    EXPECT_EQ(fs.Prefetch(small, 0), kPWErrPending);
    // The second request for the same path may find the entry still loading or already done,
    // depending on the worker's timing.
    const PWErrorCode again = fs.Prefetch(small, 0);
    EXPECT_TRUE(again == kPWErrPending || again == kPWNoErr);
    EXPECT_EQ(fs.Prefetch(big, 0), kPWErrPending);
    // A missing file is still accepted and queued; its entry later answers kPWErrFileNotFound.
    EXPECT_EQ(fs.Prefetch(missing, 0), kPWErrPending);
    EXPECT_EQ(fs.Prefetch(PWString(), 0), kPWErrPathNotFound);
    // Three entries: small.bin was counted once although it was prefetched twice.
    EXPECT_EQ(fs.CachedEntryCount(), 3);

    PWString out;
    // 10 bytes from 9998 in a 10000-byte file leave two bytes and kPWErrUnexpectedEOF.
    EXPECT_EQ(fs.ReadRange(small, true, 9998, 10, &out), kPWErrUnexpectedEOF);
    EXPECT_EQ(Str(out), "ss");
    EXPECT_EQ(fs.ReadRange(missing, true, 0, -1, &out), kPWErrFileNotFound);
    // The cache answers, not the disk.
    Make("small.bin", "changed");
    Make("none.bin", "now here");
    EXPECT_EQ(fs.ReadRange(small, true, 0, 3, &out), kPWNoErr);
    EXPECT_EQ(Str(out), "sss");
    EXPECT_EQ(fs.ReadRange(missing, true, 0, -1, &out), kPWErrFileNotFound);
    EXPECT_EQ(fs.ReadRange(big, true, 0, -1, &out), kPWNoErr);
    EXPECT_EQ(out.Length(), 1000000);

    // big.bin, at 1000000 bytes, is at or above 921600 and so lives 10; small.bin (10000) and the
    // empty missing entry live 60.
    gNow += 11;  // the big entry's 10 s are over, the others' are not
    fs.PurgeExpired();
    EXPECT_EQ(fs.CachedEntryCount(), 2);
    EXPECT_EQ(fs.FindCached(big, false), nullptr);
    gNow += 50;  // 61 s since the small entry's last use
    fs.PurgeExpired();
    EXPECT_EQ(fs.CachedEntryCount(), 0);
    // With the entry purged, the read goes back to disk and sees the newer contents.
    EXPECT_EQ(fs.ReadRange(small, true, 0, -1, &out), kPWNoErr);
    EXPECT_EQ(Str(out), "changed");

    // Invalidation is a text prefix in any case: "dir" also takes "dir2".
    for (const char *name : {"dir/a", "dir2/b", "small.bin"})
        fs.Prefetch(At(name).Text(), 0);
    PWString prefix = At("DIR").Text();
    // The prefix is given in upper case yet still matches the lower-case entries.
    fs.Invalidate(prefix.Text(), prefix.Length());
    EXPECT_EQ(fs.FindCached(At("dir/a").Text(), false), nullptr);
    EXPECT_EQ(fs.FindCached(At("dir2/b").Text(), false), nullptr);
    // A FindCached that returns an entry leaves the cache locked until UnlockCache; a null result
    // needs no unlock.
    ASSERT_NE(fs.FindCached(small, false), nullptr);
    fs.UnlockCache();
    EXPECT_EQ(fs.Prefetch(At("dir/a").Text(), 0), kPWErrPending);  // a fresh entry at once
    EXPECT_EQ(fs.ReadRange(At("dir/a").Text(), true, 0, -1, &out), kPWNoErr);
    fs.ReadRange(At("dir2/b").Text(), true, 0, -1, &out);  // let the pipeline drain
    // Stop joins the workers and drops every entry; later prefetches are refused as
    // kPWErrUserAborted.
    fs.Stop();
    EXPECT_EQ(fs.RunningWorkerCount(), 0);
    EXPECT_EQ(fs.CachedEntryCount(), 0);
    EXPECT_EQ(fs.Prefetch(small, 0), kPWErrUserAborted);
}

TEST_F(VFSTest, StopWithWorkQueued)
{
    // Each round stops a fresh instance while up to 40 prefetches are still queued; the files are
    // only written in the first round.
    for (int round = 0; round < 5; ++round) {
        PWFileSystem fs;
        char name[32];
        for (int i = 0; i < 40; ++i) {
            snprintf(name, sizeof name, "q%d.bin", i);
            if (round == 0)
                Make(name, Filler(50000, 'q'));
            fs.Prefetch(At(name).Text(), 0);
        }
        fs.Stop();
        EXPECT_EQ(fs.RunningWorkerCount(), 0);
        EXPECT_EQ(fs.CachedEntryCount(), 0);
    }
}

// A lock held until the test lets it go, or ends.
class Holding {
public:
    explicit Holding(std::function<void()> release) : fRelease(std::move(release)) {}
    ~Holding() { Release(); }
    // Clearing fRelease makes a second call harmless, so an early Release and the destructor never
    // unlock twice.
    void Release()
    {
        if (fRelease)
            fRelease();
        fRelease = nullptr;
    }

private:
    std::function<void()> fRelease;
};

// Each queue counts at most kMaxQueued entries. With the cache lock held
// here the decode worker stops at its first entry; the load worker fills the
// decode queue, then completes the next entry itself and stops there too;
// then the local queue fills and a prefetch is refused: nothing is cached,
// and readers of the path read it themselves. Let go, every entry completes.
TEST_F(VFSTest, PrefetchPastTheQueueBoundsIsRefusedAndEveryEntryCompletes)
{
    PWFileSystem fs;
    Make("file.bin", "bytes");
    const PWString file = At("file.bin").Text();
    ASSERT_EQ(fs.Prefetch(file, 0), kPWErrPending);
    ASSERT_NE(fs.FindCached(file, false), nullptr);
    // The cache lock is still held from the FindCached above. The destructor releases it even if
    // an ASSERT ends the test early.
    Holding held([&] { fs.UnlockCache(); });
    // One entry stuck in the decode worker, kMaxQueued in the decode queue, one in the load worker
    // and kMaxQueued in the local queue; file.bin counts as the first.
    const int32_t kHeld = 2 * PWWorkQueue::kMaxQueued + 2;
    char name[32];
    int32_t accepted = 1;
    PWString last;
    // The guard restarts on each accepted entry, so a slow but steady fill is not taken for a
    // hang.
    DWORD progress = GetTickCount();  // the guard counts from the last entry taken
    while (accepted < kHeld && GetTickCount() - progress < kPWHangGuardMs) {
        snprintf(name, sizeof name, "none%d.bin", (int)accepted);
        const PWString path = At(name).Text();
        const PWErrorCode err = fs.Prefetch(path, 0);
        // The load worker may still be moving entries out of the local queue, so a refusal here is
        // retried.
        if (err == kPWErrQuotaExceeded) {
            PWSleep(1);  // the load worker still drains the local queue
            continue;
        }
        ASSERT_EQ(err, kPWErrPending) << Str(path);
        last = path;
        ++accepted;
        progress = GetTickCount();
    }
    ASSERT_EQ(accepted, kHeld);
    // Both workers wait for the lock now; every queue is full.
    snprintf(name, sizeof name, "none%d.bin", (int)accepted);
    const PWString refused = At(name).Text();
    ASSERT_EQ(fs.Prefetch(refused, 0), kPWErrQuotaExceeded);
    EXPECT_EQ(fs.FindCached(refused, false), nullptr);
    EXPECT_EQ(fs.CachedEntryCount(), kHeld);
    Make("direct.bin", "read directly");
    const PWString direct = At("direct.bin").Text();
    // A refused prefetch caches nothing, and ReadRange then reads the file itself instead of
    // waiting.
    EXPECT_EQ(fs.Prefetch(direct, 0), kPWErrQuotaExceeded);
    PWString out;
    EXPECT_EQ(fs.ReadRange(direct, true, 0, -1, &out), kPWNoErr);
    EXPECT_EQ(Str(out), "read directly");
    held.Release();
    // The last accepted path names no file; its entry completes with that error once the lock is
    // let go.
    EXPECT_EQ(fs.ReadRange(last, true, 0, -1, &out), kPWErrFileNotFound);
    EXPECT_EQ(fs.ReadRange(file, true, 0, -1, &out), kPWNoErr);
    EXPECT_EQ(Str(out), "bytes");
    // With the queues drained, the path refused earlier is accepted.
    EXPECT_EQ(fs.Prefetch(refused, 0), kPWErrPending);
}

// An entry invalidated while a reader waits for it is not the reader's
// answer: nobody stopped the read, so it reads the unchanged file again.
TEST_F(VFSTest, AReaderWhoseEntryIsInvalidatedWhileItWaitsReadsTheFile)
{
    PWFileSystem fs;
    Make("f.bin", "contents");
    const PWString path = At("f.bin").Text();
    // The load worker resolves the path under the overlay lock: held here,
    // it cannot complete the entry.
    fs.OverlayLock().Lock(kPWWaitForever);
    Holding held([&] { fs.OverlayLock().Unlock(); });
    ASSERT_EQ(fs.Prefetch(path, 0), kPWErrPending);
    PWErrorCode result = kPWErrPending;
    PWString out;
    // The reader blocks on the pending entry, which the load worker cannot finish while the
    // overlay lock is held.
    std::thread reader([&] { result = fs.ReadRange(path, true, 0, -1, &out); });
    // Until the reader waits for the entry.
    const DWORD start = GetTickCount();
    int32_t waiters = 0;
    // Polls the entry's waiter count under the cache lock until the reader is registered, bounded
    // by the hang guard.
    for (; waiters == 0 && GetTickCount() - start < kPWHangGuardMs; PWSleep(1)) {
        PWPrefetchEntry *entry = fs.FindCached(path, false);
        if (entry) {
            waiters = entry->fWaiters;
            fs.UnlockCache();
        }
    }
    EXPECT_EQ(waiters, 1);
    // Invalidated while the reader waits; releasing the overlay lock then lets everything proceed.
    fs.Invalidate(path.Text(), path.Length());
    held.Release();
    reader.join();
    EXPECT_EQ(result, kPWNoErr);
    EXPECT_EQ(Str(out), "contents");
}

// Readers that wait for entries whose loads mount archives (nested ones
// too) must not stall each other.
class Reader : public PWThread {
public:
    Reader(PWFileSystem *fs, const std::vector<PWString> *paths, const std::vector<std::string> *expected)
        : fFS(fs), fPaths(paths), fExpected(expected)
    {
    }
    // Failures are counted rather than asserted in the thread; the test checks the count after
    // Wait.
    int fFailures = 0;

protected:
    void Run() override
    {
        for (size_t i = 0; i < fPaths->size(); ++i) {
            PWString out;
            // A read fails if it returns an error or its bytes differ from the expected text at
            // the same index.
            if (fFS->ReadRange((*fPaths)[i], true, 0, -1, &out) != kPWNoErr || Str(out) != (*fExpected)[i])
                ++fFailures;
        }
    }

private:
    PWFileSystem *fFS;
    const std::vector<PWString> *fPaths;
    const std::vector<std::string> *fExpected;
};

TEST_F(VFSTest, PrefetchInsideUnmountedArchivesFromManyThreads)
{
    const PWString inner = TomeOf({{"i0", "inner 0"}, {"i1", "inner 1"}});
    for (int round = 0; round < 20; ++round) {
        char name[64];
        // A new archive name each round means no mount from an earlier round can serve these
        // reads.
        snprintf(name, sizeof name, "s%d.pwtome", round);
        Make(name, TomeOf({{"a", "alpha"}, {"b", "beta"}, {"n.pwtome", inner}}));
        std::vector<PWString> paths;
        std::vector<std::string> expected;
        // The reads alternate between the outer archive and the nested one, so readers wait on
        // both kinds of mount at once.
        const char *items[][2] = {{"a", "alpha"}, {"n.pwtome/i0", "inner 0"}, {"b", "beta"}, {"n.pwtome/i1", "inner 1"}};
        for (const auto &item : items) {
            snprintf(name, sizeof name, "s%d.pwtome/%s", round, item[0]);
            paths.push_back(At(name).Text());
            expected.push_back(item[1]);
        }
        PWFileSystem fs;
        // Everything is queued before the readers start, so they wait on entries whose loads still
        // have to mount the archives.
        for (const PWString &path : paths)
            fs.Prefetch(path, 0);
        std::vector<Reader *> readers;
        for (int i = 0; i < 4; ++i) {
            readers.push_back(new Reader(&fs, &paths, &expected));
            readers.back()->Start(nullptr);
        }
        for (Reader *reader : readers) {
            // A reader still running after the guard counts as a stall and fails the round.
            ASSERT_TRUE(reader->Wait(kPWHangGuardMs)) << "round " << round;
            EXPECT_EQ(reader->fFailures, 0);
            reader->Release();
        }
        // Each round's workers stop before the instance is destroyed.
        fs.Stop();
    }
}

}  // namespace
