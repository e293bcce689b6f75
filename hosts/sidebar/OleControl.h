// The plumbing of a window-only ActiveX control: one reference count for all
// its interfaces, in-place activation in a child window of its site's window,
// drawing, the extent and its persistence in a stream, and advise sinks. A
// control derives from it, adds its own interfaces through FindInterface and
// overrides the hooks. Apartment-threaded: everything runs on the thread that
// created the object.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "hosts/sidebar/ComModule.h"

class OleControl : public IViewObjectEx,
                   public IOleInPlaceObjectWindowless,
                   public IOleInPlaceActiveObject,
                   public IOleControl,
                   public IOleObject,
                   public IPersistStreamInit {
public:
    // The persisted extent at construction, in HIMETRIC units.
    static const LONG kDefaultExtent = 5080;
    // The window's style: a visible child that clips its siblings and children.
    static const DWORD kWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // The stream's format: a version word, then the extent's width and height.
    static const DWORD kStreamVersion = 0x0800;
    static const ULONG kStreamBytes = 12;

    // The reference count starts at 1; the module stays locked while the
    // object lives.
    OleControl(ComModule &module, REFCLSID classId, DWORD miscStatus);
    virtual ~OleControl();
    OleControl(const OleControl &) = delete;
    OleControl &operator=(const OleControl &) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite *site) override;
    STDMETHODIMP GetClientSite(IOleClientSite **site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR application, LPCOLESTR document) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker *moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker **moniker) override;
    STDMETHODIMP InitFromData(IDataObject *data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject **data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG message, IOleClientSite *activeSite, LONG index, HWND parent,
                        LPCRECT position) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB **verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID *classId) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR *userType) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL *size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL *size) override;
    STDMETHODIMP Advise(IAdviseSink *sink, DWORD *connection) override;
    STDMETHODIMP Unadvise(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA **advises) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD *status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE *palette) override;

    // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless
    STDMETHODIMP GetWindow(HWND *window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
    STDMETHODIMP OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) override;
    STDMETHODIMP GetDropTarget(IDropTarget **target) override;

    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG message) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow *window, BOOL frameWindow) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO *info) override;
    STDMETHODIMP OnMnemonic(MSG *message) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // IViewObject, IViewObject2, IViewObjectEx
    STDMETHODIMP Draw(DWORD aspect, LONG index, void *aspectInfo, DVTARGETDEVICE *device, HDC targetInfo, HDC dc,
                      LPCRECTL bounds, LPCRECTL metafileBounds, BOOL(STDMETHODCALLTYPE *keepGoing)(ULONG_PTR),
                      ULONG_PTR keepGoingArgument) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void *aspectInfo, DVTARGETDEVICE *device, HDC targetInfo,
                             LOGPALETTE **colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void *aspectInfo, DWORD *freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink *sink) override;
    STDMETHODIMP GetAdvise(DWORD *aspects, DWORD *flags, IAdviseSink **sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE *device, LPSIZEL size) override;
    STDMETHODIMP GetRect(DWORD aspect, LPRECTL rect) override;
    STDMETHODIMP GetViewStatus(DWORD *status) override;
    STDMETHODIMP QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT point, LONG closeHint, DWORD *hit) override;
    STDMETHODIMP QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG closeHint, DWORD *hit) override;
    STDMETHODIMP GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE *device, HDC targetInfo,
                                  DVEXTENTINFO *info, LPSIZEL size) override;

    // IPersist, IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID *classId) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *size) override;
    STDMETHODIMP InitNew() override;

protected:
    // The interface that answers iid, null for none; a control answers its
    // own interfaces (its identity among them) and then asks this one.
    virtual void *FindInterface(REFIID iid);
    // Draws into dc within bounds: the client area when the window paints.
    virtual HRESULT OnDraw(HDC dc, const RECT &bounds);
    // A message of the control's window; true when handled, with its result.
    virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);

    ComModule &Module() { return fModule; }
    HWND ControlWindow() const { return fControlWindow; }
    // Invalidates the window, or tells the view sink when there is none.
    void FireViewChange();

private:
    HRESULT InPlaceActivate(LONG verb);
    HRESULT FindInPlaceSite();
    HRESULT CreateControlWindow(const RECT &position);
    HRESULT UIActivate();
    bool DefaultWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
    void TellSiteOfFocus(bool focus);
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    ComModule &fModule;
    CLSID fClassId;
    DWORD fMiscStatus;
    LONG fReferences = 1;

    IOleClientSite *fClientSite = nullptr;
    IOleInPlaceSite *fInPlaceSite = nullptr;
    IOleInPlaceSiteEx *fInPlaceSiteEx = nullptr;  // the same site, when it answers this one too
    IOleAdviseHolder *fAdviseHolder = nullptr;
    IAdviseSink *fViewSink = nullptr;
    DWORD fViewAspects = 0;
    DWORD fViewFlags = 0;

    SIZEL fExtent = {kDefaultExtent, kDefaultExtent};
    SIZEL fNaturalExtent = {kDefaultExtent, kDefaultExtent};
    RECT fPosition = {};
    HWND fControlWindow = nullptr;
    bool fInPlaceActive = false;
    bool fUIActive = false;
    bool fDirty = false;
    LONG fFreezeCount = 0;
};
