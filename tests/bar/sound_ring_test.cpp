// The capture ring's arithmetic and the device position, without a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bar/PWSoundInput.h"
#include "framework/core/PWErrorCode.h"

namespace {

TEST(SoundRing, BufferFramesRoundUpToEight)
{
    EXPECT_EQ(PWSoundBufferFrames(22050, 500), 11032);
    EXPECT_EQ(PWSoundBufferFrames(11025, 500), 5512);   // 5512.5 -> 5512, already a multiple
    EXPECT_EQ(PWSoundBufferFrames(44100, 500), 22056);  // 22050 -> 22056
    EXPECT_EQ(PWSoundBufferFrames(8000, 1000), 8000);
    EXPECT_EQ(PWSoundBufferFrames(8000, 0), 0);
}

// The newest run of samples the ring holds whole: 900 behind the write
// position, across the ring's end when the header before was whole, across
// where it ended when it was short; as one run, the header before's last
// samples stand in; and never what the device has written again.
TEST(SoundRing, TheNewestWholeRun)
{
    const struct {
        int32_t length, wrap, position, count;
        bool oneRun;
        int32_t start, got;
    } cases[] = {
        {11032, 11032, 5000, 512, false, 5000 - 512 - 900, 512},
        {11032, 11032, 0, 512, false, 11032 - 512 - 900, 512},  // right after opening: the ring's end
        {11032, 11032, 1000, 512, false, 11032 - 412, 512},     // across the ring's end
        {11032, 11032, 1412, 512, false, 0, 512},
        {11032, 11032, 11031, 11032, false, 11031 - 900 - 10132 + 11032, 10132},  // at most the ring less the lag
        {100, 100, 50, 10, false, 0, 0},                        // a lag longer than the ring: nothing whole
        {0, 0, 5, 1, false, 0, 0},
        // After a header handed back with 8,000 samples.
        {11032, 8000, 1000, 512, false, 8000 - 412, 512},       // across where it ended
        {11032, 8000, 300, 512, false, 8000 - 600 - 512, 512},  // within it
        {11032, 1000, 300, 512, false, 300, 100},               // only what was not written again
        {11032, 800, 300, 512, false, 0, 0},                    // too short to hold any settled sound
        {11032, 1800, 300, 1000, false, 1800 - 600 - 900, 900},  // only what was not written again
        {11032, 1800, 2000, 1000, false, 1100 - 1000, 1000},     // in the header being filled
        // One run, as a block is lent.
        {11032, 11032, 8000, 4410, true, 8000 - 900 - 4410, 4410},
        {11032, 11032, 2198, 4000, true, 11032 - 4000, 4000},   // the ring's last samples stand in
        {11032, 11032, 300, 4000, true, 11032 - 600 - 4000, 4000},
        {11032, 11032, 3000, 50000, true, 0, 11032},            // more than the ring: the whole ring
        {11032, 8000, 2198, 4000, true, 8000 - 4000, 4000},     // the short header's last samples
        {11032, 5000, 2198, 4000, true, 2198, 5000 - 2198},     // no whole block: the longest whole run
        {11032, 5000, 4000, 4000, true, 0, 3100},               // the newer one when it is longer
    };
    for (const auto &c : cases) {
        const PWSoundRun run = PWSoundNewestRun(c.length, c.wrap, c.position, c.count, 900, c.oneRun);
        EXPECT_EQ(run.count, c.got) << c.length << " " << c.wrap << " " << c.position << " " << c.count;
        if (run.count > 0) {
            EXPECT_EQ(run.start, c.start) << c.length << " " << c.wrap << " " << c.position << " " << c.count;
        }
    }
}

// A card and its driver, without a device, its three truths apart: what it
// records (its clock may run off the program's, change its rate, or deliver
// in bursts), when it hands a header back done (as soon as it is full, late,
// short or paired), and readings of its position that misbehave as asked.
// The ring holds, at each sample, which of the device's frames it is, so a
// read's age is measured from the samples themselves.
struct Card {
    int32_t rate = 22050, frameBytes = 2;
    int64_t header = 22064;  // 500 ms at 22050 Hz, mono
    int64_t ppm = 0;         // the card's clock against the program's
    uint32_t start = 0;
    uint32_t countFrom = 0;  // where the driver's 32-bit count starts
    // Recording stops between these times (what comes then is lost).
    uint32_t stopFrom = 0, stopTo = 0;
    int32_t rateTo = 0;      // from rateAt on, the card records at this rate
    uint32_t rateAt = 0;
    uint32_t burstMs = 0;    // its sound comes this many ms at a time
    uint32_t coarseMs = 0;   // its count moves this many ms at a time
    // Headers handed back this late (at random up to it), at the program's
    // next call, once they hold this many bytes, or the first held until
    // the second is full.
    uint32_t lateMs = 0;
    bool randomLate = false, nextCall = false, paired = false;
    int64_t shortBytes = 0;
    int32_t clockStep = 0;   // the program's clock steps by this at clockStepAt
    uint32_t clockStepAt = 0;

