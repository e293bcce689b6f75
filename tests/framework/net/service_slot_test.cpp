// The shared slot record, the scan that turns changed slots into notices,
// and the directory's name list.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "framework/net/PWServiceSlot.h"
#include "framework/net/PWServiceTable.h"

namespace {

TEST(ServiceSlot, LayoutIsTheSharedOne)
{
    EXPECT_EQ(0u, offsetof(PWServiceSlot, fMarker));
    EXPECT_EQ(260u, offsetof(PWServiceSlot, fPort));
    EXPECT_EQ(264u, offsetof(PWServiceSlot, fName));
    EXPECT_EQ(520u, offsetof(PWServiceSlot, fStamp));

    PWServiceSlot slot;
    memset(&slot, 0xAB, sizeof(slot));
    PWFillServiceSlot(&slot, "Player", 0x01020304, 77);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&slot);
    EXPECT_EQ(0, memcmp(bytes, "1111", 4));
    for (int i = 4; i < 260; ++i)
        ASSERT_EQ(0, bytes[i]) << i;
    uint32_t port;
    memcpy(&port, bytes + 260, 4);
    EXPECT_EQ(0x01020304u, port);
    EXPECT_STREQ("Player", reinterpret_cast<const char *>(bytes + 264));
    for (int i = 264 + 6; i < 520; ++i)
        ASSERT_EQ(0, bytes[i]) << i;
}

TEST(ServiceSlot, NamesAreCutAndReadWithinTheirBytes)
{
    const std::string longName(300, 'n');
    PWServiceSlot slot;
    PWFillServiceSlot(&slot, longName.c_str(), 1, 1);
    PWString name;
    PWServiceSlotName(slot, &name);
    EXPECT_EQ(255, name.Length());
    EXPECT_EQ(0, slot.fName[255]);

    // Another process may leave no NUL at all in the name field.
    memset(slot.fName, 'x', sizeof(slot.fName));
    PWServiceSlotName(slot, &name);
    EXPECT_EQ(std::string(255, 'x'), name.Text());
}

struct Notice {
    uint32_t code;
    std::string name;
    bool more;
};

void Record(void *context, uint32_t code, const PWString &name, bool more)
{
    static_cast<std::vector<Notice> *>(context)->push_back({code, name.Text(), more});
}

std::vector<Notice> Scan(PWServiceSlot *seen, const std::vector<PWServiceSlot> &fresh, bool all)
{
    std::vector<Notice> notices;
    PWServiceNoticeQueue queue(Record, &notices);
    for (size_t i = 0; i < fresh.size(); ++i)
        PWScanServiceSlot(&seen[i], fresh[i], all, &queue);
    queue.Flush();
    return notices;
}

PWServiceSlot Slot(const char *name, uint32_t stamp)
{
    PWServiceSlot slot;
    PWFillServiceSlot(&slot, name, 9, stamp);
    return slot;
}

TEST(ServiceSlot, ScanSendsChangesOneBehind)
{
    PWServiceSlot seen[3] = {};
    const PWServiceSlot empty = {};
    std::vector<Notice> n = Scan(seen, {Slot("b", 1), empty, Slot("a", 2)}, true);
    // The first send of a scan carries code 0; the last clears more-coming.
    ASSERT_EQ(3u, n.size());
    EXPECT_EQ(0u, n[0].code);
    EXPECT_EQ(kPWMessageServiceAdded, n[1].code);
    EXPECT_EQ("b", n[1].name);
    EXPECT_TRUE(n[1].more);
    EXPECT_EQ(kPWMessageServiceAdded, n[2].code);
    EXPECT_EQ("a", n[2].name);
    EXPECT_FALSE(n[2].more);

    // Unchanged, and a case-only change with the same stamp: nothing.
    EXPECT_TRUE(Scan(seen, {Slot("B", 1), empty, Slot("a", 2)}, false).empty());

    // Republished (new stamp) and withdrawn.
    n = Scan(seen, {Slot("b", 5), empty, empty}, false);
    ASSERT_EQ(4u, n.size());
    EXPECT_EQ(kPWMessageServiceRemoved, n[1].code);
    EXPECT_EQ("b", n[1].name);
    EXPECT_EQ(kPWMessageServiceAdded, n[2].code);
    EXPECT_EQ(kPWMessageServiceRemoved, n[3].code);
    EXPECT_EQ("a", n[3].name);
    EXPECT_FALSE(n[3].more);
    EXPECT_TRUE(n[2].more);
}

TEST(ServiceTable, ListsSortedIgnoringCaseAndForgetsRemovals)
{
    PWServiceTable table;
    struct Step {
        const char *name;
        bool added, more;
        PWServiceFoundAction action;
    } steps[] = {
        {"beta", true, true, kPWServiceFoundQuiet},
        {"Alpha", true, true, kPWServiceFoundQuiet},
        {"gamma", true, false, kPWServiceFoundAnnounce},
        {"ALPHA", true, false, kPWServiceFoundAnnounce},  // same service again
        {"nobody", false, false, kPWServiceFoundAnnounce},
        {"GAMMA", false, false, kPWServiceFoundAnnounce},
    };
    for (const Step &s : steps)
        EXPECT_EQ(s.action, table.Found(s.name, "local.", s.added, s.more)) << s.name;
    ASSERT_EQ(2, table.CountNames());
    PWString name;
    EXPECT_TRUE(table.GetName(1, &name));
    EXPECT_STREQ("Alpha", name.Text());
    EXPECT_TRUE(table.GetName(2, &name));
    EXPECT_STREQ("beta", name.Text());
    EXPECT_FALSE(table.GetName(3, &name));
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(table.GetName(0, &name));
    EXPECT_TRUE(table.GetDomain("alpha", &name));
    EXPECT_FALSE(table.GetDomain("gamma", nullptr));
}

TEST(ServiceTable, ResolveBeforeListingListsOnlyResolvedServices)
{
    PWServiceTable table;
    table.SetResolveBeforeListing(true);
    EXPECT_EQ(kPWServiceFoundResolve, table.Found("svc", "d.", true, false));
    EXPECT_EQ(0, table.CountNames());

    PWHostRecord host = {};
    memcpy(host.fBytes, "4444host.", 9);
    bool known = false;
    // A failed resolve leaves it out.
    EXPECT_FALSE(table.TakeResolveResult("svc", kPWErrFailed, host, 80, &known));
    EXPECT_TRUE(known);
    EXPECT_EQ(0, table.CountNames());
    EXPECT_FALSE(table.GetResolved("svc", nullptr, nullptr, nullptr));

    EXPECT_TRUE(table.TakeResolveResult("svc", 0, host, 80, &known));
    EXPECT_EQ(1, table.CountNames());
    PWHostRecord got = {};
    uint32_t port = 0;
    EXPECT_TRUE(table.GetResolved("SVC", &got, &port, nullptr));
    EXPECT_EQ(80u, port);
    EXPECT_STREQ("host.", reinterpret_cast<const char *>(got.fBytes + 4));
    // Resolved again: already listed.
    EXPECT_FALSE(table.TakeResolveResult("svc", 0, host, 80, &known));
    EXPECT_FALSE(table.TakeResolveResult("other", 0, host, 80, &known));
    EXPECT_FALSE(known);
}

}  // namespace
