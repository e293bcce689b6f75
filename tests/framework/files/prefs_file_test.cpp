// The preferences file and the dictionary's file loader, natively and under
// Wine; files are made and read back with the standard library.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "framework/core/PWVariant.h"
#include "framework/files/PWPrefsFile.h"
#include "tests/framework/files/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

class PrefsFileTest : public PWScratchFolderTest {
protected:
    PrefsFileTest() : PWScratchFolderTest("pwprefs-") {}

    // The file's lines, each of which must end in CR LF.
    std::set<std::string> Lines(const char *name) const
    {
        const std::string text = Contents(name);
        std::set<std::string> lines;
        size_t start = 0, end;
        while ((end = text.find("\r\n", start)) != std::string::npos) {
            lines.insert(text.substr(start, end - start));
            start = end + 2;
        }
        EXPECT_EQ(text.size(), start) << "text after the last CR LF";
        return lines;
    }
};

TEST_F(PrefsFileTest, ANewStoreIsDirtyAndItsFirstSaveWrites)
{
    PWPrefsFile prefs;
    EXPECT_TRUE(prefs.IsDirty());
    prefs.SetFileSpec(Spec("K-Rim Preferences.txt"));
    prefs.SetInt('Vers', 120);
    prefs.SetInt('ASen', -1);
    prefs.SetString('ASrc', "Line \"In\"\t2");
    prefs.SetFloat('Gain', 0.5);
    ASSERT_EQ(0, prefs.Save());
    EXPECT_FALSE(prefs.IsDirty());
    EXPECT_EQ((std::set<std::string>{"Vers=120", "ASen=-1", "ASrc=\"Line \\\"In\\\"\\t2\"", "Gain=0.5"}),
              Lines("K-Rim Preferences.txt"));

    PWPrefsFile again;
    again.SetFileSpec(Spec("K-Rim Preferences.txt"));
    again.Values().SetInt('junk', 1);  // Load empties first
    ASSERT_EQ(0, again.Load());
    EXPECT_FALSE(again.IsDirty());
    EXPECT_EQ(4, again.Values().Count());
    EXPECT_EQ(120, again.Values().GetInt('Vers'));
    PWString source;
    EXPECT_TRUE(again.Values().GetString('ASrc', &source));
    EXPECT_STREQ("Line \"In\"\t2", source.Text());
    EXPECT_EQ(0.5, again.Values().GetFloat('Gain'));
}

TEST_F(PrefsFileTest, OnlyRealChangesMakeTheStoreDirty)
{
    Make("p.txt", "Vers=120\r\nName=\"Kim\"\r\nSize=7\r\nRate=2.5\r\n");
    PWPrefsFile prefs;
    prefs.SetFileSpec(Spec("p.txt"));
    ASSERT_EQ(0, prefs.Load());

    prefs.SetInt('Vers', 120);
    prefs.SetString('Name', "Kim");
    prefs.SetString('Name', "Kimmy", 3);
    EXPECT_EQ(0, prefs.Remove('none'));
    EXPECT_FALSE(prefs.IsDirty());
    // A clean store writes nothing: the file keeps what was put there since.
    Make("p.txt", "changed behind our back");
    EXPECT_EQ(0, prefs.Save());
    EXPECT_EQ("changed behind our back", Contents("p.txt"));

    struct Change { const char *what; void (*apply)(PWPrefsFile &); };
    const Change kChanges[] = {
        {"string differing in case", [](PWPrefsFile &p) { p.SetString('Name', "kim"); }},
        {"string on an integer key", [](PWPrefsFile &p) { p.SetString('Size', "7"); }},
        {"null text on a string key", [](PWPrefsFile &p) { p.SetString('Name', nullptr); }},
        {"other integer", [](PWPrefsFile &p) { p.SetInt('Vers', 121); }},
        {"integer on a new key", [](PWPrefsFile &p) { p.SetInt('New ', 0); }},
        {"float, same value", [](PWPrefsFile &p) { p.SetFloat('Rate', 2.5); }},
        {"variant", [](PWPrefsFile &p) { PWVariant v; v.SetInt64(7); p.SetVariant('Size', v); }},
        {"removal", [](PWPrefsFile &p) { EXPECT_NE(0, p.Remove('Size')); }},
        {"clear", [](PWPrefsFile &p) { p.Clear(); }},
        {"new binding", [](PWPrefsFile &p) { p.SetFileSpec(p.File()); }},
    };
    for (const Change &c : kChanges) {
        SCOPED_TRACE(c.what);
        Make("p.txt", "Vers=120\r\nName=\"Kim\"\r\nSize=7\r\nRate=2.5\r\n");
        ASSERT_EQ(0, prefs.Load());
        c.apply(prefs);
        EXPECT_TRUE(prefs.IsDirty());
    }
    // Text that reads as the same integer is no change.
    Make("p.txt", "Size=\"7\"\r\n");
    ASSERT_EQ(0, prefs.Load());
    prefs.SetInt('Size', 7);
    EXPECT_FALSE(prefs.IsDirty());
}

