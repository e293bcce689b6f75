// The control's library loaded and called as a careless or hostile host would:
// null arrays to IDispatch and unlocks without locks. The library is the built
// one beside the programs, unregistered.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// {053C14FF-0443-4E81-B03F-618B3806CED6}, fixed for good.
const CLSID kControlClass = {0x053c14ff, 0x0443, 0x4e81, {0xb0, 0x3f, 0x61, 0x8b, 0x38, 0x06, 0xce, 0xd6}};

typedef HRESULT(STDAPICALLTYPE *GetClassObjectCall)(REFCLSID, REFIID, void **);
typedef HRESULT(STDAPICALLTYPE *CanUnloadNowCall)();

template <class Call> Call Export(HMODULE library, const char *name)
{
    return reinterpret_cast<Call>(reinterpret_cast<void *>(GetProcAddress(library, name)));
}

class SidebarLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring tests(path, n);
        tests = tests.substr(0, tests.find_last_of(L"\\/"));
        std::wstring library = tests.substr(0, tests.find_last_of(L"\\/")) + L"\\bin\\QuorvaneGD.dll";
        fLibrary = LoadLibraryW(library.c_str());
        ASSERT_TRUE(fLibrary);
        auto getClassObject = Export<GetClassObjectCall>(fLibrary, "DllGetClassObject");
        fCanUnloadNow = Export<CanUnloadNowCall>(fLibrary, "DllCanUnloadNow");
        ASSERT_TRUE(getClassObject && fCanUnloadNow);
        ASSERT_EQ(getClassObject(kControlClass, IID_IClassFactory, reinterpret_cast<void **>(&fFactory)), S_OK);
    }
    void TearDown() override
    {
        if (fFactory)
            fFactory->Release();
        if (fLibrary)
            FreeLibrary(fLibrary);
        CoUninitialize();
    }
    IDispatch *CreateControl()
    {
        IDispatch *control = nullptr;
        EXPECT_EQ(fFactory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void **>(&control)), S_OK);
        return control;
    }

    HMODULE fLibrary = nullptr;
    CanUnloadNowCall fCanUnloadNow = nullptr;
    IClassFactory *fFactory = nullptr;
};

TEST_F(SidebarLibrary, GetIDsOfNamesRefusesNullArrays)
{
    IDispatch *control = CreateControl();
    ASSERT_TRUE(control);
    wchar_t name[] = L"Anything";
    LPOLESTR names[] = {name};
    DISPID ids[1] = {123};
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, nullptr, 1, LOCALE_USER_DEFAULT, ids), E_INVALIDARG);
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, nullptr), E_INVALIDARG);
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, nullptr, 0, LOCALE_USER_DEFAULT, nullptr), E_INVALIDARG);
    // With both arrays the name is looked up: the interface has no members.
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(control->Release(), 0u);
}

TEST_F(SidebarLibrary, UnlocksWithoutLocksNeverLetALiveControlUnload)
{
    EXPECT_EQ(fCanUnloadNow(), S_OK);
    // An unlock before any lock, then a control.
    EXPECT_EQ(fFactory->LockServer(FALSE), S_OK);
    IDispatch *control = CreateControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(fCanUnloadNow(), S_FALSE);
    // An unlock beyond the locks while the control lives.
    EXPECT_EQ(fFactory->LockServer(TRUE), S_OK);
    EXPECT_EQ(fFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(fFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(fCanUnloadNow(), S_FALSE);
    EXPECT_EQ(control->Release(), 0u);
    EXPECT_EQ(fCanUnloadNow(), S_OK);
    // A lock still holds the library on its own, until its unlock.
    EXPECT_EQ(fFactory->LockServer(TRUE), S_OK);
    EXPECT_EQ(fCanUnloadNow(), S_FALSE);
    EXPECT_EQ(fFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(fCanUnloadNow(), S_OK);
}

}  // namespace
