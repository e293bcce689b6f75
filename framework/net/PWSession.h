// Message sessions: two endpoints exchanging numbered, time-stamped texts,
// key/value pairs and replies. The direct transport calls the peer through
// its endpoint record; the network transport and kind 4 are declared only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWMessageQueue.h"
#include "framework/core/PWMutex.h"
#include "framework/core/PWObject.h"

// Notices a receive function gets.
constexpr uint32_t kPWSessionReceived = 'Recv';
constexpr uint32_t kPWSessionOpened = 'SesO';
constexpr uint32_t kPWSessionClosed = 'SesC';
constexpr uint32_t kPWSessionFailed = 'SesF';

// Sub-kinds of a session message.
constexpr uint8_t kPWSessionText = 1;
constexpr uint8_t kPWSessionPair = 2;
constexpr uint8_t kPWSessionReply = 3;

// Transport kinds (also the bits of PWSessionListener::CountOpen's mask).
constexpr int32_t kPWSessionNetwork = 1;
constexpr int32_t kPWSessionDirect = 2;
constexpr int32_t kPWSessionKind4 = 4;

constexpr int32_t kPWSessionConnectorVersion = 2;
// Received data above this is refused before anything is copied; a sender
// gets kPWErrTooBig for it.
constexpr int32_t kPWSessionMaxData = 16 * 1024 * 1024;
// What a queue of received messages or texts holds at most until its owner
// takes them: past either bound the sender gets kPWErrQuotaExceeded.
constexpr int32_t kPWSessionQueueMaxCount = 4096;
constexpr int64_t kPWSessionQueueMaxBytes = 64 * 1024 * 1024;

inline bool PWSessionQueueHasRoom(int32_t count, int64_t bytes, int32_t length)
{
    return count < kPWSessionQueueMaxCount && bytes + length <= kPWSessionQueueMaxBytes;
}

// As handed between endpoints: 84 bytes on the 32-bit target. The 64-bit
// build keeps the order; its data pointer is full width (88 bytes).
struct PWSessionMessage {
    uint8_t kind;  // 2
    uint8_t subKind;
    uint8_t channel;
    uint8_t zero0;
    uint32_t number;  // little-endian; 0 for pairs
    uint8_t replyWanted;
    uint8_t zero1[7];
    uint8_t tag[32];
    uint8_t zero2[16];
    PWDateTime timeSent;  // UTC
    int32_t dataLength;
    const void *data;
};

// The part of a message a reply copies and a queued text keeps.
constexpr int kPWSessionHeaderSize = 64;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PWSessionMessage) == 84, "session message layout");
static_assert(offsetof(PWSessionMessage, number) == 4, "session message layout");
static_assert(offsetof(PWSessionMessage, replyWanted) == 8, "session message layout");
static_assert(offsetof(PWSessionMessage, tag) == 16, "session message layout");
static_assert(offsetof(PWSessionMessage, zero2) == 48, "session message layout");
static_assert(offsetof(PWSessionMessage, timeSent) == 64, "session message layout");
static_assert(offsetof(PWSessionMessage, dataLength) == 76, "session message layout");
static_assert(offsetof(PWSessionMessage, data) == 80, "session message layout");
#else
static_assert(offsetof(PWSessionMessage, timeSent) == kPWSessionHeaderSize, "session message layout");
static_assert(offsetof(PWSessionMessage, data) == 80, "session message layout");
#endif

struct PWSessionBytes {
    const char *data;
    int32_t length;
};

// A received key/value pair; key and value point into the message's data.
struct PWSessionPairRecord {
    PWDateTime time;
    int32_t id;
    const char *key;
    int32_t keyLength;
    const char *value;
    int32_t valueLength;
};

typedef int (*PWSessionReceiveFunction)(uint32_t notice, void *context, const PWSessionMessage *message);

struct PWSessionEndpoint {
    void *context;  // the session
    PWSessionReceiveFunction receive;
};

// connect(context, service id, the client's endpoint, the peer's to fill).
typedef int (*PWSessionConnectFunction)(void *context, int32_t serviceId, const PWSessionEndpoint *client,
                                        PWSessionEndpoint *peer);

struct PWSessionConnector {
    PWSessionConnectFunction connect;
    void *context;
    int32_t version;
};

// The pair payload (big-endian numbers): id, key length, value length, 0,
// then the key and a NUL, the value and a NUL, and 8 zero bytes, so that
// the declared length (key + value + 26) is all there.
int32_t PWSessionPairPayloadSize(int32_t keyLength, int32_t valueLength);
void PWBuildSessionPairPayload(int32_t id, const PWSessionBytes &key, const PWSessionBytes &value, char *out);
// Checks and reads a received pair payload: kPWErrFailedCheck for negative
// lengths or a payload too short for them.
PWErrorCode PWParseSessionPairPayload(const PWSessionMessage &message, PWSessionPairRecord *pair);

