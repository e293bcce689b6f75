#include "framework/net/PWServiceSlot.h"

#include <string.h>

// Bytes of the name up to its NUL, at most 255; a longer name loses the
// whole UTF-8 character that the cut would split. Bytes that are no such
// character are cut where they fall.
static size_t ServiceNameLength(const char *name)
{
    if (!name)
        return 0;
    const size_t length = strnlen(name, kPWLongestServiceName);
    if (length < (size_t)kPWLongestServiceName || !name[length])
        return length;
    // The lead byte of the last kept character: a cut inside it leaves fewer
    // bytes than the lead byte announces.
    for (size_t back = 1; back <= 3 && back <= length; ++back) {
        const unsigned char b = (unsigned char)name[length - back];
        if ((b & 0xC0) == 0x80)
            continue;
        const size_t size = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return size > back ? length - back : length;
    }
    return length;
}

void PWFillServiceSlot(PWServiceSlot *slot, const char *name, uint32_t port, uint32_t stamp)
{
    memset(slot, 0, sizeof(*slot));
    memcpy(slot->fMarker, "1111", 4);
    memcpy(slot->fName, name, ServiceNameLength(name));
    slot->fPort = port;
    slot->fStamp = stamp;
}

// The field holds 256 bytes: the byte after the 255 tells whether the name
// goes on, even when the writer left no NUL.
static int SlotNameLength(const PWServiceSlot &slot) { return (int)ServiceNameLength(slot.fName); }

void PWServiceSlotName(const PWServiceSlot &slot, PWString *name)
{
    name->Set(slot.fName, SlotNameLength(slot));
}

bool PWServiceSlotHoldsName(const PWServiceSlot &slot) { return SlotNameLength(slot) > 0; }

PWServiceNoticeQueue::PWServiceNoticeQueue(Sender sender, void *context)
    : fSender(sender), fContext(context), fCode(0)
{
}

void PWServiceNoticeQueue::Queue(uint32_t code, const PWString &name)
{
    // Code 0 (nothing queued yet) is sent too: listeners ignore it.
    fSender(fContext, fCode, fName, true);
    fCode = code;
    fName = name;
}

void PWServiceNoticeQueue::Flush()
{
    if (fCode != 0)
        fSender(fContext, fCode, fName, false);
    fCode = 0;
    fName.Clear();
}

void PWScanServiceSlots(PWServiceSlot seen[kPWServiceSlotCount], const PWServiceSlot fresh[kPWServiceSlotCount],
                        bool reportAll, PWServiceNoticeQueue *queue)
{
    PWString freshNames[kPWServiceSlotCount];
    for (int i = 0; i < kPWServiceSlotCount; ++i)
        PWServiceSlotName(fresh[i], &freshNames[i]);
    // Two publishers may share a name; withdrawing one must not drop the
    // name that the other still publishes.
    const auto heldElsewhere = [&](int slot, const PWString &name) {
        for (int i = 0; i < kPWServiceSlotCount; ++i) {
            if (i != slot && freshNames[i].CompareText(name.Text(), false) == 0)
                return true;
        }
        return false;
    };
    for (int i = 0; i < kPWServiceSlotCount; ++i) {
        PWString seenName;
        PWServiceSlotName(seen[i], &seenName);
        const PWString &freshName = freshNames[i];
        const bool changed = reportAll || seen[i].fStamp != fresh[i].fStamp ||
                             seenName.CompareText(freshName.Text(), false) != 0;
        if (!changed)
            continue;
        if (!seenName.IsEmpty() && !heldElsewhere(i, seenName))
            queue->Queue(kPWMessageServiceRemoved, seenName);
        if (!freshName.IsEmpty())
            queue->Queue(kPWMessageServiceAdded, freshName);
        seen[i] = fresh[i];
    }
}
