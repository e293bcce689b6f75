// Message sessions: direct pairs through a listener's connector, queued
// receipt and the pair payload.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "framework/net/PWSessionListener.h"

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

}  // namespace
