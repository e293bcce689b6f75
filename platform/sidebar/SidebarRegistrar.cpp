// A stand-in for the Sidebar's plug-in registrar: an in-process server of the
// registrar class that writes every call it gets, one line each, to the file
// named by PW_SIDEBAR_RECORD. PW_SIDEBAR_FAIL names one step ("start", "get",
// "register", "finish" or "withdraw") that answers E_FAIL after it is
// recorded, so that plug-ins' failure paths can be watched.
#include <windows.h>
#include <oleauto.h>

#include <stdio.h>

#include <new>
#include <string>

#include "platform/sidebar/SidebarAPI.h"

namespace {

volatile LONG gObjects = 0;

// Converts UTF-16 to UTF-8, and a null pointer becomes "(null)". With units of -1 the input is
// read up to its terminator, which the conversion counts: L"ab" gives 3 bytes, "ab\0", and the
// trailing null is popped to leave "ab".
std::string Utf8(const wchar_t *text, int units = -1)
{
    if (!text)
        return "(null)";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    // If the size query fails, bytes is 0 and the result stays empty.
    std::string out(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, units, &out[0], bytes, nullptr, nullptr);
    // With an explicit length no terminator is converted, so nothing is popped.
    if (units < 0 && !out.empty())
        out.pop_back();
    return out;
}

std::string Environment(const wchar_t *name)
{
    wchar_t value[1024];
    // When the value does not fit, the call returns the size it needs, which is at least the
    // buffer length; that case and an unset variable both give an empty string.
    DWORD n = GetEnvironmentVariableW(name, value, sizeof value / sizeof value[0]);
    return n > 0 && n < sizeof value / sizeof value[0] ? Utf8(value) : std::string();
}

// Records the call; true when this step is the one told to fail.
bool Record(const char *step, const std::string &details)
{
    wchar_t path[1024];
    // The variable is read on every call, and the file is opened for append and closed each time,
    // so each line is flushed before the call returns.
    DWORD n = GetEnvironmentVariableW(L"PW_SIDEBAR_RECORD", path, sizeof path / sizeof path[0]);
    if (n > 0 && n < sizeof path / sizeof path[0]) {
        FILE *file = _wfopen(path, L"ab");
        if (file) {
            fprintf(file, "%s%s%s\n", step, details.empty() ? "" : " ", details.c_str());
            fclose(file);
        }
    }
    // The line is written before the comparison, so a step told to fail still appears in the
    // record; an unset variable matches no step.
    return Environment(L"PW_SIDEBAR_FAIL") == step;
}

// "vt:text" for each item of a VT_ARRAY | VT_VARIANT, separated by "|".
std::string DescribeInfo(const VARIANT &info)
{
    char head[32];
    snprintf(head, sizeof head, "vt=0x%x", info.vt);
    std::string out = head;
    // Only a one-dimensional array of VARIANTs gets its items listed; anything else is described
    // by its vt alone.
    if (info.vt != (VT_ARRAY | VT_VARIANT) || !info.parray || SafeArrayGetDim(info.parray) != 1)
        return out;
    // If the bound queries fail, these defaults leave the loop empty.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(info.parray, 1, &lower);
    SafeArrayGetUBound(info.parray, 1, &upper);
    snprintf(head, sizeof head, " lbound=%ld items=", (long)lower);
    out += head;
    for (LONG i = lower; i <= upper; ++i) {
        VARIANT item;
        VariantInit(&item);
        // The element is copied into item, so VariantClear below frees that copy.
        if (FAILED(SafeArrayGetElement(info.parray, &i, &item)))
            return out + "(unreadable)";
        // An array holding the BSTR "a" and then a VT_I4 gives "8:a|3:".
        snprintf(head, sizeof head, "%s%u:", i == lower ? "" : "|", item.vt);
        out += head;
        if (item.vt == VT_BSTR)
            out += Utf8(item.bstrVal, (int)SysStringLen(item.bstrVal));
        VariantClear(&item);
    }
    return out;
}

// IDispatch of the stand-ins: their callers use the table, never names.
template <class Interface> class Dispatched : public Interface {
public:
    Dispatched() { InterlockedIncrement(&gObjects); }
    virtual ~Dispatched() { InterlockedDecrement(&gObjects); }

    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&fReferences); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG left = InterlockedDecrement(&fReferences);
        if (left == 0)
            delete this;
        return (ULONG)left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT *count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        return E_NOTIMPL;
    }

protected:
    // The same pointer is handed out for the object's own IID, IDispatch and IUnknown, with a
    // reference added for the caller.
    HRESULT Answer(REFIID own, REFIID iid, void **out)
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, own) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<Interface *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Starts at 1, so a new object already belongs to whoever created it.
    LONG fReferences = 1;
};

class Registration : public Dispatched<ISidebarPluginRegistration> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        return Answer(IID_ISidebarPluginRegistration, iid, out);
    }
    STDMETHODIMP RegisterPlugin(BSTR classId, long reserved) override
    {
        return Record("register", Utf8(classId) + " " + std::to_string(reserved)) ? E_FAIL : S_OK;
    }
};

class Registrar : public Dispatched<ISidebarPluginRegistrar> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        return Answer(IID_ISidebarPluginRegistrar, iid, out);
    }
    STDMETHODIMP StartRegistration(BSTR classId, VARIANT info) override
    {
        return Record("start", Utf8(classId) + " " + DescribeInfo(info)) ? E_FAIL : S_OK;
    }
    STDMETHODIMP GetRegistration(BSTR progId, ISidebarPluginRegistration **registration) override
    {
        if (!registration)
            return E_POINTER;
        *registration = nullptr;
        // The call is recorded, and can be made to fail, before the ProgID is checked, so rejected
        // ProgIDs are still logged.
        if (Record("get", Utf8(progId)))
            return E_FAIL;
        // Only this one ProgID yields a registration object.
        if (!progId || lstrcmpW(progId, L"GoogleDesktop.DisplayPluginRegistration") != 0)
            return E_INVALIDARG;
        *registration = new (std::nothrow) Registration;
        return *registration ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP FinishRegistration() override { return Record("finish", std::string()) ? E_FAIL : S_OK; }
    STDMETHODIMP WithdrawRegistration(BSTR classId) override
    {
        return Record("withdraw", Utf8(classId)) ? E_FAIL : S_OK;
    }
};

// The factory is a static object and is never deleted, so AddRef and Release return fixed values
// and keep no count.
class Factory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IClassFactory) || IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Registrar *registrar = new (std::nothrow) Registrar;
        if (!registrar)
            return E_OUTOFMEMORY;
        // On success QueryInterface adds a reference and Release drops the creator's, leaving the
        // caller as the only owner; on failure that Release deletes the object.
        HRESULT hr = registrar->QueryInterface(iid, out);
        registrar->Release();
        return hr;
    }
    // Locks are counted in gObjects, so a locked server is never reported as unloadable.
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&gObjects);
        else
            InterlockedDecrement(&gObjects);
        return S_OK;
    }
};

Factory gFactory;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    return gObjects == 0 ? S_OK : S_FALSE;
}

// Only the registrar's CLSID is served, and it is always served by the one static factory.
STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID *out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(classId, CLSID_SidebarPluginRegistrar))
        return CLASS_E_CLASSNOTAVAILABLE;
    return gFactory.QueryInterface(iid, out);
}