    int64_t Frames(uint32_t t) const
    {
        if (burstMs)
            t = t / burstMs * burstMs;
        auto at = [&](uint32_t ms, int32_t r) {
            return (int64_t)((uint64_t)ms * (uint64_t)r * (uint64_t)(1000000 + ppm) / 1000000000u);
        };
        if (rateTo && t > rateAt)
            return at(rateAt, rate) + at(t - rateAt, rateTo);
        return at(t, rate);
    }
    // What it recorded by a time, when it hands headers back at once and
    // never runs out of them.
    int64_t Truth(uint32_t now) const
    {
        const uint32_t t = now - start;
        if (stopTo == 0 || t < stopFrom)
            return Frames(t) * frameBytes;
        if (t < stopTo)
            return Frames(stopFrom) * frameBytes;
        return (Frames(t) - (Frames(stopTo) - Frames(stopFrom))) * frameBytes;
    }
    uint64_t Delivered(uint32_t now) const { return (uint64_t)(Truth(now) / header * header); }
};

// The device behind a Card: two headers over one ring, filled in the order
// they were queued, handed back as the card does, re-queued by the reader.
class Device {
public:
    // The ring starts as a whole header of silence before the first.
    explicit Device(const Card &c) : fCard(c), fLength((int32_t)(c.header / c.frameBytes))
    {
        fFills.push_back({-(int64_t)fLength, fLength, -1});
    }

    // Records up to a time in ms since the start.
    void Advance(uint32_t to)
    {
        for (; fT < to;) {
            ++fT;
            int64_t frames = fCard.Frames(fT) - fProduced;
            fProduced += frames;
            const bool stopped = fCard.stopTo && fT > fCard.stopFrom && fT <= fCard.stopTo;
            while (frames > 0 && !stopped && !fQueue.empty()) {
                Header &h = fHeaders[fQueue.front()];
                const int64_t room = (Capacity() - h.bytes) / fCard.frameBytes;
                const int64_t n = frames < room ? frames : room;
                Write(fQueue.front(), h, n);
                h.bytes += n * fCard.frameBytes;
                fRecorded += n * fCard.frameBytes;
                frames -= n;
                if (h.bytes + fCard.frameBytes > Capacity()) {
                    h.returnAt = fT + (fCard.randomLate ? (uint32_t)(Random() % (fCard.lateMs + 1)) : fCard.lateMs);
                    fHeld.push_back(fQueue.front());
                    fQueue.erase(fQueue.begin());
                }
            }
            if (fCard.coarseMs == 0 || fT % fCard.coarseMs == 0)
                fCount = fRecorded;
            // Handed back in order; paired, only with the one after it.
            const bool pair = fCard.paired && fHeld.size() >= 2;
            while (!fHeld.empty() && !fCard.nextCall && (!fCard.paired || pair)) {
                if (!fCard.paired && fHeaders[fHeld.front()].returnAt > fT)
                    break;
                fHeaders[fHeld.front()].done = true;
                fHeld.erase(fHeld.begin());
            }
        }
    }

