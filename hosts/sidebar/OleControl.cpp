// Identity, the OLE object, in-place activation and the control's window.
// Drawing, the view and persistence are in OleControlView.cpp.
#include "hosts/sidebar/OleControl.h"

namespace {

// The member is cleared before Release is called, so any code that the Release reaches sees null
// rather than a pointer that is about to be released.
template <class Interface> void ReleaseAndClear(Interface *&pointer)
{
    if (pointer) {
        Interface *old = pointer;
        pointer = nullptr;
        old->Release();
    }
}

// The site's frame and document windows, as its window context gives them.
struct WindowContext {
    // GetWindowContext fills these with references that the caller owns; the destructor releases
    // whichever ones the site returned, even when Get failed.
    IOleInPlaceFrame *frame = nullptr;
    IOleInPlaceUIWindow *document = nullptr;
    RECT position = {};
    RECT clip = {};

    WindowContext() = default;
    WindowContext(const WindowContext &) = delete;
    WindowContext &operator=(const WindowContext &) = delete;
    ~WindowContext()
    {
        ReleaseAndClear(frame);
        ReleaseAndClear(document);
    }
    // GetWindowContext needs the frame info with cb set; its contents are not read afterwards.
    HRESULT Get(IOleInPlaceSite *site)
    {
        OLEINPLACEFRAMEINFO info = {};
        info.cb = sizeof info;
        return site->GetWindowContext(&frame, &document, &position, &clip, &info);
    }
    // A null object tells the frame and the document that no object is active any more, as
    // UIDeactivate does; the name argument is always null.
    void SetActiveObject(IOleInPlaceActiveObject *object)
    {
        if (frame)
            frame->SetActiveObject(object, nullptr);
        if (document)
            document->SetActiveObject(object, nullptr);
    }
};

}  // namespace

// The module lock taken here is dropped only in the destructor, so the module's lock count (read
// by DllCanUnloadNow) stays above 0 for as long as any control object exists, apart from its COM
// reference count.
OleControl::OleControl(ComModule &module, REFCLSID classId, DWORD miscStatus)
    : fModule(module), fClassId(classId), fMiscStatus(miscStatus)
{
    fModule.Lock();
}

OleControl::~OleControl()
{
    // The window may outlive activation only through a faulty site; it must
    // not call back into what is being destroyed.
    if (fControlWindow) {
        // Clearing GWLP_USERDATA first means that WindowProcedure finds no control for the
        // messages that DestroyWindow sends, and passes them straight to DefWindowProcW.
        SetWindowLongPtrW(fControlWindow, GWLP_USERDATA, 0);
        DestroyWindow(fControlWindow);
        fControlWindow = nullptr;
    }
    // fInPlaceSite and fInPlaceSiteEx may point to the same site, but each holds its own reference
    // (see FindInPlaceSite), so both are released.
    ReleaseAndClear(fInPlaceSiteEx);
    ReleaseAndClear(fInPlaceSite);
    ReleaseAndClear(fClientSite);
    ReleaseAndClear(fViewSink);
    ReleaseAndClear(fAdviseHolder);
    fModule.Unlock();
}

// ---- IUnknown ----

STDMETHODIMP OleControl::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = FindInterface(iid);
    if (!*out)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) OleControl::AddRef()
{
    // One count serves all six base interfaces, so AddRef through any of them lands here.
    return (ULONG)InterlockedIncrement(&fReferences);
}

STDMETHODIMP_(ULONG) OleControl::Release()
{
    LONG left = InterlockedDecrement(&fReferences);
    // The return value is read from the local, because the object may already be deleted when the
    // count reaches 0.
    if (left == 0)
        delete this;
    return (ULONG)left;
}

// Each match is a static_cast to the base that carries the interface, so the caller gets the
// matching vtable. IUnknown always answers through IOleObject, which gives every QueryInterface
// for IUnknown the same identity pointer.
void *OleControl::FindInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_IViewObjectEx) || IsEqualIID(iid, IID_IViewObject2) || IsEqualIID(iid, IID_IViewObject))
        return static_cast<IViewObjectEx *>(this);
    if (IsEqualIID(iid, IID_IOleInPlaceObjectWindowless) || IsEqualIID(iid, IID_IOleInPlaceObject) ||
        IsEqualIID(iid, IID_IOleWindow))
        return static_cast<IOleInPlaceObjectWindowless *>(this);
    if (IsEqualIID(iid, IID_IOleInPlaceActiveObject))
        return static_cast<IOleInPlaceActiveObject *>(this);
    if (IsEqualIID(iid, IID_IOleControl))
        return static_cast<IOleControl *>(this);
    if (IsEqualIID(iid, IID_IOleObject) || IsEqualIID(iid, IID_IUnknown))
        return static_cast<IOleObject *>(this);
    if (IsEqualIID(iid, IID_IPersistStreamInit) || IsEqualIID(iid, IID_IPersist))
        return static_cast<IPersistStreamInit *>(this);
    return nullptr;
}

