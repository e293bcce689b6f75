/*
 * Checks PWObject's shutdown registry and PWRefCounted's release path. Objects and buffers are
 * registered together with the address of the pointer that owns them, and DeleteShutdownObjects
 * deletes or frees them and sets those owner pointers to null. Tracked appends its id to gDeleted
 * when destroyed, so the order and number of deletions can be compared. The list tests clear
 * gDeleted first because it is shared between tests.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "framework/core/PWObject.h"

namespace {

std::vector<int> gDeleted;

class Tracked : public PWObject {
public:
    explicit Tracked(int id) : fId(id) {}
    ~Tracked() override { gDeleted.push_back(fId); }

private:
    int fId;
};

TEST(ShutdownList, ReverseOrderOwnersClearedDuplicatesIgnored)
{
    gDeleted.clear();
    Tracked *a = new Tracked(1), *b = new Tracked(2);
    PWObject *nullObject = nullptr;
    // Not a real object: only its non-null value matters, so that a reset to null can be seen.
    PWObject *keepOwner = reinterpret_cast<PWObject *>(0x1);
    int i0 = PWObject::AddShutdownObject(a, &a);
    int i1 = PWObject::AddShutdownObject(b, &b);
    EXPECT_EQ(i0, PWObject::AddShutdownObject(a, &a));  // second registration
    PWObject::AddShutdownObject(nullObject, &keepOwner);
    // Registration hands out consecutive indexes.
    EXPECT_EQ(i0 + 1, i1);
    PWObject::DeleteShutdownObjects();
    // Deletion runs in reverse registration order, and a, though registered twice, is deleted
    // once.
    EXPECT_EQ((std::vector<int>{2, 1}), gDeleted);
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(nullptr, keepOwner);  // cleared also for a null object
}

TEST(ShutdownList, FullListDropsTheExtraObject)
{
    gDeleted.clear();
    // Sized up front so the owner addresses passed below never move; a growing vector would
    // relocate them.
    std::vector<Tracked *> owners(PWObject::kMaxShutdownObjects + 1);
    for (int i = 0; i <= PWObject::kMaxShutdownObjects; ++i) {
        owners[i] = new Tracked(i);
        PWObject::AddShutdownObject(owners[i], &owners[i]);
    }
    Tracked *extra = owners.back();
    PWObject::DeleteShutdownObjects();
    EXPECT_EQ((size_t)PWObject::kMaxShutdownObjects, gDeleted.size());
    EXPECT_EQ(extra, owners.back());  // never deleted, owner untouched
    for (int i = 0; i < PWObject::kMaxShutdownObjects; ++i)
        EXPECT_EQ(nullptr, owners[i]);
    delete extra;
}

TEST(ShutdownBuffers, RegisterFreeAndCapacity)
{
    // Static storage keeps the registered slot addresses valid outside this function as well.
    static void *buffers[PWObject::kMaxShutdownObjects + 1];
    for (int i = 0; i <= PWObject::kMaxShutdownObjects; ++i)
        buffers[i] = malloc(16);
    EXPECT_EQ(0, PWRegisterShutdownBuffer(&buffers[0]));
    // Registering the same slot again returns its first index instead of a new one.
    EXPECT_EQ(0, PWRegisterShutdownBuffer(&buffers[0]));
    for (int i = 1; i < PWObject::kMaxShutdownObjects; ++i)
        EXPECT_EQ(i, PWRegisterShutdownBuffer(&buffers[i]));
    // One registration past the filled list still answers 32, but the buffer is not kept: it
    // survives shutdown and is freed by hand.
    EXPECT_EQ(32, PWRegisterShutdownBuffer(&buffers[32]));
    PWObject::DeleteShutdownObjects();  // frees the buffers too
    for (int i = 0; i < PWObject::kMaxShutdownObjects; ++i)
        EXPECT_EQ(nullptr, buffers[i]);
    EXPECT_NE(nullptr, buffers[32]);
    free(buffers[32]);
}

TEST(Object, KeylessObjectsCompareEqual)
{
    PWObject a, b;
    EXPECT_EQ(0, a.Compare(&b, true));
    EXPECT_EQ(0, a.Compare(&a, true));
    EXPECT_EQ(0u, a.Hash(true));
}

class Counted : public PWRefCounted {
public:
    Counted(int *lastReleased, int *deleted) : fLast(lastReleased), fDeleted(deleted) {}

protected:
    // Protected, so code outside the class cannot delete a Counted directly; here it ends only
    // through Release.
    ~Counted() override { ++*fDeleted; }
    void LastReleased() override
    {
        EXPECT_EQ(0, *fDeleted);  // before deletion
        ++*fLast;
    }

private:
    int *fLast, *fDeleted;
};

TEST(RefCounted, ReleaseAtZeroCallsLastReleasedThenDeletes)
{
    int last = 0, deleted = 0;
    Counted *c = new Counted(&last, &deleted);
    // A new object starts with one reference; AddRef and Release return the count after the
    // change.
    EXPECT_EQ(1, c->RefCount());
    EXPECT_EQ(2, c->AddRef());
    EXPECT_EQ(1, c->Release());
    EXPECT_EQ(0, deleted);
    // At zero Release calls LastReleased and then deletes, so c must not be used after this line.
    c->Release();
    EXPECT_EQ(1, last);
    EXPECT_EQ(1, deleted);
}

}  // namespace