    // What the reader does at a call: it counts the headers handed back,
    // in the order the device filled them, and re-queues them.
    struct Call {
        uint64_t delivered, last;
        int32_t done;
    };
    Call Collect()
    {
        Call call = {fDelivered, 0, 0};
        int done = 0;
        for (int k = 0; k < 2; ++k) {
            int first = -1;
            for (int i = 0; i < 2; ++i)
                if (fHeaders[i].done && (first < 0 || fHeaders[i].order < fHeaders[first].order))
                    first = i;
            if (first < 0)
                break;
            Header &h = fHeaders[first];
            call.delivered += (uint64_t)h.bytes;
            call.last = (uint64_t)h.bytes;
            h = Header();
            h.order = ++fOrder;
            fQueue.push_back(first);
            ++done;
        }
        call.done = done;
        fDelivered = call.delivered;
        // A driver that hands them back when the program calls it next.
        if (fCard.nextCall)
            for (int id : fHeld)
                fHeaders[id].done = true;
        if (fCard.nextCall)
            fHeld.clear();
        return call;
    }

    int64_t Recorded() const { return fRecorded; }
    int64_t Count() const { return fCount; }
    // The device's frame at a place in the ring: the newest fill that reached it.
    int64_t At(int32_t i) const
    {
        for (size_t k = fFills.size(); k-- > 0;)
            if (fFills[k].frames > i)
                return fFills[k].first + i;
        return -1;
    }
    int32_t Length() const { return fLength; }
    // Where fillings end in the ring, and its start.
    std::vector<int32_t> Boundaries() const
    {
        std::vector<int32_t> b = {0};
        for (const Fill &f : fFills)
            b.push_back(f.frames);
        return b;
    }

private:
    struct Header {
        int64_t bytes = 0;
        uint32_t returnAt = 0;
        bool done = false;
        uint64_t order = 0;
    };
    // Each filling of a header writes the ring from its start: the frames
    // from `first` on. Fills that a newer one reaches past are forgotten.
    struct Fill {
        int64_t first;
        int32_t frames;
        int header;
    };
    void Write(int id, const Header &h, int64_t frames)
    {
        if (h.bytes == 0)
            fFills.push_back({fRecorded / fCard.frameBytes, 0, id});
        Fill &f = fFills.back();
        f.frames += (int32_t)frames;
        while (fFills.size() > 1 && fFills[fFills.size() - 2].frames <= f.frames)
            fFills.erase(fFills.end() - 2);
    }
    int64_t Capacity() const { return fCard.shortBytes ? fCard.shortBytes : fCard.header; }
    uint64_t Random() { return (fSeed = fSeed * 6364136223846793005ull + 1442695040888963407ull) >> 33; }

