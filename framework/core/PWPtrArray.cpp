/*
 * Backs the framework's pointer-slot arrays and their integer and float variants, with a heap sort
 * and the comparators they use. PWPtrArray keeps one realloc'd block of void* slots, a count, and
 * a comparator with its context; the sort mode decides whether adds binary-search their place,
 * whether removals shift or fill the hole from the end, and whether Find searches by comparator.
 * Removals that go one at a time call the ItemRemoved hook before the slot changes, which
 * PWOwningPtrArray uses to delete its objects. PWIntList and PWFloatArray store numbers directly
 * in the slot bits and reuse the same storage and sort paths.
 */
#include "framework/core/PWPtrArray.h"

#include <stdlib.h>
#include <string.h>

#include "framework/core/PWMemoryHelpers.h"
#include "framework/core/PWRandom.h"
#include "framework/signal/PWSignalKernels.h"

namespace {

// Where At sends negative indexes (and requests that memory cannot meet).
void *gSpareSlot = nullptr;

template <class T> inline int32_t ThreeWay(T first, T second)
{
    // "Second minus first" by its sign only: no overflow, no truncation.
    return (second > first) - (second < first);
}

// Reads the pointer stored in a slot, given the slot's address as the comparators receive it.
inline void *SlotValue(const void *slot) { return *static_cast<void *const *>(slot); }

// Sorting pointers to slots by what the slots hold.
struct IndirectOrder {
    PWComparator comparator;
    void *context;
};

// Each argument points to a void** element, so SlotValue yields the slot address the wrapped
// comparator expects.
int32_t CompareIndirect(const void *first, const void *second, void *context)
{
    const IndirectOrder *order = static_cast<const IndirectOrder *>(context);
    return order->comparator(SlotValue(first), SlotValue(second), order->context);
}

}  // namespace

// ---------------------------------------------------------------------------
// heap sort and comparators

namespace {

struct HeapSorter {
    char *base;
    int32_t size;
    PWComparator comparator;
    void *context;

    // Byte offset computed in size_t so a large index times element size does not overflow int32.
    char *Element(int64_t i) const { return base + (size_t)i * (size_t)size; }

    // Sift the element at root down within the first n elements: the larger
    // child (the one that sorts later) rises while the parent sorts before it.
    void SiftDown(int64_t root, int64_t n) const
    {
        for (;;) {
            int64_t child = 2 * root + 1;
            if (child >= n)
                return;
            // A comparison of 0 or more means child does not sort after child + 1, so the right
            // child is taken as the later one.
            if (child + 1 < n && comparator(Element(child), Element(child + 1), context) >= 0)
                ++child;
            // Below 0 means the root already sorts after the later child, so the max-heap property
            // holds and sifting stops.
            if (comparator(Element(root), Element(child), context) < 0)
                return;
            PWSwapBytes(Element(root), Element(child), size);
            root = child;
        }
    }
};

}  // namespace

void PWHeapSort(void *base, int32_t count, int32_t elementSize, PWComparator comparator, void *context)
{
    if (count < 2 || elementSize < 1 || !comparator || !base)
        return;
    const HeapSorter heap = {static_cast<char *>(base), elementSize, comparator, context};
    // Builds a heap whose root is the element that sorts last; starting at count / 2 covers every
    // node that has a child.
    for (int64_t i = count / 2; i >= 0; --i)
        heap.SiftDown(i, count);
    // Each pass moves the current last-sorting element to the end and re-heaps the shrinking
    // prefix, giving ascending order.
    for (int64_t end = count - 1; end > 0; --end) {
        PWSwapBytes(heap.Element(0), heap.Element(end), heap.size);
        heap.SiftDown(0, end);
    }
}

int32_t PWCompareSlots(const void *first, const void *second, void *)
{
    return ThreeWay((intptr_t)SlotValue(first), (intptr_t)SlotValue(second));
}

