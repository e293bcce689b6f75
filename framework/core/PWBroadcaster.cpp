#include "framework/core/PWBroadcaster.h"

PWBroadcaster::PWBroadcaster() : fListeners(kPWArrayUnordered), fEnabled(1) {}

PWBroadcaster::~PWBroadcaster()
{
    // Listeners may still unlink themselves while they hear this.
    Broadcast(kPWMessageDie, nullptr, this);
    fEnabled = 0;
    for (int32_t i = 1; i <= fListeners.Count(); ++i)
        static_cast<PWListener *>(fListeners.Get(i))->fBroadcasters.Remove(this);
    fListeners.RemoveAll();
}

int32_t PWBroadcaster::AddListener(PWListener *listener)
{
    if (!listener)
        return 0;
    const int32_t position = fListeners.Find(listener);
    if (position)
        return position;
    const int32_t added = fListeners.Add(listener);
    if (added && !listener->fBroadcasters.Add(this)) {
        // Out of memory on the other side: a one-sided link would dangle.
        fListeners.Remove(listener);
        return 0;
    }
    return added;
}

void PWBroadcaster::RemoveListener(PWListener *listener)
{
    if (!listener)
        return;
    fListeners.Remove(listener);
    listener->fBroadcasters.Remove(this);
}

void PWBroadcaster::Broadcast(uint32_t code, void *argument, PWBroadcaster *sender)
{
    if (!fEnabled)
        return;
    // The count is read again after every call: listeners may unlink.
    for (int32_t i = 1; i <= fListeners.Count(); ++i) {
        PWListener *listener = static_cast<PWListener *>(fListeners.Get(i));
        if (listener->fEnabled)
            listener->ReceiveMessage(code, argument, sender);
    }
}

bool PWBroadcaster::GetListener(int32_t position, PWListener **listener) const
{
    void *item = nullptr;
    const bool found = fListeners.Fetch(position, &item);
    if (listener)
        *listener = static_cast<PWListener *>(item);
    return found;
}

PWListener::PWListener() : fBroadcasters(kPWArrayUnordered), fEnabled(1) {}

PWListener::~PWListener()
{
    fEnabled = 0;
    for (int32_t i = 1; i <= fBroadcasters.Count(); ++i)
        static_cast<PWBroadcaster *>(fBroadcasters.Get(i))->fListeners.Remove(this);
    fBroadcasters.RemoveAll();
}
