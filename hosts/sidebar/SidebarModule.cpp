/*
 * The library's exports and its registration. DllMain sets up the one module object, and
 * DllGetClassObject hands out a single static factory whose CreateInstance builds a
 * SidebarControl. DllRegisterServer writes the AppID entries, the control's class and the type
 * library, then adds the control to the Sidebar; DllUnregisterServer withdraws it from the Sidebar
 * first and then removes the rest. The exports that run registration or creation do so inside
 * Guarded, so exceptions become HRESULTs.
 */
#include "hosts/sidebar/SidebarModule.h"

#include <new>

#include "hosts/sidebar/PWGDPlugin.h"
#include "hosts/sidebar/SidebarControl.h"
#include "hosts/sidebar/SidebarRegistration.h"

SidebarModule gSidebarModule;

// {213BEC24-3FA5-4EB3-9125-0D9BFC45114C}
const GUID SidebarModule::kAppId = {0x213bec24, 0x3fa5, 0x4eb3, {0x91, 0x25, 0x0d, 0x9b, 0xfc, 0x45, 0x11, 0x4c}};

namespace {

const wchar_t kLibraryName[] = L"QuorvaneGD.DLL";
const wchar_t kAppName[] = L"Quorvane";
const wchar_t kPluginTitle[] = L"Quorvane";
const wchar_t kPluginDescription[] = L"Displays Quorvane music visuals";

// Registration runs under the system's default locale, whatever the calling
// thread had.
class SystemLocale {
public:
    // The old locale is restored on every way out of the registering function, exceptions
    // included.
    SystemLocale() : fOld(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~SystemLocale() { SetThreadLocale(fOld); }
    SystemLocale(const SystemLocale &) = delete;
    SystemLocale &operator=(const SystemLocale &) = delete;

private:
    LCID fOld;
};

HRESULT FirstFailure(HRESULT first, HRESULT next)
{
    // The earlier failure wins: (E_FAIL, S_OK) gives E_FAIL and (S_OK, E_ACCESSDENIED) gives
    // E_ACCESSDENIED, while S_FALSE is not a failure and gives way to next.
    return FAILED(first) ? first : next;
}

HRESULT RegisterTypeLibrary(const std::wstring &path)
{
    ITypeLib *library = nullptr;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr))
        return hr;
    // The call takes writable texts; it only reads them.
    std::wstring full = path;
    // The folder is everything before the last slash or backslash, so C:\x\a.dll gives C:\x. With
    // no separator, find_last_of returns npos and the whole path is used.
    std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
    hr = RegisterTypeLib(library, &full[0], &folder[0]);
    library->Release();
    return hr;
}

bool TypeLibraryRegistered(const TLIBATTR &attributes)
{
    wchar_t version[32];
    // Versions are written in hex, as the TypeLib key names them: 1.0 gives \1.0 and 10.2 gives
    // \a.2.
    swprintf(version, sizeof version / sizeof version[0], L"\\%x.%x", attributes.wMajorVerNum,
             attributes.wMinorVerNum);
    const std::wstring path = L"TypeLib\\" + RegistryGuidText(attributes.guid) + version;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A type library that is not registered counts as removed.
HRESULT UnregisterTypeLibrary(const std::wstring &path)
{
    ITypeLib *library = nullptr;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr))
        return hr;
    TLIBATTR *attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (SUCCEEDED(hr)) {
        // Unregistering only when the version key exists lets a library that was never registered
        // count as removed; hr then keeps GetLibAttr's S_OK.
        if (TypeLibraryRegistered(*attributes))
            hr = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                   attributes->lcid, attributes->syskind);
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return hr;
}

// Runs work at a boundary of the library, where no exception may pass.
template <class Work> HRESULT Guarded(Work work)
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The one class factory; it lives as long as the library, so its count is
// not kept. Holders that need the library to stay call LockServer.
class ControlFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the factory is a static object that is never freed.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Aggregation is refused, and the outer pointer is never stored.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // A throwing constructor, such as a failed new, is turned into E_OUTOFMEMORY or
        // E_UNEXPECTED here.
        return Guarded([&] {
            SidebarControl *control = new SidebarControl(gSidebarModule);
            HRESULT hr = control->QueryInterface(iid, out);
            control->Release();
            return hr;
        });
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        gSidebarModule.LockServer(lock != FALSE);
        return S_OK;
    }
};

ControlFactory gControlFactory;

}  // namespace

RegistryScript SidebarModule::AppIdScript() const
{
    const std::wstring appId = RegistryGuidText(kAppId);
    RegistryScript script;
    script.Key(L"AppID", RegistryRule::kKeep);
    // Each entry follows its parent, so in reverse the named AppID value goes first and each key
    // is removed only once it has no subkeys.
    script.Key(L"AppID\\" + appId, RegistryRule::kRemove, kAppName);
    script.Key(std::wstring(L"AppID\\") + kLibraryName, RegistryRule::kRemove);
    script.Value(std::wstring(L"AppID\\") + kLibraryName, L"AppID", appId);
    return script;
}

HRESULT SidebarModule::RegisterServer()
{
    const std::wstring path = Path();
    if (path.empty())
        return E_UNEXPECTED;
    SystemLocale locale;
    // Each step runs only if the ones before it succeeded, so a failed AppID write leaves the
    // class unwritten.
    HRESULT hr = AppIdScript().Register();
    if (SUCCEEDED(hr))
        hr = SidebarControl::UpdateRegistry(path, kAppId, true);
    if (SUCCEEDED(hr))
        hr = RegisterTypeLibrary(path);
    return hr;
}

HRESULT SidebarModule::UnregisterServer()
{
    const std::wstring path = Path();
    if (path.empty())
        return E_UNEXPECTED;
    SystemLocale locale;
    HRESULT hr = SidebarControl::UpdateRegistry(path, kAppId, false);
    // FirstFailure's argument is evaluated before the choice is made, so every removal runs even
    // after an earlier one has failed.
    hr = FirstFailure(hr, UnregisterTypeLibrary(path));
    return FirstFailure(hr, AppIdScript().Unregister());
}

// ---- the library's entry points ----

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        return gSidebarModule.Init(instance) ? TRUE : FALSE;
    }
    if (reason == DLL_PROCESS_DETACH)
        gSidebarModule.Term(reserved != nullptr);
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    return gSidebarModule.LockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID *out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(classId, CLSID_PWGDPluginObj))
        return CLASS_E_CLASSNOTAVAILABLE;
    return gControlFactory.QueryInterface(iid, out);
}

STDAPI DllRegisterServer()
{
    return Guarded([] {
        HRESULT hr = gSidebarModule.RegisterServer();
        if (FAILED(hr))
            return hr;
        // The Sidebar entry is made only once the class and the type library are registered.
        return RegisterSidebarPlugin(kPluginTitle, kPluginDescription);
    });
}

// The Sidebar's entry goes first; a Sidebar that is not installed, or has no
// entry for the control, does not stop the rest.
STDAPI DllUnregisterServer()
{
    return Guarded([] {
        WithdrawSidebarPlugin();
        return gSidebarModule.UnregisterServer();
    });
}
