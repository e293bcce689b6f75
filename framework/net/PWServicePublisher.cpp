/*
 * Publishes one service name. Register stops any earlier publication, then starts a DNS-SD
 * registration whose reply is processed on a polling thread and sets fState. When DNS-SD cannot be
 * started, or its thread cannot be created, the name goes to the local registry instead. Rename
 * re-registers the stored base name with a number. Stop clears the stored values and ends both
 * paths. GetComputerName reads this machine's name for callers.
 */
#include <winsock2.h>

#include <windows.h>

#include "framework/net/PWServiceDiscovery.h"

namespace {
// The pause between processing calls on the registration thread.
constexpr DWORD kPollMs = 200;
}  // namespace

struct PWServicePublisher::Reply {
    static void PW_DNSSD_API Registered(DNSServiceRef ref, DNSServiceFlags, DNSServiceErrorType error,
                                        const char *name, const char *, const char *, void *context)
    {
        PWServicePublisher *self = static_cast<PWServicePublisher *>(context);
        // A reply for a registration that was ended or replaced is ignored.
        if (ref != self->fRef)
            return;
        // AlreadyRegistered counts as success just like NoError. Other errors are translated into
        // the framework's codes.
        if (error == kDNSServiceErr_NoError || error == kDNSServiceErr_AlreadyRegistered) {
            self->fState = 0;
        } else {
            self->fState = PWErrorFromPlatform(error, kPWPlatformDNSSD);
        }
        (void)name;
    }
};

PWServicePublisher::PWServicePublisher()
    : fPort(0), fFlag(0), fState(kPWErrBadState), fRef(nullptr), fThread(nullptr)
{
}

PWServicePublisher::~PWServicePublisher() { Stop(); }

unsigned long __stdcall PWServicePublisher::ThreadMain(void *publisher)
{
    PWServicePublisher *self = static_cast<PWServicePublisher *>(publisher);
    DNSServiceRef ref = self->fRef;
    // Ends when the registration does: deallocating it fails a blocked call.
    while (ref && self->fRef == ref) {
        if (PWDNSServiceProcessResult(ref) != kDNSServiceErr_NoError)
            break;
        // Between replies the thread pauses kPollMs (200 ms) before checking fRef and processing
        // again.
        Sleep(kPollMs);
    }
    return 0;
}

void PWServicePublisher::EndRegistration() { PWEndServiceOperation(&fRef, &fThread); }

PWErrorCode PWServicePublisher::Start(const char *name, const char *type, const char *domain, uint32_t port)
{
    DNSServiceRef ref = nullptr;
    // The port is cut to 16 bits and sent in network byte order, so 70000 would go out as 4464.
    const DNSServiceErrorType error = PWDNSServiceRegister(&ref, 0, 0, name, type, domain, nullptr,
                                                           htons((uint16_t)port), 0, nullptr, Reply::Registered, this);
    if (error == kDNSServiceErr_NoError && ref) {
        // fState stays kPWErrPending until the reply callback sets 0 or an error.
        fState = kPWErrPending;
        fRef = ref;
        fThread = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
        if (fThread)
            return 0;
        // Ending the registration clears fRef, and control falls through to the registry.
        EndRegistration();
    }
    // DNS-SD absent or failing: this machine's registry.
    fState = kPWErrBadState;
    PWErrorCode result = fRegistry.SetType(type);
    if (result == 0)
        result = fRegistry.Publish(name, port);
    if (result == 0)
        fState = 0;
    return result;
}

PWErrorCode PWServicePublisher::Register(const char *name, const char *type, const char *domain, uint32_t port,
                                         uint32_t flag)
{
    // Stop also clears the stored names, type, domain and port before the new start.
    Stop();
    fFlag = flag;
    const PWErrorCode result = Start(name, type, domain, port);
    if (result != 0) {
        fName.Clear();
        fBaseName.Clear();
        return result;
    }
    // The name, type, domain and port are stored only on success, where Rename will read them.
    fName = name;
    fBaseName = name;
    fType = type;
    fDomain = domain;
    fPort = port;
    return 0;
}

void PWServicePublisher::FormatServiceName(const char *base, int32_t n, PWString *out)
{
    *out = base;
    // An n of 0 or less keeps the base name. For example, "Base" with n = 2 becomes "Base (3)".
    if (n > 0)
        out->AppendFormat(" (%d)", (int)n + 1);
}

PWErrorCode PWServicePublisher::Rename(int32_t n)
{
    // Rename needs a live DNS-SD ref or a registry publication.
    if (!IsRegistered())
        return kPWErrFailed;
    PWString name;
    FormatServiceName(fBaseName.Text(), n, &name);
    // The old registration goes first: the new name replaces it.
    EndRegistration();
    fRegistry.Withdraw();
    // The start's own error is reported only as kPWErrFailed, and fName is updated only on
    // success.
    if (Start(name.Text(), fType.Text(), fDomain.Text(), fPort) != 0)
        return kPWErrFailed;
    fName = name;
    return 0;
}

void PWServicePublisher::Stop()
{
    fName.Clear();
    fBaseName.Clear();
    fType.Clear();
    fDomain.Clear();
    fPort = 0;
    // State reports idle from here on.
    fState = kPWErrBadState;
    EndRegistration();
    fRegistry.Withdraw();
}

bool PWServicePublisher::IsRegistered() const { return fRef != nullptr || fRegistry.IsPublished(); }

#undef GetComputerName
void GetComputerName(PWString *name)
{
    // GetComputerNameExA is looked up at run time, and the NetBIOS name is used when that export
    // is absent.
    typedef BOOL(WINAPI * GetNameEx)(COMPUTER_NAME_FORMAT, LPSTR, LPDWORD);
    char text[256] = {};
    // The size allows 255 characters, so the buffer's last byte stays for the NUL.
    DWORD size = 255;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    GetNameEx getNameEx = kernel ? reinterpret_cast<GetNameEx>(reinterpret_cast<void (*)()>(
                                       GetProcAddress(kernel, "GetComputerNameExA")))
                                 : nullptr;
    // The DNS host name is taken only when the call succeeds with a non-empty result. On success,
    // size holds its length without the NUL.
    if (getNameEx && getNameEx(ComputerNameDnsHostname, text, &size) && size > 0) {
        name->Set(text, (int)size);
        return;
    }
    // size is set again because the first call overwrote it.
    size = sizeof(text) - 1;
    if (GetComputerNameA(text, &size)) {
        name->Set(text, (int)size);
        return;
    }
    // When both lookups fail, the name is left empty.
    name->Clear();
}
