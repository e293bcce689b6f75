/*
 * Implements one COM object that serves a control as client site, in-place site, in-place frame
 * and control site, and as the display site when built with displaySite true. QueryInterface hands
 * out the matching base pointer, and every interface shares one reference count. The calls a test
 * wants to follow go through Note, which appends a fixed name to fEvents and returns the given
 * answer, so the list keeps their order. SetActiveObject and SetIcon each hold a reference on what
 * the control passes in. DropControlReferences releases both; the container calls it after
 * SetClientSite(nullptr) and before releasing the control.
 */
#include "platform/sidebar/ContainerSite.h"

// fReferences starts at 1, so the creator owns a first reference and must end it with Release,
// never delete.
ContainerSite::ContainerSite(HWND window, const RECT &position, bool displaySite)
    : fWindow(window), fPosition(position), fDisplaySite(displaySite)
{
}

ContainerSite::~ContainerSite()
{
    // After an earlier DropControlReferences both pointers are already null and this does nothing.
    DropControlReferences();
}

void ContainerSite::DropControlReferences()
{
    // Each pointer is nulled after its release, so a second call cannot release it twice.
    if (fIcon)
        fIcon->Release();
    fIcon = nullptr;
    if (fActiveObject)
        fActiveObject->Release();
    fActiveObject = nullptr;
}

// The text is copied into a std::string; answer defaults to S_OK, which lets a method end with
// return Note(...).
HRESULT ContainerSite::Note(const char *event, HRESULT answer)
{
    fEvents.push_back(event);
    return answer;
}

// ---- IUnknown ----

STDMETHODIMP ContainerSite::QueryInterface(REFIID iid, void **out)
{
    // On every failure *out is left null, as COM callers expect.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown always maps to the IOleClientSite base, so every query for identity yields the same
    // pointer. IOleWindow is served through IOleInPlaceSite and IOleInPlaceUIWindow through
    // IOleInPlaceFrame.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
        *out = static_cast<IOleClientSite *>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow))
        *out = static_cast<IOleInPlaceSite *>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceFrame) || IsEqualIID(iid, IID_IOleInPlaceUIWindow))
        *out = static_cast<IOleInPlaceFrame *>(this);
    else if (IsEqualIID(iid, IID_IOleControlSite))
        *out = static_cast<IOleControlSite *>(this);
    else if (fDisplaySite && IsEqualIID(iid, IID_ISidebarDisplaySite))
        *out = static_cast<ISidebarDisplaySite *>(this);
    // With displaySite false, a query for ISidebarDisplaySite ends here like any unknown IID.
    if (!*out)
        return E_NOINTERFACE;
    // The caller owns the reference that this returns.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ContainerSite::AddRef()
{
    // Interlocked, so calls from other threads keep the count exact.
    return (ULONG)InterlockedIncrement(&fReferences);
}

STDMETHODIMP_(ULONG) ContainerSite::Release()
{
    // The value is taken from the decrement itself, because after delete this the member is gone.
    LONG left = InterlockedDecrement(&fReferences);
    if (left == 0)
        delete this;
    return (ULONG)left;
}

// ---- IOleClientSite ----

STDMETHODIMP ContainerSite::SaveObject()
{
    return Note("SaveObject");
}

