// Package lookup and the engine library object, on package folders that the
// tests lay out in the prefix's Program Files and Common Files (under product
// names of their own, removed afterwards), with the probe engine and the
// stand-in engine as the libraries.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"
#include "framework/core/PWStringList.h"
#include "framework/files/PWFileSpec.h"
#include "graphics/PWPixMap.h"
#include "hosting/PWPackageInfo.h"
#include "hosting/PWVisualHost.h"
#include "hosting/PWVisualLibrary.h"
#include "tests/hosting/ProbeControl.h"

namespace {

std::wstring Wide(const std::string &text)
{
    // Converts UTF-8 to UTF-16 through a fixed 2048-unit buffer. The count returned includes the
    // terminator, hence n - 1. If the conversion fails (n is 0, for example when the text does not
    // fit), the result is empty rather than garbage.
    wchar_t buffer[2048];
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer, 2048);
    return std::wstring(buffer, n > 0 ? n - 1 : 0);
}

std::string UTF8(const std::wstring &text)
{
    // Same scheme in the other direction, with 4096 bytes. Tests compare these UTF-8 paths with
    // PathText(), so both sides must come out of the same conversion.
    char buffer[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
    return std::string(buffer, n > 0 ? n - 1 : 0);
}

// <special folder>\Pellucidworks, found the platform's way.
std::wstring SupportFolder(int csidl)
{
    wchar_t path[MAX_PATH];
    // An empty result signals failure. SetUp's ASSERT_FALSE catches it before any path is built on
    // it.
    if (SHGetFolderPathW(nullptr, csidl, nullptr, 0, path) != S_OK)
        return L"";
    std::wstring folder = std::wstring(path) + L"\\Pellucidworks";
    // The result is ignored: the call fails harmlessly when the folder already exists, which is
    // the usual case after the first run.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Deletes depth first. RemoveDirectoryW only removes an empty folder, so files and subfolders must
// go before the folder itself.
void RemoveTree(const std::wstring &path)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Without skipping these two entries the recursion would walk back into the folder
            // itself and its parent.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    // Runs even when the search found nothing, so removing a folder that was never made is
    // harmless.
    RemoveDirectoryW(path.c_str());
}

void WriteText(const std::wstring &path, const std::string &text)
{
    // Binary mode writes "\n" and "\r\n" exactly as given. The info readers' line handling is
    // tested on those exact bytes.
    FILE *file = _wfopen(path.c_str(), L"wb");
    // ASSERT_TRUE in a void helper returns from the helper only; the calling test keeps running
    // unless it checks for a fatal failure.
    ASSERT_TRUE(file);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

std::wstring CurrentFolder()
{
    wchar_t path[MAX_PATH];
    // The count excludes the terminator, so the string holds just the path. Tests compare it
    // before and after loading to see that the current folder comes back.
    DWORD n = GetCurrentDirectoryW(MAX_PATH, path);
    return std::wstring(path, n);
}

// Package folders of one product name of the test's own, in both support
// folders, removed at the end.
class Packages : public testing::Test {
protected:
    void SetUp() override
    {
        fProgramFiles = SupportFolder(CSIDL_PROGRAM_FILES);
        fCommonFiles = SupportFolder(CSIDL_PROGRAM_FILES_COMMON);
        ASSERT_FALSE(fProgramFiles.empty());
        ASSERT_FALSE(fCommonFiles.empty());
        // The process id plus a per-process serial gives each test its own product name. Leftovers
        // from another run or test cannot satisfy a lookup.
        static int serial = 0;
        fProduct = "PWTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    }
    void TearDown() override
    {
        // Also called between table cases to start each case with no package folders; with nothing
        // there it does nothing.
        RemoveTree(Folder(fProgramFiles));
        RemoveTree(Folder(fCommonFiles));
    }

    std::wstring Folder(const std::wstring &support) const { return support + L"\\" + Wide(fProduct); }

    // A package folder with a "Resources" folder and, when info is given,
    // its "info.txt"; library names a file copied from the test programs'
    // folder into the package.
    std::wstring Make(const std::wstring &support, const char *info, const wchar_t *library = nullptr)
    {
        const std::wstring folder = Folder(support);
        // Both creations tolerate an existing folder, so Make can be called twice for one product.
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW((folder + L"\\Resources").c_str(), nullptr);
        // A null info leaves Resources without info.txt, the layout that lookups must pass over.
        if (info)
            WriteText(folder + L"\\Resources\\info.txt", info);
        if (library)
            CopyFileW(TestProgramFolderFile(library).c_str(), (folder + L"\\" + library).c_str(), FALSE);
        return folder;
    }

    static PWFileSpec Spec(const std::wstring &path)
    {
        PWFileSpec spec;
        spec.SetFromWide(path.c_str());
        return spec;
    }

    std::wstring fProgramFiles, fCommonFiles;
    std::string fProduct;
};

TEST_F(Packages, SupportFoldersAreProgramFilesThenCommonFiles)
{
    PWFileSpec folder;
    // Index 0 is Program Files and 1 is Common Files; any other index, negative included, is
    // kPWErrParameter.
    ASSERT_EQ(0, GetSupportFolder(0, &folder));
    EXPECT_EQ(UTF8(fProgramFiles), folder.PathText());
    ASSERT_EQ(0, GetSupportFolder(1, &folder));
    EXPECT_EQ(UTF8(fCommonFiles), folder.PathText());
    EXPECT_EQ(kPWErrParameter, GetSupportFolder(2, &folder));
    EXPECT_EQ(kPWErrParameter, GetSupportFolder(-1, &folder));

    PWFileSpec info;
    // The info path is derived from the folder text alone; the folder need not exist.
    GetPackageInfoPath(Spec(L"C:\\x\\Quorvane"), &info);
    EXPECT_STREQ("C:\\x\\Quorvane\\Resources\\info.txt", info.PathText());
}

TEST_F(Packages, FindPackageFolder)
{
    const char kInfo[] = "Name\nlib.dll\n";
    struct Case {
        const char *name;
        const char *programFiles;  // the info text there; "" no info.txt, null no folder
        const char *commonFiles;
        int expected;              // 0 Program Files, 1 Common Files, -1 none
    } cases[] = {
        {"only under Common Files", nullptr, kInfo, 1},
        {"under both: Program Files wins", kInfo, kInfo, 0},
        {"Resources without info.txt is passed over", "", kInfo, 1},
        {"only under Program Files", kInfo, nullptr, 0},
        {"nowhere", nullptr, nullptr, -1},
        {"no info.txt anywhere", "", "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty info string becomes null, giving a package folder without info.txt.
        if (c.programFiles)
            Make(fProgramFiles, *c.programFiles ? c.programFiles : nullptr);
        if (c.commonFiles)
            Make(fCommonFiles, *c.commonFiles ? c.commonFiles : nullptr);
        PWFileSpec found;
        const PWErrorCode result = FindPackageFolder(fProduct.c_str(), &found);
        if (c.expected < 0) {
            EXPECT_EQ(kPWErrPathNotFound, result);
        } else {
            EXPECT_EQ(0, result);
            EXPECT_EQ(UTF8(Folder(c.expected == 0 ? fProgramFiles : fCommonFiles)), found.PathText());
        }
        // Each case must start with no folders, or an earlier case's package would be found.
        TearDown();
    }

    // No product: the program's own folder.
    PWFileSpec own, app;
    // A null product name resolves to the program's own folder instead of a lookup.
    ASSERT_EQ(0, FindPackageFolder(nullptr, &own));
    app.SetToAppFolder();
    EXPECT_STREQ(app.PathText(), own.PathText());
}

TEST_F(Packages, ReadPackageInfoNumbersNonBlankLines)
{
    const std::wstring folder = Make(fProgramFiles,
                                     "\r\n  Display Name\r\n\r\n\t\r\nbin\\engine.dll\n\nthree\nfour\n  five\n"
                                     "*\nseven\n8\n9\n*\n11\n12\nthirteen\n14\n-15\n0x10\n17\neighteen\nnineteen\n");
    PWPackageInfo info;
    // Filling with 0x5A exposes any byte the reader leaves unwritten. The reserved bytes must
    // still come out zero.
    memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(0, ReadPackageInfo(Spec(folder), &info));
    EXPECT_STREQ("Display Name", info.displayName);
    EXPECT_EQ(UTF8(folder) + "\\bin\\engine.dll", info.libraryPath);
    EXPECT_STREQ("three", info.text3);
    EXPECT_STREQ("five", info.fallbackName);
    EXPECT_STREQ("", info.text6);
    EXPECT_STREQ("seven", info.text7);
    EXPECT_STREQ("8", info.texts8to12[0]);
    EXPECT_STREQ("", info.texts8to12[2]);
    EXPECT_STREQ("12", info.texts8to12[4]);
    EXPECT_STREQ("thirteen", info.text13);
    EXPECT_EQ(14, info.values[0]);
    EXPECT_EQ(-15, info.values[1]);
    EXPECT_EQ(17, info.values[3]);
    EXPECT_STREQ("eighteen", info.text18);
    for (uint8_t byte : info.reserved)
        ASSERT_EQ(0, byte);

    PWString name, text3;
    PWFileSpec library;
    ASSERT_EQ(0, QueryPackage(Spec(folder), nullptr, &name, &text3, &library));
    EXPECT_STREQ("Display Name", name.Text());
    EXPECT_STREQ("three", text3.Text());
    EXPECT_STREQ(info.libraryPath, library.PathText());
}

TEST_F(Packages, ReadPackageInfoEdges)
{
    // At 200 bytes the name exceeds the 127 bytes the name field keeps.
    const std::string longName(200, 'n');
    struct Case {
        const char *name;
        std::string text;  // "" with no file
        int result;
        const char *displayName;  // QueryPackage's name
        const char *library;      // relative to the folder; null: empty
    } cases[] = {
        {"line 1 '*' gives line 5", "*\nlib.dll\n3\n4\nFallback\n", 0, "Fallback", "lib.dll"},
        {"both names '*' give nothing", "*\nlib.dll\n3\n4\n*\n", 0, "", "lib.dll"},
        {"line 2 has no '*' rule", "Name\n*\n", 0, "Name", "*"},
        {"texts are cut to fit", longName + "\nlib.dll\n", 0, nullptr, "lib.dll"},
        {"one line: no library", "Name\n", kPWErrBadState, "", nullptr},
        {"empty file", " \n\n", kPWErrBadState, "", nullptr},
        {"no file", "", kPWErrFileNotFound, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring folder = Make(fProgramFiles, c.text.empty() ? nullptr : c.text.c_str());
        PWPackageInfo info;
        memset(&info, 0x5A, sizeof info);
        const PWErrorCode result = ReadPackageInfo(Spec(folder), &info);
        // For a missing file only a failure is required, not a particular code.
        if (c.result == kPWErrFileNotFound)
            EXPECT_NE(0, result);
        else
            EXPECT_EQ(c.result, result);
        if (result != 0) {
            // On any failure the whole record, fill bytes included, must be zero.
            const PWPackageInfo zero = {};
            EXPECT_EQ(0, memcmp(&zero, &info, sizeof info)) << "record zeroed";
        } else {
            EXPECT_EQ(UTF8(folder) + "\\" + c.library, info.libraryPath);
        }
        // Starting from "old" shows that a failed query leaves the caller's string untouched.
        PWString name("old");
        QueryPackage(Spec(folder), nullptr, &name, nullptr, nullptr);
        if (c.displayName)
            EXPECT_STREQ(result == 0 ? c.displayName : "old", name.Text());
        else
            EXPECT_EQ(longName.substr(0, 127), name.Text());
        TearDown();
    }
    // A null record is refused with kPWErrParameter before any file is read.
    EXPECT_EQ(kPWErrParameter, ReadPackageInfo(Spec(L"C:\\"), nullptr));
}

TEST_F(Packages, FindPackageInfoAndListSupportFolders)
{
    Make(fCommonFiles, "Name\nlib.dll\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n42\n");
    PWPackageInfo info;
    ASSERT_EQ(0, FindPackageInfo(fProduct.c_str(), &info));
    EXPECT_EQ(42, info.values[0]);
    PWString name;
    ASSERT_EQ(0, QueryPackageByName(fProduct.c_str(), nullptr, &name, nullptr, nullptr));
    EXPECT_STREQ("Name", name.Text());
    EXPECT_EQ(kPWErrPathNotFound, FindPackageInfo((fProduct + "-missing").c_str(), &info));

    PWStringList list;
    // The test expects the list to be emptied first. Find gives 0 for an absent name, so "stale"
    // must be gone and the product's folder present.
    list.Add("stale");
    ASSERT_EQ(0, ListSupportFolders(&list, false));
    EXPECT_EQ(0, list.Find("stale", -1, true));
    EXPECT_NE(0, list.Find(fProduct.c_str(), -1, true));
}

// ---- the engine library object ----

class VisualLibrary : public Packages {
protected:
    void TearDown() override
    {
        // Unloading first frees the DLL so its file in the package folder can be deleted; Windows
        // will not delete a loaded module's file.
        fLibrary.Unload();
        Packages::TearDown();
    }
    // The probe module the library object loaded (it is the only one
    // loading it in this process).
    HMODULE LoadedProbe(const std::wstring &folder, const wchar_t *name = kProbeLibraryName)
    {
        // Looks up by full path, so it finds only the copy in this package folder and gives null
        // once that copy is freed.
        return GetModuleHandleW((folder + L"\\" + name).c_str());
    }

    PWVisualLibrary fLibrary;
};

TEST_F(VisualLibrary, LoadsBindsAndReleases)
{
    const std::wstring folder = Make(fCommonFiles, "Probe Package\npw_probe_engine.dll\n", kProbeLibraryName);
    const std::wstring before = CurrentFolder();
    ASSERT_EQ(0, fLibrary.LoadByName(fProduct.c_str()));
    // The current folder must be restored after loading.
    EXPECT_EQ(before, CurrentFolder()) << "the current folder is restored after loading";
    EXPECT_STREQ("Probe Package", fLibrary.DisplayName().Text());
    ASSERT_TRUE(fLibrary.GetAPI());
    EXPECT_STREQ("Probe Visual", fLibrary.GetAPI()->info->displayName);

    HMODULE module = LoadedProbe(folder);
    ProbeControl probe;
    ASSERT_TRUE(probe.Bind(module));
    // The probe records each entry-point call as a line; the test expects exactly one, the table
    // request.
    EXPECT_EQ(std::vector<std::string>({"GetPWVisualAPI 14 0"}), probe.Lines());
    // Clears the recorded lines so later checks see only new calls.
    probe.reset();

    PWVisualAPI *table = fLibrary.GetAPI();
    fLibrary.Unload();
    // The release was recorded just before the library went.
    EXPECT_FALSE(LoadedProbe(folder)) << "the library is freed";
    // Unload frees the module but leaves the table pointer unchanged, so it now points into freed
    // code and must not be used.
    EXPECT_EQ(table, fLibrary.GetAPI()) << "the table pointer is left as it was";
    EXPECT_TRUE(fLibrary.DisplayName().IsEmpty());
    // A second Unload with nothing loaded must be harmless.
    fLibrary.Unload();  // nothing loaded: nothing happens
}

TEST_F(VisualLibrary, NameFromTheEngineWhenThePackageHasNone)
{
    // Both name lines are "*", so the display name has to come from the engine's own info.
    Make(fProgramFiles, "*\npw_probe_engine.dll\n3\n4\n*\n", kProbeLibraryName);
    ASSERT_EQ(0, fLibrary.LoadFromFolder(Spec(Folder(fProgramFiles))));
    EXPECT_STREQ("Probe Visual", fLibrary.DisplayName().Text());
}

// An engine's own name of any length is cut as the package's name field is
// (127 bytes): hosts title windows with it.
TEST_F(VisualLibrary, TheEnginesOwnNameIsCutToThePackageField)
{
    Make(fProgramFiles, "*\npw_probe_engine.dll\n3\n4\n*\n", kProbeLibraryName);
    // 127 fits exactly, 128 is one over, and 1048576 is far over; each must come out as 127 'N's.
    for (const char *bytes : {"127", "128", "1048576"}) {
        SCOPED_TRACE(bytes);
        // Read by the probe when it is loaded.
        SetEnvironmentVariableA("PW_PROBE_NAME_BYTES", bytes);
        const PWErrorCode loaded = fLibrary.LoadFromFolder(Spec(Folder(fProgramFiles)));
        // Cleared right after loading so no later load in this process sees the setting.
        SetEnvironmentVariableA("PW_PROBE_NAME_BYTES", nullptr);
        ASSERT_EQ(0, loaded);
        EXPECT_EQ(std::string(sizeof(PWPackageInfo::displayName) - 1, 'N'), fLibrary.DisplayName().Text());
        fLibrary.Unload();
    }
}

TEST_F(VisualLibrary, Failures)
{
    // A library without ReleasePWVisualAPI is refused and freed.
    const std::wstring folder =
        Make(fProgramFiles, "Name\npw_probe_engine_noexport.dll\n", kProbeWithoutReleaseName);
    EXPECT_EQ(kPWErrAPINotFound, fLibrary.LoadByName(fProduct.c_str()));
    EXPECT_FALSE(LoadedProbe(folder, kProbeWithoutReleaseName));
    EXPECT_FALSE(fLibrary.GetAPI());
    EXPECT_FALSE(fLibrary.IsLoaded());
    EXPECT_TRUE(fLibrary.DisplayName().IsEmpty());
    // Removes only the package folders; nothing is loaded, so fLibrary needs no Unload.
    Packages::TearDown();

    // A package whose library is missing.
    Make(fProgramFiles, "Name\nmissing.dll\n");
    const std::wstring before = CurrentFolder();
    // A missing library file gives kPWErrFailed, and the current folder is still restored.
    EXPECT_EQ(kPWErrFailed, fLibrary.LoadByName(fProduct.c_str()));
    EXPECT_EQ(before, CurrentFolder());
    EXPECT_FALSE(fLibrary.IsLoaded());
    // The loader's own failure leaves the package's name in place.
    EXPECT_STREQ("Name", fLibrary.DisplayName().Text());

    // No package at all.
    EXPECT_EQ(kPWErrPathNotFound, fLibrary.LoadByName((fProduct + "-missing").c_str()));
    EXPECT_TRUE(fLibrary.DisplayName().IsEmpty());
}

// The stand-in engine, found in its package and driven through the host
// base on a pixel map: the picture follows the sound the host hands over.
class SoundHost : public PWVisualHost {
public:
    float level = 0;
    int requests = 0;
    // Writes a sine wave scaled by level and lights only the bands from a quarter to half of those
    // wanted. With 16 bands that is bands 4 to 7. At level 0 every sample and band is zero.
    int GetSound(PWSoundRequest *request) override
    {
        ++requests;
        for (int i = 0; i < request->samplesWanted; ++i)
            request->samples[i] = level * sinf(i * 0.2f);
        request->samplesWritten = request->samplesWanted;
        for (int b = 0; b < request->bandsWanted; ++b)
            request->bands[b] = b >= request->bandsWanted / 4 && b < request->bandsWanted / 2 ? level : 0;
        request->bandsWritten = request->bandsWanted;
        return 0;
    }
};

std::wstring StandInPackage()
{
    // Searching from size() - 2 skips a trailing separator, so "C:\b\tests\" is cut to "C:\b",
    // giving "C:\b\package\Quorvane".
    const std::wstring tests = TestProgramFolderFile(L"");
    const std::wstring build = tests.substr(0, tests.find_last_of(L"\\/", tests.size() - 2));
    return build + L"\\package\\Quorvane";
}

int CountLit(const PWPixMap &map)
{
    int lit = 0;
    for (int y = 0; y < map.height; ++y) {
        // Rows are reached through RowAddress because a row may hold more than width * 4 bytes.
        const uint32_t *row = reinterpret_cast<const uint32_t *>(map.RowAddress(y));
        for (int x = 0; x < map.width; ++x) {
            const uint32_t p = row[x];
            // Sums the low three bytes of each 32-bit pixel and counts it lit above 300. 0x808080
            // sums to 384 and is lit; 0x606060 sums to 288 and is not.
            lit += ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) > 300;
        }
    }
    return lit;
}

TEST_F(VisualLibrary, StandInEngineFollowsTheSound)
{
    ASSERT_EQ(0, fLibrary.LoadFromFolder(Spec(StandInPackage())));
    EXPECT_STREQ("Quorvane", fLibrary.DisplayName().Text());
    PWPixMap *map = NewPixMap(200, 120, 32, nullptr, 0);
    ASSERT_TRUE(map);
    {
        SoundHost host;
        host.SetAPI(fLibrary.GetAPI());
        host.Open("TARG=\"TEST\" Name=\"Test\"                Real=1 FS=0 Kybd=0 Mous=0 HAud=1                          ");
        ASSERT_TRUE(host.HasInstance());
        host.AttachPixMap(map, false);
        // Forty silent frames give the engine a settled picture to compare against.
        for (int i = 0; i < 40; ++i)
            EXPECT_GT(host.Render(), 0);
        // The snapshot takes every byte of every row, padding included.
        const std::vector<uint8_t> silent(map->pixels, map->pixels + (size_t)map->rowBytes * map->height);
        const int litInSilence = CountLit(*map);

        host.level = 0.5f;
        for (int i = 0; i < 40; ++i)
            host.Render();
        // One GetSound per Render over 80 renders.
        EXPECT_EQ(80, host.requests);
        int changed = 0;
        // Compares four bytes at a time, so each changed pixel counts once.
        for (size_t i = 0; i < silent.size(); i += 4)
            changed += memcmp(&silent[i], map->pixels + i, 4) != 0;
        // More than a tenth of the 24000 pixels must differ from the silent picture.
        EXPECT_GT(changed, 200 * 120 / 10);
        // At least 600 more pixels must be lit than in silence.
        EXPECT_GT(CountLit(*map), litInSilence + 200 * 3) << litInSilence;
        host.Close();
    }
    DisposePixMap(map);
}

}  // namespace
