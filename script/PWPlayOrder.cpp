/*
 * Tracks a current position over a list of item pointers. In sequential mode it moves directly
 * over item positions; in shuffle mode it moves through fOrder, a list of item positions built
 * from concatenated random permutations. fCurrent indexes fItems in sequential mode and fOrder in
 * shuffle mode. Step is the shared walk under Advance, PeekItem and SelectNearest: it passes over
 * excluded items and, in shuffle mode, grows fOrder at either end when it walks off it, while
 * TrimOrder drops a leading block once play is far in. Adding and removing items repair fOrder and
 * fCurrent so the same item stays current.
 */
#include "script/PWPlayOrder.h"

namespace {

// Maps any position onto 1..n (n must be positive): Wrap(0, 5) = 5 and Wrap(7, 5) = 2.
inline int32_t Wrap(int64_t position, int32_t n) { return (int32_t)(((position - 1) % n + n) % n) + 1; }

}  // namespace

// The exclusion list is kept sorted, so membership is a search by pointer value.
PWPlayOrder::PWPlayOrder() : fExcluded(kPWArraySorted) {}

PWPlayOrder::~PWPlayOrder() = default;

void PWPlayOrder::AppendPermutation()
{
    PWIntList block;
    // Positions 1..n, shuffled as pointer-sized integers in a pointer array and cast back.
    block.AddRange(1, fItems.Count(), 1);
    PWPtrArray shuffled(block.Array());
    shuffled.Shuffle();
    fOrder.MakeRoom(shuffled.Count());
    for (int32_t i = 1; i <= shuffled.Count(); ++i)
        fOrder.Add((int32_t)(intptr_t)shuffled.Get(i));
}

void PWPlayOrder::PrependPermutation()
{
    PWIntList old;
    for (int32_t i = 1; i <= fOrder.Count(); ++i)
        old.Add(fOrder.Get(i));
    fOrder.RemoveAll();
    AppendPermutation();
    const int32_t added = fOrder.Count();
    for (int32_t i = 1; i <= old.Count(); ++i)
        fOrder.Add(old.Get(i));
    // The added block sits in front, so current moves by its length: with 3 items and current 2,
    // current becomes 5 and names the same entry.
    fCurrent += added;
}

void PWPlayOrder::TrimOrder()
{
    const int32_t n = fItems.Count();
    // Trims only well past the first two permutations. For example, with 4 items and current 19
    // (more than 18), the first 4 entries go and current becomes 15.
    if (fMode != kShuffle || n == 0 || fCurrent <= 2 * n + 10)
        return;
    PWIntList rest;
    for (int32_t i = n + 1; i <= fOrder.Count(); ++i)
        rest.Add(fOrder.Get(i));
    fOrder.RemoveAll();
    for (int32_t i = 1; i <= rest.Count(); ++i)
        fOrder.Add(rest.Get(i));
    fCurrent -= n;
}

void PWPlayOrder::ClampCurrent()
{
    // In shuffle mode current indexes the order, otherwise the items; it is kept at least 1 even
    // when the limit is 0.
    const int32_t limit = fMode == kShuffle ? fOrder.Count() : fItems.Count();
    if (fCurrent > limit)
        fCurrent = limit;
    if (fCurrent < 1)
        fCurrent = 1;
}

int32_t PWPlayOrder::CurrentPosition() const
{
    const int32_t n = fItems.Count();
    const int32_t p = fMode == kShuffle ? fOrder.Get(fCurrent) : fCurrent;
    return p < 1 || p > n ? 1 : p;
}

int32_t PWPlayOrder::GetCurrentIndex() const { return fItems.Count() ? CurrentPosition() : 0; }

void *PWPlayOrder::GetCurrentItem() const { return fItems.Count() ? fItems.Get(CurrentPosition()) : nullptr; }

void PWPlayOrder::AddItems(const PWPtrArray &items)
{
    // Copied first: the items may be this list's own.
    const PWPtrArray added(items);
    for (int32_t i = 1; i <= added.Count(); ++i)
        fItems.Add(added.Get(i));
    if (fMode != kShuffle)
        return;
    // Entries up to the one after current are kept; later ones are dropped so the next steps
    // append permutations drawn over the new item count.
    const int32_t keep = fCurrent + 1;
    while (fOrder.Count() > keep)
        fOrder.RemoveAt(fOrder.Count());
    if (fOrder.Count() == 0)
        fOrder.Add(1);
}

void PWPlayOrder::RemoveItem(void *item)
{
    // Removed repeatedly, in case the item was listed more than once.
    while (fExcluded.Remove(item)) {
    }
    // Scanned from the back, so removing one occurrence leaves the positions of earlier ones
    // valid.
    for (int32_t p = fItems.Count(); p >= 1; --p) {
        if (fItems.Get(p) != item)
            continue;
        fItems.RemoveAt(p);
        // The current item stays current in sequence too.
        if (fMode == kSequential && p < fCurrent)
            --fCurrent;
        for (int32_t i = fOrder.Count(); i >= 1; --i) {
            const int32_t v = fOrder.Get(i);
            if (v == p) {
                fOrder.RemoveAt(i);
                if (i < fCurrent)
                    --fCurrent;
            } else if (v > p) {
                // The entries behind keep naming the same items.
                *fOrder.At(i - 1) = v - 1;
            }
        }
    }
    // As after adding: an explicit current entry, so that extending the
    // order later leaves the current item where it is.
    if (fMode == kShuffle && fOrder.Count() == 0 && fItems.Count() > 0)
        fOrder.Add(1);
    ClampCurrent();
}

