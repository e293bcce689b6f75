// Play orders under any sequence of operations, two input bytes each (an
// operation and its argument). Moves must end, the order must name only
// items in the list, and the current item must survive what keeps it.
#include "script/PWPlayOrder.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    // Slot addresses serve only as distinct item pointers. used counts the slots handed out, in
    // order, until Clear resets it.
    static int slots[64];
    int used = 0;
    PWPlayOrder order;
    // Each operation takes two bytes, so an odd last byte is ignored.
    for (size_t op = 0; op < size / 2; ++op) {
        const uint8_t code = input.Byte();
        const uint8_t arg = input.Byte();
        // arg is read as signed for step counts, so 0xFF means -1.
        const int steps = (int8_t)arg;
        const bool counted = code & 0x80;
        // The item may not be in the list at all.
        void *item = &slots[arg % 64];
        void *before = order.GetCurrentItem();
        // When keeps is set, the item that was current before must still be current afterwards, as
        // long as it is still in the list.
        bool keeps = false;
        switch (code % 13) {
        case 0: {
            PWPtrArray added;
            // Adds one to four new slots, never more than 64 in total; for example, arg 6 adds 1 +
            // 2 = 3.
            for (int i = 0; i < 1 + arg % 4 && used < 64; ++i)
                added.Add(&slots[used++]);
            order.AddItems(added);
            keeps = true;
            break;
        }
        case 1:
            // Removing the current item itself is exempt from the keeps check.
            keeps = item != before;
            order.RemoveItem(item);
            break;
        case 2: order.SetIncluded(item, arg & 1); keeps = true; break;
        case 3: order.SetAllIncluded(arg & 1); keeps = true; break;
        case 4: order.SetMode(arg % 3, true); keeps = true; break;
        case 5: order.SetMode(arg % 3, false); break;
        case 6:
            // A successful, uncounted move of nonzero steps must land on an item that is not
            // excluded.
            if (order.Advance(steps, counted) && !counted && steps)
                FUZZ_CHECK(!order.IsExcluded(order.GetCurrentItem()));
            break;
        case 7:
            if (order.AdvanceWrapping(steps, counted) && !counted && steps)
                FUZZ_CHECK(!order.IsExcluded(order.GetCurrentItem()));
            break;
        case 8:
            if (order.MoveTo(item, counted))
                FUZZ_CHECK(order.GetCurrentItem() == item);
            break;
        case 9:
            if (order.SelectNearest(item, steps, counted))
                FUZZ_CHECK(order.GetCurrentItem() == item);
            break;
        case 10: order.InsertNext(item, arg % 40); break;
        case 11: order.PeekItem(steps, counted); order.DistanceTo(item, counted); keeps = true; break;
        default:
            // Only code % 13 == 12 reaches the default case, and it clears the order only when arg
            // is 0.
            if (arg == 0) {
                order.Clear();
                used = 0;
            }
            break;
        }
        if (keeps && before && order.Items().Find(before))
            FUZZ_CHECK(order.GetCurrentItem() == before);
        // Current is 1-based and stays at least 1 even when the list is empty.
        FUZZ_CHECK(order.Current() >= 1);
        if (order.Mode() == PWPlayOrder::kShuffle) {
            // In shuffle mode, Current is bounded by the shuffle order's length, or by 1 when that
            // order is empty. Each entry must be a 1-based index into the items.
            FUZZ_CHECK(order.Current() <= (order.Order().Count() ? order.Order().Count() : 1));
            for (int i = 1; i <= order.Order().Count(); ++i)
                FUZZ_CHECK(order.Order().Get(i) >= 1 && order.Order().Get(i) <= order.Count());
        } else if (order.Count()) {
            FUZZ_CHECK(order.Current() <= order.Count());
        }
        // The list is empty exactly when there is no current item.
        FUZZ_CHECK((order.Count() == 0) == (order.GetCurrentItem() == nullptr));
    }
    return 0;
}
