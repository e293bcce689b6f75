// The machine-local registry across processes (service_peer children under
// the same wineserver), and the directory and resolver falling back to it:
// this program finds no "DNSSD.DLL".
#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/net/PWServiceDiscovery.h"
#include "tests/tools/pwhang.h"

// The framework's own, not the platform's two-argument one.
#undef GetComputerName

namespace {

// Every wait in this program is bounded by kBound, so a hang ends as a failure instead of stopping
// the run.
constexpr DWORD kBound = kPWHangGuardMs;  // only a hang runs into it

// The process id in the type keeps each run's slots apart from those of any other run under the
// same server; "two" in process 1234 gives "_two1234._tcp".
std::string UniqueType(const char *what)
{
    char text[128];
    snprintf(text, sizeof(text), "_%s%lu._tcp", what, (unsigned long)GetCurrentProcessId());
    return text;
}

// The file name after the last backslash is replaced, so the peer is taken from the directory this
// test runs from.
std::string PeerPath()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char *slash = strrchr(path, '\\');
    strcpy(slash + 1, "service_peer.exe");
    return path;
}

// A child process; killed at the end unless it ended.
struct Peer {
    PROCESS_INFORMATION info = {};
    HANDLE ready = nullptr, quit = nullptr;
    // Both named events exist before the child starts; the child's CreateEventA with the same
    // names opens them, so a "ready" it sets is never lost.
    Peer(const std::string &arguments, const std::string &tag)
    {
        ready = CreateEventA(nullptr, TRUE, FALSE, (tag + " ready").c_str());
        quit = CreateEventA(nullptr, TRUE, FALSE, (tag + " quit").c_str());
        // The path is quoted in case it has spaces; the command is passed as a writable buffer
        // because CreateProcessA may modify it.
        std::string command = "\"" + PeerPath() + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            ADD_FAILURE() << "cannot start " << command;
    }
    bool WaitReady()
    {
        // Either the ready event or the child's exit ends the wait, and only ready counts as
        // success, so a child that exits early (code 2 on a failed publish) fails fast.
        HANDLE both[2] = {ready, info.hProcess};
        return WaitForMultipleObjects(2, both, FALSE, kBound) == WAIT_OBJECT_0;
    }
    bool Quit()
    {
        // True only when the child exits within the bound with code 0, so a failed withdrawal or a
        // hang shows up here.
        SetEvent(quit);
        DWORD code = 1;
        return WaitForSingleObject(info.hProcess, kBound) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(info.hProcess, &code) && code == 0;
    }
    // A child still running is killed with code 9 and awaited, so no peer outlives its test even
    // after a failed assertion.
    ~Peer()
    {
        if (info.hProcess) {
            if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(info.hProcess, 9);
            WaitForSingleObject(info.hProcess, kBound);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        CloseHandle(ready);
        CloseHandle(quit);
    }
};

// One notice as heard; more is true when the broadcaster argument was non-null, which the first
// test checks for the earlier of two added names and not the later one.
struct Heard {
    uint32_t code;
    std::string name;
    bool more;
};

// Records notices from any thread and wakes a waiter.
class Recorder : public PWListener {
public:
    // Auto-reset: each notice sets it once and wakes one WaitFor, which checks again.
    Recorder() : fEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~Recorder() override { CloseHandle(fEvent); }
    void ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *sender) override
    {
        // Notices with code 0 are not recorded.
        if (code == 0)
            return;
        std::string name;
        // Only added, removed and resolved notices carry a name, and only when their argument is
        // non-null; the others record an empty name.
        if ((code == kPWMessageServiceAdded || code == kPWMessageServiceRemoved ||
             code == kPWMessageServiceResolved) && argument)
            name = static_cast<PWString *>(argument)->Text();
        {
            std::lock_guard<std::mutex> hold(fLock);
            fHeard.push_back({code, name, sender != nullptr});
        }
        SetEvent(fEvent);
    }
    // A copy taken under the lock, so predicates read it without holding fLock while notices keep
    // arriving.
    std::vector<Heard> Snapshot()
    {
        std::lock_guard<std::mutex> hold(fLock);
        return fHeard;
    }
    // Waits until pred holds of what was heard.
    template <class Pred> bool WaitFor(Pred pred)
    {
        // Checks pred on each wake or every 50 ms at most, since a notice may come between the
        // check and the wait; false once kBound has passed.
        const DWORD start = GetTickCount();
        while (!pred(Snapshot())) {
            if (GetTickCount() - start > kBound)
                return false;
            WaitForSingleObject(fEvent, 50);
        }
        return true;
    }

private:
    HANDLE fEvent;
    std::mutex fLock;
    std::vector<Heard> fHeard;
};

