// The directory's record of the services it has found: the sorted name list
// and the table from name to PWServiceInfo, under one lock. Neutral, so that
// the event handling is the same everywhere; the resolving lives on Windows.
#pragma once

#include <stdint.h>

#include "framework/core/PWBroadcaster.h"
#include "framework/core/PWDateTime.h"
#include "framework/core/PWHashTable.h"
#include "framework/core/PWMutex.h"
#include "framework/core/PWString.h"
#include "framework/core/PWStringList.h"

constexpr uint32_t kPWMessageResolveComplete = 'SRCp';
constexpr uint32_t kPWMessageServiceListChanged = 'SLCh';
constexpr uint32_t kPWMessageServiceResolved = 'SRes';

constexpr int kPWHostRecordSize = 260;

// A 32-bit marker, then the host name, NUL-terminated, at most 255 bytes.
struct PWHostRecord {
    uint8_t fBytes[kPWHostRecordSize];
};

class PWServiceInfo : public PWObject {
public:
    PWServiceInfo(const char *name, const char *domain);
    ~PWServiceInfo() override;
    bool IsResolved() const;

    PWString fName;
    PWString fDomain;
    // In UTC, so that a change of zone or of daylight saving moves no age.
    PWDateTime fFound;
    PWDateTime fAttempted;
    PWDateTime fResolved;
    uint32_t fPort;
    PWHostRecord fHost;
    // Its PWServiceResolver (Windows only; null until first resolved).
    PWBroadcaster *fResolver;
};

// What the directory must do after a browse event.
enum PWServiceFoundAction {
    kPWServiceFoundQuiet = 0,     // more replies are coming
    kPWServiceFoundAnnounce = 1,  // send 'SLCh'
    kPWServiceFoundResolve = 2,   // resolve it first; announce once resolved
};

class PWServiceTable {
public:
    PWServiceTable();
    PWServiceTable(const PWServiceTable &) = delete;
    PWServiceTable &operator=(const PWServiceTable &) = delete;
    ~PWServiceTable();

    void SetResolveBeforeListing(bool on) { fResolveBeforeListing = on ? 1 : 0; }
    bool ResolveBeforeListing() const { return fResolveBeforeListing != 0; }

    // A browse reply, under the lock.
    PWServiceFoundAction Found(const char *name, const char *domain, bool added, bool moreComing);
    // 1-based position in the sorted name list; false and empty outside it.
    bool GetName(int32_t position, PWString *name);
    int32_t CountNames();
    bool GetDomain(const char *name, PWString *domain);
    bool GetResolved(const char *name, PWHostRecord *host, uint32_t *port, PWDateTime *resolved);
    bool SetResolved(const char *name, const PWHostRecord &host, uint32_t port, const PWDateTime &time);
    // A resolve ended with result (0: host and port are good). Returns whether
    // the name was newly listed; false also when the service is unknown.
    bool TakeResolveResult(const char *name, int result, const PWHostRecord &host, uint32_t port, bool *known);
    void RemoveAll();

    // For the directory's own use under Lock/Unlock.
    void Lock() { fLock.Lock(kPWWaitForever); }
    void Unlock() { fLock.Unlock(); }
    PWServiceInfo *Lookup(const char *name) const;

private:
    PWMutex fLock;
    PWStringList fNames;
    PWHashTable fServices;
    uint8_t fResolveBeforeListing;
};
