// PWPtrArray: the one growable sequence of the framework. Items are
// pointer-sized slots addressed by 1-based positions and kept in one of three
// orders. PWOwningPtrArray deletes its items; PWIntList and PWFloatArray keep
// numbers in the slots. PWHeapSort is the one sort.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"

// Called with the addresses of two slots (or elements) and the context:
// above 0 when the first sorts before the second, below 0 when after, 0 when
// equal. Sorting by it gives ascending order.
typedef int32_t (*PWComparator)(const void *first, const void *second, void *context);

// Sorts count elements of elementSize bytes in place (not stable). Nothing
// happens for fewer than 2 elements, an element size below 1 or no comparator.
void PWHeapSort(void *base, int32_t count, int32_t elementSize, PWComparator comparator, void *context);

// The system's comparators. Each compares three-way, so values of any
// distance (and pointers in the 64-bit build) keep their order.
// Slots as signed pointer-sized integers; the arrays' default.
int32_t PWCompareSlots(const void *first, const void *second, void *context);
// Slots holding 32-bit integers (the int list).
int32_t PWCompareIntSlots(const void *first, const void *second, void *context);
// Slots holding single-precision floats (the float array).
int32_t PWCompareFloatSlots(const void *first, const void *second, void *context);

constexpr int32_t kPWArrayOrdered = 1;    // insertion order; removal shifts the rest down (0 acts alike)
constexpr int32_t kPWArrayUnordered = 2;  // removal moves the last item into the hole
constexpr int32_t kPWArraySorted = 3;     // kept sorted by the comparator

class PWIntList;

class PWPtrArray : public PWObject {
public:
    explicit PWPtrArray(int32_t sortMode = kPWArrayOrdered);
    PWPtrArray(const PWPtrArray &other);
    PWPtrArray &operator=(const PWPtrArray &other) { CopyFrom(other); return *this; }
    ~PWPtrArray() override;

    // Takes over the other's mode, comparator, context and items. An array
    // that was its own context stays its own.
    void CopyFrom(const PWPtrArray &other);

    int32_t Count() const { return fCount; }
    int32_t Capacity() const { return fCapacity; }
    int32_t SortMode() const { return fSortMode; }
    PWComparator Comparator() const { return fComparator; }
    void *ComparatorContext() const { return fContext; }
    // The slots, Count() of them (null before the first growth).
    void **Items() const { return fItems; }

    // Null outside 1..Count.
    void *Get(int32_t position) const;
    bool Fetch(int32_t position, void **item) const;
    // Position taken cyclically: 0 is the last item, Count + 1 the first.
    void *GetWrapped(int32_t position) const;
    // Address of the slot at a 0-based index, growing with null items up to
    // it; a negative index (or no memory) gives one shared spare slot.
    void **At(int32_t index);

    // Returns the new 1-based position, 0 when memory runs out.
    int32_t Add(void *item);
    // 0-based index, clamped to 0..Count. Returns the 1-based position or 0.
    int32_t InsertAt(void *item, int32_t index);
    // Returns false when memory runs out (nothing added then).
    bool AddAll(const PWPtrArray &other);
    // The old item leaves through ItemRemoved; false outside 1..Count.
    bool Set(int32_t position, void *item);

    // Returns the former position, or 0.
    int32_t Remove(void *item);
    bool RemoveAt(int32_t position);
    bool RemoveLast();
    // Removes without the hooks (an owning array deletes nothing here).
    void RemoveRange(int32_t first, int32_t last);
    void RemoveAll();
    // A sorted array becomes unordered.
    bool Move(int32_t from, int32_t to);

    // 1-based position of the identical slot value, or 0.
    int32_t Find(const void *item) const;
    // The occurrence nearest to start (ties: the later one), or 0.
    int32_t FindNearest(int32_t start, const void *item) const;

    // Room for n items; false when memory runs out.
    bool Reserve(int32_t n);
    // Room for more items after the last, for code that appends: the block
    // grows geometrically, so that repeated calls stay linear in all.
    bool MakeRoom(int32_t more);
    void Sort();
    void SetComparator(PWComparator comparator, void *context);
    virtual void SetSortMode(int32_t mode);
    // A sorted array becomes ordered: its new order is kept.
    void Shuffle();
    // The positions of the first howMany items (-1: all) in comparator
    // order, into an ordered int list; the array keeps its order.
    void SortedPositions(PWIntList *positions, int32_t howMany) const;

