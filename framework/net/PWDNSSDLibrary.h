// The DNS Service Discovery client library, bound at run time from
// "DNSSD.DLL": its types, the five entry points used, and forwarders that
// answer kDNSServiceErr_NotInitialized when the library is missing.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the entry points and replies use the __stdcall convention; a mismatch with the
// library's convention would unbalance the stack on each call.
#define PW_DNSSD_API __stdcall
#else
#define PW_DNSSD_API
#endif

// Opaque handle: the struct is never defined here, and refs are only handed back to the library.
typedef struct _DNSServiceRef_t *DNSServiceRef;
typedef uint32_t DNSServiceFlags;
typedef int32_t DNSServiceErrorType;

// Flag bits passed in and out of the library, so their values must match the library's own.
constexpr DNSServiceFlags kDNSServiceFlagsMoreComing = 1;
constexpr DNSServiceFlags kDNSServiceFlagsAdd = 2;
// These are compared with what the library returns. kDNSServiceErr_NotInitialized is also what the
// forwarders return when no entry is bound.
constexpr DNSServiceErrorType kDNSServiceErr_NoError = 0;
constexpr DNSServiceErrorType kDNSServiceErr_Unknown = -65537;
constexpr DNSServiceErrorType kDNSServiceErr_NotInitialized = -65545;
constexpr DNSServiceErrorType kDNSServiceErr_AlreadyRegistered = -65547;
constexpr DNSServiceErrorType kDNSServiceErr_NameConflict = -65548;

// Reply callbacks the library calls; context is the pointer given to the call that started the
// request.
typedef void(PW_DNSSD_API *DNSServiceRegisterReply)(DNSServiceRef ref, DNSServiceFlags flags,
                                                    DNSServiceErrorType error, const char *name,
                                                    const char *type, const char *domain, void *context);
typedef void(PW_DNSSD_API *DNSServiceBrowseReply)(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                  DNSServiceErrorType error, const char *name, const char *type,
                                                  const char *domain, void *context);
typedef void(PW_DNSSD_API *DNSServiceResolveReply)(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                   DNSServiceErrorType error, const char *fullName,
                                                   const char *hostTarget, uint16_t port, uint16_t textLength,
                                                   const unsigned char *text, void *context);

// The five entry points, cast from GetProcAddress results, so each signature must match the
// library's export exactly.
typedef DNSServiceErrorType(PW_DNSSD_API *DNSServiceProcessResultProc)(DNSServiceRef ref);
typedef void(PW_DNSSD_API *DNSServiceRefDeallocateProc)(DNSServiceRef ref);
typedef DNSServiceErrorType(PW_DNSSD_API *DNSServiceRegisterProc)(
    DNSServiceRef *ref, DNSServiceFlags flags, uint32_t interfaceIndex, const char *name, const char *type,
    const char *domain, const char *host, uint16_t port, uint16_t textLength, const void *text,
    DNSServiceRegisterReply callback, void *context);
typedef DNSServiceErrorType(PW_DNSSD_API *DNSServiceResolveProc)(DNSServiceRef *ref, DNSServiceFlags flags,
                                                                 uint32_t interfaceIndex, const char *name,
                                                                 const char *type, const char *domain,
                                                                 DNSServiceResolveReply callback, void *context);
typedef DNSServiceErrorType(PW_DNSSD_API *DNSServiceBrowseProc)(DNSServiceRef *ref, DNSServiceFlags flags,
                                                                uint32_t interfaceIndex, const char *type,
                                                                const char *domain, DNSServiceBrowseReply callback,
                                                                void *context);

// One instance per process. Either all five entry pointers are bound and fModule is set, or all
// are null and fFailed is 1.
class PWDNSSDLibrary : public PWObject {
public:
    // The one instance, loading the library at the first call.
    static PWDNSSDLibrary *Get();
    // Frees the module when one was kept, and clears sInstance only when it points here.
    ~PWDNSSDLibrary() override;
    // True only when the constructor resolved all five entries.
    bool IsLoaded() const { return fFailed == 0 && fModule != nullptr; }

    // The module handle stored as a plain pointer and cast back for FreeLibrary; null unless every
    // entry resolved.
    void *fModule;
    DNSServiceProcessResultProc fProcessResult;
    DNSServiceRefDeallocateProc fRefDeallocate;
    DNSServiceRegisterProc fRegister;
    DNSServiceResolveProc fResolve;
    DNSServiceBrowseProc fBrowse;
    // 1 after a failed load and never reset, so the instance stays unusable for the life of the
    // process.
    uint8_t fFailed;

private:
    // Private, so instances come only from Get.
    PWDNSSDLibrary();
    static PWDNSSDLibrary *sInstance;
};

// Forwarders to the bound entry points.
DNSServiceErrorType PWDNSServiceProcessResult(DNSServiceRef ref);
// The forwarders load the library on first use through Get, so none needs a setup call.
void PWDNSServiceRefDeallocate(DNSServiceRef ref);
DNSServiceErrorType PWDNSServiceRegister(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                         const char *name, const char *type, const char *domain, const char *host,
                                         uint16_t port, uint16_t textLength, const void *text,
                                         DNSServiceRegisterReply callback, void *context);
DNSServiceErrorType PWDNSServiceResolve(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                        const char *name, const char *type, const char *domain,
                                        DNSServiceResolveReply callback, void *context);
DNSServiceErrorType PWDNSServiceBrowse(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       const char *type, const char *domain, DNSServiceBrowseReply callback,
                                       void *context);
