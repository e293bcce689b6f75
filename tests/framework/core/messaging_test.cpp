/*
 * Exercises broadcaster and listener links, the tick timer, the message queue and the frame pacer.
 * Recorder appends "name:code" to a log shared by a test's listeners, so delivery order is checked
 * with one vector comparison. Its onMessage hook lets a test remove or delete objects from inside
 * a delivery, and a Guard taken before a broadcast reports afterwards whether the broadcaster was
 * destroyed. Timer and pacer tests pass explicit millisecond values instead of reading a clock.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "framework/core/PWBroadcaster.h"
#include "framework/core/PWFramePacer.h"
#include "framework/core/PWMessageQueue.h"
#include "framework/core/PWTimer.h"

namespace {

// Records what it hears into a shared log as "name:code".
struct Recorder : PWListener {
    Recorder(const char *n, std::vector<std::string> *l) : name(n), log(l) {}
    void ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *sender) override
    {
        // The bytes are taken high byte first, so a multi-character literal such as 'CtlC' prints
        // as its four characters on compilers that store the first character highest, as the
        // expected logs assume.
        char c[5] = {(char)(code >> 24), (char)(code >> 16), (char)(code >> 8), (char)code, 0};
        log->push_back(name + ":" + c);
        lastArgument = argument;
        lastSender = sender;
        if (onMessage)
            onMessage(this, code, sender);
    }
    std::string name;
    std::vector<std::string> *log;
    void *lastArgument = nullptr;
    PWBroadcaster *lastSender = nullptr;
    // Runs after the message is recorded, letting a test unlink or delete objects while the
    // broadcaster is still delivering.
    void (*onMessage)(Recorder *self, uint32_t code, PWBroadcaster *sender) = nullptr;
};

using Log = std::vector<std::string>;

TEST(Broadcaster, LinksAreKeptOnBothSidesOnce)
{
    Log log;
    PWBroadcaster b;
    Recorder r("r", &log);
    // AddListener returns the listener count: a null listener is not added (0), and adding r twice
    // keeps a single link (1 both times).
    EXPECT_EQ(0, b.AddListener(nullptr));
    EXPECT_EQ(1, b.AddListener(&r));
    EXPECT_EQ(1, b.AddListener(&r));
    EXPECT_EQ(1, b.CountListeners());
    EXPECT_EQ(1, r.CountBroadcasters());
    PWListener *got = nullptr;
    // Listener indexes start at 1, so index 2 is past the end.
    EXPECT_TRUE(b.GetListener(1, &got));
    EXPECT_EQ(&r, got);
    EXPECT_FALSE(b.GetListener(2, &got));
    b.RemoveListener(&r);
    EXPECT_EQ(0, b.CountListeners());
    EXPECT_EQ(0, r.CountBroadcasters());
    b.Broadcast('ping', nullptr, &b);
    EXPECT_TRUE(log.empty());
}

TEST(Broadcaster, DeliversInOrderAndSkipsWhatIsDisabled)
{
    Log log;
    PWBroadcaster b;
    Recorder r1("1", &log), r2("2", &log), r3("3", &log);
    b.AddListener(&r1);
    b.AddListener(&r2);
    b.AddListener(&r3);
    int value = 7;
    b.Broadcast('CtlC', &value, &b);
    EXPECT_EQ((Log{"1:CtlC", "2:CtlC", "3:CtlC"}), log);
    EXPECT_EQ(&value, r3.lastArgument);
    EXPECT_EQ(&b, r3.lastSender);

    log.clear();
    r2.SetEnabled(false);
    b.Broadcast('CtlC', nullptr, nullptr);
    EXPECT_EQ((Log{"1:CtlC", "3:CtlC"}), log);

    log.clear();
    b.Disable();
    EXPECT_FALSE(b.IsEnabled());
    b.Broadcast('CtlC', nullptr, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST(Broadcaster, DyingBroadcasterSaysDieAndUnlinks)
{
    Log log;
    Recorder r1("1", &log), r2("2", &log), off("off", &log);
    PWBroadcaster other;
    other.AddListener(&r1);
    PWBroadcaster *b = new PWBroadcaster;
    b->AddListener(&r1);
    b->AddListener(&off);
    b->AddListener(&r2);
    off.SetEnabled(false);
    PWBroadcaster *dying = b;
    // Deleting b sends '_die' with a null argument and b as sender to the enabled listeners in
    // order. off hears nothing but, like r2, loses its link, while r1 keeps its link to other.
    delete b;
    EXPECT_EQ((Log{"1:_die", "2:_die"}), log);
    EXPECT_EQ(dying, r2.lastSender);
    EXPECT_EQ(nullptr, r2.lastArgument);
    EXPECT_EQ(1, r1.CountBroadcasters());  // still on the other one
    EXPECT_EQ(0, r2.CountBroadcasters());
    EXPECT_EQ(0, off.CountBroadcasters());
}

TEST(Broadcaster, ListenersMayUnlinkDuringDie)
{
    Log log;
    Recorder r1("1", &log), r2("2", &log);
    // r1 unlinks itself while it is being told '_die', and teardown still leaves neither listener
    // linked.
    r1.onMessage = [](Recorder *self, uint32_t, PWBroadcaster *sender) { sender->RemoveListener(self); };
    {
        PWBroadcaster b;
        b.AddListener(&r1);
        b.AddListener(&r2);
    }
    EXPECT_EQ(0, r1.CountBroadcasters());
    EXPECT_EQ(0, r2.CountBroadcasters());
}

TEST(Broadcaster, SelfRemovalMovesTheLastListenerIntoItsPlace)
{
    Log log;
    PWBroadcaster b;
    Recorder r1("1", &log), r2("2", &log), r3("3", &log), r4("4", &log);
    r2.onMessage = [](Recorder *self, uint32_t code, PWBroadcaster *sender) {
        if (code == 'once')
            sender->RemoveListener(self);
    };
    for (Recorder *r : {&r1, &r2, &r3, &r4})
        b.AddListener(r);
    // r2 removes itself during 'once' and r4 moves into slot 2, which the round has already
    // passed, so r4 misses 'once' and comes second in the next round.
    b.Broadcast('once', nullptr, &b);
    // r4 took r2's place and is not called in this round.
    EXPECT_EQ((Log{"1:once", "2:once", "3:once"}), log);
    log.clear();
    b.Broadcast('next', nullptr, &b);
    EXPECT_EQ((Log{"1:next", "4:next", "3:next"}), log);
}

TEST(Broadcaster, ListenerDestroyedFirstLeavesNoLink)
{
    Log log;
    PWBroadcaster b1, b2;
    Recorder keep("k", &log);
    {
        Recorder gone("g", &log);
        b1.AddListener(&gone);
        b2.AddListener(&gone);
        b1.AddListener(&keep);
    }
    EXPECT_EQ(1, b1.CountListeners());
    EXPECT_EQ(0, b2.CountListeners());
    b1.Broadcast('ping', nullptr, nullptr);
    EXPECT_EQ((Log{"k:ping"}), log);
}

// A listener may destroy the broadcaster that calls it, also from a
// broadcast nested in another: the rounds end there, the listeners after it
// hear nothing more, and guards tell the callers.
TEST(Broadcaster, DestroyedByAListenerDuringTheRound)
{
    for (bool nested : {false, true}) {
        Log log;
        Recorder r1("1", &log), killer("k", &log), r3("3", &log);
        PWBroadcaster *b = new PWBroadcaster;
        // Static so that the capture-less lambdas below, stored as plain function pointers, can
        // reach it.
        static PWBroadcaster *victim;
        victim = b;
        r1.onMessage = [](Recorder *, uint32_t code, PWBroadcaster *sender) {
            if (code == 'outr') {
                EXPECT_FALSE(sender->Broadcast('innr', nullptr, sender));
            }
        };
        killer.onMessage = [](Recorder *, uint32_t code, PWBroadcaster *) {
            // victim is cleared before the delete, so the '_die' round that follows, which calls
            // killer again, cannot delete b twice.
            if (code != kPWMessageDie && victim) {
                PWBroadcaster *dying = victim;
                victim = nullptr;
                delete dying;
            }
        };
        b->AddListener(&r1);
        b->AddListener(&killer);
        b->AddListener(&r3);
        {
            PWBroadcaster::Guard guard(b);
            // Without nesting, killer deletes b during 'ping', so r3 never hears 'ping' and the
            // destructor's '_die' reaches all three. With nesting, killer deletes b inside the
            // 'innr' round that r1 starts, both Broadcast calls return false, and killer never
            // hears 'outr'.
            EXPECT_FALSE(b->Broadcast(nested ? 'outr' : 'ping', nullptr, b));
            EXPECT_TRUE(guard.Gone());
        }
        if (nested)
            EXPECT_EQ((Log{"1:outr", "1:innr", "k:innr", "1:_die", "k:_die", "3:_die"}), log);
        else
            EXPECT_EQ((Log{"1:ping", "k:ping", "1:_die", "k:_die", "3:_die"}), log);
        EXPECT_EQ(0, r1.CountBroadcasters());
        EXPECT_EQ(0, r3.CountBroadcasters());
    }
}

// Listeners destroyed during a round, the caller itself or one after it,
// are not called again and leave no link.
TEST(Broadcaster, ListenersDestroyedDuringTheRound)
{
    Log log;
    PWBroadcaster b;
    Recorder r1("1", &log);
    // During 'ping', self deletes later, which is still ahead in the round, and then itself. later
    // is never called, Broadcast returns true because b survives, and only r1 stays linked.
    Recorder *self = new Recorder("self", &log);
    Recorder *later = new Recorder("later", &log);
    static Recorder *doomed;
    doomed = later;
    self->onMessage = [](Recorder *me, uint32_t, PWBroadcaster *) {
        delete doomed;
        delete me;
    };
    b.AddListener(&r1);
    b.AddListener(self);
    b.AddListener(later);
    PWBroadcaster::Guard guard(&b);
    EXPECT_TRUE(b.Broadcast('ping', nullptr, &b));
    EXPECT_FALSE(guard.Gone());
    EXPECT_EQ((Log{"1:ping", "self:ping"}), log);
    EXPECT_EQ(1, b.CountListeners());
}

// ---- timer ----

struct TimerTap : PWListener {
    void ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *sender) override
    {
        EXPECT_EQ(kPWMessageTimer, code);
        EXPECT_EQ(nullptr, sender);
        // The timer sends its message with no sender and the accumulated sum at firing as the
        // argument.
        fired.push_back((int32_t)(intptr_t)argument);
    }
    std::vector<int32_t> fired;
};

TEST(Timer, FiresOnceThePeriodIsExceeded)
{
    PWTimer timer;
    TimerTap tap;
    timer.AddListener(&tap);
    timer.SetPeriod(100);
    // With period 100: the tick at 0 only starts the clock, and 40 and 80 add 40 each. At 120 the
    // sum reaches 120 > 100, so it fires with 120 and restarts at 0. Then 200 adds 80 and 221 adds
    // 21, giving 101, which fires again.
    const struct { int32_t now; bool fires; int32_t accumulated; } kTicks[] = {
        {0, false, 0}, {40, false, 40}, {80, false, 80}, {120, true, 0}, {200, false, 80}, {221, true, 0},
    };
    for (const auto &t : kTicks) {
        SCOPED_TRACE(t.now);
        EXPECT_EQ(t.fires, timer.Tick(t.now));
        EXPECT_EQ(t.accumulated, timer.Accumulated());
    }
    EXPECT_EQ((std::vector<int32_t>{120, 101}), tap.fired);
    EXPECT_DOUBLE_EQ(0.221, timer.TotalSeconds());

    // A period of exactly the sum does not fire: it must be exceeded.
    PWTimer exact;
    exact.SetPeriod(100);
    exact.Tick(0);
    // A sum of 100 equals the period and does not fire; one more millisecond makes 101.
    EXPECT_FALSE(exact.Tick(100));
    EXPECT_TRUE(exact.Tick(101));
}

TEST(Timer, FirstTickIsAStartAndResetStartsAgain)
{
    PWTimer timer;
    timer.SetPeriod(100);
    // The first tick only sets the start, so 5060 gives 60 and 5120 gives 120, which fires. After
    // Reset, the tick at 90000 is a start again and adds nothing.
    EXPECT_FALSE(timer.Tick(5000));
    EXPECT_EQ(0, timer.Accumulated());
    EXPECT_FALSE(timer.Tick(5060));
    EXPECT_TRUE(timer.Tick(5120));
    EXPECT_DOUBLE_EQ(0.12, timer.TotalSeconds());
    timer.Tick(5150);
    timer.Reset();
    EXPECT_EQ(0, timer.Accumulated());
    EXPECT_EQ(0.0, timer.TotalSeconds());
    EXPECT_FALSE(timer.Tick(90000));
    EXPECT_EQ(0, timer.Accumulated());
}

TEST(Timer, PeriodZeroNeverFires)
{
    PWTimer timer;
    TimerTap tap;
    timer.AddListener(&tap);
    // Ticks come at 0, 997, ..., 99700. The first starts the clock and the other 100 add 997 each,
    // 99700 in all.
    for (int32_t now = 0; now <= 100000; now += 997)
        EXPECT_FALSE(timer.Tick(now));
    EXPECT_TRUE(tap.fired.empty());
    EXPECT_EQ(99700, timer.Accumulated());
    EXPECT_DOUBLE_EQ(99.7, timer.Seconds());
}

TEST(Timer, BackwardStepsAndOverlongStepsAreReplaced)
{
    PWTimer timer;
    timer.Tick(1000);
    timer.Tick(900);  // backwards: the rounded smoothed step, 20 at first
    EXPECT_EQ(20, timer.Accumulated());
    timer.SetMaxStep(100);
    timer.SetFallbackStep(7);
    // The step from 900 to 1000 is 100, not below the maximum, so the fallback 7 is added to the
    // 20. The step to 1099 is 99 and counts as it is, giving 126.
    timer.Tick(1000);  // 100 is not below the maximum
    EXPECT_EQ(27, timer.Accumulated());
    timer.Tick(1099);
    EXPECT_EQ(126, timer.Accumulated());
}

TEST(Timer, SmoothingEvensStepsOnceTwoSecondsHavePassed)
{
    PWTimer timer;
    EXPECT_FALSE(timer.IsSmoothing());
    timer.SetSmoothing(4);
    EXPECT_TRUE(timer.IsSmoothing());
    timer.SetSmoothing(-3);
    EXPECT_FALSE(timer.IsSmoothing());
    timer.SetSmoothing(1);  // factor 0.5

    int32_t now = 0;
    timer.Tick(now);
    // Alternating steps of 10 and 30: raw until 2000 ms, then the smoothed
    // step with its fraction carried over.
    for (int i = 0; i < 102; ++i) {
        now += (i & 1) ? 30 : 10;
        timer.Tick(now);
    }
    std::vector<int32_t> steps;
    for (int i = 0; i < 40; ++i) {
        now += (i & 1) ? 30 : 10;
        const int32_t last = timer.Accumulated();
        timer.Tick(now);
        steps.push_back(timer.Accumulated() - last);
    }
    // The smoothed step swings between about 16.7 and 23.3, never to 10 or 30.
    for (int32_t s : steps) {
        EXPECT_GE(s, 15);
        EXPECT_LE(s, 24);
    }
    // A backward tick adds the rounded smoothed step; SetSmoothing restarts it at 20.
    timer.SetSmoothing(2);
    const int32_t last = timer.Accumulated();
    timer.Tick(now - 50);
    EXPECT_EQ(20, timer.Accumulated() - last);
}

TEST(Timer, AnOverflowingSumFires)
{
    PWTimer timer;
    TimerTap tap;
    timer.AddListener(&tap);
    timer.Tick(0);
    timer.Tick(2147483000);
    // No period is set; 2147483000 + 1296 exceeds INT32_MAX, so the sum wraps negative, fires with
    // that value and restarts at 0.
    EXPECT_TRUE(timer.Tick(-2147483000));  // the wrapped clock's step: 1296
    ASSERT_EQ(1u, tap.fired.size());
    EXPECT_LT(tap.fired[0], 0);
    EXPECT_EQ(0, timer.Accumulated());
}

// ---- message queue ----

struct Counted : PWObject {
    // Counts its own destruction through fDeaths, so a test sees when the queue deletes a posted
    // object.
    explicit Counted(int *deaths) : fDeaths(deaths) {}
    ~Counted() override { ++*fDeaths; }
    int *fDeaths;
};

TEST(MessageQueue, FirstInFirstOutAndOwnership)
{
    int deaths = 0;
    PWMessageQueue q;
    EXPECT_FALSE(q.HasMessages());
    EXPECT_FALSE(q.Get(nullptr, nullptr, nullptr, nullptr, nullptr));
    Counted *a = new Counted(&deaths), *b = new Counted(&deaths);
    q.Post('one ', 1, -1, a, b);
    q.Post('two ', 2, -2, nullptr, nullptr);
    EXPECT_TRUE(q.HasMessages());

    uint32_t code = 0;
    int32_t i1 = 0, i2 = 0;
    PWObject *o2 = nullptr;
    // The out-pointer for the first object is null, so Get deletes a. b is handed to the caller,
    // who then owns it.
    ASSERT_TRUE(q.Get(&code, &i1, &i2, nullptr, &o2));
    EXPECT_EQ((uint32_t)'one ', code);
    EXPECT_EQ(1, i1);
    EXPECT_EQ(-1, i2);
    EXPECT_EQ(1, deaths);  // object 1 had no taker
    EXPECT_EQ(b, o2);
    delete o2;

    ASSERT_TRUE(q.Get(&code, nullptr, &i2, nullptr, nullptr));
    EXPECT_EQ((uint32_t)'two ', code);
    EXPECT_EQ(-2, i2);
    EXPECT_FALSE(q.HasMessages());

    // Posting after emptying works, and Clear and the destructor delete.
    q.Post('thr ', 0, 0, new Counted(&deaths), nullptr);
    q.Clear();
    // Clear deletes the pending object; destroying q2 deletes both of its objects, giving 5.
    EXPECT_EQ(3, deaths);
    {
        PWMessageQueue q2;
        q2.Post('fou ', 0, 0, new Counted(&deaths), new Counted(&deaths));
    }
    EXPECT_EQ(5, deaths);
}

// ---- frame pacer ----

TEST(FramePacer, LongGapsAndBadSamplesChangeOnlyTheTime)
{
    PWFramePacer p;
    EXPECT_EQ(5, p.Delay());
    p.Update(1500, 10);  // gap 1500 from 0
    p.Update(1510, 0);   // no work
    p.Update(1515, 8);   // gap shorter than the work
    // The long gap, the zero-work sample and the gap shorter than its work all leave rate, work,
    // correction and delay at these values.
    EXPECT_EQ(30.0f, p.MeasuredRate());
    EXPECT_EQ(20.0f, p.SmoothedWork());
    EXPECT_EQ(0.0f, p.Correction());
    EXPECT_EQ(5, p.Delay());
    p.SetTargetRate(0);
    // A target rate of 0 is raised to 0.001.
    EXPECT_EQ(0.001f, p.TargetRate());
}

TEST(FramePacer, SettlesOnTheTargetRate)
{
    // A simulated loop: each frame works 10 ms, then waits the delay.
    PWFramePacer p;
    p.SetTargetRate(50);
    int32_t now = 100;
    // A rate of 50 means a 20 ms frame, so with 10 ms of work the pacer has to settle on a delay
    // near 10.
    for (int i = 0; i < 2000; ++i) {
        now += 10;
        p.Update(now, 10);
        now += p.Delay();
    }
    EXPECT_NEAR(50.0, p.MeasuredRate(), 2.0);
    EXPECT_NEAR(10.0, p.SmoothedWork(), 0.01);

    // Work beyond the frame time leaves no wait.
    for (int i = 0; i < 100; ++i) {
        now += 40;
        p.Update(now, 40);
    }
    // 40 ms of work already exceeds the 20 ms frame, so nothing is left to wait.
    EXPECT_EQ(0, p.Delay());
}

}  // namespace
