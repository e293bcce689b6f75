// Publishing, browsing and resolving through "DNSSD.DLL": the stand-in
// library in <build>/platform/dnssd, whose daemon is the peer that
// dnssd_standin_test.py runs on 127.0.0.1.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "framework/net/PWServiceDiscovery.h"
#include "tests/tools/pwhang.h"

namespace {

// Every wait below is bounded by kBound, so a test whose condition never comes true fails at the
// bound rather than stalling the whole run.
constexpr DWORD kBound = kPWHangGuardMs;  // only a hang runs into it
const char kType[] = "_pwtest._tcp";

// One command to the peer; its one-line answer.
std::string Control(const std::string &command)
{
    // Control opens a fresh TCP connection to the peer for each command, on loopback at the port
    // named by PW_DNSSD_PEER_PORT, so no state is kept between commands on this side.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)atoi(getenv("PW_DNSSD_PEER_PORT")));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // When connect fails the answer stays empty, so every comparison against "OK" or a listing
    // fails plainly; the socket is closed on both paths.
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
        // The peer reads tab-separated fields behind a "CTL" word, ended by a newline; "ADD", the
        // type, the name and the port are fields in that order.
        const std::string line = "CTL\t" + command + "\n";
        send(s, line.data(), (int)line.size(), 0);
        char c;
        // One byte at a time up to the newline, which is dropped; a closed connection (recv not
        // returning 1) or 4096 bytes also end the answer, so a peer that never sends a newline
        // cannot keep this loop reading.
        while (answer.size() < 4096 && recv(s, &c, 1, 0) == 1 && c != '\n')
            answer += c;
    }
    closesocket(s);
    return answer;
}

// Polls pred every 10 ms and gives up once more than kBound ms have passed; the DWORD subtraction
// stays right even when GetTickCount wraps past zero.
template <class Pred> bool WaitUntil(Pred pred)
{
    const DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > kBound)
            return false;
        Sleep(10);
    }
    return true;
}

// Browse notices come from the library's thread while the test thread counts them, so fHeard is
// guarded by fLock; only resolved notices with a PWString argument carry a name, the rest record
// an empty one.
class Recorder : public PWListener {
public:
    void ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *) override
    {
        std::string name;
        if (code == kPWMessageServiceResolved && argument)
            name = static_cast<PWString *>(argument)->Text();
        std::lock_guard<std::mutex> hold(fLock);
        fHeard.emplace_back(code, name);
    }
    // Each comparison adds 0 or 1, so this is the number of notices heard with that code.
    int Count(uint32_t code)
    {
        std::lock_guard<std::mutex> hold(fLock);
        int n = 0;
        for (const auto &h : fHeard)
            n += h.first == code;
        return n;
    }

private:
    std::mutex fLock;
    std::vector<std::pair<uint32_t, std::string>> fHeard;
};

// Listing positions start at 1 and the loop ends at the first one GetServiceName refuses; with
// "Player" and "Taken" listed, 1 and 2 succeed, 3 fails and the result is {"Player", "Taken"}.
std::vector<std::string> Names(PWServiceDirectory &directory)
{
    std::vector<std::string> names;
    PWString name;
    for (int32_t i = 1; directory.GetServiceName(i, &name); ++i)
        names.push_back(name.Text());
    return names;
}

TEST(DNSSD, TheLibraryIsBound)
{
    // main points the DLL search at the platform directory; this checks that the library was found
    // there, which the tests below rely on to reach the peer.
    ASSERT_TRUE(PWDNSSDLibrary::Get()->IsLoaded());
}

