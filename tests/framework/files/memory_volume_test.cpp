/*
 * Checks PWMemoryVolume, an in-memory tree of files and folders addressed by integer ids, through
 * its public calls: creating, looking up, renaming, moving, deleting and clearing items, reading
 * and writing bytes, flags, times and attachments. The fixed tests each pin exact return codes and
 * ids on small trees built with Create, WalkPath and FindPath. A long randomized test replays
 * thousands of operations against a std::map model under every combination of the duplicate-name
 * and case-sensitive flags and compares the whole tree every 25 steps. The last tests build deep
 * chains and names chosen to collide, checking that depth and hash collisions keep their cost
 * bounded.
 */
#include <string.h>
#include <time.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWPtrArray.h"
#include "framework/files/PWMemoryVolume.h"

namespace {

// Builds the string from Text() and Length() rather than from a C string, so embedded zero bytes
// written by the byte tests survive the comparison.
std::string Bytes(const PWString &s) { return std::string(s.Text(), s.Length()); }

// PWIntList is read with 1-based indices, from 1 up to Count() inclusive.
std::vector<int32_t> Ids(const PWIntList &list)
{
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= list.Count(); ++i)
        out.push_back(list.Get(i));
    return out;
}

// GetPath's failure is recorded as a test failure but the path text is still returned, so one bad
// lookup does not end the calling test early.
std::string PathOf(PWVolume &v, int32_t id, int32_t stop = 0)
{
    PWString path;
    EXPECT_EQ(v.GetPath(id, &path, '/', stop), kPWNoErr);
    return Bytes(path);
}

// Counts its own deletions so the tests see when a volume lets it go.
struct Tracked : PWObject {
    // The counter is owned by the test; each deletion adds one, so a test can compare it with how
    // many objects it handed to the volume.
    explicit Tracked(int *counter) : deleted(counter) {}
    ~Tracked() override { ++*deleted; }
    int *deleted;
};

}  // namespace

// Two creates on a fresh volume give 55 and 56; after 55 is deleted the next create gives 57, so
// freed ids are not handed out again.
TEST(MemoryVolume, IdsStartAt55AndAreNeverReused)
{
    PWMemoryVolume v(0);
    int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(v.Create(kPWRootItem, "a", -1, &a, 0), kPWNoErr);
    ASSERT_EQ(v.Create(kPWRootItem, "b", -1, &b, kPWCreateFolder), kPWNoErr);
    EXPECT_EQ(a, 55);
    EXPECT_EQ(b, 56);
    ASSERT_EQ(v.Delete(a), kPWNoErr);
    ASSERT_EQ(v.Create(kPWRootItem, "a", -1, &c, 0), kPWNoErr);
    EXPECT_EQ(c, 57);
    // GetFlags returns 1 for a plain file, 3 for a folder and 2 for the root on this volume; these
    // exact values are what the later tests compare against.
    EXPECT_EQ(v.GetFlags(c, nullptr), 1);
    EXPECT_EQ(v.GetFlags(b, nullptr), 3);
    EXPECT_EQ(v.GetFlags(kPWRootItem, nullptr), 2);
    PWErrorCode err = 0;
    // A deleted id reads as flags 0, and the optional error out-parameter reports
    // kPWErrFileNotFound.
    EXPECT_EQ(v.GetFlags(a, &err), 0);
    EXPECT_EQ(err, kPWErrFileNotFound);
    int32_t marked = 0;
    ASSERT_EQ(v.Create(kPWRootItem, "m", -1, &marked, kPWCreateMarked | kPWCreateFolder), kPWNoErr);
    EXPECT_EQ(v.GetFlags(marked, nullptr), 0xB);
}

TEST(MemoryVolume, UniqueNamesRefuseOrReplace)
{
    PWMemoryVolume v(0);
    int32_t first = 0, again = 0, replaced = 0;
    // The PWString overload of Create takes the name without a separate length argument.
    ASSERT_EQ(v.Create(kPWRootItem, PWString("Name.txt"), &first, 0), kPWNoErr);
    ASSERT_EQ(v.WriteAll(first, PWString("old")), kPWNoErr);
    // Names fold a-z unless the volume is case-sensitive.
    EXPECT_EQ(v.Create(kPWRootItem, "name.TXT", -1, &again, 0), kPWErrAlreadyExists);
    // A refused create still fills the out id with the item that already holds the name, here the
    // first file.
    EXPECT_EQ(again, first);
    ASSERT_EQ(v.Create(kPWRootItem, "name.txt", -1, &replaced, kPWCreateReplace), kPWNoErr);
    // Replacing makes a new item with a fresh id; the old id then reads flags 0, so it is gone,
    // not reused.
    EXPECT_NE(replaced, first);
    EXPECT_EQ(v.GetFlags(first, nullptr), 0);
    int32_t found = 0;
    EXPECT_EQ(v.LookupChild(kPWRootItem, "NAME.txt", -1, &found), kPWNoErr);
    EXPECT_EQ(found, replaced);
    // Even renaming an item to the name it already has counts as a clash on a unique-names volume.
    EXPECT_EQ(v.Rename(replaced, PWString("name.txt")), kPWErrAlreadyExists);

    // With kPWMemoryCaseSensitive, "a" and "A" are different names and both creates succeed.
    PWMemoryVolume exact(kPWMemoryCaseSensitive);
    int32_t x = 0, y = 0;
    ASSERT_EQ(exact.Create(kPWRootItem, "a", -1, &x, 0), kPWNoErr);
    ASSERT_EQ(exact.Create(kPWRootItem, "A", -1, &y, 0), kPWNoErr);
    EXPECT_NE(x, y);
}

