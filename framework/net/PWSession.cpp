#include "framework/net/PWSession.h"

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <new>
#include <thread>

// ---- network transport: declared, not implemented ----

PWErrorCode PWNetSessionConnect(const char *, void **handle)
{
    if (handle)
        *handle = nullptr;
    return kPWErrUnimplemented;
}
PWErrorCode PWNetSessionListen(int32_t, void **handle)
{
    if (handle)
        *handle = nullptr;
    return kPWErrUnimplemented;
}
PWErrorCode PWNetSessionClose(void *) { return kPWErrUnimplemented; }
PWErrorCode PWNetSessionIdle(void *, int32_t) { return kPWErrUnimplemented; }
PWErrorCode PWNetSessionSend(void *, const PWSessionMessage *) { return kPWErrUnimplemented; }
int32_t PWNetSessionCountOpen(void *) { return 0; }

// ---- pair payload ----

static void PutBig32(char *out, int32_t value)
{
    const uint32_t v = (uint32_t)value;
    out[0] = (char)(v >> 24);
    out[1] = (char)(v >> 16);
    out[2] = (char)(v >> 8);
    out[3] = (char)v;
}

static int32_t GetBig32(const void *in)
{
    const uint8_t *b = static_cast<const uint8_t *>(in);
    return (int32_t)((uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]);
}

static const int32_t kPairHeader = 16;
// Key NUL, value NUL, and the 8 zero bytes that make the declared length
// (key + value + 26) true.
static const int32_t kPairExtra = 26;
static const int32_t kPairNeeded = 18;

int32_t PWSessionPairPayloadSize(int32_t keyLength, int32_t valueLength)
{
    const int64_t size = (int64_t)keyLength + valueLength + kPairExtra;
    return keyLength < 0 || valueLength < 0 || size > kPWSessionMaxData ? -1 : (int32_t)size;
}

void PWBuildSessionPairPayload(int32_t id, const PWSessionBytes &key, const PWSessionBytes &value, char *out)
{
    PutBig32(out, id);
    PutBig32(out + 4, key.length);
    PutBig32(out + 8, value.length);
    PutBig32(out + 12, 0);
    char *p = out + kPairHeader;
    if (key.length > 0)
        memcpy(p, key.data, (size_t)key.length);
    p += key.length;
    *p++ = 0;
    if (value.length > 0)
        memcpy(p, value.data, (size_t)value.length);
    p += value.length;
    memset(p, 0, 1 + 8);
}

// The data of a received message is usable: a length within the cap and
// bytes behind it.
static bool DataIsSound(const PWSessionMessage &message)
{
    return message.dataLength >= 0 && message.dataLength <= kPWSessionMaxData &&
           (message.dataLength == 0 || message.data != nullptr);
}

PWErrorCode PWParseSessionPairPayload(const PWSessionMessage &message, PWSessionPairRecord *pair)
{
    if (!DataIsSound(message) || message.dataLength < kPairHeader)
        return kPWErrFailedCheck;
    const char *data = static_cast<const char *>(message.data);
    const int32_t keyLength = GetBig32(data + 4), valueLength = GetBig32(data + 8);
    // In 64 bits against what was received: large lengths must not wrap.
    if (keyLength < 0 || valueLength < 0 || (int64_t)keyLength + valueLength + kPairNeeded > message.dataLength)
        return kPWErrFailedCheck;
    pair->time = message.timeSent;
    pair->id = GetBig32(data);
    pair->key = data + kPairHeader;
    pair->keyLength = keyLength;
    pair->value = data + kPairHeader + keyLength + 1;
    pair->valueLength = valueLength;
    return 0;
}

// ---- the queued copy of a received message ----

namespace {

// The message and its data with two NULs after it; small data inline.
class ReceivedCopy : public PWObject {
public:
    static const int32_t kInline = 100;

    // Null when there is no memory for it (or for its data).
    static ReceivedCopy *Make(const PWSessionMessage &message)
    {
        ReceivedCopy *copy = new (std::nothrow) ReceivedCopy(message);
        if (copy && !copy->fMessage.data) {
            delete copy;
            copy = nullptr;
        }
        return copy;
    }
    ~ReceivedCopy() override { free(fHeap); }