TEST(DNSSD, PublishBrowseAndRename)
{
    PWServicePublisher publisher;
    // Register returns 0 while the answer is still pending; State moves from kPWErrPending to 0 or
    // an error once the peer replies, and Flag hands back the 7 given here.
    ASSERT_EQ(0, publisher.Register("Player", kType, "", 4242, 7));
    ASSERT_TRUE(WaitUntil([&] { return publisher.State() != kPWErrPending; }));
    EXPECT_EQ(0, publisher.State());
    EXPECT_TRUE(publisher.IsRegistered());
    EXPECT_EQ(7u, publisher.Flag());
    // The peer's LIST answer is the type's registered names joined by tabs; "Taken" is one the
    // peer already holds.
    EXPECT_EQ("Player\tTaken", Control(std::string("LIST\t") + kType));

    Recorder heard;
    PWServiceDirectory directory;
    directory.AddListener(&heard);
    ASSERT_EQ(0, directory.Browse(kType, ""));
    EXPECT_TRUE(directory.IsBrowsing());
    // Two replies, the first with more coming: one change. The notice follows
    // the listing's update, so wait for both.
    ASSERT_TRUE(WaitUntil([&] {
        return directory.CountServices() == 2 && heard.Count(kPWMessageServiceListChanged) > 0;
    }));
    // Exactly one change notice for the two replies shows that the reply marked as having more
    // coming did not send one of its own.
    EXPECT_EQ(1, heard.Count(kPWMessageServiceListChanged));
    EXPECT_EQ((std::vector<std::string>{"Player", "Taken"}), Names(directory));

    // Rename(2) names the service "Player (3)", the same numbering FormatServiceName shows below,
    // and the directory follows the peer's report of it.
    EXPECT_EQ(0, publisher.Rename(2));
    EXPECT_STREQ("Player (3)", publisher.RegisteredName().Text());
    ASSERT_TRUE(WaitUntil([&] { return Names(directory) == std::vector<std::string>{"Player (3)", "Taken"}; }));
    EXPECT_EQ("Player (3)\tTaken", Control(std::string("LIST\t") + kType));

    // Another machine's service comes and goes.
    EXPECT_EQ("OK", Control(std::string("ADD\t") + kType + "\tapple\t99"));
    ASSERT_TRUE(WaitUntil([&] { return directory.CountServices() == 3; }));
    // "apple" comes before "Player" although a capital P sorts before a lowercase a byte-wise, so
    // the listing's order ignores case.
    EXPECT_EQ("apple", Names(directory)[0]);
    PWString domain;
    // The lookup by "APPLE" finds "apple", so domain lookups ignore case too.
    EXPECT_TRUE(directory.GetServiceDomain("APPLE", &domain));
    EXPECT_STREQ("local.", domain.Text());
    EXPECT_EQ("OK", Control(std::string("REMOVE\t") + kType + "\tapple"));
    ASSERT_TRUE(WaitUntil([&] { return directory.CountServices() == 2; }));

    publisher.Stop();
    EXPECT_FALSE(publisher.IsRegistered());
    // After Stop the publisher reports kPWErrBadState, not 0; the peer then reports the removal,
    // leaving only "Taken" listed.
    EXPECT_EQ(kPWErrBadState, publisher.State());
    ASSERT_TRUE(WaitUntil([&] { return Names(directory) == std::vector<std::string>{"Taken"}; }));
    directory.StopBrowsing();
    EXPECT_FALSE(directory.IsBrowsing());
}

TEST(DNSSD, NameConflictAndRefusal)
{
    PWServicePublisher publisher;
    // The peer holds "Taken"; "taken" still conflicts, so the peer compares names without regard
    // to case.
    ASSERT_EQ(0, publisher.Register("taken", kType, "", 1, 0));
    ASSERT_TRUE(WaitUntil([&] { return publisher.State() != kPWErrPending; }));
    EXPECT_EQ(kPWErrNameConflict, publisher.State());
    // A free name under the base's numbering.
    EXPECT_EQ(0, publisher.Rename(1));
    ASSERT_TRUE(WaitUntil([&] { return publisher.State() != kPWErrPending; }));
    EXPECT_EQ(0, publisher.State());
    // Rename(1) gives the base name with " (2)", the first free one here.
    EXPECT_STREQ("taken (2)", publisher.RegisteredName().Text());
    publisher.Stop();
}

TEST(DNSSD, FormatServiceName)
{
    const struct {
        int32_t n;
        const char *text;
    } cases[] = {{0, "Player"}, {1, "Player (2)"}, {2, "Player (3)"}, {-4, "Player"}, {41, "Player (42)"}};
    // A count of 0 or below gives the bare name; any n from 1 up appends " (n+1)", so 41 gives
    // "Player (42)".
    for (const auto &c : cases) {
        PWString out;
        PWServicePublisher::FormatServiceName("Player", c.n, &out);
        EXPECT_STREQ(c.text, out.Text()) << c.n;
    }
}

