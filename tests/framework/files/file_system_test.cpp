// PWFileSpec's disk operations and the folder iterator on Windows (run under
// Wine); the Linux side's checks are in file_system_model_test.py.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "framework/core/PWStringList.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"

class FileSystemTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        fRoot.SetFromWide(temp);
        fRoot.SetChild(testing::UnitTest::GetInstance()->current_test_info()->name(), fRoot);
        fRoot.DeleteTree();
        ASSERT_EQ(fRoot.CreateFolder(), kPWNoErr);
    }
    void TearDown() override { EXPECT_EQ(fRoot.DeleteTree(), kPWNoErr); }

    PWFileSpec Child(const char *name) const
    {
        PWFileSpec spec;
        spec.SetChild(name, fRoot);
        return spec;
    }
    void Make(const char *name, const char *text) const
    {
        ASSERT_EQ(WriteWholeFile(Child(name), text, (int32_t)strlen(text)), kPWNoErr);
    }
    std::string Contents(const char *name) const
    {
        PWString text;
        ReadWholeFile(Child(name), &text, -1);
        return std::string(text.Text(), text.Length());
    }

    PWFileSpec fRoot;
};

// Each `Child()` call builds a new spec, so these checks read the disk again rather than reusing a
// spec's earlier answer.
TEST_F(FileSystemTest, KindsCreateAndDelete)
{
    EXPECT_EQ(fRoot.GetKind(), kPWItemFolder);
    EXPECT_EQ(Child("missing").GetKind(), kPWItemNone);
    // A default-constructed spec names no path and reports no item.
    EXPECT_EQ(PWFileSpec().GetKind(), kPWItemNone);
    Make("f.txt", "abc");
    EXPECT_EQ(Child("f.txt").GetKind(), kPWItemFile);

    PWFileInfo info;
    EXPECT_EQ(Child("f.txt").GetInfo(&info), kPWNoErr);
    // The size is 3 because `Make()` wrote "abc" without its terminator.
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(info.kind, kPWItemFile);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_NE(info.modified, kPWUnknownFileTime);
    // A failed `GetInfo` still resets the struct: its kind and time no longer hold the values from
    // `f.txt`.
    EXPECT_EQ(Child("missing").GetInfo(&info), kPWErrFileNotFound);
    EXPECT_EQ(info.kind, kPWItemNone);
    EXPECT_EQ(info.modified, kPWUnknownFileTime);
    EXPECT_EQ(Child("f.txt").GetInfo(nullptr), kPWErrParameter);

    EXPECT_EQ(Child("dir").CreateFolder(), kPWNoErr);
    // Creating a folder that already exists fails, and so does one whose parent folders are
    // missing, because no parents are made along the way.
    EXPECT_NE(Child("dir").CreateFolder(), kPWNoErr);
    EXPECT_NE(Child("no\\such\\dir").CreateFolder(), kPWNoErr);
    EXPECT_EQ(PWFileSpec().CreateFolder(), kPWErrFileNotFound);
    Make("dir\\inner", "x");
    // `Delete` does not recurse: a folder with a file in it is refused until the file goes.
    EXPECT_EQ(Child("dir").Delete(), kPWErrDirectoryNotEmpty);
    EXPECT_EQ(Child("dir\\inner").Delete(), kPWNoErr);
    EXPECT_EQ(Child("dir").Delete(), kPWNoErr);
    // A second `Delete` of the same folder reports it as not found, not as success.
    EXPECT_EQ(Child("dir").Delete(), kPWErrFileNotFound);
    EXPECT_EQ(Child("f.txt").DeleteTree(), kPWNoErr);  // a file is a tree of one
    EXPECT_EQ(Child("f.txt").GetKind(), kPWItemNone);
}

