// The output of scripts a remote program has run: a text sink that a port
// draws over its frame as the 'cons' overlay, and a session whose replies
// and key/value pairs it prints. Each line leaves a fixed time after it was
// last written to.
#pragma once

#include <stdint.h>

#include <atomic>

#include "framework/core/PWMutex.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "framework/core/PWStringList.h"
#include "framework/core/PWTextSink.h"
#include "framework/core/PWTimer.h"
#include "framework/net/PWSession.h"
#include "hosting/PWVisualAPI.h"

// The callback's code for a reply on channel '*'.
constexpr uint32_t kPWConsoleReply = 'Rply';

class PWScriptConsole : public PWTextSink, public PWSession {
public:
    // The clock is not owned; its accumulated time is the console's "now".
    PWScriptConsole(PWTimer *clock, void *replyContext, PWVisualCallback replyCallback);
    ~PWScriptConsole() override;

    int Draw(PWImage *image, PWRect *area) override;
    int GetExtent(PWRect *extent) override;
    // Each CR and each LF begins a line; the flush flag ends the line.
    int Write(const char *text, int length, bool flush) override;
    using PWTextSink::Write;

    // Texts on channel '+' always ask for a reply and are counted until it comes.
    PWErrorCode SendText(const char *text, int32_t length, uint8_t channel, const uint8_t *tag,
                         uint32_t *outNumber) override;
    PWErrorCode OnReply(const PWSessionBytes &text, uint8_t channel, const uint8_t *tag, uint32_t number) override;
    PWErrorCode OnPair(const PWSessionPairRecord &pair, uint8_t channel) override;

    // Drops the oldest lines whose time has passed (the last line stays);
    // whether any went.
    bool ExpireLines();
    // Every line gets a full life from now.
    void RefreshLines();
    // Returns the flag.
    bool SetVisible(bool visible);

    int32_t LineCount() const { return fLines.Count(); }
    PWString *Line(int32_t position) const { return fLines.Get(position); }
    int32_t PendingRequests() const { return fPending; }

    static const int32_t kRowHeight = 12;

protected:
    void SetShowNames(bool show) { fShowNames = show ? 1 : 0; }
    // The room of the expiry list, whose block moves only as it doubles.
    int32_t ExpiryCapacity() const { return fExpiry.Array().Capacity(); }

private:
    int32_t Now() const { return fClock ? fClock->Accumulated() : 0; }

    PWStringList fLines;
    PWIntList fExpiry;
    int32_t fLineLife;  // seconds
    PWTimer *fClock;
    PWString fScratch;
    PWMutex fLock;
    uint8_t fVisible;
    uint8_t fShowNames;
    void *fReplyContext;
    PWVisualCallback fReplyCallback;
    std::atomic<int32_t> fPending;  // replies may come on the peer's thread
};