TEST(DNSSD, ResolveBeforeListingAndMaximumAge)
{
    // "deck" is added at the peer before browsing starts, so the first listing holds it beside
    // "Taken": two services.
    EXPECT_EQ("OK", Control(std::string("ADD\t") + kType + "\tdeck\t8080"));
    Recorder heard;
    PWServiceDirectory directory;
    // With resolving before listing, a name is counted only once it is resolved, which is why
    // GetResolved can be asked right after the count reaches 2 with no further wait.
    directory.SetResolveBeforeListing(true);
    directory.AddListener(&heard);
    ASSERT_EQ(0, directory.Browse(kType, ""));
    ASSERT_TRUE(WaitUntil([&] { return directory.CountServices() == 2; }));
    PWHostRecord host;
    uint32_t port = 0;
    PWDateTime resolved;
    ASSERT_TRUE(directory.GetResolved("deck", &host, &port, &resolved));
    // The host record holds four bytes and then, from offset 4, the host name as NUL-ended text.
    EXPECT_EQ(0, memcmp(host.fBytes, "4444", 4));
    EXPECT_STREQ("peer-host.local.", reinterpret_cast<const char *>(host.fBytes + 4));
    EXPECT_EQ(8080u, port);

    // A name not in the listing is refused with kPWErrFileNotFound before anything is asked of the
    // peer.
    EXPECT_EQ(kPWErrFileNotFound, directory.Resolve("nobody", 0, nullptr, false));

    // Resolved ten seconds ago; at most thirty seconds old is fresh enough.
    PWDateTime earlier = resolved;
    // Ten seconds back within the day, borrowing a day when it goes negative: fSeconds 5 becomes
    // -5, then 86395 with fDay one less.
    earlier.fSeconds -= 10;
    if (earlier.fSeconds < 0) {
        earlier.fSeconds += 86400;
        earlier.fDay -= 1;
    }
    // Port 8081 is stored with the older time, so a port of 8080 read later shows that the peer
    // was asked again and its answer replaced the stored record.
    ASSERT_TRUE(directory.SetResolved("deck", host, 8081, earlier));
    // COUNT RESOLVE answers the peer's number of resolve requests as decimal text; the same text
    // after the call means the ten-second-old record was fresh enough for a limit of 30.
    const std::string before = Control("COUNT\tRESOLVE");
    EXPECT_EQ(0, directory.Resolve("deck", 30, nullptr, false));
    EXPECT_EQ(before, Control("COUNT\tRESOLVE"));
    // Five seconds is too old: asked again, synchronously.
    EXPECT_EQ(0, directory.Resolve("deck", 5, nullptr, false));
    // A limit of 5 seconds is exceeded by the ten-second age, so exactly one more request reaches
    // the peer before Resolve returns.
    EXPECT_EQ(std::to_string(atoi(before.c_str()) + 1), Control("COUNT\tRESOLVE"));
    ASSERT_TRUE(directory.GetResolved("deck", nullptr, &port, nullptr));
    EXPECT_EQ(8080u, port);

    // A failing resolve forgets the host.
    EXPECT_EQ("OK", Control("INJECT\tREPLY\tRESOLVE\t-65537"));
    // The injected error makes the peer fail the next resolve reply; the directory then drops the
    // stored host rather than keeping the old one.
    EXPECT_NE(0, directory.Resolve("deck", 0, nullptr, false));
    EXPECT_FALSE(directory.GetResolved("deck", nullptr, nullptr, nullptr));
    EXPECT_EQ("OK", Control(std::string("REMOVE\t") + kType + "\tdeck"));
    // Removing "deck" at the peer leaves only "Taken", so later tests start from the same listing.
    ASSERT_TRUE(WaitUntil([&] { return directory.CountServices() == 1; }));
}

TEST(DNSSD, RefusedOperationsFallBackToTheLocalRegistry)
{
    // The peer refuses the next register request; Register still returns 0 because it falls back
    // to the machine-local registry, which is why the peer's LIST stays empty.
    EXPECT_EQ("OK", Control("INJECT\tREQUEST\tREGISTER\t-65553"));
    PWServicePublisher publisher;
    ASSERT_EQ(0, publisher.Register("local one", "_pwlocal._tcp", "", 77, 0));
    EXPECT_EQ("", Control("LIST\t_pwlocal._tcp"));
    PWServiceSlot slot;
    // Find reads the slot the fallback wrote, with the port given to Register.
    EXPECT_EQ(0, PWLocalServiceRegistry::Find("local one", "_pwlocal._tcp", &slot));
    EXPECT_EQ(77u, slot.fPort);

    EXPECT_EQ("OK", Control("INJECT\tREQUEST\tRESOLVE\t-65553"));
    PWServiceResolver resolver;
    // The resolve request is refused the same way, and the resolver answers from the local
    // registry at once, so GetResult already has the port.
    EXPECT_EQ(0, resolver.Start("local one", "_pwlocal._tcp", "", true));
    uint32_t port = 0;
    EXPECT_EQ(0, resolver.GetResult(nullptr, &port));
    EXPECT_EQ(77u, port);
}