// ---- IOleObject ----

STDMETHODIMP OleControl::SetClientSite(IOleClientSite *site)
{
    // The new site gets its AddRef before the old one is released, so passing the same site again
    // never drops it to 0 in between; passing null detaches the control.
    if (site)
        site->AddRef();
    ReleaseAndClear(fClientSite);
    fClientSite = site;
    return S_OK;
}

STDMETHODIMP OleControl::GetClientSite(IOleClientSite **site)
{
    if (!site)
        return E_POINTER;
    *site = fClientSite;
    if (fClientSite)
        fClientSite->AddRef();
    return S_OK;
}

STDMETHODIMP OleControl::SetHostNames(LPCOLESTR, LPCOLESTR)
{
    return S_OK;
}

STDMETHODIMP OleControl::Close(DWORD saveOption)
{
    if (fInPlaceActive)
        InPlaceDeactivate();
    // Saving happens only when the control is dirty and the option asks for it;
    // OLECLOSE_PROMPTSAVE saves without asking anyone.
    if (fDirty && fClientSite && (saveOption == OLECLOSE_SAVEIFDIRTY || saveOption == OLECLOSE_PROMPTSAVE)) {
        fClientSite->SaveObject();
        if (fAdviseHolder)
            fAdviseHolder->SendOnSave();
    }
    if (fAdviseHolder)
        fAdviseHolder->SendOnClose();
    // The client site and the advise holder are kept; the in-place pointers are released so that a
    // later InPlaceActivate asks the client site again.
    ReleaseAndClear(fInPlaceSiteEx);
    ReleaseAndClear(fInPlaceSite);
    ReleaseAndClear(fViewSink);
    return S_OK;
}

STDMETHODIMP OleControl::SetMoniker(DWORD, IMoniker *)
{
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::GetMoniker(DWORD, DWORD, IMoniker **moniker)
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::InitFromData(IDataObject *, BOOL, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::GetClipboardData(DWORD, IDataObject **data)
{
    if (data)
        *data = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::DoVerb(LONG verb, LPMSG, IOleClientSite *, LONG, HWND, LPCRECT)
{
    // The message, active site, parent and rectangle are ignored; placement always comes from the
    // site's window context.
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
        return InPlaceActivate(OLEIVERB_INPLACEACTIVATE);
    case OLEIVERB_UIACTIVATE:
        return InPlaceActivate(OLEIVERB_UIACTIVATE);
    // Hiding keeps the control in-place active and only hides the window; a later show verb
    // reshows it through the IsWindowVisible check.
    case OLEIVERB_HIDE:
        UIDeactivate();
        if (fControlWindow)
            ShowWindow(fControlWindow, SW_HIDE);
        return S_OK;
    default:
        break;
    }
    // A verb of the control's own that it does not know: the primary one runs.
    if (verb > 0) {
        HRESULT hr = InPlaceActivate(OLEIVERB_INPLACEACTIVATE);
        return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
    }
    // Negative verbs not listed above, such as OLEIVERB_OPEN (-2), land here.
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::EnumVerbs(IEnumOLEVERB **verbs)
{
    if (!verbs)
        return E_POINTER;
    // Both the verb list and the user type are read from the registry entries of fClassId.
    return OleRegEnumVerbs(fClassId, verbs);
}

STDMETHODIMP OleControl::Update()
{
    return S_OK;
}

STDMETHODIMP OleControl::IsUpToDate()
{
    return S_OK;
}

STDMETHODIMP OleControl::GetUserClassID(CLSID *classId)
{
    if (!classId)
        return E_POINTER;
    *classId = fClassId;
    return S_OK;
}

STDMETHODIMP OleControl::GetUserType(DWORD form, LPOLESTR *userType)
{
    if (!userType)
        return E_POINTER;
    return OleRegGetUserType(fClassId, form, userType);
}

STDMETHODIMP OleControl::SetExtent(DWORD aspect, SIZEL *size)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!size)
        return E_POINTER;
    fExtent = *size;
    // The extent is what Save writes, so changing it marks the control dirty.
    fDirty = true;
    FireViewChange();
    return S_OK;
}

STDMETHODIMP OleControl::GetExtent(DWORD aspect, SIZEL *size)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!size)
        return E_POINTER;
    *size = fExtent;
    return S_OK;
}