int32_t PWCompareIntSlots(const void *first, const void *second, void *)
{
    // The slot is cut to 32 bits before comparing, so only the stored int32 takes part, never the
    // high half.
    return ThreeWay((int32_t)(uintptr_t)SlotValue(first), (int32_t)(uintptr_t)SlotValue(second));
}

int32_t PWCompareFloatSlots(const void *first, const void *second, void *)
{
    return ThreeWay(PWFloatArray::FromSlot(first), PWFloatArray::FromSlot(second));
}

// ---------------------------------------------------------------------------
// PWPtrArray

PWPtrArray::PWPtrArray(int32_t sortMode)
    : fItems(nullptr), fCapacity(0), fCount(0), fComparator(PWCompareSlots), fContext(this), fSortMode(sortMode)
{
}

// Delegating first leaves the new array empty with the other's mode, so CopyFrom's Reserve starts
// from an empty block.
PWPtrArray::PWPtrArray(const PWPtrArray &other) : PWPtrArray(other.fSortMode) { CopyFrom(other); }

PWPtrArray::~PWPtrArray() { FreeBlock(); }

void PWPtrArray::FreeBlock()
{
    free(fItems);
    fItems = nullptr;
    fCapacity = 0;
    fCount = 0;
}

void PWPtrArray::CopyFrom(const PWPtrArray &other)
{
    if (&other == this || !Reserve(other.fCount))
        return;
    if (other.fCount > 0)
        memcpy(fItems, other.fItems, (size_t)other.fCount * sizeof(void *));
    fCount = other.fCount;
    fSortMode = other.fSortMode;
    fComparator = other.fComparator;
    // A context that pointed at the source array is remapped to this array, so comparators that
    // use their context keep finding their own array.
    fContext = other.fContext == &other ? this : other.fContext;
}

void *PWPtrArray::Get(int32_t position) const
{
    return (position >= 1 && position <= fCount) ? fItems[position - 1] : nullptr;
}

bool PWPtrArray::Fetch(int32_t position, void **item) const
{
    if (!item)
        return false;
    const bool inside = position >= 1 && position <= fCount;
    *item = inside ? fItems[position - 1] : nullptr;
    return inside;
}

void *PWPtrArray::GetWrapped(int32_t position) const
{
    if (fCount < 1)
        return nullptr;
    // Example with Count 5: position 0 gives -1 % 5 = -1, plus 5 is index 4, the last item;
    // position 6 gives index 0, the first.
    int64_t index = ((int64_t)position - 1) % fCount;
    if (index < 0)
        index += fCount;
    return fItems[index];
}

void **PWPtrArray::At(int32_t index)
{
    gSpareSlot = nullptr;
    if (index < 0)
        return &gSpareSlot;
    if (index >= fCount) {
        // Asks for one slot more than needed so an append right after this call does not
        // reallocate.
        if (!GrowTo((int64_t)index + 2))
            return &gSpareSlot;
        // New slots between the old count and index are nulled so no uninitialized pointers become
        // visible.
        for (int32_t i = fCount; i <= index; ++i)
            fItems[i] = nullptr;
        fCount = index + 1;
    }
    return &fItems[index];
}

bool PWPtrArray::MakeRoom(int32_t more) { return GrowTo((int64_t)fCount + (more > 0 ? more : 0)); }

bool PWPtrArray::GrowTo(int64_t n)
{
    if (n <= fCapacity)
        return true;
    if (n > kMaxItems)
        return false;
    // Appending one item (or a few) at a time must not copy the block each
    // time: at least double it, and take the bare need only where the heap
    // cannot give the double.
    int64_t want = 2 * (int64_t)fCapacity + 10;
    if (want < n)
        want = n;
    if (want > kMaxItems)
        want = kMaxItems;
    return Reserve((int32_t)want) || Reserve((int32_t)n);
}