void PWPlayOrder::Clear()
{
    fItems.RemoveAll();
    fOrder.RemoveAll();
    fExcluded.RemoveAll();
    fCurrent = 1;
}

void PWPlayOrder::SetIncluded(void *item, bool on)
{
    if (on) {
        while (fExcluded.Remove(item)) {
        }
    } else if (!fExcluded.Find(item)) {
        fExcluded.Add(item);
    }
}

void PWPlayOrder::SetAllIncluded(bool on)
{
    fExcluded.RemoveAll();
    if (!on) {
        for (int32_t i = 1; i <= fItems.Count(); ++i)
            SetIncluded(fItems.Get(i), false);
    }
}

int32_t PWPlayOrder::Step(int32_t steps, bool countExcluded, bool wrap, void *stopItem)
{
    const int32_t n = fItems.Count();
    if (n == 0)
        return 0;
    // With 0 steps the loop does not run and the start position is answered, mapped back to an
    // order entry when shuffled with wrap.
    const int32_t d = steps > 0 ? 1 : -1;
    int64_t s = steps;
    if (fMode == kSequential)
        wrap = true;
    // Wrapping walks item positions, otherwise order positions; a non-positive current starts at
    // 1.
    int64_t position = wrap ? CurrentPosition() : (fCurrent < 1 ? 1 : fCurrent);
    // limit counts only the excluded items passed: n of them with wrap, 2n without, before the
    // search gives up, so an all-excluded list fails instead of looping.
    int64_t limit = wrap ? n : 2 * (int64_t)n;
    bool met = false;
    while (s != 0 && limit > 0) {
        position += d;
        int32_t itemPosition;
        if (wrap) {
            position = Wrap(position, n);
            itemPosition = (int32_t)position;
        } else {
            if (position > fOrder.Count()) {
                const int32_t before = fOrder.Count();
                AppendPermutation();
                if (fOrder.Count() == before)
                    return 0;  // out of memory
            } else if (position < 1) {
                const int32_t before = fCurrent;
                PrependPermutation();
                // The prepended block shifted every index by as much as current moved.
                position += fCurrent - before;
            }
            itemPosition = fOrder.Get((int32_t)position);
        }
        bool counted = true;
        if (!countExcluded || stopItem) {
            void *item = fItems.Get(itemPosition);
            // The stop item ends the search whether or not it is excluded, and before the steps
            // run out.
            if (stopItem && item == stopItem) {
                met = true;
                break;
            }
            counted = countExcluded || !IsExcluded(item);
        }
        if (counted)
            s -= d;
        else
            --limit;
    }
    if (stopItem ? !met : s != 0)
        return 0;
    if (fMode == kShuffle && wrap) {
        // Back to the order entry of that item nearest to the current one.
        if (fOrder.Count() < n)
            AppendPermutation();
        for (int pass = 0; pass < 2; ++pass) {
            int32_t best = 0;
            int64_t bestDistance = INT64_MAX;
            for (int32_t i = 1; i <= fOrder.Count(); ++i) {
                const int64_t distance = i > fCurrent ? i - fCurrent : fCurrent - i;
                // With <=, a later entry at equal distance wins.
                if (fOrder.Get(i) == position && distance <= bestDistance) {
                    best = i;
                    bestDistance = distance;
                }
            }
            if (best)
                return best;
            // Items added since the last permutation appear in the next.
            AppendPermutation();
        }
        return 0;
    }
    // Example, sequential with 5 items, current 4 and nothing excluded, Step(2): positions 5 then
    // Wrap(6) = 1, so the answer is 1.
    return (int32_t)position;
}

bool PWPlayOrder::Advance(int32_t steps, bool countExcluded)
{
    const int32_t n = fItems.Count();
    if (n == 0)
        return false;
    if (fMode == kSequential && countExcluded) {
        // Every item counts, so the move is plain arithmetic: 5 items, current 4 and 3 steps give
        // Wrap(7, 5) = 2.
        fCurrent = Wrap((int64_t)fCurrent + steps, n);
        return true;
    }
    const int32_t position = Step(steps, countExcluded, false, nullptr);
    if (!position)
        return false;
    fCurrent = position;
    TrimOrder();
    return true;
}

bool PWPlayOrder::AdvanceWrapping(int32_t steps, bool countExcluded)
{
    const int32_t position = Step(steps, countExcluded, true, nullptr);
    if (!position)
        return false;
    fCurrent = position;
    TrimOrder();
    return true;
}

