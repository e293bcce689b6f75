// The script console under Wine: its lines and their life on an injected
// clock, drawing through real GDI text, printing what a session brings, and
// a software port's frame showing it as the 'cons' overlay.
#include <windows.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWLog.h"
#include "framework/net/PWSessionListener.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWSoftwarePort.h"
#include "hosting/PWQueuedSession.h"
#include "hosting/PWScriptConsole.h"
#include "tests/graphics/port_test_support.h"
#include "tests/tools/pwhang.h"

namespace {

std::vector<std::string> Lines(const PWScriptConsole &console)
{
    std::vector<std::string> lines;
    for (int32_t i = 1; i <= console.LineCount(); i++)
        lines.emplace_back(console.Line(i)->Text(), (size_t)console.Line(i)->Length());
    return lines;
}

struct Console : PWScriptConsole {
    explicit Console(PWTimer *clock, void *context = nullptr, PWVisualCallback callback = nullptr)
        : PWScriptConsole(clock, context, callback)
    {
    }
    using PWScriptConsole::SetShowNames;
    using PWScriptConsole::ExpiryCapacity;
};

TEST(ScriptConsole, WritesMakeLines)
{
    struct Step {
        const char *text;
        int length;
        bool flush;
    };
    struct {
        std::vector<Step> steps;
        std::vector<std::string> lines;
        int32_t stampRise;
    } cases[] = {
        {{{"ab", -1, false}, {"cd", -1, true}}, {"abcd", ""}, 2},
        {{{"a\r\nb", -1, false}}, {"a", "", "b"}, 1},
        {{{nullptr, 0, true}}, {"", ""}, 0},
        {{{"x\0y", 3, false}, {"zz", 1, false}}, {"xz"}, 2},
        {{{"\n", -1, false}, {"", 0, false}}, {"", ""}, 1},
    };
    PWTimer clock;
    for (const auto &c : cases) {
        Console console(&clock);
        const int32_t stamp = console.ChangeStamp();
        for (const Step &s : c.steps)
            EXPECT_EQ(console.Write(s.text, s.length, s.flush), 0);
        EXPECT_EQ(Lines(console), c.lines) << c.steps[0].text;
        EXPECT_EQ(console.ChangeStamp() - stamp, c.stampRise) << c.steps[0].text;
    }
}

TEST(ScriptConsole, ExtentFollowsLinesAndWidestLine)
{
    PWTimer clock;
    Console console(&clock);
    PWRect r = {1, 1, 1, 1};
    console.GetExtent(&r);
    EXPECT_EQ(r.right, 0);
    console.Write("ab", -1, false);
    console.Write("cd", -1, true);
    console.GetExtent(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 32);
    EXPECT_EQ(r.bottom, 27);
}

TEST(ScriptConsole, LinesExpireOnTheClock)
{
    PWTimer clock;
    clock.Tick(0);
    Console console(&clock);
    console.Write("one\ntwo\nthree", -1, false);
    clock.Tick(19000);
    EXPECT_FALSE(console.ExpireLines());
    console.Write("!", -1, false);  // the last line lives on
    clock.Tick(20500);
    const int32_t stamp = console.ChangeStamp();
    EXPECT_TRUE(console.ExpireLines());
    EXPECT_EQ(Lines(console), (std::vector<std::string>{"three!"}));
    EXPECT_EQ(console.ChangeStamp(), stamp + 2);
    clock.Tick(60000);
    EXPECT_FALSE(console.ExpireLines());  // one line always stays
    // Refreshed lines get a full life again; a line that never had text is
    // expired at once.
    console.Write("a", -1, true);
    clock.Tick(61000);
    console.RefreshLines();
    clock.Tick(100000);
    console.Write(nullptr, 0, true);
    EXPECT_TRUE(console.ExpireLines());
    EXPECT_EQ(Lines(console), (std::vector<std::string>{""}));
}

TEST(ScriptConsole, AFloodOfLinesExpiresWhileTheConsoleAnswers)
{
    PWTimer clock;
    clock.Tick(0);
    Console console(&clock);
    // A later line stops the expiry of those after it.
    console.Write("a\nb\n", -1, false);
    clock.Tick(10000);
    console.Write("c", -1, true);
    clock.Tick(25000);
    EXPECT_TRUE(console.ExpireLines());
    EXPECT_EQ(Lines(console), (std::vector<std::string>{"c", ""}));

    // Half a million lines. Removing them one at a time from the front took
    // most of a minute, all under the lock.
    const int32_t kLines = 500000;
    std::string flood;
    for (int32_t i = 0; i < kLines; ++i)
        flood += "line " + std::to_string(i) + "\n";
    console.Write(flood.data(), (int)flood.size(), false);
    ASSERT_EQ(kLines + 2, console.LineCount());
    clock.Tick(60000);
    const int32_t stamp = console.ChangeStamp();
    std::thread expirer([&] { console.ExpireLines(); });
    // The stamp moves under the lock once lines have gone (read without it,
    // as a port reads it).
    const auto start = std::chrono::steady_clock::now();
    while (console.ChangeStamp() == stamp && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kPWHangGuardMs))
        Sleep(1);
    EXPECT_NE(console.ChangeStamp(), stamp);
    // Another thread's write gets the lock while the flood goes, not after
    // it: the bound is far beyond any real wait.
    std::future<int> late = std::async(std::launch::async, [&] { return console.Write("late", -1, false); });
    EXPECT_EQ(std::future_status::ready, late.wait_for(std::chrono::seconds(15)));
    expirer.join();
    EXPECT_EQ(0, late.get());
    EXPECT_EQ(Lines(console), (std::vector<std::string>{"late"}));
    EXPECT_EQ(console.ChangeStamp(), stamp + kLines + 1 + 1);
}

