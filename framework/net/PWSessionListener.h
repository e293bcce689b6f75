// Accepts incoming sessions: direct ones through the connector it hands
// out, network ones (not implemented) on a service id.
#pragma once

#include <stdint.h>

#include <atomic>

#include "framework/core/PWMutex.h"
#include "framework/core/PWPtrArray.h"
#include "framework/net/PWSession.h"

// Listener modes.
constexpr int32_t kPWListenNetwork = 1;
constexpr int32_t kPWListenDirect = 2;

class PWSessionListener : public PWObject {
public:
    PWSessionListener();
    PWSessionListener(const PWSessionListener &) = delete;
    PWSessionListener &operator=(const PWSessionListener &) = delete;
    ~PWSessionListener() override;

    // Whether another session may be accepted for the service id.
    virtual bool CanAccept(bool forced, int32_t serviceId);
    // A plain session unless overridden.
    virtual PWSession *CreateSession();

    PWErrorCode Start(int32_t serviceId, int32_t modes, int32_t maximum);
    // Closes every accepted session and lets go of it. Returns (as does the
    // destructor) only once no connect is still inside the listener; a
    // connector must not be used after its listener is deleted. An owner may
    // stop or delete the listener from inside a connect (a session's
    // destructor run by the clean-up of the next connect): that connect is
    // refused and touches the listener no more. CreateSession and CanAccept
    // run under the listener's lock and may stop it but never delete it; the
    // other connects waiting for the lock then end refused.
    void Stop();
    PWErrorCode GetConnector(PWSessionConnector *out);
    // Open broadcast sessions whose transport kind is in the mask.
    int32_t CountOpen(int32_t kindMask);
    void SendPairToAll(int32_t id, const PWSessionBytes &key, const PWSessionBytes &value, uint8_t channel);

    // The lists; the owner fills the broadcast list and the spare owning one.
    // A session that has closed leaves the first three at the next accept
    // and is deleted: use listed sessions under Lock().
    PWOwningPtrArray &Sessions() { return fSessions; }
    PWPtrArray &NewSessions() { return fNewSessions; }
    PWPtrArray &BroadcastSessions() { return fBroadcast; }
    PWOwningPtrArray &OwnerSessions() { return fOwned; }
    PWMutex &Lock() { return fLock; }
    void SetRefusing(bool refusing) { fRefusing = refusing ? 1 : 0; }

private:
    // Takes every session, or those that have closed, out of the lists;
    // closes them and deletes each once no peer's call is inside it.
    void Release(bool all);
    static int AcceptDirect(void *context, int32_t serviceId, const PWSessionEndpoint *client,
                            PWSessionEndpoint *peer);
    // Takes the lock for an accept; false, without it, once the listener
    // has stopped: the thread that stopped it may hold the lock (from
    // CreateSession or CanAccept) while it waits for this accept to end.
    bool LockForAccept();
    // The part of an accept that uses the listener; the new session, held,
    // comes back through accepted.
    PWErrorCode Accept(int32_t serviceId, const PWSessionEndpoint &client, PWSessionEndpoint *peer,
                       PWSession **accepted);

    PWOwningPtrArray fSessions;
    PWPtrArray fNewSessions;
    PWPtrArray fBroadcast;
    PWOwningPtrArray fOwned;
    std::atomic<int32_t> fModes;  // read by accepts on the clients' threads
    std::atomic<int32_t> fAccepting;  // accepts still using the listener
    int32_t fServiceId;
    int32_t fMaximum;
    uint8_t fRefusing;
    PWMutex fLock;
    void *fNetwork;
};
