/*
 * Checks PWPlayOrder's navigation over a list of opaque item pointers in sequential and shuffle
 * modes. The Items helper owns the slots whose addresses serve as items and registers them with
 * the order. Positions from Current and GetCurrentIndex are 1-based. In shuffle mode the Order
 * array holds 1-based indexes into Items, which OrderItems maps back to pointers. Each test drives
 * the order through Advance, AdvanceWrapping, MoveTo, SelectNearest, InsertNext and RemoveItem,
 * counting excluded items or not, and checks hand-traced positions, seeded random trials and
 * bounds on current.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "framework/core/PWRandom.h"
#include "script/PWPlayOrder.h"

namespace {

// Items are the addresses of these slots.
struct Items {
    // Reserves 64 slots up front so that Add calls within that capacity never reallocate the
    // vector, which would move the slots and leave the order holding stale item pointers; the
    // random test adds only while used is below 60, and at most 3 at a time.
    explicit Items(int n) : slots(64) { Add(n); }
    // Slot indexes are 0-based while the order's positions are 1-based, so it[0] sits at position
    // 1.
    void *operator[](int i) { return &slots[i]; }
    void Add(int n)
    {
        // The n next unused slot addresses go to the order in one AddItems call, after any items
        // added earlier.
        PWPtrArray added;
        for (int i = 0; i < n; ++i)
            added.Add(&slots[used++]);
        order.AddItems(added);
    }
    std::vector<int> slots;
    // Count of slots already handed out; Add continues from here, and the tests draw items only
    // from below it.
    int used = 0;
    PWPlayOrder order;
};

// The order entries as item pointers.
std::vector<void *> OrderItems(const PWPlayOrder &o)
{
    std::vector<void *> v;
    // Entries are 1-based indexes into Items and are mapped back to pointers; the result is
    // 0-based, so the entry at position p is v[p-1].
    for (int i = 1; i <= o.Order().Count(); ++i)
        v.push_back(o.Items().Get(o.Order().Get(i)));
    return v;
}

}  // namespace

TEST(PlayOrder, SequentialWrapsAndSkipsExcluded)
{
    Items it(5);
    PWPlayOrder &o = it.order;
    // A new order is sequential and starts at position 1, the first added item.
    EXPECT_EQ(it[0], o.GetCurrentItem());
    ASSERT_TRUE(o.MoveTo(it[4], true));
    EXPECT_EQ(5, o.GetCurrentIndex());
    // Stepping past the last of 5 wraps to position 1 rather than failing, and stepping back from
    // 1 wraps to 5.
    EXPECT_TRUE(o.Advance(1, true));
    EXPECT_EQ(1, o.GetCurrentIndex());
    EXPECT_TRUE(o.Advance(-1, false));
    EXPECT_EQ(5, o.GetCurrentIndex());
    EXPECT_TRUE(o.Advance(1, false));
    EXPECT_EQ(1, o.GetCurrentIndex());

    // With it[1] and it[2] (positions 2 and 3) excluded, one uncounted step from position 1 skips
    // both and lands on position 4.
    o.SetIncluded(it[1], false);
    o.SetIncluded(it[2], false);
    EXPECT_EQ(it[3], o.PeekItem(1, false));
    EXPECT_TRUE(o.Advance(1, false));
    EXPECT_EQ(4, o.GetCurrentIndex());
    // From position 4, it[1] at position 2 is excluded, so the uncounted distance is -1; counting
    // excluded items it is 3 steps ahead, through 5 and 1 with wrapping.
    EXPECT_EQ(-1, o.DistanceTo(it[1], false));
    EXPECT_EQ(3, o.DistanceTo(it[1], true));
    EXPECT_FALSE(o.MoveTo(it[2], false));

    // With nothing included, uncounted moves fail and leave current at 4, while a counted Advance
    // still moves: 4 plus 7 over 5 positions wraps to 1.
    o.SetAllIncluded(false);
    EXPECT_FALSE(o.Advance(1, false));
    EXPECT_FALSE(o.AdvanceWrapping(-2, false));
    EXPECT_EQ(4, o.GetCurrentIndex());
    EXPECT_TRUE(o.Advance(7, true));  // counting excluded items, anything goes
    EXPECT_EQ(1, o.GetCurrentIndex());
    o.SetAllIncluded(true);
    // Including everything also restores the items excluded one by one earlier.
    EXPECT_TRUE(o.IsIncluded(it[1]));
}

TEST(PlayOrder, SelectNearestWithinRange)
{
    Items it(8);
    PWPlayOrder &o = it.order;
    // Current is position 4; it[1] at position 2 is exactly two back, so range 2 reaches it.
    o.MoveTo(it[3], true);
    EXPECT_TRUE(o.SelectNearest(it[1], 2, true));  // two back
    EXPECT_EQ(2, o.GetCurrentIndex());
    // From position 2, it[5] at position 6 is 4 ahead and, wrapping over 8, also 4 back: beyond
    // range 3, so current stays put.
    EXPECT_FALSE(o.SelectNearest(it[5], 3, true));  // four ahead, four back: out of range
    EXPECT_EQ(2, o.GetCurrentIndex());
    // A negative range sets no limit here, and the 4-ahead, 4-back tie is resolved forward to
    // position 6.
    EXPECT_TRUE(o.SelectNearest(it[5], -1, true));
    EXPECT_EQ(6, o.GetCurrentIndex());
    EXPECT_TRUE(o.SelectNearest(it[5], 0, true));  // already current
}

TEST(PlayOrder, EmptyListsNeverMove)
{
    PWPlayOrder o;
    int x = 0;
    // One object is switched into each mode in turn, so both modes' handling of an empty list is
    // checked.
    for (int mode : {PWPlayOrder::kSequential, PWPlayOrder::kShuffle}) {
        o.SetMode(mode, true);
        EXPECT_EQ(nullptr, o.GetCurrentItem());
        EXPECT_EQ(0, o.GetCurrentIndex());
        EXPECT_FALSE(o.Advance(1, true));
        EXPECT_FALSE(o.Advance(-3, false));
        EXPECT_FALSE(o.AdvanceWrapping(2, true));
        EXPECT_EQ(nullptr, o.PeekItem(1, true));
        EXPECT_EQ(-1, o.DistanceTo(&x, true));
        EXPECT_FALSE(o.MoveTo(&x, true));
        EXPECT_FALSE(o.SelectNearest(&x, -1, true));
        o.InsertNext(&x, 0);  // not an item: nothing to insert, nothing extended
        EXPECT_EQ(0, o.Order().Count());
        // Current stays 1 on an empty list, the same starting value as with items.
        EXPECT_EQ(1, o.Current());
    }
}

TEST(PlayOrder, ShuffledBlocksVisitEveryIncludedItemOnce)
{
    PWRandom random;
    random.SetSeed(153);
    for (int trial = 0; trial < 50; ++trial) {
        const int n = 1 + (int)random.NextUpTo(12);
        Items it(n);
        PWPlayOrder &o = it.order;
        std::set<void *> included;
        for (int i = 0; i < n; ++i) {
            // Item 0 is never excluded, so at least one item stays included and the visiting loop
            // below has something to find.
            if (random.NextUpTo(3) == 0 && i > 0)
                o.SetIncluded(it[i], false);
            else
                included.insert(it[i]);
        }
        // Without keep, current is the last entry of the first block.
        o.SetMode(PWPlayOrder::kShuffle, false);
        // The first shuffled block has one entry per item, n in all, and without keep current
        // starts at its last entry.
        ASSERT_EQ(n, o.Current());
        std::multiset<void *> seen;
        // One uncounted step per included item from the end of the first block must visit each
        // included item once; the multiset comparison catches both misses and repeats.
        for (size_t k = 0; k < included.size(); ++k) {
            ASSERT_TRUE(o.Advance(1, false));
            seen.insert(o.GetCurrentItem());
        }
        EXPECT_EQ(std::multiset<void *>(included.begin(), included.end()), seen) << "n " << n;

        // Far ahead the first block is dropped, keeping the current item.
        int trims = 0;
        for (int k = 0; k < 3 * n + 12; ++k) {
            const int before = o.Current();
            // PeekItem must predict the item the next counted step lands on, even when that step
            // drops a block.
            void *next = o.PeekItem(1, true);
            ASSERT_TRUE(o.Advance(1, true));
            EXPECT_EQ(next, o.GetCurrentItem());
            // A drop shows as current not increasing: the step moves forward by one and removing a
            // block of n entries moves it back by n, hence before + 1 - n.
            if (o.Current() <= before) {
                ++trims;
                EXPECT_EQ(before + 1 - n, o.Current());
            }
            // Current stays at most 2n+10, so blocks are dropped rather than the order growing as
            // playback runs on.
            EXPECT_LE(o.Current(), 2 * n + 10);
        }
        EXPECT_GT(trims, 0);
    }
}

TEST(PlayOrder, ShuffledSelectNearestPrefersTheNearerThenAhead)
{
    PWRandom random;
    random.SetSeed(7);
    int backs = 0, aheads = 0, ties = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 3 + (int)random.NextUpTo(5);
        Items it(n);
        PWPlayOrder &o = it.order;
        o.SetMode(PWPlayOrder::kShuffle, false);
        o.Advance(n + 1, true);  // room behind: nothing is put in front
        void *target = it[(int)random.NextUpTo(n - 1)];
        if (target == o.GetCurrentItem())
            continue;
        // Peeking n ahead extends the order at least n entries past current, so the scan can read
        // entries[current-1+d] for d up to n.
        o.PeekItem(n, true);  // the order now reaches n ahead
        const std::vector<void *> entries = OrderItems(o);
        const int current = o.Current();
        int back = 0, ahead = 0;
        // Nearest occurrence of the target d entries behind or ahead of current, 0 when none lies
        // within n; position current-d is entries[current-1-d] in the 0-based copy.
        for (int d = 1; d <= n && !back; ++d)
            back = entries[current - 1 - d] == target ? d : 0;
        for (int d = 1; d <= n && !ahead; ++d)
            ahead = entries[current - 1 + d] == target ? d : 0;
        const bool found = o.SelectNearest(target, n, true);
        ASSERT_EQ(back || ahead, found);
        if (!found)
            continue;
        // Ahead wins when nearer or tied: with back 2 and ahead 2, current moves forward by 2.
        const int expected = ahead && (!back || ahead <= back) ? current + ahead : current - back;
        EXPECT_EQ(expected, o.Current());
        EXPECT_EQ(target, o.GetCurrentItem());
        backs += back && (!ahead || back < ahead);
        aheads += ahead && (!back || ahead < back);
        ties += ahead && ahead == back;
    }
    // Each of the three outcomes must have occurred at least once, so the seeded trials cover all
    // of them.
    EXPECT_GT(backs, 0);
    EXPECT_GT(aheads, 0);
    EXPECT_GT(ties, 0);
}

TEST(PlayOrder, InsertNextAndRemoveKeepTheOrderPointingAtTheSameItems)
{
    Items it(6);
    PWPlayOrder &o = it.order;
    o.InsertNext(it[0], 0);  // sequential: nothing
    EXPECT_EQ(0, o.Order().Count());
    o.SetMode(PWPlayOrder::kShuffle, true);
    void *current = o.GetCurrentItem();
    EXPECT_EQ(it[0], current);
    // Offset 1 puts it[5] right after current, while offset 0 below puts the item at current
    // itself, so it becomes the current item.
    o.InsertNext(it[5], 1);
    EXPECT_EQ(it[5], o.PeekItem(1, true));
    o.InsertNext(it[4], 0);
    EXPECT_EQ(it[4], o.GetCurrentItem());
    o.InsertNext(it[3], 40);  // extended until it fits
    EXPECT_GE(o.Order().Count(), o.Current() + 40);
    // The inserted entry lies 40 positions after current; OrderItems is 0-based, hence the -1.
    EXPECT_EQ(it[3], OrderItems(o)[o.Current() + 40 - 1]);

    // Removing renumbers what lies behind; the rest of the order is unchanged.
    const void *keep = o.GetCurrentItem();
    std::vector<void *> before = OrderItems(o);
    // Removing it[1] drops its entries while every other entry keeps its item, so the filtered
    // copy equals the new order and current still names the same item.
    o.RemoveItem(it[1]);
    std::vector<void *> expected;
    for (void *p : before)
        if (p != it[1])
            expected.push_back(p);
    EXPECT_EQ(expected, OrderItems(o));
    EXPECT_EQ(keep, o.GetCurrentItem());
    EXPECT_EQ(5, o.Count());
}

TEST(PlayOrder, RandomOperationsKeepTheInvariants)
{
    PWRandom random;
    random.SetSeed(2026);
    for (int run = 0; run < 20; ++run) {
        Items it(1 + (int)random.NextUpTo(6));
        PWPlayOrder &o = it.order;
        std::set<void *> removed;
        for (int step = 0; step < 400; ++step) {
            const int n = o.Count();
            void *before = o.GetCurrentItem();
            // The slot is drawn from all handed-out slots, so it may be an item removed earlier.
            void *some = it[(int)random.NextUpTo(it.used - 1)];
            const bool counted = random.NextUpTo(1) == 1;
            const int steps = (int)random.NextInRange(-2 * n - 2, 2 * n + 2);
            // Marks operations after which current must still name the same item; this is checked
            // only when there was a current item before.
            bool keeps = false;
            switch (random.NextUpTo(11)) {
            case 0:
                if (it.used < 60)
                    it.Add(1 + (int)random.NextUpTo(3));
                keeps = true;
                break;
            case 1:
                if (some != before) {
                    o.RemoveItem(some);
                    removed.insert(some);
                    keeps = n > 1;
                }
                break;
            case 2: o.SetIncluded(some, random.NextUpTo(1) == 1); keeps = true; break;
            // Switching modes with keep true must leave the current item unchanged, while without
            // keep (case 4) it may change.
            case 3: o.SetMode((int)random.NextUpTo(1), true); keeps = true; break;
            case 4: o.SetMode((int)random.NextUpTo(1), false); break;
            case 5:
            case 6:
                // A successful uncounted nonzero move must land on an included item; a zero step
                // may stay on an excluded current.
                if (o.Advance(steps, counted) && !counted && steps != 0) {
                    EXPECT_FALSE(o.IsExcluded(o.GetCurrentItem()));
                }
                break;
            case 7:
                if (o.AdvanceWrapping(steps, counted) && !counted && steps != 0) {
                    EXPECT_FALSE(o.IsExcluded(o.GetCurrentItem()));
                }
                break;
            case 8:
                if (o.MoveTo(some, counted)) {
                    EXPECT_EQ(some, o.GetCurrentItem());
                }
                break;
            case 9:
                if (o.SelectNearest(some, steps, counted)) {
                    EXPECT_EQ(some, o.GetCurrentItem());
                }
                break;
            default:
                // The offset ranges over and past the list's size, and in shuffle mode an item
                // still in Items may be put at current itself, so keeps is cleared for it.
                o.InsertNext(some, (int)random.NextUpTo(n + 2));
                if (o.Mode() == PWPlayOrder::kShuffle && o.Items().Find(some))
                    keeps = false;
                break;
            }
            if (keeps && before) {
                ASSERT_EQ(before, o.GetCurrentItem()) << "run " << run << " step " << step;
            }
            // Removed items must never reappear in Items.
            for (void *gone : removed)
                ASSERT_EQ(0, o.Items().Find(gone));
            ASSERT_GE(o.Current(), 1);
            // In shuffle mode current may be 1 on an empty order, and every entry must be a
            // 1-based index within Items; in sequential mode current indexes Items directly.
            if (o.Mode() == PWPlayOrder::kShuffle) {
                ASSERT_LE(o.Current(), o.Order().Count() > 0 ? o.Order().Count() : 1);
                for (int i = 1; i <= o.Order().Count(); ++i) {
                    ASSERT_GE(o.Order().Get(i), 1);
                    ASSERT_LE(o.Order().Get(i), o.Count());
                }
            } else if (o.Count()) {
                ASSERT_LE(o.Current(), o.Count());
            }
            // When the list empties, the run goes on with one fresh slot, and the set of removed
            // items is emptied with it.
            if (o.Count() == 0) {
                it.Add(1);
                removed.clear();
            }
        }
    }
}
