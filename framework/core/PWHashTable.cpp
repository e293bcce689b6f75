/*
 * Maps 32-bit hashes, optionally paired with key objects, to void pointer values in a chained
 * table whose node flags can make it own and delete the key and the value. Nodes come from Pool();
 * bucket arrays come from malloc or, through an optional PWHashStore shared between tables, from
 * pooled records. Insert grows the prime-sized bucket array once the count reaches fGrowAt.
 * By-name calls hash and compare text directly against string keys. Once an insertion walks
 * kLongChain nodes, placement switches to a keyed hash (Spot), while node->hash keeps the plain
 * hash used for matching.
 */
#include "framework/core/PWHashTable.h"

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <new>
#include <random>
#include <typeinfo>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "framework/core/PWTextCompare.h"
#include "framework/core/PWTextHelpers.h"

namespace {

// Bucket counts in rising order. GrowFor takes the first one at least entries x 100 / load factor,
// so 10 entries at the default 40 percent need 25 and get 97; kMaxBuckets closes the list.
const int32_t kPrimes[] = {23, 97, 397, 797, 3203, 12853, 51437, 205759, 1646237, 3292489, 6584983, 13169977,
                           PWHashTable::kMaxBuckets};

// Owned values are deleted as PWObject, so a value put with kPWHashOwnsValue must be a PWObject
// made with new.
void DeleteObject(void *object) { delete static_cast<PWObject *>(object); }

// Whether two key objects are the same key. Plain strings (the usual keys)
// are compared as text here, which is what their Compare would answer; any
// other key object answers through its Compare.
bool SameKey(const PWObject *mine, const PWObject *theirs, bool caseSensitive)
{
    // Only objects of exactly PWString take the text path; subclasses and other key objects answer
    // through Compare.
    if (typeid(*mine) == typeid(PWString) && typeid(*theirs) == typeid(PWString)) {
        const PWString *a = static_cast<const PWString *>(mine);
        const PWString *b = static_cast<const PWString *>(theirs);
        const int length = a->Length();
        // Letter case never changes a length.
        if (b->Length() != length)
            return false;
        return caseSensitive ? memcmp(a->Text(), b->Text(), (size_t)length) == 0
                             : PWCompareCountedText(a->Text(), length, b->Text(), length, false) == 0;
    }
    return mine->Compare(theirs, caseSensitive) == 0;
}

// A chain this long at an insertion means keys that share their hash (or
// their bucket) on purpose: names from outside can be made so. The table
// then places its entries by a keyed hash that no one outside can predict.
const int32_t kLongChain = 32;

// The two 64-bit halves of the process's hash key.
struct ScatterKey {
    uint64_t k0, k1;
};

// One step of the SplitMix64 generator: it advances the state by a fixed odd constant and mixes
// the result, so two calls draw both key halves from one seed.
uint64_t SplitMix(uint64_t *state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// One key for the process, from the clock, addresses that move with each
// start and the system's random source where it has one.
const ScatterKey &TheScatterKey()
{
    // A function-local static, so the key is made once, on the first scattered hash, and every
    // scattered table in the process shares it.
    static const ScatterKey key = [] {
        uint64_t state = (uint64_t)std::chrono::high_resolution_clock::now().time_since_epoch().count();
        state ^= (uint64_t)(uintptr_t)&state * 0x9E3779B97F4A7C15ull;
        state ^= (uint64_t)(uintptr_t)&DeleteObject << 13;
        // std::random_device may throw where no source is available; the seed then rests on the
        // clock and the addresses alone.
        try {
            std::random_device device;
            state ^= ((uint64_t)device() << 32) ^ device();
        } catch (...) {
        }
        ScatterKey k;
        k.k0 = SplitMix(&state);
        k.k1 = SplitMix(&state);
        return k;
    }();
    return key;
}

// Called only with counts from 13 to 32.
inline uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// A keyed 64-bit hash of bytes (SipHash-2-4), folding letter case as the
// table compares.
template <bool kFold> uint32_t ScatterBytes(const unsigned char *p, int length)
{
    // With kFold, each byte passes through PWFoldCase before mixing, so in a case-insensitive
    // table texts that differ only in case give the same value.
    const ScatterKey &key = TheScatterKey();
    uint64_t v0 = key.k0 ^ 0x736F6D6570736575ull, v1 = key.k1 ^ 0x646F72616E646F6Dull;
    uint64_t v2 = key.k0 ^ 0x6C7967656E657261ull, v3 = key.k1 ^ 0x7465646279746573ull;
    auto round = [&] {
        v0 += v1, v1 = Rotate(v1, 13), v1 ^= v0, v0 = Rotate(v0, 32);
        v2 += v3, v3 = Rotate(v3, 16), v3 ^= v2;
        v0 += v3, v3 = Rotate(v3, 21), v3 ^= v0;
        v2 += v1, v1 = Rotate(v1, 17), v1 ^= v2, v2 = Rotate(v2, 32);
    };
    auto take = [&](uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    };
    auto byte = [p](int i) -> uint64_t { return kFold ? PWFoldCase(p[i]) : p[i]; };
    int i = 0;
    // Full 8-byte words are read little-endian: byte i + j lands in bits 8 x j.
    for (; i + 8 <= length; i += 8) {
        uint64_t m = 0;
        for (int j = 0; j < 8; ++j)
            m |= byte(i + j) << (8 * j);
        take(m);
    }
    // The last word carries the length's low 8 bits in its top byte and the 0 to 7 leftover bytes
    // below. An 11-byte text gives one full word, then (11 << 56) with bytes 8 to 10.
    uint64_t last = (uint64_t)(uint32_t)length << 56;
    for (int j = 0; i + j < length; ++j)
        last |= byte(i + j) << (8 * j);
    take(last);
    // Finalisation: v2 is marked, then four rounds run before the four state words are combined.
    v2 ^= 0xFF;
    round();
    round();
    round();
    round();
    const uint64_t h = v0 ^ v1 ^ v2 ^ v3;
    // The 64-bit result is folded to 32 bits by XOR of its halves.
    return (uint32_t)(h ^ (h >> 32));
}

uint32_t ScatterText(const char *text, int length, bool caseSensitive)
{
    const unsigned char *p = (const unsigned char *)text;
    return caseSensitive ? ScatterBytes<false>(p, length) : ScatterBytes<true>(p, length);
}

// Hashes the 4 bytes of a plain hash, low byte first. Keys that share a plain hash still share a
// spot, since the spot depends on the hash alone.
uint32_t ScatterNumber(uint32_t n)
{
    const unsigned char bytes[4] = {(unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16),
                                    (unsigned char)(n >> 24)};
    return ScatterBytes<false>(bytes, 4);
}

}  // namespace

// Pools sized for one node, one bucket array of the smallest prime count, and one PWString, for
// tables using this store to take from and give back to.
PWHashStore::PWHashStore()
    : nodes(sizeof(PWHashNode)), firstBuckets(sizeof(PWHashNode *) * (size_t)kPrimes[0]), keys(sizeof(PWString))
{
}

PWHashTable::PWHashTable(bool caseSensitive) : PWHashTable(caseSensitive, nullptr) {}

// No buckets exist until the first insertion. fGrowAt of -1 makes Insert grow even at count 0, and
// fFirstUsed of INT32_MAX marks no bucket as used.
PWHashTable::PWHashTable(bool caseSensitive, PWHashStore *store)
    : fNodes(sizeof(PWHashNode)),
      fStore(store),
      fBuckets(nullptr),
      fBucketCount(0),
      fCount(0),
      fLoadFactor(40),
      fCaseSensitive(caseSensitive ? 1 : 0),
      fScattered(0),
      fFirstUsed(INT32_MAX),
      fGrowAt(-1)
{
}

// Entries are freed while the buckets that reach them still exist.
PWHashTable::~PWHashTable()
{
    RemoveAll();
    FreeBuckets();
}

// Must mirror GrowFor's source: only smallest-size arrays of a table with a store go back to the
// store. After this the reset fGrowAt makes the next insertion grow again.
void PWHashTable::FreeBuckets()
{
    if (fStore && fBucketCount == kPrimes[0])
        fStore->firstBuckets.Give(fBuckets);
    else
        free(fBuckets);
    fBuckets = nullptr;
    fBucketCount = 0;
    fFirstUsed = INT32_MAX;
    fGrowAt = -1;
}

// With 97 buckets at 40 percent: (98 x 40 - 1) / 100 = 39. So 39 entries fit (39 x 100 / 40 = 97),
// and Insert grows when it finds 39 already in.
void PWHashTable::SetGrowAt()
{
    // Entries e fit while e x 100 / load factor (rounded down) <= buckets.
    const int64_t most = fBuckets ? ((int64_t)(fBucketCount + 1) * fLoadFactor - 1) / 100 : -1;
    fGrowAt = most > INT32_MAX ? INT32_MAX : (int32_t)most;
}

// Clamped to 5 through 90. Only the threshold moves; the buckets are resized by the next insertion
// that reaches it.
void PWHashTable::SetLoadFactor(int32_t percent)
{
    fLoadFactor = percent < 5 ? 5 : percent > 90 ? 90 : percent;
    SetGrowAt();
}

// The table is emptied first, because every stored hash and placement was computed under the old
// case rule.
void PWHashTable::SetCaseSensitive(bool caseSensitive)
{
    RemoveAll();
    fCaseSensitive = caseSensitive ? 1 : 0;
}

// A key object's own Hash takes the place of the number, which counts only when there is no key
// object.
uint32_t PWHashTable::HashOf(uint32_t key, const PWObject *keyObject) const
{
    return keyObject ? keyObject->Hash(fCaseSensitive != 0) : key;
}

// The length goes through PWTextLength first, as in every by-name call, before the text is hashed
// under the table's case rule.
uint32_t PWHashTable::HashName(const char *text, int length) const
{
    return PWHashText(text, PWTextLength(text, length), fCaseSensitive != 0);
}

// Before scattering, the spot is the plain hash itself. After it, a key whose Key() is a string
// hashing to the plain hash is placed by a keyed hash of that text, the same value FindNameLink
// computes from a name. Any other key is placed by a keyed hash of its plain hash.
uint32_t PWHashTable::Spot(uint32_t hash, const PWObject *keyObject) const
{
    if (!fScattered)
        return hash;
    // Keys that stand for strings and hash as their text go by their text,
    // so that a lookup by name or by another such key finds them; any other
    // key object by its own hash.
    const PWString *text = keyObject ? dynamic_cast<const PWString *>(keyObject->Key()) : nullptr;
    if (text && hash == PWHashCountedText(text->Text(), text->Length(), fCaseSensitive != 0))
        return ScatterText(text->Text(), text->Length(), fCaseSensitive != 0);
    return ScatterNumber(hash);
}

PWHashNode **PWHashTable::FindLink(uint32_t hash, const PWObject *keyObject) const
{
    return fBuckets ? FindLinkAt(hash, keyObject, Spot(hash, keyObject), nullptr) : nullptr;
}

// Returns the address of the pointer that holds the match, so callers can unlink or refill in
// place. A match needs the same plain hash and either the same key pointer, which covers entries
// with no key object, or SameKey. walked, when given, counts every node visited, for the
// long-chain test.
PWHashNode **PWHashTable::FindLinkAt(uint32_t hash, const PWObject *keyObject, uint32_t spot, int32_t *walked) const
{
    for (PWHashNode **link = &fBuckets[spot % (uint32_t)fBucketCount]; *link; link = &(*link)->next) {
        const PWHashNode *node = *link;
        if (walked)
            ++*walked;
        if (node->hash != hash)
            continue;
        if (node->key == keyObject || (node->key && keyObject && SameKey(node->key, keyObject, fCaseSensitive != 0)))
            return link;
    }
    return nullptr;
}

// The spot is the plain hash or, once scattered, the keyed hash of the text, matching Spot for
// string keys. Entries with no key object, or whose key has no string, never match.
PWHashNode **PWHashTable::FindNameLink(const char *text, int length, uint32_t hash) const
{
    if (!fBuckets)
        return nullptr;
    length = PWTextLength(text, length);
    const uint32_t spot = fScattered ? ScatterText(text, length, fCaseSensitive != 0) : hash;
    for (PWHashNode **link = &fBuckets[spot % (uint32_t)fBucketCount]; *link; link = &(*link)->next) {
        const PWHashNode *node = *link;
        if (node->hash != hash || !node->key)
            continue;
        // Keys looked up by name are strings.
        const PWString *key = static_cast<const PWString *>(node->key->Key());
        // Letter case never changes a length.
        if (!key || key->Length() != length)
            continue;
        if (fCaseSensitive ? memcmp(text, key->Text(), (size_t)length) == 0
                           : PWCompareText(text, length, key->Text(), length, false) == 0)
            return link;
    }
    return nullptr;
}

// need is entries x 100 / load factor, so 40 entries at 40 percent need 100 buckets and get 397.
// The array never shrinks, and a failed allocation keeps the old one.
void PWHashTable::GrowFor(int32_t entries)
{
    const int64_t need = (int64_t)entries * 100 / fLoadFactor;
    if (fBuckets && fBucketCount >= need)
        return;
    int32_t size = kMaxBuckets;
    for (int32_t prime : kPrimes) {
        if (prime >= need) {
            size = prime;
            break;
        }
    }
    if (size <= fBucketCount)
        return;
    // Not calloc, which the C heap serves past its cache of recent blocks.
    const size_t bytes = sizeof(PWHashNode *) * (size_t)size;
    PWHashNode **buckets =
        static_cast<PWHashNode **>(fStore && size == kPrimes[0] ? fStore->firstBuckets.Take() : malloc(bytes));
    if (!buckets)
        return;  // longer chains, but every entry stays reachable
    // malloc and pooled records both come uninitialised, and Redistribute needs every chain head
    // null.
    memset(buckets, 0, bytes);
    // Done before the old array is freed, since Redistribute reads the old buckets through
    // fBuckets.
    const int32_t firstUsed = Redistribute(buckets, size);
    FreeBuckets();
    fBuckets = buckets;
    fBucketCount = size;
    fFirstUsed = firstUsed;
    SetGrowAt();
}

// Returns the lowest bucket now used, or INT32_MAX when there are no entries. Spot reads the
// current fScattered, so a change of placement must be set before this runs.
int32_t PWHashTable::Redistribute(PWHashNode **buckets, int32_t size)
{
    // Taken out in walk order first, so that the target may be the buckets
    // themselves; each node goes to the head of its new chain.
    PWHashNode *all = nullptr;
    PWHashNode **tail = &all;
    for (int32_t b = FirstUsed(); b < fBucketCount; ++b) {
        *tail = fBuckets[b];
        fBuckets[b] = nullptr;
        while (*tail)
            tail = &(*tail)->next;
    }
    int32_t firstUsed = INT32_MAX;
    while (all) {
        PWHashNode *node = all;
        all = node->next;
        const int32_t at = (int32_t)(Spot(node->hash, node->key) % (uint32_t)size);
        if (at < firstUsed)
            firstUsed = at;
        node->next = buckets[at];
        buckets[at] = node;
    }
    return firstUsed;
}

// Same bucket count, new placement: the flag is set first so that Redistribute places every node
// by its keyed spot.
void PWHashTable::Scatter()
{
    fScattered = 1;
    fFirstUsed = Redistribute(fBuckets, fBucketCount);
}

// Sum over chains of L(L + 1) / 2, the comparisons needed to find each entry once: chains of 1 and
// 3 nodes cost 1 + 6 = 7.
int64_t PWHashTable::LookupCost() const
{
    int64_t cost = 0;
    for (int32_t b = FirstUsed(); b < fBucketCount; ++b) {
        int64_t length = 0;
        for (const PWHashNode *node = fBuckets[b]; node; node = node->next)
            ++length;
        cost += length * (length + 1) / 2;
    }
    return cost;
}

// Grows first, when due, so the spot is taken against the final bucket count. An existing entry
// keeps its node: an old value the table did not own goes back through replaced, and an owned one
// is deleted unless it is the value being put. The node then takes the new key, value and flags,
// so ownership follows the latest call.
PWHashNode *PWHashTable::Insert(uint32_t hash, PWObject *keyObject, void *value, uint32_t flags, void **replaced)
{
    *replaced = nullptr;
    if (fCount >= fGrowAt)
        GrowFor(fCount + 1);
    PWHashNode *node = nullptr;
    int32_t walked = 0;
    uint32_t spot = fBuckets ? Spot(hash, keyObject) : 0;
    if (PWHashNode **link = fBuckets ? FindLinkAt(hash, keyObject, spot, &walked) : nullptr) {
        node = *link;
        if (!(node->flags & kPWHashOwnsValue))
            *replaced = node->value;
        else if (node->value != value)  // putting the same owned value again keeps it
            DeleteObject(node->value);
        if ((node->flags & kPWHashOwnsKey) && node->key != keyObject)
            DeleteKey(node->key);
    } else {
        // Null buckets here mean GrowFor could not allocate; the pool may also fail to give a
        // node.
        node = fBuckets ? static_cast<PWHashNode *>(Pool()->Take()) : nullptr;
        if (!node) {
            // The table took ownership: what it cannot keep, it frees.
            if (flags & kPWHashOwnsValue)
                DeleteObject(value);
            if (flags & kPWHashOwnsKey)
                DeleteKey(keyObject);
            return nullptr;
        }
        // Only a new insertion after a walk of 32 or more nodes switches placement, and the spot
        // is recomputed because Scatter changed it.
        if (walked >= kLongChain && !fScattered) {
            Scatter();
            spot = Spot(hash, keyObject);
        }
        node->hash = hash;
        const int32_t at = (int32_t)(spot % (uint32_t)fBucketCount);
        if (at < fFirstUsed)
            fFirstUsed = at;
        node->next = fBuckets[at];
        fBuckets[at] = node;
        ++fCount;
    }
    node->key = keyObject;
    node->flags = flags;
    node->value = value;
    return node;
}

// With a store, an owned key is destroyed in place and its memory handed to fStore->keys, matching
// how InsertName builds keys there.
void PWHashTable::DeleteKey(PWObject *key)
{
    if (!fStore) {
        delete key;
    } else if (key) {
        key->~PWObject();
        fStore->keys.Give(key);
    }
}

// Returns the previous value for the caller to dispose of, or null when there was none or the
// table owned it.
void *PWHashTable::Put(uint32_t key, PWObject *keyObject, void *value, uint32_t flags)
{
    void *replaced;
    Insert(HashOf(key, keyObject), keyObject, value, flags, &replaced);
    return replaced;
}

// Builds an owned PWString key from the text, in a store record or on the heap. Returns that key
// once inserted, or null on any failure, with an owned value already freed.
PWString *PWHashTable::InsertName(const char *text, int length, uint32_t hash, void *value, uint32_t flags,
                                  void **replaced)
{
    *replaced = nullptr;
    length = PWTextLength(text, length);
    PWString *key;
    if (fStore) {
        void *record = fStore->keys.Take();
        key = record ? new (record) PWString(text, length) : nullptr;
    } else {
        key = new (std::nothrow) PWString(text, length);
    }
    // A key whose text could not be copied would file the entry under a
    // name it does not have.
    if (key && key->Length() != length) {
        DeleteKey(key);
        key = nullptr;
    }
    if (!key) {
        if (flags & kPWHashOwnsValue)
            DeleteObject(value);
        return nullptr;
    }
    return Insert(hash, key, value, flags | kPWHashOwnsKey, replaced) ? key : nullptr;
}

// newKey receives the key the table now owns, or null when the insertion failed.
void *PWHashTable::PutByName(const char *text, int length, PWString **newKey, void *value, bool ownsValue)
{
    void *replaced = nullptr;
    length = PWTextLength(text, length);
    PWString *key = InsertName(text, length, HashName(text, length), value, ownsValue ? kPWHashOwnsValue : 0,
                               &replaced);
    if (newKey)
        *newKey = key;
    return replaced;
}

// Returns the entry's flags with kPWHashFound added, or 0 when absent, so presence and ownership
// can be tested from one value.
uint32_t PWHashTable::Get(uint32_t key, const PWObject *keyObject, void **value) const
{
    PWHashNode **link = FindLink(HashOf(key, keyObject), keyObject);
    if (value)
        *value = link ? (*link)->value : nullptr;
    return link ? (*link)->flags | kPWHashFound : 0;
}

// foundKey is the table's own key object, valid only while the entry stays.
uint32_t PWHashTable::GetByName(const char *text, int length, PWString **foundKey, void **value) const
{
    PWHashNode **link = fBuckets ? FindNameLink(text, length, HashName(text, length)) : nullptr;
    if (foundKey)
        *foundKey = link ? static_cast<PWString *>((*link)->key) : nullptr;
    if (value)
        *value = link ? (*link)->value : nullptr;
    return link ? (*link)->flags | kPWHashFound : 0;
}

// The number is used directly as the hash with no key object, so this finds only entries stored
// without one.
void *PWHashTable::GetValue(uint32_t key) const
{
    PWHashNode **link = FindLink(key, nullptr);
    return link ? (*link)->value : nullptr;
}

// Only the bits of kPWHashUserFlags change; ownership and other bits keep their values.
bool PWHashTable::SetEntryFlags(uint32_t key, const PWObject *keyObject, uint32_t flags)
{
    PWHashNode **link = FindLink(HashOf(key, keyObject), keyObject);
    if (!link)
        return false;
    (*link)->flags = ((*link)->flags & ~kPWHashUserFlags) | (flags & kPWHashUserFlags);
    return true;
}

// Frees what the node owns and returns the node to the pool; the caller must already have unlinked
// it.
void PWHashTable::FreeNode(PWHashNode *node)
{
    if (node->flags & kPWHashOwnsKey)
        DeleteKey(node->key);
    if (node->flags & kPWHashOwnsValue)
        DeleteObject(node->value);
    Pool()->Give(node);
}

// The node is spliced out before it is freed. An owned value is deleted and so reported as null.
void *PWHashTable::Unlink(PWHashNode **link)
{
    PWHashNode *node = *link;
    *link = node->next;
    --fCount;
    void *value = (node->flags & kPWHashOwnsValue) ? nullptr : node->value;
    FreeNode(node);
    return value;
}

void *PWHashTable::Remove(uint32_t key, const PWObject *keyObject)
{
    PWHashNode **link = FindLink(HashOf(key, keyObject), keyObject);
    return link ? Unlink(link) : nullptr;
}

void *PWHashTable::RemoveByName(const char *text, int length)
{
    PWHashNode **link = fBuckets ? FindNameLink(text, length, HashName(text, length)) : nullptr;
    return link ? Unlink(link) : nullptr;
}

// fCount drops with each node so that destructors run during the walk see a current count; the
// loop stops as soon as it reaches 0.
void PWHashTable::RemoveAll()
{
    // Buckets past the last entry are empty already.
    for (int32_t b = FirstUsed(); fCount > 0 && b < fBucketCount; ++b) {
        // Detached first: a destructor that looks into the table finds it consistent.
        PWHashNode *node = fBuckets[b];
        fBuckets[b] = nullptr;
        while (node) {
            PWHashNode *next = node->next;
            --fCount;
            FreeNode(node);
            node = next;
        }
    }
    fCount = 0;
    fFirstUsed = INT32_MAX;
    // The node blocks stay for the entries to come, as the buckets do, and
    // are filled from the first again (unless a destructor put entries back).
    if (!fStore && fNodes.LiveCount() == 0)
        fNodes.Recycle();
}

// A negative n counts as 0 and the total is capped at INT32_MAX; only buckets are added, no nodes.
void PWHashTable::Reserve(int32_t n)
{
    const int64_t total = (int64_t)fCount + (n > 0 ? n : 0);
    GrowFor(total > INT32_MAX ? INT32_MAX : (int32_t)total);
}

// next is read before the callback, so the callback may remove the node it is given. The first
// false stops the walk and is returned.
bool PWHashTable::ForEach(PWHashCallback callback, void *user1, void *user2) const
{
    bool result = true;
    for (int32_t b = FirstUsed(); b < fBucketCount; ++b) {
        for (PWHashNode *node = fBuckets[b]; node;) {
            PWHashNode *next = node->next;
            result = callback(node, user1, user2);
            if (!result)
                return false;
            node = next;
        }
    }
    return result;
}

// restart begins just before the first used bucket. At the end, bucket rests at fBucketCount with
// no node, and the clamp keeps further calls there, returning false. The node the cursor holds
// must still be in the table.
bool PWHashTable::Iterate(PWHashCursor *cursor, void **value, bool restart) const
{
    int32_t bucket = FirstUsed() - 1;
    PWHashNode *node = nullptr;
    if (!restart) {
        bucket = cursor->bucket;
        node = cursor->node ? cursor->node->next : nullptr;
    }
    while (!node && ++bucket < fBucketCount)
        node = fBuckets[bucket];
    if (bucket > fBucketCount)
        bucket = fBucketCount;
    cursor->bucket = bucket;
    cursor->node = node;
    if (value)
        *value = node ? node->value : nullptr;
    return node != nullptr;
}

// Values come in bucket order, not insertion order, after room for fCount is made.
void PWHashTable::GetValues(PWPtrArray *values) const
{
    if (!values)
        return;
    values->MakeRoom(fCount);
    for (int32_t b = FirstUsed(); b < fBucketCount; ++b) {
        for (PWHashNode *node = fBuckets[b]; node; node = node->next)
            values->Add(node->value);
    }
}

// The first value in bucket order, or null for an empty table.
void *PWHashTable::GetFirst() const
{
    for (int32_t b = FirstUsed(); b < fBucketCount; ++b) {
        if (fBuckets[b])
            return fBuckets[b]->value;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// PWStringMap

PWStringMap::PWStringMap(bool caseSensitive) : PWHashTable(caseSensitive) { SetLoadFactor(20); }

// Finds an existing value by key object or by name and rewrites that string in place, so the key
// and pointers to the value stay valid. Otherwise it copies key and value into new strings the
// table owns and inserts them under key->Hash, as Get hashes a key object. Returns the stored
// value, or null if an allocation fails.
PWString *PWStringMap::Store(const PWString *keyObject, const char *keyText, int keyLength, const PWString *value,
                             const char *text, int length)
{
    void *found = nullptr;
    if (keyObject)
        Get(0, keyObject, &found);
    else
        PWHashTable::GetByName(keyText, keyLength, nullptr, &found);
    // Resolved once, for the rewrite and the copy alike.
    length = PWTextLength(text, length);
    if (PWString *existing = static_cast<PWString *>(found)) {
        if (value)
            existing->Assign(*value);
        else
            existing->Set(text, length);
        return existing;
    }
    PWString *key = keyObject ? new (std::nothrow) PWString(*keyObject)
                              : new (std::nothrow) PWString(keyText, PWTextLength(keyText, keyLength));
    PWString *copy = value ? new (std::nothrow) PWString(*value) : new (std::nothrow) PWString(text, length);
    if (!key || !copy) {
        delete key;
        delete copy;
        return nullptr;
    }
    void *replaced;
    return Insert(key->Hash(IsCaseSensitive()), key, copy, kPWHashOwnsKey | kPWHashOwnsValue, &replaced) ? copy
                                                                                                           : nullptr;
}

PWString *PWStringMap::Set(const PWString &key, const char *text, int length)
{
    return Store(&key, nullptr, 0, nullptr, text, length);
}

PWString *PWStringMap::Set(const PWString &key, const PWString &value)
{
    return Store(&key, nullptr, 0, &value, nullptr, 0);
}

// The lookup goes by name, so a key object is built only when the key is new.
PWString *PWStringMap::SetByName(const char *key, int keyLength, const char *text, int length)
{
    return Store(nullptr, key, keyLength, nullptr, text, length);
}

// The returned string stays owned by the map.
PWString *PWStringMap::GetByName(const char *text, int length) const
{
    void *value = nullptr;
    PWHashTable::GetByName(text, length, nullptr, &value);
    return static_cast<PWString *>(value);
}

// A missing key gives 0, the same as a stored 0.
int32_t PWStringMap::GetInt(const char *key) const
{
    const PWString *value = GetByName(key, -1);
    return value ? PWTextToInt(value->Text(), value->Length()) : 0;
}

// Likewise 0.0 for a missing key.
double PWStringMap::GetFloat(const char *key) const
{
    const PWString *value = GetByName(key, -1);
    return value ? PWTextToDouble(value->Text(), value->Length()) : 0.0;
}
