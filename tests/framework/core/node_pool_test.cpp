// The block allocator under the hash table: records given back are reused
// before any new block, recycled blocks are carved again in order, a block
// that cannot be had fails only the record that needed it, and every block
// goes back to the heap (ASan's leak check).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWNodePool.h"
#include "framework/core/PWString.h"

namespace {

int gBlocksLeft = 0;  // how many more blocks the failing heap hands out

void *FailingHeap(size_t bytes) { return gBlocksLeft-- > 0 ? malloc(bytes) : nullptr; }

struct Record {
    uint32_t a, b;
    void *p, *q, *r;
};

}  // namespace

TEST(NodePool, RecordsGivenBackAreReusedBeforeANewBlock)
{
    PWNodePool pool(sizeof(Record));
    std::vector<void *> taken;
    for (int i = 0; i < 1000; ++i) {
        void *record = pool.Take();
        ASSERT_NE(record, nullptr);
        memset(record, i & 0xFF, sizeof(Record));  // the whole record is usable
        taken.push_back(record);
    }
    EXPECT_EQ(std::set<void *>(taken.begin(), taken.end()).size(), taken.size());
    EXPECT_EQ(pool.LiveCount(), 1000);
    const int blocks = pool.BlockCount();
    EXPECT_LT(blocks, 10);  // blocks grow: 8, 16, 32, ... records

    std::set<void *> given;
    for (size_t i = 0; i < taken.size(); i += 2) {
        pool.Give(taken[i]);
        given.insert(taken[i]);
    }
    EXPECT_EQ(pool.LiveCount(), 500);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(given.count(pool.Take()), 1u);
    EXPECT_EQ(pool.BlockCount(), blocks);

    // Recycled, the blocks are carved again from the first record on.
    pool.Recycle();
    EXPECT_EQ(pool.LiveCount(), 0);
    for (size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(pool.Take(), taken[i]) << i;
    EXPECT_EQ(pool.BlockCount(), blocks);

    pool.Clear();
    EXPECT_EQ(pool.BlockCount(), 0);
    EXPECT_EQ(pool.LiveCount(), 0);
    EXPECT_NE(pool.Take(), nullptr);  // a cleared pool starts again
}

TEST(NodePool, NoMemoryForABlockFailsOnlyTheRecordThatNeededIt)
{
    gBlocksLeft = 2;  // 8 + 16 records
    PWNodePool pool(sizeof(Record), FailingHeap);
    std::vector<Record *> taken;
    for (int i = 0; i < 24; ++i) {
        Record *record = static_cast<Record *>(pool.Take());
        ASSERT_NE(record, nullptr) << i;
        record->a = (uint32_t)i;
        taken.push_back(record);
    }
    EXPECT_EQ(pool.Take(), nullptr);
    EXPECT_EQ(pool.Take(), nullptr);  // still none, and nothing is lost
    EXPECT_EQ(pool.LiveCount(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(taken[i]->a, (uint32_t)i);

    // A record given back serves without the heap; then the heap recovers.
    pool.Give(taken[5]);
    EXPECT_EQ(pool.Take(), taken[5]);
    EXPECT_EQ(pool.Take(), nullptr);
    gBlocksLeft = 1;
    EXPECT_NE(pool.Take(), nullptr);
    EXPECT_EQ(pool.BlockCount(), 3);
    EXPECT_EQ(pool.LiveCount(), 25);
}

TEST(NodePool, HashTableRemovalAndRefillKeepEveryEntry)
{
    // Interleaved removal and insertion reuses nodes in a scattered order;
    // every entry must stay where a lookup finds it, and owned keys and
    // values are freed once (ASan).
    PWHashTable table(true);
    for (uint32_t round = 0; round < 4; ++round) {
        for (uint32_t k = 0; k < 3000; ++k)
            table.Put(k * 7 + round, nullptr, (void *)(uintptr_t)(k + 1), 0);
        for (uint32_t k = 0; k < 3000; k += 3)
            EXPECT_EQ(table.Remove(k * 7 + round, nullptr), (void *)(uintptr_t)(k + 1));
    }
    EXPECT_EQ(table.Count(), 4 * 2000);
    for (uint32_t round = 0; round < 4; ++round) {
        for (uint32_t k = 0; k < 3000; ++k)
            EXPECT_EQ(table.GetValue(k * 7 + round), k % 3 ? (void *)(uintptr_t)(k + 1) : nullptr) << k;
    }
    for (int i = 0; i < 500; ++i) {
        char name[16];
        snprintf(name, sizeof name, "key%d", i);
        table.PutByName(name, -1, nullptr, new PWString(name), true);
        if (i % 2)
            table.RemoveByName(name, -1);
    }
    EXPECT_EQ(table.Count(), 4 * 2000 + 250);
    table.RemoveAll();
    EXPECT_EQ(table.Count(), 0);
    table.Put(1, nullptr, (void *)1, 0);  // the emptied table takes entries again
    EXPECT_EQ(table.GetValue(1), (void *)1);
}