// The network transport is not implemented: every entry point answers
// kPWErrUnimplemented except the count of open network sessions (0).
PWErrorCode PWNetSessionConnect(const char *address, void **handle);
PWErrorCode PWNetSessionListen(int32_t serviceId, void **handle);
PWErrorCode PWNetSessionClose(void *handle);
PWErrorCode PWNetSessionIdle(void *handle, int32_t timeMs);
PWErrorCode PWNetSessionSend(void *handle, const PWSessionMessage *message);
int32_t PWNetSessionCountOpen(void *handle);

class PWSession : public PWObject {
public:
    PWSession();
    PWSession(const PWSession &) = delete;
    PWSession &operator=(const PWSession &) = delete;
    ~PWSession() override;

    virtual PWErrorCode Close();
    virtual PWErrorCode Idle(int32_t timeMs);
    // length -1: up to the NUL; tag: 32 bytes or null. Asking for the
    // message number asks the peer for a reply.
    virtual PWErrorCode SendText(const char *text, int32_t length, uint8_t channel, const uint8_t *tag,
                                 uint32_t *outNumber);
    virtual PWErrorCode SendPair(int32_t id, const PWSessionBytes &key, const PWSessionBytes &value,
                                 uint8_t channel);
    // A reply carries the request's first 64 bytes (its tag and number).
    virtual PWErrorCode SendReply(const PWSessionMessage *request, const char *text, int32_t length);
    virtual void OnOpened();
    virtual void OnFailed();
    virtual void OnClosed();
    // Sends an empty reply when the message wants one.
    virtual PWErrorCode OnText(const PWSessionMessage *message, const PWSessionBytes &text);
    virtual PWErrorCode OnReply(const PWSessionBytes &text, uint8_t channel, const uint8_t *tag, uint32_t number);
    virtual PWErrorCode OnPair(const PWSessionPairRecord &pair, uint8_t channel);

    PWErrorCode OpenDirect(int32_t serviceId, bool queued, const PWSessionConnector *connector);
    PWErrorCode OpenNetwork(const char *address, bool queued, int32_t option1, int32_t option2);
    // Handles the notices a queued session has posted, in arrival order.
    void DispatchQueued();

    bool IsOpen() const { return fState != 0; }
    // Closed, with nothing left for its owner to take from it (here: no
    // received notice waiting for DispatchQueued). A listener lets go of a
    // session only once it is finished.
    virtual bool IsFinished();
    bool IsQueued() const { return fQueued != 0; }
    int32_t TransportKind() const { return fKind; }
    // This session's endpoint record, as handed to a peer.
    PWSessionEndpoint Endpoint();
    // The receive function of every direct endpoint (context: the session).
    // Negative results are refusals that reach the sender.
    static int ReceiveNotice(uint32_t notice, void *context, const PWSessionMessage *message);
    // For an owner that lets go of a session it made with new: deletes it now,
    // or when the last call inside it returns. Close it first, so that its
    // peer calls it no more. A session that a peer on another thread may
    // still be calling must go this way: a plain delete after Close frees it
    // under a call that entered before the close.
    void DeleteWhenFree();

    static uint8_t Channel(const PWSessionMessage *message) { return message->channel; }
    static bool WantsReply(const PWSessionMessage *message) { return message->replyWanted != 0; }

protected:
    friend class PWSessionListener;
    // Makes this session the open end of a direct connection to the peer.
    void AcceptDirect(const PWSessionEndpoint &peer);
    // For transports set up outside the open calls.
    void SetTransport(int32_t kind, int32_t state) { fKind = kind; fState = state; }
    PWErrorCode Receive(uint32_t notice, const PWSessionMessage *message);
    PWErrorCode HandleNotice(uint32_t notice, const PWSessionMessage *message);
    PWErrorCode Dispatch(const PWSessionMessage *message);
    PWErrorCode Deliver(PWSessionMessage *message);

private:
    // Calls inside this session from its peer, which may run on another
    // thread than its owner's. Each Leave ends the latest Enter of its thread.
    void Enter();
    void Leave();
    // Before a new connection: a call from the old peer that crossed our
    // close may still be on its way in, and must not reach the new one.
    void WaitForPeerCalls();
    // Calls the peer, if any, keeping it alive for the call; forget clears
    // the peer record first.
    PWErrorCode CallPeer(uint32_t notice, const PWSessionMessage *message, bool forget);

    std::atomic<uint32_t> fNextNumber;  // senders on several threads
    std::atomic<int32_t> fState;  // 0 closed, 2 open
    std::atomic<int32_t> fKind;
    PWSessionEndpoint fPeer;
    void *fNetwork;
    // Written by the owner's open and close while a peer's call that entered
    // before the close may read it.
    std::atomic<uint8_t> fQueued;
    PWMessageQueue fReceived;
    PWMutex fLock;
    // Copies in fReceived and their data bytes, under fLock.
    int32_t fReceivedCount;
    int64_t fReceivedBytes;
    // Calls inside, and kReleased once the owner has let go.
    std::atomic<uint32_t> fHolds;
    static const uint32_t kReleased = 0x80000000u;
};
