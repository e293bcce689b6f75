// Where the preferences file lands under Wine: the per-user application data
// folder as the shell reports it, or the program's folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "framework/files/PWPrefsFile.h"

namespace {

// With a length of -1 the converted count includes the terminating NUL, hence n - 1. A failed
// conversion, for example one that would not fit in 1024 bytes, returns 0 and gives an empty
// string.
std::string Utf8(const wchar_t *wide)
{
    char buf[1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, buf, sizeof buf, nullptr, nullptr);
    return n > 0 ? std::string(buf, (size_t)n - 1) : std::string();
}

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps the UTF-8 bytes at 0x80 and above valid arguments for
    // tolower.
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

TEST(PrefsFileWin, SavedInTheUserFolderAndReadBack)
{
    wchar_t appData[MAX_PATH];
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData));
    const char kName[] = "PW prefs test \xC3\xA9.txt";  // a name beyond ASCII

    PWPrefsFile prefs;
    prefs.SetFileName(kName, true);
    EXPECT_TRUE(prefs.UsesUserFolder());
    EXPECT_TRUE(prefs.IsDirty());
    // Both sides are lowered, so only the folder, the backslash and the name have to agree, not
    // their case.
    EXPECT_EQ(Lower(Utf8(appData)) + "\\" + Lower(kName), Lower(prefs.File().Path().Text()));
    prefs.SetInt('Vers', 120);
    prefs.SetString('ASrc', "Microphone");
    prefs.SetFloat('Gain', 0.25);
    ASSERT_EQ(0, prefs.Save());

    // The file is where the shell says, under its UTF-16 name.
    std::wstring wide(appData);
    // The same name, in UTF-16. Finding the file under it shows that the UTF-8 name was converted
    // rather than kept as raw bytes.
    wide += L"\\PW prefs test \u00E9.txt";
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(wide.c_str()));

    PWPrefsFile again;
    again.SetFileName(kName, true);
    ASSERT_EQ(0, again.Load());
    EXPECT_EQ(3, again.Values().Count());
    EXPECT_EQ(120, again.Values().GetInt('Vers'));
    EXPECT_EQ(0.25, again.Values().GetFloat('Gain'));
    PWString source;
    again.Values().GetString('ASrc', &source);
    EXPECT_STREQ("Microphone", source.Text());
    // This test has no scratch folder, so the file is removed from the real user folder here. The
    // check also confirms that the file existed under this name.
    EXPECT_TRUE(DeleteFileW(wide.c_str()));
}

TEST(PrefsFileWin, WithoutTheFlagTheProgramFolder)
{
    wchar_t exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::string folder = Utf8(exe);
    // Cutting at the last backslash drops the program's own file name and leaves its folder.
    folder.resize(folder.rfind('\\'));
    PWPrefsFile prefs;
    prefs.SetFileName("pw-prefs-here.txt", false);
    EXPECT_FALSE(prefs.UsesUserFolder());
    EXPECT_EQ(Lower(folder + "\\pw-prefs-here.txt"), Lower(prefs.File().Path().Text()));
}

}  // namespace