TEST(MemoryVolume, DuplicateNamesAreAmbiguousUntilOneIsLeft)
{
    // kPWMemoryDuplicateNames lets one folder hold several children with the same name;
    // HasUniqueNames reports false for it.
    PWMemoryVolume v(kPWMemoryDuplicateNames);
    EXPECT_FALSE(v.HasUniqueNames());
    int32_t ids[3] = {};
    for (int32_t &id : ids)
        ASSERT_EQ(v.Create(kPWRootItem, "a", -1, &id, 0), kPWNoErr);
    int32_t found = 0;
    // An ambiguous lookup still fills the out id with one of the holders; the test does not fix
    // which one.
    EXPECT_EQ(v.LookupChild(kPWRootItem, "a", -1, &found), kPWErrAmbiguousName);
    EXPECT_TRUE(found == ids[0] || found == ids[1] || found == ids[2]);
    // All three share one key string; it survives as the entry shrinks.
    EXPECT_EQ(v.GetNamePtr(ids[0]), v.GetNamePtr(ids[2]));
    // Deleting one of three holders leaves two, still ambiguous; only after a second delete does
    // the lookup succeed with the one left.
    ASSERT_EQ(v.Delete(ids[0]), kPWNoErr);
    EXPECT_EQ(v.LookupChild(kPWRootItem, "a", -1, &found), kPWErrAmbiguousName);
    ASSERT_EQ(v.Delete(ids[2]), kPWNoErr);
    EXPECT_EQ(v.LookupChild(kPWRootItem, "a", -1, &found), kPWNoErr);
    EXPECT_EQ(found, ids[1]);
    // With one holder left, the shared key string still carries the original text "a".
    EXPECT_STREQ(v.GetNamePtr(ids[1])->Text(), "a");
    // Renaming to the name it has (any case) keeps it findable.
    ASSERT_EQ(v.Rename(ids[1], PWString("A")), kPWNoErr);
    EXPECT_EQ(v.LookupChild(kPWRootItem, "a", -1, &found), kPWNoErr);
    EXPECT_EQ(found, ids[1]);
    ASSERT_EQ(v.Delete(ids[1]), kPWNoErr);
    EXPECT_EQ(v.LookupChild(kPWRootItem, "a", -1, &found), kPWErrFileNotFound);
    // A lookup that finds nothing resets the out id to 0.
    EXPECT_EQ(found, 0);
}

TEST(MemoryVolume, CreateUniqueNumbersUntitledNames)
{
    PWMemoryVolume v(0);
    // Files number "Untitled", "Untitled 1", "Untitled 2"; folders use "Untitled Folder" with the
    // same numbering, counted apart from the files.
    const struct { uint32_t flags; const char *names[3]; } kCases[] = {
        {0, {"Untitled", "Untitled 1", "Untitled 2"}},
        {kPWCreateFolder, {"Untitled Folder", "Untitled Folder 1", "Untitled Folder 2"}},
    };
    for (const auto &c : kCases) {
        for (const char *expected : c.names) {
            int32_t id = 0;
            ASSERT_EQ(v.CreateUnique(kPWRootItem, &id, c.flags), kPWNoErr);
            PWString name;
            ASSERT_EQ(v.GetName(id, &name, false), kPWNoErr);
            EXPECT_STREQ(name.Text(), expected);
        }
    }
    // On a duplicate-names volume the test expects CreateUnique to give an empty name.
    PWMemoryVolume dup(kPWMemoryDuplicateNames);
    int32_t id = 0;
    ASSERT_EQ(dup.CreateUnique(kPWRootItem, &id, 0), kPWNoErr);
    EXPECT_STREQ(dup.GetNamePtr(id)->Text(), "");
}

TEST(MemoryVolume, WalkPathCreatesAndReports)
{
    PWMemoryVolume v(0);
    int32_t b = 0, again = 0, file = 0, id = 0;
    // A trailing separator makes the last part a folder; missing parents "a" and "b" are created
    // along the way.
    EXPECT_EQ(v.WalkPath(kPWRootItem, "a/b/", -1, true, '/', &b), kPWNoErr);
    EXPECT_EQ(v.GetFlags(b, nullptr), 3);
    EXPECT_EQ(PathOf(v, b), "a/b");
    // Walking a path that already exists fully returns kPWErrAlreadyExists together with the
    // existing id.
    EXPECT_EQ(v.WalkPath(kPWRootItem, "a/b/", -1, true, '/', &again), kPWErrAlreadyExists);
    EXPECT_EQ(again, b);
    // A leading separator is ignored, so "/a/b" names the same folder as "a/b/".
    EXPECT_EQ(v.WalkPath(kPWRootItem, "/a/b", -1, true, '/', &again), kPWErrAlreadyExists);
    EXPECT_EQ(again, b);
    // Without a trailing separator the last part is created as a file (flags 1).
    ASSERT_EQ(v.WalkPath(kPWRootItem, "a/c", -1, true, '/', &file), kPWNoErr);
    EXPECT_EQ(v.GetFlags(file, nullptr), 1);
    // A trailing separator after a file gives kPWErrNotAFolderPath but still reports the file's
    // id.
    EXPECT_EQ(v.WalkPath(kPWRootItem, "a/c/", -1, true, '/', &id), kPWErrNotAFolderPath);
    EXPECT_EQ(id, file);
    // A path that goes through a file fails with kPWErrNotAFolder and id 0, creating nothing.
    EXPECT_EQ(v.WalkPath(kPWRootItem, "a/c/d", -1, true, '/', &id), kPWErrNotAFolder);
    EXPECT_EQ(id, 0);
    // An empty path resolves to the starting folder itself, reported as already existing.
    EXPECT_EQ(v.WalkPath(kPWRootItem, "", -1, false, '/', &id), kPWErrAlreadyExists);
    EXPECT_EQ(id, kPWRootItem);
    // FindPath: existing items are found, missing ones are not made.
    EXPECT_EQ(v.FindPath(kPWRootItem, "a\\b", -1, '\\', &id), kPWNoErr);
    EXPECT_EQ(id, b);
    EXPECT_EQ(v.FindPath(kPWRootItem, "a/c/", -1, '/', &id), kPWErrNotAFolderPath);
    // The length 5 covers all of "a/x/y"; "x" is missing, so the search stops with
    // kPWErrFileNotFound.
    EXPECT_EQ(v.FindPath(kPWRootItem, "a/x/y", 5, '/', &id), kPWErrFileNotFound);
    // Length 3 limits the path to "a/b", so the trailing "/zz" is never looked at and the result
    // is b.
    EXPECT_EQ(v.FindPath(kPWRootItem, "a/b/zz", 3, '/', &id), kPWNoErr);
    EXPECT_EQ(id, b);
}

