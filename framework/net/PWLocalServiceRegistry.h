// Services published on one machine without DNS-SD: six shared-memory slots
// per service type, guarded by a named mutex. A change pulses the type's
// named notify event and sets every watcher's own named wake event (listed
// in a named table of the type), so that a watcher busy when it comes still
// sees it. Watchers send 'SAdd' and
// 'SRem' (argument: the name as a PWString; third argument non-null while
// more of the same scan follow), outside the mutex.
#pragma once

#include <stdint.h>

#include "framework/core/PWBroadcaster.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"
#include "framework/net/PWServiceSlot.h"

struct PWRegistryWake;

class PWLocalServiceRegistry : public PWBroadcaster {
public:
    PWLocalServiceRegistry();
    ~PWLocalServiceRegistry() override;

    // Ends watching and publishing, then opens the type's shared objects
    // (none for a null or empty type).
    PWErrorCode SetType(const char *type);
    // A name over 255 bytes is refused (kPWErrNameTooLong); kPWErrTimeout
    // when a peer keeps the mutex.
    PWErrorCode Publish(const char *name, uint32_t port);
    void Withdraw();
    PWErrorCode StartWatching();
    void StopWatching();
    // The slot of the named service of the type (ignoring case), or
    // kPWErrNoSuchName; kPWErrTimeout when a peer keeps the mutex.
    static PWErrorCode Find(const char *name, const char *type, PWServiceSlot *slot);

    bool IsPublished() const { return fView != nullptr; }
    bool IsWatching() const { return fThread != nullptr; }
    void *NotifyEvent() const { return fNotifyEvent; }
    void *StopEvent() const { return fStopEvent; }
    const PWString &Type() const { return fType; }
    // An abandoned mutex (its holder died) counts as acquired. Every wait
    // for the mutex is bounded: a peer that keeps it gives publishing and
    // finding kPWErrTimeout, and makes Lock false.
    bool Lock();
    void Unlock();

private:
    friend struct PWRegistryWatcher;
    void Watch();
    // False when the mutex could not be had (or stopping): scan again.
    bool Scan(bool reportAll);
    static void Send(void *context, uint32_t code, const PWString &name, bool moreComing);

    PWString fName;
    PWString fType;
    PWServiceSlot fOwnSlot;
    PWServiceSlot fSeen[kPWServiceSlotCount];
    void *fMapping;
    void *fView;
    void *fNotifyEvent;
    void *fStopEvent;
    void *fMutex;
    void *volatile fThread;
    // This watcher's own wake event, set by every change of the type.
    PWRegistryWake *fWake;
};
