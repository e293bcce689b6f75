/*
 * Exercises PWHashTable and PWStringMap. It covers growth through prime bucket counts at the load
 * factor, ownership of keys and values on replace and remove, lookups by name and letter case,
 * walk order, and agreement with std::unordered_map. It also covers pooled storage on a
 * PWHashStore and lookup cost when keys are made to collide. Tracked and TrackedKey bump a shared
 * int when destroyed, so each test can count the owned objects a table deleted. Integer keys and
 * key objects live in one table but never match each other.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "framework/core/PWTextHelpers.h"

namespace {

// Turns an integer into a pointer, so tests can store and compare numbers as values without
// allocating.
void *P(intptr_t v) { return (void *)v; }

// Bumps the counter passed in at construction when deleted, so a test sees exactly when a table
// deletes an owned value.
struct Tracked : PWObject {
    explicit Tracked(int *deaths) : fDeaths(deaths) {}
    ~Tracked() override { ++*fDeaths; }
    int *fDeaths;
};

// A key string that counts its destructions.
struct TrackedKey : PWString {
    TrackedKey(const char *text, int *deaths) : PWString(text), fDeaths(deaths) {}
    ~TrackedKey() override { ++*fDeaths; }
    int *fDeaths;
};

// The bucket counts the table is expected to step through, smallest first.
const int32_t kPrimes[] = {23, 97, 397, 797, 3203, 12853, 51437, 205759, 1646237};

// Mirrors the growth rule: the smallest prime at least entries * 100 / load factor, using integer
// division. At load 40, 9 entries need 22 and get 23, while 10 entries need 25 and get 97. Returns
// -1 past the largest prime.
int32_t ExpectedBuckets(int32_t entries, int32_t loadFactor)
{
    const int64_t need = (int64_t)entries * 100 / loadFactor;
    for (int32_t p : kPrimes) {
        if (p >= need)
            return p;
    }
    return -1;
}

TEST(HashTable, GrowsAtTheLoadFactorThresholds)
{
    PWHashTable table(true);
    // An empty table has no bucket array until the first Put.
    EXPECT_EQ(0, table.BucketCount());
    for (uint32_t k = 1; k <= 9; ++k)
        table.Put(k, nullptr, P(k), 0);
    EXPECT_EQ(23, table.BucketCount());
    table.Put(10, nullptr, P(10), 0);
    EXPECT_EQ(97, table.BucketCount());

    PWHashTable dense(true);
    // At load 90, ten entries need only 1000 / 90 = 11 buckets, so 23 still suffices.
    dense.SetLoadFactor(90);
    for (uint32_t k = 1; k <= 10; ++k)
        dense.Put(k, nullptr, P(k), 0);
    EXPECT_EQ(23, dense.BucketCount());

    for (int32_t loadFactor : {5, 20, 40, 90}) {
        PWHashTable t(true);
        t.SetLoadFactor(loadFactor);
        for (int32_t n = 1; n <= 20000; ++n) {
            // Multiplying by 2654435761 spreads the keys. The check after every Put shows the
            // table grows exactly when the rule says, never earlier.
            t.Put((uint32_t)n * 2654435761u, nullptr, P(n), 0);
            ASSERT_EQ(ExpectedBuckets(n, loadFactor), t.BucketCount()) << n << " entries at " << loadFactor;
        }
        EXPECT_EQ(20000, t.Count());
        for (int32_t n = 1; n <= 20000; ++n)
            ASSERT_EQ(n, (intptr_t)t.GetValue((uint32_t)n * 2654435761u));
        // Never shrinks.
        const int32_t buckets = t.BucketCount();
        t.RemoveAll();
        EXPECT_EQ(buckets, t.BucketCount());
        EXPECT_EQ(0, t.Count());
    }

    PWHashTable reserved(true);
    reserved.Reserve(100);
    // Reserve sizes the table for 100 entries ahead of time: 100 * 100 / 40 = 250 gives 397, with
    // nothing stored.
    EXPECT_EQ(397, reserved.BucketCount());
    EXPECT_EQ(0, reserved.Count());
}

TEST(HashTable, LoadFactorIsClamped)
{
    PWHashTable table(true);
    // The default load is 40, and settings are clamped to the range 5 to 90.
    EXPECT_EQ(40, table.LoadFactor());
    table.SetLoadFactor(100);
    EXPECT_EQ(90, table.LoadFactor());
    table.SetLoadFactor(1);
    EXPECT_EQ(5, table.LoadFactor());
    table.SetLoadFactor(-7);
    EXPECT_EQ(5, table.LoadFactor());
}

TEST(HashTable, OwnershipOnReplaceAndRemove)
{
    int values = 0, keys = 0;
    {
        PWHashTable table(true);
        Tracked *first = new Tracked(&values);
        // Multi-character literals such as 'abcd' serve as integer keys. No unowned value is
        // displaced here, so nullptr comes back.
        EXPECT_EQ(nullptr, table.PutOwned('abcd', nullptr, first, 7));
        // Replacing an owned value deletes it and hands nothing back.
        EXPECT_EQ(nullptr, table.PutOwned('abcd', nullptr, new Tracked(&values), 7));
        // The first Tracked was deleted when it was replaced.
        EXPECT_EQ(1, values);
        // Putting the owned value that is already there keeps it alive.
        void *current = table.GetValue('abcd');
        EXPECT_EQ(nullptr, table.PutOwned('abcd', nullptr, static_cast<PWObject *>(current), 7));
        EXPECT_EQ(1, values);
        EXPECT_EQ(current, table.GetValue('abcd'));
        // An unowned value is handed back when replaced.
        Tracked loose(&values);
        EXPECT_EQ(nullptr, table.Put('xyz ', nullptr, &loose, 0));
        EXPECT_EQ(&loose, table.Put('xyz ', nullptr, P(5), 0));
        EXPECT_EQ(P(5), table.Remove('xyz ', nullptr));
        EXPECT_EQ(1, values);
        // Removing an owned value deletes it.
        EXPECT_EQ(nullptr, table.Remove('abcd', nullptr));
        EXPECT_EQ(2, values);
        EXPECT_EQ(0, table.Count());

        // Owned keys: a new key object for the same text replaces (and
        // deletes) the old one; the same key object again is kept.
        TrackedKey *k1 = new TrackedKey("alpha", &keys);
        table.Put(0, k1, new Tracked(&values), kPWHashOwnsKey | kPWHashOwnsValue);
        TrackedKey *k2 = new TrackedKey("alpha", &keys);
        table.Put(0, k2, P(1), kPWHashOwnsKey);
        // k2 takes k1's place with the unowned P(1), so both k1 and the Tracked it carried are
        // deleted: keys 1, values 3.
        EXPECT_EQ(1, keys);
        EXPECT_EQ(3, values);
        table.Put(0, k2, P(2), kPWHashOwnsKey);
        EXPECT_EQ(1, keys);
        EXPECT_EQ(1, table.Count());
        PWString probe("alpha");
        void *value = nullptr;
        // Get returns the found bit together with the entry's ownership bits. The probe is a plain
        // PWString, matched by its text.
        EXPECT_EQ(kPWHashFound | kPWHashOwnsKey, table.Get(0, &probe, &value));
        EXPECT_EQ(P(2), value);

        table.Put(0, new TrackedKey("beta", &keys), new Tracked(&values), kPWHashOwnsKey | kPWHashOwnsValue);
        table.Put(0, new TrackedKey("gamma", &keys), new Tracked(&values), kPWHashOwnsKey | kPWHashOwnsValue);
        // The owned beta key and value are deleted, so the call returns nullptr: keys 2, values 4.
        EXPECT_EQ(nullptr, table.RemoveByName("beta", -1));
        EXPECT_EQ(2, keys);
        EXPECT_EQ(4, values);
        // RemoveAll deletes k2 plus gamma's key and value: keys 4, values 5.
        table.RemoveAll();
        EXPECT_EQ(4, keys);
        EXPECT_EQ(5, values);
        table.Put(0, new TrackedKey("delta", &keys), new Tracked(&values), kPWHashOwnsKey | kPWHashOwnsValue);
    }
    // The destructor removes what is left (and the loose value dies with the scope).
    EXPECT_EQ(5, keys);
    EXPECT_EQ(7, values);
}

TEST(HashTable, NamesAndLetterCase)
{
    for (bool caseSensitive : {true, false}) {
        PWHashTable table(caseSensitive);
        PWString *key = nullptr;
        // Through key, PutByName hands back the key string the table made from the text.
        table.PutByName("Hello", -1, &key, P(1), false);
        ASSERT_NE(nullptr, key);
        EXPECT_STREQ("Hello", key->Text());
        // Count 5 stores "World". Later, the full "World!" misses and clears both out-parameters.
        table.PutByName("World!", 5, nullptr, P(2), false);  // the first five bytes

        PWString *found = nullptr;
        void *value = nullptr;
        EXPECT_EQ(kPWHashFound | kPWHashOwnsKey, table.GetByName("Hello", -1, &found, &value));
        EXPECT_EQ(key, found);
        EXPECT_EQ(P(1), value);
        // The case-folding table finds "hELLO"; the exact table does not.
        EXPECT_EQ(caseSensitive ? 0u : (kPWHashFound | kPWHashOwnsKey), table.GetByName("hELLO", -1, nullptr, nullptr));
        EXPECT_NE(0u, table.GetByName("World", 5, nullptr, nullptr));
        EXPECT_EQ(0u, table.GetByName("World!", -1, &found, &value));
        EXPECT_EQ(nullptr, found);
        EXPECT_EQ(nullptr, value);
        PWString object("HELLO");
        // A key object finds a name entry by its text, so "HELLO" reaches the "Hello" entry only
        // when case is folded. The comma expression yields value after Get has run.
        EXPECT_EQ(caseSensitive ? nullptr : P(1), (table.Get(0, &object, &value), value));

        // Switching the case rule empties the table.
        table.SetCaseSensitive(!caseSensitive);
        EXPECT_EQ(0, table.Count());
        EXPECT_EQ(!caseSensitive, table.IsCaseSensitive());
    }
}

TEST(HashTable, IntegerKeysNeverMatchKeyObjects)
{
    PWHashTable table(true);
    PWString key("same hash");
    // The integer key equals the string's own hash, yet the two entries stay distinct and removing
    // one leaves the other.
    const uint32_t hash = key.Hash(true);
    table.Put(hash, nullptr, P(1), 0);
    table.Put(0, &key, P(2), 0);
    EXPECT_EQ(2, table.Count());
    EXPECT_EQ(P(1), table.GetValue(hash));
    void *value = nullptr;
    table.Get(0, &key, &value);
    EXPECT_EQ(P(2), value);
    EXPECT_EQ(P(1), table.Remove(hash, nullptr));
    EXPECT_EQ(nullptr, table.GetValue(hash));
    EXPECT_EQ(1, table.Count());
}

TEST(HashTable, EntryFlagsKeepTheOwnershipBits)
{
    int deaths = 0;
    PWHashTable table(true);
    table.PutOwned(1, nullptr, new Tracked(&deaths), 0x123);
    // Setting all bits keeps only the low 24 (0xFFFFFF) and leaves the ownership bits as they
    // were. The later 0x42 replaces those low bits entirely.
    EXPECT_TRUE(table.SetEntryFlags(1, nullptr, 0xFFFFFFFF));
    EXPECT_EQ(kPWHashFound | kPWHashOwnsValue | 0xFFFFFF, table.Get(1, nullptr, nullptr));
    EXPECT_TRUE(table.SetEntryFlags(1, nullptr, 0x42));
    EXPECT_EQ(kPWHashFound | kPWHashOwnsValue | 0x42, table.Get(1, nullptr, nullptr));
    EXPECT_FALSE(table.SetEntryFlags(2, nullptr, 1));
    EXPECT_EQ(0u, table.Get(2, nullptr, nullptr));
    table.RemoveAll();
    EXPECT_EQ(1, deaths);
}

// Counts each call and returns false once the count reaches the limit, which stops ForEach.
bool CountUntil(PWHashNode *node, void *count, void *limit)
{
    ++*static_cast<int *>(count);
    return *static_cast<int *>(count) < *static_cast<int *>(limit);
}

bool Collect(PWHashNode *node, void *values, void *)
{
    static_cast<PWPtrArray *>(values)->Add(node->value);
    return true;
}

TEST(HashTable, WalkingTheEntries)
{
    PWHashTable table(true);
    int count = 0, limit = 3;
    // On an empty table ForEach makes no calls and returns true, so count stays 0.
    EXPECT_TRUE(table.ForEach(CountUntil, &count, &limit));
    EXPECT_EQ(nullptr, table.GetFirst());
    PWHashCursor cursor = {0, nullptr};
    EXPECT_FALSE(table.Iterate(&cursor, nullptr, true));

    for (uint32_t k = 1; k <= 50; ++k)
        table.Put(k * 97 + (k % 3), nullptr, P(k), 0);  // some chains longer than one
    // Starting from count 0 with limit 3, the third call returns false and ForEach returns false
    // at once.
    EXPECT_FALSE(table.ForEach(CountUntil, &count, &limit));
    EXPECT_EQ(3, count);  // stopped after the first false

    PWPtrArray walked, values, iterated;
    EXPECT_TRUE(table.ForEach(Collect, &walked, nullptr));
    table.GetValues(&values);
    void *value = nullptr;
    // Iterate starts at the first entry when passed true, moves on when passed false, and returns
    // false past the end.
    for (bool more = table.Iterate(&cursor, &value, true); more; more = table.Iterate(&cursor, &value, false))
        iterated.Add(value);
    ASSERT_EQ(50, walked.Count());
    ASSERT_EQ(50, values.Count());
    ASSERT_EQ(50, iterated.Count());
    // PWPtrArray indexes from 1. ForEach, GetValues and Iterate must all walk the entries in one
    // order.
    for (int32_t i = 1; i <= 50; ++i) {
        EXPECT_EQ(walked.Get(i), values.Get(i));
        EXPECT_EQ(walked.Get(i), iterated.Get(i));
    }
    EXPECT_EQ(walked.Get(1), table.GetFirst());
    // Past the end, Iterate also sets value to nullptr.
    EXPECT_FALSE(table.Iterate(&cursor, &value, false));
    EXPECT_EQ(nullptr, value);
    PWIntList seen;
    for (int32_t i = 1; i <= 50; ++i)
        seen.Add((int32_t)(intptr_t)walked.Get(i));
    // Sorted, the 50 values read 1 to 50, so each entry was walked exactly once.
    seen.SetSortMode(kPWArraySorted);
    for (int32_t i = 1; i <= 50; ++i)
        EXPECT_EQ(i, seen.Get(i));
}

// Random puts, gets and removals against std::unordered_map, with integer
// keys and string keys in one table.
TEST(HashTable, AgreesWithUnorderedMap)
{
    std::mt19937 rng(21);
    // In a case-folding table, "Key" and "kEY" names share one entry, so the reference map keys
    // names by folded text.
    PWHashTable table(false);
    std::unordered_map<uint32_t, intptr_t> ints;
    std::unordered_map<std::string, intptr_t> names;  // folded keys
    auto fold = [](std::string s) {
        for (char &c : s)
            c = (char)PWFoldCase((unsigned char)c);
        return s;
    };
    for (int step = 0; step < 40000; ++step) {
        // With only 3000 keys over 40000 steps, keys repeat often, so replacements and removals of
        // present keys are common.
        const uint32_t k = rng() % 3000;
        char text[16];
        snprintf(text, sizeof text, (rng() & 1) ? "Key%u" : "kEY%u", k);
        const intptr_t v = (intptr_t)rng() + 1;
        switch (rng() % 6) {
        case 0:
        case 1:
            table.Put(k, nullptr, P(v), 0);
            ints[k] = v;
            break;
        case 2:
            table.PutByName(text, -1, nullptr, P(v), false);
            names[fold(text)] = v;
            break;
        case 3:
            EXPECT_EQ(ints.count(k) ? P(ints[k]) : nullptr, table.Remove(k, nullptr));
            ints.erase(k);
            break;
        case 4:
            EXPECT_EQ(names.count(fold(text)) ? P(names[fold(text)]) : nullptr, table.RemoveByName(text, -1));
            names.erase(fold(text));
            break;
        default: {
            void *value = nullptr;
            const uint32_t flags = table.GetByName(text, -1, nullptr, &value);
            EXPECT_EQ(names.count(fold(text)) != 0, flags != 0);
            EXPECT_EQ(names.count(fold(text)) ? P(names[fold(text)]) : nullptr, value);
            EXPECT_EQ(ints.count(k) ? P(ints[k]) : nullptr, table.GetValue(k));
        }
        }
        // Integer and name entries share one count, which must equal the sum of both reference
        // maps after every step.
        ASSERT_EQ((int32_t)(ints.size() + names.size()), table.Count());
    }
}

TEST(StringMap, SetsAndReadsText)
{
    PWStringMap map(true);
    // PWStringMap defaults to load 20, where a plain table uses 40.
    EXPECT_EQ(20, map.LoadFactor());
    PWString key("width");
    PWString *value = map.Set(key, "640", -1);
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("640", value->Text());
    // An existing value string is rewritten in place.
    EXPECT_EQ(value, map.Set(key, "1280x", 4));
    EXPECT_STREQ("1280", value->Text());
    EXPECT_EQ(1280, map.GetInt("width"));
    PWString shared("2.5");
    // Setting from a PWString makes the value share that string's buffer.
    EXPECT_EQ(value, map.Set(key, shared));
    EXPECT_TRUE(value->SharesBufferWith(shared));
    EXPECT_DOUBLE_EQ(2.5, map.GetFloat("width"));

    PWString *other = map.SetByName("height", -1, "480", -1);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(other, map.GetByName("height", -1));
    // Count 6 cuts "heightXX" to "height", so the existing entry is rewritten and the count stays
    // 2.
    EXPECT_EQ(other, map.SetByName("heightXX", 6, "481", 3));
    EXPECT_EQ(481, map.GetInt("height"));
    EXPECT_EQ(2, map.Count());
    EXPECT_EQ(0, map.GetInt("depth"));
    EXPECT_EQ(0.0, map.GetFloat("depth"));
    // The map is case-sensitive, so "HEIGHT" misses.
    EXPECT_EQ(nullptr, map.GetByName("HEIGHT", -1));

    // The map keeps its own key copies.
    key = "changed";
    EXPECT_EQ(value, map.GetByName("width", -1));

    PWStringMap folded(false);
    folded.SetByName("Name", -1, "a", -1);
    // In the folded map, "NAME" reaches the "Name" entry and replaces its value.
    folded.SetByName("NAME", -1, "b", -1);
    EXPECT_EQ(1, folded.Count());
    EXPECT_STREQ("b", folded.GetByName("name", -1)->Text());
}

}  // namespace

namespace {

// A key whose Compare matches any key of the same length: a table must ask
// it, not compare the text itself.
struct LengthKey : PWString {
    explicit LengthKey(const char *text) : PWString(text) {}
    // The hash is the length, so every four-letter LengthKey lands in one bucket.
    uint32_t Hash(bool) const override { return (uint32_t)Length(); }
    int Compare(const PWObject *other, bool) const override
    {
        // Returns the difference in lengths, which is zero exactly when the lengths match.
        return static_cast<const PWString *>(other->Key())->Length() - Length();
    }
};

}  // namespace

TEST(HashTable, KeyObjectsOtherThanPlainStringsCompareThemselves)
{
    PWHashTable table(true);
    LengthKey four("abcd"), other("wxyz");
    table.Put(0, &four, P(1), 0);
    void *value = nullptr;
    // The table asks the stored key object to compare, so "wxyz" finds the value stored under
    // "abcd".
    EXPECT_NE(0u, table.Get(0, &other, &value));
    EXPECT_EQ(P(1), value);
    // Plain strings of equal hash but other text stay apart.
    PWString a("same"), b("SAME");
    PWHashTable folded(false);
    folded.Put(0, &a, P(2), 0);
    EXPECT_NE(0u, folded.Get(0, &b, &value));
    EXPECT_EQ(P(2), value);
    PWHashTable exact(true);
    exact.Put(0, &a, P(3), 0);
    // The exact table keeps "same" and "SAME" apart.
    EXPECT_EQ(0u, exact.Get(0, &b, nullptr));
}

TEST(HashTable, TablesOnAStoreShareItsPools)
{
    // Many small tables on one store, as a volume's name tables are: entries,
    // first bucket arrays and owned keys come from the store and go back to
    // it, whatever way an entry leaves (ASan sees each freed once).
    PWHashStore store;
    std::vector<PWHashTable *> tables;
    for (int t = 0; t < 50; ++t) {
        // Even tables are case-sensitive and odd ones fold case. Table t holds t names plus one
        // owned value under integer key 7, so its count is t + 1.
        PWHashTable *table = new PWHashTable(t % 2 == 0, &store);
        for (int k = 0; k < t; ++k) {
            char name[16];
            snprintf(name, sizeof name, "n%d", k);
            table->PutByName(name, -1, nullptr, P(k + 1), false);
        }
        table->Put(7, nullptr, new PWString("owned"), kPWHashOwnsValue);
        tables.push_back(table);
    }
    // Tables past nine entries moved to bigger, heap bucket arrays.
    EXPECT_EQ(23, tables[8]->BucketCount());
    EXPECT_EQ(97, tables[9]->BucketCount());
    EXPECT_EQ(397, tables[49]->BucketCount());
    for (int t = 0; t < 50; ++t) {
        PWHashTable *table = tables[t];
        ASSERT_EQ(t + 1, table->Count());
        for (int k = 0; k < t; ++k) {
            char name[16];
            snprintf(name, sizeof name, t % 2 ? "N%d" : "n%d", k);  // odd tables fold letter case
            void *value = nullptr;
            EXPECT_NE(0u, table->GetByName(name, -1, nullptr, &value)) << t << " " << name;
            EXPECT_EQ(P(k + 1), value);
        }
        // For t = 0 the table has no names, so PutByName adds "n0", and removing "n1" finds
        // nothing.
        if (t % 3 == 0) {
            PWString *key = nullptr;
            table->PutByName("n0", -1, &key, P(99), false);  // replaces, the old key goes
            table->RemoveByName("n1", -1);
        }
        // Every fifth table is emptied before deletion, another way for entries to leave.
        if (t % 5 == 0)
            table->RemoveAll();
    }
    // Some tables still hold pooled nodes at this point.
    const int32_t live = store.nodes.LiveCount();
    EXPECT_GT(live, 0);
    for (PWHashTable *table : tables)
        delete table;
    // After every table is deleted, the store's node, key and first-bucket pools hold nothing
    // live.
    EXPECT_EQ(0, store.nodes.LiveCount());
    EXPECT_EQ(0, store.keys.LiveCount());
    EXPECT_EQ(0, store.firstBuckets.LiveCount());
}

namespace {

// Names of eight four-byte groups, each "Ab" or "Xa" then "Ab" or "^a": every
// one of them has the same PWHashText, with letter case or without, as names
// in an archive from outside may be made.
std::vector<std::string> CollidingNames(int32_t n)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; ++i) {
        std::string name;
        // Sixteen two-byte pieces make each name 32 bytes. Bit k of i picks "Ab" when clear, and
        // otherwise "Xa" for even k or "^a" for odd k, so name 0 is "Ab" repeated.
        for (int bit = 0; bit < 16; ++bit)
            name += !((i >> bit) & 1) ? "Ab" : (bit % 2 ? "^a" : "Xa");
        names.push_back(name);
    }
    return names;
}

// Fills a fresh table with n keys of one kind and checks that every key
// finds its value; the table's lookup cost.
struct Kind {
    const char *name;
    bool caseSensitive;
    void (*put)(PWHashTable &table, const std::string &name, int32_t i);
    bool (*found)(PWHashTable &table, const std::string &name, int32_t i);
};

std::string Swapped(std::string text)
{
    // Flips the case of every letter, so the folded lookups use text that differs from the stored
    // name.
    for (char &c : text)
        c = (char)(isupper((unsigned char)c) ? tolower((unsigned char)c) : toupper((unsigned char)c));
    return text;
}

const Kind kKinds[] = {
    {"names", true,
     [](PWHashTable &t, const std::string &name, int32_t i) {
         t.PutByName(name.data(), (int)name.size(), nullptr, P(i + 1), false);
     },
     [](PWHashTable &t, const std::string &name, int32_t i) {
         void *value = nullptr;
         return t.GetByName(name.data(), (int)name.size(), nullptr, &value) != 0 && value == P(i + 1);
     }},
    {"names without case", false,
     [](PWHashTable &t, const std::string &name, int32_t i) {
         t.PutByName(name.data(), (int)name.size(), nullptr, P(i + 1), false);
     },
     [](PWHashTable &t, const std::string &name, int32_t i) {
         const std::string other = Swapped(name);
         void *value = nullptr;
         return t.GetByName(other.data(), (int)other.size(), nullptr, &value) != 0 && value == P(i + 1);
     }},
    {"string keys", true,
     [](PWHashTable &t, const std::string &name, int32_t i) {
         t.Put(0, new PWString(name.c_str()), P(i + 1), kPWHashOwnsKey);
     },
     [](PWHashTable &t, const std::string &name, int32_t i) {
         const PWString key(name.c_str());
         void *byKey = nullptr, *byName = nullptr;
         return t.Get(0, &key, &byKey) != 0 && byKey == P(i + 1) &&
                t.GetByName(name.data(), (int)name.size(), nullptr, &byName) != 0 && byName == P(i + 1);
     }},
    {"string map", false,
     [](PWHashTable &t, const std::string &name, int32_t i) {
         // This cast is valid only because FillAndCost passes its PWStringMap for this kind.
         static_cast<PWStringMap &>(t).SetByName(name.data(), (int)name.size(), std::to_string(i).c_str(), -1);
     },
     [](PWHashTable &t, const std::string &name, int32_t i) {
         const PWString *value = static_cast<PWStringMap &>(t).GetByName(name.c_str(), -1);
         return value && value->ToInt() == i;
     }},
    // Integers that all fall into one bucket of the table's final size.
    {"integers", true,
     [](PWHashTable &t, const std::string &, int32_t i) { t.Put((uint32_t)i * 12853u, nullptr, P(i + 1), 0); },
     [](PWHashTable &t, const std::string &, int32_t i) { return t.GetValue((uint32_t)i * 12853u) == P(i + 1); }},
};

int64_t FillAndCost(const Kind &kind, const std::vector<std::string> &names)
{
    // Both tables are built, but only the "string map" kind uses the map, since its lambdas cast
    // to PWStringMap.
    PWStringMap map(kind.caseSensitive);
    PWHashTable plain(kind.caseSensitive);
    PWHashTable &table = std::string(kind.name) == "string map" ? map : plain;
    for (int32_t i = 0; i < (int32_t)names.size(); ++i)
        kind.put(table, names[(size_t)i], i);
    EXPECT_EQ((int32_t)names.size(), table.Count());
    for (int32_t i = 0; i < (int32_t)names.size(); ++i)
        if (!kind.found(table, names[(size_t)i], i)) {
            ADD_FAILURE() << "key " << i << " lost";
            break;
        }
    // Half leave; the rest stay found.
    for (int32_t i = 0; i < (int32_t)names.size(); i += 2) {
        // Integer keys leave through Remove. Every other kind was stored by name or as a string
        // key and leaves through RemoveByName.
        if (std::string(kind.name) == "integers")
            table.Remove((uint32_t)i * 12853u, nullptr);
        else
            table.RemoveByName(names[(size_t)i].data(), (int)names[(size_t)i].size());
    }
    // Removing the even indexes leaves n / 2 entries, all with odd indexes.
    EXPECT_EQ((int32_t)names.size() / 2, table.Count());
    for (int32_t i = 1; i < (int32_t)names.size(); i += 2)
        if (!kind.found(table, names[(size_t)i], i)) {
            ADD_FAILURE() << "key " << i << " lost after removals";
            break;
        }
    // The caller compares this LookupCost between the 2048-key and 4096-key runs.
    return table.LookupCost();
}

}  // namespace

// Keys made to share one hash (or one bucket) cost a table about twice as
// much for twice as many, as ordinary keys do, not four times.
TEST(HashTable, KeysMadeToCollideCostLinearTime)
{
    const std::vector<std::string> names = CollidingNames(4096);
    for (const std::string &name : names) {
        // Every name shares one PWHashText, with case and without, so placing buckets by that hash
        // alone would put them all in one bucket.
        ASSERT_EQ(PWHashText(names[0].c_str(), -1, true), PWHashText(name.c_str(), -1, true));
        ASSERT_EQ(PWHashText(names[0].c_str(), -1, false), PWHashText(name.c_str(), -1, false));
    }
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // For integers, both 2048 and 4096 keys end at 12853 buckets (5120 and 10240 needed at
        // load 40), so each key i * 12853 shares one bucket.
        const int64_t small = FillAndCost(kind, std::vector<std::string>(names.begin(), names.begin() + 2048));
        const int64_t large = FillAndCost(kind, names);
        EXPECT_LT(small, 4 * 1024);  // half of 2,048 keys are left
        // Quadratic cost would make the large run about four times the small one; it must stay
        // under three times.
        EXPECT_LT(large, 3 * small);
    }
}

// Ordinary names keep their places (the walk order callers see): buckets in
// the order of PWHashText modulo the bucket count.
TEST(HashTable, OrdinaryNamesKeepTheirPlaces)
{
    for (bool caseSensitive : {true, false}) {
        PWHashTable table(caseSensitive);
        for (int32_t i = 0; i < 20000; ++i) {
            // 20000 names at load 40 need 50000 buckets, so the table ends at 51437.
            const std::string name = "preset " + std::to_string(i) + ".milk";
            table.PutByName(name.data(), (int)name.size(), nullptr, P(0), false);
        }
        int64_t lastBucket = -1;
        // A lambda without captures converts to the plain callback. user1 holds the last bucket
        // seen and user2 the table.
        EXPECT_TRUE(table.ForEach(
            [](PWHashNode *node, void *user1, void *user2) {
                const PWString *key = static_cast<const PWString *>(node->key);
                const PWHashTable *t = static_cast<const PWHashTable *>(user2);
                int64_t *last = static_cast<int64_t *>(user1);
                // The bucket is recomputed as PWHashText modulo the count, and the walk fails if
                // it ever goes back to a lower bucket.
                const int64_t bucket =
                    PWHashText(key->Text(), key->Length(), t->IsCaseSensitive()) % (uint32_t)t->BucketCount();
                const bool inOrder = bucket >= *last;
                *last = bucket;
                return inOrder;
            },
            &lastBucket, &table));
    }
}

// A scattered table still matches keys across key types: a string subclass
// with its own hash and compare, and plain strings against name lookups.
TEST(HashTable, ScatteredTablesStillMatchEveryKeyKind)
{
    PWHashTable table(true);
    const std::vector<std::string> names = CollidingNames(200);
    for (int32_t i = 0; i < 200; ++i)
        table.PutByName(names[(size_t)i].data(), (int)names[(size_t)i].size(), nullptr, P(i + 1), false);
    EXPECT_LT(table.LookupCost(), 600);  // the keyed hash has taken over
    LengthKey four("abcd"), other("wxyz");
    table.Put(0, &four, P(1000), 0);
    table.Put(77, nullptr, P(1001), 0);
    void *value = nullptr;
    EXPECT_NE(0u, table.Get(0, &other, &value));
    EXPECT_EQ(P(1000), value);
    EXPECT_EQ(P(1001), table.GetValue(77));
    int deaths = 0;
    // The owned TrackedKey in the scattered table must be found both by a plain PWString and by
    // name.
    table.Put(0, new TrackedKey("tracked", &deaths), P(1002), kPWHashOwnsKey);
    const PWString plain("tracked");
    EXPECT_NE(0u, table.Get(0, &plain, &value));
    EXPECT_EQ(P(1002), value);
    EXPECT_NE(0u, table.GetByName("tracked", -1, nullptr, &value));
    EXPECT_EQ(P(1002), value);
    // At load 40, 100000 entries need 250000 buckets, so the table grows to 1646237.
    table.Reserve(100000);  // regrowing keeps every place findable
    for (int32_t i = 0; i < 200; ++i) {
        ASSERT_NE(0u, table.GetByName(names[(size_t)i].c_str(), -1, nullptr, &value));
        ASSERT_EQ(P(i + 1), value);
    }
    EXPECT_EQ(P(1001), table.GetValue(77));
    EXPECT_NE(0u, table.Get(0, &other, nullptr));
    // RemoveByName returns the unowned value and deletes the owned key, so deaths becomes 1.
    EXPECT_EQ(P(1002), table.RemoveByName("tracked", -1));
    EXPECT_EQ(1, deaths);
}
