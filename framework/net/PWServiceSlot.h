// The shared-memory record of one locally published service, and the scan
// that turns changed records into 'SAdd'/'SRem' notices. Neutral: the
// registry maps the records, this only compares and reports them.
#pragma once

#include <stdint.h>

#include "framework/core/PWString.h"

constexpr uint32_t kPWMessageServiceAdded = 'SAdd';
constexpr uint32_t kPWMessageServiceRemoved = 'SRem';

constexpr int kPWServiceSlotCount = 6;
constexpr int kPWServiceNameSize = 256;

// Laid out as every process of the type expects it, in native byte order.
struct PWServiceSlot {
    char fMarker[4];  // "1111" when the slot holds a service
    uint8_t fZero[256];
    uint32_t fPort;
    char fName[kPWServiceNameSize];  // NUL-terminated, at most 255 bytes
    uint32_t fStamp;  // tick count when published
};

static_assert(sizeof(PWServiceSlot) == 524, "the slot is shared between processes");

// The longest name a slot holds, in bytes.
constexpr int kPWLongestServiceName = kPWServiceNameSize - 1;

// Marker, name, port and stamp; the rest zero. A name over 255 bytes is cut
// there, or before the UTF-8 character that would be split (the registry
// refuses such names before they get here).
void PWFillServiceSlot(PWServiceSlot *slot, const char *name, uint32_t port, uint32_t stamp);
// The name held by a slot read from another process: the bytes before its
// first NUL, whatever the 256 bytes hold, cut as PWFillServiceSlot cuts.
void PWServiceSlotName(const PWServiceSlot &slot, PWString *name);
bool PWServiceSlotHoldsName(const PWServiceSlot &slot);

// Sends notices one behind, so that each but the last of a scan carries a
// non-null more-coming argument.
class PWServiceNoticeQueue {
public:
    // Called with the code, the name and the more-coming flag.
    typedef void (*Sender)(void *context, uint32_t code, const PWString &name, bool moreComing);
    PWServiceNoticeQueue(Sender sender, void *context);
    // Sends the one queued before (more coming) and keeps this one. The very
    // first send of a scan has code 0.
    void Queue(uint32_t code, const PWString &name);
    // Sends the last queued one with more-coming clear.
    void Flush();

private:
    Sender fSender;
    void *fContext;
    uint32_t fCode;
    PWString fName;
};

// Compares the freshly read slots of a type with the ones seen before, in
// slot order; a changed stamp or a name that differs ignoring case (or
// reportAll) queues 'SRem' for the seen service and 'SAdd' for the new one,
// and the fresh slot becomes the seen. A name that another fresh slot still
// holds (ignoring case) is not removed: it stays listed while any publisher
// has it.
void PWScanServiceSlots(PWServiceSlot seen[kPWServiceSlotCount], const PWServiceSlot fresh[kPWServiceSlotCount],
                        bool reportAll, PWServiceNoticeQueue *queue);
