// PWHashTable: the one associative container of the framework. Separate
// chaining over a fixed list of prime bucket counts; keys are 32-bit integers
// or key objects (normally PWStrings), and each entry may own its key and
// value. PWStringMap is a text-to-text table on it. A table whose keys turn
// out to share their hash or bucket (a chain of 32) places its entries by a
// keyed hash from then on, so that keys from outside cannot make it quadratic;
// the walk order of any other table is bucket by hash.
#pragma once

#include <stdint.h>

#include "framework/core/PWNodePool.h"
#include "framework/core/PWObject.h"

class PWPtrArray;
class PWString;

// Entry flags: the low 24 bits are the caller's.
constexpr uint32_t kPWHashUserFlags = 0x00FFFFFF;
constexpr uint32_t kPWHashOwnsValue = 0x2000000;  // the value is a PWObject the entry deletes
constexpr uint32_t kPWHashOwnsKey = 0x4000000;    // the key object is deleted with the entry
// Or'ed into the flags that a lookup returns; 0 means no such entry.
constexpr uint32_t kPWHashFound = 0x10000000;

struct PWHashNode {
    uint32_t hash;    // an integer key is its own hash
    uint32_t flags;
    PWObject *key;    // null for integer keys
    void *value;
    PWHashNode *next;
};

static_assert(sizeof(void *) != 4 || sizeof(PWHashNode) == 20, "node layout of the 32-bit build");

struct PWHashCursor {
    int32_t bucket;
    PWHashNode *node;
};

// Return false to stop the walk.
typedef bool (*PWHashCallback)(PWHashNode *node, void *user1, void *user2);

// Pools for tables that live and die together (the name tables of one
// memory volume): their nodes, their first bucket arrays and the key strings
// PutByName makes come from here instead of one heap block each. It must
// outlive every table on it.
class PWHashStore {
public:
    PWHashStore();
    PWHashStore(const PWHashStore &) = delete;
    PWHashStore &operator=(const PWHashStore &) = delete;

    PWNodePool nodes;
    PWNodePool firstBuckets;  // arrays of the smallest bucket count
    PWNodePool keys;          // PWStrings
};

class PWHashTable : public PWObject {
public:
    explicit PWHashTable(bool caseSensitive);
    // On a store, every owned key must come from PutByName (it goes back to
    // the store, not to the heap).
    PWHashTable(bool caseSensitive, PWHashStore *store);
    PWHashTable(const PWHashTable &) = delete;
    PWHashTable &operator=(const PWHashTable &) = delete;
    ~PWHashTable() override;

    int32_t Count() const { return fCount; }
    int32_t BucketCount() const { return fBucketCount; }
    int32_t LoadFactor() const { return fLoadFactor; }
    bool IsCaseSensitive() const { return fCaseSensitive != 0; }

    // Percent, kept within 5..90.
    void SetLoadFactor(int32_t percent);
    // Empties the table first: existing entries would hash differently.
    void SetCaseSensitive(bool caseSensitive);

    // Inserts or replaces (with a key object, the key is its hash). Returns
    // the replaced value when the table did not own it, else null.
    void *Put(uint32_t key, PWObject *keyObject, void *value, uint32_t flags);
    void *PutOwned(uint32_t key, PWObject *keyObject, PWObject *value, uint32_t flags)
    {
        return Put(key, keyObject, value, flags | kPWHashOwnsValue);
    }
    // A new PWString of the text becomes the owned key (handed back through
    // newKey when asked).
    void *PutByName(const char *text, int length, PWString **newKey, void *value, bool ownsValue);

    // Flags | kPWHashFound, or 0.
    uint32_t Get(uint32_t key, const PWObject *keyObject, void **value) const;
    uint32_t GetByName(const char *text, int length, PWString **foundKey, void **value) const;
    // The value under an integer key (never a key object's entry), or null.
    void *GetValue(uint32_t key) const;
    // Replaces the low 24 bits of the entry's flags.
    bool SetEntryFlags(uint32_t key, const PWObject *keyObject, uint32_t flags);

    // Owned keys and values are deleted (null returned for an owned value);
    // otherwise the value is returned.
    void *Remove(uint32_t key, const PWObject *keyObject);
    void *RemoveByName(const char *text, int length);
    void RemoveAll();
    // Grows as an insertion would, for n more entries.
    void Reserve(int32_t n);