bool PWPtrArray::Reserve(int32_t n)
{
    if (n <= fCapacity)
        return true;
    if (n > kMaxItems)
        return false;
    // Room for one slot more than the capacity says.
    void **block = static_cast<void **>(realloc(fItems, ((size_t)n + 5) * sizeof(void *)));
    if (!block)
        return false;
    fItems = block;
    fCapacity = n + 4;
    return true;
}

int32_t PWPtrArray::InsertAt(void *item, int32_t index)
{
    if (index < 0)
        index = 0;
    if (index > fCount)
        index = fCount;
    if (fCount >= fCapacity) {
        // Eight-fold growth keeps appending cheap.
        int64_t want = 8 * (int64_t)fCapacity + 10;
        if (want > kMaxItems)
            want = kMaxItems;
        if (want <= fCount || !Reserve((int32_t)want))
            return 0;
    }
    // Shifts the tail up one slot; with index equal to fCount nothing moves and the item is
    // appended.
    memmove(fItems + index + 1, fItems + index, (size_t)(fCount - index) * sizeof(void *));
    fItems[index] = item;
    ++fCount;
    return index + 1;
}

int32_t PWPtrArray::LowerBound(const void *item) const
{
    int32_t lo = 0, hi = fCount;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        // Below 0 means item sorts after the middle slot, so the answer lies above mid; the result
        // is the first slot item does not sort after.
        if (fComparator(&item, &fItems[mid], fContext) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int32_t PWPtrArray::Add(void *item)
{
    // Sorted arrays insert at the lower bound, so an item equal to existing ones goes before them.
    if (fSortMode == kPWArraySorted && fComparator)
        return InsertAt(item, LowerBound(item));
    if (fCount < fCapacity) {
        fItems[fCount++] = item;
        return fCount;
    }
    return InsertAt(item, fCount);
}

bool PWPtrArray::AddAll(const PWPtrArray &other)
{
    if (&other == this) {
        // Adding an array to itself works from a copy, since growing the block would move the
        // source slots mid-copy; a copy that could not reserve its slots leaves the array
        // unchanged.
        const PWPtrArray copy(other);
        return copy.fCount == fCount && AddAll(copy);
    }
    const int32_t n = other.fCount;
    if (n < 1)
        return true;
    if (!MakeRoom(n))
        return false;
    if (fSortMode == kPWArraySorted && fComparator) {
        // MakeRoom already reserved n slots, so these inserts do not fail for lack of memory.
        for (int32_t i = 0; i < n; ++i)
            InsertAt(other.fItems[i], LowerBound(other.fItems[i]));
    } else {
        memcpy(fItems + fCount, other.fItems, (size_t)n * sizeof(void *));
        fCount += n;
    }
    return true;
}

bool PWPtrArray::Set(int32_t position, void *item)
{
    if (position < 1 || position > fCount)
        return false;
    // Storing the same item again must not let an owner delete it.
    if (fItems[position - 1] == item)
        return true;
    // The hook runs while the old item is still in its slot, so an owning array can fetch and
    // delete it by position.
    ItemRemoved(position);
    fItems[position - 1] = item;
    return true;
}

int32_t PWPtrArray::Remove(void *item)
{
    const int32_t position = Find(item);
    if (position)
        RemoveAt(position);
    return position;
}

bool PWPtrArray::RemoveAt(int32_t position)
{
    if (position < 1 || position > fCount)
        return false;
    ItemRemoved(position);
    --fCount;
    // Unordered mode fills the hole with the last item in O(1); when the removed item was last
    // this copies it onto itself.
    if (fSortMode == kPWArrayUnordered)
        fItems[position - 1] = fItems[fCount];
    else
        memmove(fItems + position - 1, fItems + position, (size_t)(fCount - position + 1) * sizeof(void *));
    return true;
}

bool PWPtrArray::RemoveLast()
{
    if (fCount < 1)
        return false;
    ItemRemoved(fCount);
    --fCount;
    return true;
}

void PWPtrArray::RemoveRange(int32_t first, int32_t last)
{
    if (first < 1)
        first = 1;
    if (last > fCount)
        last = fCount;
    if (last < first)
        return;
    // Example, unordered, Count 10, removing 3..5: gap 3, tail 5, n 3, so indexes 7..9 move into
    // 2..4 and Count becomes 7.
    const int32_t gap = last - first + 1, tail = fCount - last;
    if (fSortMode == kPWArrayUnordered) {
        // n never exceeds the gap or the tail, so the copied source and destination never overlap,
        // as memcpy requires.
        const int32_t n = tail < gap ? tail : gap;
        memcpy(fItems + first - 1, fItems + fCount - n, (size_t)n * sizeof(void *));
    } else {
        memmove(fItems + first - 1, fItems + last, (size_t)tail * sizeof(void *));
    }
    fCount -= gap;
}

void PWPtrArray::RemoveAll()
{
    if (fCount < 1)
        return;
    ItemsRemoved(1, fCount);
    fCount = 0;
}

bool PWPtrArray::Move(int32_t from, int32_t to)
{
    if (from < 1 || from > fCount || to < 1 || to > fCount)
        return false;
    void *item = fItems[from - 1];
    if (fSortMode == kPWArrayUnordered) {
        // Unordered mode swaps the two items instead of shifting the ones between them.
        fItems[from - 1] = fItems[to - 1];
    } else if (from < to) {
        memmove(fItems + from - 1, fItems + from, (size_t)(to - from) * sizeof(void *));
    } else {
        memmove(fItems + to, fItems + to - 1, (size_t)(from - to) * sizeof(void *));
    }
    fItems[to - 1] = item;
    // An item placed by hand breaks the comparator order, so the array stops claiming to be sorted
    // and later adds no longer binary-search.
    if (fSortMode == kPWArraySorted)
        fSortMode = kPWArrayUnordered;
    return true;
}

int32_t PWPtrArray::Find(const void *item) const
{
    if (fSortMode == kPWArraySorted && fComparator) {
        // Equal-sorting items form a run starting at the lower bound; the run is scanned for the
        // identical pointer, not just an equal one.
        for (int32_t i = LowerBound(item); i < fCount && fComparator(&item, &fItems[i], fContext) == 0; ++i) {
            if (fItems[i] == item)
                return i + 1;
        }
        return 0;
    }
    // Items are most often removed soon after they were added.
    if (fCount > 100) {
        // Arrays over 100 items check their last ten slots first; the full scan that follows
        // repeats them when nothing is found.
        for (int32_t i = fCount - 1; i >= fCount - 10; --i) {
            if (fItems[i] == item)
                return i + 1;
        }
    }
    for (int32_t i = 0; i < fCount; ++i) {
        if (fItems[i] == item)
            return i + 1;
    }
    return 0;
}

int32_t PWPtrArray::FindNearest(int32_t start, const void *item) const
{
    if (fCount < 1)
        return 0;
    if (start < 1)
        start = 1;
    if (start > fCount)
        start = fCount;
    const int32_t s = start - 1;
    for (int32_t d = 0;; ++d) {
        const int32_t after = s + d, before = s - d;
        if (after >= fCount && before < 0)
            return 0;
        // At each distance d the later index is tested before the earlier one. Example: start 5
        // (index 4), item at indexes 3 and 5: at d 1 index 5 wins, giving position 6.
        if (after < fCount && fItems[after] == item)
            return after + 1;
        if (d > 0 && before >= 0 && fItems[before] == item)
            return before + 1;
    }
}

void PWPtrArray::Sort()
{
    if (fSortMode == kPWArraySorted && fComparator)
        PWHeapSort(fItems, fCount, (int32_t)sizeof(void *), fComparator, fContext);
}

void PWPtrArray::SetComparator(PWComparator comparator, void *context)
{
    fComparator = comparator;
    fContext = context;
    if (fSortMode == kPWArraySorted) {
        // A sorted array given a comparator is re-sorted at once; losing the comparator drops it
        // to unordered.
        if (comparator)
            Sort();
        else
            fSortMode = kPWArrayUnordered;
    }
}

void PWPtrArray::SetSortMode(int32_t mode)
{
    fSortMode = mode;
    if (mode == kPWArraySorted) {
        if (fComparator)
            Sort();
        else
            fSortMode = kPWArrayOrdered;
    }
}

void PWPtrArray::Shuffle()
{
    PWRandom random;
    random.SetSeed((uint32_t)(uintptr_t)this);
    random.Seed();
    for (int32_t i = 0; i < fCount; ++i) {
        // Every index is swapped with a random index over the whole range, not only the unshuffled
        // part.
        const int32_t j = random.NextInRange(0, fCount - 1);
        void *t = fItems[i];
        fItems[i] = fItems[j];
        fItems[j] = t;
    }
    if (fSortMode == kPWArraySorted)
        fSortMode = kPWArrayOrdered;
}

void PWPtrArray::SortedPositions(PWIntList *positions, int32_t howMany) const
{
    if (!positions)
        return;
    positions->RemoveAll();
    // The output list is cleared and set to ordered so the positions stay in comparator order
    // rather than numeric order.
    positions->SetSortMode(kPWArrayOrdered);
    const int32_t n = (howMany < 0 || howMany > fCount) ? fCount : howMany;
    if (n < 1 || !positions->Reserve(n))
        return;
    if (fSortMode == kPWArraySorted) {
        // An array already in sorted mode is taken to be in comparator order, so positions 1..n
        // are written directly.
        for (int32_t i = 1; i <= n; ++i)
            positions->Add(i);
        return;
    }
    // The sort moves slot addresses, not items, so the array itself stays untouched; without a
    // comparator the addresses keep array order.
    void ***slots = static_cast<void ***>(malloc((size_t)fCount * sizeof(void **)));
    if (!slots)
        return;
    for (int32_t i = 0; i < fCount; ++i)
        slots[i] = &fItems[i];
    IndirectOrder order = {fComparator, fContext};
    if (fComparator)
        PWHeapSort(slots, fCount, (int32_t)sizeof(void **), CompareIndirect, &order);
    for (int32_t i = 0; i < n; ++i)
        positions->Add((int32_t)(slots[i] - fItems) + 1);
    free(slots);
}

void PWPtrArray::ItemRemoved(int32_t) {}

void PWPtrArray::ItemsRemoved(int32_t, int32_t) {}

// ---------------------------------------------------------------------------
// PWOwningPtrArray

PWOwningPtrArray::~PWOwningPtrArray()
{
    const int32_t n = Count();
    // Items are read directly, so no hook runs and each item is deleted exactly once here.
    void **items = Items();
    for (int32_t i = 0; i < n; ++i)
        delete static_cast<PWObject *>(items[i]);
}

// Called before the slot changes, so Get still returns the leaving item.
void PWOwningPtrArray::ItemRemoved(int32_t position) { delete static_cast<PWObject *>(Get(position)); }

void PWOwningPtrArray::ItemsRemoved(int32_t first, int32_t last)
{
    for (int32_t i = first; i <= last; ++i)
        delete static_cast<PWObject *>(Get(i));
}

// ---------------------------------------------------------------------------
// PWIntList
//
// A value fills the low half of a 64-bit slot and the high half stays zero,
// so writes through At (the low bytes: the targets are little-endian) and
// Find's identical-slot test agree.

namespace {
// Going through uint32_t zero-extends: -1 becomes 0x00000000FFFFFFFF, keeping the high half zero
// as Find's pointer equality needs.
inline void *IntSlot(int32_t value) { return (void *)(uintptr_t)(uint32_t)value; }
}  // namespace

PWIntList::PWIntList(int32_t sortMode) : fArray(kPWArrayUnordered)
{
    // The comparator is set while unordered so SetComparator sorts nothing, and SetSortMode then
    // applies the requested mode with a comparator present.
    fArray.SetComparator(PWCompareIntSlots, nullptr);
    fArray.SetSortMode(sortMode);
}

PWIntList::~PWIntList() = default;

int32_t PWIntList::Add(int32_t value) { return fArray.Add(IntSlot(value)); }

int32_t PWIntList::Get(int32_t position) const { return (int32_t)(uintptr_t)fArray.Get(position); }

int32_t *PWIntList::At(int32_t index) { return reinterpret_cast<int32_t *>(fArray.At(index)); }

int32_t PWIntList::Find(int32_t value) const { return fArray.Find(IntSlot(value)); }

int32_t PWIntList::AddRange(int32_t first, int32_t last, int32_t step)
{
    if (step < 1 || last < first)
        return 0;
    // Example: first 1, last 10, step 3 gives 9 / 3 + 2 = 5 slots for the four values 1, 4, 7, 10.
    int64_t room = ((int64_t)last - first) / step + 2;
    if (room > PWPtrArray::kMaxItems)
        room = PWPtrArray::kMaxItems;
    fArray.MakeRoom((int32_t)room);
    int32_t added = 0;
    // The counter is 64-bit so adding step near INT32_MAX ends the loop instead of wrapping.
    for (int64_t v = first; v <= last; v += step) {
        if (!Add((int32_t)v))
            break;
        ++added;
    }
    return added;
}

void PWIntList::RemoveWhere(int32_t low, int32_t high, bool inside)
{
    void **items = fArray.Items();
    const int32_t n = fArray.Count();
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = (int32_t)(uintptr_t)items[i];
        // Kept values are compacted to the front in their order. Example: 1, 5, 9 removing inside
        // 4..6 leaves 1, 9 and then drops the old tail.
        if ((v >= low && v <= high) != inside)
            items[kept++] = items[i];
    }
    // RemoveRange runs no hooks, which suits plain integers; an empty tail makes the range empty
    // and nothing happens.
    fArray.RemoveRange(kept + 1, n);
}

void PWIntList::RemoveInside(int32_t low, int32_t high) { RemoveWhere(low, high, true); }

void PWIntList::RemoveOutside(int32_t low, int32_t high) { RemoveWhere(low, high, false); }

// ---------------------------------------------------------------------------
// PWFloatArray

PWFloatArray::PWFloatArray(int32_t sortMode) : PWPtrArray(kPWArrayUnordered)
{
    SetComparator(PWCompareFloatSlots, nullptr);
    SetSortMode(sortMode);
}

PWFloatArray::~PWFloatArray() = default;

void *PWFloatArray::ToSlot(float value)
{
    // The slot starts as null so the bytes beyond the float stay zero and equal values give
    // identical slot bits.
    void *slot = nullptr;
    memcpy(&slot, &value, sizeof value);
    return slot;
}

float PWFloatArray::FromSlot(const void *slot)
{
    float value;
    memcpy(&value, slot, sizeof value);
    return value;
}

int32_t PWFloatArray::AddFloat(float value) { return Add(ToSlot(value)); }

float PWFloatArray::GetFloat(int32_t position) const
{
    return (position >= 1 && position <= Count()) ? FromSlot(&Items()[position - 1]) : 0.0f;
}

bool PWFloatArray::SetFloat(int32_t position, float value) { return Set(position, ToSlot(value)); }

void PWFloatArray::Blur(float sigma, int32_t flags)
{
    // Each value sits at the start of its slot: one float step per slot.
    const int32_t step = (int32_t)(sizeof(void *) / sizeof(float));
    float *data = reinterpret_cast<float *>(Items());
    if (data)
        PWGaussianBlurFloats(sigma, Count(), flags, data, step, data, step);
}