TEST_F(FileSystemTest, MoveOverAndUniqueNames)
{
    Make("a.txt", "new");
    Make("b.txt", "old");
    // `MoveOver` replaces an existing target: `b.txt` takes `a.txt`'s bytes and `a.txt` is gone.
    EXPECT_EQ(Child("a.txt").MoveOver(Child("b.txt")), kPWNoErr);
    EXPECT_EQ(Contents("b.txt"), "new");
    EXPECT_EQ(Child("a.txt").GetKind(), kPWItemNone);
    // A failed move reports its error and keeps the target.
    EXPECT_EQ(Child("a.txt").MoveOver(Child("b.txt")), kPWErrFileNotFound);
    EXPECT_EQ(Contents("b.txt"), "new");
    // A move onto an empty spec is refused as a bad parameter before the disk is touched.
    EXPECT_EQ(Child("b.txt").MoveOver(PWFileSpec()), kPWErrParameter);

    PWFileSpec spec = Child("b.txt");
    // `b.txt` exists, so a number goes before the extension: `b.txt` gives `b1.txt`. Once `b1.txt`
    // exists the next call gives `b2.txt`, a name without an extension gets the number at its end
    // (`readme1`), and a name not on disk comes back unchanged.
    spec.MakeUniqueName();
    EXPECT_STREQ(spec.PathText(), Child("b1.txt").PathText());
    Make("b1.txt", "");
    spec = Child("b.txt");
    spec.MakeUniqueName();
    EXPECT_STREQ(spec.PathText(), Child("b2.txt").PathText());
    Make("readme", "");
    spec = Child("readme");
    spec.MakeUniqueName();
    EXPECT_STREQ(spec.PathText(), Child("readme1").PathText());
    spec = Child("fresh.txt");
    spec.MakeUniqueName();
    EXPECT_STREQ(spec.PathText(), Child("fresh.txt").PathText());
}

// The target is open elsewhere without sharing: the replacing step fails,
// the error comes back and the old contents stay.
TEST_F(FileSystemTest, WholeWriteOverAnOpenFile)
{
    Make("prefs.txt", "old");
    PWFileStream holder;
    ASSERT_EQ(holder.Open(Child("prefs.txt"), kPWFileReadWrite), kPWNoErr);
    EXPECT_NE(WriteWholeFile(Child("prefs.txt"), "new", 3), kPWNoErr);
    EXPECT_EQ(holder.Close(), kPWNoErr);
    EXPECT_EQ(Contents("prefs.txt"), "old");
    PWStringList files;  // no temporary file stays behind
    // Flags 0 without a folder list gives only the top-level files, so a count of 1 is `prefs.txt`
    // alone.
    EXPECT_EQ(fRoot.ListFolder(&files, nullptr, 0, false), kPWNoErr);
    EXPECT_EQ(files.Count(), 1);

    // Writers shut out other openers, readers let readers in.
    ASSERT_EQ(holder.Open(Child("prefs.txt"), kPWFileWrite), kPWNoErr);
    PWFileStream other;
    // While a writer holds the file, even a plain reader cannot open it.
    EXPECT_NE(other.Open(Child("prefs.txt"), kPWFileRead), kPWNoErr);
    holder.Close();
    ASSERT_EQ(holder.Open(Child("prefs.txt"), kPWFileRead), kPWNoErr);
    // Two readers share the file, but a write at an offset is still refused while they hold it.
    EXPECT_EQ(other.Open(Child("prefs.txt"), kPWFileReadSeek), kPWNoErr);
    EXPECT_NE(WriteFileAt(Child("prefs.txt"), 0, "x", 1), kPWNoErr);
}

