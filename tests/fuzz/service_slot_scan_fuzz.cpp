// The registry's slot scan: rounds of six slots as other processes may leave
// them (any bytes in the name field, no NUL required), scanned one after the
// other, against a model of what each round must report and in which order.
#include <string.h>

#include <string>
#include <vector>

#include "framework/net/PWServiceSlot.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Sent {
    uint32_t code;
    std::string name;
    bool more;
};

void Record(void *context, uint32_t code, const PWString &name, bool more)
{
    static_cast<std::vector<Sent> *>(context)->push_back({code, std::string(name.Text(), name.Length()), more});
}

// The name another process left: at most 255 bytes, up to the first NUL.
// When it goes on past them, the cut keeps no part of a UTF-8 character:
// the last character that starts before the cut goes when its lead byte
// announces more bytes than are left.
std::string ModelName(const PWServiceSlot &slot)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(slot.fName);
    size_t n = 0;
    while (n < 255 && bytes[n])
        ++n;
    if (n == 255 && bytes[255]) {
        for (size_t start = 254; start >= 252; --start) {
            if ((bytes[start] & 0xC0) == 0x80)
                continue;
            const size_t announced = bytes[start] >= 0xF0 ? 4 : bytes[start] >= 0xE0 ? 3 : bytes[start] >= 0xC0 ? 2 : 1;
            if (start + announced > 255)
                n = start;
            break;
        }
    }
    return std::string(slot.fName, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    PWServiceSlot seen[kPWServiceSlotCount] = {};
    PWServiceSlot current[kPWServiceSlotCount] = {};
    std::string modelName[kPWServiceSlotCount];
    uint32_t modelStamp[kPWServiceSlotCount] = {};
    for (int round = 0; round < 16 && size; ++round) {
        const uint8_t flags = input.Byte();
        const bool all = (flags & 1) != 0;
        for (int i = 0; i < kPWServiceSlotCount; ++i) {
            const uint8_t op = input.Byte();
            if ((op & 3) == 1) {
                memset(&current[i], 0, sizeof(current[i]));
            } else if ((op & 3) == 2) {
                // Raw name bytes, cut to the field but not terminated.
                FuzzText text = input.Text(0xFF);
                memset(current[i].fName, 0, sizeof(current[i].fName));
                memcpy(current[i].fName, text.Data(), text.Length() < 256 ? text.Length() : 256);
                memcpy(current[i].fMarker, "1111", 4);
            } else if ((op & 3) == 3) {
                current[i].fStamp = op >> 2;
            }
        }
        std::vector<Sent> sent;
        PWServiceNoticeQueue queue(Record, &sent);
        std::vector<Sent> expected;
        std::string freshNames[kPWServiceSlotCount];
        for (int i = 0; i < kPWServiceSlotCount; ++i)
            freshNames[i] = ModelName(current[i]);
        for (int i = 0; i < kPWServiceSlotCount; ++i) {
            const std::string &fresh = freshNames[i];
            if (all || modelStamp[i] != current[i].fStamp || FuzzFoldCase(modelName[i]) != FuzzFoldCase(fresh)) {
                // A name another slot still holds stays.
                bool held = false;
                for (int j = 0; j < kPWServiceSlotCount; ++j)
                    held |= j != i && FuzzFoldCase(freshNames[j]) == FuzzFoldCase(modelName[i]);
                if (!modelName[i].empty() && !held)
                    expected.push_back({kPWMessageServiceRemoved, modelName[i], true});
                if (!fresh.empty())
                    expected.push_back({kPWMessageServiceAdded, fresh, true});
                modelName[i] = fresh;
                modelStamp[i] = current[i].fStamp;
            }
        }
        PWScanServiceSlots(seen, current, all, &queue);
        queue.Flush();
        // Sent one behind: a code-0 opener, then each with more-coming but
        // the last.
        if (expected.empty()) {
            FUZZ_CHECK(sent.empty());
            continue;
        }
        expected.back().more = false;
        FUZZ_CHECK(sent.size() == expected.size() + 1);
        FUZZ_CHECK(sent[0].code == 0 && sent[0].more);
        for (size_t k = 0; k < expected.size(); ++k) {
            FUZZ_CHECK(sent[k + 1].code == expected[k].code);
            FUZZ_CHECK(sent[k + 1].name == expected[k].name);
            FUZZ_CHECK(sent[k + 1].more == expected[k].more);
            FUZZ_CHECK(sent[k + 1].name.size() <= 255);
        }
    }
    return 0;
}
