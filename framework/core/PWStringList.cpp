/*
 * Implements the string lists in three layers. The base finds text by scanning from the front. The
 * store keeps owned strings in a PWOwningPtrArray whose sort mode and comparator follow the list's
 * mode. The concrete list adds duplicate rules, range removal and lookups. Every insertion passes
 * through Refuses, which asks Find under the duplicate rule, and then Take, which hands the new
 * string to the array or deletes it. Positions are 1-based, while ItemAt and LowerBound use
 * 0-based indices.
 */
#include "framework/core/PWStringList.h"

#include <new>

#include "framework/core/PWTextCompare.h"
#include "framework/core/PWTextHelpers.h"

namespace {

// Modes outside 0..3 fall back to insertion order.
int32_t KnownMode(int32_t mode) { return (mode >= kPWListUnordered && mode <= kPWListSortedNoCase) ? mode : kPWListOrdered; }

int32_t ArrayMode(int32_t listMode)
{
    // Both sorted list modes map to the array's one sorted mode; case handling is left to
    // CompareStrings.
    switch (listMode) {
    case kPWListUnordered:
        return kPWArrayUnordered;
    case kPWListSorted:
    case kPWListSortedNoCase:
        return kPWArraySorted;
    default:
        return kPWArrayOrdered;
    }
}

// length is measured.
inline int CompareWith(const char *text, int length, const PWString *item, bool caseSensitive)
{
    // Text first: a positive result means the text sorts after the item.
    return PWCompareCountedText(text, length, item->Text(), item->Length(), caseSensitive);
}

}  // namespace

// ---------------------------------------------------------------------------
// PWStringListBase

PWStringListBase::PWStringListBase(int32_t sortMode) : fSortMode(KnownMode(sortMode)) {}

PWStringListBase::~PWStringListBase() = default;

