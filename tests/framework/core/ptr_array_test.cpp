/*
 * Tests the pointer array family against plain models: PWHeapSort against std::sort, the slot
 * comparators across the whole integer range, PWPtrArray's one-based positions, growth, removal
 * and sort modes, PWOwningPtrArray's deletes, and PWIntList and PWFloatArray, which hold their
 * values in the same slots. Items are mostly plain numbers cast into pointer slots, so an array's
 * contents read back as a vector of integers through Values. Most tests build an array in one mode
 * with Filled and compare Values with the expected order.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "framework/core/PWPtrArray.h"
#include "framework/signal/PWSignalKernels.h"

namespace {

// Items here are integers kept in pointer slots; P and V convert between the two.
void *P(intptr_t v) { return (void *)v; }
intptr_t V(void *p) { return (intptr_t)p; }

// Positions run from 1 to Count, so Get(0) is never read.
std::vector<intptr_t> Values(const PWPtrArray &a)
{
    std::vector<intptr_t> out;
    for (int32_t i = 1; i <= a.Count(); ++i)
        out.push_back(V(a.Get(i)));
    return out;
}

// Items go in through Add, so in sorted mode the result comes out sorted, in other modes in list
// order.
PWPtrArray Filled(int32_t mode, std::initializer_list<intptr_t> values)
{
    PWPtrArray a(mode);
    for (intptr_t v : values)
        a.Add(P(v));
    return a;
}

// Counts its destructions, so that ownership shows.
struct Tracked : PWObject {
    explicit Tracked(int *deaths) : fDeaths(deaths) {}
    ~Tracked() override { ++*fDeaths; }
    int *fDeaths;
};

// ---- heap sort ----

// 13 bytes: swaps cannot go by words alone.
struct __attribute__((packed)) Record {
    int32_t key;
    int32_t payload;
    char tag[5];
};
// Packed layout: 4 + 4 + 5 bytes with no padding.
static_assert(sizeof(Record) == 13, "record layout");

// Counts each call through the context; positive when b's key is greater, so smaller keys sort
// first. The two comparisons never subtract: x = 1, y = 5 gives 1 - 0 = 1.
int32_t CompareRecords(const void *a, const void *b, void *context)
{
    ++*static_cast<int *>(context);
    const int32_t x = static_cast<const Record *>(a)->key, y = static_cast<const Record *>(b)->key;
    return (y > x) - (y < x);
}

// Reads the values through memcpy, which makes no assumption about the alignment of the pointers
// it gets.
int32_t CompareInt64s(const void *a, const void *b, void *)
{
    int64_t x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    return (y > x) - (y < x);
}

TEST(HeapSort, MatchesStdSortOnRandomData)
{
    std::mt19937 rng(7);
    // Sizes include 0, 1, odd numbers and powers of two with one either side; a range of 3 makes
    // keys -1, 0 and 1, so most keys repeat.
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 16, 31, 100, 257, 1000, 4099}) {
        for (int range : {3, 1000000}) {
            std::vector<Record> records(n);
            for (int i = 0; i < n; ++i) {
                // range / 2 centres the keys on zero, so negatives are sorted too.
                records[i].key = (int32_t)(rng() % range) - range / 2;
                records[i].payload = i;
                snprintf(records[i].tag, sizeof records[i].tag, "%04d", i % 10000);
            }
            std::vector<Record> sorted = records;
            int calls = 0;
            PWHeapSort(sorted.data(), n, (int32_t)sizeof(Record), CompareRecords, &calls);
            std::vector<int32_t> keys, expected;
            for (const Record &r : sorted)
                keys.push_back(r.key);
            for (const Record &r : records)
                expected.push_back(r.key);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, keys) << n << " items in " << range;
            // Every record survives whole (payload and tag travel with the key).
            std::vector<bool> seen(n, false);
            for (const Record &r : sorted) {
                ASSERT_GE(r.payload, 0);
                ASSERT_LT(r.payload, n);
                EXPECT_FALSE(seen[r.payload]);
                seen[r.payload] = true;
                EXPECT_EQ(r.key, records[r.payload].key);
                EXPECT_STREQ(records[r.payload].tag, r.tag);
            }
        }
    }
}

TEST(HeapSort, SixtyFourBitValuesFarApart)
{
    // The differences between these values do not fit in 64 bits, so only a three-way compare
    // orders them.
    std::vector<int64_t> v = {INT64_MAX, INT64_MIN, 0, -1, 1, (int64_t)1 << 40, -((int64_t)1 << 40), INT64_MAX - 1};
    std::vector<int64_t> expected = v;
    std::sort(expected.begin(), expected.end());
    PWHeapSort(v.data(), (int32_t)v.size(), 8, CompareInt64s, nullptr);
    EXPECT_EQ(expected, v);
}

// A single item, a null comparator, a zero item size and a negative count must each leave the data
// alone and never call the comparator.
TEST(HeapSort, DegenerateCallsChangeNothing)
{
    int calls = 0;
    Record one[1] = {{5, 1, "a"}};
    PWHeapSort(one, 1, (int32_t)sizeof(Record), CompareRecords, &calls);
    Record two[2] = {{5, 1, "a"}, {1, 2, "b"}};
    PWHeapSort(two, 2, (int32_t)sizeof(Record), nullptr, nullptr);
    EXPECT_EQ(5, two[0].key);
    PWHeapSort(two, 2, 0, CompareRecords, &calls);
    PWHeapSort(two, -3, (int32_t)sizeof(Record), CompareRecords, &calls);
    EXPECT_EQ(5, two[0].key);
    EXPECT_EQ(0, calls);
    PWHeapSort(two, 2, (int32_t)sizeof(Record), CompareRecords, &calls);
    EXPECT_EQ(1, two[0].key);
    EXPECT_GT(calls, 0);
}

// ---- comparators: three-way, never by subtraction ----

TEST(Comparators, KeepOrderAcrossTheWholeRange)
{
    // Positive when first sorts before second, the same sign rule as the comparators above.
    struct Case {
        intptr_t first, second;
        int sign;  // above 0: first sorts before second
    };
    const Case slots[] = {
        {1, 2, 1}, {2, 1, -1}, {7, 7, 0}, {INTPTR_MIN, INTPTR_MAX, 1}, {INTPTR_MAX, INTPTR_MIN, -1},
        {-1, INTPTR_MAX, 1}, {(intptr_t)INT32_MIN, (intptr_t)INT32_MAX, 1},
    };
    for (const Case &c : slots) {
        void *a = P(c.first), *b = P(c.second);
        // INTPTR_MIN against INTPTR_MAX: their difference does not fit in intptr_t.
        const int32_t r = PWCompareSlots(&a, &b, nullptr);
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.first << " vs " << c.second;
    }
    PWIntList ints;
    ints.Add(INT32_MIN);
    ints.Add(INT32_MAX);
    // The int list's slots hold its values; PWCompareIntSlots compares them as 32-bit signed
    // numbers.
    void *const *s = ints.Array().Items();
    EXPECT_GT(PWCompareIntSlots(&s[0], &s[1], nullptr), 0);
    EXPECT_LT(PWCompareIntSlots(&s[1], &s[0], nullptr), 0);
    // ToSlot packs a float into a slot; equal floats compare as 0.
    void *f1 = PWFloatArray::ToSlot(-2.5f), *f2 = PWFloatArray::ToSlot(1e30f), *f3 = PWFloatArray::ToSlot(-2.5f);
    EXPECT_EQ(1, PWCompareFloatSlots(&f1, &f2, nullptr));
    EXPECT_EQ(-1, PWCompareFloatSlots(&f2, &f1, nullptr));
    EXPECT_EQ(0, PWCompareFloatSlots(&f1, &f3, nullptr));
}

TEST(Comparators, SortedArrayOfPointersFarApartFindsEveryItem)
{
    // Slot values whose differences do not fit in 32 bits (the 64-bit build)
    // or lie more than 2^31 apart (both builds).
    std::vector<intptr_t> values = {INTPTR_MAX, 0x7FFFFFFF, -0x7FFFFFFF - 1, 5, INTPTR_MIN, -5};
    // Only on 64-bit: 1 << 40 and the two values near 3 << 32 share their low 32 bits except for
    // the last one, so comparing only those bits would mix them up.
    if (sizeof(void *) == 8) {
        values.push_back((intptr_t)((uint64_t)1 << 40));
        values.push_back((intptr_t)((uint64_t)3 << 32) + 1);
        values.push_back((intptr_t)((uint64_t)3 << 32));
    }
    PWPtrArray a(kPWArraySorted);
    for (intptr_t v : values)
        a.Add(P(v));
    std::vector<intptr_t> expected = values;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Values(a));
    for (intptr_t v : values)
        EXPECT_EQ(V(a.Get(a.Find(P(v)))), v);
    // A value absent from a sorted array gives 0.
    EXPECT_EQ(0, a.Find(P(6)));
}

// ---- PWPtrArray ----

// Find's answer against a linear scan, in every mode and on both sides of
// the 100 items where the newest ten are looked at first.
TEST(PtrArray, FindAgreesWithLinearScanInEveryMode)
{
    std::mt19937 rng(11);
    for (int32_t mode : {0, kPWArrayOrdered, kPWArrayUnordered, kPWArraySorted}) {
        for (int n : {0, 1, 5, 99, 100, 101, 150, 600}) {
            PWPtrArray a(mode);
            std::vector<intptr_t> added;
            for (int i = 0; i < n; ++i) {
                // Values are k * 1000003 - 50 for k from 0 to n, so n values drawn from n + 1
                // choices repeat often.
                const intptr_t v = (intptr_t)(rng() % (n + 1)) * 1000003 - 50;
                added.push_back(v);
                a.Add(P(v));
            }
            const std::vector<intptr_t> now = Values(a);
            for (intptr_t probe = -100; probe < (intptr_t)(n + 2) * 1000003; probe += 250001) {
                // Each probe step also tries an item that was really added, chosen by (probe +
                // 100) mod size, so hits are tested as well as misses.
                for (intptr_t v : {probe, added.empty() ? probe : added[(size_t)(probe + 100) % added.size()]}) {
                    const auto hit = std::find(now.begin(), now.end(), v);
                    const int32_t found = a.Find(P(v));
                    if (hit == now.end()) {
                        EXPECT_EQ(0, found) << "mode " << mode << " n " << n;
                        continue;
                    }
                    ASSERT_GT(found, 0) << "mode " << mode << " n " << n;
                    EXPECT_EQ(v, V(a.Get(found)));
                    // Only the newest-ten look may pick a later duplicate.
                    if (n <= 100 || std::count(now.begin(), now.end(), v) == 1) {
                        // Otherwise the first match in position order is expected.
                        EXPECT_EQ(hit - now.begin() + 1, found);
                    }
                }
            }
        }
    }
}

struct Boxed : PWObject {
    explicit Boxed(int v) : value(v) {}
    int value;
};

// Slots hold Boxed pointers and the comparator gets pointers to slots, hence the double
// dereference.
int32_t CompareBoxed(const void *a, const void *b, void *)
{
    const int x = (*static_cast<Boxed *const *>(a))->value, y = (*static_cast<Boxed *const *>(b))->value;
    return (y > x) - (y < x);
}

// Sorting by value, Find still looks for the very pointer: an equal-valued object that was never
// added is not found.
TEST(PtrArray, SortedInsertGoesBeforeEqualsAndFindPicksTheIdenticalOne)
{
    Boxed a1(1), b2(2), c2(2), d2(2), e3(3);
    PWPtrArray array(kPWArrayUnordered);
    array.SetComparator(CompareBoxed, nullptr);
    array.SetSortMode(kPWArraySorted);
    array.Add(&e3);
    array.Add(&b2);
    array.Add(&a1);
    // Sorted Add returns the new position, placed ahead of the items it compares equal to.
    EXPECT_EQ(2, array.Add(&c2));  // before b2
    EXPECT_EQ(2, array.Add(&d2));  // before c2
    EXPECT_EQ(&d2, array.Get(2));
    EXPECT_EQ(&c2, array.Get(3));
    EXPECT_EQ(&b2, array.Get(4));
    EXPECT_EQ(4, array.Find(&b2));
    EXPECT_EQ(3, array.Find(&c2));
    Boxed other(2);
    EXPECT_EQ(0, array.Find(&other));
}

TEST(PtrArray, PositionsAreOneBased)
{
    PWPtrArray a = Filled(kPWArrayOrdered, {10, 20, 30});
    EXPECT_EQ(nullptr, a.Get(0));
    EXPECT_EQ(nullptr, a.Get(4));
    EXPECT_EQ(10, V(a.Get(1)));
    void *out = P(99);
    EXPECT_FALSE(a.Fetch(0, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(a.Fetch(3, &out));
    EXPECT_EQ(30, V(out));
    EXPECT_FALSE(a.Fetch(1, nullptr));

    // Positions wrap modulo the count: with 3 items, 0 is 3, -2 is 1, 5 is 2 and 7 is 1.
    struct { int32_t position; intptr_t item; } wrapped[] = {{0, 30}, {-1, 20}, {-2, 10}, {-3, 30}, {4, 10}, {5, 20}, {7, 10}};
    for (auto w : wrapped)
        EXPECT_EQ(w.item, V(a.GetWrapped(w.position))) << w.position;
    PWPtrArray empty;
    EXPECT_EQ(nullptr, empty.GetWrapped(1));
    PWPtrArray one = Filled(kPWArrayOrdered, {42});
    EXPECT_EQ(42, V(one.GetWrapped(0)));
    EXPECT_EQ(42, V(one.GetWrapped(INT32_MIN)));
}

TEST(PtrArray, AtGrowsWithNullItems)
{
    PWPtrArray a;
    // At takes a zero-based index: 7 grows the array to 8 items, all null, and returns the slot of
    // item 8.
    void **slot = a.At(7);
    EXPECT_EQ(8, a.Count());
    for (int32_t i = 1; i <= 8; ++i)
        EXPECT_EQ(nullptr, a.Get(i));
    *slot = P(5);
    EXPECT_EQ(5, V(a.Get(8)));
    // Zero-based again: At(2) is the slot of item 3.
    EXPECT_EQ(&a.Items()[2], a.At(2));
    EXPECT_EQ(8, a.Count());
    // A negative index returns a spare slot outside the items; the count does not change.
    void **spare = a.At(-1);
    *spare = P(1);
    EXPECT_EQ(8, a.Count());
    EXPECT_EQ(nullptr, *a.At(-5));  // the spare slot starts empty each time
    // A request no block can meet lands in the spare slot too.
    EXPECT_EQ(spare, a.At(INT32_MAX));
    EXPECT_EQ(8, a.Count());
}

TEST(PtrArray, GrowthIsEightFold)
{
    PWPtrArray a;
    EXPECT_EQ(0, a.Capacity());
    a.Add(P(1));
    // The first Add allocates 14 slots.
    EXPECT_EQ(14, a.Capacity());
    for (int i = 2; i <= 15; ++i)
        a.Add(P(i));
    // Full at 15 items, the block grows eightfold plus 14: 8 * 14 + 14 = 126.
    EXPECT_EQ(8 * 14 + 14, a.Capacity());
    a.Reserve(10);
    // Reserve never shrinks: asking for 10 keeps 126.
    EXPECT_EQ(126, a.Capacity());
    a.Reserve(200);
    // An explicit Reserve sets the capacity to the request plus 4.
    EXPECT_EQ(204, a.Capacity());
    a.RemoveAll();
    // RemoveAll keeps the block.
    EXPECT_EQ(204, a.Capacity());
    // A request that cannot be met fails and returns false.
    EXPECT_FALSE(a.Reserve(INT32_MAX));
}

// Every append path grows the block geometrically: a million appends may
// move it a few dozen times, not once per handful of items.
TEST(PtrArray, AppendingPathsReallocateLogarithmically)
{
    // Each path appends a million items while counting capacity changes.
    const int32_t n = 1000000;
    struct Path {
        const char *name;
        void (*append)(PWPtrArray &a, PWIntList &ints, int32_t i);
        bool ints;
    };
    const Path paths[] = {
        {"At", [](PWPtrArray &a, PWIntList &, int32_t i) { *a.At(i) = P(i + 1); }, false},
        {"At every third", [](PWPtrArray &a, PWIntList &, int32_t i) {
             if (i % 3 == 2 || i == n - 1)
                 *a.At(i) = P(i + 1);
         }, false},
        {"AddAll of one", [](PWPtrArray &a, PWIntList &, int32_t i) {
             PWPtrArray one;
             one.Add(P(i + 1));
             a.AddAll(one);
         }, false},
        {"MakeRoom then Add", [](PWPtrArray &a, PWIntList &, int32_t i) {
             a.MakeRoom(1);
             a.Add(P(i + 1));
         }, false},
        {"IntList At", [](PWPtrArray &, PWIntList &ints, int32_t i) { *ints.At(i) = i + 1; }, true},
        {"IntList AddRange", [](PWPtrArray &, PWIntList &ints, int32_t i) { ints.AddRange(i + 1, i + 1, 1); },
         true},
    };
    for (const Path &path : paths) {
        SCOPED_TRACE(path.name);
        PWPtrArray a;
        PWIntList ints;
        // For the int list, the capacity watched is that of its underlying pointer array.
        const PWPtrArray &array = path.ints ? ints.Array() : a;
        int32_t moves = 0;
        int32_t capacity = array.Capacity();
        // Stops at 100 moves, so a path that grows linearly fails fast instead of running the
        // whole million.
        for (int32_t i = 0; i < n && moves < 100; ++i) {
            path.append(a, ints, i);
            if (array.Capacity() != capacity) {
                ++moves;
                capacity = array.Capacity();
            }
        }
        EXPECT_LT(moves, 100);
        if (moves >= 100)
            continue;
        ASSERT_EQ(n, array.Count());
        EXPECT_GE(array.Capacity(), n);
        // Samples every 997th item; in the every-third path the others must read null.
        for (int32_t i = 0; i < n; i += 997) {
            if (path.ints)
                ASSERT_EQ(i + 1, ints.Get(i + 1));
            else if (i % 3 == 2 || std::string(path.name) != "At every third")
                ASSERT_EQ(i + 1, V(a.Get(i + 1)));
            else
                ASSERT_EQ(nullptr, a.Get(i + 1));
        }
    }
}

// At keeps its count and items: the slots it adds are null, and an explicit
// Reserve still sets the capacity to what it asks plus four.
TEST(PtrArray, AtGrowthKeepsCountItemsAndReserve)
{
    // Writing index 40 fills items 2 to 40 with null and makes the count 41.
    PWPtrArray a;
    *a.At(0) = P(1);
    EXPECT_EQ(1, a.Count());
    *a.At(40) = P(41);
    EXPECT_EQ(41, a.Count());
    for (int32_t i = 2; i <= 40; ++i)
        ASSERT_EQ(nullptr, a.Get(i));
    EXPECT_EQ(41, V(a.Get(41)));
    PWPtrArray b;
    // Reserve(1000) gives 1004 slots, the request plus 4.
    EXPECT_TRUE(b.Reserve(1000));
    EXPECT_EQ(1004, b.Capacity());
    *b.At(1002) = P(7);  // At wants index + 2 slots: still fits, no move
    EXPECT_EQ(1003, b.Count());
    EXPECT_EQ(1004, b.Capacity());
    EXPECT_EQ(7, V(b.Get(1003)));
}

TEST(PtrArray, InsertAtClampsAndShifts)
{
    PWPtrArray a = Filled(kPWArrayOrdered, {1, 2, 3});
    // The index is zero-based and clamped to 0..Count, and the return is the one-based position:
    // -4 becomes position 1.
    EXPECT_EQ(1, a.InsertAt(P(0), -4));
    // 99 clamps to the count of 4, so the item lands at position 5.
    EXPECT_EQ(5, a.InsertAt(P(4), 99));
    // Index 2 puts 9 at position 3, after the first two items.
    EXPECT_EQ(3, a.InsertAt(P(9), 2));
    EXPECT_EQ((std::vector<intptr_t>{0, 1, 9, 2, 3, 4}), Values(a));
}

TEST(PtrArray, RemovalFollowsTheMode)
{
    PWPtrArray unordered = Filled(kPWArrayUnordered, {1, 2, 3, 4, 5});
    // Unordered removal fills the gap with the last item: 5 moves into position 2.
    EXPECT_TRUE(unordered.RemoveAt(2));
    EXPECT_EQ((std::vector<intptr_t>{1, 5, 3, 4}), Values(unordered));
    EXPECT_FALSE(unordered.RemoveAt(0));
    EXPECT_FALSE(unordered.RemoveAt(5));
    // Remove returns the position where the item was found, and 0 once it is gone.
    EXPECT_EQ(3, unordered.Remove(P(3)));
    EXPECT_EQ(0, unordered.Remove(P(3)));
    EXPECT_EQ((std::vector<intptr_t>{1, 5, 4}), Values(unordered));

    PWPtrArray ordered = Filled(kPWArrayOrdered, {1, 2, 3, 4, 5});
    EXPECT_TRUE(ordered.RemoveAt(2));
    EXPECT_EQ((std::vector<intptr_t>{1, 3, 4, 5}), Values(ordered));
    // RemoveLast works in either mode; on an empty array it returns false.
    EXPECT_TRUE(ordered.RemoveLast());
    EXPECT_EQ((std::vector<intptr_t>{1, 3, 4}), Values(ordered));
    PWPtrArray empty;
    EXPECT_FALSE(empty.RemoveLast());
}

TEST(PtrArray, RemoveRange)
{
    struct Case {
        int32_t mode, first, last;
        std::vector<intptr_t> expected;
    };
    // The range is one-based and inclusive and is clamped to the items; first after last removes
    // nothing.
    const Case cases[] = {
        {kPWArrayOrdered, 2, 4, {1, 5, 6, 7}},
        {kPWArrayOrdered, -3, 2, {3, 4, 5, 6, 7}},
        {kPWArrayOrdered, 6, 99, {1, 2, 3, 4, 5}},
        {kPWArrayOrdered, 5, 4, {1, 2, 3, 4, 5, 6, 7}},
        {kPWArrayUnordered, 2, 3, {1, 6, 7, 4, 5}},     // the gap filled from the end
        {kPWArrayUnordered, 2, 5, {1, 6, 7}},           // fewer items behind than the gap
        {kPWArrayUnordered, 1, 7, {}},
    };
    for (const Case &c : cases) {
        PWPtrArray a = Filled(c.mode, {1, 2, 3, 4, 5, 6, 7});
        a.RemoveRange(c.first, c.last);
        EXPECT_EQ(c.expected, Values(a)) << c.mode << " " << c.first << ".." << c.last;
    }
}

TEST(PtrArray, Move)
{
    PWPtrArray a = Filled(kPWArrayOrdered, {1, 2, 3, 4, 5});
    // Ordered Move takes item 1 out and reinserts it at position 4, shifting the ones between.
    EXPECT_TRUE(a.Move(1, 4));
    EXPECT_EQ((std::vector<intptr_t>{2, 3, 4, 1, 5}), Values(a));
    EXPECT_TRUE(a.Move(5, 2));
    EXPECT_EQ((std::vector<intptr_t>{2, 5, 3, 4, 1}), Values(a));
    EXPECT_FALSE(a.Move(0, 2));
    EXPECT_FALSE(a.Move(1, 6));

    PWPtrArray u = Filled(kPWArrayUnordered, {1, 2, 3, 4, 5});
    EXPECT_TRUE(u.Move(1, 4));
    // Unordered Move swaps the two items.
    EXPECT_EQ((std::vector<intptr_t>{4, 2, 3, 1, 5}), Values(u));

    PWPtrArray s = Filled(kPWArraySorted, {3, 1, 2});
    // In sorted mode Move does an ordered move and drops the mode to unordered, as the sorted
    // order no longer holds.
    EXPECT_TRUE(s.Move(3, 1));
    EXPECT_EQ((std::vector<intptr_t>{3, 1, 2}), Values(s));
    EXPECT_EQ(kPWArrayUnordered, s.SortMode());
    // Find then still works on the unsorted items.
    EXPECT_EQ(1, s.Find(P(3)));
}

TEST(PtrArray, FindNearest)
{
    //                                        1  2  3  4  5  6  7  8  9
    PWPtrArray a = Filled(kPWArrayOrdered, {7, 0, 0, 7, 0, 7, 0, 0, 8});
    EXPECT_EQ(4, a.FindNearest(4, P(7)));
    // Start 5 has 7 at 4 and at 6, both one away; the later one wins.
    EXPECT_EQ(6, a.FindNearest(5, P(7)));  // tie between 4 and 6: the later one
    // From 3, position 4 is one away and position 1 two.
    EXPECT_EQ(4, a.FindNearest(3, P(7)));
    EXPECT_EQ(1, a.FindNearest(-5, P(7)));
    // A start past the end counts as position 9, whose nearest 7 is at 6.
    EXPECT_EQ(6, a.FindNearest(99, P(7)));
    EXPECT_EQ(9, a.FindNearest(1, P(8)));
    EXPECT_EQ(6, a.FindNearest(9, P(7)));
    // Far behind the start, with nothing ahead of it.
    PWPtrArray b = Filled(kPWArrayOrdered, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Search from 10 reaches back nine places to position 1.
    EXPECT_EQ(1, b.FindNearest(10, P(5)));
    EXPECT_EQ(0, b.FindNearest(3, P(6)));
    PWPtrArray empty;
    EXPECT_EQ(0, empty.FindNearest(1, P(0)));
}

TEST(PtrArray, SortModesAndComparators)
{
    PWPtrArray a = Filled(kPWArrayOrdered, {5, -3, 9, 0});
    // Switching to sorted sorts the existing items, by signed slot value here.
    a.SetSortMode(kPWArraySorted);
    EXPECT_EQ((std::vector<intptr_t>{-3, 0, 5, 9}), Values(a));
    // Removing the comparator also drops a sorted array to unordered.
    a.SetComparator(nullptr, nullptr);
    EXPECT_EQ(kPWArrayUnordered, a.SortMode());
    a.SetSortMode(kPWArraySorted);
    // Without a comparator, sorted mode falls back to keeping insertion order.
    EXPECT_EQ(kPWArrayOrdered, a.SortMode());  // no comparator: insertion order

    // A new context for the same comparator is taken.
    int context = 0;
    PWPtrArray b(kPWArrayOrdered);
    b.SetComparator(PWCompareSlots, &context);
    EXPECT_EQ(&context, b.ComparatorContext());
    PWPtrArray c;
    // By default the comparator context is the array itself.
    EXPECT_EQ(&c, c.ComparatorContext());
}

TEST(PtrArray, ShuffleKeepsTheItems)
{
    PWPtrArray a(kPWArraySorted);
    for (int i = 0; i < 200; ++i)
        a.Add(P(i));
    // Shuffling drops the sorted mode to ordered; Find then has to scan rather than search.
    a.Shuffle();
    std::vector<intptr_t> v = Values(a);
    bool moved = false;
    for (int i = 0; i < 200; ++i)
        moved |= v[i] != i;
    EXPECT_TRUE(moved);
    std::sort(v.begin(), v.end());
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(i, v[i]);
    // Its order is no longer sorted, so it no longer claims to be.
    EXPECT_EQ(kPWArrayOrdered, a.SortMode());
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(i, V(a.Get(a.Find(P(i)))));
}

TEST(PtrArray, AddAllAndCopy)
{
    PWPtrArray sorted = Filled(kPWArraySorted, {2, 8});
    PWPtrArray other = Filled(kPWArrayOrdered, {9, 1, 5});
    // Into a sorted array, added items are merged into order.
    EXPECT_TRUE(sorted.AddAll(other));
    EXPECT_EQ((std::vector<intptr_t>{1, 2, 5, 8, 9}), Values(sorted));
    // Adding an array to itself appends one copy of its items.
    EXPECT_TRUE(other.AddAll(other));
    EXPECT_EQ((std::vector<intptr_t>{9, 1, 5, 9, 1, 5}), Values(other));
    EXPECT_TRUE(sorted.AddAll(sorted));
    EXPECT_EQ((std::vector<intptr_t>{1, 1, 2, 2, 5, 5, 8, 8, 9, 9}), Values(sorted));

    PWPtrArray copy(sorted);
    EXPECT_EQ(Values(sorted), Values(copy));
    EXPECT_EQ(kPWArraySorted, copy.SortMode());
    // The copy's context is the copy, not the array it came from.
    EXPECT_EQ(&copy, copy.ComparatorContext());
    PWPtrArray assigned;
    assigned = other;
    EXPECT_EQ(Values(other), Values(assigned));
    EXPECT_EQ(kPWArrayOrdered, assigned.SortMode());
}

TEST(PtrArray, SortedPositionsLeaveTheArrayAlone)
{
    PWPtrArray a = Filled(kPWArrayOrdered, {40, 10, 30, 20});
    PWIntList positions(kPWArraySorted);
    positions.Add(77);
    // Replaces whatever the list held, the 77 included, with the positions of a's items in sorted
    // order; -1 takes all of them.
    a.SortedPositions(&positions, -1);
    EXPECT_EQ(4, positions.Count());
    const int32_t expected[] = {2, 4, 3, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], positions.Get(i + 1));
    EXPECT_EQ((std::vector<intptr_t>{40, 10, 30, 20}), Values(a));
    // A limit of 2 keeps the first two sorted positions: 2 and 4.
    a.SortedPositions(&positions, 2);
    EXPECT_EQ(2, positions.Count());
    EXPECT_EQ(4, positions.Get(2));

    PWPtrArray s = Filled(kPWArraySorted, {3, 1, 2});
    // A limit past the count gives all three; a sorted array's positions come out 1, 2, 3.
    s.SortedPositions(&positions, 99);
    EXPECT_EQ(3, positions.Count());
    EXPECT_EQ(3, positions.Get(3));
}

// ---- ownership ----

TEST(OwningPtrArray, DeletesExactlyWhenAnItemLeaves)
{
    int deaths = 0;
    {
        PWOwningPtrArray a;
        Tracked *items[8];
        for (Tracked *&t : items) {
            t = new Tracked(&deaths);
            a.Add(t);
        }
        a.RemoveRange(7, 8);  // no hooks: the caller keeps these
        EXPECT_EQ(0, deaths);
        delete items[6];
        delete items[7];
        // The two hand deletions counted too, so the count restarts at 0.
        deaths = 0;
        // Move only rearranges and deletes nothing.
        a.Move(1, 6);
        EXPECT_EQ(0, deaths);
        // RemoveAt, RemoveLast and Remove each delete the item they take out, one death each.
        EXPECT_TRUE(a.RemoveAt(1));
        EXPECT_EQ(1, deaths);
        EXPECT_TRUE(a.RemoveLast());
        EXPECT_EQ(2, deaths);
        EXPECT_EQ(1, a.Remove(a.Get(1)));
        EXPECT_EQ(3, deaths);
        // Set deletes the item it replaces.
        EXPECT_TRUE(a.Set(1, new Tracked(&deaths)));
        EXPECT_EQ(4, deaths);
        // The same item stored again stays alive.
        EXPECT_TRUE(a.Set(1, a.GetObject(1)));
        EXPECT_EQ(4, deaths);
        EXPECT_EQ(3, a.Count());
        // The three remaining items die here, and the two added next die with the array.
        a.RemoveAll();
        EXPECT_EQ(7, deaths);
        a.Add(new Tracked(&deaths));
        a.Add(new Tracked(&deaths));
    }
    EXPECT_EQ(9, deaths);
}

// ---- int list ----

TEST(IntList, SortedModeAndSwitching)
{
    PWIntList ordered;
    for (int32_t v : {5, INT32_MIN, 3, INT32_MAX, -1, 3})
        ordered.Add(v);
    // Switching an existing list to sorted orders it as signed 32-bit values.
    ordered.SetSortMode(kPWArraySorted);
    const int32_t sorted[] = {INT32_MIN, -1, 3, 3, 5, INT32_MAX};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(sorted[i], ordered.Get(i + 1));

    PWIntList list(kPWArraySorted);
    std::mt19937 rng(3);
    std::vector<int32_t> model;
    for (int i = 0; i < 500; ++i) {
        const int32_t v = (int32_t)rng();
        list.Add(v);
        model.push_back(v);
    }
    std::sort(model.begin(), model.end());
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(model[i], list.Get(i + 1));
        // Find returns a position holding the value; with repeats it may not be the first one.
        EXPECT_EQ(model[i], list.Get(list.Find(model[i])));
    }
    EXPECT_EQ(0, list.Get(0));
    EXPECT_EQ(0, list.Get(501));
}

TEST(IntList, AtWritesAreSeenByGetAndFind)
{
    PWIntList list;
    list.Add(-1);
    *list.At(0) = 7;
    *list.At(3) = -9;
    EXPECT_EQ(4, list.Count());
    EXPECT_EQ(7, list.Get(1));
    // Slots added by At read as 0, and Find sees them.
    EXPECT_EQ(0, list.Get(2));
    EXPECT_EQ(1, list.Find(7));
    EXPECT_EQ(4, list.Find(-9));
    EXPECT_EQ(2, list.Find(0));
    // -1 was overwritten by At(0), so it is no longer found.
    EXPECT_EQ(0, list.Find(-1));
}

TEST(IntList, RangesAndRemoval)
{
    PWIntList list;
    // First and last are inclusive, and the return is the number added: 1, 4, 7 and 10.
    EXPECT_EQ(4, list.AddRange(1, 10, 3));
    EXPECT_EQ(0, list.AddRange(5, 1, 1));
    EXPECT_EQ(0, list.AddRange(1, 5, 0));    // would never end
    EXPECT_EQ(0, list.AddRange(1, 5, -2));
    EXPECT_EQ(2, list.AddRange(INT32_MAX - 1, INT32_MAX, 1));  // stops at the top
    const int32_t expected[] = {1, 4, 7, 10, INT32_MAX - 1, INT32_MAX};
    ASSERT_EQ(6, list.Count());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], list.Get(i + 1));

    // Removes values inside 4..10 inclusive: 4, 7 and 10 go.
    list.RemoveInside(4, 10);
    EXPECT_EQ(3, list.Count());
    EXPECT_EQ(INT32_MAX - 1, list.Get(2));
    list.AddRange(-3, 3, 1);
    // Keeps only values within -1..1, in their list order.
    list.RemoveOutside(-1, 1);
    ASSERT_EQ(4, list.Count());
    EXPECT_EQ(1, list.Get(1));
    EXPECT_EQ(-1, list.Get(2));
    EXPECT_EQ(0, list.Get(3));
    EXPECT_EQ(1, list.Get(4));
    EXPECT_TRUE(list.RemoveAt(1));
    list.RemoveAll();
    EXPECT_EQ(0, list.Count());
}

// ---- float array ----

TEST(FloatArray, SortsFloatsAscending)
{
    // Sorted by float value, so negatives come before positives.
    PWFloatArray a(kPWArraySorted);
    for (float f : {2.5f, -1.0f, -100.0f, 0.0f, 1e20f, -0.5f})
        a.AddFloat(f);
    const float expected[] = {-100.0f, -1.0f, -0.5f, 0.0f, 2.5f, 1e20f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], a.GetFloat(i + 1));
    EXPECT_EQ(0.0f, a.GetFloat(7));
    EXPECT_EQ(2, a.Find(PWFloatArray::ToSlot(-1.0f)));
    // SetFloat replaces in place: in a sorted array the item stays at position 1.
    EXPECT_TRUE(a.SetFloat(1, 3.0f));
    EXPECT_EQ(3.0f, a.GetFloat(1));
}

TEST(FloatArray, BlurMatchesTheKernelOverPlainFloats)
{
    std::mt19937 rng(5);
    // Each edge rule is compared with PWGaussianBlurFloatArray on the same 37 values.
    for (int32_t flags : {0, kPWConvolveWrap, kPWConvolveClosedLoop}) {
        for (float sigma : {0.1f, 0.7f, 2.0f, 9.0f}) {
            PWFloatArray a;
            std::vector<float> plain;
            for (int i = 0; i < 37; ++i) {
                const float f = (float)(rng() % 1000) / 10.0f;
                a.AddFloat(f);
                plain.push_back(f);
            }
            // A closed loop repeats the first value at the end in both copies.
            if (flags & kPWConvolveClosedLoop) {
                a.SetFloat(37, plain[0]);
                plain[36] = plain[0];
            }
            a.Blur(sigma, flags);
            PWGaussianBlurFloatArray(sigma, 37, flags, plain.data());
            for (int i = 0; i < 37; ++i)
                EXPECT_FLOAT_EQ(plain[i], a.GetFloat(i + 1)) << sigma << " flags " << flags << " at " << i;
        }
    }
    PWFloatArray tiny;
    tiny.AddFloat(4.0f);
    tiny.AddFloat(6.0f);
    tiny.Blur(0.1f, 0);  // a kernel of one tap holding the gain 1
    EXPECT_EQ(4.0f, tiny.GetFloat(1));
    EXPECT_EQ(6.0f, tiny.GetFloat(2));
    PWFloatArray empty;
    // Blurring an empty array has no items to change.
    empty.Blur(3.0f, 0);
}

}  // namespace
