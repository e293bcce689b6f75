// The order in which a list of items (held by pointer, not owned) is
// visited: in sequence with wrap-around, or shuffled without repeats until
// every item has come up, passing over excluded items, with the current item
// kept while items come and go or the mode changes.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"

class PWPlayOrder : public PWObject {
public:
    static constexpr int32_t kShuffle = 0;
    static constexpr int32_t kSequential = 1;

    PWPlayOrder();
    PWPlayOrder(const PWPlayOrder &) = delete;
    PWPlayOrder &operator=(const PWPlayOrder &) = delete;
    ~PWPlayOrder() override;

    // Appends; in shuffle mode the order after the next entry is drawn
    // again over the new set.
    void AddItems(const PWPtrArray &items);
    void AddItems(const PWPlayOrder &other) { AddItems(other.fItems); }
    // Every occurrence; order entries behind it are renumbered.
    void RemoveItem(void *item);
    void Clear();

    bool IsExcluded(void *item) const { return fExcluded.Find(item) != 0; }
    bool IsIncluded(void *item) const { return !IsExcluded(item); }
    void SetIncluded(void *item, bool on);
    void SetAllIncluded(bool on);

    // The current item's position in the items (0 when there are none).
    int32_t GetCurrentIndex() const;
    // Null when there are no items.
    void *GetCurrentItem() const;
    // The item Advance would reach, without moving (null when it cannot).
    void *PeekItem(int32_t steps, bool countExcluded);

    // The search under every move: the position reached (an item position
    // when sequential, an order position when shuffled) or 0.
    int32_t Step(int32_t steps, bool countExcluded, bool wrap, void *stopItem);
    // Each returns whether it moved.
    bool Advance(int32_t steps, bool countExcluded);
    bool AdvanceWrapping(int32_t steps, bool countExcluded);
    bool MoveTo(void *item, bool countExcluded);
    // The nearer of the item's occurrences within range steps back and
    // ahead (a negative range: all); ahead wins a tie.
    bool SelectNearest(void *item, int32_t range, bool countExcluded);
    // Steps ahead to the item, or -1.
    int32_t DistanceTo(void *item, bool countExcluded);
    // Shuffle mode only: the item comes up after offset more steps (0 makes
    // it current).
    void InsertNext(void *item, int32_t offset);

    // kShuffle or kSequential; keepCurrent keeps the current item current.
    void SetMode(int32_t mode, bool keepCurrent);
    int32_t Mode() const { return fMode; }

    int32_t Count() const { return fItems.Count(); }
    const PWPtrArray &Items() const { return fItems; }
    const PWIntList &Order() const { return fOrder; }
    int32_t Current() const { return fCurrent; }

private:
    // The current item's position, 1 for an index outside the items.
    int32_t CurrentPosition() const;
    void AppendPermutation();
    void PrependPermutation();
    // Drops the first permutation once play has run far into the order.
    void TrimOrder();
    void ClampCurrent();

    PWPtrArray fItems;
    PWPtrArray fExcluded;
    PWIntList fOrder;
    int32_t fCurrent = 1;
    int32_t fMode = kSequential;
};