int32_t PWStringListBase::Find(const char *text, int length, bool caseSensitive) const
{
    if (!text)
        return 0;
    length = PWTextLength(text, length);
    const int32_t n = Count();
    for (int32_t i = 1; i <= n; ++i) {
        const PWString *item = Get(i);
        // Null items are skipped rather than compared.
        if (item && CompareWith(text, length, item, caseSensitive) == 0)
            return i;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// PWStringListStore

PWStringListStore::PWStringListStore(int32_t sortMode) : PWStringListBase(sortMode), fStrings(kPWArrayUnordered)
{
    // The comparator goes in before the mode, so a sorted mode finds it already set; it gets this
    // list as context and reads fSortMode on every call.
    fStrings.SetComparator(CompareStrings, this);
    fStrings.SetSortMode(ArrayMode(fSortMode));
}

PWStringListStore::~PWStringListStore() = default;

int32_t PWStringListStore::CompareStrings(const void *first, const void *second, void *list)
{
    const PWString *a = *static_cast<PWString *const *>(first);
    const PWString *b = *static_cast<PWString *const *>(second);
    const bool caseSensitive = static_cast<const PWStringListStore *>(list)->fSortMode == kPWListSorted;
    return PWCompareText(b->Text(), b->Length(), a->Text(), a->Length(), caseSensitive);
}

void PWStringListStore::SetSortMode(int32_t mode)
{
    fSortMode = KnownMode(mode);
    fStrings.SetSortMode(ArrayMode(fSortMode));
}

void PWStringListStore::Shuffle()
{
    // Dropping to insertion order first means Find never binary-searches shuffled items.
    SetSortMode(kPWListOrdered);
    fStrings.Shuffle();
}

void PWStringListStore::RemoveAll() { fStrings.RemoveAll(); }

// ---------------------------------------------------------------------------
// PWStringList

PWStringList::PWStringList(int32_t sortMode, int32_t duplicateRule)
    : PWStringListStore(sortMode), fDuplicateRule(duplicateRule)
{
}

PWStringList::~PWStringList() = default;

PWString *PWStringList::Get(int32_t position) const { return static_cast<PWString *>(fStrings.Get(position)); }

bool PWStringList::RemoveAt(int32_t position) { return fStrings.RemoveAt(position); }

int32_t PWStringList::RemoveRange(int32_t first, int32_t last, PWOwningPtrArray *taken)
{
    if (first < 1)
        first = 1;
    if (last > Count())
        last = Count();
    if (last < first)
        return 0;
    const int32_t n = last - first + 1;
    // MakeRoom is asked once for the whole range, so either every removed string moves to taken or
    // every one is deleted; first 0 and last 10 on four items clamp to 1..4, giving n 4.
    const bool keep = taken && taken->MakeRoom(n);
    for (int32_t i = first - 1; i < last; ++i) {
        PWObject *string = static_cast<PWObject *>(fStrings.Items()[i]);
        if (keep)
            taken->Add(string);
        else
            delete string;
    }
    // The range leaves without the owning array's hooks: its strings are
    // taken or deleted above.
    fStrings.RemoveRange(first, last);
    return n;
}

int32_t PWStringList::LowerBound(const char *text, int length, bool caseSensitive) const
{
    // Binary search over 0-based indices, valid only when the items are sorted under the same case
    // rule; with items a, c, e and text c it returns 1.
    int32_t lo = 0, hi = Count();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (CompareWith(text, length, ItemAt(mid), caseSensitive) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int32_t PWStringList::Find(const char *text, int length, bool caseSensitive) const
{
    const int32_t n = Count();
    if (!text || n < 1)
        return 0;
    length = PWTextLength(text, length);
    // A sorted list whose case rule matches the query holds equal items together, so the lower
    // bound is the only candidate; i + 1 turns the index into a position.
    if ((fSortMode == kPWListSorted && caseSensitive) || (fSortMode == kPWListSortedNoCase && !caseSensitive)) {
        const int32_t i = LowerBound(text, length, caseSensitive);
        return (i < n && CompareWith(text, length, ItemAt(i), caseSensitive) == 0) ? i + 1 : 0;
    }
    if (fSortMode == kPWListSortedNoCase) {
        // Items equal but for case lie together; the exact one is among them.
        for (int32_t i = LowerBound(text, length, false); i < n; ++i) {
            const PWString *item = ItemAt(i);
            if (CompareWith(text, length, item, false) != 0)
                return 0;
            if (CompareWith(text, length, item, true) == 0)
                return i + 1;
        }
        return 0;
    }
    // Ordered and unordered lists, and case-insensitive queries on a case-sensitive sorted list,
    // fall back to the scan.
    return PWStringListBase::Find(text, length, caseSensitive);
}

bool PWStringList::Refuses(const char *text, int length) const
{
    // No-case duplicates are looked up ignoring case, exact duplicates with case; any other rule
    // refuses nothing.
    if (fDuplicateRule != kPWListNoDuplicatesNoCase && fDuplicateRule != kPWListNoExactDuplicates)
        return false;
    return Find(text, length, fDuplicateRule == kPWListNoExactDuplicates) != 0;
}

int32_t PWStringList::Take(PWString *string)
{
    if (!string)
        return 0;
    const int32_t position = fStrings.Add(string);
    // The array refused the string, so it is deleted here; a failed nothrow allocation arrives as
    // null and also gives 0.
    if (!position)
        delete string;
    return position;
}

int32_t PWStringList::Add(const PWString &string)
{
    if (Refuses(string.Text(), string.Length()))
        return 0;
    // The copy shares the string's buffer.
    return Take(new (std::nothrow) PWString(string));
}

int32_t PWStringList::Add(const char *text, int length)
{
    // Measured once so Refuses and the copy see the same byte count.
    length = PWTextLength(text, length);
    if (Refuses(text, length))
        return 0;
    return Take(new (std::nothrow) PWString(text, length));
}

int32_t PWStringList::AddAll(const PWStringListBase &other)
{
    // Adding a sorted list to itself would shift items under the loop's positions, so the items
    // are first copied into an ordered list that keeps duplicates.
    if (&other == this) {
        PWStringList copy(kPWListOrdered, kPWListDuplicatesAllowed);
        copy.AddAll(other);
        return AddAll(copy);
    }
    int32_t added = 0;
    const int32_t n = other.Count();
    for (int32_t i = 1; i <= n; ++i) {
        const PWString *item = other.Get(i);
        if (item && Add(*item))
            ++added;
    }
    return added;
}

bool PWStringList::GetString(int32_t position, PWString *string) const
{
    const PWString *item = Get(position);
    if (string) {
        if (item)
            string->Assign(*item);
        else
            string->Clear();
    }
    return item != nullptr;
}

void PWStringList::SetDuplicateRule(int32_t rule)
{
    const bool stricter = (fDuplicateRule == kPWListDuplicatesAllowed &&
                           (rule == kPWListNoDuplicatesNoCase || rule == kPWListNoExactDuplicates)) ||
                          (fDuplicateRule == kPWListNoExactDuplicates && rule == kPWListNoDuplicatesNoCase);
    // Only a tighter rule can refuse items already present; looser or equal rules, and lists of
    // fewer than two items, just take the new value.
    if (!stricter || Count() < 2) {
        fDuplicateRule = rule;
        return;
    }
    // Re-adding every item under the new rule keeps the first of each duplicate group in list
    // order: A, a, b under the no-case rule leaves A, b.
    PWStringList items(kPWListOrdered, kPWListDuplicatesAllowed);
    items.AddAll(*this);
    RemoveAll();
    fDuplicateRule = rule;
    AddAll(items);
}

int32_t PWStringList::FindBest(const char *text, int length) const
{
    const int32_t n = Count();
    if (!text || n < 1)
        return 0;
    length = PWTextLength(text, length);
    int32_t best = 0, bestScore = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const PWString *item = Get(i);
        const int32_t score = PWSimilarity(item->Text(), item->Length(), text, length);
        // The first item always starts as best and only a strictly higher score replaces it, so
        // scores 3, 5, 5 give position 2.
        if (best == 0 || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}