TEST(MemoryVolume, WriteAndReadFollowTheByteRules)
{
    PWMemoryVolume v(0);
    int32_t id = 0;
    ASSERT_EQ(v.Create(kPWRootItem, "f", -1, &id, 0), kPWNoErr);
    PWString out;
    // Writing at offset 4 in an empty file fills bytes 0 to 3 with zeros before "xy", giving six
    // bytes.
    ASSERT_EQ(v.Write(id, 4, PWString("xy"), false, -1), kPWNoErr);
    ASSERT_EQ(v.ReadAll(id, &out), kPWNoErr);
    EXPECT_EQ(Bytes(out), std::string("\0\0\0\0xy", 6));
    // A write inside the data overwrites only its own bytes; the zeros and "xy" stay.
    ASSERT_EQ(v.Write(id, 0, PWString("AB"), false, -1), kPWNoErr);
    ASSERT_EQ(v.ReadAll(id, &out), kPWNoErr);
    EXPECT_EQ(Bytes(out), std::string("AB\0\0xy", 6));
    // Asking for 10 bytes from a 6-byte file returns the 6 that exist together with
    // kPWErrUnexpectedEOF.
    EXPECT_EQ(v.Read(id, 0, 10, &out), kPWErrUnexpectedEOF);
    EXPECT_EQ(Bytes(out), std::string("AB\0\0xy", 6));
    EXPECT_EQ(v.Read(id, 2, 2, &out), kPWNoErr);
    EXPECT_EQ(Bytes(out), std::string("\0\0", 2));
    // Offset 7 lies beyond the 6-byte end, and a negative offset is refused the same way; a length
    // of -1 means up to the end.
    EXPECT_EQ(v.Read(id, 7, -1, &out), kPWErrIllegalSeek);
    EXPECT_EQ(v.Read(id, -1, -1, &out), kPWErrIllegalSeek);
    // A null output string is rejected as a parameter error before any read.
    EXPECT_EQ(v.Read(id, 0, -1, nullptr), kPWErrParameter);
    // A length shorter than the data writes only that much.
    ASSERT_EQ(v.Write(id, 1, PWString("pqrs"), false, 2), kPWNoErr);
    ASSERT_EQ(v.ReadAll(id, &out), kPWNoErr);
    EXPECT_EQ(Bytes(out), std::string("Apq\0xy", 6));
    // With the truncate argument true the file ends after the written bytes, so only "AB" remains.
    ASSERT_EQ(v.Write(id, 0, PWString("AB"), true, -1), kPWNoErr);
    ASSERT_EQ(v.ReadAll(id, &out), kPWNoErr);
    EXPECT_EQ(Bytes(out), "AB");
    // Whole writes share the caller's buffer.
    const PWString whole("shared contents");
    // After WriteAll, ReadAll hands back a string that shares the caller's buffer, not a copy of
    // the bytes.
    ASSERT_EQ(v.WriteAll(id, whole), kPWNoErr);
    ASSERT_EQ(v.ReadAll(id, &out), kPWNoErr);
    EXPECT_TRUE(out.SharesBufferWith(whole));
    EXPECT_EQ(v.Write(id, -1, whole, false, -1), kPWErrIllegalSeek);
    // Offset 2^31-2 plus two bytes would end at 2^31, one past the int32 maximum, so the write
    // fails with kPWErrTooBig.
    EXPECT_EQ(v.Write(id, ((int64_t)1 << 31) - 2, PWString("xy"), false, -1), kPWErrTooBig);
    EXPECT_EQ(v.Write(999, 0, whole, false, -1), kPWErrFileNotFound);
    EXPECT_EQ(v.Read(999, 0, -1, &out), kPWErrFileNotFound);
    // A failed read on a missing item leaves the output string empty.
    EXPECT_TRUE(out.IsEmpty());
}