    Card fCard;
    int32_t fLength;
    std::vector<Fill> fFills;
    Header fHeaders[2] = {{0, 0, false, 0}, {0, 0, false, 1}};
    std::vector<int> fQueue = {0, 1}, fHeld;
    uint64_t fOrder = 1, fDelivered = 0, fSeed = 7;
    int64_t fRecorded = 0, fProduced = 0, fCount = 0;
    uint32_t fT = 0;
};

// How many frames behind what the device has recorded the newest of a read
// is, as the capture reads the ring; -1 for a seam (frames not one run).
int64_t ReadAge(const Device &device, const PWSoundPosition &position, int32_t count, bool oneRun,
                int64_t *got = nullptr)
{
    const int32_t length = device.Length();
    const PWSoundRun run = PWSoundNewestRun(length, (int32_t)(position.HeaderBefore() / 2),
                                            (int32_t)(position.IntoHeader() / 2 % length), count, kPWSoundReadLag,
                                            oneRun);
    if (got)
        *got = run.count;
    if (run.count < 1)
        return -2;
    // Within one filling the frames run on; a seam can only be where a
    // filling ends or where the run wraps.
    auto at = [&](int32_t k) { return device.At(run.start + k < run.wrap ? run.start + k : run.start + k - run.wrap); };
    for (int32_t boundary : device.Boundaries()) {
        if (boundary >= run.wrap)
            continue;
        const int32_t k = (boundary - run.start + run.wrap) % run.wrap;
        if (k > 0 && k < run.count && at(k) != at(k - 1) + 1)
            return -1;
    }
    const int64_t last = at(run.count - 1);
    if (last - at(0) != run.count - 1)
        return -1;
    return device.Recorded() / 2 - 1 - last;
}

struct Misbehaviour {
    const char *what;
    int64_t jitter = 0;       // every second reading this many bytes back (ahead when negative)
    uint32_t at = 0;          // from this time:
    int64_t step = 0;         // the count steps by this and goes on from there
    bool resetBelow = false;  // the count resets, its next reading 100 bytes below the last
    int64_t once = 0;         // one reading off by this, then right again
    bool noReadings = false;  // the position call fails between `at` and the card's stopTo
};

// Readings every `spacing` ms, `perRead` at a time, for `seconds`: the
// bytes never run ahead of what the card recorded (beyond `slack`, and
// `lead` before they settle), and one second after the last event (the
// misbehaviour, a stop, a change of rate or of the program's clock) they
// are what it recorded (up to `behind` short of it); the reads then end
// 900 samples behind it, and a block lent is one run, never newer.
void Drive(Card card, const Misbehaviour &m, uint32_t spacing, int perRead, uint32_t seconds, int64_t slack = 0,
           int64_t lead = 0, int64_t behind = 0)
{
    SCOPED_TRACE(std::string(m.what) + ", readings " + std::to_string(spacing) + " ms apart");
    Device device(card);
    PWSoundPosition position;
    position.Start(card.rate, card.frameBytes, (uint64_t)card.header, card.start);
    int64_t offset = card.countFrom;
    uint32_t last = 0;
    bool stepped = false, onced = false;
    uint64_t readings = 0;
    int ahead = 0, off = 0, reads = 0;
    std::string first, firstRead;
    uint32_t settled = 0;
    for (uint32_t event : {m.at, card.stopTo, card.rateTo ? card.rateAt : 0, card.clockStep ? card.clockStepAt : 0})
        settled = event > settled ? event : settled;
    settled += 1000;
    for (uint32_t t = spacing; t <= seconds * 1000; t += spacing) {
        const uint32_t now = card.start + t + (card.clockStep && t >= card.clockStepAt ? card.clockStep : 0);
        device.Advance(t);
        const int64_t truth = device.Recorded();
        for (int r = 0; r < perRead; ++r) {
            int64_t reading = device.Count() + offset;
            if (m.at && t >= m.at && !stepped) {
                stepped = true;
                if (m.step)
                    offset += m.step;
                if (m.resetBelow)
                    offset = (int64_t)last - 100 - device.Count();
                reading = device.Count() + offset;
            }
            if (m.once && t >= m.at && !onced) {
                onced = true;
                reading += m.once;
            }
            if (readings++ % 2 == 1)
                reading -= m.jitter;
            last = (uint32_t)reading;
            const bool silent = m.noReadings && t >= m.at && t < card.stopTo;
            const Device::Call call = device.Collect();
            position.Update(call.delivered, call.done, silent ? kPWSoundUnitNone : kPWSoundUnitBytes, last, now,
                            call.last);
            const int64_t bytes = (int64_t)position.Bytes();
            if (bytes > truth + slack + (t < settled ? lead : 0) && !ahead++)
                ADD_FAILURE() << bytes - truth << " bytes ahead at " << t << " ms";
            if (t >= settled && (bytes < truth - slack - behind || bytes > truth + slack) && !off++)
                first = std::to_string(bytes - truth) + " bytes off at " + std::to_string(t) + " ms";
            // The reads as the bar makes them: the samples at the first
            // reading of a request, the block at the last (every 40 ms).
            if (position.Stalled(now) || (r != 0 && r != perRead - 1) || t % 40 >= spacing)
                continue;
            int64_t got = 512, age = kPWSoundReadLag, blockAge = kPWSoundReadLag;
            if (r == 0)
                age = ReadAge(device, position, 512, false, &got);
            if (r == perRead - 1)
                blockAge = ReadAge(device, position, 4410, true);
            std::string bad;
            const int64_t least = kPWSoundReadLag - (slack + (t < settled ? lead : 0)) / 2;
            if ((age >= 0 && age < least) || (blockAge >= 0 && blockAge < least))
                bad = "ahead";
            else if (t >= settled && (got != 512 || age > kPWSoundReadLag + (slack + behind) / 2))
                bad = "off";
            else if (t >= settled && blockAge < 0)
                bad = "a block not whole";
            if (!bad.empty() && !reads++)
                firstRead = bad + " at " + std::to_string(t) + " ms: " + std::to_string(got) + " samples " +
                            std::to_string(age) + " old, the block " + std::to_string(blockAge);
        }
    }
    EXPECT_EQ(off, 0) << "the first " << first;
    EXPECT_EQ(reads, 0) << "reads wrong, the first " << firstRead;
}

// Whatever the readings do, the count is back on what the card recorded
// within a second and never ahead of it; reads come two at a time 40 ms
// apart (25 frames a second), or one every 400 ms, or 120.
TEST(SoundPosition, MisreadingsLeaveNoLastingError)
{
    const Misbehaviour cases[] = {
        {"healthy"},
        {"every second reading 4 bytes back", 4},
        {"every second reading 200 bytes back", 200},
        {"every second reading 1,801 bytes back", 1801},
        {"every second reading 4,000 bytes back", 4000},
        {"every second reading 10^6 bytes back", 1000000},
        {"every second reading 20,000 bytes ahead", -20000},
        {"a step back of 5,000", 0, 5000, -5000},
        {"a step back of 10,000", 0, 5000, -10000},
        {"a step back of 17,000", 0, 5000, -17000},
        {"a step back of 1 s", 0, 5000, -44100},
        {"a step ahead of 2.3 s", 0, 5000, 100000},
        {"a step ahead of 10^9", 0, 5000, 1000000000},
        {"a step ahead of half the count", 0, 5000, 0x80000000ll},
        {"a reset landing just below the last", 0, 5000, 0, true},
        {"one reading 20,000 ahead", 0, 5000, 0, false, 20000},
        {"one reading 20,000 behind", 0, 5000, 0, false, -20000},
    };
    for (const Misbehaviour &m : cases) {
        // Seven instances reading twice a frame, 200 frames a second.
        Drive(Card(), m, 5, 14, 20, 2);  // 5 ms hold 110.25 frames: the clock may place one short
        for (uint32_t spacing : {40u, 120u, 400u}) {
            Drive(Card(), m, spacing, 2, 60);
            Card wrapping;  // a count and a clock that wrap 3 and 4 s in
            wrapping.start = 0xFFFFF000u;
            wrapping.countFrom = 0xFFFDF000u;
            Drive(wrapping, m, spacing, 2, 30);
            // One reading a request: a reading that jitters within the
            // slack is off for itself alone.
            if (!m.jitter)
                Drive(Card(), m, spacing, 1, 60);
        }
    }
    // A long run: two readings a frame at 25 frames a second, the second
    // 1,801 bytes behind, for ten minutes.
    Drive(Card(), cases[3], 40, 2, 600);
}

// A card clock 2 % fast or slow: the readings are taken as they are, and
// after a step back the count goes on at the rate measured, not the nominal,
// within a millisecond (readings that jitter blur the measure a little).
TEST(SoundPosition, ACardClockOffItsRateIsFollowed)
{
    const Misbehaviour cases[] = {
        {"healthy"},
        {"every second reading 1,801 bytes back", 1801},
        {"a step back of 5,000", 0, 10000, -5000},
        {"every second reading 300 bytes back, and a step back of 5,000", 300, 10000, -5000},
        {"a reset landing just below the last", 0, 10000, 0, true},
        {"one reading 20,000 ahead", 0, 10000, 0, false, 20000},
    };
    for (int64_t ppm : {20000, -20000})
        for (const Misbehaviour &m : cases)
            for (uint32_t spacing : {40u, 400u}) {
                Card card;
                card.ppm = ppm;
                Drive(card, m, spacing, 2, 120, card.rate / 1000 * card.frameBytes);
            }
}

// Drivers hand headers back when their own thread gets to it: late (at the
// program's next call, by a set delay, at random, in order), short, or the
// first held until the second is full. The headers handed back are only a
// floor, so none of it leaves an error: the count is what the card recorded
// and the reads end 900 samples behind it, whole.
TEST(SoundPosition, HeadersHandedBackLateShortOrPaired)
{
    struct Returns {
        const char *what;
        uint32_t lateMs;
        bool randomLate, nextCall, paired;
        int64_t shortBytes;
    };
    const Returns returns[] = {
        {"at the next call", 0, false, true, false, 0},
        {"10 ms late", 10, false, false, false, 0},
        {"50 ms late", 50, false, false, false, 0},
        {"200 ms late", 200, false, false, false, 0},
        {"300 ms late", 300, false, false, false, 0},
        {"0-200 ms late at random", 200, true, false, false, 0},
        {"short, at 16,000 bytes", 0, false, false, false, 16000},
        {"short, at 3,000 bytes", 0, false, false, false, 3000},
        {"paired", 0, false, false, true, 0},
    };
    const Misbehaviour healthy = {"readings right"};
    const Misbehaviour misbehaviours[] = {
        {"a step back of 5,000", 0, 5000, -5000},
        {"a reset landing just below the last", 0, 5000, 0, true},
        {"one reading 20,000 ahead", 0, 5000, 0, false, 20000},
        {"every second reading 1,801 bytes back", 1801},
    };
    for (const Returns &r : returns) {
        SCOPED_TRACE(std::string("headers handed back ") + r.what);
        Card card;
        card.lateMs = r.lateMs;
        card.randomLate = r.randomLate;
        card.nextCall = r.nextCall;
        card.paired = r.paired;
        card.shortBytes = r.shortBytes;
        for (uint32_t spacing : {40u, 120u, 400u})
            Drive(card, healthy, spacing, 2, 30);
        Drive(card, healthy, 5, 14, 10, 2);
        for (const Misbehaviour &m : misbehaviours)
            Drive(card, m, 40, 2, 20);
    }
    // Ten minutes, as the bar reads at 25 frames a second.
    Card late;
    late.lateMs = 200;
    late.randomLate = true;
    Drive(late, healthy, 40, 2, 600);
    late.randomLate = false;
    late.lateMs = 10;
    Drive(late, healthy, 40, 2, 600);
}

// The card's rate far from what was asked (8,000 Hz whatever was asked, or
// 44,100 changing to 48,000 in the middle), sound that comes 500 ms at a
// time, and the program's own clock stepping back 10 ms or wrapping its 32
// bits: the count is followed exactly within a second.
TEST(SoundPosition, RatesAndClocksAreFollowed)
{
    const Misbehaviour healthy = {"readings right"};
    Card eight;
    eight.rateTo = 8000;
    Card changing;
    changing.rate = 44100;
    changing.header = 2 * PWSoundBufferFrames(44100, 500);
    changing.rateTo = 48000;
    changing.rateAt = 10000;
    Card bursts;
    bursts.burstMs = 500;
    Card stepping;
    stepping.clockStep = -10;
    stepping.clockStepAt = 5000;
    Card wrapping;
    wrapping.start = 0xFFFFF000u;
    wrapping.countFrom = 0xFFFDF000u;
    const struct {
        const char *what;
        Card card;
        uint32_t longest;  // the longest spacing of readings
        int64_t lead;      // how far the clock may place it ahead before it settles
    } cases[] = {
        // Until two steps of its count show its rate, the first readings
        // of a card far slower than asked look like misreadings.
        {"a card at 8,000 Hz", eight, 400, 2 * 400 * 22050 / 1000 * 2},
        {"a card going from 44,100 Hz to 48,000", changing, 400, 0},
        // Read less often than the bursts come, a burst looks like a count
        // running ahead of the clock: the clock places it, a little older.
        {"sound 500 ms at a time", bursts, 120, 0},
        {"the program's clock 10 ms back", stepping, 400, 0},
        {"the program's clock wrapping", wrapping, 400, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t spacing : {40u, 120u, 400u}) {
            if (spacing > c.longest)
                continue;
            Drive(c.card, healthy, spacing, 2, 30, 0, c.lead);
            Drive(c.card, healthy, spacing, 1, 30, 0, c.lead);
        }
        Drive(c.card, healthy, 5, 14, 15, 2, c.lead);
    }
}

// A count that moves every 20 ms, as many drivers' do, read at 25 frames a
// second for ten minutes: the write point is never past what the card
// recorded, and at most 20 ms short of it.
TEST(SoundPosition, ACoarseCountIsNeverPassed)
{
    Card coarse;
    coarse.coarseMs = 20;
    const Misbehaviour healthy = {"a count moving every 20 ms"};
    Drive(coarse, healthy, 40, 2, 600, 0, 0, coarse.Truth(20));
    Drive(coarse, healthy, 17, 1, 60, 0, 0, coarse.Truth(20));
}

// A card that stops recording for 10 s, or whose position call fails while
// it is unplugged, is stalled, then back on what it records within a second.
TEST(SoundPosition, AStopIsSilentAndLeavesNoError)
{
    for (bool unplugged : {false, true}) {
        Card card;
        card.stopFrom = 5000;
        card.stopTo = 15000;
        Misbehaviour m = {unplugged ? "unplugged for 10 s" : "stopped for 10 s"};
        m.at = 5000;
        m.noReadings = unplugged;
        // A count standing still holds the write point, and with no
        // readings only the headers move it: never ahead, even before the
        // stall shows.
        Drive(card, m, 120, 1, 30);

        PWSoundPosition position;
        position.Start(card.rate, card.frameBytes, (uint64_t)card.header, 0);
        bool silent = false;
        for (uint32_t now = 100; now <= 20000; now += 100) {
            const bool still = now >= card.stopFrom && now < card.stopTo;
            position.Update(card.Delivered(now), false, unplugged && still ? kPWSoundUnitNone : kPWSoundUnitBytes,
                            (uint32_t)card.Truth(now), now);
            if (now == 4900 || now == 5600 || now >= 15100) {
                EXPECT_FALSE(position.Stalled(now)) << now;
            }
            if (now >= 5900 && now < 15000) {
                EXPECT_TRUE(position.Stalled(now)) << now;
            }
            silent |= position.Stalled(now);
        }
        EXPECT_TRUE(silent);
    }
}

// Readings by hand: the bounds of the headers handed back, a position in
// frames, milliseconds or a unit that cannot be converted, and a driver that
// moves its position only when a header is done.
TEST(SoundPosition, TheHeadersBoundTheCount)
{
    struct Reading {
        uint64_t delivered;
        int32_t done;
        int32_t unit;
        uint32_t value, now;
        uint64_t bytes;
        bool stalled;
    };
    const int32_t B = kPWSoundUnitBytes, F = kPWSoundUnitFrames, M = kPWSoundUnitMs, N = kPWSoundUnitNone,
                  O = kPWSoundUnitOther;
    const uint64_t H = 22064;
    const struct {
        const char *what;
        uint32_t start;
        std::vector<Reading> readings;
    } cases[] = {
        {"frames, milliseconds and back",
         0,
         {{0, 0, F, 2205, 100, 4410, false},
          {0, 0, F, 4410, 200, 8820, false},
          {0, 0, M, 300, 300, 13230, false},  // another unit: set aside, the clock places it
          {0, 0, M, 400, 400, 17640, false},  // and it goes on
          {H, 1, M, 1000, 1000, 44100, false},
          {2 * H, 1, B, 48510, 1100, 48510, false},
          {2 * H, 0, B, 52920, 1200, 52920, false}}},
        // Readings far ahead of what the device can have recorded since it
        // started, or beyond the two headers queued, are cut to them.
        {"readings beyond the headers",
         0,
         {{0, 0, B, 4410, 100, 4410, false},
          {0, 0, B, 4410 + 4410 + 30000, 200, 8820, false},  // set aside
          {0, 0, B, 4410 + 4410 + 30000 + 4410, 300, 13230, false},  // agrees: the clock placed it
          {H, 1, B, 4410 + 4410 + 30000 + 4410 + 22050, 800, 35280, false},
          {2 * H, 2, B, 4410 + 4410 + 30000 + 4410 + 22050 + 30000, 10000, 2 * H, false}}},
        {"a unit that cannot be converted: the clock, within the headers",
         0,
         {{0, 0, O, 5, 100, 4410, false},
          {0, 0, O, 9, 600, 26460, false},
          {H, 1, O, 1, 700, 30870, false}}},
        {"no reading: only the headers",
         0,
         {{0, 0, N, 0, 100, 0, false}, {H, 1, N, 0, 600, H, false}, {H, false, N, 0, 1351, H, true}}},
        // A count standing on the headers handed back tells nothing more:
        // the clock places it, within the headers; once they stop coming it
        // goes no further than the two queued, and is stalled.
        {"a position that moves only when a header is done",
         1000,
         {{0, 0, B, 0, 1300, 0, false},
          {H, 1, B, (uint32_t)H, 1600, H, false},
          {H, 0, B, (uint32_t)H, 2000, H + 17640, false},
          {2 * H, 1, B, (uint32_t)(2 * H), 2300, H + 17640 + 13230, false},
          {2 * H, 0, B, (uint32_t)(2 * H), 3050, H + 17640 + 13230 + 33074, false},
          {2 * H, 0, B, (uint32_t)(2 * H), 3500, 4 * H, false},
          {2 * H, 0, B, (uint32_t)(2 * H), 4500, 4 * H, true}}},
        {"a clock that wraps",
         0xFFFFFF00u,
         {{0, 0, B, 4410, 0xFFFFFF64u, 4410, false},
          {0, 0, B, 8820, 0xFFFFFFC8u, 8820, false},
          {0, 0, B, 13230, 0x2C, 13230, false}}},
    };
    for (const auto &c : cases) {
        PWSoundPosition position;
        position.Start(22050, 2, H, c.start);
        int step = 0;
        for (const Reading &r : c.readings) {
            position.Update(r.delivered, r.done, r.unit, r.value, r.now);
            EXPECT_EQ(position.Bytes(), r.bytes) << c.what << ", reading " << step;
            EXPECT_EQ(position.Stalled(r.now), r.stalled) << c.what << ", reading " << step;
            ++step;
        }
    }
}

TEST(SoundInput, ClosedInputReadsNothing)
{
    PWSoundInput input;
    EXPECT_FALSE(input.IsOpen());
    EXPECT_EQ(input.GetRate(), 0);
    float out[4] = {7, 7, 7, 7};
    EXPECT_EQ(input.ReadSamples(4, 1.0f, out), 0);
    EXPECT_EQ(out[0], 7.0f);
    PWSampleBlock block;
    block.AllocInt16(10, 8000);
    EXPECT_EQ(input.ReadBlock(100, &block), 0);
    EXPECT_EQ(block.Count(), 0);
    EXPECT_EQ(input.GetLine(0), nullptr);
    EXPECT_EQ(input.GetLineName(0, nullptr), kPWErrParameter);
    EXPECT_EQ(input.FindLineByName(nullptr, 0), -1);
}

}  // namespace
