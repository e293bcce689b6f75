/*
 * Keeps the services found so far under one lock: fServices maps each name to an owned
 * PWServiceInfo, and fNames is the sorted name list that callers page through. Found stores or
 * replaces the info on each browse reply. The name is listed at once, or, with
 * resolve-before-listing on, only when TakeResolveResult leaves a nonzero host marker. Infos taken
 * out of the table are deleted after Unlock.
 */
#include "framework/net/PWServiceTable.h"

#include <string.h>

#include "framework/core/PWPtrArray.h"

PWServiceInfo::PWServiceInfo(const char *name, const char *domain)
    : fName(name), fDomain(domain), fFound(), fAttempted(), fResolved(), fPort(0), fHost(), fResolver(nullptr)
{
    GetUTCDateTime(&fFound);
}

PWServiceInfo::~PWServiceInfo() { delete fResolver; }

bool PWServiceInfo::IsResolved() const
{
    uint32_t marker;
    // The first 4 bytes of the host record are the marker, and zero means unresolved. memcpy reads
    // it without an aligned load.
    memcpy(&marker, fHost.fBytes, 4);
    return marker != 0;
}

// Names compare ignoring case everywhere: the list refuses a name that
// differs only in case, so the table must treat it as the same service.
PWServiceTable::PWServiceTable()
    : fNames(kPWListSortedNoCase, kPWListNoDuplicatesNoCase), fServices(false), fResolveBeforeListing(0)
{
}

PWServiceTable::~PWServiceTable() { RemoveAll(); }

PWServiceInfo *PWServiceTable::Lookup(const char *name) const
{
    void *value = nullptr;
    // Null for a null or unknown name. The caller must hold the lock, because Found deletes a
    // replaced info.
    if (!name || !fServices.GetByName(name, -1, nullptr, &value))
        return nullptr;
    return static_cast<PWServiceInfo *>(value);
}

PWServiceFoundAction PWServiceTable::Found(const char *name, const char *domain, bool added, bool moreComing)
{
    if (!name)
        return kPWServiceFoundQuiet;
    Lock();
    // A replaced or removed service goes with its resolver, deleted outside
    // the lock: stopping the resolver waits for a thread that may be waiting
    // for the lock to report.
    PWServiceInfo *old = static_cast<PWServiceInfo *>(fServices.RemoveByName(name, -1));
    if (added) {
        fServices.PutByName(name, -1, nullptr, new PWServiceInfo(name, domain), false);
        // With resolve-before-listing on, the name stays out of fNames until TakeResolveResult
        // lists it.
        if (!fResolveBeforeListing)
            fNames.Add(name);
    } else {
        const int32_t position = fNames.Find(name, -1, false);
        // Find gives a 1-based position, or 0 when the name is not listed, so an absent name is
        // skipped.
        if (position)
            fNames.RemoveAt(position);
    }
    Unlock();
    delete old;
    // A reply that adds with resolve-before-listing on always asks for a resolve, whatever
    // moreComing says. Otherwise, in a burst of three replies, the first two return Quiet and the
    // last returns Announce.
    if (added && fResolveBeforeListing)
        return kPWServiceFoundResolve;
    return moreComing ? kPWServiceFoundQuiet : kPWServiceFoundAnnounce;
}

bool PWServiceTable::GetName(int32_t position, PWString *name)
{
    Lock();
    const bool found = fNames.GetString(position, name);
    Unlock();
    return found;
}

int32_t PWServiceTable::CountNames()
{
    Lock();
    const int32_t count = fNames.Count();
    Unlock();
    return count;
}

bool PWServiceTable::GetDomain(const char *name, PWString *domain)
{
    Lock();
    const PWServiceInfo *info = Lookup(name);
    if (info && domain)
        *domain = info->fDomain;
    Unlock();
    return info != nullptr;
}

bool PWServiceTable::GetResolved(const char *name, PWHostRecord *host, uint32_t *port, PWDateTime *resolved)
{
    Lock();
    const PWServiceInfo *info = Lookup(name);
    const bool good = info && info->IsResolved();
    if (good) {
        if (host)
            *host = info->fHost;
        if (port)
            *port = info->fPort;
        if (resolved)
            *resolved = info->fResolved;
    }
    Unlock();
    return good;
}

bool PWServiceTable::SetResolved(const char *name, const PWHostRecord &host, uint32_t port, const PWDateTime &time)
{
    Lock();
    PWServiceInfo *info = Lookup(name);
    if (info) {
        info->fHost = host;
        info->fPort = port;
        info->fResolved = time;
    }
    Unlock();
    return info != nullptr;
}

bool PWServiceTable::TakeResolveResult(const char *name, int result, const PWHostRecord &host, uint32_t port,
                                       bool *known)
{
    bool listed = false;
    Lock();
    PWServiceInfo *info = Lookup(name);
    if (info) {
        if (result != 0) {
            // A zeroed record makes IsResolved false, so GetResolved then fails. A name that was
            // already listed stays listed.
            memset(&info->fHost, 0, sizeof(info->fHost));
        } else {
            info->fHost = host;
            info->fPort = port;
            GetUTCDateTime(&info->fResolved);
        }
        // Only the first good resolve lists the name, so later ones return false.
        if (info->IsResolved() && !fNames.Find(info->fName.Text(), info->fName.Length(), false))
            listed = fNames.Add(info->fName) != 0;
    }
    Unlock();
    // After Unlock, info is only compared with null and never read.
    if (known)
        *known = info != nullptr;
    return listed;
}

void PWServiceTable::RemoveAll()
{
    PWPtrArray infos;
    Lock();
    // The infos are collected before clearing, so that they and their resolvers are deleted
    // outside the lock, as in Found.
    fServices.GetValues(&infos);
    fNames.RemoveAll();
    fServices.RemoveAll();
    Unlock();
    for (int32_t i = 1; i <= infos.Count(); ++i)
        delete static_cast<PWServiceInfo *>(infos.Get(i));
}
