#include "framework/net/PWSessionListener.h"

#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace {
// An accept this thread is inside. A Stop called from there (a session's
// destructor, CreateSession) must not wait for it, and the owner may delete
// the listener right after: the accept then touches the listener no more.
struct AcceptFrame {
    const PWSessionListener *listener;
    bool stopped;  // by this thread, from inside the accept; no longer counted
    AcceptFrame *outer;
};
thread_local AcceptFrame *tAccept = nullptr;
// How long an accept waits for the lock before it looks again at the modes.
const int32_t kAcceptLockTryMs = 10;
}  // namespace

PWSessionListener::PWSessionListener()
    : fModes(0), fAccepting(0), fServiceId(0), fMaximum(0), fRefusing(0), fNetwork(nullptr)
{
}

PWSessionListener::~PWSessionListener()
{
    Stop();
}

bool PWSessionListener::CanAccept(bool forced, int32_t serviceId)
{
    if (fRefusing && !forced)
        return false;
    fLock.Lock(kPWWaitForever);
    // Sessions whose peers have left take no place (they leave the list at
    // the next accept).
    int32_t open = 0;
    for (int32_t i = 1; i <= fSessions.Count(); i++) {
        const PWSession *session = static_cast<const PWSession *>(fSessions.Get(i));
        if (session && session->IsOpen())
            open++;
    }
    const bool can = open < fMaximum && serviceId == fServiceId;
    fLock.Unlock();
    return can;
}

PWSession *PWSessionListener::CreateSession()
{
    return new (std::nothrow) PWSession();
}

PWErrorCode PWSessionListener::Start(int32_t serviceId, int32_t modes, int32_t maximum)
{
    Stop();
    fServiceId = serviceId;
    fMaximum = maximum;
    if (modes & kPWListenNetwork) {
        const PWErrorCode result = PWNetSessionListen(serviceId, &fNetwork);
        if (result != 0)
            return result;
    }
    fModes = modes;
    return 0;
}

