// Announcing a service under a name and finding the others: through DNS-SD
// when "DNSSD.DLL" is installed, else through the machine's local registry.
#pragma once

#include <stdint.h>

#include "framework/core/PWBroadcaster.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"
#include "framework/net/PWDNSSDLibrary.h"
#include "framework/net/PWLocalServiceRegistry.h"
#include "framework/net/PWServiceTable.h"

// The domain given to services found in the local registry.
extern const char kPWLocalServiceDomain[];

// Resolves one service to host and port; sends 'SRCp' (argument: itself)
// when resolving ends.
class PWServiceResolver : public PWBroadcaster {
public:
    PWServiceResolver();
    ~PWServiceResolver() override;
    // Asynchronous: replies are processed on a thread of its own; otherwise
    // on the calling thread until the reply has come.
    PWErrorCode Start(const char *name, const char *type, const char *domain, bool asynchronous);
    // The state; host and port are copied when it is 0.
    PWErrorCode GetResult(PWHostRecord *host, uint32_t *port) const;
    void Stop();
    void GetName(PWString *name) const { *name = fName; }

private:
    struct Reply;
    static unsigned long __stdcall ThreadMain(void *resolver);
    void Process(DNSServiceRef ref);
    // Ends the DNS-SD operation and waits for its thread (unless called on it).
    void EndOperation();

    DNSServiceRef volatile fRef;
    void *fThread;
    volatile PWErrorCode fState;
    PWHostRecord fHost;
    uint32_t fPort;
    PWString fType;
    PWString fName;
};

class PWServicePublisher {
public:
    PWServicePublisher();
    PWServicePublisher(const PWServicePublisher &) = delete;
    PWServicePublisher &operator=(const PWServicePublisher &) = delete;
    ~PWServicePublisher();

    PWErrorCode Register(const char *name, const char *type, const char *domain, uint32_t port, uint32_t flag);
    // Re-registers as "base (n + 1)" (n above 0) or the base name (0).
    PWErrorCode Rename(int32_t n);
    static void FormatServiceName(const char *base, int32_t n, PWString *out);
    void Stop();
    bool IsRegistered() const;
    // kPWErrBadState idle, kPWErrPending until DNS-SD answers, then 0 or the
    // translated error.
    PWErrorCode State() const { return fState; }
    const PWString &RegisteredName() const { return fName; }
    const PWString &BaseName() const { return fBaseName; }
    uint32_t Flag() const { return fFlag; }

private:
    struct Reply;
    static unsigned long __stdcall ThreadMain(void *publisher);
    PWErrorCode Start(const char *name, const char *type, const char *domain, uint32_t port);
    void EndRegistration();

    PWString fType;
    PWString fDomain;
    uint32_t fPort;
    PWString fName;
    PWString fBaseName;
    uint32_t fFlag;
    volatile PWErrorCode fState;
    DNSServiceRef volatile fRef;
    void *fThread;
    PWLocalServiceRegistry fRegistry;
};

#pragma push_macro("GetComputerName")
#undef GetComputerName
// The DNS host name, else the NetBIOS name, else empty.
void GetComputerName(PWString *name);
#pragma pop_macro("GetComputerName")

// Browses one service type, keeps the sorted list of names and resolves
// them on request. Sends 'SLCh' when the list changed and 'SRes' (argument:
// the name) when a listed service was resolved.
class PWServiceDirectory : public PWBroadcaster, public PWListener {
public:
    PWServiceDirectory();
    ~PWServiceDirectory() override;
    virtual bool GetServiceName(int32_t position, PWString *name);
    virtual bool GetServiceDomain(const char *name, PWString *domain);
    virtual PWErrorCode Resolve(const char *name, int32_t maximumAge, void *ignored, bool asynchronous);
    virtual void ServiceFound(const char *name, const char *domain, bool added, bool moreComing);
    void ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *sender) override;

    PWErrorCode Browse(const char *type, const char *domain);
    void StopBrowsing();
    int32_t CountServices() { return fTable.CountNames(); }
    bool GetResolved(const char *name, PWHostRecord *host, uint32_t *port, PWDateTime *resolved)
    {
        return fTable.GetResolved(name, host, port, resolved);
    }
    bool SetResolved(const char *name, const PWHostRecord &host, uint32_t port, const PWDateTime &time)
    {
        return fTable.SetResolved(name, host, port, time);
    }
    void SetResolveBeforeListing(bool on) { fTable.SetResolveBeforeListing(on); }
    bool IsBrowsing() const { return fRef != nullptr || fRegistry.IsWatching(); }

private:
    struct Reply;
    static unsigned long __stdcall ThreadMain(void *directory);

    PWString fType;
    PWString fDomain;
    DNSServiceRef volatile fRef;
    void *fThread;
    PWLocalServiceRegistry fRegistry;
    PWServiceTable fTable;
};

// Ends a DNS-SD operation, then waits up to 1500 ms for the thread that
// processes its replies (unless it is the calling thread) and terminates it
// when it has not ended: its replies must not outlive their receiver.
void PWEndServiceOperation(DNSServiceRef volatile *ref, void **thread);
