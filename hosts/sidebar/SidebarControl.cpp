/*
 * A window-only COM control that hosts one visual engine for the Sidebar. The constructor loads
 * the engine library and gives its API, or null, to the PWVisualHost base before opening it with
 * the descriptor; the destructor undoes this in reverse. IDispatch is served from the type info
 * for IPWGDPluginObj, which is loaded once and cached in fTypeInfo. SetClientSite gives the site a
 * title and icon, the first OnDraw attaches the engine to the window, and ProcessWindowMessage
 * passes chosen messages to the engine and detaches it when the window is destroyed.
 */
#include "hosts/sidebar/SidebarControl.h"

#include <olectl.h>

#include "hosts/sidebar/RegistryScript.h"
#include "hosts/sidebar/SidebarResources.h"
#include "platform/sidebar/SidebarAPI.h"

// The same constant is written as decimal text under MiscStatus\1, so this keeps that registered
// value tied to the flag set.
static_assert(SidebarControl::kMiscStatus == 131473, "OLEMISC as registered");

const char SidebarControl::kDescriptor[] =
    "TARG=\"GOOGLE\" Name=\"Google Sidebar\"    "
    "Real=1 FS=0 Kybd=1 Mous=1 HAud=0"
    " NoAd=1                   ";
// The descriptor is padded with spaces to exactly the host's fixed length; the +1 is the
// terminator that sizeof counts.
static_assert(sizeof SidebarControl::kDescriptor == kPWHostDescriptorLength + 1, "descriptor length");

namespace {

const wchar_t kTitle[] = L"Quorvane";
const wchar_t kDescription[] = L"Displays Quorvane music visuals";
const wchar_t kProgId[] = L"PWGDPlugin.PWGDPluginObj.1";
const wchar_t kIndependentProgId[] = L"PWGDPlugin.PWGDPluginObj";

}  // namespace

// An engine that cannot be loaded leaves the panel blank and says nothing:
// the Sidebar has nowhere to show a message.
SidebarControl::SidebarControl(ComModule &module) : OleControl(module, CLSID_PWGDPluginObj, kMiscStatus)
{
    const PWErrorCode loaded = fLibrary.LoadByName("Quorvane");
    SetAPI(loaded == kPWNoErr ? fLibrary.GetAPI() : nullptr);
    Open(kDescriptor);
}

SidebarControl::~SidebarControl()
{
    // Teardown mirrors the constructor: the engine is detached and the host is closed before the
    // API is cleared and its library unloaded.
    Detach();
    PWVisualHost::Close();
    SetAPI(nullptr);
    fLibrary.Unload();
    if (fTypeInfo)
        fTypeInfo->Release();
}