void PWSessionListener::Stop()
{
    if (fModes) {
        const bool network = (fModes & kPWListenNetwork) != 0;
        fModes = 0;
        if (network) {
            PWNetSessionClose(fNetwork);
            // The network layer answers no open sessions, so this ends at once.
            while (PWNetSessionCountOpen(fNetwork) > 0) {
            }
            fNetwork = nullptr;
        }
    }
    Release(true);
    // This thread's own accepts of this listener stop using it now.
    for (AcceptFrame *frame = tAccept; frame; frame = frame->outer) {
        if (frame->listener == this && !frame->stopped) {
            frame->stopped = true;
            fAccepting--;
        }
    }
    // A connect that came in before fModes was cleared may still be inside
    // (closing finished sessions can run an owner's slow destructors): the
    // owner may delete the listener as soon as this returns.
    while (fAccepting.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PWSessionListener::Release(bool all)
{
    // The sessions leave the lists under the lock and are closed outside
    // it; one that a peer's call is still inside is deleted when that call
    // returns, so this never waits for a peer.
    std::vector<PWSession *> gone;
    if (all)
        fLock.Lock(kPWWaitForever);
    else if (!LockForAccept())
        return;  // stopped: Stop lets go of them all
    int32_t kept = 0;
    for (int32_t i = 1; i <= fSessions.Count(); i++) {
        PWSession *session = static_cast<PWSession *>(fSessions.Get(i));
        if (!session)
            continue;
        // One its owner still has to take from stays until it is taken.
        if (!all && !session->IsFinished()) {
            *fSessions.At(kept++) = session;
            continue;
        }
        gone.push_back(session);
        if (!all) {
            while (fNewSessions.Remove(session)) {
            }
            while (fBroadcast.Remove(session)) {
            }
        }
    }
    // Without the owning hooks: the sessions are in hand.
    fSessions.RemoveRange(kept + 1, fSessions.Count());
    if (all) {
        fNewSessions.RemoveAll();
        fBroadcast.RemoveAll();
    }
    fLock.Unlock();
    for (PWSession *session : gone) {
        session->Close();
        session->DeleteWhenFree();
    }
}

bool PWSessionListener::LockForAccept()
{
    // Looks between tries whether the listener has stopped meanwhile.
    while (!fLock.Lock(kAcceptLockTryMs)) {
        if (!(fModes & kPWListenDirect))
            return false;
    }
    return true;
}

PWErrorCode PWSessionListener::GetConnector(PWSessionConnector *out)
{
    if (!out)
        return kPWErrParameter;
    *out = PWSessionConnector{&PWSessionListener::AcceptDirect, this, kPWSessionConnectorVersion};
    return 0;
}

int PWSessionListener::AcceptDirect(void *context, int32_t serviceId, const PWSessionEndpoint *client,
                                    PWSessionEndpoint *peer)
{
    PWSessionListener *self = static_cast<PWSessionListener *>(context);
    if (!peer)
        return kPWErrParameter;
    *peer = PWSessionEndpoint{nullptr, nullptr};
    if (!self || !client || !client->receive)
        return kPWErrRefused;
    // Counted from before the first look at the modes to after the last use
    // of the listener, so that Stop can wait for it.
    self->fAccepting++;
    AcceptFrame frame = {self, false, tAccept};
    tAccept = &frame;
    PWSession *session = nullptr;
    const PWErrorCode result = self->Accept(serviceId, *client, peer, &session);
    tAccept = frame.outer;
    // The last use of the listener: Stop may return, and the owner delete it.
    // A Stop inside the accept has already let go of it.
    if (!frame.stopped)
        self->fAccepting--;
    if (!session)
        return result;
    session->OnOpened();
    session->Leave();
    return 0;
}

PWErrorCode PWSessionListener::Accept(int32_t serviceId, const PWSessionEndpoint &client, PWSessionEndpoint *peer,
                                      PWSession **accepted)
{
    if (!(fModes & kPWListenDirect))
        return kPWErrRefused;
    // Sessions whose peers have left go now, so that a listener that runs
    // long holds no more than its open ones. Their destructors may stop or
    // delete the listener: then nothing of it is touched again.
    Release(false);
    if (tAccept->stopped || !LockForAccept())
        return kPWErrRefused;
    // Again under the lock: Stop may have run since, and what it has not
    // seen would stay open.
    if (!(fModes & kPWListenDirect) || !CanAccept(false, serviceId)) {
        fLock.Unlock();
        return kPWErrRefused;
    }
    PWSession *session = CreateSession();
    if (!session) {
        fLock.Unlock();
        return kPWErrAllocationFailed;
    }
    if (tAccept->stopped) {
        // Stopped from CreateSession: nothing more is accepted.
        fLock.Unlock();
        delete session;
        return kPWErrRefused;
    }
    *peer = session->Endpoint();
    session->AcceptDirect(client);
    fSessions.Add(session);
    fNewSessions.Add(session);
    // Stop may run as soon as the lock is free; the hold keeps the session
    // for its OnOpened.
    session->Enter();
    fLock.Unlock();
    *accepted = session;
    return 0;
}

int32_t PWSessionListener::CountOpen(int32_t kindMask)
{
    fLock.Lock(kPWWaitForever);
    int32_t count = 0;
    for (int32_t i = 1; i <= fBroadcast.Count(); i++) {
        PWSession *session = static_cast<PWSession *>(fBroadcast.Get(i));
        if (session && session->IsOpen() && (session->TransportKind() & kindMask))
            count++;
    }
    fLock.Unlock();
    return count;
}

void PWSessionListener::SendPairToAll(int32_t id, const PWSessionBytes &key, const PWSessionBytes &value,
                                      uint8_t channel)
{
    fLock.Lock(kPWWaitForever);
    for (int32_t i = 1; i <= fBroadcast.Count(); i++) {
        PWSession *session = static_cast<PWSession *>(fBroadcast.Get(i));
        if (session)
            session->SendPair(id, key, value, channel);
    }
    fLock.Unlock();
}