    // Bucket by bucket from 0, each chain from its head; stops at the first
    // false and returns the last result (true when empty).
    bool ForEach(PWHashCallback callback, void *user1, void *user2) const;
    // The next node in ForEach order (restart: the first); false at the end.
    bool Iterate(PWHashCursor *cursor, void **value, bool restart) const;
    void GetValues(PWPtrArray *values) const;
    void *GetFirst() const;
    // The nodes that looking up every entry once would visit, chain by
    // chain: about the count while the keys spread.
    int64_t LookupCost() const;

    static const int32_t kMaxBuckets = 52679969;

protected:
    // Put's work, for a hash already taken (the key object's, or the integer
    // key): the entry's node, or null when memory ran out (owned key and
    // value are then deleted).
    PWHashNode *Insert(uint32_t hash, PWObject *keyObject, void *value, uint32_t flags, void **replaced);
    // A text's hash as GetByName takes it, so that a caller can look up and
    // insert a name hashing it once.
    uint32_t HashName(const char *text, int length) const;
    // The link to the node of the named key with that hash, or null.
    PWHashNode **FindNameLink(const char *text, int length, uint32_t hash) const;
    // PutByName for a hash already taken; the new key, or null when memory ran out.
    PWString *InsertName(const char *text, int length, uint32_t hash, void *value, uint32_t flags,
                         void **replaced);
    void *Unlink(PWHashNode **link);
    PWHashStore *Store() const { return fStore; }

private:
    uint32_t HashOf(uint32_t key, const PWObject *keyObject) const;
    // Where an entry goes: its hash, or once the table is scattered a keyed
    // hash of its key text (or of the integer).
    uint32_t Spot(uint32_t hash, const PWObject *keyObject) const;
    PWHashNode **FindLink(uint32_t hash, const PWObject *keyObject) const;
    // In the chain of the spot (buckets present); walked (when not null)
    // counts the nodes looked at.
    PWHashNode **FindLinkAt(uint32_t hash, const PWObject *keyObject, uint32_t spot, int32_t *walked) const;
    void GrowFor(int32_t entries);
    // Moves every node into the buckets (which may be the table's own) by
    // its spot; the first bucket used.
    int32_t Redistribute(PWHashNode **buckets, int32_t size);
    // From now on entries go by the keyed hash.
    void Scatter();
    void SetGrowAt();
    int32_t FirstUsed() const { return fFirstUsed < fBucketCount ? fFirstUsed : fBucketCount; }
    void FreeNode(PWHashNode *node);
    void DeleteKey(PWObject *key);
    void FreeBuckets();
    PWNodePool *Pool() { return fStore ? &fStore->nodes : &fNodes; }

    PWNodePool fNodes;     // the nodes of a table without a store
    PWHashStore *fStore;   // null: nodes from fNodes, buckets and keys from the heap
    PWHashNode **fBuckets;
    int32_t fBucketCount;
    int32_t fCount;
    int32_t fLoadFactor;
    uint8_t fCaseSensitive;
    uint8_t fScattered;  // entries placed by Spot's keyed hash, not their own
    // No bucket below this one holds an entry (a bound, not exact after
    // removals), so that walks of a sparse table start where entries are.
    int32_t fFirstUsed;
    int32_t fGrowAt;  // the most entries the buckets take at the load factor; -1 without buckets
};

// Text to text: every entry owns a PWString key and a PWString value.
class PWStringMap : public PWHashTable {
public:
    explicit PWStringMap(bool caseSensitive);
    using PWHashTable::GetByName;

    // An existing value string is rewritten in place (or assigned); a new
    // entry gets copies. Returns the value string (null when memory runs out).
    PWString *Set(const PWString &key, const char *text, int length);
    PWString *Set(const PWString &key, const PWString &value);
    PWString *SetByName(const char *key, int keyLength, const char *text, int length);
    PWString *GetByName(const char *text, int length) const;
    // The value as a number; 0 when absent.
    int32_t GetInt(const char *key) const;
    double GetFloat(const char *key) const;

private:
    // The key is a string or (keyObject null) a text; the value a string or
    // (value null) a text.
    PWString *Store(const PWString *keyObject, const char *keyText, int keyLength, const PWString *value,
                    const char *text, int length);
};
