// The shared slot record, the scan that turns changed slots into notices,
// and the directory's name list.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "framework/core/PWDateTime.h"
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

TEST(ServiceSlot, ACutNeverSplitsAUTF8Character)
{
    // Names of 256 bytes and more, by how many bytes the cut keeps.
    const struct {
        std::string name;
        int kept;
    } cases[] = {
        {std::string(254, 'a') + "\xC3\xA9", 254},              // e acute across the cut
        {std::string(253, 'a') + "\xE2\x82\xAC", 253},          // euro sign, cut after one byte
        {std::string(254, 'a') + "\xE2\x82\xAC", 254},          // ... and after two
        {std::string(252, 'a') + "\xF0\x9F\x98\x80", 252},      // four bytes, cut after three
        {std::string(253, 'a') + "\xC3\xA9x", 255},             // ends whole at the cut
        {std::string(251, 'a') + "\xF0\x9F\x98\x80\xF0\x9F", 255},  // likewise, four bytes
        {std::string(255, 'a') + "\xA9\xA9", 255},              // stray continuation bytes
        {std::string(252, 'a') + "\x80\x80\x80\x80", 255},    // no character at all
    };
    for (const auto &c : cases) {
        PWServiceSlot slot;
        PWFillServiceSlot(&slot, c.name.c_str(), 1, 1);
        PWString name;
        PWServiceSlotName(slot, &name);
        EXPECT_EQ(c.name.substr(0, (size_t)c.kept), std::string(name.Text(), (size_t)name.Length()))
            << c.kept << " " << c.name.substr(250);
        // The same name read from a field that another process filled
        // without a NUL.
        memcpy(slot.fName, c.name.data(), sizeof(slot.fName));
        PWServiceSlotName(slot, &name);
        EXPECT_EQ(c.kept, name.Length()) << c.name.substr(250);
    }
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

// Slots past the ones given are empty.
std::vector<Notice> Scan(PWServiceSlot *seen, const std::vector<PWServiceSlot> &fresh, bool all)
{
    std::vector<Notice> notices;
    PWServiceNoticeQueue queue(Record, &notices);
    PWServiceSlot slots[kPWServiceSlotCount] = {};
    for (size_t i = 0; i < fresh.size(); ++i)
        slots[i] = fresh[i];
    PWScanServiceSlots(seen, slots, all, &queue);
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
    PWServiceSlot seen[kPWServiceSlotCount] = {};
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

TEST(ServiceSlot, ANameStaysWhileAnyPublisherHasIt)
{
    PWServiceSlot seen[kPWServiceSlotCount] = {};
    const PWServiceSlot empty = {};
    std::vector<Notice> n = Scan(seen, {Slot("Player", 1), empty, Slot("player", 2)}, true);
    ASSERT_EQ(3u, n.size());
    // One of the two withdraws: nothing to report.
    EXPECT_TRUE(Scan(seen, {empty, empty, Slot("player", 2)}, false).empty());
    // A publisher of the name comes back while the other republishes.
    // Republished, the other's name is not removed first either.
    n = Scan(seen, {Slot("PLAYER", 3), empty, Slot("player", 4)}, false);
    ASSERT_EQ(3u, n.size());
    EXPECT_EQ(kPWMessageServiceAdded, n[1].code);
    EXPECT_EQ("PLAYER", n[1].name);
    EXPECT_EQ(kPWMessageServiceAdded, n[2].code);
    EXPECT_EQ("player", n[2].name);
    // Both withdraw in one scan: the name goes.
    n = Scan(seen, {empty, empty, empty}, false);
    ASSERT_EQ(3u, n.size());
    EXPECT_EQ(kPWMessageServiceRemoved, n[1].code);
    EXPECT_EQ(kPWMessageServiceRemoved, n[2].code);
    EXPECT_FALSE(n[2].more);

    // Fed to the directory's table, the name is listed throughout and
    // leaves with the last publisher.
    PWServiceTable table;
    PWServiceSlot seenByTable[kPWServiceSlotCount] = {};
    const auto feed = [&](const std::vector<PWServiceSlot> &fresh) {
        for (const Notice &notice : Scan(seenByTable, fresh, false))
            if (notice.code)
                table.Found(notice.name.c_str(), "localhost", notice.code == kPWMessageServiceAdded, notice.more);
        return table.CountNames();
    };
    EXPECT_EQ(1, feed({Slot("Player", 1), Slot("Player", 2)}));
    EXPECT_EQ(1, feed({Slot("Player", 1)}));
    EXPECT_EQ(2, feed({Slot("Player", 1), empty, Slot("Other", 3)}));
    EXPECT_EQ(1, feed({empty, empty, Slot("Other", 3)}));
    PWString name;
    EXPECT_TRUE(table.GetName(1, &name));
    EXPECT_STREQ("Other", name.Text());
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

#ifndef _WIN32
// Found and resolved times are UTC whatever the zone, so that the directory's
// ages never jump with the zone or with daylight saving.
TEST(ServiceTable, TimesAreUTCInAZoneEastOfIt)
{
    const char *saved = getenv("TZ");
    const std::string old = saved ? saved : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    PWServiceTable table;
    table.SetResolveBeforeListing(true);
    EXPECT_EQ(kPWServiceFoundResolve, table.Found("svc", "d.", true, false));
    PWHostRecord host = {};
    memcpy(host.fBytes, "4444host.", 9);
    EXPECT_TRUE(table.TakeResolveResult("svc", 0, host, 80, nullptr));
    PWDateTime resolved = {};
    ASSERT_TRUE(table.GetResolved("svc", nullptr, nullptr, &resolved));
    const int64_t now = (int64_t)time(nullptr);
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(0, resolved.fUTCOffset);
    EXPECT_LE(llabs(SecondsSince1970(resolved) - now), 2);
}
#endif

}  // namespace