    // Most arrays stay far below this; it keeps byte sizes within 32 bits.
    static const int32_t kMaxItems = 0x0FFFFFF0;

protected:
    // Called before an item leaves through RemoveAt, RemoveLast or Set.
    virtual void ItemRemoved(int32_t position);
    // Called by RemoveAll with the whole range.
    virtual void ItemsRemoved(int32_t first, int32_t last);

private:
    // 0-based index of the first item that does not sort before item.
    int32_t LowerBound(const void *item) const;
    void FreeBlock();
    // Room for n items in all, growing geometrically.
    bool GrowTo(int64_t n);

    void **fItems;
    int32_t fCapacity;
    int32_t fCount;
    PWComparator fComparator;
    void *fContext;
    int32_t fSortMode;
};

// Owns its items (PWObjects): deletes one exactly when it leaves through
// RemoveAt, RemoveLast, Set, RemoveAll or destruction.
class PWOwningPtrArray : public PWPtrArray {
public:
    explicit PWOwningPtrArray(int32_t sortMode = kPWArrayOrdered) : PWPtrArray(sortMode) {}
    PWOwningPtrArray(const PWOwningPtrArray &) = delete;
    PWOwningPtrArray &operator=(const PWOwningPtrArray &) = delete;
    // Two owners of one item would delete it twice.
    void CopyFrom(const PWPtrArray &other) = delete;
    ~PWOwningPtrArray() override;

    // Items go in as PWObjects, so that the pointer deleted later is the one
    // the object was made with.
    int32_t Add(PWObject *item) { return PWPtrArray::Add(item); }
    int32_t InsertAt(PWObject *item, int32_t index) { return PWPtrArray::InsertAt(item, index); }
    bool Set(int32_t position, PWObject *item) { return PWPtrArray::Set(position, item); }
    PWObject *GetObject(int32_t position) const { return static_cast<PWObject *>(Get(position)); }

protected:
    void ItemRemoved(int32_t position) override;
    void ItemsRemoved(int32_t first, int32_t last) override;
};

// 32-bit integers in the slots, ordered by PWCompareIntSlots.
class PWIntList {
public:
    explicit PWIntList(int32_t sortMode = kPWArrayOrdered);
    virtual ~PWIntList();

    int32_t Count() const { return fArray.Count(); }
    const PWPtrArray &Array() const { return fArray; }

    int32_t Add(int32_t value);
    // 0 outside 1..Count.
    int32_t Get(int32_t position) const;
    bool RemoveAt(int32_t position) { return fArray.RemoveAt(position); }
    void RemoveRange(int32_t first, int32_t last) { fArray.RemoveRange(first, last); }
    void RemoveAll() { fArray.RemoveAll(); }
    // The value at a 0-based index, growing with zeros up to it.
    int32_t *At(int32_t index);
    int32_t Find(int32_t value) const;
    bool Reserve(int32_t n) { return fArray.Reserve(n); }
    bool MakeRoom(int32_t more) { return fArray.MakeRoom(more); }
    void SetSortMode(int32_t mode) { fArray.SetSortMode(mode); }
    // first, first + step, ... while not above last; a step below 1 adds
    // nothing. Returns how many were added.
    int32_t AddRange(int32_t first, int32_t last, int32_t step);
    // Remove every value within (or outside) low..high inclusive.
    void RemoveInside(int32_t low, int32_t high);
    void RemoveOutside(int32_t low, int32_t high);

private:
    void RemoveWhere(int32_t low, int32_t high, bool inside);

    PWPtrArray fArray;
};

// Single-precision floats in the slots (at the start of each slot).
class PWFloatArray : public PWPtrArray {
public:
    explicit PWFloatArray(int32_t sortMode = kPWArrayOrdered);
    ~PWFloatArray() override;

    int32_t AddFloat(float value);
    // 0 outside 1..Count.
    float GetFloat(int32_t position) const;
    bool SetFloat(int32_t position, float value);
    // The one-dimensional Gaussian blur of the values, in place (flags: 1
    // wrap, 2 closed loop).
    void Blur(float sigma, int32_t flags);

    static void *ToSlot(float value);
    static float FromSlot(const void *slot);
};