TEST(MemoryVolume, FlagsInfoAndTimes)
{
    // Times are only checked here, on a volume made with kPWMemoryKeepTimes.
    PWMemoryVolume v(kPWMemoryKeepTimes);
    int32_t folder = 0, id = 0;
    ASSERT_EQ(v.Create(kPWRootItem, "d", -1, &folder, kPWCreateFolder), kPWNoErr);
    // Item times are UTC in any zone (CTest runs this east and west of UTC).
    const int64_t before = (int64_t)time(nullptr);
    ASSERT_EQ(v.Create(folder, "f", -1, &id, 0), kPWNoErr);
    // Setting all 16 bits on a file reads back 0xFF01: the high byte is kept as given, the low
    // byte keeps the file's value.
    ASSERT_EQ(v.SetFlags(id, 0xFFFF), kPWNoErr);
    EXPECT_EQ(v.GetFlags(id, nullptr), 0xFF01);
    ASSERT_EQ(v.WriteAll(id, PWString("12345")), kPWNoErr);
    PWFileInfo info;
    // reserved is set to 77 beforehand to show that GetInfo leaves that field untouched.
    info.reserved = 77;
    ASSERT_EQ(v.GetInfo(id, &info), kPWNoErr);
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.kind, 0xFF01);
    // A new item has no creation time yet, while writing sets its modification time to at least
    // the moment before.
    EXPECT_EQ(info.created, kPWUnknownFileTime);
    EXPECT_GE(info.modified, before);
    EXPECT_EQ(info.reserved, 77);
    // kPWUnknownFileTime for modified leaves it as it was; only created changes, to 1000.
    ASSERT_EQ(v.SetTimes(id, 1000, kPWUnknownFileTime), kPWNoErr);
    ASSERT_EQ(v.GetInfo(id, &info), kPWNoErr);
    EXPECT_EQ(info.created, 1000);
    EXPECT_GE(info.modified, before);
    // kPWTimeNow for both sets created and modified to the same current time.
    ASSERT_EQ(v.SetTimes(id, kPWTimeNow, kPWTimeNow), kPWNoErr);
    ASSERT_EQ(v.GetInfo(id, &info), kPWNoErr);
    EXPECT_EQ(info.created, info.modified);
    EXPECT_GE(info.created, before);
    EXPECT_LE(info.created, (int64_t)time(nullptr));
    EXPECT_EQ(v.GetInfo(12345, &info), kPWErrFileNotFound);
    // GetInfo on a missing id zeroes size and kind in the output.
    EXPECT_EQ(info.size, 0);
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(v.GetInfo(id, nullptr), kPWErrParameter);

    PWString name;
    // GetName with true drops only the last extension: "photo.big.jpeg" gives "photo.big".
    ASSERT_EQ(v.Rename(id, PWString("photo.big.jpeg")), kPWNoErr);
    ASSERT_EQ(v.GetName(id, &name, true), kPWNoErr);
    EXPECT_STREQ(name.Text(), "photo.big");
    // The item's extension code equals ExtensionCode of any name ending ".jpeg"; a missing id
    // gives 0.
    EXPECT_EQ(v.ExtensionCodeOf(id), ExtensionCode("x.jpeg", '\\'));
    EXPECT_EQ(v.ExtensionCodeOf(999), 0u);
    EXPECT_EQ(v.GetName(999, &name, false), kPWErrFileNotFound);
    EXPECT_TRUE(name.IsEmpty());
    // The root has no name to change, so renaming it reports kPWErrFileNotFound.
    EXPECT_EQ(v.Rename(kPWRootItem, PWString("x")), kPWErrFileNotFound);
    EXPECT_EQ(v.Reserved(nullptr, nullptr, nullptr), kPWErrUnimplemented);
}

TEST(MemoryVolume, ListingDeletingAndClearing)
{
    // Trailing separators in the list make "a", "a/b" and "d" folders; "a/x", "a/b/y" and "c"
    // become files.
    PWMemoryVolume v(0);
    int32_t id = 0;
    for (const char *path : {"a/", "a/x", "a/b/", "a/b/y", "c", "d/"})
        ASSERT_EQ(v.WalkPath(kPWRootItem, path, -1, true, '/', &id), kPWNoErr) << path;
    int32_t a = 0, b = 0, x = 0, y = 0, c = 0, d = 0;
    v.FindPath(kPWRootItem, "a", -1, '/', &a);
    v.FindPath(kPWRootItem, "a/b", -1, '/', &b);
    v.FindPath(kPWRootItem, "a/x", -1, '/', &x);
    v.FindPath(kPWRootItem, "a/b/y", -1, '/', &y);
    v.FindPath(kPWRootItem, "c", -1, '/', &c);
    v.FindPath(kPWRootItem, "d", -1, '/', &d);
    PWIntList files, folders, all;
    // Without the recursive flag only the root's direct children appear, files and folders in
    // separate lists.
    ASSERT_EQ(v.ListChildren(kPWRootItem, &files, &folders, 0), kPWNoErr);
    EXPECT_EQ(Ids(files), std::vector<int32_t>({c}));
    EXPECT_EQ(folders.Count(), 2);
    // Passing the same list for files and folders with kPWListChildrenRecursive gathers all six
    // items in one order.
    ASSERT_EQ(v.ListChildren(kPWRootItem, &all, &all, kPWListChildrenRecursive), kPWNoErr);
    // Each folder's children come right after it.
    const std::vector<int32_t> order = Ids(all);
    ASSERT_EQ(order.size(), 6u);
    const auto at = [&](int32_t item) { return std::find(order.begin(), order.end(), item) - order.begin(); };
    // y is b's only child, so it must follow b directly; a's first child may be x or b.
    EXPECT_EQ(at(b) + 1, at(y));
    EXPECT_TRUE(at(x) == at(a) + 1 || at(b) == at(a) + 1);
    // Listing a file or an unknown id fails with kPWErrNotAFolder.
    EXPECT_EQ(v.ListChildren(c, &files, nullptr, 0), kPWErrNotAFolder);
    EXPECT_EQ(v.ListChildren(999, nullptr, nullptr, 0), kPWErrNotAFolder);

    EXPECT_EQ(PathOf(v, y), "a/b/y");
    // The stop argument makes the path relative to that folder; stopping at the item itself gives
    // an empty path.
    EXPECT_EQ(PathOf(v, y, a), "b/y");
    EXPECT_EQ(PathOf(v, a, a), "");
    EXPECT_EQ(PathOf(v, kPWRootItem), "");
    // parent starts at -1 to show that GetParent on the root writes 0 even as it refuses.
    int32_t parent = -1;
    EXPECT_EQ(v.GetParent(kPWRootItem, &parent), kPWErrNotPermitted);
    EXPECT_EQ(parent, 0);
    EXPECT_EQ(v.Delete(kPWRootItem), kPWErrNotPermitted);

    int deleted = 0;
    // SetAttachment hands the object to the volume, which deletes it when the item goes.
    ASSERT_EQ(v.SetAttachment(y, new Tracked(&deleted)), kPWNoErr);
    // On a missing id the volume still takes the object and deletes it at once, so deleted becomes
    // 1 with no leak.
    EXPECT_EQ(v.SetAttachment(999, new Tracked(&deleted)), kPWErrFileNotFound);
    EXPECT_EQ(deleted, 1);
    // Deleting "a" removes its whole subtree, and with it y's attachment, bringing the count to 2.
    ASSERT_EQ(v.Delete(a), kPWNoErr);
    EXPECT_EQ(deleted, 2);
    for (int32_t gone : {a, b, x, y})
        EXPECT_EQ(v.GetFlags(gone, nullptr), 0);
    EXPECT_EQ(v.LookupChild(kPWRootItem, "a", -1, &id), kPWErrFileNotFound);
    // ClearFolder removes every child but keeps the folder, so the root can take the name "c"
    // again.
    ASSERT_EQ(v.ClearFolder(kPWRootItem), kPWNoErr);
    EXPECT_EQ(v.GetFlags(c, nullptr), 0);
    EXPECT_EQ(v.GetFlags(d, nullptr), 0);
    EXPECT_EQ(v.ClearFolder(c), kPWErrNotAFolder);
    // The cleared root takes new names again.
    EXPECT_EQ(v.Create(kPWRootItem, "c", -1, &id, 0), kPWNoErr);
}