STDMETHODIMP ContainerSite::GetMoniker(DWORD, DWORD, IMoniker **moniker)
{
    // The out pointer is nulled even though the call fails.
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::GetContainer(IOleContainer **container)
{
    if (container)
        *container = nullptr;
    // There is no container object to give.
    return E_NOINTERFACE;
}

STDMETHODIMP ContainerSite::ShowObject()
{
    return Note("ShowObject");
}

STDMETHODIMP ContainerSite::OnShowWindow(BOOL)
{
    return S_OK;
}

STDMETHODIMP ContainerSite::RequestNewObjectLayout()
{
    return E_NOTIMPL;
}

// ---- IOleWindow, IOleInPlaceSite ----

STDMETHODIMP ContainerSite::GetWindow(HWND *window)
{
    // The control's window context is the frame window passed at construction.
    if (!window)
        return E_POINTER;
    *window = fWindow;
    return S_OK;
}

STDMETHODIMP ContainerSite::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::CanInPlaceActivate()
{
    return Note("CanInPlaceActivate");
}

STDMETHODIMP ContainerSite::OnInPlaceActivate()
{
    return Note("OnInPlaceActivate");
}

STDMETHODIMP ContainerSite::OnUIActivate()
{
    return Note("OnUIActivate");
}

STDMETHODIMP ContainerSite::GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **document,
                                             LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info)
{
    // All five out parameters are required; any null fails the whole call.
    if (!frame || !document || !position || !clip || !info)
        return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame *>(this);
    // The frame pointer is handed out with its own reference, for the control to release.
    AddRef();
    *document = nullptr;
    *position = fPosition;
    *clip = fPosition;
    // No MDI, and a null table with zero entries, so no accelerators are offered to the container.
    // Position and clip are both fPosition, so the control is never clipped smaller than its
    // place.
    info->fMDIApp = FALSE;
    info->hwndFrame = fWindow;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP ContainerSite::Scroll(SIZE)
{
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::OnUIDeactivate(BOOL)
{
    return Note("OnUIDeactivate");
}

STDMETHODIMP ContainerSite::OnInPlaceDeactivate()
{
    return Note("OnInPlaceDeactivate");
}

STDMETHODIMP ContainerSite::DiscardUndoState()
{
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::DeactivateAndUndo()
{
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::OnPosRectChange(LPCRECT)
{
    return S_OK;
}

// ---- IOleInPlaceUIWindow, IOleInPlaceFrame ----

STDMETHODIMP ContainerSite::GetBorder(LPRECT)
{
    // Border and toolbar space are refused, so the control gets none.
    return INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP ContainerSite::RequestBorderSpace(LPCBORDERWIDTHS)
{
    return INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP ContainerSite::SetBorderSpace(LPCBORDERWIDTHS)
{
    return S_OK;
}

STDMETHODIMP ContainerSite::SetActiveObject(IOleInPlaceActiveObject *object, LPCOLESTR)
{
    // The new object is AddRef'd before the old is released, so passing the same object again
    // cannot free it in between.
    if (object)
        object->AddRef();
    if (fActiveObject)
        fActiveObject->Release();
    fActiveObject = object;
    // A null object comes when the control gives up being active; it is logged under its own name.
    return Note(object ? "SetActiveObject" : "SetActiveObject(null)");
}

STDMETHODIMP ContainerSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS)
{
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::SetMenu(HMENU, HOLEMENU, HWND)
{
    return S_OK;
}

STDMETHODIMP ContainerSite::RemoveMenus(HMENU)
{
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::SetStatusText(LPCOLESTR)
{
    return S_OK;
}

STDMETHODIMP ContainerSite::EnableModeless(BOOL)
{
    return S_OK;
}

STDMETHODIMP ContainerSite::TranslateAccelerator(LPMSG, WORD)
{
    // S_FALSE means the container did not take the key, so the control goes on to handle it.
    return S_FALSE;
}

// ---- IOleControlSite ----

STDMETHODIMP ContainerSite::OnControlInfoChanged()
{
    return S_OK;
}

STDMETHODIMP ContainerSite::LockInPlaceActive(BOOL)
{
    return S_OK;
}

STDMETHODIMP ContainerSite::GetExtendedControl(IDispatch **control)
{
    if (control)
        *control = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::TransformCoords(POINTL *, POINTF *, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::TranslateAccelerator(MSG *, DWORD)
{
    // As above, the key is left to the control.
    return S_FALSE;
}

STDMETHODIMP ContainerSite::OnFocus(BOOL focus)
{
    // Focus gains and losses appear separately in the event list.
    return Note(focus ? "OnFocus(1)" : "OnFocus(0)");
}

STDMETHODIMP ContainerSite::ShowPropertyFrame()
{
    return E_NOTIMPL;
}

// ---- IDispatch, ISidebarDisplaySite ----

STDMETHODIMP ContainerSite::GetTypeInfoCount(UINT *count)
{
    // A zero count tells the caller this IDispatch has no type information.
    if (count)
        *count = 0;
    return S_OK;
}

STDMETHODIMP ContainerSite::GetTypeInfo(UINT, LCID, ITypeInfo **info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *)
{
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *)
{
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::Unused7()
{
    // Each of these six records its own name and answers E_NOTIMPL, so the event list shows any
    // call to them.
    return Note("Unused7", E_NOTIMPL);
}

STDMETHODIMP ContainerSite::Unused8()
{
    return Note("Unused8", E_NOTIMPL);
}

STDMETHODIMP ContainerSite::Unused9()
{
    return Note("Unused9", E_NOTIMPL);
}

STDMETHODIMP ContainerSite::Unused10()
{
    return Note("Unused10", E_NOTIMPL);
}

STDMETHODIMP ContainerSite::Unused11()
{
    return Note("Unused11", E_NOTIMPL);
}

STDMETHODIMP ContainerSite::Unused12()
{
    return Note("Unused12", E_NOTIMPL);
}

STDMETHODIMP ContainerSite::SetTitle(BSTR title)
{
    // fHasTitle is set even for a null BSTR, which gives an empty title that still counts as
    // given.
    fHasTitle = true;
    // SysStringLen takes the length from the BSTR itself, so embedded zeros are kept.
    fTitle = title ? std::wstring(title, SysStringLen(title)) : std::wstring();
    return Note("SetTitle");
}

STDMETHODIMP ContainerSite::SetIcon(IPicture *icon)
{
    // Same order as SetActiveObject: the new icon is referenced before the old one is released.
    if (icon)
        icon->AddRef();
    if (fIcon)
        fIcon->Release();
    fIcon = icon;
    return Note("SetIcon");
}
