/*
 * Browses one service type through DNS-SD, or through the machine's local registry when DNS-SD
 * cannot be started. Browse replies arrive on the directory's own thread through Reply::Browsed.
 * Registry notices arrive as 'SAdd' and 'SRem' messages in ReceiveMessage. Both paths end in
 * ServiceFound, where the table decides whether to resolve, announce or stay quiet. Resolve starts
 * a resolver kept in the service's table entry, and its 'SRCp' completion comes back through
 * ReceiveMessage into the table.
 */
#include <windows.h>

#include "framework/net/PWServiceDiscovery.h"

struct PWServiceDirectory::Reply {
    static void PW_DNSSD_API Browsed(DNSServiceRef ref, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error,
                                     const char *name, const char *, const char *domain, void *context)
    {
        PWServiceDirectory *self = static_cast<PWServiceDirectory *>(context);
        // A reply whose ref is no longer the current browse is dropped, as are error replies and
        // replies without a name.
        if (ref != self->fRef || error != kDNSServiceErr_NoError || !name)
            return;
        // A missing domain becomes empty. The add flag tells an added name from a removed one, and
        // the more-coming flag is passed on as moreComing.
        self->ServiceFound(name, domain ? domain : "", (flags & kDNSServiceFlagsAdd) != 0,
                           (flags & kDNSServiceFlagsMoreComing) != 0);
    }
};

PWServiceDirectory::PWServiceDirectory() : fRef(nullptr), fThread(nullptr) {}

PWServiceDirectory::~PWServiceDirectory()
{
    StopBrowsing();
    fTable.RemoveAll();
}

unsigned long __stdcall PWServiceDirectory::ThreadMain(void *directory)
{
    PWServiceDirectory *self = static_cast<PWServiceDirectory *>(directory);
    // The thread keeps its own copy of the ref. It leaves the loop once fRef no longer matches it
    // or processing returns an error.
    DNSServiceRef ref = self->fRef;
    while (ref && self->fRef == ref) {
        if (PWDNSServiceProcessResult(ref) != kDNSServiceErr_NoError)
            break;
    }
    return 0;
}

PWErrorCode PWServiceDirectory::Browse(const char *type, const char *domain)
{
    // Any earlier browse or registry watch is ended first. fType is then kept for Resolve, which
    // passes it to each resolver.
    StopBrowsing();
    fType = type;
    fDomain = domain;
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType error = PWDNSServiceBrowse(&ref, 0, 0, type, domain, Reply::Browsed, this);
    if (error == kDNSServiceErr_NoError && ref) {
        fRef = ref;
        fThread = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
        if (fThread)
            return 0;
        // Without a thread no reply would be processed, so the browse is undone and control falls
        // through to the registry.
        fRef = nullptr;
        PWDNSServiceRefDeallocate(ref);
    }
    // DNS-SD absent or failing: this machine's registry.
    fRegistry.AddListener(this);
    PWErrorCode result = fRegistry.SetType(type);
    if (result == 0)
        result = fRegistry.StartWatching();
    // StopBrowsing also clears type and domain, so a failed Browse leaves nothing set.
    if (result != 0)
        StopBrowsing();
    return result;
}

void PWServiceDirectory::StopBrowsing()
{
    // A reply may be in flight on the thread: it must be done with this
    // directory before the directory can go.
    PWEndServiceOperation(&fRef, &fThread);
    // Registry watching ends too, so notices stop whichever path the browse took.
    fRegistry.StopWatching();
    fType.Clear();
    fDomain.Clear();
}

bool PWServiceDirectory::GetServiceName(int32_t position, PWString *name) { return fTable.GetName(position, name); }

bool PWServiceDirectory::GetServiceDomain(const char *name, PWString *domain) { return fTable.GetDomain(name, domain); }

void PWServiceDirectory::ServiceFound(const char *name, const char *domain, bool added, bool moreComing)
{
    switch (fTable.Found(name, domain, added, moreComing)) {
    case kPWServiceFoundResolve:
        // A newly found name is resolved asynchronously with maximumAge 0, which always restarts
        // the resolve. Its listing then follows from the resolve result handled in ReceiveMessage.
        Resolve(name, 0, nullptr, true);
        break;
    case kPWServiceFoundAnnounce:
        Broadcast(kPWMessageServiceListChanged, nullptr, this);
        break;
    case kPWServiceFoundQuiet:
        break;
    }
}

void PWServiceDirectory::ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *sender)
{
    if ((code == kPWMessageServiceAdded || code == kPWMessageServiceRemoved) && argument) {
        const PWString *name = static_cast<const PWString *>(argument);
        // Every registry name gets kPWLocalServiceDomain. The registry passes a non-null third
        // argument while more of the same scan follow, and that becomes moreComing.
        ServiceFound(name->Text(), kPWLocalServiceDomain, code == kPWMessageServiceAdded, sender != nullptr);
        return;
    }
    if (code != kPWMessageResolveComplete || !argument)
        return;
    PWServiceResolver *resolver = static_cast<PWServiceResolver *>(argument);
    PWString name;
    resolver->GetName(&name);
    PWHostRecord host = {};
    uint32_t port = 0;
    const PWErrorCode result = resolver->GetResult(&host, &port);
    bool known = false;
    // listed tells whether the list changed, and known whether the name is in the table. A list
    // change takes precedence over the per-name 'SRes'.
    const bool listed = fTable.TakeResolveResult(name.Text(), result, host, port, &known);
    if (listed)
        Broadcast(kPWMessageServiceListChanged, nullptr, this);
    else if (known)
        Broadcast(kPWMessageServiceResolved, &name, this);
}

PWErrorCode PWServiceDirectory::Resolve(const char *name, int32_t maximumAge, void *, bool asynchronous)
{
    // The table stays locked while the entry is used and its resolver started, and every return
    // unlocks it.
    fTable.Lock();
    PWServiceInfo *info = fTable.Lookup(name);
    if (!info) {
        fTable.Unlock();
        return kPWErrFileNotFound;
    }
    PWErrorCode result = 0;
    PWDateTime now;
    GetUTCDateTime(&now);
    // The service is resolved again when it was never resolved, or when the last result is at
    // least maximumAge seconds old. For example, a result 30 s old with maximumAge 60 is kept and
    // Resolve returns 0, while maximumAge 0 always starts again.
    if (!info->IsResolved() || SecondsBetween(now, info->fResolved) >= maximumAge) {
        // The resolver is created once per entry and reused by later resolves of the same name.
        if (!info->fResolver)
            info->fResolver = new PWServiceResolver();
        PWServiceResolver *resolver = static_cast<PWServiceResolver *>(info->fResolver);
        resolver->AddListener(this);
        info->fAttempted = now;
        result = resolver->Start(info->fName.Text(), fType.Text(), info->fDomain.Text(), asynchronous);
        // kPWErrInternal on an entry that already holds a result counts as success. The attempt
        // time is set back to the resolve time, and the cached host and port stand.
        if (result == kPWErrInternal && info->IsResolved()) {
            info->fAttempted = info->fResolved;
            result = 0;
        }
    }
    fTable.Unlock();
    return result;
}
