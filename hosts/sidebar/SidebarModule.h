// The Sidebar control's library: the one module object, its registration
// (AppID, the control's class, the type library) and the class factory behind
// the library's exports.
#pragma once

#include "hosts/sidebar/ComModule.h"
#include "hosts/sidebar/RegistryScript.h"

class SidebarModule : public ComModule {
public:
    // The AppID that groups the library's class.
    static const GUID kAppId;

    // The AppID entries; the AppID key itself is never removed.
    RegistryScript AppIdScript() const;

    // Under the system's default thread locale: the AppID entries, the class
    // and the type library. The first failure is the answer.
    HRESULT RegisterServer();
    // The class, the type library and the AppID entries, removed as far as
    // they can be; the first failure is the answer.
    HRESULT UnregisterServer();
};

extern SidebarModule gSidebarModule;
