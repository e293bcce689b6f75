// The folder volume on real folders (under Wine): lazy mirroring and
// rescans, reads and the whole-read cap, writes and Create, names that would
// leave the root, the backing volume, FindByName and links. Files are made
// and checked with the standard library, not with our own file code.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <filesystem>
#include <set>
#include <string>

#include "framework/core/PWPtrArray.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWFolderVolume.h"
#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWTar.h"
#include "framework/files/PWVolumeVisitor.h"
#include "tests/framework/files/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Copies by length, so bytes after an embedded NUL are kept.
std::string Str(const PWString &s) { return std::string(s.Text(), s.Length()); }

// The base class supplies the scratch folder `fFolder` and `Spec()`; the volume's root is a `root`
// folder inside it.
class FolderVolumeTest : public PWScratchFolderTest {
protected:
    FolderVolumeTest() : PWScratchFolderTest("fvol_") {}
    // The file system is created once for the whole suite and its shutdown objects are freed after
    // the last test.
    static void SetUpTestSuite() { ASSERT_EQ(PWFileSystem::Create(), kPWNoErr); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }

    void SetUp() override
    {
        PWScratchFolderTest::SetUp();
        fs::create_directories(fFolder / "root");
        // Because the volume's root sits one level down, a name that escapes it would land in
        // `fFolder`, which is where the tests look for `victim.txt`.
        fRoot = fFolder / "root";
    }
    // Attaching again drops the old mirror and starts afresh, so tests call this more than once.
    void Attach(PWVolume *backing = nullptr, bool replace = false)
    {
        ASSERT_EQ(fVolume.AttachFileSpec(Spec("root"), backing, replace), kPWNoErr);
    }
    // Creates any missing parent folders and writes the bytes in binary mode; the path is given as
    // UTF-8 with '/' separators.
    void MakeIn(const std::string &relative, const std::string &bytes = "")
    {
        const fs::path path = fRoot / fs::u8path(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Reads with the standard library; a missing file gives an empty string.
    std::string OnDisk(const std::string &relative) const
    {
        std::ifstream in(fRoot / fs::u8path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Returns 0 when the '/' path is not found, so tests can compare ids directly.
    int32_t Find(const char *path)
    {
        int32_t id = 0;
        return fVolume.FindPath(kPWRootItem, path, -1, '/', &id) == kPWNoErr ? id : 0;
    }
    // Checks `ReadAll`'s code against `expected` and returns whatever bytes were read.
    std::string Read(int32_t id, PWErrorCode expected = kPWNoErr)
    {
        PWString out;
        EXPECT_EQ(fVolume.ReadAll(id, &out), expected);
        return Str(out);
    }
    // Names of the folder's children, folders with a trailing '/'.
    std::set<std::string> Children(int32_t folder)
    {
        // Flags 0 lists only the folder's direct children.
        PWIntList files, folders;
        EXPECT_EQ(fVolume.ListChildren(folder, &files, &folders, 0), kPWNoErr);
        std::set<std::string> out;
        for (int32_t i = 1; i <= files.Count(); ++i)
            out.insert(Str(*fVolume.GetNamePtr(files.Get(i))));
        for (int32_t i = 1; i <= folders.Count(); ++i)
            out.insert(Str(*fVolume.GetNamePtr(folders.Get(i))) + "/");
        return out;
    }
    bool Scanned(int32_t id) { return (fVolume.GetFlags(id, nullptr) & kPWFolderScanned) != 0; }

    fs::path fRoot;
    PWFolderVolume fVolume;
};

TEST_F(FolderVolumeTest, MirrorsLazilyAndRescansOnLookup)
{
    MakeIn("a.txt", "abc");
    MakeIn("sub/b.txt", "b");
    MakeIn("sub/deep/c.txt", "c");
    Attach();
    // Attaching does not scan: the root is only marked scanned once it is listed.
    EXPECT_FALSE(Scanned(kPWRootItem));
    EXPECT_EQ(Children(kPWRootItem), (std::set<std::string>{"a.txt", "sub/"}));
    EXPECT_TRUE(Scanned(kPWRootItem));
    const int32_t sub = Find("sub");
    ASSERT_NE(sub, 0);
    // Listing the root does not scan `sub` too.
    EXPECT_FALSE(Scanned(sub));

    // Listed twice, scanned once: a file made in between is not seen...
    MakeIn("late.txt");
    EXPECT_EQ(Children(kPWRootItem), (std::set<std::string>{"a.txt", "sub/"}));
    // ...until a lookup asks for a name the disk has.
    int32_t id = 0;
    // A lookup that misses the cached names rescans the folder, finding `late.txt`; a name missing
    // on disk as well leaves `id` at 0.
    EXPECT_EQ(fVolume.LookupChild(kPWRootItem, "late.txt", -1, &id), kPWNoErr);
    EXPECT_NE(id, 0);
    EXPECT_EQ(fVolume.LookupChild(kPWRootItem, "never.txt", -1, &id), kPWErrFileNotFound);
    EXPECT_EQ(id, 0);

    // A rescan drops a removed folder but keeps a removed file.
    const int32_t a = Find("a.txt");
    fs::remove_all(fRoot / "sub");
    fs::remove(fRoot / "a.txt");
    MakeIn("later.txt");
    EXPECT_EQ(fVolume.LookupChild(kPWRootItem, "later.txt", -1, &id), kPWNoErr);
    PWErrorCode err = kPWNoErr;
    // After the rescan, `sub`'s id is unknown, while `a.txt` keeps its id even though the file is
    // gone from disk.
    EXPECT_EQ(fVolume.GetFlags(sub, &err), 0);
    EXPECT_EQ(err, kPWErrFileNotFound);
    EXPECT_EQ(Find("a.txt"), a);
    EXPECT_EQ(Children(kPWRootItem), (std::set<std::string>{"a.txt", "late.txt", "later.txt"}));
    // Attaching again starts afresh.
    Attach();
    // A fresh attach no longer shows the removed `a.txt`.
    EXPECT_EQ(Children(kPWRootItem), (std::set<std::string>{"late.txt", "later.txt"}));

    // A recursive listing scans the whole tree.
    MakeIn("x/y/z.txt");
    Attach();
    PWIntList files, folders;
    EXPECT_EQ(fVolume.ListChildren(kPWRootItem, &files, &folders, kPWListChildrenRecursive), kPWNoErr);
    // The 3 files are `late.txt`, `later.txt` and `x/y/z.txt`; the 2 folders are `x` and `x/y`.
    EXPECT_EQ(files.Count(), 3);
    EXPECT_EQ(folders.Count(), 2);
    EXPECT_TRUE(Scanned(Find("x/y")));
    // Listing a file is refused as not a folder, and an unknown id as not found.
    EXPECT_EQ(fVolume.ListChildren(Find("x/y/z.txt"), &files, nullptr, 0), kPWErrNotAFolder);
    EXPECT_EQ(fVolume.ListChildren(12345, &files, nullptr, 0), kPWErrFileNotFound);
}

TEST_F(FolderVolumeTest, ReadsInfoAndPaths)
{
    MakeIn("d/data.bin", "0123456789");
    Attach();
    const int32_t data = Find("d/data.bin");
    ASSERT_NE(data, 0);
    EXPECT_EQ(Read(data), "0123456789");
    PWString out("stale");
    // Ten bytes, offset 8, length 5: only "89" exists, so the read returns those two bytes with
    // `kPWErrUnexpectedEOF`, replacing the old contents of `out`.
    EXPECT_EQ(fVolume.Read(data, 8, 5, &out), kPWErrUnexpectedEOF);
    EXPECT_EQ(Str(out), "89");
    EXPECT_EQ(fVolume.Read(data, 2, 3, &out), kPWNoErr);
    EXPECT_EQ(Str(out), "234");
    EXPECT_EQ(fVolume.Read(data, 0, -1, nullptr), kPWErrParameter);
    out.Assign("stale");
    EXPECT_EQ(fVolume.Read(Find("d"), 0, -1, &out), kPWErrIsDirectory);
    EXPECT_EQ(fVolume.Read(999, 0, -1, &out), kPWErrFileNotFound);
    // A failed read leaves the output empty.
    EXPECT_TRUE(out.IsEmpty());

    PWFileInfo info;
    ASSERT_EQ(fVolume.GetInfo(data, &info), kPWNoErr);
    EXPECT_EQ(info.size, 10);
    EXPECT_EQ(info.kind, kPWVolumeItem);
    EXPECT_GT(info.modified, 0);
    ASSERT_EQ(fVolume.GetInfo(Find("d"), &info), kPWNoErr);
    // `d` shows as scanned because finding `d/data.bin` looked inside it.
    EXPECT_EQ(info.kind, kPWVolumeItem | kPWVolumeFolder | kPWFolderScanned);
    EXPECT_EQ(fVolume.GetInfo(999, &info), kPWErrFileNotFound);
    EXPECT_EQ(fVolume.GetInfo(data, nullptr), kPWErrParameter);

    PWPath path;
    // `GetItemPath` returns the item's kind flags, and for an unknown id returns 0 with the path
    // emptied.
    EXPECT_EQ(fVolume.GetItemPath(data, &path), kPWVolumeItem);
    PWPath expected;
    expected.SetFromFileSpec(Spec("root/d/data.bin"));
    EXPECT_EQ(Str(path.Text()), Str(expected.Text()));
    EXPECT_EQ(fVolume.GetItemPath(kPWRootItem, &path) & kPWVolumeFolder, kPWVolumeFolder);
    EXPECT_EQ(Str(path.Text()), Str(fVolume.Root().Text()));
    EXPECT_EQ(fVolume.GetItemPath(999, &path), 0);
    EXPECT_TRUE(path.IsEmpty());

    // A prefetched file is served from the cache until it is invalidated.
    EXPECT_EQ(fVolume.PrefetchItem(data), kPWErrPending);
    EXPECT_EQ(fVolume.PrefetchItem(Find("d")), kPWErrIsDirectory);
    EXPECT_EQ(Read(data), "0123456789");
    MakeIn("d/data.bin", "changed");
    // The disk changed, but the cached bytes are served until `InvalidateItem`.
    EXPECT_EQ(Read(data), "0123456789");
    fVolume.InvalidateItem(data);
    EXPECT_EQ(Read(data), "changed");

    // The visitor reads the same items by path.
    PWVolumeFileReader reader(&fVolume);
    bool done = false;
    // The visitor resolves a '/' path itself and sets `done` once the read is finished.
    EXPECT_EQ(reader.Visit("d/data.bin", -1, &out, &done), kPWNoErr);
    EXPECT_TRUE(done);
    EXPECT_EQ(Str(out), "changed");
    EXPECT_EQ(reader.Visit("d", -1, &out, &done), kPWErrIsDirectory);
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(FolderVolumeTest, WholeReadsStopAtTheCap)
{
    // Sparse on the Linux side: 60,000,000 bytes without writing them.
    MakeIn("big.bin");
    // A size of 60,000,000 is over the whole-read cap, so the test needs a file that large.
    fs::resize_file(fRoot / "big.bin", 60000000);
    Attach();
    const int32_t big = Find("big.bin");
    PWString out;
    // A whole read stops at exactly `kPWFolderVolumeReadCap` bytes and reports `kPWErrTruncated`.
    EXPECT_EQ(fVolume.Read(big, 0, -1, &out), kPWErrTruncated);
    EXPECT_EQ(out.Length(), kPWFolderVolumeReadCap);
    // An explicit range past the cap is still served: from 59,999,990 only 10 zero bytes remain,
    // so asking for 100 gives `kPWErrUnexpectedEOF`.
    EXPECT_EQ(fVolume.Read(big, 59999990, 100, &out), kPWErrUnexpectedEOF);
    EXPECT_EQ(Str(out), std::string(10, '\0'));
}

TEST_F(FolderVolumeTest, WritesAndCreateReachTheDisk)
{
    MakeIn("keep/old.txt", "precious");
    Attach();
    int32_t id = 0;
    // `Create` makes an empty file on disk at once, before anything is written to it.
    ASSERT_EQ(fVolume.Create(kPWRootItem, "new.txt", -1, &id, 0), kPWNoErr);
    EXPECT_TRUE(fs::exists(fRoot / "new.txt"));
    EXPECT_EQ(fs::file_size(fRoot / "new.txt"), 0u);
    EXPECT_EQ(fVolume.WriteAll(id, PWString("hello")), kPWNoErr);
    EXPECT_EQ(OnDisk("new.txt"), "hello");
    // Two bytes of "EXTRA" go in at offset 1 and, with false, the rest stays: "hello" becomes
    // "hEXlo".
    EXPECT_EQ(fVolume.Write(id, 1, PWString("EXTRA"), false, 2), kPWNoErr);
    EXPECT_EQ(OnDisk("new.txt"), "hEXlo");
    EXPECT_EQ(Read(id), "hEXlo");

    // "keep" was never listed: Create must still find its file and leave it.
    const int32_t keep = Find("keep");
    ASSERT_NE(keep, 0);
    ASSERT_FALSE(Scanned(keep));
    int32_t existing = 0;
    // Without replace, an existing name is refused, its id is still returned, and the disk is left
    // alone; with `kPWCreateReplace` a new id comes back and the file is emptied.
    EXPECT_EQ(fVolume.Create(keep, "old.txt", -1, &existing, 0), kPWErrAlreadyExists);
    EXPECT_NE(existing, 0);
    EXPECT_EQ(OnDisk("keep/old.txt"), "precious");
    EXPECT_EQ(fVolume.Create(keep, "old.txt", -1, &id, kPWCreateReplace), kPWNoErr);
    EXPECT_NE(id, existing);
    EXPECT_EQ(OnDisk("keep/old.txt"), "");

    // A folder is made on disk, and files made in it land there.
    int32_t f = 0;
    ASSERT_EQ(fVolume.Create(kPWRootItem, "f", -1, &f, kPWCreateFolder), kPWNoErr);
    EXPECT_NE(f, 0);
    EXPECT_TRUE(fs::is_directory(fRoot / "f"));
    EXPECT_EQ(fVolume.Write(f, 0, PWString("x"), true, -1), kPWErrIsDirectory);
    EXPECT_EQ(fVolume.Write(999, 0, PWString("x"), true, -1), kPWErrFileNotFound);
    ASSERT_EQ(fVolume.Create(f, "g", -1, &id, kPWCreateFolder), kPWNoErr);
    ASSERT_EQ(fVolume.Create(id, "in.txt", -1, &id, 0), kPWNoErr);
    EXPECT_EQ(fVolume.WriteAll(id, PWString("deep")), kPWNoErr);
    EXPECT_EQ(OnDisk("f/g/in.txt"), "deep");
    // Creating an existing folder returns that folder's own id along with `kPWErrAlreadyExists`.
    EXPECT_EQ(fVolume.Create(kPWRootItem, "f", -1, &existing, kPWCreateFolder), kPWErrAlreadyExists);
    EXPECT_EQ(existing, f);
    // Replacing keeps the folder on disk with what it holds.
    ASSERT_EQ(fVolume.Create(kPWRootItem, "f", -1, &id, kPWCreateFolder | kPWCreateReplace), kPWNoErr);
    EXPECT_EQ(OnDisk("f/g/in.txt"), "deep");
    EXPECT_EQ(Children(id), (std::set<std::string>{"g/"}));

    // An item the disk refuses is not left in the tree.
    for (uint32_t kind : {0u, (uint32_t)kPWCreateFolder}) {
        SCOPED_TRACE(kind);
        // Windows refuses '?' in names, and for either kind the failed item leaves `id` at 0 and
        // no entry to look up.
        EXPECT_NE(fVolume.Create(kPWRootItem, "bad?.txt", -1, &id, kind), kPWNoErr);
        EXPECT_EQ(id, 0);
        EXPECT_EQ(fVolume.LookupChild(kPWRootItem, "bad?.txt", -1, &id), kPWErrFileNotFound);
    }

    // Every name is refused with `kPWErrParameter`, with and without replace. The "NUL" name is
    // passed with its length of 3, so the embedded zero is seen.
    static const struct {
        const char *what;
        std::string name;
    } kUnsafe[] = {
        {"empty", ""}, {"dot", "."}, {"dot dot", ".."}, {"slash", "../victim.txt"}, {"inner slash", "a/b"},
        {"backslash", "..\\victim.txt"}, {"colon", "C:victim.txt"}, {"NUL", std::string("x\0y", 3)},
    };
    for (const auto &c : kUnsafe) {
        SCOPED_TRACE(c.what);
        // `id` is preset to 7 to show that a refusal sets it to 0.
        id = 7;
        EXPECT_EQ(fVolume.Create(kPWRootItem, c.name.data(), (int)c.name.size(), &id, 0), kPWErrParameter);
        EXPECT_EQ(id, 0);
        EXPECT_EQ(fVolume.Create(kPWRootItem, c.name.data(), (int)c.name.size(), &id, kPWCreateReplace),
                  kPWErrParameter);
    }
    EXPECT_FALSE(fs::exists(fFolder / "victim.txt"));
    // Nothing was written outside the root, and the refused names added nothing to it.
    EXPECT_EQ(Children(kPWRootItem), (std::set<std::string>{"new.txt", "keep/", "f/"}));

    // Through tar import: the names are refused before anything is written.
    // The export refuses "..", so the folder's name is put into the headers.
    PWMemoryVolume source(0);
    int32_t up = 0, victim = 0;
    ASSERT_EQ(source.Create(kPWRootItem, "xx", -1, &up, kPWCreateFolder), kPWNoErr);
    ASSERT_EQ(source.Create(up, "victim.txt", -1, &victim, 0), kPWNoErr);
    PWString tar;
    ASSERT_EQ(ExportTarText(&source, kPWRootItem, false, &tar), kPWNoErr);
    // `victim.txt` is empty, so the first two blocks are the header of `xx` and that of
    // `victim.txt`; their names are rewritten to start with "..", and each checksum is recomputed
    // so the headers stay valid.
    for (int block = 0; block < 2; block++) {
        uint8_t *header = (uint8_t *)tar.GetWritableText() + block * kPWTarBlock;
        ASSERT_EQ(memcmp(header, "xx/", 3), 0) << block;
        header[0] = header[1] = '.';
        TarSetChecksum(header);
    }
    EXPECT_NE(ImportTarText(&fVolume, kPWRootItem, tar), kPWNoErr);
    EXPECT_FALSE(fs::exists(fFolder / "victim.txt"));

    // Each call runs as the array is built, in order, and each must report `kPWErrUnimplemented`
    // and leave the disk unchanged.
    const struct {
        const char *what;
        PWErrorCode err;
    } unimplemented[] = {
        {"SetFlags", fVolume.SetFlags(keep, 0x100)},
        {"SetTimes", fVolume.SetTimes(keep, 0, 0)},
        {"Rename", fVolume.Rename(keep, PWString("x"))},
        {"Delete", fVolume.Delete(keep)},
        {"ClearFolder", fVolume.ClearFolder(keep)},
        {"Move", fVolume.Move(keep, kPWRootItem, false)},
    };
    for (const auto &c : unimplemented)
        EXPECT_EQ(c.err, kPWErrUnimplemented) << c.what;
    EXPECT_EQ(OnDisk("new.txt"), "hEXlo");
}

TEST_F(FolderVolumeTest, BackingVolumeMergesIn)
{
    MakeIn("a.txt", "disk a");
    MakeIn("d/x.txt", "disk x");
    PWMemoryVolume backing(0);
    int32_t id = 0, folder = 0, up = 0;
    // `WalkPath` with true creates missing items along the path, and a trailing '/' makes the last
    // one a folder.
    backing.WalkPath(kPWRootItem, "a.txt", -1, true, '/', &id);
    backing.WriteAll(id, PWString("mem a"));
    backing.WalkPath(kPWRootItem, "b.txt", -1, true, '/', &id);
    backing.WriteAll(id, PWString("mem b"));
    backing.WalkPath(kPWRootItem, "bf/inner.txt", -1, true, '/', &id);
    backing.WriteAll(id, PWString("mem inner"));
    backing.WalkPath(kPWRootItem, "d/", -1, true, '/', &folder);
    // Names a plain folder cannot hold stay out of the tree.
    backing.Create(kPWRootItem, "..", -1, &up, kPWCreateFolder);
    backing.Create(up, "escape.txt", -1, &id, 0);
    backing.Create(kPWRootItem, "", -1, &id, 0);

    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "backing replaces" : "disk wins");
        Attach(&backing, replace);
        EXPECT_EQ(Children(kPWRootItem), (std::set<std::string>{"a.txt", "b.txt", "bf/", "d/"}));
        // With replace the backing copy of a name on both sides is read; otherwise the disk copy
        // is.
        EXPECT_EQ(Read(Find("a.txt")), replace ? "mem a" : "disk a");
        EXPECT_EQ(Read(Find("b.txt")), "mem b");
        EXPECT_EQ(Read(Find("bf/inner.txt")), "mem inner");
        // `d` exists on both sides, and the disk's `x.txt` inside it still shows.
        EXPECT_EQ(Read(Find("d/x.txt")), "disk x");
        PWFileInfo info;
        ASSERT_EQ(fVolume.GetInfo(Find("bf/inner.txt"), &info), kPWNoErr);
        EXPECT_EQ(info.size, 9);

        // Writes to merged items go to the backing volume.
        const int32_t b = Find("b.txt");
        // A write to a merged item reaches the backing volume and makes no file on disk.
        EXPECT_EQ(fVolume.WriteAll(b, PWString("new b")), kPWNoErr);
        EXPECT_FALSE(fs::exists(fRoot / "b.txt"));
        int32_t backingB = 0;
        backing.FindPath(kPWRootItem, "b.txt", -1, '/', &backingB);
        PWString inBacking;
        backing.ReadAll(backingB, &inBacking);
        EXPECT_EQ(Str(inBacking), "new b");
        // `b.txt` gets its old bytes back so the second loop pass starts from the same state.
        backing.WriteAll(backingB, PWString("mem b"));

        // A rescan keeps merged items and their ids.
        const int32_t bf = Find("bf");
        const int32_t a = Find("a.txt");
        MakeIn("late.txt");
        // This lookup forces a rescan, after which the merged items must keep their ids.
        EXPECT_EQ(fVolume.LookupChild(kPWRootItem, "late.txt", -1, &id), kPWNoErr);
        fs::remove(fRoot / "late.txt");
        EXPECT_EQ(Find("bf"), bf);
        EXPECT_EQ(Find("b.txt"), b);
        EXPECT_EQ(Find("a.txt"), a);
    }

    // Without a backing volume only the disk shows.
    fVolume.SetBacking(nullptr);
    Attach();
    EXPECT_EQ(Children(kPWRootItem), (std::set<std::string>{"a.txt", "d/"}));
}

TEST_F(FolderVolumeTest, FindByNameSearchesNearestFirst)
{
    MakeIn("x/y/target.txt", "deep");
    MakeIn("x/other.txt");
    MakeIn("readme.md", "r");
    Attach();
    // Without `kPWFindInSubfolders` only the root's direct children are searched.
    EXPECT_EQ(fVolume.FindByName(kPWRootItem, "target.txt", -1, nullptr, 0), 0);
    const int32_t deep = fVolume.FindByName(kPWRootItem, "target.txt", -1, nullptr, kPWFindInSubfolders);
    EXPECT_EQ(deep, Find("x/y/target.txt"));
    EXPECT_NE(deep, 0);
    // The name and the extension given separately match `readme.md`.
    EXPECT_EQ(fVolume.FindByName(kPWRootItem, "readme", -1, ".md", 0), Find("readme.md"));

    // A nearer one wins; one made after the scan needs the rescan flag.
    MakeIn("z/target.txt", "near");
    // `z` was made after the root was scanned, so it is found only with `kPWFindRescan`.
    EXPECT_EQ(fVolume.FindByName(kPWRootItem, "z", -1, nullptr, 0), 0);
    const int32_t z = fVolume.FindByName(kPWRootItem, "z", -1, nullptr, kPWFindRescan);
    ASSERT_NE(z, 0);
    // `z/target.txt` is two levels down and `x/y/target.txt` three, so the nearer one is returned.
    EXPECT_EQ(fVolume.FindByName(kPWRootItem, "target.txt", -1, nullptr, kPWFindInSubfolders),
              Find("z/target.txt"));
    // Searching from a file, or from an unknown id, finds nothing.
    EXPECT_EQ(fVolume.FindByName(Find("readme.md"), "x", -1, nullptr, kPWFindInSubfolders), 0);
    EXPECT_EQ(fVolume.FindByName(999, "x", -1, nullptr, kPWFindInSubfolders), 0);
}

TEST_F(FolderVolumeTest, LinksAreNotEnteredByDeepWalks)
{
    MakeIn("d/one.txt");
    const std::string link = (fRoot / "d" / "loop").string();
    const std::string target = fRoot.string();
    // Flag 1 makes a directory link, which points back at the root and so forms a loop.
    if (!CreateSymbolicLinkA(link.c_str(), target.c_str(), 1))
        GTEST_SKIP() << "no symbolic links here";
    Attach();
    PWIntList files, folders;
    EXPECT_EQ(fVolume.ListChildren(kPWRootItem, &files, &folders, kPWListChildrenRecursive), kPWNoErr);
    // The recursive walk does not enter the link, so `d/one.txt` is the one file counted.
    EXPECT_EQ(files.Count(), 1);
    EXPECT_EQ(fVolume.FindByName(kPWRootItem, "absent", -1, nullptr, kPWFindInSubfolders), 0);
    // Where the listing shows the link, asked for directly it lists like
    // any other folder.
    if (const int32_t loop = Find("d/loop")) {
        // The link points at the root, whose only child is `d`.
        EXPECT_EQ(Children(loop), (std::set<std::string>{"d/"}));
    }
}

TEST_F(FolderVolumeTest, AttachNeedsAFolder)
{
    MakeIn("a.txt", "a");
    Attach();
    EXPECT_EQ(Children(kPWRootItem), (std::set<std::string>{"a.txt"}));
    const std::string before = Str(fVolume.Root().Text());
    // A file or a missing path is refused, and the volume keeps its old root and items.
    EXPECT_EQ(fVolume.AttachFileSpec(Spec("root/a.txt"), nullptr, false), kPWErrPathNotFound);
    EXPECT_EQ(fVolume.AttachFileSpec(Spec("missing"), nullptr, false), kPWErrPathNotFound);
    EXPECT_EQ(Str(fVolume.Root().Text()), before);
    EXPECT_EQ(Read(Find("a.txt")), "a");
}

}  // namespace
