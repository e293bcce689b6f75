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

// Marker, name cut to 255 bytes, port and stamp; the rest zero.
void PWFillServiceSlot(PWServiceSlot *slot, const char *name, uint32_t port, uint32_t stamp);
// The name held by a slot read from another process: at most the 255 bytes
// before its first NUL, whatever the 256 bytes hold.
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

// Compares a freshly read slot with the one seen before; a changed stamp or a
// name that differs ignoring case (or reportAll) queues 'SRem' for the seen
// service and 'SAdd' for the new one, and the fresh slot becomes the seen.
void PWScanServiceSlot(PWServiceSlot *seen, const PWServiceSlot &fresh, bool reportAll,
                       PWServiceNoticeQueue *queue);