// A million lines written one at a time move the expiry list's block a few
// dozen times, not every few lines (each move copies it on this heap).
TEST(ScriptConsole, LinesWrittenOneByOneGrowTheExpiryListGeometrically)
{
    PWTimer clock;
    clock.Tick(0);
    Console console(&clock);
    const int32_t kLines = 1000000;
    int32_t moves = 0;
    int32_t capacity = console.ExpiryCapacity();
    for (int32_t i = 0; i < kLines && moves < 100; ++i) {
        console.Write("line\n", 5, false);
        if (console.ExpiryCapacity() != capacity) {
            ++moves;
            capacity = console.ExpiryCapacity();
        }
    }
    EXPECT_LT(moves, 100);
    if (moves >= 100)
        return;
    ASSERT_EQ(kLines + 1, console.LineCount());
    EXPECT_EQ("line", std::string(console.Line(kLines)->Text()));
    clock.Tick(25000);
    EXPECT_TRUE(console.ExpireLines());
    EXPECT_EQ(Lines(console), (std::vector<std::string>{""}));
}

// Rows of an image that hold some bright pixel.
std::vector<bool> LitRows(PWDIBImage *image)
{
    const PWPixMap *map = image->GetPixMap();
    std::vector<bool> rows((size_t)map->height);
    for (int y = 0; y < map->height; y++)
        for (int x = 0; x < map->width; x++)
            if ((*reinterpret_cast<const uint32_t *>(image->PixelAddress(x, y)) & 0xFF) > 0x80)
                rows[(size_t)y] = true;
    return rows;
}

TEST(ScriptConsole, DrawShowsTheNewestLinesTwelvePixelsApart)
{
    PWTimer clock;
    Console console(&clock);
    console.Write("1\n2\n3\nWWWW\nW", -1, false);
    PWDIBImage *image = SolidImage(120, 30, 0xFF000000);
    PWRect area = {0, 0, 1, 1};
    EXPECT_EQ(console.Draw(image, &area), 0);
    const std::vector<bool> rows = LitRows(image);
    // Two rows of text: lines 4 and 5, from y = 3 and y = 15.
    int firstLit = -1, lastLit = -1;
    for (int y = 0; y < 30; y++)
        if (rows[(size_t)y]) {
            if (firstLit < 0)
                firstLit = y;
            lastLit = y;
        }
    EXPECT_GE(firstLit, 3);
    EXPECT_LT(firstLit, 15);
    EXPECT_GE(lastLit, 15);
    EXPECT_EQ(area.bottom, 24);
    EXPECT_GT(area.right, 6);
    // Hidden, nothing is drawn and the area stays.
    console.SetVisible(false);
    PWDIBImage *blank = SolidImage(120, 30, 0xFF000000);
    PWRect kept = {0, 0, 1, 1};
    console.Draw(blank, &kept);
    EXPECT_EQ(kept.right, 1);
    for (bool lit : LitRows(blank))
        EXPECT_FALSE(lit);
    image->Release();
    blank->Release();
}

