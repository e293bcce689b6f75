// Times publishing a service in this process until a watcher in a second
// process has sent 'SAdd' for it, against the least any such hand-over can
// cost: signalling a named event that a thread of the same second process
// waits for, which answers on another. Reports milliseconds per hand-over
// against the bare signal.
//   service_publish_bench [rounds [repeats]]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench/bench_support.h"
#include "framework/net/PWLocalServiceRegistry.h"

namespace {

// Every wait in both processes is bounded by 30000 ms, so a hand-over that never arrives ends the
// run as a failure instead of hanging it.
constexpr DWORD kBound = 30000;

// The name is the type, a space and the role, for example "_bench1234._tcp ack", so parent and
// child, given the same type, reach the same kernel event. Whichever process calls CreateEventA
// first creates it, and the other gets a handle to it. With manual true the event stays signalled
// once set, which is what ready and quit need.
HANDLE Event(const std::string &type, const char *what, bool manual)
{
    return CreateEventA(nullptr, manual, FALSE, (type + " " + what).c_str());
}

// Signals the one auto-reset ack event for both added and removed notices, so each Publish and
// each Withdraw releases exactly one WaitAck in the parent.
class Acknowledger : public PWListener {
public:
    explicit Acknowledger(HANDLE ack) : fAck(ack) {}
    void ReceiveMessage(uint32_t code, void *, PWBroadcaster *) override
    {
        if (code == kPWMessageServiceAdded || code == kPWMessageServiceRemoved)
            SetEvent(fAck);
    }

private:
    HANDLE fAck;
};

// Runs in the spawned process with the type taken from the command line. If the watcher cannot be
// set up it returns 2 without signalling ready, and the parent then sees the process end instead.
int Child(const std::string &type)
{
    HANDLE ack = Event(type, "ack", false);
    HANDLE ping = Event(type, "ping", false);
    HANDLE pong = Event(type, "pong", false);
    HANDLE ready = Event(type, "ready", true);
    HANDLE quit = Event(type, "quit", true);
    Acknowledger acknowledger(ack);
    PWLocalServiceRegistry watcher;
    watcher.AddListener(&acknowledger);
    if (watcher.SetType(type.c_str()) != 0 || watcher.StartWatching() != 0)
        return 2;
    // Set only after StartWatching has succeeded, so the parent's first Publish cannot come before
    // the watcher is running.
    SetEvent(ready);
    HANDLE waits[2] = {quit, ping};
    // Each ping (index 1) gets one pong. Quit, a timeout or a failed wait all end the loop.
    // Because quit is at index 0, it wins when both events are signalled.
    while (WaitForMultipleObjects(2, waits, FALSE, kBound) == WAIT_OBJECT_0 + 1)
        SetEvent(pong);
    watcher.StopWatching();
    return 0;
}

bool WaitAck(HANDLE ack) { return WaitForSingleObject(ack, kBound) == WAIT_OBJECT_0; }

}  // namespace

int main(int argc, char **argv)
{
    // The same executable acts as the watcher when it is started as "<exe> child <type>".
    if (argc == 3 && strcmp(argv[1], "child") == 0)
        return Child(argv[2]);
    const int rounds = argc > 1 ? atoi(argv[1]) : 200;
    const int repeats = argc > 2 ? atoi(argv[2]) : 3;
    char typeText[64];
    // The process id in the type keeps concurrent runs from sharing events or seeing each other's
    // services; pid 1234 gives "_bench1234._tcp".
    snprintf(typeText, sizeof(typeText), "_bench%lu._tcp", (unsigned long)GetCurrentProcessId());
    const std::string type = typeText;
    HANDLE ack = Event(type, "ack", false);
    HANDLE ping = Event(type, "ping", false);
    HANDLE pong = Event(type, "pong", false);
    HANDLE ready = Event(type, "ready", true);
    HANDLE quit = Event(type, "quit", true);

    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" child " + type;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    // CreateProcessA takes a writable command line, hence &command[0] and not c_str().
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        fprintf(stderr, "cannot start the watcher process\n");
        return 1;
    }
    HANDLE started[2] = {ready, child.hProcess};
    // Only WAIT_OBJECT_0 (ready) counts as started. WAIT_OBJECT_0 + 1 means the child exited
    // first, and that, like a timeout, is a failure.
    if (WaitForMultipleObjects(2, started, FALSE, kBound) != WAIT_OBJECT_0) {
        fprintf(stderr, "the watcher process did not start\n");
        return 1;
    }
    PWLocalServiceRegistry publisher;
    publisher.SetType(type.c_str());
    bool ok = true;
    double publishMs = 0;
    double signalMs = 0;
    double callMs = 0;  // of which the Publish call itself
    for (int r = 0; r < repeats && ok; ++r) {
        double total = 0;
        for (int i = 0; i < rounds && ok; ++i) {
            // Only the Publish and its ack are timed. The Withdraw and its ack below are untimed,
            // but they are needed so that each Publish starts with no service and acks stay
            // matched one to one.
            total += BestMilliseconds(1, [&] {
                const auto start = std::chrono::steady_clock::now();
                ok = publisher.Publish("bench service", 4242) == 0;
                // This sums over every round of every repeat and is averaged at the end, unlike
                // the best-of figures.
                callMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                ok = ok && WaitAck(ack);
            });
            publisher.Withdraw();
            ok = ok && WaitAck(ack);
        }
        // Keeps the smallest per-round average across repeats; totals of 50 ms and then 40 ms over
        // 200 rounds give 0.25 and then 0.2, so 0.2 is kept.
        publishMs = r == 0 || total / rounds < publishMs ? total / rounds : publishMs;
        total = BestMilliseconds(1, [&] {
            for (int i = 0; i < rounds && ok; ++i) {
                SetEvent(ping);
                ok = WaitForSingleObject(pong, kBound) == WAIT_OBJECT_0;
            }
        });
        signalMs = r == 0 || total / rounds < signalMs ? total / rounds : signalMs;
    }
    // Quit is manual-reset, so it stays signalled until the child's loop sees it.
    SetEvent(quit);
    WaitForSingleObject(child.hProcess, kBound);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    // The failure is reported only after the child has been told to quit and its handles are
    // closed.
    if (!ok) {
        fprintf(stderr, "a hand-over did not arrive\n");
        return 1;
    }
    printf("Publish call itself: %.3f ms\n", callMs / (rounds * repeats));
    BenchRow("publish to 'SAdd' in another process vs named event", publishMs, signalMs, true);
    PWObject::DeleteShutdownObjects();
    return BenchExitCode();
}