TEST(MemoryVolume, MoveKeepsTheTreeWhole)
{
    PWMemoryVolume v(0);
    int32_t a = 0, ab = 0, abx = 0, c = 0, cx = 0, id = 0;
    v.WalkPath(kPWRootItem, "a/b/", -1, true, '/', &ab);
    v.WalkPath(kPWRootItem, "a/b/x/", -1, true, '/', &abx);
    v.WalkPath(kPWRootItem, "c/x", -1, true, '/', &cx);
    v.FindPath(kPWRootItem, "a", -1, '/', &a);
    v.FindPath(kPWRootItem, "c", -1, '/', &c);
    // Moving a folder into its own descendant, or into itself, is refused, and so is moving the
    // root.
    EXPECT_EQ(v.Move(a, abx, false), kPWErrNotPermitted);
    EXPECT_EQ(v.Move(a, a, true), kPWErrNotPermitted);
    EXPECT_EQ(v.Move(kPWRootItem, a, false), kPWErrNotPermitted);
    EXPECT_EQ(v.Move(a, cx, false), kPWErrNotAFolder);
    // Moving an item to the folder it is already in succeeds and changes nothing, even with
    // replace set.
    EXPECT_EQ(v.Move(ab, a, true), kPWNoErr);  // already there
    EXPECT_EQ(v.GetFlags(ab, nullptr), 3);
    // Without replace, a name clash in the target folder stops the move: b already holds an "x".
    EXPECT_EQ(v.Move(cx, ab, false), kPWErrAlreadyExists);
    // Replacing would delete the folder that holds the moving item.
    int32_t inner = 0;
    v.WalkPath(kPWRootItem, "a/b/x/b", -1, true, '/', &inner);
    EXPECT_EQ(v.Move(inner, a, true), kPWErrNotPermitted);
    EXPECT_EQ(v.GetFlags(inner, nullptr), 1);
    // With replace, file "c/x" takes the place of folder "a/b/x", which is deleted; cx keeps its
    // id under the new path.
    ASSERT_EQ(v.Move(cx, ab, true), kPWNoErr);
    EXPECT_EQ(v.GetFlags(abx, nullptr), 0);
    EXPECT_EQ(PathOf(v, cx), "a/b/x");
    EXPECT_EQ(v.LookupChild(c, "x", -1, &id), kPWErrFileNotFound);
    // Moving b into c carries its children, so cx's path becomes "c/b/x".
    ASSERT_EQ(v.Move(ab, c, false), kPWNoErr);
    EXPECT_EQ(PathOf(v, cx), "c/b/x");
}

TEST(MemoryVolume, DeepTreesCostNoStack)
{
    // Builds a chain 100000 folders deep, so that a call per level would risk the thread's stack
    // in GetPath, recursive listing, Delete and the destructor.
    PWMemoryVolume *v = new PWMemoryVolume(0);
    int32_t folder = kPWRootItem;
    const int kDepth = 100000;
    for (int i = 0; i < kDepth; ++i)
        ASSERT_EQ(v->Create(folder, "d", -1, &folder, kPWCreateFolder), kPWNoErr);
    PWString path;
    ASSERT_EQ(v->GetPath(folder, &path, '/', 0), kPWNoErr);
    // 100000 one-letter names joined by 99999 separators give 199999 characters.
    EXPECT_EQ(path.Length(), kDepth * 2 - 1);
    PWIntList all;
    ASSERT_EQ(v->ListChildren(kPWRootItem, nullptr, &all, kPWListChildrenRecursive), kPWNoErr);
    EXPECT_EQ(all.Count(), kDepth);
    int32_t top = 0;
    ASSERT_EQ(v->LookupChild(kPWRootItem, "d", -1, &top), kPWNoErr);
    // Deleting the top folder removes the whole chain; the deepest id then reads flags 0.
    ASSERT_EQ(v->Delete(top), kPWNoErr);
    EXPECT_EQ(v->GetFlags(folder, nullptr), 0);
    // A second chain is built so that the destructor also has a deep tree to free.
    folder = kPWRootItem;
    for (int i = 0; i < kDepth; ++i)
        ASSERT_EQ(v->Create(folder, "d", -1, &folder, kPWCreateFolder), kPWNoErr);
    delete v;  // the destructor walks the same way
}

