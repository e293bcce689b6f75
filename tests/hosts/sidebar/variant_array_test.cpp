// The VARIANT helpers behind the Sidebar registration, checked through the
// system's own SAFEARRAY calls.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "hosts/sidebar/SidebarRegistration.h"

namespace {

// CreateVariantArray makes one dimension of VARIANTs with bounds 0..5 (six items) and leaves it
// locked; DestroyVariantArray is its pair.
TEST(VariantArray, CreatedLockedWithSixVariantsFromZero)
{
    SAFEARRAY *array = nullptr;
    ASSERT_EQ(CreateVariantArray(&array), S_OK);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    // Starting at -1 keeps a failed bound query from passing as 0.
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 5);
    VARTYPE type = VT_EMPTY;
    SafeArrayGetVartype(array, &type);
    EXPECT_EQ(type, VT_VARIANT);
    // Locked: the system refuses to destroy it until it is unlocked.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    DestroyVariantArray(array);
    // A null out pointer gives E_POINTER.
    EXPECT_EQ(CreateVariantArray(nullptr), E_POINTER);
}

TEST(VariantArray, ItemsAreCopiedWithinTheBounds)
{
    SAFEARRAY *array = nullptr;
    ASSERT_EQ(CreateVariantArray(&array), S_OK);
    VARIANT text;
    ASSERT_EQ(MakeVariantString(L"Title", &text), S_OK);
    EXPECT_EQ(text.vt, VT_BSTR);
    // -1 is below the lower bound of 0, 6 is one past the upper bound of 5, and 100 is far beyond
    // it.
    for (LONG index : {-1L, 6L, 100L}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(SetVariantArrayItem(array, index, text), E_INVALIDARG);
    }
    ASSERT_EQ(SetVariantArrayItem(array, 5, text), S_OK);
    // Clearing the source string and still reading "Title" below shows the array holds its own
    // copy.
    VariantClear(&text);
    VARIANT item;
    VariantInit(&item);
    LONG index = 5;
    ASSERT_EQ(SafeArrayGetElement(array, &index, &item), S_OK);
    ASSERT_EQ(item.vt, VT_BSTR);
    EXPECT_STREQ(item.bstrVal, L"Title");
    VariantClear(&item);
    DestroyVariantArray(array);
}

// The copy comes back in a VARIANT of type VT_ARRAY | VT_VARIANT. Overwriting item 0 in the source
// afterwards leaves the copy at "first".
TEST(VariantArray, CopyIsTypedAndIndependent)
{
    SAFEARRAY *array = nullptr;
    ASSERT_EQ(CreateVariantArray(&array), S_OK);
    VARIANT text;
    ASSERT_EQ(MakeVariantString(L"first", &text), S_OK);
    ASSERT_EQ(SetVariantArrayItem(array, 0, text), S_OK);
    VariantClear(&text);
    VARIANT copy;
    ASSERT_EQ(CopyVariantArray(array, &copy), S_OK);
    EXPECT_EQ(copy.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(MakeVariantString(L"second", &text), S_OK);
    ASSERT_EQ(SetVariantArrayItem(array, 0, text), S_OK);
    VariantClear(&text);
    VARIANT item;
    VariantInit(&item);
    LONG index = 0;
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &item), S_OK);
    EXPECT_STREQ(item.bstrVal, L"first");
    VariantClear(&item);
    // The copy is not locked: clearing frees it.
    EXPECT_EQ(VariantClear(&copy), S_OK);
    DestroyVariantArray(array);
}

TEST(VariantArray, DispatchArraysStayDispatch)
{
    // Two elements from lower bound 0.
    SAFEARRAYBOUND bound = {2, 0};
    SAFEARRAY *array = SafeArrayCreateEx(VT_DISPATCH, 1, &bound, const_cast<IID *>(&IID_IDispatch));
    ASSERT_NE(array, nullptr);
    VARIANT copy;
    ASSERT_EQ(CopyVariantArray(array, &copy), S_OK);
    // The VARIANT's type follows the element type of the array it copies.
    EXPECT_EQ(copy.vt, VT_ARRAY | VT_DISPATCH);
    VariantClear(&copy);
    SafeArrayDestroy(array);
}

TEST(SidebarRegistration, NullTextsAreRefused)
{
    // Each null text is refused on its own.
    EXPECT_EQ(RegisterSidebarPlugin(nullptr, L"description"), E_POINTER);
    EXPECT_EQ(RegisterSidebarPlugin(L"title", nullptr), E_POINTER);
}

TEST(SidebarRegistration, RegistrationProgIdAndClassText)
{
    BSTR progId = MakeRegistrationProgId();
    ASSERT_NE(progId, nullptr);
    EXPECT_STREQ(progId, L"GoogleDesktop.DisplayPluginRegistration");
    // SysStringLen counts characters without the terminator, so the stored length matches the text
    // exactly.
    EXPECT_EQ(SysStringLen(progId), 39u);
    SysFreeString(progId);
    BSTR classId = MakeControlClsidString();
    ASSERT_NE(classId, nullptr);
    EXPECT_STREQ(classId, L"{053C14FF-0443-4E81-B03F-618B3806CED6}");
    SysFreeString(classId);
}

}  // namespace