// Each match adds 0 or 1: the number of notices with that code and exactly that name.
int Count(const std::vector<Heard> &heard, uint32_t code, const std::string &name)
{
    int n = 0;
    for (const Heard &h : heard)
        n += h.code == code && h.name == name;
    return n;
}

// The heard list is ignored; notices only wake the wait, and the directory's own count decides.
bool WaitListed(Recorder &heard, PWServiceDirectory &directory, int count)
{
    return heard.WaitFor([&](const std::vector<Heard> &) { return directory.CountServices() == count; });
}

// A directory browsing a type, and what it has told.
struct Browser {
    Recorder heard;
    PWServiceDirectory directory;
    PWErrorCode browsing;
    // The listener is added before Browse so the first notices are not missed; Browse's result is
    // kept for the test to assert, as a constructor cannot.
    explicit Browser(const std::string &type)
    {
        directory.AddListener(&heard);
        browsing = directory.Browse(type.c_str(), "");
    }
    bool WaitListed(int count) { return ::WaitListed(heard, directory, count); }
};

// A directory whose watcher, once it has listed the gated name, stays in
// that report until released: a listener busy with something of its own.
class GatedDirectory : public PWServiceDirectory {
public:
    // Both events are manual-reset, so once set they stay set for every later wait.
    explicit GatedDirectory(const char *gate)
        : inside(CreateEventA(nullptr, TRUE, FALSE, nullptr)), release(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          fGate(gate)
    {
    }
    // release is set first, so a watcher still held in ServiceFound returns before StopBrowsing
    // waits for it and before the handles are closed.
    ~GatedDirectory() override
    {
        SetEvent(release);
        StopBrowsing();
        CloseHandle(inside);
        CloseHandle(release);
    }
    // The base call comes first, so the name is already listed while the watcher is held; clearing
    // fGate makes the hold happen once, and kBound limits it.
    void ServiceFound(const char *name, const char *domain, bool added, bool moreComing) override
    {
        PWServiceDirectory::ServiceFound(name, domain, added, moreComing);
        if (added && !fGate.empty() && fGate == name) {
            fGate.clear();
            SetEvent(inside);
            WaitForSingleObject(release, kBound);
        }
    }

    HANDLE inside;   // set once the watcher is held
    HANDLE release;  // lets it go on

private:
    std::string fGate;  // the watcher's own once browsing
};

// Runs the jobs on threads of their own at once; false when one has not
// returned within the bound.
bool RunTogether(std::vector<std::function<void()>> jobs)
{
    // Each thread runs the std::function at its own place in jobs, which lives until this function
    // returns.
    struct Thunk {
        static DWORD WINAPI Main(void *job)
        {
            (*static_cast<std::function<void()> *>(job))();
            return 0;
        }
    };
    std::vector<HANDLE> threads;
    for (std::function<void()> &job : jobs)
        threads.push_back(CreateThread(nullptr, 0, Thunk::Main, &job, 0, nullptr));
    // With wait-all set, WAIT_OBJECT_0 comes only when every thread has ended; the tests pass four
    // jobs at most, well under the 64 handles one wait can take.
    const bool ended =
        WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, kBound) == WAIT_OBJECT_0;
    for (HANDLE thread : threads)
        CloseHandle(thread);
    return ended;
}