TEST_F(FileSystemTest, Iterator)
{
    Make("one.txt", "1");
    Make("two", "2");
    ASSERT_EQ(Child("sub").CreateFolder(), kPWNoErr);
    Make("hidden", "h");
    // The hidden attribute is set through Win32 directly, so the iterator sees a real hidden file.
    SetFileAttributesA(Child("hidden").PathText(), FILE_ATTRIBUTE_HIDDEN);

    // `flags` goes to `Open`, `files` and `folders` pick which kinds are returned, and `entries`
    // is the expected names after sorting, each followed by '|'.
    struct Case { uint32_t flags; bool files, folders; const char *entries; };
    const Case kCases[] = {
        {0, true, true, "one.txt|sub|two|"},
        {0, true, false, "one.txt|two|"},
        {0, false, true, "sub|"},
        {kPWListHidden, true, false, "hidden|one.txt|two|"},
        {kPWListNoExtensions, true, false, "one|two|"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.entries);
        PWFolderIterator *it = nullptr;
        // The hidden file only appears in the `kPWListHidden` case, and `kPWListNoExtensions`
        // strips ".txt" from `one.txt`.
        ASSERT_EQ(PWFolderIterator::Open(fRoot, c.flags, c.files, c.folders, &it), kPWNoErr);
        // The list is kept sorted, so the order the iterator returns entries in doesn't matter;
        // `Get` is 1-based, as the joining loop shows.
        PWStringList names(kPWListSorted);
        PWString entry;
        int kind;
        // `Next` returns the entry's kind and 0 at the end; only "sub" is a folder here.
        while ((kind = PWFolderIterator::Next(it, &entry)) != 0) {
            EXPECT_EQ(kind, entry.Equals("sub") ? kPWItemFolder : kPWItemFile);
            names.Add(entry);
        }
        // After the end, `Next` keeps returning 0 and empties the name it fills.
        EXPECT_EQ(PWFolderIterator::Next(it, &entry), 0);  // stays at the end
        EXPECT_TRUE(entry.IsEmpty());
        PWFolderIterator::Close(it);
        std::string joined;
        for (int32_t i = 1; i <= names.Count(); i++)
            joined += std::string(names.Get(i)->Text()) + "|";
        EXPECT_EQ(joined, c.entries);
    }
    // `it` starts as a non-null value so the test can see that a failed `Open` sets it to null.
    PWFolderIterator *it = reinterpret_cast<PWFolderIterator *>(1);
    EXPECT_EQ(PWFolderIterator::Open(Child("one.txt"), 0, true, true, &it), kPWErrIsFile);
    EXPECT_EQ(it, nullptr);
    EXPECT_EQ(PWFolderIterator::Open(Child("nothing"), 0, true, true, &it), kPWErrFileNotFound);
    // `Next` and `Close` both accept a null iterator.
    EXPECT_EQ(PWFolderIterator::Next(nullptr, nullptr), 0);
    PWFolderIterator::Close(nullptr);

    // Recursion without a folder list visits no subfolder.
    Make("sub\\deep.txt", "d");
    PWStringList files;
    // Without a folder list the recursion has nowhere to go, so the 2 files are `one.txt` and
    // `two` (hidden stays out), and `deep.txt` is not found.
    EXPECT_EQ(fRoot.ListFolder(&files, nullptr, kPWListRecursive, false), kPWNoErr);
    EXPECT_EQ(files.Count(), 2);
    EXPECT_EQ(files.Find("deep.txt", -1, true), 0);
}

TEST_F(FileSystemTest, ProgramFolders)
{
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    PWFileSpec expected, spec;
    expected.SetFromWide(module);
    // `SetToModuleFile` must match the path Win32 gives for the running program, and that path
    // must be a file.
    ASSERT_EQ(spec.SetToModuleFile(), kPWNoErr);
    EXPECT_STREQ(spec.PathText(), expected.PathText());
    EXPECT_EQ(spec.GetKind(), kPWItemFile);

    ASSERT_EQ(spec.SetToAppFolder(), kPWNoErr);
    // `expected` is passed as its own source, turning the program's path into its folder.
    expected.SetToParent(expected);
    EXPECT_STREQ(spec.PathText(), expected.PathText());
    ASSERT_EQ(spec.SetToAppRelative("x.txt"), kPWNoErr);
    expected.SetChild("x.txt", expected);
    EXPECT_STREQ(spec.PathText(), expected.PathText());

    // Plain relative text resolves beside the program: `expected` steps up from `x.txt` to the app
    // folder and adds `y.txt`.
    spec.SetFromText("y.txt");
    expected.SetToParent(expected);
    expected.SetChild("y.txt", expected);
    EXPECT_STREQ(spec.PathText(), expected.PathText());
    // A full path with a drive is kept exactly as given.
    spec.SetFromText("D:\\native\\z.txt");
    EXPECT_STREQ(spec.PathText(), "D:\\native\\z.txt");

    // A stream opens a name beside the program.
    PWFileStream stream;
    // `OpenPath` with a bare name opens, and here creates, the file in the program's folder,
    // outside `fRoot`.
    ASSERT_EQ(stream.OpenPath("file_system_test_probe.tmp", kPWFileReadWrite), kPWNoErr);
    EXPECT_EQ(stream.Close(), kPWNoErr);
    spec.SetFromText("file_system_test_probe.tmp");
    EXPECT_EQ(spec.GetKind(), kPWItemFile);
    // The probe lies outside `fRoot`, which `TearDown` deletes, so the test removes it itself.
    EXPECT_EQ(spec.Delete(), kPWNoErr);
}
