/*
 * Adds the control to the Sidebar's list of display plugins, or withdraws it, through the
 * Sidebar's registrar object. WithRegistrar brings up COM, creates the registrar and the braced
 * CLSID text, and hands both to a callback. Registering builds a VARIANT array of name and value
 * pairs, starts the registration with it, gets a registration object by ProgId, registers the
 * class and finishes; a failure after the start withdraws the entry. The SAFEARRAY helpers keep
 * the array locked from its creation until it is destroyed.
 */
#include "hosts/sidebar/SidebarRegistration.h"

#include <oleauto.h>

#include "hosts/sidebar/PWGDPlugin.h"
#include "platform/sidebar/SidebarAPI.h"

namespace {

const char kRegistrationProgId[] = "GoogleDesktop.DisplayPluginRegistration";
// These are three name and value pairs: Title, Description and Icon.
const LONG kDescriptionItems = 6;

// COM for the calling thread for as long as the registration runs; a thread
// that already has it keeps its own.
class ComUse {
public:
    ComUse() : fResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComUse()
    {
        // S_FALSE, returned when the thread already had COM in this mode, also succeeds and so is
        // balanced too; a mode clash fails and is left alone.
        if (SUCCEEDED(fResult))
            CoUninitialize();
    }
    ComUse(const ComUse &) = delete;
    ComUse &operator=(const ComUse &) = delete;

private:
    HRESULT fResult;
};

class Text {
public:
    explicit Text(BSTR text) : fText(text) {}
    // The object owns the BSTR, and SysFreeString accepts null, so a failed allocation needs no
    // check here.
    ~Text() { SysFreeString(fText); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    BSTR Get() const { return fText; }

private:
    BSTR fText;
};

// Runs work(registrar, class identifier text) with a registrar of the
// Sidebar's, on a thread with COM; what cannot be made is the answer.
template <class Work> HRESULT WithRegistrar(Work work)
{
    ComUse com;
    void *made = nullptr;
    HRESULT hr =
        CoCreateInstance(CLSID_SidebarPluginRegistrar, nullptr, CLSCTX_ALL, IID_ISidebarPluginRegistrar, &made);
    if (FAILED(hr))
        return hr;
    if (!made)
        return E_NOINTERFACE;
    ISidebarPluginRegistrar *registrar = static_cast<ISidebarPluginRegistrar *>(made);
    Text classId(MakeControlClsidString());
    hr = classId.Get() ? work(registrar, classId.Get()) : E_OUTOFMEMORY;
    registrar->Release();
    return hr;
}

// The array of name and value strings that the registrar takes.
HRESULT MakeDescription(const wchar_t *title, const wchar_t *description, VARIANT *out)
{
    // Icon gets an empty string, so the array still holds all six items.
    const wchar_t *items[kDescriptionItems] = {L"Title", title, L"Description", description, L"Icon", L""};
    SAFEARRAY *array = nullptr;
    HRESULT hr = CreateVariantArray(&array);
    for (LONG i = 0; SUCCEEDED(hr) && i < kDescriptionItems; ++i) {
        VARIANT item;
        VariantInit(&item);
        hr = MakeVariantString(items[i], &item);
        if (SUCCEEDED(hr))
            hr = SetVariantArrayItem(array, i, item);
        // The array keeps its own copy from VariantCopy, so the local string is freed on each
        // pass.
        VariantClear(&item);
    }
    if (SUCCEEDED(hr))
        hr = CopyVariantArray(array, out);
    // The working array is destroyed on every path, and out holds only the copy; if creation
    // failed the array is null and this does nothing.
    DestroyVariantArray(array);
    return hr;
}

HRESULT CompleteRegistration(ISidebarPluginRegistrar *registrar, BSTR classId)
{
    Text progId(MakeRegistrationProgId());
    if (!progId.Get())
        return E_OUTOFMEMORY;
    ISidebarPluginRegistration *registration = nullptr;
    HRESULT hr = registrar->GetRegistration(progId.Get(), &registration);
    if (SUCCEEDED(hr) && !registration)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        // The registration object is released as soon as the class is registered;
        // FinishRegistration runs only if every step before it succeeded.
        hr = registration->RegisterPlugin(classId, 0);
        registration->Release();
    }
    if (SUCCEEDED(hr))
        hr = registrar->FinishRegistration();
    return hr;
}

}  // namespace

