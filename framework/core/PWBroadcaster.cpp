/*
 * Keeps two-sided links between broadcasters and listeners: each holds the other in an unordered
 * array, and adding, removing and both destructors change both sides together. A shared life
 * record, held by the broadcaster and by each Guard, tells a running broadcast that a listener
 * destroyed its broadcaster. LeaveLife marks the record gone and drops the broadcaster's hold, and
 * the last holder deletes it.
 */
#include "framework/core/PWBroadcaster.h"

struct PWBroadcastLife {
    int32_t holders;  // the broadcaster and its guards
    bool gone;
};

PWBroadcaster::Guard::Guard(PWBroadcaster *broadcaster)
{
    // A new record starts at 1 for the broadcaster itself, so after the first guard it holds 2.
    if (!broadcaster->fLife)
        broadcaster->fLife = new PWBroadcastLife{1, false};
    fLife = broadcaster->fLife;
    ++fLife->holders;
}

PWBroadcaster::Guard::~Guard()
{
    if (--fLife->holders == 0)
        delete fLife;
}

bool PWBroadcaster::Guard::Gone() const { return fLife->gone; }

void PWBroadcaster::LeaveLife()
{
    if (!fLife)
        return;
    fLife->gone = true;
    if (--fLife->holders == 0)
        delete fLife;
    fLife = nullptr;
}

PWBroadcaster::PWBroadcaster() : fListeners(kPWArrayUnordered), fEnabled(1), fLife(nullptr) {}

PWBroadcaster::~PWBroadcaster()
{
    // Broadcasts under way learn that it is gone.
    LeaveLife();
    // Listeners may still unlink themselves while they hear this.
    Broadcast(kPWMessageDie, nullptr, this);
    fEnabled = 0;
    for (int32_t i = 1; i <= fListeners.Count(); ++i)
        static_cast<PWListener *>(fListeners.Get(i))->fBroadcasters.Remove(this);
    fListeners.RemoveAll();
    LeaveLife();  // the one the '_die' round made
}

int32_t PWBroadcaster::AddListener(PWListener *listener)
{
    if (!listener)
        return 0;
    const int32_t position = fListeners.Find(listener);
    // A listener already present keeps its position and gets no second link.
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

bool PWBroadcaster::Broadcast(uint32_t code, void *argument, PWBroadcaster *sender)
{
    // With nothing to call, no life record is made.
    if (!fEnabled || fListeners.Count() == 0)
        return true;
    Guard alive(this);
    // The count is read again after every call: listeners may unlink.
    for (int32_t i = 1; i <= fListeners.Count(); ++i) {
        PWListener *listener = static_cast<PWListener *>(fListeners.Get(i));
        if (!listener->fEnabled)
            continue;
        listener->ReceiveMessage(code, argument, sender);
        // After the broadcaster is gone its listener array is gone too, so the loop must stop at
        // once.
        if (alive.Gone())
            return false;
    }
    return true;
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
    // Each broadcaster drops this listener before its own list is cleared.
    for (int32_t i = 1; i <= fBroadcasters.Count(); ++i)
        static_cast<PWBroadcaster *>(fBroadcasters.Get(i))->fListeners.Remove(this);
    fBroadcasters.RemoveAll();
}
