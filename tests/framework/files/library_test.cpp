// PWLibrary under Wine, with three small libraries built for the test: A
// imports B, and both lie in a folder that is neither the program's nor on
// the search path, so A loads only thanks to the current-folder switch.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "framework/files/PWFileStream.h"
#include "framework/files/PWLibrary.h"

static PWFileSpec Fixture(const char *folder, const char *name)
{
    PWFileSpec spec;
    spec.SetToAppRelative("library_fixture");
    spec.SetChild(folder, spec);
    spec.SetChild(name, spec);
    return spec;
}

static std::wstring CurrentFolder()
{
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    return folder;
}

static std::wstring Wide(const PWFileSpec &spec)
{
    wchar_t wide[1024];
    spec.ToWidePath(wide, 1024);
    return wide;
}

TEST(Library, ImportsFromItsOwnFolder)
{
    const PWFileSpec a = Fixture("ab", "pwtest_library_a.dll");
    ASSERT_EQ(a.GetKind(), kPWItemFile);
    const std::wstring before = CurrentFolder();

    // Without the switch the import is not found: the check is meaningful.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    HMODULE plain = LoadLibraryW(Wide(a).c_str());
    SetErrorMode(oldMode);
    EXPECT_EQ(plain, nullptr);
    if (plain)
        FreeLibrary(plain);

    PWLibrary library;
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.GetSymbol("LibraryFixtureA"), nullptr);
    library.Unload();  // nothing to do
    ASSERT_EQ(library.Load(a), kPWNoErr);
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_EQ(CurrentFolder(), before);
    EXPECT_STREQ(library.LibraryFile().PathText(), a.PathText());
    typedef int (*Function)(void);
    Function f = reinterpret_cast<Function>(library.GetSymbol("LibraryFixtureA"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(), 43);
    EXPECT_EQ(library.GetSymbol("NoSuchExport"), nullptr);
    EXPECT_EQ(library.GetSymbol(nullptr), nullptr);
    EXPECT_NE(GetModuleHandleW(L"pwtest_library_b.dll"), nullptr);

    // A second load frees the first library (and with it its import).
    ASSERT_EQ(library.Load(Fixture("c", "pwtest_library_c.dll")), kPWNoErr);
    EXPECT_EQ(GetModuleHandleW(L"pwtest_library_a.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"pwtest_library_b.dll"), nullptr);
    EXPECT_EQ(library.GetSymbol("LibraryFixtureA"), nullptr);
    f = reinterpret_cast<Function>(library.GetSymbol("LibraryFixtureC"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(), 7);

    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.GetSymbol("LibraryFixtureC"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"pwtest_library_c.dll"), nullptr);
    EXPECT_EQ(CurrentFolder(), before);
}

TEST(Library, Failures)
{
    const std::wstring before = CurrentFolder();
    PWLibrary library;
    ASSERT_EQ(library.Load(Fixture("c", "pwtest_library_c.dll")), kPWNoErr);
    // A failed load leaves nothing loaded, and the old spec.
    EXPECT_EQ(library.Load(Fixture("c", "missing.dll")), kPWErrFailed);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.GetSymbol("LibraryFixtureC"), nullptr);
    EXPECT_NE(strstr(library.LibraryFile().PathText(), "pwtest_library_c.dll"), nullptr);
    EXPECT_EQ(CurrentFolder(), before);
    EXPECT_EQ(library.Load(Fixture("missing folder", "x.dll")), kPWErrFailed);
    EXPECT_EQ(CurrentFolder(), before);
    EXPECT_EQ(library.Load(PWFileSpec()), kPWErrParameter);
    // Not a library at all.
    const PWFileSpec fake = Fixture("c", "fake.dll");
    ASSERT_EQ(WriteWholeFile(fake, "not a library", 13), kPWNoErr);
    EXPECT_EQ(library.Load(fake), kPWErrFailed);
    EXPECT_EQ(fake.Delete(), kPWNoErr);
    EXPECT_EQ(CurrentFolder(), before);
}
