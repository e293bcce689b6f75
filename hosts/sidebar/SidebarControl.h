// The Sidebar's display panel: a window-only control that gives the Sidebar
// its title and icon through the site's display-site interface and shows one
// engine instance in its window. Without an engine the panel stays blank.
#pragma once

#include <windows.h>

#include <string>

#include "hosting/PWVisualHost.h"
#include "hosting/PWVisualLibrary.h"
#include "hosts/sidebar/OleControl.h"
#include "hosts/sidebar/PWGDPlugin.h"

class SidebarControl : public OleControl, public IPWGDPluginObj, public PWVisualHost {
public:
    // How the control introduces itself to the engine.
    static const char kDescriptor[];

    // OLEMISC: set-client-site-first, activate-when-visible, inside-out,
    // cannot-link-inside, recompose-on-resize.
    static const DWORD kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                                     OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;

    explicit SidebarControl(ComModule &module);
    ~SidebarControl() override;

    // Writes or removes the class's registry entries; the library at
    // modulePath serves it and the AppID groups it.
    static HRESULT UpdateRegistry(const std::wstring &modulePath, REFGUID appId, bool registering);

    // IUnknown, shared by every interface of the object
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch, from the type library
    STDMETHODIMP GetTypeInfoCount(UINT *count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo **info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID locale, DISPID *ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS *parameters, VARIANT *result,
                        EXCEPINFO *exception, UINT *argumentError) override;

    // IOleObject: the site also gets the panel's title and icon.
    STDMETHODIMP SetClientSite(IOleClientSite *site) override;

protected:
    void *FindInterface(REFIID iid) override;
    HRESULT OnDraw(HDC dc, const RECT &bounds) override;
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) override;

private:
    HRESULT LoadTypeInfo();

    ITypeInfo *fTypeInfo = nullptr;  // IPWGDPluginObj's, loaded on first use
    PWVisualLibrary fLibrary;
};