    const PWSessionMessage *Message() const { return &fMessage; }

private:
    explicit ReceivedCopy(const PWSessionMessage &message) : fMessage(message), fHeap(nullptr)
    {
        const int32_t length = message.dataLength;
        char *to = fInline;
        if (length + 2 > kInline) {
            fHeap = static_cast<char *>(malloc((size_t)length + 2));
            to = fHeap;
        }
        fMessage.data = to;
        if (!to)
            return;
        if (length > 0)
            memcpy(to, message.data, (size_t)length);
        to[length] = 0;
        to[length + 1] = 0;
    }

    PWSessionMessage fMessage;
    char fInline[kInline];
    char *fHeap;
};

}  // namespace

// ---- sessions ----

PWSession::PWSession()
    : fNextNumber(1), fState(0), fKind(0), fPeer{nullptr, nullptr}, fNetwork(nullptr), fQueued(0),
      fReceivedCount(0), fReceivedBytes(0), fHolds(0)
{
}

PWSession::~PWSession()
{
    Close();
}

PWSessionEndpoint PWSession::Endpoint()
{
    return PWSessionEndpoint{this, &PWSession::ReceiveNotice};
}

int PWSession::ReceiveNotice(uint32_t notice, void *context, const PWSessionMessage *message)
{
    return context ? static_cast<PWSession *>(context)->Receive(notice, message) : kPWErrParameter;
}

namespace {
// The sessions this thread is inside, innermost last, so that a session
// waiting for its peers' calls does not wait for the one it runs in.
constexpr int kMaxHeld = 64;
thread_local const PWSession *tHeld[kMaxHeld];
thread_local int tHeldDepth = 0;
}  // namespace

void PWSession::Enter()
{
    fHolds++;
    if (tHeldDepth < kMaxHeld)
        tHeld[tHeldDepth] = this;
    tHeldDepth++;
}

void PWSession::Leave()
{
    tHeldDepth--;
    if (fHolds-- == kReleased + 1)
        delete this;
}