TEST(ScriptConsole, PairsPrintByTheirId)
{
    struct {
        int32_t id;
        const char *key, *value;
        bool names;
        std::vector<std::string> lines;
    } cases[] = {
        {99, "k", "v", false, {"v"}},
        {100, "k", "v", false, {"v", ""}},
        {256, "k", "v", false, {""}},
        {256, "k", "v", true, {"k=v", ""}},
        {270, "key", "v", true, {"key", ""}},
        {253, "k", "v", true, {""}},
        {7, "k", "val", false, {"[7] val", ""}},
        {-3, "k", "x", false, {"[-3] x", ""}},
    };
    PWTimer clock;
    for (const auto &c : cases) {
        Console console(&clock);
        console.SetShowNames(c.names);
        console.Write("", 0, false);
        PWSessionPairRecord pair = {};
        pair.id = c.id;
        pair.key = c.key;
        pair.keyLength = (int32_t)strlen(c.key);
        pair.value = c.value;
        pair.valueLength = (int32_t)strlen(c.value);
        console.OnPair(pair, 0);
        EXPECT_EQ(Lines(console), c.lines) << c.id;
    }
}

TEST(ScriptConsole, LogSinkGoesToTheNewestConsole)
{
    PWTimer clock;
    Console *first = new Console(&clock);
    EXPECT_EQ(PWGetLogSink(), static_cast<PWTextSink *>(first));
    Console second(&clock);
    EXPECT_EQ(PWGetLogSink(), static_cast<PWTextSink *>(&second));
    delete first;
    EXPECT_EQ(PWGetLogSink(), static_cast<PWTextSink *>(&second));
}

// Threads log to the console while consoles come and go: each one leaves the
// log before any part a writer uses is gone.
TEST(ScriptConsole, ConsolesComeAndGoWhileThreadsLogToThem)
{
    PWTimer clock;
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 3; i++) {
        writers.emplace_back([&] {
            while (!done)
                PWLog(nullptr, 0, kPWLogSink, "entry");
        });
    }
    for (int round = 0; round < 300; round++) {
        Console *older = new Console(&clock);
        Console *newer = new Console(&clock);
        std::this_thread::yield();
        delete older;
        std::this_thread::yield();
        delete newer;
    }
    done = true;
    for (std::thread &t : writers)
        t.join();
    EXPECT_EQ(PWGetLogSink(), nullptr);
}

// ---- end to end: a remote program's stamped texts run on a queued session ----

class QueuedListener : public PWSessionListener {
public:
    PWCommandInterpreter interpreter;
    PWSession *CreateSession() override
    {
        PWQueuedSession *s = new PWQueuedSession();
        s->SetInterpreter(&interpreter);
        return s;
    }
    PWQueuedSession *Server() { return static_cast<PWQueuedSession *>(Sessions().Get(1)); }
};

struct Replies {
    std::vector<std::string> seen;
    static int32_t Callback(void *context, uint32_t code, void *a, void *b)
    {
        const PWSessionBytes *text = static_cast<const PWSessionBytes *>(b);
        static_cast<Replies *>(context)->seen.push_back(std::string(reinterpret_cast<char *>(&code), 4) + " " +
                                                         std::to_string((uintptr_t)a) + " " +
                                                         std::string(text->data, (size_t)text->length));
        return 5;
    }
};

