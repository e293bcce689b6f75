// The control's entry in the Sidebar's list of display plug-ins, made and
// withdrawn through the Sidebar's plug-in registrar, and the VARIANT helpers
// that build the registrar's description array.
#pragma once

#include <windows.h>
#include <oaidl.h>

// Registers the control under a title and a description; E_POINTER for a
// null argument, else the first failing step's result.
HRESULT RegisterSidebarPlugin(const wchar_t *title, const wchar_t *description);
// Withdraws the control's registration.
HRESULT WithdrawSidebarPlugin();

// The ProgID of the Sidebar's registration object for display plug-ins.
BSTR MakeRegistrationProgId();
// The control's class identifier in braced registry form.
BSTR MakeControlClsidString();
// A VT_BSTR copy of text.
HRESULT MakeVariantString(const wchar_t *text, VARIANT *out);
// A one-dimensional array of six VARIANTs from index 0, locked for
// SetVariantArrayItem; DestroyVariantArray unlocks and frees it.
HRESULT CreateVariantArray(SAFEARRAY **out);
// A copy of item into the locked array; E_INVALIDARG outside its bounds.
HRESULT SetVariantArrayItem(SAFEARRAY *array, LONG index, const VARIANT &item);
void DestroyVariantArray(SAFEARRAY *array);
// A VARIANT holding a copy of the array, typed VT_ARRAY | its element type.
HRESULT CopyVariantArray(SAFEARRAY *array, VARIANT *out);