HRESULT RegisterSidebarPlugin(const wchar_t *title, const wchar_t *description)
{
    if (!title || !description)
        return E_POINTER;
    return WithRegistrar([&](ISidebarPluginRegistrar *registrar, BSTR classId) {
        VARIANT info;
        VariantInit(&info);
        HRESULT hr = MakeDescription(title, description, &info);
        if (SUCCEEDED(hr))
            hr = registrar->StartRegistration(classId, info);
        if (SUCCEEDED(hr)) {
            hr = CompleteRegistration(registrar, classId);
            // A half-made entry is not left in the Sidebar's list; the
            // failure stays the answer.
            if (FAILED(hr))
                registrar->WithdrawRegistration(classId);
        }
        VariantClear(&info);
        return hr;
    });
}

HRESULT WithdrawSidebarPlugin()
{
    return WithRegistrar(
        [](ISidebarPluginRegistrar *registrar, BSTR classId) { return registrar->WithdrawRegistration(classId); });
}

BSTR MakeRegistrationProgId()
{
    int units = MultiByteToWideChar(CP_THREAD_ACP, 0, kRegistrationProgId, -1, nullptr, 0);
    // A result of 0 means the conversion failed and 1 means only the terminator, an empty text;
    // both give null.
    if (units <= 1)
        return nullptr;
    // units counts the terminator, so a 5-character text gives units 6: the BSTR holds 5 units
    // plus its own terminator, and the second call writes all 6.
    BSTR text = SysAllocStringLen(nullptr, (UINT)(units - 1));
    if (text && MultiByteToWideChar(CP_THREAD_ACP, 0, kRegistrationProgId, -1, text, units) != units) {
        SysFreeString(text);
        return nullptr;
    }
    return text;
}

BSTR MakeControlClsidString()
{
    wchar_t text[40];
    if (StringFromGUID2(CLSID_PWGDPluginObj, text, sizeof text / sizeof text[0]) == 0)
        return nullptr;
    return SysAllocString(text);
}

HRESULT MakeVariantString(const wchar_t *text, VARIANT *out)
{
    if (!text || !out)
        return E_POINTER;
    VariantInit(out);
    out->bstrVal = SysAllocString(text);
    if (!out->bstrVal)
        return E_OUTOFMEMORY;
    // vt is set only after the allocation succeeds, so on failure out stays VT_EMPTY and
    // VariantClear on it has nothing to free.
    out->vt = VT_BSTR;
    return S_OK;
}

HRESULT CreateVariantArray(SAFEARRAY **out)
{
    if (!out)
        return E_POINTER;
    *out = SafeArrayCreateVector(VT_VARIANT, 0, kDescriptionItems);
    if (!*out)
        return E_OUTOFMEMORY;
    // The array stays locked so that pvData can be written directly; DestroyVariantArray unlocks
    // it before destroying it.
    HRESULT hr = SafeArrayLock(*out);
    if (FAILED(hr)) {
        SafeArrayDestroy(*out);
        *out = nullptr;
    }
    return hr;
}

HRESULT SetVariantArrayItem(SAFEARRAY *array, LONG index, const VARIANT &item)
{
    if (!array)
        return E_POINTER;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
        index < lower || index > upper)
        return E_INVALIDARG;
    VARIANT *items = static_cast<VARIANT *>(array->pvData);
    // Elements are offset from the lower bound, and VariantCopy copies the BSTR, so the caller
    // keeps ownership of item.
    return VariantCopy(&items[index - lower], const_cast<VARIANT *>(&item));
}

void DestroyVariantArray(SAFEARRAY *array)
{
    if (!array)
        return;
    SafeArrayUnlock(array);
    SafeArrayDestroy(array);
}

HRESULT CopyVariantArray(SAFEARRAY *array, VARIANT *out)
{
    if (!array || !out)
        return E_POINTER;
    VariantInit(out);
    VARTYPE type = VT_EMPTY;
    HRESULT hr = SafeArrayGetVartype(array, &type);
    if (FAILED(hr))
        return hr;
    // An IUnknown element type on an array flagged as IDispatch with an IID is reported as
    // VT_DISPATCH.
    if (type == VT_UNKNOWN && (array->fFeatures & FADF_HAVEIID) && (array->fFeatures & FADF_DISPATCH))
        type = VT_DISPATCH;
    SAFEARRAY *copy = nullptr;
    hr = SafeArrayCopy(array, &copy);
    if (FAILED(hr))
        return hr;
    // For the description array this is VT_ARRAY | VT_VARIANT, and the copy belongs to out.
    out->vt = (VARTYPE)(VT_ARRAY | type);
    out->parray = copy;
    return S_OK;
}