TEST(LocalRegistry, TwoPeersAreListedSortedWithMoreComing)
{
    const std::string type = UniqueType("two");
    const std::string tag = type + " peer";
    // "beta" is published first and "Alpha" second; the tags are quoted on the command line
    // because they contain spaces.
    Peer first("publish " + type + " beta 4001 \"" + tag + "1\"", tag + "1");
    ASSERT_TRUE(first.WaitReady());
    Peer second("publish " + type + " Alpha 4002 \"" + tag + "2\"", tag + "2");
    ASSERT_TRUE(second.WaitReady());

    // The slots in publishing order: 0 and 1.
    PWServiceSlot slot;
    // Find matches "BETA" to "beta" regardless of case and hands back the stored spelling.
    ASSERT_EQ(0, PWLocalServiceRegistry::Find("BETA", type.c_str(), &slot));
    EXPECT_EQ(4001u, slot.fPort);
    EXPECT_STREQ("beta", slot.fName);
    EXPECT_EQ(kPWErrNoSuchName, PWLocalServiceRegistry::Find("gamma", type.c_str(), &slot));

    Recorder registryHeard, directoryHeard;
    PWLocalServiceRegistry watcher;
    watcher.AddListener(&registryHeard);
    ASSERT_EQ(0, watcher.SetType(type.c_str()));
    ASSERT_EQ(0, watcher.StartWatching());
    // The watcher reports in slot order, "beta" before "Alpha", with more set on all but the last
    // of the scan.
    ASSERT_TRUE(registryHeard.WaitFor([](const std::vector<Heard> &h) { return h.size() >= 2; }));
    std::vector<Heard> heard = registryHeard.Snapshot();
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ(kPWMessageServiceAdded, heard[0].code);
    EXPECT_EQ("beta", heard[0].name);
    EXPECT_TRUE(heard[0].more);
    EXPECT_EQ("Alpha", heard[1].name);
    EXPECT_FALSE(heard[1].more);

    PWServiceDirectory directory;
    directory.AddListener(&directoryHeard);
    ASSERT_EQ(0, directory.Browse(type.c_str(), ""));
    ASSERT_TRUE(directoryHeard.WaitFor(
        [](const std::vector<Heard> &h) { return !h.empty(); }));
    // Both arrive in one scan: one list change.
    EXPECT_EQ(kPWMessageServiceListChanged, directoryHeard.Snapshot()[0].code);
    // The directory sorts ignoring case, so "Alpha" is first though "beta" holds the lower slot.
    ASSERT_EQ(2, directory.CountServices());
    PWString name;
    EXPECT_TRUE(directory.GetServiceName(1, &name));
    EXPECT_STREQ("Alpha", name.Text());
    EXPECT_TRUE(directory.GetServiceName(2, &name));
    EXPECT_STREQ("beta", name.Text());
    // The domain lookup by "alpha" also ignores case; fallback names all get
    // kPWLocalServiceDomain.
    EXPECT_TRUE(directory.GetServiceDomain("alpha", &name));
    EXPECT_STREQ(kPWLocalServiceDomain, name.Text());

    // Resolving falls back to the registry: the port from the slot.
    EXPECT_EQ(kPWErrFileNotFound, directory.Resolve("gamma", 0, nullptr, false));
    // With no library, Resolve reads the slot: port 4002, and one resolved notice named "Alpha".
    EXPECT_EQ(0, directory.Resolve("Alpha", 0, nullptr, false));
    PWHostRecord host;
    uint32_t port = 0;
    EXPECT_TRUE(directory.GetResolved("Alpha", &host, &port, nullptr));
    EXPECT_EQ(4002u, port);
    EXPECT_EQ(1, Count(directoryHeard.Snapshot(), kPWMessageServiceResolved, "Alpha"));

    // The withdrawal reaches every watcher.
    ASSERT_TRUE(first.Quit());
    // The withdrawal removes the slot, and both the watcher and the directory see it.
    EXPECT_TRUE(registryHeard.WaitFor(
        [](const std::vector<Heard> &h) { return Count(h, kPWMessageServiceRemoved, "beta") == 1; }));
    EXPECT_TRUE(WaitListed(directoryHeard, directory, 1));
    EXPECT_TRUE(directory.GetServiceName(1, &name));
    EXPECT_STREQ("Alpha", name.Text());
    EXPECT_EQ(kPWErrNoSuchName, PWLocalServiceRegistry::Find("beta", type.c_str(), &slot));
    directory.StopBrowsing();
    EXPECT_FALSE(directory.IsBrowsing());
}

