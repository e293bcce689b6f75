/*
 * Binds the DNS Service Discovery client at run time. The first Get loads DNSSD.DLL and resolves
 * five entry points, and keeps the module only when all five resolve. The single instance is
 * published by an atomic compare-exchange and registered for shutdown. Each PWDNSService forwarder
 * fetches that instance and calls through its pointer. When the library or the entry is missing it
 * returns kDNSServiceErr_NotInitialized, or does nothing in the case of deallocate.
 */
#include "framework/net/PWDNSSDLibrary.h"

#include <windows.h>

// Set only by Get's compare-exchange, and cleared only by the destructor of the instance it points
// to.
PWDNSSDLibrary *PWDNSSDLibrary::sInstance = nullptr;

// A missing export gives null, which the constructor checks before keeping the module.
template <class T> static T Entry(HMODULE module, const char *name)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

PWDNSSDLibrary::PWDNSSDLibrary()
    : fModule(nullptr), fProcessResult(nullptr), fRefDeallocate(nullptr), fRegister(nullptr), fResolve(nullptr),
      fBrowse(nullptr), fFailed(0)
{
    // Loaded by bare name through the system's DLL search order; when it is absent, every entry
    // stays null.
    HMODULE module = LoadLibraryA("DNSSD.DLL");
    if (module) {
        fProcessResult = Entry<DNSServiceProcessResultProc>(module, "DNSServiceProcessResult");
        fRefDeallocate = Entry<DNSServiceRefDeallocateProc>(module, "DNSServiceRefDeallocate");
        fRegister = Entry<DNSServiceRegisterProc>(module, "DNSServiceRegister");
        fResolve = Entry<DNSServiceResolveProc>(module, "DNSServiceResolve");
        fBrowse = Entry<DNSServiceBrowseProc>(module, "DNSServiceBrowse");
    }
    // All or nothing: a partial set is released and every pointer cleared, so callers see either
    // five usable entries or none.
    if (module && fProcessResult && fRefDeallocate && fRegister && fResolve && fBrowse) {
        fModule = module;
        return;
    }
    if (module)
        FreeLibrary(module);
    fProcessResult = nullptr;
    fRefDeallocate = nullptr;
    fRegister = nullptr;
    fResolve = nullptr;
    fBrowse = nullptr;
    fFailed = 1;
}

PWDNSSDLibrary::~PWDNSSDLibrary()
{
    if (fModule)
        FreeLibrary(static_cast<HMODULE>(fModule));
    // The copy that lost the race in Get is not sInstance, so its destruction leaves the winner's
    // pointer in place.
    if (sInstance == this)
        sInstance = nullptr;
}

PWDNSSDLibrary *PWDNSSDLibrary::Get()
{
    // Made on the first call, from whichever thread; a lost race frees the
    // second copy.
    if (!sInstance) {
        // Each racing thread builds its own copy, and only the one whose exchange finds null
        // publishes it. A copy whose load failed still becomes the instance, so later calls do not
        // load again.
        PWDNSSDLibrary *made = new PWDNSSDLibrary();
        if (InterlockedCompareExchangePointer(reinterpret_cast<void *volatile *>(&sInstance), made, nullptr) ==
            nullptr)
            PWObject::AddShutdownObject(made, &sInstance);
        else
            delete made;
    }
    return sInstance;
}

DNSServiceErrorType PWDNSServiceProcessResult(DNSServiceRef ref)
{
    PWDNSSDLibrary *library = PWDNSSDLibrary::Get();
    // A failed load leaves every entry null, so this one test also covers a missing library.
    if (!library || !library->fProcessResult)
        return kDNSServiceErr_NotInitialized;
    return library->fProcessResult(ref);
}

void PWDNSServiceRefDeallocate(DNSServiceRef ref)
{
    PWDNSSDLibrary *library = PWDNSSDLibrary::Get();
    // Without the library the ref is left untouched.
    if (library && library->fRefDeallocate)
        library->fRefDeallocate(ref);
}

DNSServiceErrorType PWDNSServiceRegister(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                         const char *name, const char *type, const char *domain, const char *host,
                                         uint16_t port, uint16_t textLength, const void *text,
                                         DNSServiceRegisterReply callback, void *context)
{
    PWDNSSDLibrary *library = PWDNSSDLibrary::Get();
    if (!library || !library->fRegister)
        return kDNSServiceErr_NotInitialized;
    return library->fRegister(ref, flags, interfaceIndex, name, type, domain, host, port, textLength, text, callback,
                              context);
}

DNSServiceErrorType PWDNSServiceResolve(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                        const char *name, const char *type, const char *domain,
                                        DNSServiceResolveReply callback, void *context)
{
    PWDNSSDLibrary *library = PWDNSSDLibrary::Get();
    if (!library || !library->fResolve)
        return kDNSServiceErr_NotInitialized;
    return library->fResolve(ref, flags, interfaceIndex, name, type, domain, callback, context);
}

DNSServiceErrorType PWDNSServiceBrowse(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       const char *type, const char *domain, DNSServiceBrowseReply callback,
                                       void *context)
{
    PWDNSSDLibrary *library = PWDNSSDLibrary::Get();
    if (!library || !library->fBrowse)
        return kDNSServiceErr_NotInitialized;
    return library->fBrowse(ref, flags, interfaceIndex, type, domain, callback, context);
}