// A missing file is told apart from one that is there but cannot be read:
// only the first may be replaced by defaults.
TEST_F(PrefsFileTest, UnreadableFilesLeaveTheStoreEmpty)
{
    PWPrefsFile prefs;
    prefs.SetFileSpec(Spec("missing.txt"));
    prefs.SetInt('Vers', 1);
    EXPECT_EQ(kPWErrFileNotFound, prefs.Load());
    EXPECT_EQ(0, prefs.Values().Count());
    EXPECT_TRUE(prefs.IsDirty());
    prefs.SetFileSpec(Spec("no folder/missing.txt"));
    EXPECT_EQ(kPWErrFileNotFound, prefs.Load());

    Make("p.txt", "Vers=1\r\n");
    prefs.SetFileSpec(Spec("p.txt"));
    ASSERT_EQ(0, prefs.Load());
    fs::remove(Path("p.txt"));
    EXPECT_EQ(kPWErrFileNotFound, prefs.Load());
    EXPECT_FALSE(prefs.IsDirty());  // the flag keeps its value

    // A folder in the file's place is there but cannot be read.
    fs::create_directories(Path("folder.txt"));
    prefs.SetFileSpec(Spec("folder.txt"));
    EXPECT_EQ(kPWErrFailed, prefs.Load());

    // Over the cap of 500,000 bytes nothing is parsed at all.
    std::string big = "Vers=5\r\n";
    big.append(500001 - big.size(), ' ');
    Make("big.txt", big);
    prefs.SetFileSpec(Spec("big.txt"));
    prefs.Values().SetInt('junk', 1);
    EXPECT_EQ(kPWErrFailed, prefs.Load());
    EXPECT_EQ(0, prefs.Values().Count());
    PWDictionary d;
    d.SetInt('keep', 1);
    PWErrorCode err = kPWNoErr;
    EXPECT_FALSE(d.LoadFile(Spec("big.txt"), &err));
    EXPECT_EQ(kPWErrTruncated, err);
    EXPECT_EQ(1, d.Count());
    EXPECT_EQ(0, d.GetInt('Vers'));
    // At the cap it is read.
    big.resize(500000);
    Make("big.txt", big);
    EXPECT_TRUE(d.LoadFile(Spec("big.txt"), &err));
    EXPECT_EQ(kPWNoErr, err);
    EXPECT_EQ(5, d.GetInt('Vers'));
    EXPECT_FALSE(d.LoadFile(Spec("missing.txt"), &err));
    EXPECT_EQ(kPWErrFileNotFound, err);
}

TEST_F(PrefsFileTest, AFailedSaveStaysDirtyAndIsTriedAgain)
{
    // The folder is missing at first: the write fails.
    PWFileSpec file;
    file.SetPathText((fFolder / "later" / "p.txt").u8string().c_str());
    PWPrefsFile prefs;
    prefs.SetFileSpec(file);
    prefs.SetInt('Vers', 120);
    const int err = prefs.Save();
    EXPECT_LT(err, 0);
    EXPECT_TRUE(prefs.IsDirty());
    EXPECT_EQ(err, prefs.Save());

    fs::create_directories(fFolder / "later");
    EXPECT_EQ(0, prefs.Save());
    EXPECT_FALSE(prefs.IsDirty());
    EXPECT_EQ("Vers=120\r\n", Contents("later/p.txt"));

    // A store bound to nothing cannot save either.
    PWPrefsFile unbound;
    EXPECT_LT(unbound.Save(), 0);
    EXPECT_TRUE(unbound.IsDirty());
}

}  // namespace