STDMETHODIMP OleControl::Advise(IAdviseSink *sink, DWORD *connection)
{
    if (!connection)
        return E_POINTER;
    *connection = 0;
    // The holder is created on the first Advise. Before that, Unadvise reports no connection and
    // EnumAdvise hands back a null enumerator with S_OK.
    if (!fAdviseHolder) {
        HRESULT hr = CreateOleAdviseHolder(&fAdviseHolder);
        if (FAILED(hr))
            return hr;
    }
    return fAdviseHolder->Advise(sink, connection);
}

STDMETHODIMP OleControl::Unadvise(DWORD connection)
{
    return fAdviseHolder ? fAdviseHolder->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP OleControl::EnumAdvise(IEnumSTATDATA **advises)
{
    if (!advises)
        return E_POINTER;
    *advises = nullptr;
    return fAdviseHolder ? fAdviseHolder->EnumAdvise(advises) : S_OK;
}

STDMETHODIMP OleControl::GetMiscStatus(DWORD aspect, DWORD *status)
{
    if (!status)
        return E_POINTER;
    *status = aspect == DVASPECT_CONTENT ? fMiscStatus : 0;
    return S_OK;
}

STDMETHODIMP OleControl::SetColorScheme(LOGPALETTE *)
{
    return E_NOTIMPL;
}

// ---- in-place activation ----

HRESULT OleControl::FindInPlaceSite()
{
    // The site is cached until Close or the destructor releases it.
    if (fInPlaceSite)
        return S_OK;
    if (!fClientSite)
        return E_FAIL;
    void *found = nullptr;
    // IOleInPlaceSiteEx is preferred. Its QueryInterface reference belongs to fInPlaceSiteEx, and
    // the AddRef gives fInPlaceSite a reference of its own.
    if (SUCCEEDED(fClientSite->QueryInterface(IID_IOleInPlaceSiteEx, &found)) && found) {
        fInPlaceSiteEx = static_cast<IOleInPlaceSiteEx *>(found);
        fInPlaceSite = fInPlaceSiteEx;
        fInPlaceSite->AddRef();
        return S_OK;
    }
    found = nullptr;
    if (SUCCEEDED(fClientSite->QueryInterface(IID_IOleInPlaceSite, &found)) && found) {
        fInPlaceSite = static_cast<IOleInPlaceSite *>(found);
        return S_OK;
    }
    return E_FAIL;
}

HRESULT OleControl::InPlaceActivate(LONG verb)
{
    // Without a site there is nowhere to show the control; that is no error.
    if (!fClientSite)
        return S_OK;
    // On a later call for a control that is already active, these steps are skipped; only the
    // window context, position, visibility and UI state are applied again.
    if (!fInPlaceActive) {
        HRESULT hr = FindInPlaceSite();
        if (FAILED(hr))
            return hr;
        hr = fInPlaceSite->CanInPlaceActivate();
        // S_FALSE means that the site declines, and it is reported as E_FAIL.
        if (hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        fInPlaceActive = true;
        if (fInPlaceSiteEx) {
            BOOL noRedraw = FALSE;
            // Flags of 0 ask for windowed activation; the noRedraw answer is not used.
            hr = fInPlaceSiteEx->OnInPlaceActivateEx(&noRedraw, 0);
        } else {
            hr = fInPlaceSite->OnInPlaceActivate();
        }
        if (FAILED(hr)) {
            fInPlaceActive = false;
            return hr;
        }
    }

    WindowContext context;
    HRESULT hr = context.Get(fInPlaceSite);
    if (FAILED(hr)) {
        // InPlaceDeactivate sends OnInPlaceDeactivate, which undoes the activation notice the site
        // has already received.
        InPlaceDeactivate();
        return hr;
    }
    if (!fControlWindow) {
        hr = CreateControlWindow(context.position);
        if (FAILED(hr)) {
            InPlaceDeactivate();
            return hr;
        }
    }
    SetObjectRects(&context.position, &context.clip);
    // The window is created with WS_VISIBLE, so this check matters after OLEIVERB_HIDE; SW_SHOWNA
    // shows the window without activating it.
    if (!IsWindowVisible(fControlWindow))
        ShowWindow(fControlWindow, SW_SHOWNA);

    if (verb == OLEIVERB_UIACTIVATE && !fUIActive) {
        hr = UIActivate();
        if (FAILED(hr))
            return hr;
        // Once UI active, the control becomes the active object of both the frame and the
        // document, and asks for no border space because it has no toolbars.
        context.SetActiveObject(static_cast<IOleInPlaceActiveObject *>(this));
        if (context.frame)
            context.frame->SetBorderSpace(nullptr);
        if (context.document)
            context.document->SetBorderSpace(nullptr);
    }
    fClientSite->ShowObject();
    return S_OK;
}

HRESULT OleControl::UIActivate()
{
    // fUIActive is set before SetFocus, so the WM_SETFOCUS that SetFocus triggers does not call
    // InPlaceActivate again; a failure from the site resets the flag.
    fUIActive = true;
    HRESULT hr = fInPlaceSite->OnUIActivate();
    if (FAILED(hr)) {
        fUIActive = false;
        return hr;
    }
    HWND focus = GetFocus();
    // Focus moves only when it is outside the window and its children, which avoids needless focus
    // messages.
    if (focus != fControlWindow && !IsChild(fControlWindow, focus))
        SetFocus(fControlWindow);
    return S_OK;
}

HRESULT OleControl::CreateControlWindow(const RECT &position)
{
    HWND parent = nullptr;
    HRESULT hr = fInPlaceSite->GetWindow(&parent);
    if (FAILED(hr) || !parent)
        return FAILED(hr) ? hr : E_FAIL;
    // The class is registered once per library load, with the stock black brush as its background.
    const wchar_t *windowClass =
        fModule.WindowClass(WindowProcedure, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (!windowClass)
        return HRESULT_FROM_WIN32(GetLastError());
    // WM_NCCREATE stores the window in fControlWindow.
    HWND window = CreateWindowExW(0, windowClass, nullptr, kWindowStyle, position.left, position.top,
                                  position.right - position.left, position.bottom - position.top, parent, nullptr,
                                  fModule.Instance(), this);
    // When creation fails without recording an error code, the result is E_FAIL, so the caller
    // never sees success.
    if (!window) {
        DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    return S_OK;
}

// ---- IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless ----

STDMETHODIMP OleControl::GetWindow(HWND *window)
{
    if (!window)
        return E_POINTER;
    *window = fControlWindow;
    // Returns E_FAIL with a null window before activation and after deactivation.
    return fControlWindow ? S_OK : E_FAIL;
}

STDMETHODIMP OleControl::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::InPlaceDeactivate()
{
    if (!fInPlaceActive)
        return S_OK;
    // The UI side is torn down and the site told before in-place deactivation, as the site
    // expects.
    if (fUIActive)
        UIDeactivate();
    fInPlaceActive = false;
    // During DestroyWindow, WM_NCDESTROY in WindowProcedure sets fControlWindow to null; the site
    // pointers stay for reactivation.
    if (fControlWindow)
        DestroyWindow(fControlWindow);
    if (fInPlaceSiteEx)
        fInPlaceSiteEx->OnInPlaceDeactivateEx(TRUE);
    else if (fInPlaceSite)
        fInPlaceSite->OnInPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP OleControl::UIDeactivate()
{
    if (!fUIActive)
        return S_OK;
    // The flag is cleared first, so a call that re-enters during the site's callbacks returns at
    // once.
    fUIActive = false;
    if (fInPlaceSite) {
        WindowContext context;
        if (SUCCEEDED(context.Get(fInPlaceSite)))
            context.SetActiveObject(nullptr);
        fInPlaceSite->OnUIDeactivate(FALSE);
    }
    return S_OK;
}

STDMETHODIMP OleControl::SetObjectRects(LPCRECT position, LPCRECT clip)
{
    if (!position || !clip)
        return E_POINTER;
    // The position is stored even when there is no window yet.
    fPosition = *position;
    if (!fControlWindow)
        return S_OK;
    // Only the part inside the clip rectangle shows.
    RECT visible;
    // Example: position (10,10,110,60) and clip (0,0,80,200) give visible (10,10,80,60), which is
    // offset to (0,0,70,50), so only 70 of the window's 100 pixels of width show. With no overlap,
    // the empty rectangle hides the whole window.
    if (!IntersectRect(&visible, position, clip) || !EqualRect(&visible, position)) {
        OffsetRect(&visible, -position->left, -position->top);
        HRGN region = CreateRectRgnIndirect(&visible);
        // After a successful SetWindowRgn the system owns the region; it is deleted here only when
        // that call fails.
        if (region && !SetWindowRgn(fControlWindow, region, TRUE))
            DeleteObject(region);
    } else {
        SetWindowRgn(fControlWindow, nullptr, TRUE);
    }
    SetWindowPos(fControlWindow, nullptr, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP OleControl::ReactivateAndUndo()
{
    return E_NOTIMPL;
}

// A window-only control gets its messages through its window.
STDMETHODIMP OleControl::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT *result)
{
    if (result)
        *result = 0;
    // S_FALSE tells the caller that the message was not handled.
    return S_FALSE;
}

STDMETHODIMP OleControl::GetDropTarget(IDropTarget **target)
{
    if (target)
        *target = nullptr;
    return E_NOTIMPL;
}

// ---- IOleInPlaceActiveObject ----

STDMETHODIMP OleControl::TranslateAccelerator(LPMSG)
{
    // S_FALSE means the control has no accelerators, so the container goes on processing the
    // message.
    return S_FALSE;
}

STDMETHODIMP OleControl::OnFrameWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP OleControl::OnDocWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP OleControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow *, BOOL)
{
    return S_OK;
}

STDMETHODIMP OleControl::EnableModeless(BOOL)
{
    return S_OK;
}

// ---- IOleControl ----

STDMETHODIMP OleControl::GetControlInfo(CONTROLINFO *)
{
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::OnMnemonic(MSG *)
{
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::OnAmbientPropertyChange(DISPID)
{
    return S_OK;
}

STDMETHODIMP OleControl::FreezeEvents(BOOL freeze)
{
    // Freezes nest; an unfreeze at 0 is ignored, so the count never goes below 0.
    if (freeze)
        ++fFreezeCount;
    else if (fFreezeCount > 0)
        --fFreezeCount;
    return S_OK;
}

// ---- the window ----

void OleControl::FireViewChange()
{
    // While in-place active, invalidating the window repaints it through OnDraw; otherwise the
    // view sink hears of the change for the content aspect and every index (-1).
    if (fInPlaceActive && fControlWindow)
        InvalidateRect(fControlWindow, nullptr, TRUE);
    else if (fViewSink)
        fViewSink->OnViewChange(DVASPECT_CONTENT, -1);
}

void OleControl::TellSiteOfFocus(bool focus)
{
    if (!fClientSite)
        return;
    // The control site is looked up on each focus change and released at once, never cached.
    void *found = nullptr;
    if (SUCCEEDED(fClientSite->QueryInterface(IID_IOleControlSite, &found)) && found) {
        IOleControlSite *controlSite = static_cast<IOleControlSite *>(found);
        controlSite->OnFocus(focus);
        controlSite->Release();
    }
}

bool OleControl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    // A derived control overrides this and can call the base class for painting and focus.
    return DefaultWindowMessage(message, wParam, lParam, result);
}

// What every control's window does: paint through OnDraw, and become the
// active object when clicked or focused.
bool OleControl::DefaultWindowMessage(UINT message, WPARAM wParam, LPARAM, LRESULT *result)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // A DC passed in wParam is drawn into directly, without BeginPaint and EndPaint.
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(fControlWindow, &paint);
        if (dc) {
            RECT client;
            GetClientRect(fControlWindow, &client);
            OnDraw(dc, client);
            if (!wParam)
                EndPaint(fControlWindow, &paint);
        }
        *result = 0;
        return true;
    }
    case WM_MOUSEACTIVATE:
        if (fInPlaceActive && !fUIActive)
            InPlaceActivate(OLEIVERB_UIACTIVATE);
        // Returning false lets DefWindowProcW still answer WM_MOUSEACTIVATE.
        return false;
    case WM_SETFOCUS:
        if (fInPlaceActive && !fUIActive)
            InPlaceActivate(OLEIVERB_UIACTIVATE);
        TellSiteOfFocus(true);
        return false;
    case WM_KILLFOCUS:
        TellSiteOfFocus(false);
        return false;
    default:
        return false;
    }
}

LRESULT CALLBACK OleControl::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lpCreateParams is the this pointer passed to CreateWindowExW. Messages that come before
    // WM_NCCREATE find no control and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        OleControl *created =
            static_cast<OleControl *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        created->fControlWindow = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    OleControl *control = reinterpret_cast<OleControl *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Nothing reaches a control that is being destroyed.
    if (!control || control->fReferences <= 0)
        return DefWindowProcW(window, message, wParam, lParam);
    // WM_NCDESTROY is the last message; clearing both links keeps fControlWindow from pointing at
    // a destroyed window.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        control->fControlWindow = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // The window's messages may release the last reference (a site closing
    // the control from a click): the object stays alive until they are done.
    control->AddRef();
    LRESULT result = 0;
    bool handled = control->ProcessWindowMessage(message, wParam, lParam, &result);
    // This Release may delete the control; after it, only locals are used.
    control->Release();
    return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}
