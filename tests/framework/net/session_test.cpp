// Message sessions: direct pairs through a listener's connector, queued
// receipt and the pair payload.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/net/PWSessionListener.h"
#include "tests/tools/pwfailingnew.h"
#include "tests/tools/pwhang.h"
#include "tests/tools/pwwatchdog.h"

namespace {

// Records what a session is told, in order.
class Recorder : public PWSession {
public:
    std::vector<std::string> events;
    std::vector<std::string> pairs;
    uint8_t lastTag[32] = {};
    uint32_t lastNumber = 0;

    void OnOpened() override { events.push_back("opened"); }
    void OnFailed() override { events.push_back("failed"); }
    void OnClosed() override { events.push_back("closed"); }
    PWErrorCode OnText(const PWSessionMessage *message, const PWSessionBytes &text) override
    {
        events.push_back("text " + std::string(text.data, (size_t)text.length) + (WantsReply(message) ? " +" : ""));
        return PWSession::OnText(message, text);
    }
    PWErrorCode OnReply(const PWSessionBytes &text, uint8_t channel, const uint8_t *tag, uint32_t number) override
    {
        events.push_back("reply " + std::to_string(number) + " ch" + std::to_string(channel) + " '" +
                         std::string(text.data, (size_t)text.length) + "'");
        memcpy(lastTag, tag, sizeof lastTag);
        lastNumber = number;
        return 0;
    }
    PWErrorCode OnPair(const PWSessionPairRecord &pair, uint8_t channel) override
    {
        pairs.push_back(std::to_string(pair.id) + ":" + std::string(pair.key, (size_t)pair.keyLength) + "=" +
                        std::string(pair.value, (size_t)pair.valueLength) + "@" + std::to_string(channel));
        return 0;
    }
    using PWSession::SetTransport;
};

class RecordingListener : public PWSessionListener {
public:
    PWSession *CreateSession() override { return new Recorder(); }
    Recorder *Accepted(int32_t i) { return static_cast<Recorder *>(Sessions().Get(i)); }
};

// Polls until done, or false once the hang guard has passed.
bool WaitFor(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPWHangGuardMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

struct Pair {
    RecordingListener listener;
    PWSessionConnector connector;
    Recorder client;

    explicit Pair(bool queued = false, int32_t maximum = 4)
    {
        listener.Start(7, kPWListenDirect, maximum);
        listener.GetConnector(&connector);
        EXPECT_EQ(client.OpenDirect(7, queued, &connector), 0);
    }
    Recorder *Server() { return listener.Accepted(1); }
};

TEST(Session, TextWithNumberGetsAnEmptyReplyWithItsTagAndNumber)
{
    Pair p;
    ASSERT_NE(p.Server(), nullptr);
    uint8_t tag[32];
    for (int i = 0; i < 32; i++)
        tag[i] = (uint8_t)(i * 7 + 1);
    uint32_t number = 0;
    EXPECT_EQ(p.client.SendText("hello", -1, 5, tag, &number), 0);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(p.Server()->events, (std::vector<std::string>{"opened", "text hello +"}));
    EXPECT_EQ(p.client.events, (std::vector<std::string>{"opened", "reply 1 ch5 ''"}));
    EXPECT_EQ(memcmp(p.client.lastTag, tag, 32), 0);
    // Without a number asked for, no reply; numbers go on counting.
    EXPECT_EQ(p.client.SendText("x", 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(p.client.SendText("y", 1, 0, nullptr, &number), 0);
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(p.client.events.size(), 3u);
}

TEST(Session, OpenDirectErrors)
{
    Recorder s;
    EXPECT_EQ(s.OpenDirect(7, false, nullptr), kPWErrParameter);
    PWSessionListener listener;
    PWSessionConnector connector;
    EXPECT_EQ(listener.GetConnector(nullptr), kPWErrParameter);
    listener.GetConnector(&connector);
    connector.version = 3;
    EXPECT_EQ(s.OpenDirect(7, false, &connector), kPWErrBadVersion);
    connector.version = 2;
    // Not started (no direct mode), then a wrong service id: refused.
    EXPECT_EQ(s.OpenDirect(7, false, &connector), kPWErrRefused);
    listener.Start(7, kPWListenDirect, 4);
    EXPECT_EQ(s.OpenDirect(8, false, &connector), kPWErrRefused);
    EXPECT_EQ(s.events, (std::vector<std::string>{"failed", "failed"}));
    EXPECT_FALSE(s.IsOpen());
}

TEST(Session, MaximumOneRefusesASecondConnect)
{
    Pair p(false, 1);
    Recorder second;
    EXPECT_EQ(second.OpenDirect(7, false, &p.connector), kPWErrRefused);
    EXPECT_EQ(second.events, (std::vector<std::string>{"failed"}));
    EXPECT_EQ(p.listener.Sessions().Count(), 1);
}

TEST(Session, CloseTellsBothEndsThenAnswersClosed)
{
    Pair p;
    EXPECT_EQ(p.client.Close(), kPWErrSessionClosed);
    EXPECT_EQ(p.client.events.back(), "closed");
    EXPECT_EQ(p.Server()->events.back(), "closed");
    EXPECT_FALSE(p.Server()->IsOpen());
    EXPECT_EQ(p.client.Close(), kPWErrSessionClosed);
    EXPECT_EQ(p.client.SendText("x", 1, 0, nullptr, nullptr), kPWErrSessionClosed);
    EXPECT_EQ(p.Server()->SendText("x", 1, 0, nullptr, nullptr), kPWErrSessionClosed);
    EXPECT_EQ(p.client.Idle(0), kPWErrSessionClosed);
}

TEST(Session, TransportKindsWithoutATransport)
{
    Recorder s;
    EXPECT_EQ(s.OpenNetwork("host", false, 0, 0), kPWErrUnimplemented);
    EXPECT_FALSE(s.IsOpen());
    // An open network session and a kind 4 one answer unimplemented.
    s.SetTransport(kPWSessionNetwork, 2);
    EXPECT_EQ(s.Idle(0), kPWErrUnimplemented);
    EXPECT_EQ(s.SendText("x", 1, 0, nullptr, nullptr), kPWErrUnimplemented);
    EXPECT_EQ(s.Close(), kPWErrUnimplemented);
    s.SetTransport(kPWSessionKind4, 2);
    EXPECT_EQ(s.Idle(0), 0);
    EXPECT_EQ(s.SendText("x", 1, 0, nullptr, nullptr), kPWErrUnimplemented);
    EXPECT_EQ(s.Close(), kPWErrUnimplemented);
    s.SetTransport(9, 2);
    EXPECT_EQ(s.Close(), kPWErrInternal);
    EXPECT_EQ(s.TransportKind(), 0);
    PWSessionListener listener;
    EXPECT_EQ(listener.Start(7, kPWListenNetwork | kPWListenDirect, 4), kPWErrUnimplemented);
}

TEST(Session, PairsArriveByIdKeyAndValue)
{
    Pair p;
    struct {
        int32_t id;
        std::string key, value;
    } cases[] = {{100, "k", "v"}, {-5, "", ""}, {7, std::string("a\0b", 3), "long value"}};
    for (const auto &c : cases)
        EXPECT_EQ(p.client.SendPair(c.id, {c.key.data(), (int32_t)c.key.size()},
                                    {c.value.data(), (int32_t)c.value.size()}, 3),
                  0);
    EXPECT_EQ(p.Server()->pairs,
              (std::vector<std::string>{"100:k=v@3", "-5:=@3", "7:" + std::string("a\0b", 3) + "=long value@3"}));
    EXPECT_EQ(p.client.SendPair(1, {"k", -1}, {"v", 1}, 0), kPWErrParameter);
    EXPECT_EQ(p.client.SendPair(1, {"k", 1}, {"v", -2}, 0), kPWErrParameter);
}

TEST(Session, PairPayloadHoldsItsDeclaredLength)
{
    // The declared length is key + value + 26 and every byte of it is there:
    // big-endian header, key NUL, value NUL, 8 zeros.
    const int32_t size = PWSessionPairPayloadSize(2, 3);
    ASSERT_EQ(size, 31);
    std::vector<char> out((size_t)size, 'x');
    PWBuildSessionPairPayload(0x01020304, {"ke", 2}, {"val", 3}, out.data());
    const char want[31] = {1, 2, 3, 4, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 'k', 'e', 0, 'v', 'a', 'l', 0};
    EXPECT_EQ(memcmp(out.data(), want, 31), 0);
}

TEST(Session, ReceivedPairsAreChecked)
{
    Recorder s;
    s.SetTransport(kPWSessionDirect, 2);
    struct {
        const char *what;
        int32_t keyLength, valueLength, dataLength;
        PWErrorCode want;
    } cases[] = {
        {"sound", 2, 3, 23, 0},
        {"one byte short", 2, 3, 22, kPWErrFailedCheck},
        {"negative key", -1, 3, 40, kPWErrFailedCheck},
        {"negative value", 2, -3, 40, kPWErrFailedCheck},
        {"lengths that wrap 32 bits", 0x7FFFFFF0, 0x7FFFFFF0, 40, kPWErrFailedCheck},
        {"shorter than the header", 0, 0, 15, kPWErrFailedCheck},
        {"negative data length", 0, 0, -1, kPWErrFailedCheck},
        {"above the cap", 0, 0, kPWSessionMaxData + 1, kPWErrFailedCheck},
    };
    char data[64] = {};
    for (const auto &c : cases) {
        data[4] = (char)(c.keyLength >> 24), data[5] = (char)(c.keyLength >> 16);
        data[6] = (char)(c.keyLength >> 8), data[7] = (char)c.keyLength;
        data[8] = (char)(c.valueLength >> 24), data[9] = (char)(c.valueLength >> 16);
        data[10] = (char)(c.valueLength >> 8), data[11] = (char)c.valueLength;
        PWSessionMessage m = {};
        m.kind = 2;
        m.subKind = kPWSessionPair;
        m.dataLength = c.dataLength;
        m.data = data;
        s.pairs.clear();
        EXPECT_EQ(PWSession::ReceiveNotice(kPWSessionReceived, &s, &m), c.want) << c.what;
        EXPECT_EQ(s.pairs.size(), c.want == 0 ? 1u : 0u) << c.what;
    }
}

TEST(Session, QueuedSessionHandlesNoticesInOrderOnlyWhenDispatched)
{
    Pair p(true);
    // The queued client keeps its own 'opened' (from OpenDirect) but the
    // replies and the close wait for DispatchQueued.
    p.client.events.clear();
    uint32_t number;
    EXPECT_EQ(p.client.SendText("a", 1, 1, nullptr, &number), 0);
    EXPECT_EQ(p.Server()->SendPair(4, {"k", 1}, {"v", 1}, 2), 0);
    EXPECT_EQ(p.Server()->Close(), kPWErrSessionClosed);
    EXPECT_TRUE(p.client.events.empty());
    EXPECT_TRUE(p.client.pairs.empty());
    // Told it closed, the client no longer calls the (possibly deleted) peer.
    EXPECT_EQ(p.client.SendText("late", 4, 0, nullptr, nullptr), kPWErrSessionClosed);
    p.client.DispatchQueued();
    EXPECT_EQ(p.client.events, (std::vector<std::string>{"reply 1 ch1 ''", "closed"}));
    EXPECT_EQ(p.client.pairs, (std::vector<std::string>{"4:k=v@2"}));
    EXPECT_FALSE(p.client.IsOpen());
}

TEST(Session, ListenerStopDeletesSessionsAndTellsQueuedPeers)
{
    Recorder *client = new Recorder();
    {
        RecordingListener listener;
        PWSessionConnector connector;
        listener.Start(7, kPWListenDirect, 4);
        listener.GetConnector(&connector);
        ASSERT_EQ(client->OpenDirect(7, true, &connector), 0);
        listener.BroadcastSessions().Add(listener.Accepted(1));
        EXPECT_EQ(listener.CountOpen(kPWSessionDirect), 1);
        EXPECT_EQ(listener.CountOpen(kPWSessionNetwork), 0);
        listener.SendPairToAll(9, {"a", 1}, {"b", 1}, 0);
        listener.Stop();
        EXPECT_EQ(listener.Sessions().Count(), 0);
    }
    EXPECT_EQ(client->SendText("x", 1, 0, nullptr, nullptr), kPWErrSessionClosed);
    client->DispatchQueued();
    EXPECT_EQ(client->pairs, (std::vector<std::string>{"9:a=b@0"}));
    EXPECT_EQ(client->events.back(), "closed");
    delete client;
}

TEST(Session, QueuedCopyHoldsDataAndTwoNuls)
{
    // Small and large texts both arrive intact through the queued copy.
    for (int32_t n : {0, 97, 98, 5000}) {
        Pair p(true);
        PWSession *server = p.Server();
        std::string text((size_t)n, 'q');
        EXPECT_EQ(server->SendText(text.data(), n, 0, nullptr, nullptr), 0);
        p.client.events.clear();
        p.client.DispatchQueued();
        ASSERT_EQ(p.client.events.size(), 1u);
        EXPECT_EQ(p.client.events[0], "text " + text);
    }
}

// Counts what it is told; safe on several threads.
class Tally : public PWSession {
public:
    std::atomic<int> closed{0}, texts{0}, replies{0}, pairs{0};
    void OnClosed() override { closed++; }
    PWErrorCode OnText(const PWSessionMessage *message, const PWSessionBytes &text) override
    {
        texts++;
        return PWSession::OnText(message, text);
    }
    PWErrorCode OnReply(const PWSessionBytes &, uint8_t, const uint8_t *, uint32_t) override
    {
        replies++;
        return 0;
    }
    PWErrorCode OnPair(const PWSessionPairRecord &, uint8_t) override
    {
        pairs++;
        return 0;
    }
};

TEST(Session, ListenerCountsOnlySessionsThatAreOpen)
{
    // Maximum 2: a third client is refused while two are open, and taken as
    // soon as one of them has left, however many have come and gone.
    RecordingListener listener;
    PWSessionConnector connector;
    listener.Start(7, kPWListenDirect, 2);
    listener.GetConnector(&connector);
    Recorder a, b, c;
    ASSERT_EQ(a.OpenDirect(7, false, &connector), 0);
    ASSERT_EQ(b.OpenDirect(7, false, &connector), 0);
    EXPECT_EQ(c.OpenDirect(7, false, &connector), kPWErrRefused);
    a.Close();
    EXPECT_EQ(c.OpenDirect(7, false, &connector), 0);
    EXPECT_EQ(a.OpenDirect(7, false, &connector), kPWErrRefused);
    for (int i = 0; i < 20; i++) {
        b.Close();
        ASSERT_EQ(b.OpenDirect(7, false, &connector), 0) << i;
    }
    EXPECT_EQ(a.OpenDirect(7, false, &connector), kPWErrRefused);
    // Closed from the listener's side too: b's last session.
    listener.Accepted(listener.Sessions().Count())->Close();
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(a.OpenDirect(7, false, &connector), 0);
    // The closed ones have left: c's and a's remain.
    EXPECT_EQ(listener.Sessions().Count(), 2);
}

// The first listed session is queued: opened queued once (refused), then
// accepted, which keeps the flag.
class QueuedServer : public Recorder {
public:
    const int serial;  // a freed server's address may be handed out again

    QueuedServer(std::atomic<int> *alive, bool queued, int number) : serial(number), fAlive(alive)
    {
        const PWSessionConnector none = {nullptr, nullptr, kPWSessionConnectorVersion};
        if (queued)
            OpenDirect(7, true, &none);
        events.clear();
        (*fAlive)++;
    }
    ~QueuedServer() override { (*fAlive)--; }

private:
    std::atomic<int> *fAlive;
};

class QueuedServerListener : public PWSessionListener {
public:
    std::atomic<int> alive{0};
    bool queueNext = true;  // only the first one
    int made = 0;
    PWSession *CreateSession() override
    {
        QueuedServer *server = new QueuedServer(&alive, queueNext, ++made);
        queueNext = false;
        return server;
    }
    bool Lists(int serial)
    {
        for (int32_t i = 1; i <= Sessions().Count(); i++) {
            if (static_cast<const QueuedServer *>(Sessions().Get(i))->serial == serial)
                return true;
        }
        return false;
    }
};

TEST(Session, ListenerKeepsAClosedSessionUntilItsOwnerHasDispatchedItsMessages)
{
    QueuedServerListener listener;
    PWSessionConnector connector;
    listener.Start(7, kPWListenDirect, 8);
    listener.GetConnector(&connector);
    Recorder a, b;
    ASSERT_EQ(a.OpenDirect(7, false, &connector), 0);
    QueuedServer *server = static_cast<QueuedServer *>(listener.Sessions().Get(1));
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->IsQueued());
    const int serial = server->serial;
    EXPECT_EQ(a.SendText("one", -1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(a.SendText("two", -1, 0, nullptr, nullptr), 0);
    a.Close();
    ASSERT_EQ(b.OpenDirect(7, false, &connector), 0);
    ASSERT_TRUE(listener.Lists(serial));
    server->DispatchQueued();
    EXPECT_EQ(server->events, (std::vector<std::string>{"opened", "text one", "text two", "closed"}));
    // A text that was already on its way when the peer closed lands after
    // the close: the session is closed, yet its owner has more to take.
    PWSessionMessage late;
    memset(&late, 0, sizeof late);
    late.kind = 2;
    late.subKind = kPWSessionText;
    late.dataLength = 4;
    late.data = "late";
    ASSERT_EQ(PWSession::ReceiveNotice(kPWSessionReceived, server, &late), 0);
    b.Close();
    ASSERT_EQ(b.OpenDirect(7, false, &connector), 0);
    ASSERT_EQ(listener.alive.load(), 2);  // b's closed one has gone
    ASSERT_TRUE(listener.Lists(serial));
    server->DispatchQueued();
    // Finished now: it goes at the next accept, with b's second session.
    b.Close();
    ASSERT_EQ(b.OpenDirect(7, false, &connector), 0);
    EXPECT_FALSE(listener.Lists(serial));
    EXPECT_EQ(listener.Sessions().Count(), 1);
    EXPECT_EQ(listener.alive.load(), 1);
}

TEST(Session, TextsAboveTheCapAreRefusedToTheSender)
{
    Pair p;
    std::string big((size_t)kPWSessionMaxData + 1, 'b');
    p.Server()->events.clear();
    EXPECT_EQ(p.client.SendText(big.data(), (int32_t)big.size(), 0, nullptr, nullptr), kPWErrTooBig);
    PWSessionMessage request = {};
    request.kind = 2;
    EXPECT_EQ(p.Server()->SendReply(&request, big.data(), (int32_t)big.size()), kPWErrTooBig);
    EXPECT_TRUE(p.Server()->events.empty());
    EXPECT_EQ(p.client.events.size(), 1u);  // "opened"
    // At the cap it arrives whole.
    EXPECT_EQ(p.client.SendText(big.data(), kPWSessionMaxData, 0, nullptr, nullptr), 0);
    ASSERT_EQ(p.Server()->events.size(), 1u);
    EXPECT_EQ(p.Server()->events[0].size(), 5u + (size_t)kPWSessionMaxData);
}

TEST(Session, AFullReceivedQueueRefusesMessagesAndKeepsWhatItHolds)
{
    // By count: the queued client holds kPWSessionQueueMaxCount messages;
    // the next one is refused to its sender, pairs and replies alike.
    {
        Pair p(true);
        PWSession *server = p.Server();
        p.client.events.clear();
        for (int32_t i = 0; i < kPWSessionQueueMaxCount; i++) {
            const std::string text = std::to_string(i);
            ASSERT_EQ(server->SendText(text.data(), -1, 0, nullptr, nullptr), 0) << i;
        }
        EXPECT_EQ(server->SendText("over", -1, 0, nullptr, nullptr), kPWErrQuotaExceeded);
        EXPECT_EQ(server->SendPair(1, {"k", 1}, {"v", 1}, 0), kPWErrQuotaExceeded);
        // A text that wants a reply is handled even when its reply is refused.
        uint32_t number;
        EXPECT_EQ(p.client.SendText("ask", -1, 0, nullptr, &number), 0);
        // Notices still get in: the close is seen after every message.
        EXPECT_EQ(server->Close(), kPWErrSessionClosed);
        p.client.DispatchQueued();
        ASSERT_EQ(p.client.events.size(), (size_t)kPWSessionQueueMaxCount + 1);
        for (int32_t i = 0; i < kPWSessionQueueMaxCount; i++)
            ASSERT_EQ(p.client.events[(size_t)i], "text " + std::to_string(i));
        EXPECT_EQ(p.client.events.back(), "closed");
    }
    // By bytes: 1 MB texts up to the byte bound, then refused until the
    // owner has taken them.
    {
        RecordingListener listener;
        PWSessionConnector connector;
        listener.Start(7, kPWListenDirect, 1);
        listener.GetConnector(&connector);
        Tally client;
        ASSERT_EQ(client.OpenDirect(7, true, &connector), 0);
        PWSession *server = listener.Accepted(1);
        const int32_t size = 1024 * 1024;
        const int32_t fit = (int32_t)(kPWSessionQueueMaxBytes / size);
        std::string text((size_t)size, 'm');
        for (int32_t i = 0; i < fit; i++)
            ASSERT_EQ(server->SendText(text.data(), size, 0, nullptr, nullptr), 0) << i;
        EXPECT_EQ(server->SendText("x", 1, 0, nullptr, nullptr), kPWErrQuotaExceeded);
        client.DispatchQueued();
        EXPECT_EQ(client.texts.load(), fit);
        EXPECT_EQ(server->SendText("x", 1, 0, nullptr, nullptr), 0);
    }
}

// Stopping a listener while its sessions' peers call into them.

struct StopRig {
    std::atomic<int> inside{0};
    std::atomic<bool> go{false};
    std::atomic<int> live{0};
    std::atomic<bool> timedOut{false};
    bool holdTexts = false;
};

// Counts its instances; a held one keeps each text until the test lets it
// go, then uses its own fields.
class StopServer : public PWSession {
public:
    explicit StopServer(StopRig *rig) : fRig(rig) { fRig->live++; }
    ~StopServer() override { fRig->live--; }
    PWErrorCode OnText(const PWSessionMessage *message, const PWSessionBytes &text) override
    {
        if (fRig->holdTexts) {
            fRig->inside++;
            if (!WaitFor([this] { return fRig->go.load(); }))
                fRig->timedOut = true;
        }
        fLast.assign(text.data, (size_t)text.length);
        return PWSession::OnText(message, text);
    }

private:
    StopRig *fRig;
    std::string fLast;
};

class StopListener : public PWSessionListener {
public:
    StopRig *rig = nullptr;
    PWSessionConnector connector = {};
    PWSession *CreateSession() override { return new StopServer(rig); }
    // Listens on service 7, making the rig's servers.
    void Begin(StopRig *servers, int32_t maximum)
    {
        rig = servers;
        Start(7, kPWListenDirect, maximum);
        GetConnector(&connector);
    }
};

TEST(Session, StopClosesSessionsInUseAndFreesThemWhenTheCallsReturn)
{
    const int kClients = 4;
    StopRig rig;
    rig.holdTexts = true;
    StopListener listener;
    listener.Begin(&rig, kClients);
    const PWSessionConnector &connector = listener.connector;
    Tally clients[kClients];
    std::vector<std::thread> threads;
    PWErrorCode results[kClients];
    for (int i = 0; i < kClients; i++) {
        ASSERT_EQ(clients[i].OpenDirect(7, i % 2 == 1, &connector), 0);
        threads.emplace_back([&, i] {
            uint32_t number;
            results[i] = clients[i].SendText("held", -1, 0, nullptr, &number);
        });
    }
    EXPECT_TRUE(WaitFor([&] { return rig.inside.load() == kClients; }));
    // Stop returns with every session closed while the calls are still inside.
    listener.Stop();
    EXPECT_EQ(listener.Sessions().Count(), 0);
    EXPECT_EQ(rig.live.load(), kClients);
    for (Tally &client : clients) {
        client.DispatchQueued();
        EXPECT_EQ(client.closed.load(), 1);
        EXPECT_FALSE(client.IsOpen());
    }
    rig.go = true;
    for (std::thread &thread : threads)
        thread.join();
    // Each text was handled; its reply found the session closed; the last
    // call out freed it.
    for (int i = 0; i < kClients; i++) {
        EXPECT_EQ(results[i], 0);
        clients[i].DispatchQueued();
        EXPECT_EQ(clients[i].replies.load(), 0);
    }
    EXPECT_EQ(rig.live.load(), 0);
    EXPECT_FALSE(rig.timedOut.load());
}

// A fresh listener and its clients, for a round that Stop ends.
struct StopRound {
    static const int kClients = 4;
    StopRig rig;
    StopListener listener;
    Tally clients[kClients];
    StopRound() { listener.Begin(&rig, kClients); }
};

TEST(Session, StopWhileThreadsDeliverNeverFreesASessionInUse)
{
    const int kClients = StopRound::kClients;
    for (int round = 0; round < 25; round++) {
        StopRound r;
        StopRig &rig = r.rig;
        StopListener &listener = r.listener;
        const PWSessionConnector &connector = listener.connector;
        Tally *clients = r.clients;
        std::atomic<int> sent{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; i++) {
            ASSERT_EQ(clients[i].OpenDirect(7, (i + round) % 2 == 1, &connector), 0);
            listener.BroadcastSessions().Add(listener.Sessions().Get(i + 1));
            threads.emplace_back([&, i] {
                Tally &client = clients[i];
                uint32_t number;
                // Until the listener's close reaches this client (bounded).
                for (int n = 0; n < 1000000; n++) {
                    const PWErrorCode result = n % 3 == 2 ? client.SendPair(n, {"k", 1}, {"v", 1}, 1)
                                                          : client.SendText("t", 1, 0, nullptr, n % 3 ? &number : nullptr);
                    if (result == kPWErrSessionClosed)
                        break;
                    sent++;
                }
            });
        }
        EXPECT_TRUE(WaitFor([&] { return sent.load() >= 20 * kClients; }));
        listener.SendPairToAll(1, {"a", 1}, {"b", 1}, 0);
        listener.Stop();
        for (std::thread &thread : threads)
            thread.join();
        for (int i = 0; i < kClients; i++) {
            clients[i].DispatchQueued();
            EXPECT_EQ(clients[i].closed.load(), 1) << round;
            EXPECT_FALSE(clients[i].IsOpen());
        }
        EXPECT_EQ(rig.live.load(), 0) << round;
    }
}

TEST(Session, ClosedSessionsLeaveTheListenerAndAreFreed)
{
    // Two clients stay; a third comes and goes many times, leaving by its
    // own close or by the listener's side. At each accept the listener
    // holds, and keeps alive, only the open sessions.
    StopRig rig;
    StopListener listener;
    listener.Begin(&rig, 3);
    const PWSessionConnector &connector = listener.connector;
    Tally stay[2], visitor;
    for (Tally &client : stay)
        ASSERT_EQ(client.OpenDirect(7, false, &connector), 0);
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(visitor.OpenDirect(7, i % 3 == 0, &connector), 0) << i;
        listener.Lock().Lock(kPWWaitForever);
        PWSession *server = static_cast<PWSession *>(listener.NewSessions().Get(listener.NewSessions().Count()));
        listener.BroadcastSessions().Add(server);
        ASSERT_EQ(listener.Sessions().Count(), 3) << i;
        ASSERT_EQ(listener.NewSessions().Count(), 3) << i;
        ASSERT_EQ(listener.BroadcastSessions().Count(), 1) << i;
        ASSERT_EQ(rig.live.load(), 3) << i;
        if (i % 2)
            server->Close();
        listener.Lock().Unlock();
        if (i % 2 == 0)
            visitor.Close();
        visitor.DispatchQueued();
        ASSERT_FALSE(visitor.IsOpen()) << i;
    }
    // The stayers were never disturbed.
    for (Tally &client : stay) {
        EXPECT_TRUE(client.IsOpen());
        EXPECT_EQ(client.SendText("x", 1, 0, nullptr, nullptr), 0);
    }
    listener.Stop();
    EXPECT_EQ(rig.live.load(), 0);
    EXPECT_EQ(visitor.closed.load(), 300);
}

// Holds its first OnOpened (inside the accept) until the test lets it go.
class SlowOpenServer : public StopServer {
public:
    using StopServer::StopServer;
    std::atomic<bool> *opening = nullptr, *release = nullptr;
    void OnOpened() override
    {
        if (!opening)
            return;
        *opening = true;
        WaitFor([this] { return release->load(); });
    }
};

class SlowOpenListener : public StopListener {
public:
    std::atomic<bool> opening{false}, release{false};
    PWSession *CreateSession() override
    {
        SlowOpenServer *server = new SlowOpenServer(rig);
        server->opening = &opening;
        server->release = &release;
        return server;
    }
};

TEST(Session, StopDuringTheAcceptLeavesTheClientRefusedWithNoPeer)
{
    // Stop closes the new session after the accept has listed it but before
    // the connect returns: the client must not keep the freed session.
    for (bool queued : {false, true}) {
        StopRig rig;
        SlowOpenListener listener;
        listener.Begin(&rig, 2);
        const PWSessionConnector &connector = listener.connector;
        Tally client;
        PWErrorCode result = 1;
        std::thread connecting([&] { result = client.OpenDirect(7, queued, &connector); });
        EXPECT_TRUE(WaitFor([&] { return listener.opening.load(); }));
        listener.Stop();
        listener.release = true;
        connecting.join();
        EXPECT_EQ(result, kPWErrRefused) << queued;
        EXPECT_FALSE(client.IsOpen());
        EXPECT_EQ(client.SendText("x", 1, 0, nullptr, nullptr), kPWErrSessionClosed);
        client.DispatchQueued();
        EXPECT_EQ(client.closed.load(), 0) << queued;  // never opened, so never closed
        EXPECT_EQ(rig.live.load(), 0);
    }
}

TEST(Session, ConnectsRacingStopNeverKeepAFreedPeer)
{
    const int kClients = StopRound::kClients;
    for (int round = 0; round < 25; round++) {
        StopRound r;
        StopListener &listener = r.listener;
        const PWSessionConnector &connector = listener.connector;
        Tally *clients = r.clients;
        std::atomic<int> opened{0};
        std::atomic<bool> stopped{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; i++) {
            threads.emplace_back([&, i] {
                Tally &client = clients[i];
                // Connect, talk and leave until a connect after Stop is refused.
                for (int n = 0; n < 100000; n++) {
                    const bool late = stopped.load();
                    const PWErrorCode result = client.OpenDirect(7, (n + i) % 2 == 1, &connector);
                    if (result != 0) {
                        if (late)
                            break;
                        continue;
                    }
                    opened++;
                    uint32_t number;
                    client.SendText("t", 1, 0, nullptr, &number);
                    client.SendPair(n, {"k", 1}, {"v", 1}, 1);
                    client.DispatchQueued();
                    client.Close();
                }
            });
        }
        EXPECT_TRUE(WaitFor([&] { return opened.load() >= 3 * kClients + round; }));
        listener.Stop();
        stopped = true;
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_EQ(listener.Sessions().Count(), 0) << round;
        EXPECT_EQ(r.rig.live.load(), 0) << round;
        for (int i = 0; i < kClients; i++)
            EXPECT_FALSE(clients[i].IsOpen()) << round;
    }
}


// Its servers' destructors can be made slow, as an owner's subclass may be.
class SlowGoneListener : public StopListener {
public:
    std::atomic<bool> slowNext{false}, dying{false};
    PWSession *CreateSession() override { return new SlowGoneServer(this); }

private:
    class SlowGoneServer : public StopServer {
    public:
        explicit SlowGoneServer(SlowGoneListener *owner) : StopServer(owner->rig), fOwner(owner) {}
        ~SlowGoneServer() override
        {
            if (fOwner->slowNext.exchange(false)) {
                fOwner->dying = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }

    private:
        SlowGoneListener *fOwner;
    };
};

TEST(Session, StopWaitsForAConnectStillInsideTheListener)
{
    // B's connect lets go of A's finished server, whose destructor is slow;
    // meanwhile the owner deletes the listener. The connect must be refused
    // and never touch the listener after the delete returns.
    for (int round = 0; round < 10; round++) {
        StopRig rig;
        SlowGoneListener *listener = new SlowGoneListener();
        listener->Begin(&rig, 4);
        const PWSessionConnector connector = listener->connector;
        Tally a, b;
        ASSERT_EQ(a.OpenDirect(7, round % 2 == 1, &connector), 0);
        listener->slowNext = true;
        a.Close();
        PWErrorCode result = 1;
        std::thread connecting([&] { result = b.OpenDirect(7, false, &connector); });
        EXPECT_TRUE(WaitFor([&] { return listener->dying.load(); }));
        delete listener;
        connecting.join();
        EXPECT_EQ(result, kPWErrRefused) << round;
        EXPECT_FALSE(b.IsOpen());
        EXPECT_EQ(rig.live.load(), 0) << round;
    }
}

// Its servers' destructors may let go of the listener, as an owner may.
class OwnerGoneListener : public StopListener {
public:
    bool deleteOnNextGone = false, stopOnNextGone = false;
    PWSession *CreateSession() override { return new OwnerGoneServer(this); }

private:
    class OwnerGoneServer : public StopServer {
    public:
        explicit OwnerGoneServer(OwnerGoneListener *owner) : StopServer(owner->rig), fOwner(owner) {}
        ~OwnerGoneServer() override
        {
            if (std::exchange(fOwner->deleteOnNextGone, false))
                delete fOwner;
            else if (std::exchange(fOwner->stopOnNextGone, false))
                fOwner->Stop();
        }

    private:
        OwnerGoneListener *fOwner;
    };
};

TEST(Session, AListenerDeletedOrStoppedFromInsideAConnectRefusesThatConnect)
{
    for (const bool deleting : {true, false}) {
        StopRig rig;
        OwnerGoneListener *listener = new OwnerGoneListener();
        listener->Begin(&rig, 4);
        const PWSessionConnector connector = listener->connector;
        Tally a, b;
        ASSERT_EQ(a.OpenDirect(7, false, &connector), 0);
        (deleting ? listener->deleteOnNextGone : listener->stopOnNextGone) = true;
        a.Close();
        // B's connect lets go of A's finished server, whose destructor lets
        // go of the listener on this very thread.
        EXPECT_EQ(b.OpenDirect(7, false, &connector), kPWErrRefused) << deleting;
        EXPECT_FALSE(b.IsOpen());
        EXPECT_EQ(rig.live.load(), 0) << deleting;
        if (!deleting) {
            // Started again it accepts, and its Stop still finds no connect inside.
            listener->Begin(&rig, 4);
            EXPECT_EQ(b.OpenDirect(7, false, &connector), 0);
            EXPECT_TRUE(b.IsOpen());
            delete listener;
            EXPECT_FALSE(b.IsOpen());
            EXPECT_EQ(rig.live.load(), 0);
        }
    }
}

// Stops itself under its lock, from the first accept's CreateSession or
// CanAccept, once every client has called the connector.
class StopUnderLockListener : public StopListener {
public:
    bool fromCanAccept = false;
    int clients = 0;
    std::atomic<int> connecting{0};
    std::atomic<bool> stopped{false}, timedOut{false};
    bool CanAccept(bool forced, int32_t serviceId) override
    {
        if (fromCanAccept)
            StopOnce();
        return StopListener::CanAccept(forced, serviceId);
    }
    PWSession *CreateSession() override
    {
        if (!fromCanAccept)
            StopOnce();
        return StopListener::CreateSession();
    }
    // The connector the clients use: counts them in, then the listener's.
    static int Connect(void *context, int32_t serviceId, const PWSessionEndpoint *client, PWSessionEndpoint *peer)
    {
        StopUnderLockListener *self = static_cast<StopUnderLockListener *>(context);
        self->connecting++;
        return self->connector.connect(self->connector.context, serviceId, client, peer);
    }

private:
    void StopOnce()
    {
        if (stopped.exchange(true))
            return;
        if (!WaitFor([this] { return connecting.load() == clients; }))
            timedOut = true;
        // Not needed to pass: gives the others time to queue for the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Stop();
    }
};

TEST(Session, AListenerStoppedUnderItsLockWhileOthersConnectRefusesThemAll)
{
    const int kClients = 8;
    for (const bool fromCanAccept : {false, true}) {
        SCOPED_TRACE(fromCanAccept);
        StopRig rig;
        StopUnderLockListener listener;
        listener.fromCanAccept = fromCanAccept;
        listener.clients = kClients;
        listener.Begin(&rig, kClients);
        const PWSessionConnector connector = {&StopUnderLockListener::Connect, &listener, kPWSessionConnectorVersion};
        Tally clients[kClients];
        PWErrorCode results[kClients];
        pwtest::EndsOrFails("connects to a listener stopped under its lock", [&] {
            std::vector<std::thread> threads;
            for (int i = 0; i < kClients; i++)
                threads.emplace_back([&, i] { results[i] = clients[i].OpenDirect(7, i % 2 == 1, &connector); });
            for (std::thread &thread : threads)
                thread.join();
        });
        EXPECT_FALSE(listener.timedOut.load());
        for (int i = 0; i < kClients; i++) {
            EXPECT_EQ(results[i], kPWErrRefused) << i;
            EXPECT_FALSE(clients[i].IsOpen()) << i;
        }
        EXPECT_EQ(listener.Sessions().Count(), 0);
        EXPECT_EQ(rig.live.load(), 0);
        Tally late;
        EXPECT_EQ(late.OpenDirect(7, false, &connector), kPWErrRefused);
    }
}

TEST(Session, BroadcastWhileClientsComeAndGo)
{
    // The owner broadcasts to whoever is there while clients connect, send,
    // dispatch, close and let go of themselves; under ThreadSanitizer this
    // runs without a report.
    const int kClients = 4;
    StopRig rig;
    StopListener listener;
    listener.Begin(&rig, 2 * kClients);
    const PWSessionConnector &connector = listener.connector;
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    std::thread owner([&] {
        while (!done.load()) {
            listener.Lock().Lock(kPWWaitForever);
            PWPtrArray &fresh = listener.NewSessions();
            for (int32_t i = 1; i <= fresh.Count(); i++)
                listener.BroadcastSessions().Add(fresh.Get(i));
            fresh.RemoveAll();
            listener.Lock().Unlock();
            listener.SendPairToAll(1, {"k", 1}, {"v", 1}, 0);
            listener.CountOpen(kPWSessionDirect);
        }
    });
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; i++) {
        clients.emplace_back([&, i] {
            for (int n = 0; n < 150; n++) {
                Tally *client = new Tally();
                if (client->OpenDirect(7, (n + i) % 2 == 1, &connector) == 0) {
                    opened++;
                    uint32_t number;
                    client->SendText("t", 1, 0, nullptr, &number);
                    client->SendPair(n, {"k", 1}, {"v", 1}, 1);
                    client->DispatchQueued();
                }
                client->Close();
                client->DispatchQueued();
                client->DeleteWhenFree();
            }
        });
    }
    for (std::thread &thread : clients)
        thread.join();
    done = true;
    owner.join();
    EXPECT_GT(opened.load(), 0);
    listener.Stop();
    EXPECT_EQ(rig.live.load(), 0);
}

TEST(Session, WithoutMemoryAMessageOrAConnectIsRefusedCleanly)
{
    // A queued copy that cannot be made is refused to its sender, never
    // queued empty; the receiver keeps working.
    Pair pair(true);
    bool refused = false;
    const PWErrorCode sent = pwtest::RunFailingFrom(1, &refused, [&] {
        return pair.Server()->SendText("kept?", -1, 0, nullptr, nullptr);
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(sent, kPWErrAllocationFailed);
    EXPECT_EQ(pair.Server()->SendText("kept", -1, 0, nullptr, nullptr), 0);
    pair.client.DispatchQueued();
    ASSERT_EQ(pair.client.events.size(), 2u);
    EXPECT_EQ(pair.client.events[1], "text kept");

    // A listener that cannot make its session refuses the connect.
    PWSessionListener listener;
    listener.Start(7, kPWListenDirect, 2);
    PWSessionConnector connector;
    listener.GetConnector(&connector);
    Tally client;
    const PWErrorCode opened = pwtest::RunFailingFrom(1, &refused, [&] { return client.OpenDirect(7, false, &connector); });
    EXPECT_TRUE(refused);
    EXPECT_EQ(opened, kPWErrRefused);
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(listener.Sessions().Count(), 0);
    EXPECT_EQ(client.OpenDirect(7, false, &connector), 0);
}

}  // namespace