TEST(LocalRegistry, SixSlotsAndNoMore)
{
    const std::string type = UniqueType("six");
    // Seven registries of one type, for six slots.
    PWLocalServiceRegistry registries[7];
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(0, registries[i].SetType(type.c_str()));
        EXPECT_EQ(0, registries[i].Publish(("svc" + std::to_string(i)).c_str(), 100 + i));
        EXPECT_TRUE(registries[i].IsPublished());
    }
    ASSERT_EQ(0, registries[6].SetType(type.c_str()));
    // The seventh publication fails while all six slots are taken, and nothing of it is findable.
    EXPECT_NE(0, registries[6].Publish("seventh", 7));
    EXPECT_FALSE(registries[6].IsPublished());
    EXPECT_EQ(kPWErrNoSuchName, PWLocalServiceRegistry::Find("seventh", type.c_str(), nullptr));

    // A withdrawn slot is free again at once: nobody kept it open.
    registries[2].Withdraw();
    // The slot freed by registries[2] is reused at once for "seventh".
    EXPECT_EQ(0, registries[6].Publish("seventh", 7));
    PWServiceSlot slot;
    EXPECT_EQ(0, PWLocalServiceRegistry::Find("SEVENTH", type.c_str(), &slot));
    EXPECT_EQ(7u, slot.fPort);

    // An empty name, or a registry with no type set, is refused with kPWErrParameter.
    EXPECT_EQ(kPWErrParameter, registries[0].Publish("", 1));
    PWLocalServiceRegistry untyped;
    EXPECT_EQ(kPWErrParameter, untyped.Publish("x", 1));
    EXPECT_EQ(kPWErrParameter, untyped.StartWatching());
}

TEST(LocalRegistry, ASharedNameStaysListedWhileAnyPublisherHasIt)
{
    const std::string type = UniqueType("shared");
    // "Shared" and "shared" differ only in case, and the directory lists them as one name.
    PWLocalServiceRegistry first, second, marker;
    for (PWLocalServiceRegistry *registry : {&first, &second, &marker})
        ASSERT_EQ(0, registry->SetType(type.c_str()));
    ASSERT_EQ(0, first.Publish("Shared", 1));
    ASSERT_EQ(0, second.Publish("shared", 2));

    Browser browser(type);
    ASSERT_EQ(0, browser.browsing);
    PWServiceDirectory &directory = browser.directory;
    ASSERT_TRUE(browser.WaitListed(1));

    // One of the two withdraws. A name published after it shows that the
    // directory's watcher has scanned past the withdrawal.
    first.Withdraw();
    ASSERT_EQ(0, marker.Publish("marker", 3));
    ASSERT_TRUE(browser.heard.WaitFor(
        [&](const std::vector<Heard> &) { return directory.GetServiceDomain("marker", nullptr); }));
    // The listing holds "marker" and the shared name, which stays listed because the second
    // publisher still has it.
    ASSERT_EQ(2, directory.CountServices());
    PWString name;
    EXPECT_TRUE(directory.GetServiceName(2, &name));
    // The shared name is still listed as "Shared", the spelling of the publisher that has already
    // withdrawn.
    EXPECT_STREQ("Shared", name.Text());

    // The last one withdraws: the name goes.
    second.Withdraw();
    // With the last publisher gone the shared name leaves the listing, and only "marker" is left.
    ASSERT_TRUE(browser.WaitListed(1));
    EXPECT_TRUE(directory.GetServiceName(1, &name));
    EXPECT_STREQ("marker", name.Text());
    directory.StopBrowsing();
}

TEST(LocalRegistry, ANameOver255BytesIsRefused)
{
    const std::string type = UniqueType("long");
    // 255 bytes: 127 two-byte characters and one more byte.
    std::string longest;
    // 127 two-byte pairs make 254 bytes, and the "x" makes 255.
    for (int i = 0; i < 127; ++i)
        longest += "\xC3\xA9";
    longest += "x";
    ASSERT_EQ(255u, longest.size());
    PWLocalServiceRegistry registry;
    ASSERT_EQ(0, registry.SetType(type.c_str()));
    // Exactly 255 bytes are accepted.
    EXPECT_EQ(0, registry.Publish(longest.c_str(), 1));
    PWServiceSlot slot;
    EXPECT_EQ(0, PWLocalServiceRegistry::Find(longest.c_str(), type.c_str(), &slot));
    EXPECT_EQ(1u, slot.fPort);

    // 257 bytes are refused, and the name published before is withdrawn too: the registry is no
    // longer published and Find no longer finds it.
    EXPECT_EQ(kPWErrNameTooLong, registry.Publish((longest + "\xC3\xA9").c_str(), 2));
    EXPECT_FALSE(registry.IsPublished());
    EXPECT_EQ(kPWErrNoSuchName, PWLocalServiceRegistry::Find(longest.c_str(), type.c_str(), nullptr));
    PWServicePublisher publisher;
    // The publisher refuses 256 bytes the same way and keeps no name.
    EXPECT_EQ(kPWErrNameTooLong, publisher.Register((longest + "y").c_str(), type.c_str(), "", 3, 0));
    EXPECT_FALSE(publisher.IsRegistered());
    EXPECT_TRUE(publisher.RegisteredName().IsEmpty());
}

