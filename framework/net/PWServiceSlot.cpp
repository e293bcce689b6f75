#include "framework/net/PWServiceSlot.h"

#include <string.h>


void PWFillServiceSlot(PWServiceSlot *slot, const char *name, uint32_t port, uint32_t stamp)
{
    memset(slot, 0, sizeof(*slot));
    memcpy(slot->fMarker, "1111", 4);
    const size_t length = name ? strnlen(name, kPWServiceNameSize - 1) : 0;
    memcpy(slot->fName, name, length);
    slot->fPort = port;
    slot->fStamp = stamp;
}

static int SlotNameLength(const PWServiceSlot &slot)
{
    return (int)strnlen(slot.fName, kPWServiceNameSize - 1);
}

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

void PWScanServiceSlot(PWServiceSlot *seen, const PWServiceSlot &fresh, bool reportAll,
                       PWServiceNoticeQueue *queue)
{
    PWString seenName, freshName;
    PWServiceSlotName(*seen, &seenName);
    PWServiceSlotName(fresh, &freshName);
    const bool changed = reportAll || seen->fStamp != fresh.fStamp || seenName.CompareText(freshName.Text(), false) != 0;
    if (!changed)
        return;
    if (!seenName.IsEmpty())
        queue->Queue(kPWMessageServiceRemoved, seenName);
    if (!freshName.IsEmpty())
        queue->Queue(kPWMessageServiceAdded, freshName);
    *seen = fresh;
}