TEST(MemoryVolume, PruneEmptyItemsKeepsFoldersAndFilesWithBytes)
{
    PWMemoryVolume v(0);
    int32_t folder = 0, empty = 0, full = 0;
    v.Create(kPWRootItem, "d", -1, &folder, kPWCreateFolder);
    v.Create(kPWRootItem, "e", -1, &empty, 0);
    v.Create(kPWRootItem, "f", -1, &full, 0);
    v.WriteAll(full, PWString("x"));
    PWIntList ids;
    for (int32_t id : {folder, empty, 999, full, kPWRootItem})
        ids.Add(id);
    // The empty file and the unknown id 999 are dropped, 2 in all; the folder, the file with a
    // byte and the root stay, in their first order.
    EXPECT_EQ(v.PruneEmptyItems(&ids), 2);
    EXPECT_EQ(Ids(ids), std::vector<int32_t>({folder, full, kPWRootItem}));
}

namespace {

// A plain model of a volume's tree: parent, name and kind by id.
struct ModelItem {
    int32_t parent;
    std::string name;
    bool folder;
};

// Mirrors the volume's name rule: equal lengths, and only ASCII A to Z folded to lower case when
// not case-sensitive.
bool SameName(const std::string &a, const std::string &b, bool caseSensitive)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (!caseSensitive) {
            // Adding 32 turns an ASCII capital into its lower-case letter; other bytes pass
            // unchanged.
            x = (x >= 'A' && x <= 'Z') ? (char)(x + 32) : x;
            y = (y >= 'A' && y <= 'Z') ? (char)(y + 32) : y;
        }
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

TEST(MemoryVolume, RandomOperationsAgreeWithAPlainModel)
{
    // Every flag combination, many steps each: names collide (letter case
    // included) so that name tables turn entries into id sets and back, and
    // whole subtrees go by Delete, ClearFolder and replacing.
    const char *const kNames[] = {"a", "A", "b", "", "long name", "B"};
    // Flags 0 to 3 run through both bits, kPWMemoryDuplicateNames and kPWMemoryCaseSensitive, on
    // and off.
    for (uint32_t flags = 0; flags < 4; ++flags) {
        const bool duplicates = (flags & kPWMemoryDuplicateNames) != 0;
        const bool caseSensitive = (flags & kPWMemoryCaseSensitive) != 0;
        int attached = 0, deleted = 0;
        {
            PWMemoryVolume v(flags);
            // The model starts with the root, parent 0, as a folder; each entry mirrors one live
            // item of the volume.
            std::map<int32_t, ModelItem> model = {{kPWRootItem, {0, "", true}}};
            uint32_t seed = 12345 + flags;
            // A seeded linear congruential generator makes every run repeat the same steps; the
            // low 8 bits are dropped because they repeat with short periods.
            const auto next = [&](uint32_t n) {
                seed = seed * 1103515245u + 12345u;
                return (seed >> 8) % n;
            };
            // Picks a uniformly chosen id among the model's current items, so a and b always name
            // existing items.
            const auto pick = [&]() {
                auto it = model.begin();
                std::advance(it, next((uint32_t)model.size()));
                return it->first;
            };
            // Lists the model's children of a folder whose name matches under the volume's case
            // rule; more than one only with duplicates allowed.
            const auto holders = [&](int32_t folder, const std::string &name) {
                std::vector<int32_t> ids;
                for (const auto &item : model)
                    if (item.first != kPWRootItem && item.second.parent == folder &&
                        SameName(item.second.name, name, caseSensitive))
                        ids.push_back(item.first);
                return ids;
            };
            // Follows parents upward until 0, true when top is the item or one of its ancestors.
            const auto inSubtree = [&](int32_t id, int32_t top) {
                for (int32_t at = id; at; at = model[at].parent)
                    if (at == top)
                        return true;
                return false;
            };
            // Erases every descendant of top, and top itself unless keepTop is set, which
            // ClearFolder needs.
            const auto removeTree = [&](int32_t top, bool keepTop) {
                std::vector<int32_t> gone;
                for (const auto &item : model)
                    if (item.first != top && inSubtree(item.first, top))
                        gone.push_back(item.first);
                if (!keepTop)
                    gone.push_back(top);
                for (int32_t id : gone)
                    model.erase(id);
            };
            // Largest model size seen, checked at the end so that a run whose tree never grew does
            // not pass.
            size_t peak = 0;
            for (int step = 0; step < 3000; ++step) {
                const std::string name = kNames[next(6)];
                int32_t a = pick();
                const int32_t b = pick();
                // Mostly into folders, so that the tree grows.
                for (int tries = 0; tries < 3 && !model[a].folder; ++tries)
                    a = pick();
                // Taken before the switch, since Rename and Move below change the model's entry
                // for a.
                const bool aFolder = model[a].folder;
                // The matching names in a are gathered before any call, so expectations reflect
                // the tree as it was.
                const std::vector<int32_t> named = holders(a, name);
                // Values 0 and 1 both create, 2 deletes, 3 clears, 4 renames, 5 moves, and 6 falls
                // to FindOrCreate.
                switch (next(7)) {
                case 0:
                case 1: {
                    // Replace comes one time in four, folders one time in two.
                    const bool replace = next(4) == 0, folder = next(2) == 0;
                    int32_t doomed = 0, id = 0;
                    // Records which holder a replacing create would remove, so the model can drop
                    // that same subtree.
                    v.LookupChild(a, name.c_str(), -1, &doomed);
                    const PWErrorCode err = v.Create(a, name.c_str(), -1, &id,
                                                     (folder ? kPWCreateFolder : 0) | (replace ? kPWCreateReplace : 0));
                    // Creating inside a file fails before any name check.
                    if (!aFolder) {
                        ASSERT_EQ(err, kPWErrNotAFolder);
                    } else if (!named.empty() && !replace && !duplicates) {
                        ASSERT_EQ(err, kPWErrAlreadyExists);
                        ASSERT_EQ(id, named[0]);
                    } else {
                        ASSERT_EQ(err, kPWNoErr);
                        // Only the item LookupChild reported is removed from the model, with its
                        // subtree.
                        if (!named.empty() && replace)
                            removeTree(doomed, false);
                        model[id] = {a, name, folder};
                        // About one in three new items gets an attachment, counted so the total
                        // can be checked after the volume is gone.
                        if (next(3) == 0) {
                            ++attached;
                            ASSERT_EQ(v.SetAttachment(id, new Tracked(&deleted)), kPWNoErr);
                        }
                    }
                    break;
                }
                case 2: {
                    // Deletes only one time in three, so the tree keeps growing.
                    if (next(3))
                        break;
                    const PWErrorCode err = v.Delete(a);
                    // Deleting the root is refused; any other item goes with its whole subtree.
                    ASSERT_EQ(err, a == kPWRootItem ? kPWErrNotPermitted : kPWNoErr);
                    if (a != kPWRootItem)
                        removeTree(a, false);
                    break;
                }
                case 3:
                    // Clearing runs one time in twenty, since it can empty large parts of the
                    // tree.
                    if (next(20) == 0) {
                        ASSERT_EQ(v.ClearFolder(a), aFolder ? kPWNoErr : kPWErrNotAFolder);
                        if (aFolder)
                            removeTree(a, true);
                    }
                    break;
                case 4: {
                    // The clash check looks at the item's own folder and includes the item itself,
                    // matching the refused self-rename seen earlier.
                    const PWErrorCode err = v.Rename(a, PWString(name.c_str()));
                    if (a == kPWRootItem) {
                        ASSERT_EQ(err, kPWErrFileNotFound);
                    } else if (!duplicates && !holders(model[a].parent, name).empty()) {
                        ASSERT_EQ(err, kPWErrAlreadyExists);
                    } else {
                        ASSERT_EQ(err, kPWNoErr);
                        model[a].name = name;
                    }
                    break;
                }
                case 5: {
                    // The checks run in the volume's order: a file target, then a move into itself
                    // or a descendant, then the no-op into the current folder, then a name clash.
                    const PWErrorCode err = v.Move(a, b, false);
                    if (!model[b].folder) {
                        ASSERT_EQ(err, kPWErrNotAFolder);
                    } else if (a == kPWRootItem || inSubtree(b, a)) {
                        ASSERT_EQ(err, kPWErrNotPermitted);
                    } else if (model[a].parent == b) {
                        ASSERT_EQ(err, kPWNoErr);
                    } else if (!duplicates && !holders(b, model[a].name).empty()) {
                        ASSERT_EQ(err, kPWErrAlreadyExists);
                    } else {
                        ASSERT_EQ(err, kPWNoErr);
                        model[a].parent = b;
                    }
                    break;
                }
                default: {
                    int32_t id = 0;
                    // FindOrCreate reports an existing holder with kPWErrAlreadyExists; otherwise
                    // it creates a file, never a folder here.
                    const PWErrorCode err = v.FindOrCreate(a, name.c_str(), -1, &id, 0);
                    if (!aFolder) {
                        ASSERT_EQ(err, kPWErrNotAFolder);
                    } else if (!named.empty()) {
                        ASSERT_EQ(err, kPWErrAlreadyExists);
                        ASSERT_NE(std::find(named.begin(), named.end(), id), named.end());
                    } else {
                        ASSERT_EQ(err, kPWNoErr);
                        model[id] = {a, name, false};
                    }
                    break;
                }
                }
                // A full comparison runs at step 0 and every 25th step after it.
                peak = std::max(peak, model.size());
                // The whole tree, every few steps.
                if (step % 25)
                    continue;
                // Every model item is checked: folder bit, parent, name, children and lookups by
                // each probe name.
                for (const auto &item : model) {
                    const int32_t id = item.first;
                    // Only the folder bit is compared, since other flag bits are not modelled.
                    ASSERT_EQ(v.GetFlags(id, nullptr) & kPWVolumeFolder, item.second.folder ? kPWVolumeFolder : 0);
                    if (id != kPWRootItem) {
                        int32_t parent = 0;
                        ASSERT_EQ(v.GetParent(id, &parent), kPWNoErr);
                        ASSERT_EQ(parent, item.second.parent);
                        // Items whose names differ only in letter case share one key string.
                        ASSERT_TRUE(SameName(Bytes(*v.GetNamePtr(id)), item.second.name, caseSensitive))
                            << Bytes(*v.GetNamePtr(id)) << " / " << item.second.name;
                    }
                    if (!item.second.folder)
                        continue;
                    PWIntList listed;
                    // The same list takes files and folders, so their relative order matches the
                    // walk.
                    ASSERT_EQ(v.ListChildren(id, &listed, &listed, 0), kPWNoErr);
                    std::vector<int32_t> walked, expected;
                    // The callback returns true for every child, and the order it sees is compared
                    // with ListChildren.
                    v.ForEachChild(id, [&](int32_t child) {
                        walked.push_back(child);
                        return true;
                    });
                    // Files and folders share the list: the walk's order is the listing's.
                    ASSERT_EQ(walked, Ids(listed));
                    // The model's children are read in id order from the map, so the walk is
                    // sorted before comparing.
                    for (const auto &child : model)
                        if (child.first != kPWRootItem && child.second.parent == id)
                            expected.push_back(child.first);
                    std::sort(walked.begin(), walked.end());
                    ASSERT_EQ(walked, expected);
                    for (const char *probe : kNames) {
                        const std::vector<int32_t> ids = holders(id, probe);
                        int32_t found = 0;
                        // Each probe name expects kPWErrFileNotFound with no holder, kPWNoErr with
                        // one and kPWErrAmbiguousName with more, the id always among them.
                        const PWErrorCode err = v.LookupChild(id, probe, -1, &found);
                        ASSERT_EQ(err, ids.empty() ? kPWErrFileNotFound
                                                   : ids.size() == 1 ? kPWNoErr : kPWErrAmbiguousName);
                        if (!ids.empty()) {
                            ASSERT_NE(std::find(ids.begin(), ids.end(), found), ids.end());
                        }
                    }
                }
            }
            // At least 31 items at some point shows that the run built a real tree rather than
            // staying nearly empty.
            ASSERT_GT(peak, 30u);
        }
        // The volume let every attachment go exactly once, gone items' with them.
        EXPECT_EQ(deleted, attached) << flags;
    }
}

namespace {

// Names of eight four-byte groups, each "Ab" or "Xa" then "Ab" or "^a": all
// share one PWHashText with letter case and without, as a hostile archive's
// names may.
std::string CollidingName(int32_t i)
{
    // Bit i of the index picks "Ab" when clear, else "Xa" on even bits and "^a" on odd ones; 16
    // bits give 32 characters.
    std::string name;
    for (int bit = 0; bit < 16; ++bit)
        name += !((i >> bit) & 1) ? "Ab" : (bit % 2 ? "^a" : "Xa");
    return name;
}

// A folder's name table holding n such names (on a volume's store, with a
// second item under every tenth name); its lookup cost.
int64_t NameTableCost(int32_t n, bool caseSensitive)
{
    // The table works on its own store, with no volume, so its LookupCost counts only its own
    // work.
    PWHashStore store;
    PWNameTable table(caseSensitive, &store);
    for (int32_t i = 0; i < n; ++i) {
        const std::string name = CollidingName(i);
        // Ids run from 1 to n; every tenth name gets a second id, n+i+1, so it has two holders.
        EXPECT_NE(nullptr, table.AddName(name.data(), (int)name.size(), table.NameHash(name.data(), -1), i + 1));
        if (i % 10 == 0)
            table.AddName(name.data(), (int)name.size(), table.NameHash(name.data(), -1), n + i + 1);
    }
    for (int32_t i = 0; i < n; ++i) {
        const std::string name = CollidingName(i);
        int32_t id = 0;
        // FindName returns how many holders the name has and fills id; expected are 2 for every
        // tenth name and otherwise 1 with id i+1.
        const int32_t found = table.FindName(name.data(), (int)name.size(), table.NameHash(name.data(), -1), &id);
        // After the first wrong answer the loop stops so a broken table reports once, not
        // thousands of times.
        if (found != (i % 10 == 0 ? 2 : 1) || (found == 1 && id != i + 1)) {
            ADD_FAILURE() << "name " << i << " found " << found << " times, id " << id;
            break;
        }
    }
    // The table's accumulated lookup cost is returned for the growth comparison.
    return table.LookupCost();
}

}  // namespace

// Filling a folder with names made to collide costs about twice as much for
// twice as many names, not four times; the volume finds every one of them.
TEST(MemoryVolume, NamesMadeToCollideCostLinearTime)
{
    // Both case modes are measured, since folding changes which names share a key.
    for (bool caseSensitive : {true, false}) {
        SCOPED_TRACE(caseSensitive ? "with case" : "without case");
        const int64_t small = NameTableCost(4096, caseSensitive);
        const int64_t large = NameTableCost(8192, caseSensitive);
        // Under 8192 for 4096 names means less than two cost units per name on average.
        EXPECT_LT(small, 2 * 4096);
        // Doubling the names may at most triple the cost: linear growth passes with room, while
        // quadratic growth would come near four times.
        EXPECT_LT(large, 3 * small);
    }
    // The same colliding names go through a real volume to check that every lookup still returns
    // the right id.
    PWMemoryVolume v(0);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 8192; ++i) {
        int32_t id = 0;
        ASSERT_EQ(kPWNoErr, v.Create(kPWRootItem, CollidingName(i).c_str(), -1, &id, 0));
        ids.push_back(id);
    }
    // Checks every seventh name, which spans the whole range of indices.
    for (int32_t i = 0; i < 8192; i += 7) {
        int32_t id = 0;
        ASSERT_EQ(kPWNoErr, v.LookupChild(kPWRootItem, CollidingName(i).c_str(), -1, &id));
        ASSERT_EQ(ids[(size_t)i], id);
    }
    PWIntList files;
    // All 8192 colliding names stay distinct files under the root.
    ASSERT_EQ(kPWNoErr, v.ListChildren(kPWRootItem, &files, nullptr, 0));
    EXPECT_EQ(8192, files.Count());
}