TEST(LocalRegistry, AForeignSlotIsReadWithinItsBytes)
{
    const std::string type = UniqueType("raw");
    // A slot written by some other program, with no NUL in its name.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(PWServiceSlot),
                                        ("PWZeroconf " + type + " - 3").c_str());
    ASSERT_NE(nullptr, mapping);
    // The mapping is named as the registry names its slots for this type; the watcher reporting it
    // below shows it is read as one.
    char *view = static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(PWServiceSlot)));
    ASSERT_NE(nullptr, view);
    // Every byte is 'x', the name field has no NUL, and the rest of the slot is 'x' too.
    memset(view, 'x', sizeof(PWServiceSlot));

    Recorder heard;
    PWLocalServiceRegistry watcher;
    watcher.AddListener(&heard);
    ASSERT_EQ(0, watcher.SetType(type.c_str()));
    ASSERT_EQ(0, watcher.StartWatching());
    ASSERT_TRUE(heard.WaitFor([](const std::vector<Heard> &h) { return !h.empty(); }));
    // The name is read as exactly 255 bytes, so the read stops at the field's end.
    EXPECT_EQ(std::string(255, 'x'), heard.Snapshot()[0].name);
    PWServiceSlot slot;
    // Find matches 255 'X' against 255 'x', ignoring case.
    EXPECT_EQ(0, PWLocalServiceRegistry::Find(std::string(255, 'X').c_str(), type.c_str(), &slot));
    watcher.StopWatching();
    EXPECT_FALSE(watcher.IsWatching());
    // The view is unmapped only after the watcher has stopped reading slots.
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

TEST(LocalRegistry, AKilledHolderOfTheMutexBlocksNobody)
{
    const std::string type = UniqueType("kill");
    const std::string tag = type + " holder";
    Peer holder("hold " + type + " \"" + tag + "\"", tag);
    ASSERT_TRUE(holder.WaitReady());
    // The holder dies owning the type's mutex; Windows hands the next waiter an abandoned mutex,
    // which the registry must still take.
    TerminateProcess(holder.info.hProcess, 9);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder.info.hProcess, kBound));

    PWServicePublisher publisher;
    // No DNSSD.DLL here, so Register publishes in the local registry and State is already 0, with
    // no pending phase.
    ASSERT_EQ(0, publisher.Register("after", type.c_str(), "", 5150, 0));
    EXPECT_TRUE(publisher.IsRegistered());
    EXPECT_EQ(0, publisher.State());
    PWServiceResolver resolver;
    // With false as the last argument, Start answers at once from the slot, found here by "AFTER"
    // ignoring case.
    EXPECT_EQ(0, resolver.Start("AFTER", type.c_str(), "", false));
    PWHostRecord host;
    uint32_t port = 0;
    EXPECT_EQ(0, resolver.GetResult(&host, &port));
    EXPECT_EQ(5150u, port);
    EXPECT_EQ(0, memcmp(host.fBytes, "1111", 4));

    // Renaming republishes under the new name.
    EXPECT_EQ(0, publisher.Rename(2));
    // The old name is withdrawn and the new one, "after (3)", published.
    EXPECT_STREQ("after (3)", publisher.RegisteredName().Text());
    EXPECT_EQ(kPWErrNoSuchName, PWLocalServiceRegistry::Find("after", type.c_str(), nullptr));
    EXPECT_EQ(0, PWLocalServiceRegistry::Find("after (3)", type.c_str(), nullptr));
    publisher.Stop();
    EXPECT_FALSE(publisher.IsRegistered());
    // A stopped publisher cannot be renamed: kPWErrFailed.
    EXPECT_EQ(kPWErrFailed, publisher.Rename(1));
    // The stopped publisher's name is gone, so the resolver finds nothing.
    EXPECT_EQ(kPWErrNoSuchName, resolver.Start("after (3)", type.c_str(), "", false));
}