// A reply the peer holds back keeps the resolver pending until Stop, which
// ends the blocked call and the thread.
TEST(DNSSD, StopEndsAPendingResolve)
{
    // The peer holds back its resolve replies until told otherwise at the end of this test.
    EXPECT_EQ("OK", Control("DELAY\tRESOLVE\t3000"));
    PWServiceResolver resolver;
    EXPECT_EQ(kPWErrPending, resolver.Start("Taken", kType, "", true));
    resolver.Stop();
    // Once stopped the resolver has no result and says kPWErrBadState; null out pointers are
    // accepted here.
    EXPECT_EQ(kPWErrBadState, resolver.GetResult(nullptr, nullptr));
    // Holding replies back is switched off again so later tests get prompt answers.
    EXPECT_EQ("OK", Control("DELAY\tRESOLVE\t0"));
}

TEST(DNSSD, DeallocatingEndsABlockedProcessResult)
{
    struct Call {
        // No reply is expected for this type, so the callback does nothing.
        static void PW_DNSSD_API Browsed(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char *,
                                         const char *, const char *, void *)
        {
        }
        static DWORD WINAPI Process(void *ref)
        {
            // ProcessResult's error code becomes the thread's exit code, read below.
            return (DWORD)PWDNSServiceProcessResult(static_cast<DNSServiceRef>(ref));
        }
    };
    DNSServiceRef ref = nullptr;
    // Browsing a type nobody publishes gives ProcessResult nothing to deliver.
    ASSERT_EQ(0, PWDNSServiceBrowse(&ref, 0, 0, "_empty._tcp", "", Call::Browsed, nullptr));
    HANDLE thread = CreateThread(nullptr, 0, Call::Process, ref, 0, nullptr);
    // Nothing to report: the call blocks.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 200));
    // Deallocating the ref from this thread is what must release the blocked call; kBound limits
    // the wait if it does not.
    PWDNSServiceRefDeallocate(ref);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, kBound));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    // A nonzero exit code means ProcessResult returned an error, not success, after the ref went
    // away.
    EXPECT_NE(0, (int32_t)code);
    CloseHandle(thread);
}

// A listener still busy with a reply on the browse thread when the
// directory is stopped and destroyed must finish before the directory goes.
TEST(DNSSD, DestroyedRightAfterStopBrowsingWithAReplyInFlight)
{
    // Slow signals entered on its first change notice and then sleeps 300 ms, so the directory is
    // stopped and deleted while that call is still running; sawDestroyed records whether deletion
    // finished before the call did.
    struct Slow : PWListener {
        // Manual-reset, so the test's wait sees the event even when it was set before the wait
        // began.
        HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> destroyed{false};
        std::atomic<bool> sawDestroyed{false};
        std::atomic<int> calls{0};
        void ReceiveMessage(uint32_t code, void *, PWBroadcaster *) override
        {
            if (code != kPWMessageServiceListChanged)
                return;
            ++calls;
            SetEvent(entered);
            Sleep(300);
            if (destroyed)
                sawDestroyed = true;
        }
    } slow;
    PWServiceDirectory *directory = new PWServiceDirectory();
    directory->AddListener(&slow);
    ASSERT_EQ(0, directory->Browse(kType, ""));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(slow.entered, kBound));
    directory->StopBrowsing();
    // The delete must wait for the listener call in progress; were it to return first, destroyed
    // would be set during the sleep and sawDestroyed would turn true.
    delete directory;
    slow.destroyed = true;
    // Longer than the listener's 300 ms sleep, so a call still running has finished before the
    // checks.
    Sleep(400);
    EXPECT_FALSE(slow.sawDestroyed);
    // One call only: no change notice reaches the listener after StopBrowsing.
    EXPECT_EQ(1, slow.calls);
    CloseHandle(slow.entered);
}

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    WSADATA data;
    // Winsock must be started before any test calls Control.
    WSAStartup(MAKEWORD(2, 2), &data);
    // The stand-in lies where only this program looks for it.
    char path[MAX_PATH];
    // The executable's own path; cutting it at the last backslash leaves its directory.
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    *strrchr(path, '\\') = 0;
    // The platform directory beside this program's own directory is where DNSSD.DLL is to be
    // found.
    strcat(path, "\\..\\platform\\dnssd");
    // Added to the DLL search path before any test loads the library.
    SetDllDirectoryA(path);
    const int result = RUN_ALL_TESTS();
    // Framework objects kept for shutdown are deleted after every test has run and before Winsock
    // is cleaned up.
    PWObject::DeleteShutdownObjects();
    WSACleanup();
    return result;
}
