#include "framework/core/PWHashTable.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <typeinfo>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "framework/core/PWTextCompare.h"
#include "framework/core/PWTextHelpers.h"

namespace {

const int32_t kPrimes[] = {23, 97, 397, 797, 3203, 12853, 51437, 205759, 1646237, 3292489, 6584983, 13169977,
                           PWHashTable::kMaxBuckets};

void DeleteObject(void *object) { delete static_cast<PWObject *>(object); }

// Whether two key objects are the same key. Plain strings (the usual keys)
// are compared as text here, which is what their Compare would answer; any
// other key object answers through its Compare.
bool SameKey(const PWObject *mine, const PWObject *theirs, bool caseSensitive)
{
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

}  // namespace

PWHashStore::PWHashStore()
    : nodes(sizeof(PWHashNode)), firstBuckets(sizeof(PWHashNode *) * (size_t)kPrimes[0]), keys(sizeof(PWString))
{
}

PWHashTable::PWHashTable(bool caseSensitive) : PWHashTable(caseSensitive, nullptr) {}

PWHashTable::PWHashTable(bool caseSensitive, PWHashStore *store)
    : fNodes(sizeof(PWHashNode)),
      fStore(store),
      fBuckets(nullptr),
      fBucketCount(0),
      fCount(0),
      fLoadFactor(40),
      fCaseSensitive(caseSensitive ? 1 : 0),
      fFirstUsed(INT32_MAX),
      fGrowAt(-1)
{
}

PWHashTable::~PWHashTable()
{
    RemoveAll();
    FreeBuckets();
}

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

void PWHashTable::SetGrowAt()
{
    // Entries e fit while e x 100 / load factor (rounded down) <= buckets.
    const int64_t most = fBuckets ? ((int64_t)(fBucketCount + 1) * fLoadFactor - 1) / 100 : -1;
    fGrowAt = most > INT32_MAX ? INT32_MAX : (int32_t)most;
}

void PWHashTable::SetLoadFactor(int32_t percent)
{
    fLoadFactor = percent < 5 ? 5 : percent > 90 ? 90 : percent;
    SetGrowAt();
}

void PWHashTable::SetCaseSensitive(bool caseSensitive)
{
    RemoveAll();
    fCaseSensitive = caseSensitive ? 1 : 0;
}

uint32_t PWHashTable::HashOf(uint32_t key, const PWObject *keyObject) const
{
    return keyObject ? keyObject->Hash(fCaseSensitive != 0) : key;
}

uint32_t PWHashTable::HashName(const char *text, int length) const
{
    return PWHashText(text, PWTextLength(text, length), fCaseSensitive != 0);
}

PWHashNode **PWHashTable::FindLink(uint32_t hash, const PWObject *keyObject) const
{
    if (!fBuckets)
        return nullptr;
    for (PWHashNode **link = &fBuckets[hash % (uint32_t)fBucketCount]; *link; link = &(*link)->next) {
        const PWHashNode *node = *link;
        if (node->hash != hash)
            continue;
        if (node->key == keyObject || (node->key && keyObject && SameKey(node->key, keyObject, fCaseSensitive != 0)))
            return link;
    }
    return nullptr;
}

PWHashNode **PWHashTable::FindNameLink(const char *text, int length, uint32_t hash) const
{
    if (!fBuckets)
        return nullptr;
    length = PWTextLength(text, length);
    for (PWHashNode **link = &fBuckets[hash % (uint32_t)fBucketCount]; *link; link = &(*link)->next) {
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
    memset(buckets, 0, bytes);
    int32_t firstUsed = INT32_MAX;
    for (int32_t b = FirstUsed(); b < fBucketCount; ++b) {
        PWHashNode *node = fBuckets[b];
        while (node) {
            PWHashNode *next = node->next;
            const int32_t at = (int32_t)(node->hash % (uint32_t)size);
            if (at < firstUsed)
                firstUsed = at;
            node->next = buckets[at];
            buckets[at] = node;
            node = next;
        }
    }
    FreeBuckets();
    fBuckets = buckets;
    fBucketCount = size;
    fFirstUsed = firstUsed;
    SetGrowAt();
}

PWHashNode *PWHashTable::Insert(uint32_t hash, PWObject *keyObject, void *value, uint32_t flags, void **replaced)
{
    *replaced = nullptr;
    if (fCount >= fGrowAt)
        GrowFor(fCount + 1);
    PWHashNode *node = nullptr;
    if (PWHashNode **link = FindLink(hash, keyObject)) {
        node = *link;
        if (!(node->flags & kPWHashOwnsValue))
            *replaced = node->value;
        else if (node->value != value)  // putting the same owned value again keeps it
            DeleteObject(node->value);
        if ((node->flags & kPWHashOwnsKey) && node->key != keyObject)
            DeleteKey(node->key);
    } else {
        node = fBuckets ? static_cast<PWHashNode *>(Pool()->Take()) : nullptr;
        if (!node) {
            // The table took ownership: what it cannot keep, it frees.
            if (flags & kPWHashOwnsValue)
                DeleteObject(value);
            if (flags & kPWHashOwnsKey)
                DeleteKey(keyObject);
            return nullptr;
        }
        node->hash = hash;
        const int32_t at = (int32_t)(hash % (uint32_t)fBucketCount);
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

void PWHashTable::DeleteKey(PWObject *key)
{
    if (!fStore) {
        delete key;
    } else if (key) {
        key->~PWObject();
        fStore->keys.Give(key);
    }
}

void *PWHashTable::Put(uint32_t key, PWObject *keyObject, void *value, uint32_t flags)
{
    void *replaced;
    Insert(HashOf(key, keyObject), keyObject, value, flags, &replaced);
    return replaced;
}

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
    if (!key) {
        if (flags & kPWHashOwnsValue)
            DeleteObject(value);
        return nullptr;
    }
    return Insert(hash, key, value, flags | kPWHashOwnsKey, replaced) ? key : nullptr;
}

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

uint32_t PWHashTable::Get(uint32_t key, const PWObject *keyObject, void **value) const
{
    PWHashNode **link = FindLink(HashOf(key, keyObject), keyObject);
    if (value)
        *value = link ? (*link)->value : nullptr;
    return link ? (*link)->flags | kPWHashFound : 0;
}

uint32_t PWHashTable::GetByName(const char *text, int length, PWString **foundKey, void **value) const
{
    PWHashNode **link = fBuckets ? FindNameLink(text, length, HashName(text, length)) : nullptr;
    if (foundKey)
        *foundKey = link ? static_cast<PWString *>((*link)->key) : nullptr;
    if (value)
        *value = link ? (*link)->value : nullptr;
    return link ? (*link)->flags | kPWHashFound : 0;
}

void *PWHashTable::GetValue(uint32_t key) const
{
    PWHashNode **link = FindLink(key, nullptr);
    return link ? (*link)->value : nullptr;
}

bool PWHashTable::SetEntryFlags(uint32_t key, const PWObject *keyObject, uint32_t flags)
{
    PWHashNode **link = FindLink(HashOf(key, keyObject), keyObject);
    if (!link)
        return false;
    (*link)->flags = ((*link)->flags & ~kPWHashUserFlags) | (flags & kPWHashUserFlags);
    return true;
}

void PWHashTable::FreeNode(PWHashNode *node)
{
    if (node->flags & kPWHashOwnsKey)
        DeleteKey(node->key);
    if (node->flags & kPWHashOwnsValue)
        DeleteObject(node->value);
    Pool()->Give(node);
}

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

void PWHashTable::Reserve(int32_t n)
{
    const int64_t total = (int64_t)fCount + (n > 0 ? n : 0);
    GrowFor(total > INT32_MAX ? INT32_MAX : (int32_t)total);
}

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

PWString *PWStringMap::Store(const PWString *keyObject, const char *keyText, int keyLength, const PWString *value,
                             const char *text, int length)
{
    void *found = nullptr;
    if (keyObject)
        Get(0, keyObject, &found);
    else
        PWHashTable::GetByName(keyText, keyLength, nullptr, &found);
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

PWString *PWStringMap::SetByName(const char *key, int keyLength, const char *text, int length)
{
    return Store(nullptr, key, keyLength, nullptr, text, length);
}

PWString *PWStringMap::GetByName(const char *text, int length) const
{
    void *value = nullptr;
    PWHashTable::GetByName(text, length, nullptr, &value);
    return static_cast<PWString *>(value);
}

int32_t PWStringMap::GetInt(const char *key) const
{
    const PWString *value = GetByName(key, -1);
    return value ? PWTextToInt(value->Text(), value->Length()) : 0;
}

double PWStringMap::GetFloat(const char *key) const
{
    const PWString *value = GetByName(key, -1);
    return value ? PWTextToDouble(value->Text(), value->Length()) : 0.0;
}
