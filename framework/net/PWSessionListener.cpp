#include "framework/net/PWSessionListener.h"

PWSessionListener::PWSessionListener()
    : fModes(0), fServiceId(0), fMaximum(0), fRefusing(0), fNetwork(nullptr)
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
    const bool can = fSessions.Count() < fMaximum && serviceId == fServiceId;
    fLock.Unlock();
    return can;
}

PWSession *PWSessionListener::CreateSession()
{
    return new PWSession();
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
    fLock.Lock(kPWWaitForever);
    fNewSessions.RemoveAll();
    fBroadcast.RemoveAll();
    fSessions.RemoveAll();
    fLock.Unlock();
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
    if (!self || !client || !client->receive || !(self->fModes & kPWListenDirect))
        return kPWErrRefused;
    self->fLock.Lock(kPWWaitForever);
    if (!self->CanAccept(false, serviceId)) {
        self->fLock.Unlock();
        return kPWErrRefused;
    }
    PWSession *session = self->CreateSession();
    *peer = session->Endpoint();
    session->AcceptDirect(*client);
    self->fSessions.Add(session);
    self->fNewSessions.Add(session);
    self->fLock.Unlock();
    session->OnOpened();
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
