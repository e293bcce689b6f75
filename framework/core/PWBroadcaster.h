// Four-character notifications: a broadcaster calls each linked listener
// directly, on the sending thread, before Broadcast returns. Links are kept
// on both sides, so either end can be destroyed first.
#pragma once

#include <stdint.h>

#include "framework/core/PWPtrArray.h"

class PWListener;
struct PWBroadcastLife;

// A broadcaster is being destroyed: argument null, sender the broadcaster.
constexpr uint32_t kPWMessageDie = '_die';

class PWBroadcaster {
public:
    // Notes whether its broadcaster is destroyed while the guard is in
    // scope, so that code which ran listeners knows not to touch it again.
    class Guard {
    public:
        explicit Guard(PWBroadcaster *broadcaster);
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard();
        bool Gone() const;

    private:
        PWBroadcastLife *fLife;
    };

    PWBroadcaster();
    PWBroadcaster(const PWBroadcaster &) = delete;
    PWBroadcaster &operator=(const PWBroadcaster &) = delete;
    // Sends '_die', then unlinks every listener.
    virtual ~PWBroadcaster();

    // Links both ways; returns the listener's position (its old one when it
    // was linked already), 0 for null.
    int32_t AddListener(PWListener *listener);
    void RemoveListener(PWListener *listener);
    // Calls every enabled listener in list order. A listener that unlinks
    // itself meanwhile gets the last listener moved into its place, and that
    // one is not called in this round. A listener that destroys the
    // broadcaster ends the round: false is returned.
    bool Broadcast(uint32_t code, void *argument, PWBroadcaster *sender);

    bool IsEnabled() const { return fEnabled != 0; }
    void Disable() { fEnabled = 0; }
    int32_t CountListeners() const { return fListeners.Count(); }
    bool GetListener(int32_t position, PWListener **listener) const;

private:
    friend class PWListener;

    PWPtrArray fListeners;
    uint8_t fEnabled;
    // Shared with the guards, which may outlive the broadcaster; made by
    // the first guard.
    PWBroadcastLife *fLife;
    void LeaveLife();
};

class PWListener {
public:
    PWListener();
    PWListener(const PWListener &) = delete;
    PWListener &operator=(const PWListener &) = delete;
    // Disables itself, then unlinks from every broadcaster.
    virtual ~PWListener();

    virtual void ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *sender) = 0;

    bool IsEnabled() const { return fEnabled != 0; }
    void SetEnabled(bool enabled) { fEnabled = enabled ? 1 : 0; }
    int32_t CountBroadcasters() const { return fBroadcasters.Count(); }

private:
    friend class PWBroadcaster;

    PWPtrArray fBroadcasters;
    uint8_t fEnabled;
};