TEST(LocalRegistry, AWithdrawalWhileTheWatcherIsBusyReachesIt)
{
    const std::string type = UniqueType("busy");
    const std::string tag = type + " peer";
    Peer peer("publish " + type + " gone 4100 \"" + tag + "\"", tag);
    ASSERT_TRUE(peer.WaitReady());

    Recorder heard;
    // The watcher is held inside its report of "gone".
    GatedDirectory directory("gone");
    directory.AddListener(&heard);
    ASSERT_EQ(0, directory.Browse(type.c_str(), ""));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(directory.inside, kBound));
    // The publisher withdraws while the watcher is still reporting the name,
    // not waiting for news; nothing changes after.
    ASSERT_TRUE(peer.Quit());
    // The publisher has already withdrawn while the watcher was held, before it could wait for
    // news.
    SetEvent(directory.release);
    // Zero names listed means the withdrawal during the hold was still noticed.
    EXPECT_TRUE(WaitListed(heard, directory, 0));
}

TEST(LocalRegistry, FindingWhileAWatcherReportsDoesNotWaitForIt)
{
    const std::string type = UniqueType("order");
    PWLocalServiceRegistry one, two;
    ASSERT_EQ(0, one.SetType(type.c_str()));
    ASSERT_EQ(0, two.SetType(type.c_str()));
    ASSERT_EQ(0, one.Publish("one", 1));
    ASSERT_EQ(0, two.Publish("two", 2));

    // The first scan reports "one" with more coming and stays there; the
    // directory's resolving holds its lock while it finds the service in
    // the registry, which the rest of that scan then needs.
    Recorder heard;
    GatedDirectory directory("one");
    directory.AddListener(&heard);
    ASSERT_EQ(0, directory.Browse(type.c_str(), ""));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(directory.inside, kBound));
    PWErrorCode resolved = kPWErrBadState;
    // Resolve runs on a thread of its own, so were it to wait for the held watcher, RunTogether
    // returns false after kBound instead of hanging the test.
    ASSERT_TRUE(RunTogether({[&] { resolved = directory.Resolve("one", 0, nullptr, false); }}));
    EXPECT_EQ(0, resolved);
    SetEvent(directory.release);
    // Once released, the scan goes on and lists "two" too.
    EXPECT_TRUE(WaitListed(heard, directory, 2));
    uint32_t port = 0;
    EXPECT_TRUE(directory.GetResolved("one", nullptr, &port, nullptr));
    EXPECT_EQ(1u, port);
}

TEST(LocalRegistry, ALiveHolderOfTheMutexGivesTimeouts)
{
    const std::string type = UniqueType("held");
    const std::string tag = type + " holder";
    PWLocalServiceRegistry early, late;
    ASSERT_EQ(0, early.SetType(type.c_str()));
    ASSERT_EQ(0, late.SetType(type.c_str()));
    ASSERT_EQ(0, early.Publish("early", 1));
    Browser browser(type);
    ASSERT_EQ(0, browser.browsing);
    PWServiceDirectory &directory = browser.directory;
    ASSERT_TRUE(browser.WaitListed(1));

    // The holder takes the mutex only after "early" is listed.
    Peer holder("hold " + type + " \"" + tag + "\"", tag);
    ASSERT_TRUE(holder.WaitReady());
    // Side by side, so that the test waits for the holder once.
    PWErrorCode found = 0, published = 0, resolved = 0;
    // All four calls wait on the held mutex at the same time, so the holder is waited for once
    // rather than four times over.
    ASSERT_TRUE(RunTogether({
        [&] { found = PWLocalServiceRegistry::Find("early", type.c_str(), nullptr); },
        [&] { published = late.Publish("late", 2); },
        [&] { resolved = directory.Resolve("early", 0, nullptr, false); },
        [&] { early.Withdraw(); },
    }));
    // Find, Publish and Resolve each give up with kPWErrTimeout; Withdraw returns nothing to
    // check.
    EXPECT_EQ(kPWErrTimeout, found);
    EXPECT_EQ(kPWErrTimeout, published);
    EXPECT_EQ(kPWErrTimeout, resolved);
    EXPECT_FALSE(late.IsPublished());
    // early counts itself unpublished at once, though the browser loses the name only after the
    // holder lets go.
    EXPECT_FALSE(early.IsPublished());

    // Once the holder lets go, the watcher that waited for it sees the
    // withdrawal, and publishing works again.
    ASSERT_TRUE(holder.Quit());
    // The waiting watcher now sees the withdrawal and lists nothing.
    EXPECT_TRUE(browser.WaitListed(0));
    EXPECT_EQ(kPWErrNoSuchName, PWLocalServiceRegistry::Find("early", type.c_str(), nullptr));
    // Publishing works again and "late" is listed.
    EXPECT_EQ(0, late.Publish("late", 2));
    EXPECT_TRUE(browser.WaitListed(1));
    directory.StopBrowsing();
}

