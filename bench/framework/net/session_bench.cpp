// Session round trips: a text and its reply between two direct sessions
// against two function-pointer calls copying the same bytes each way; a
// text through a queued session and DispatchQueued against a mutex-guarded
// deque hand-off; and a loopback socket round trip of the same bytes, for
// scale only.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET BenchSocket;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int BenchSocket;
#define closesocket close
#endif

#include <string.h>

#include <deque>
#include <mutex>
#include <vector>

#include "bench/bench_support.h"
#include "framework/net/PWSessionListener.h"

namespace {

// The count for each timed pass. The socket measure runs a tenth of it and is scaled back by 10.
const int kRounds = 20000;
const char kText[] = "print(\"level\", 42); 0:01 print(\"next\");";
// sizeof counts the terminating zero, so the minus 1 leaves just the text's bytes.
const int kLength = (int)sizeof kText - 1;

// Tallies the bytes it sees, so each BenchRow can check that work really happened. OnReply adds
// length + 1, so even an empty reply adds 1 and leaves bytes above zero.
class Counting : public PWSession {
public:
    long bytes = 0;
    PWErrorCode OnReply(const PWSessionBytes &text, uint8_t, const uint8_t *, uint32_t) override
    {
        bytes += text.length + 1;
        return 0;
    }
    PWErrorCode OnText(const PWSessionMessage *message, const PWSessionBytes &text) override
    {
        bytes += text.length;
        return PWSession::OnText(message, text);
    }
};

// Every session the listener creates is a Counting, which is what lets main cast the session it
// fetches from Sessions().
class CountingListener : public PWSessionListener {
public:
    PWSession *CreateSession() override { return new Counting(); }
};

// The reference: a call each way, each copying the bytes.
char gBuffer[2][256];
long gReferenceBytes = 0;
// The reference delivery: copies into the buffer for its side and counts the bytes.
void Receive(int side, const char *data, int length)
{
    memcpy(gBuffer[side], data, (size_t)length);
    gReferenceBytes += length;
}
// Because the pointer is volatile it must be read at each use, so the compiler cannot inline or
// drop the calls, and the reference pays a real indirect call each way.
void (*volatile gCall)(int, const char *, int) = &Receive;

// Returns the best of 3 timings for rounds round trips. *ok stays false if setup fails (the result
// is then 0.0) or if any receive ends early.
double SocketRoundTrips(int rounds, bool *ok)
{
    *ok = false;
    BenchSocket listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port is left at zero, so bind picks a free one; getsockname reads it back into address
    // for connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, (sockaddr *)&address, sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (sockaddr *)&address, &size) != 0)
        return 0.0;
    BenchSocket client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, (sockaddr *)&address, sizeof address) != 0)
        return 0.0;
    BenchSocket server = accept(listener, nullptr, nullptr);
    const int one = 1;
    // Disabling Nagle's algorithm sends each small text at once instead of holding it to coalesce
    // with later data.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, (const char *)&one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, (const char *)&one, sizeof one);
    char in[256];
    bool good = true;
    auto exchange = [&](BenchSocket from, BenchSocket to) {
        send(from, kText, kLength, 0);
        int got = 0;
        // recv may return fewer bytes than asked, so it loops until all kLength bytes have
        // arrived. A zero or negative result (closed or error) marks the run failed.
        while (got < kLength) {
            const int n = (int)recv(to, in + got, kLength - got, 0);
            if (n <= 0) {
                good = false;
                return;
            }
            got += n;
        }
    };
    const double ms = BestMilliseconds(3, [&] {
        // Checking good stops the rounds after the first failed exchange.
        for (int i = 0; i < rounds && good; i++) {
            exchange(client, server);
            exchange(server, client);
        }
    });
    closesocket(client);
    closesocket(server);
    closesocket(listener);
    *ok = good;
    return ms;
}

}  // namespace

int main()
{
#if defined(_WIN32)
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    CountingListener listener;
    PWSessionConnector connector;
    listener.Start(1, kPWListenDirect, 4);
    listener.GetConnector(&connector);

    // Direct: text with a number asked for, the default empty reply back.
    Counting client;
    // Opened with false here, and with true below for the queued case.
    client.OpenDirect(1, false, &connector);
    // The first three bytes are 1, 2 and 3; the remaining 29 are zero.
    const uint8_t tag[32] = {1, 2, 3};
    const double ours = BestMilliseconds(5, [&] {
        uint32_t number;
        for (int i = 0; i < kRounds; i++)
            client.SendText(kText, kLength, 1, tag, &number);
    });
    const double reference = BestMilliseconds(5, [&] {
        for (int i = 0; i < kRounds; i++) {
            gCall(0, kText, kLength);
            // The second call copies zero bytes back, matching the empty default reply.
            gCall(1, gBuffer[0], 0);
        }
    });
    BenchRow("session text+reply round trip vs two calls with memcpy", ours, reference, client.bytes > 0);

    // Queued: the receiving end keeps a copy until its owner dispatches.
    Counting sender;
    sender.OpenDirect(1, true, &connector);
    // The listener-side session sends, while sender, opened queued, only receives when
    // DispatchQueued runs.
    Counting *queued = static_cast<Counting *>(listener.Sessions().Get(2));
    const double oursQueued = BestMilliseconds(5, [&] {
        for (int i = 0; i < kRounds; i++) {
            queued->SendText(kText, kLength, 1, nullptr, nullptr);
            sender.DispatchQueued();
        }
    });
    // The reference locks once to push a copy and once to drain it; each round drains exactly the
    // one item it pushed.
    std::mutex lock;
    std::deque<std::vector<char>> handoff;
    long handed = 0;
    const double referenceQueued = BestMilliseconds(5, [&] {
        for (int i = 0; i < kRounds; i++) {
            {
                std::lock_guard<std::mutex> hold(lock);
                handoff.emplace_back(kText, kText + kLength);
            }
            std::lock_guard<std::mutex> hold(lock);
            while (!handoff.empty()) {
                memcpy(gBuffer[1], handoff.front().data(), handoff.front().size());
                handed += (long)handoff.front().size();
                handoff.pop_front();
            }
        }
    });
    BenchRow("queued session text + DispatchQueued vs mutex deque hand-off", oursQueued, referenceQueued,
             sender.bytes > 0 && handed > 0);

    bool ok;
    const double sockets = SocketRoundTrips(kRounds / 10, &ok);
    // The socket time for kRounds / 10 round trips is multiplied by 10: if 2000 round trips take
    // 50 ms, 500 ms is set against the sessions' time for 20000.
    BenchRow("loopback socket round trip (x10 for the same count) vs direct sessions", sockets * 10, ours, ok,
             "scale only");
#if defined(_WIN32)
    WSACleanup();
#endif
    return BenchExitCode();
}