TEST(ScriptConsole, StampedTextsRunOnTimeAndTheirRepliesPrint)
{
    PWTimer clock;
    Replies replies;
    Console console(&clock, &replies, &Replies::Callback);
    QueuedListener listener;
    PWSessionConnector connector;
    listener.Start(1, kPWListenDirect, 1);
    listener.GetConnector(&connector);
    ASSERT_EQ(console.OpenDirect(1, false, &connector), 0);
    PWQueuedSession *server = listener.Server();
    ASSERT_NE(server, nullptr);

    EXPECT_EQ(console.SendText("print(\"a\"); 0:02 print(\"b\");", -1, '+', nullptr, nullptr), 0);
    EXPECT_EQ(console.PendingRequests(), 1);
    server->ProcessJobs(10000);
    server->ProcessJobs(11999);
    server->ProcessJobs(11999);
    EXPECT_EQ(console.PendingRequests(), 1);  // "b" is not due yet
    server->ProcessJobs(12000);
    server->ProcessJobs(12001);
    EXPECT_EQ(console.PendingRequests(), 0);
    EXPECT_EQ(Lines(console), (std::vector<std::string>{"ab"}));

    uint32_t number = 0;
    console.SendText("print(\"c\");", -1, '*', nullptr, &number);
    server->ProcessJobs(13000);
    server->ProcessJobs(13001);
    EXPECT_EQ(replies.seen, (std::vector<std::string>{"ylpR " + std::to_string(number) + " c"}));
    EXPECT_EQ(Lines(console), (std::vector<std::string>{"abc"}));
}

TEST(ScriptConsole, ARefusedRequestIsNotLeftPending)
{
    // Refused by a closed session, by the size cap and by the remote
    // session's full queue: each leaves the count as it was.
    PWTimer clock;
    Console console(&clock);
    EXPECT_EQ(console.SendText("x", -1, '+', nullptr, nullptr), kPWErrSessionClosed);
    EXPECT_EQ(console.PendingRequests(), 0);
    QueuedListener listener;
    PWSessionConnector connector;
    listener.Start(1, kPWListenDirect, 1);
    listener.GetConnector(&connector);
    ASSERT_EQ(console.OpenDirect(1, false, &connector), 0);
    std::string big((size_t)kPWSessionMaxData + 1, 'b');
    EXPECT_EQ(console.SendText(big.data(), (int32_t)big.size(), '+', nullptr, nullptr), kPWErrTooBig);
    EXPECT_EQ(console.PendingRequests(), 0);
    for (int32_t i = 0; i < kPWSessionQueueMaxCount; i++)
        ASSERT_EQ(console.SendText("0;", -1, '+', nullptr, nullptr), 0) << i;
    EXPECT_EQ(console.PendingRequests(), kPWSessionQueueMaxCount);
    uint32_t number = 0;
    EXPECT_EQ(console.SendText("0;", -1, '+', nullptr, &number), kPWErrQuotaExceeded);
    EXPECT_EQ(console.PendingRequests(), kPWSessionQueueMaxCount);
}

TEST(ScriptConsole, SoftwarePortFrameShowsTheConsoleOverlay)
{
    PWTimer clock;
    Console console(&clock);
    console.Write("WWWWWWWW", -1, true);
    console.Write("WWWWWWWW", -1, false);
    PWSoftwarePort port;
    std::vector<uint32_t> pixels(160 * 120, 0);
    PWPixMap map = {32, 160 * 4, 160, 120, reinterpret_cast<uint8_t *>(pixels.data()), nullptr};
    ASSERT_EQ(0, port.SetTarget(&map, nullptr, kPWTargetPixMap, 0, nullptr));
    port.SetClearColor(PWColor32{0, 0, 0, 255});
    PWDIBImage *image = SolidImage(160, 120, 0xFF000040);
    int bright = 0;
    for (int32_t t = 0; t <= 2000 && !bright; t += 100) {
        port.DrawFrame(image, &console, t, 0);
        bright = 0;
        for (int y = 0; y < 120; y++)
            for (int x = 0; x < 160; x++)
                bright += (pixels[(size_t)(y * 160 + x)] & 0xFF00) > 0x8000;
    }
    // White text over the dark blue frame, inside the console's extent.
    EXPECT_GT(bright, 10);
    PWRect extent;
    console.GetExtent(&extent);
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++)
            if ((pixels[(size_t)(y * 160 + x)] & 0xFF00) > 0x8000) {
                EXPECT_TRUE(x < extent.right + 2 && y < extent.bottom + 2) << x << "," << y;
            }
    image->Release();
}

}  // namespace