TEST(LocalRegistry, SixPublishersChurningLeaveEveryWatcherRight)
{
    // Five peers publish and withdraw their names over and over beside one
    // that stays, so that all six slots are in use at times; two watchers
    // and a finder run meanwhile. None may miss the last withdrawals.
    const std::string type = UniqueType("churn");
    PWLocalServiceRegistry stay;
    ASSERT_EQ(0, stay.SetType(type.c_str()));
    ASSERT_EQ(0, stay.Publish("stay", 6));
    Browser first(type), second(type);
    ASSERT_EQ(0, first.browsing);
    ASSERT_EQ(0, second.browsing);
    std::vector<std::unique_ptr<Peer>> peers;
    // Each peer publishes and withdraws its own name 20 times; nobody waits on their tag events.
    for (int i = 0; i < 5; ++i)
        peers.emplace_back(new Peer("churn " + type + " churn" + std::to_string(i) + " 20", type + std::to_string(i)));
    int findFailures = 0;
    const DWORD start = GetTickCount();
    for (const std::unique_ptr<Peer> &peer : peers) {
        // Between 1 ms checks of the peer, "stay" is looked up; every failed Find counts. The
        // deadline runs from the first peer's start for all five.
        while (WaitForSingleObject(peer->info.hProcess, 1) == WAIT_TIMEOUT && GetTickCount() - start < kBound)
            findFailures += PWLocalServiceRegistry::Find("stay", type.c_str(), nullptr) != 0;
        DWORD code = 1;
        // Any code but 0 fails, 3 being a failed publish in the peer.
        EXPECT_TRUE(GetExitCodeProcess(peer->info.hProcess, &code) && code == 0) << code;
    }
    EXPECT_EQ(0, findFailures);
    for (Browser *browser : {&first, &second}) {
        // Both watchers must end with "stay" alone listed.
        EXPECT_TRUE(browser->WaitListed(1));
        PWString name;
        EXPECT_TRUE(browser->directory.GetServiceName(1, &name));
        EXPECT_STREQ("stay", name.Text());
    }
}

TEST(DNSSDBinding, WithoutTheLibraryTheForwardersSayNotInitialized)
{
    DNSServiceRef ref = nullptr;
    // No library was found, so each forwarder answers kDNSServiceErr_NotInitialized.
    EXPECT_EQ(kDNSServiceErr_NotInitialized,
              PWDNSServiceBrowse(&ref, 0, 0, "_x._tcp", "", nullptr, nullptr));
    EXPECT_EQ(kDNSServiceErr_NotInitialized, PWDNSServiceProcessResult(nullptr));
    // Deallocating a null ref is accepted and returns nothing.
    PWDNSServiceRefDeallocate(nullptr);
    EXPECT_FALSE(PWDNSSDLibrary::Get()->IsLoaded());
    // fFailed shows that loading was tried and failed, not that it was never tried.
    EXPECT_TRUE(PWDNSSDLibrary::Get()->fFailed);
    PWString name;
    // The framework's GetComputerName, not the platform macro undone at the top, fills a PWString.
    GetComputerName(&name);
    EXPECT_FALSE(name.IsEmpty());
}

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Framework objects kept for shutdown are deleted once all tests have run.
    PWObject::DeleteShutdownObjects();
    return result;
}