void *PWPlayOrder::PeekItem(int32_t steps, bool countExcluded)
{
    const int32_t position = Step(steps, countExcluded, false, nullptr);
    if (!position)
        return nullptr;
    // Step may have grown the order, though current stays put.
    return fItems.Get(fMode == kShuffle ? fOrder.Get(position) : position);
}

int32_t PWPlayOrder::DistanceTo(void *item, bool countExcluded)
{
    const int32_t n = fItems.Count();
    const int32_t p = fItems.Find(item);
    if (!p || (!countExcluded && IsExcluded(item)))
        return -1;
    if (fMode == kSequential)
        return Wrap((int64_t)p - fCurrent + 1, n) - 1;
    const int32_t start = fCurrent < 1 ? 1 : fCurrent;
    // k counts every order entry, excluded ones too; only the target must be included. The order
    // is grown as needed, for up to 2n entries ahead.
    for (int32_t k = 0; k <= 2 * n; ++k) {
        while (start + k > fOrder.Count()) {
            const int32_t before = fOrder.Count();
            AppendPermutation();
            if (fOrder.Count() == before)
                return -1;
        }
        if (fOrder.Get(start + k) == p)
            return k;
    }
    return -1;
}

bool PWPlayOrder::MoveTo(void *item, bool countExcluded)
{
    const int32_t distance = DistanceTo(item, countExcluded);
    if (distance < 0)
        return false;
    if (fMode == kSequential) {
        fCurrent = Wrap((int64_t)fCurrent + distance, fItems.Count());
    } else {
        fCurrent = (fCurrent < 1 ? 1 : fCurrent) + distance;
        TrimOrder();
    }
    return true;
}

bool PWPlayOrder::SelectNearest(void *item, int32_t range, bool countExcluded)
{
    const int32_t n = fItems.Count();
    if (n == 0 || !fItems.Find(item))
        return false;
    if (GetCurrentItem() == item)
        return true;
    const int32_t r = range < 0 ? n : range;
    if (r == 0)
        return false;
    const bool sequential = fMode == kSequential;
    const auto distance = [&](int32_t from, int32_t to) {
        return sequential ? Wrap((int64_t)to - from + 1, n) - 1 : to - from;
    };
    // Backwards first: a permutation put in front shifts current.
    const int32_t back = Step(-r, countExcluded, false, item);
    // Distances run from the found position to current, and from current to the ahead position; in
    // sequential mode Wrap keeps both non-negative.
    const int32_t backDistance = back ? distance(back, sequential ? CurrentPosition() : fCurrent) : 0;
    const int32_t ahead = Step(r, countExcluded, false, item);
    const int32_t aheadDistance = ahead ? distance(sequential ? CurrentPosition() : fCurrent, ahead) : 0;
    if (!back && !ahead)
        return false;
    // Ahead wins a tie: with both 2 steps away, ahead is selected.
    fCurrent = ahead && (!back || aheadDistance <= backDistance) ? ahead : back;
    TrimOrder();
    return true;
}

void PWPlayOrder::InsertNext(void *item, int32_t offset)
{
    const int32_t p = fItems.Find(item);
    if (fMode != kShuffle || offset < 0 || !p)
        return;
    if (fCurrent < 1)
        fCurrent = 1;
    // at is the order index the item will occupy; offset 0 puts it at current.
    const int64_t at = (int64_t)fCurrent + offset;
    if (at > PWPtrArray::kMaxItems)
        return;
    // Grown until an entry exists beyond at.
    while (fOrder.Count() <= at) {
        const int32_t before = fOrder.Count();
        AppendPermutation();
        if (fOrder.Count() == before)
            return;
    }
    // The entries from there on move one back.
    fOrder.Add(fOrder.Get(fOrder.Count()));
    // Example: order 3,1,2, current 1, offset 1. The last entry is duplicated (3,1,2,2), entry 3
    // takes entry 2 (3,1,1,2), and the item goes to index 2 (3,p,1,2).
    for (int32_t i = fOrder.Count() - 1; i > at; --i)
        *fOrder.At(i - 1) = fOrder.Get(i - 1);
    *fOrder.At((int32_t)at - 1) = p;
}

void PWPlayOrder::SetMode(int32_t mode, bool keepCurrent)
{
    if (mode == fMode || (mode != kShuffle && mode != kSequential))
        return;
    // Read under the old mode, before the order is cleared.
    const int32_t position = CurrentPosition();
    fOrder.RemoveAll();
    if (mode == kShuffle) {
        // Puts one permutation behind and one ahead of current, so steps in either direction find
        // entries. With keepCurrent the current item sits between them; otherwise current is the
        // first permutation's last entry.
        AppendPermutation();
        if (fItems.Count() && keepCurrent)
            fOrder.Add(position);
        fCurrent = fOrder.Count();
        AppendPermutation();
    } else {
        fCurrent = keepCurrent ? position : 1;
    }
    fMode = mode;
    if (fCurrent < 1)
        fCurrent = 1;
}