void PWSession::WaitForPeerCalls()
{
    uint32_t mine = 0;
    for (int i = 0; i < tHeldDepth && i < kMaxHeld; i++)
        mine += tHeld[i] == this ? 1 : 0;
    while ((fHolds.load() & ~kReleased) > mine)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PWSession::DeleteWhenFree()
{
    if (fHolds.fetch_or(kReleased) == 0)
        delete this;
}

PWErrorCode PWSession::CallPeer(uint32_t notice, const PWSessionMessage *message, bool forget)
{
    // The peer is entered under this session's lock: a peer that closes
    // clears our record under that lock, so once its close has told us, no
    // call can still be on its way in, and the calls already inside keep it.
    fLock.Lock(kPWWaitForever);
    const PWSessionEndpoint peer = fPeer;
    if (forget)
        fPeer = PWSessionEndpoint{nullptr, nullptr};
    PWSession *held = peer.receive == &PWSession::ReceiveNotice ? static_cast<PWSession *>(peer.context) : nullptr;
    if (held)
        held->Enter();
    fLock.Unlock();
    if (!peer.receive)
        return kPWErrSessionClosed;
    const int result = peer.receive(notice, peer.context, message);
    if (held)
        held->Leave();
    return result < 0 ? result : 0;
}

PWErrorCode PWSession::OpenDirect(int32_t serviceId, bool queued, const PWSessionConnector *connector)
{
    Close();
    WaitForPeerCalls();
    fQueued = queued ? 1 : 0;
    fKind = kPWSessionDirect;
    if (!connector)
        return kPWErrParameter;
    if (connector->version != kPWSessionConnectorVersion)
        return kPWErrBadVersion;
    const PWSessionEndpoint mine = Endpoint();
    fLock.Lock(kPWWaitForever);
    fPeer = PWSessionEndpoint{nullptr, nullptr};
    fLock.Unlock();
    // The accept fills our record itself, before anyone else can reach the
    // new peer: a close that races the connect (a listener stopping) then
    // clears it under our lock, and we never keep a peer that is gone.
    if (connector->connect)
        connector->connect(connector->context, serviceId, &mine, &fPeer);
    fLock.Lock(kPWWaitForever);
    const bool connected = fPeer.receive != nullptr;
    if (connected)
        fState = 2;
    fLock.Unlock();
    if (connected) {
        OnOpened();
        return 0;
    }
    fState = 0;
    OnFailed();
    return kPWErrRefused;
}

PWErrorCode PWSession::OpenNetwork(const char *address, bool queued, int32_t, int32_t)
{
    Close();
    fQueued = queued ? 1 : 0;
    fKind = kPWSessionNetwork;
    const PWErrorCode result = PWNetSessionConnect(address, &fNetwork);
    DispatchQueued();
    if (result != 0)
        fState = 0;
    return result;
}

void PWSession::AcceptDirect(const PWSessionEndpoint &peer)
{
    fLock.Lock(kPWWaitForever);
    fPeer = peer;
    fLock.Unlock();
    fKind = kPWSessionDirect;
    fState = 2;
}

PWErrorCode PWSession::Close()
{
    PWErrorCode result;
    if (!IsOpen()) {
        result = kPWErrSessionClosed;
    } else if (fKind == kPWSessionNetwork) {
        result = PWNetSessionClose(fNetwork);
    } else if (fKind == kPWSessionDirect) {
        fState = 0;
        CallPeer(kPWSessionClosed, nullptr, true);
        OnClosed();
        result = kPWErrSessionClosed;
    } else if (fKind == kPWSessionKind4) {
        result = kPWErrUnimplemented;
    } else {
        result = kPWErrInternal;
    }
    fLock.Lock(kPWWaitForever);
    fReceived.Clear();
    fReceivedCount = 0;
    fReceivedBytes = 0;
    fLock.Unlock();
    fKind = 0;
    fQueued = 0;
    return result;
}

PWErrorCode PWSession::Idle(int32_t timeMs)
{
    if (!IsOpen())
        return kPWErrSessionClosed;
    if (fKind == kPWSessionNetwork)
        return PWNetSessionIdle(fNetwork, timeMs);
    return 0;
}

PWErrorCode PWSession::Deliver(PWSessionMessage *message)
{
    if (!IsOpen())
        return kPWErrSessionClosed;
    // The receiver would refuse it unread.
    if (message->dataLength > kPWSessionMaxData)
        return kPWErrTooBig;
    switch (fKind) {
    case kPWSessionNetwork:
        return PWNetSessionSend(fNetwork, message);
    case kPWSessionDirect:
        // A peer that said it closed (a queued session learns it before its
        // owner dispatches) is never called again; what it refuses comes back.
        return CallPeer(kPWSessionReceived, message, false);
    default:
        return kPWErrUnimplemented;
    }
}

static void StampMessage(PWSessionMessage *message, uint8_t subKind, uint8_t channel, const void *data,
                         int32_t length)
{
    message->kind = 2;
    message->subKind = subKind;
    message->channel = channel;
    GetUTCDateTime(&message->timeSent);
    message->dataLength = length;
    message->data = data;
}

PWErrorCode PWSession::SendText(const char *text, int32_t length, uint8_t channel, const uint8_t *tag,
                                uint32_t *outNumber)
{
    if (!text)
        length = 0;
    else if (length < 0)
        length = (int32_t)strlen(text);
    const uint32_t number = fNextNumber++;
    if (outNumber)
        *outNumber = number;
    PWSessionMessage message;
    memset(&message, 0, sizeof message);
    message.number = number;
    message.replyWanted = outNumber ? 1 : 0;
    if (tag)
        memcpy(message.tag, tag, sizeof message.tag);
    StampMessage(&message, kPWSessionText, channel, text, length);
    return Deliver(&message);
}

PWErrorCode PWSession::SendPair(int32_t id, const PWSessionBytes &key, const PWSessionBytes &value,
                                uint8_t channel)
{
    if (key.length < 0 || value.length < 0)
        return kPWErrParameter;
    if (!IsOpen())
        return kPWErrSessionClosed;
    const int32_t size = PWSessionPairPayloadSize(key.length, value.length);
    if (size < 0)
        return kPWErrParameter;
    char small[256];
    char *payload = size <= (int32_t)sizeof small ? small : static_cast<char *>(malloc((size_t)size));
    if (!payload)
        return kPWErrAllocationFailed;
    PWBuildSessionPairPayload(id, key, value, payload);
    PWSessionMessage message;
    memset(&message, 0, sizeof message);
    StampMessage(&message, kPWSessionPair, channel, payload, size);
    const PWErrorCode result = Deliver(&message);
    if (payload != small)
        free(payload);
    return result;
}

PWErrorCode PWSession::SendReply(const PWSessionMessage *request, const char *text, int32_t length)
{
    if (!request)
        return kPWErrParameter;
    if (!text)
        length = 0;
    else if (length < 0)
        length = (int32_t)strlen(text);
    PWSessionMessage message;
    memset(&message, 0, sizeof message);
    memcpy(&message, request, kPWSessionHeaderSize);
    message.replyWanted = 0;
    StampMessage(&message, kPWSessionReply, request->channel, text, length);
    message.kind = request->kind;
    return Deliver(&message);
}

void PWSession::OnOpened() {}
void PWSession::OnFailed() {}
void PWSession::OnClosed() {}

PWErrorCode PWSession::OnText(const PWSessionMessage *message, const PWSessionBytes &)
{
    // The text is handled whether or not the reply gets through: its sender
    // must not take a refused reply for a refused text.
    if (WantsReply(message))
        SendReply(message, "", 0);
    return 0;
}

PWErrorCode PWSession::OnReply(const PWSessionBytes &, uint8_t, const uint8_t *, uint32_t) { return 0; }
PWErrorCode PWSession::OnPair(const PWSessionPairRecord &, uint8_t) { return 0; }

PWErrorCode PWSession::Receive(uint32_t notice, const PWSessionMessage *message)
{
    if (notice == kPWSessionReceived && (!message || !DataIsSound(*message)))
        return kPWErrFailedCheck;
    if (!fQueued)
        return HandleNotice(notice, message);
    const bool received = notice == kPWSessionReceived;
    fLock.Lock(kPWWaitForever);
    // A full queue refuses messages, never notices: what it holds stays.
    if (received && !PWSessionQueueHasRoom(fReceivedCount, fReceivedBytes, message->dataLength)) {
        fLock.Unlock();
        return kPWErrQuotaExceeded;
    }
    ReceivedCopy *copy = received ? ReceivedCopy::Make(*message) : nullptr;
    // A message that cannot be kept is refused, never queued empty.
    if (received && !copy) {
        fLock.Unlock();
        return kPWErrAllocationFailed;
    }
    if (copy) {
        fReceivedCount++;
        fReceivedBytes += copy->Message()->dataLength;
    }
    // The peer may be gone once it has said so: stop sending to it now,
    // not when the owner gets round to dispatching.
    if (notice == kPWSessionClosed)
        fPeer = PWSessionEndpoint{nullptr, nullptr};
    fReceived.Post(notice, 0, 0, copy, nullptr);
    fLock.Unlock();
    return 0;
}

bool PWSession::IsFinished()
{
    if (IsOpen())
        return false;
    fLock.Lock(kPWWaitForever);
    const bool empty = !fReceived.HasMessages();
    fLock.Unlock();
    return empty;
}

void PWSession::DispatchQueued()
{
    for (;;) {
        uint32_t notice = 0;
        PWObject *copy = nullptr;
        fLock.Lock(kPWWaitForever);
        const bool got = fReceived.Get(&notice, nullptr, nullptr, &copy, nullptr);
        if (got && copy) {
            fReceivedCount--;
            fReceivedBytes -= static_cast<ReceivedCopy *>(copy)->Message()->dataLength;
        }
        fLock.Unlock();
        if (!got)
            return;
        HandleNotice(notice, copy ? static_cast<ReceivedCopy *>(copy)->Message() : nullptr);
        delete copy;
    }
}

PWErrorCode PWSession::HandleNotice(uint32_t notice, const PWSessionMessage *message)
{
    switch (notice) {
    case kPWSessionReceived:
        return message ? Dispatch(message) : kPWErrParameter;
    case kPWSessionClosed: {
        // Under the lock, against a connect still storing this peer: a
        // close that comes first leaves the connect refused and unopened.
        fLock.Lock(kPWWaitForever);
        const bool wasOpen = fState.exchange(0) != 0;
        fPeer = PWSessionEndpoint{nullptr, nullptr};
        fLock.Unlock();
        if (wasOpen)
            OnClosed();
        return 0;
    }
    case kPWSessionFailed:
        fState = 0;
        OnFailed();
        return 0;
    case kPWSessionOpened:
        fState = 2;
        OnOpened();
        return 0;
    default:
        return kPWErrParameter;
    }
}

PWErrorCode PWSession::Dispatch(const PWSessionMessage *message)
{
    if (!IsOpen() || message->kind != 2)
        return 0;
    if (!DataIsSound(*message))
        return kPWErrFailedCheck;
    const PWSessionBytes data = {static_cast<const char *>(message->data), message->dataLength};
    switch (message->subKind) {
    case kPWSessionText:
        return OnText(message, data);
    case kPWSessionPair: {
        PWSessionPairRecord pair;
        const PWErrorCode check = PWParseSessionPairPayload(*message, &pair);
        return check != 0 ? check : OnPair(pair, message->channel);
    }
    case kPWSessionReply:
        return OnReply(data, message->channel, message->tag, message->number);
    default:
        return 0;
    }
}
