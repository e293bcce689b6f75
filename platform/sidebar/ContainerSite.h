// The client site that the stand-in Sidebar gives a display control: an
// in-place site and frame over one window, a control site, and (unless told
// otherwise) the Sidebar's display site. It keeps what the control told it
// and a list of the calls it got.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "platform/sidebar/SidebarAPI.h"

class ContainerSite : public IOleClientSite,
                      public IOleInPlaceSite,
                      public IOleInPlaceFrame,
                      public IOleControlSite,
                      public ISidebarDisplaySite {
public:
    // The control is placed at position inside window's client area.
    ContainerSite(HWND window, const RECT &position, bool displaySite);
    virtual ~ContainerSite();
    ContainerSite(const ContainerSite &) = delete;
    ContainerSite &operator=(const ContainerSite &) = delete;

    const std::vector<std::string> &Events() const { return fEvents; }
    bool HasTitle() const { return fHasTitle; }
    const std::wstring &Title() const { return fTitle; }
    IPicture *Icon() const { return fIcon; }
    IOleInPlaceActiveObject *ActiveObject() const { return fActiveObject; }
    // Forgets what the control left here (its active object and icon), so
    // that nothing of it outlives its release.
    void DropControlReferences();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker **moniker) override;
    STDMETHODIMP GetContainer(IOleContainer **container) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL show) override;
    STDMETHODIMP RequestNewObjectLayout() override;

    // IOleWindow
    STDMETHODIMP GetWindow(HWND *window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE extent) override;
    STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT position) override;

    // IOleInPlaceUIWindow, IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT border) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject *object, LPCOLESTR name) override;
    STDMETHODIMP InsertMenus(HMENU menu, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHODIMP SetMenu(HMENU menu, HOLEMENU shared, HWND activeObject) override;
    STDMETHODIMP RemoveMenus(HMENU menu) override;
    STDMETHODIMP SetStatusText(LPCOLESTR text) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    STDMETHODIMP TranslateAccelerator(LPMSG message, WORD id) override;

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override;
    STDMETHODIMP LockInPlaceActive(BOOL lock) override;
    STDMETHODIMP GetExtendedControl(IDispatch **control) override;
    STDMETHODIMP TransformCoords(POINTL *himetric, POINTF *container, DWORD flags) override;
    STDMETHODIMP TranslateAccelerator(MSG *message, DWORD modifiers) override;
    STDMETHODIMP OnFocus(BOOL focus) override;
    STDMETHODIMP ShowPropertyFrame() override;

    // IDispatch (of the display site; the control uses the table)
    STDMETHODIMP GetTypeInfoCount(UINT *count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo **info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID locale, DISPID *ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS *parameters, VARIANT *result,
                        EXCEPINFO *exception, UINT *argumentError) override;

    // ISidebarDisplaySite
    STDMETHODIMP Unused7() override;
    STDMETHODIMP Unused8() override;
    STDMETHODIMP Unused9() override;
    STDMETHODIMP Unused10() override;
    STDMETHODIMP Unused11() override;
    STDMETHODIMP Unused12() override;
    STDMETHODIMP SetTitle(BSTR title) override;
    STDMETHODIMP SetIcon(IPicture *icon) override;

private:
    HRESULT Note(const char *event, HRESULT answer = S_OK);

    LONG fReferences = 1;
    HWND fWindow;
    RECT fPosition;
    bool fDisplaySite;
    std::vector<std::string> fEvents;
    bool fHasTitle = false;
    std::wstring fTitle;
    IPicture *fIcon = nullptr;
    IOleInPlaceActiveObject *fActiveObject = nullptr;
};