HRESULT SidebarControl::UpdateRegistry(const std::wstring &modulePath, REFGUID appId, bool registering)
{
    const std::wstring classId = RegistryGuidText(CLSID_PWGDPluginObj);
    const std::wstring appIdText = RegistryGuidText(appId);
    const std::wstring libraryId = RegistryGuidText(LIBID_PWGDPluginLib);
    // An empty modulePath or GUID text would write broken entries, so nothing is touched in that
    // case.
    if (modulePath.empty() || classId.empty() || appIdText.empty() || libraryId.empty())
        return E_UNEXPECTED;
    const std::wstring classKey = L"CLSID\\" + classId;

    RegistryScript script;
    script.Key(kProgId, RegistryRule::kRemove, kTitle);
    script.Key(std::wstring(kProgId) + L"\\CLSID", RegistryRule::kRemove, classId);
    script.Key(kIndependentProgId, RegistryRule::kRemove, kTitle);
    script.Key(std::wstring(kIndependentProgId) + L"\\CLSID", RegistryRule::kRemove, classId);
    script.Key(std::wstring(kIndependentProgId) + L"\\CurVer", RegistryRule::kRemove, kProgId);
    // The CLSID parent is created if it is missing but never removed; a kKeep entry does nothing
    // on Unregister.
    script.Key(L"CLSID", RegistryRule::kKeep);
    // This comes after CLSID and before every subkey of its own, because Register wipes this tree
    // before writing it, and Unregister deletes it whole only after its subkeys and the AppID
    // value are handled.
    script.Key(classKey, RegistryRule::kRemoveWhole, kTitle);
    script.Key(classKey + L"\\ProgID", RegistryRule::kRemove, kProgId);
    script.Key(classKey + L"\\VersionIndependentProgID", RegistryRule::kRemove, kIndependentProgId);
    script.Key(classKey + L"\\Programmable", RegistryRule::kRemove);
    script.Key(classKey + L"\\InprocServer32", RegistryRule::kRemove, modulePath);
    // Values follow the key they live in, so on Unregister they are removed before that key's
    // check for subkeys.
    script.Value(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    script.Value(classKey, L"AppID", appIdText);
    script.Key(classKey + L"\\Control", RegistryRule::kRemove);
    script.Key(classKey + L"\\ToolboxBitmap32", RegistryRule::kRemove,
               modulePath + L", " + std::to_wstring(IDB_SIDEBAR_PANEL_ICON));
    script.Key(classKey + L"\\MiscStatus", RegistryRule::kRemove, L"0");
    script.Key(classKey + L"\\MiscStatus\\1", RegistryRule::kRemove, std::to_wstring(kMiscStatus));
    script.Key(classKey + L"\\TypeLib", RegistryRule::kRemove, libraryId);
    script.Key(classKey + L"\\Description", RegistryRule::kRemove, kDescription);
    script.Key(classKey + L"\\Version", RegistryRule::kRemove, L"1.0");
    return registering ? script.Register() : script.Unregister();
}

// ---- IUnknown ----

STDMETHODIMP SidebarControl::QueryInterface(REFIID iid, void **out)
{
    return OleControl::QueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) SidebarControl::AddRef()
{
    return OleControl::AddRef();
}

STDMETHODIMP_(ULONG) SidebarControl::Release()
{
    return OleControl::Release();
}

// The control's own interface comes first and is its identity; the rest in
// OleControl's order.
void *SidebarControl::FindInterface(REFIID iid)
{
    // IUnknown resolves to the IPWGDPluginObj base for every one of these queries, so all three
    // IIDs give one pointer and COM identity comparisons hold.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPWGDPluginObj) || IsEqualIID(iid, IID_IDispatch))
        return static_cast<IPWGDPluginObj *>(this);
    return OleControl::FindInterface(iid);
}

// ---- IDispatch ----

// The registered type library, else the one inside this library (the control
// also works before it is registered).
HRESULT SidebarControl::LoadTypeInfo()
{
    if (fTypeInfo)
        return S_OK;
    ITypeLib *library = nullptr;
    HRESULT hr = LoadRegTypeLib(LIBID_PWGDPluginLib, 1, 0, LOCALE_NEUTRAL, &library);
    if (FAILED(hr)) {
        const std::wstring path = Module().Path();
        // With REGKIND_NONE the type library is read from the module itself and nothing is written
        // to the registry.
        hr = path.empty() ? E_UNEXPECTED : LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    }
    if (FAILED(hr))
        return hr;
    // Only the info for IPWGDPluginObj is kept; the library reference is dropped either way.
    hr = library->GetTypeInfoOfGuid(IID_IPWGDPluginObj, &fTypeInfo);
    library->Release();
    return hr;
}

STDMETHODIMP SidebarControl::GetTypeInfoCount(UINT *count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP SidebarControl::GetTypeInfo(UINT index, LCID, ITypeInfo **info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    // Only index 0 exists, matching the count of 1 from GetTypeInfoCount; *info is cleared first
    // so that a failure never leaves a stale pointer.
    if (index != 0)
        return DISP_E_BADINDEX;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr))
        return hr;
    fTypeInfo->AddRef();
    *info = fTypeInfo;
    return S_OK;
}

