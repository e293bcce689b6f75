/*
 * Resolves a service name to host and port through DNS-SD, either on the caller's thread or on a
 * thread of its own. It also holds the shared routine that ends a DNS-SD operation and its
 * processing thread. fState is kPWErrBadState when idle and kPWErrPending while a reply is
 * awaited, then 0 or an error. The reply callback stores the host and port, clears fRef and
 * broadcasts 'SRCp'. When DNS-SD cannot be started, Start looks the name up in the local registry
 * and broadcasts at once.
 */
#include <winsock2.h>

#include <windows.h>

#include <string.h>

#include "framework/net/PWServiceDiscovery.h"

const char kPWLocalServiceDomain[] = "localhost";

namespace {
constexpr DWORD kThreadStopMs = 1500;
}

void PWEndServiceOperation(DNSServiceRef volatile *ref, void **thread)
{
    // The ref is cleared before it is deallocated, so loops and reply handlers that compare their
    // ref with it stop acting on this operation.
    DNSServiceRef ended = *ref;
    *ref = nullptr;
    if (ended)
        PWDNSServiceRefDeallocate(ended);
    HANDLE handle = static_cast<HANDLE>(*thread);
    *thread = nullptr;
    if (!handle)
        return;
    // The wait is skipped when called on the processing thread itself. A thread that has not ended
    // within kThreadStopMs (1500 ms) is terminated.
    if (GetThreadId(handle) != GetCurrentThreadId() && WaitForSingleObject(handle, kThreadStopMs) != WAIT_OBJECT_0)
        TerminateThread(handle, 1);
    // The handle is closed whether the thread ended or was terminated.
    CloseHandle(handle);
}

struct PWServiceResolver::Reply {
    static void PW_DNSSD_API Resolved(DNSServiceRef ref, DNSServiceFlags, uint32_t, DNSServiceErrorType error,
                                      const char *, const char *host, uint16_t port, uint16_t, const unsigned char *,
                                      void *context)
    {
        PWServiceResolver *self = static_cast<PWServiceResolver *>(context);
        // A reply is taken only for the current operation, and only once while the state is
        // pending.
        if (ref != self->fRef || self->fState != kPWErrPending)
            return;
        if (error == kDNSServiceErr_NoError) {
            memset(&self->fHost, 0, sizeof(self->fHost));
            memcpy(self->fHost.fBytes, "4444", 4);
            if (host)
                memcpy(self->fHost.fBytes + 4, host, strnlen(host, 255));
            // The port arrives in network byte order.
            self->fPort = ntohs(port);
            self->fState = 0;
        } else {
            // A failed resolve ends too, or the thread would wait for ever.
            self->fState = PWErrorFromPlatform(error, kPWPlatformDNSSD);
        }
        // Clearing fRef and moving fState away from pending also ends the Process loop, and the
        // broadcast follows on the processing thread.
        self->fRef = nullptr;
        PWDNSServiceRefDeallocate(ref);
        self->Broadcast(kPWMessageResolveComplete, self, self);
    }
};

PWServiceResolver::PWServiceResolver() : fRef(nullptr), fThread(nullptr), fState(kPWErrBadState), fHost(), fPort(0)
{
}

PWServiceResolver::~PWServiceResolver() { Stop(); }

void PWServiceResolver::EndOperation() { PWEndServiceOperation(&fRef, &fThread); }

void PWServiceResolver::Process(DNSServiceRef ref)
{
    // The loop ends when the callback changes fState, when the operation is replaced or ended, or
    // when processing returns an error.
    while (fState == kPWErrPending && fRef == ref) {
        if (PWDNSServiceProcessResult(ref) != kDNSServiceErr_NoError)
            break;
    }
}

unsigned long __stdcall PWServiceResolver::ThreadMain(void *resolver)
{
    PWServiceResolver *self = static_cast<PWServiceResolver *>(resolver);
    self->Process(self->fRef);
    return 0;
}

PWErrorCode PWServiceResolver::Start(const char *name, const char *type, const char *domain, bool asynchronous)
{
    // The state leaves pending before the old operation ends, so a late reply to it is ignored.
    fState = kPWErrBadState;
    EndOperation();
    fType = type;
    fName = name;
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType error =
        PWDNSServiceResolve(&ref, 0, 0, name, type, domain, Reply::Resolved, this);
    if (error == kDNSServiceErr_NoError && ref) {
        fState = kPWErrPending;
        fRef = ref;
        // In synchronous mode, replies are processed here until one comes, so the 'SRCp' broadcast
        // happens on the calling thread before Start returns.
        if (!asynchronous) {
            Process(ref);
            if (fState == kPWErrPending) {
                // Processing failed before the reply came.
                fState = kPWErrFailed;
                EndOperation();
            }
            return fState;
        }
        fThread = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
        // An asynchronous start returns kPWErrPending, and the outcome comes later through 'SRCp'.
        if (fThread)
            return kPWErrPending;
        // Without a thread the operation is ended and the registry is tried instead.
        fState = kPWErrBadState;
        EndOperation();
    }
    // No DNS-SD: a service of this machine's registry.
    PWServiceSlot slot;
    const PWErrorCode found = PWLocalServiceRegistry::Find(name, type, &slot);
    if (found == 0) {
        memcpy(fHost.fBytes, &slot, sizeof(fHost.fBytes));
        memcpy(&fPort, reinterpret_cast<const uint8_t *>(&slot) + 260, 4);
    }
    // The registry path completes at once: fState takes the lookup result and 'SRCp' is broadcast
    // before Start returns, even when asynchronous was asked for.
    fState = found;
    Broadcast(kPWMessageResolveComplete, this, this);
    if (found != 0)
        EndOperation();
    return found;
}

PWErrorCode PWServiceResolver::GetResult(PWHostRecord *host, uint32_t *port) const
{
    // fState is read once, so the copied host and port go with the returned state.
    const PWErrorCode state = fState;
    if (state == 0) {
        if (host)
            *host = fHost;
        if (port)
            *port = fPort;
    }
    return state;
}

void PWServiceResolver::Stop()
{
    // After Stop, GetResult returns kPWErrBadState and copies nothing.
    fState = kPWErrBadState;
    EndOperation();
}