STDMETHODIMP SidebarControl::GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID, DISPID *ids)
{
    if (!names || !ids)
        return E_INVALIDARG;
    // IDispatch requires IID_NULL here; any other value is refused before the type info is loaded.
    if (!IsEqualIID(iid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr))
        return hr;
    return fTypeInfo->GetIDsOfNames(names, count, ids);
}

STDMETHODIMP SidebarControl::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS *parameters,
                                    VARIANT *result, EXCEPINFO *exception, UINT *argumentError)
{
    if (!IsEqualIID(iid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr))
        return hr;
    // The interface pointer is passed rather than this, because the type info calls through
    // IPWGDPluginObj's vtable.
    return fTypeInfo->Invoke(static_cast<IPWGDPluginObj *>(this), id, flags, parameters, result, exception,
                             argumentError);
}

// ---- the Sidebar's site ----

STDMETHODIMP SidebarControl::SetClientSite(IOleClientSite *site)
{
    HRESULT hr = OleControl::SetClientSite(site);
    if (!site)
        return hr;
    void *found = nullptr;
    // A site without the display-site interface gets no title or icon, and the base's result
    // stands.
    if (FAILED(site->QueryInterface(IID_ISidebarDisplaySite, &found)) || !found)
        return hr;
    ISidebarDisplaySite *display = static_cast<ISidebarDisplaySite *>(found);
    BSTR title = SysAllocString(kTitle);
    if (title) {
        display->SetTitle(title);
        SysFreeString(title);
    }
    HBITMAP bitmap = LoadBitmapW(Module().Instance(), MAKEINTRESOURCEW(IDB_SIDEBAR_PANEL_ICON));
    IPicture *icon = nullptr;
    if (bitmap) {
        PICTDESC picture = {};
        picture.cbSizeofstruct = sizeof picture;
        picture.picType = PICTYPE_BITMAP;
        picture.bmp.hbitmap = bitmap;
        void *made = nullptr;
        // The picture owns the bitmap from here on.
        if (SUCCEEDED(OleCreatePictureIndirect(&picture, IID_IPicture, TRUE, &made)) && made)
            icon = static_cast<IPicture *>(made);
        else
            DeleteObject(bitmap);
    }
    if (icon) {
        display->SetIcon(icon);
        icon->Release();
    }
    display->Release();
    // The site is already stored by this point, yet a missing icon makes the call answer E_FAIL.
    return icon ? hr : E_FAIL;
}

// ---- the window ----

// The engine draws into the window on its own timer; the first draw only
// attaches it.
HRESULT SidebarControl::OnDraw(HDC, const RECT &)
{
    // The engine is attached only once, and only after the window exists; later draws do nothing,
    // since the engine paints by itself.
    if (!IsAttached() && ControlWindow())
        AttachWindow(ControlWindow(), 0);
    return S_OK;
}

bool SidebarControl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    switch (message) {
    case WM_SIZE:
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_DESTROY: {
        bool handled = false;
        // The engine may decline a message; it then falls through to the base handler below.
        const int32_t answer = HandleWindowMessage(message, wParam, lParam, &handled);
        if (handled) {
            *result = answer;
            return true;
        }
        break;
    }
    case WM_CLOSE:
        // Inside an engine call the close waits for it, so that the engine
        // is detached (WM_DESTROY) while its window still exists.
        if (DefersClose(ControlWindow())) {
            *result = 0;
            return true;
        }
        break;
    default:
        break;
    }
    // The engine must not stay attached to a window that is going: the next
    // activation makes a new one, which the next draw attaches. The window
    // is held from its first Attach on, so a close inside that is seen here.
    if (message == WM_DESTROY && HoldsWindow(ControlWindow()))
        DetachForClose();
    return OleControl::ProcessWindowMessage(message, wParam, lParam, result);
}
