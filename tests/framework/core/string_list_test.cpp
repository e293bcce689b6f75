/*
 * Exercises PWStringList: its four sort modes, duplicate rules set at construction or later,
 * single and range removal, exact and case-folded Find, the fuzzy FindBest, Shuffle, and access
 * and copying. Items reads a list through its 1-based Get, so every order check sees what callers
 * see. FixedList supplies only Get and Count, to check the inherited Find on another class's
 * items. The fuzz test compares Find in each mode against a first-match front scan built on
 * PWCompareText.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "framework/core/PWStringList.h"
#include "framework/core/PWTextHelpers.h"

namespace {

std::vector<std::string> Items(const PWStringList &list)
{
    std::vector<std::string> out;
    // Positions run from 1 to Count.
    for (int32_t i = 1; i <= list.Count(); ++i)
        out.push_back(list.Get(i)->Text());
    return out;
}

// A list kept by another class: Find comes from the base (a front scan).
class FixedList : public PWStringListBase {
public:
    FixedList() : PWStringListBase(kPWListOrdered), fA("one"), fB("Two") {}
    PWString *Get(int32_t position) const override
    {
        // Returns null outside 1..2. The const_cast is needed because Get hands out a non-const
        // pointer from a const method.
        return position == 1 ? const_cast<PWString *>(&fA) : position == 2 ? const_cast<PWString *>(&fB) : nullptr;
    }
    int32_t Count() const override { return 2; }

private:
    PWString fA, fB;
};

TEST(StringList, SortModes)
{
    PWStringList sorted(kPWListSorted);
    for (const char *s : {"banana", "Cherry", "apple", "Apple", "\xE9t\xE9", "cherry"})
        sorted.Add(s);
    // Byte order with bytes taken as signed: 0xE9 first, upper case before lower.
    EXPECT_EQ((std::vector<std::string>{"\xE9t\xE9", "Apple", "Cherry", "apple", "banana", "cherry"}), Items(sorted));
    // Changing the mode re-sorts the items already held.
    sorted.SetSortMode(kPWListSortedNoCase);
    const std::vector<std::string> folded = Items(sorted);
    ASSERT_EQ(6u, folded.size());
    EXPECT_EQ("\xE9t\xE9", folded[0]);
    // "apple" and "Apple" fold equal and may come in either order, so only adjacent pairs are
    // checked.
    for (size_t i = 1; i < folded.size(); ++i)
        EXPECT_LE(PWCompareText(folded[i - 1].c_str(), -1, folded[i].c_str(), -1, false), 0) << i;

    PWStringList ordered(kPWListOrdered);
    for (const char *s : {"c", "a", "b"})
        ordered.Add(s);
    EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), Items(ordered));
    EXPECT_TRUE(ordered.RemoveAt(1));
    // After the first removal only two items remain, so position 3 is out of range.
    EXPECT_FALSE(ordered.RemoveAt(3));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Items(ordered));

    PWStringList unordered(kPWListUnordered);
    for (const char *s : {"c", "a", "b", "d"})
        unordered.Add(s);
    // Unordered removal fills the hole with the last item: removing "c" puts "d" at position 1.
    unordered.RemoveAt(1);
    EXPECT_EQ((std::vector<std::string>{"d", "a", "b"}), Items(unordered));
}

TEST(StringList, RemoveRangeHandsTheStringsOverOrDeletesThem)
{
    PWStringList ordered(kPWListOrdered);
    for (const char *s : {"a", "b", "c", "d", "e", "f"})
        ordered.Add(s);
    PWOwningPtrArray taken;
    taken.Add(new PWString("kept"));
    // Positions 2 through 4 (b, c, d) are removed and appended after the string already in taken.
    EXPECT_EQ(3, ordered.RemoveRange(2, 4, &taken));
    EXPECT_EQ((std::vector<std::string>{"a", "e", "f"}), Items(ordered));
    const char *const handed[] = {"kept", "b", "c", "d"};
    ASSERT_EQ(4, taken.Count());
    for (int32_t i = 1; i <= 4; ++i)
        EXPECT_STREQ(handed[i - 1], static_cast<PWString *>(taken.Get(i))->Text());
    // A start after the end removes nothing and returns 0.
    EXPECT_EQ(0, ordered.RemoveRange(3, 2, &taken));
    // Clamped to the list; deleted here (a leak would show under ASan).
    EXPECT_EQ(3, ordered.RemoveRange(0, 99, nullptr));
    EXPECT_EQ(0, ordered.Count());

    PWStringList unordered(kPWListUnordered);
    for (const char *s : {"c", "a", "b", "d", "e"})
        unordered.Add(s);
    EXPECT_EQ(2, unordered.RemoveRange(1, 2, nullptr));
    EXPECT_EQ((std::vector<std::string>{"d", "e", "b"}), Items(unordered));
}

TEST(StringList, DuplicateRules)
{
    PWStringList noCase(kPWListSortedNoCase, kPWListNoDuplicatesNoCase);
    EXPECT_EQ(1, noCase.Add("Readme"));
    // Add returns the new position, or 0 when the duplicate rule rejects the text.
    EXPECT_EQ(0, noCase.Add("README"));
    EXPECT_EQ(1, noCase.Count());

    PWStringList exact(kPWListSortedNoCase, kPWListNoExactDuplicates);
    EXPECT_NE(0, exact.Add("Readme"));
    EXPECT_NE(0, exact.Add("README"));
    // The PWString overload is subject to the same rule as raw text.
    EXPECT_EQ(0, exact.Add(PWString("README")));
    EXPECT_EQ(2, exact.Count());
    // Each case-variant is found at its own position.
    for (const char *s : {"Readme", "README"}) {
        const int32_t at = exact.Find(s, -1, true);
        ASSERT_NE(0, at);
        EXPECT_STREQ(s, exact.Get(at)->Text());
    }
    // "readme" equals neither variant byte for byte, but matches once case is ignored.
    EXPECT_EQ(0, exact.Find("readme", -1, true));
    EXPECT_NE(0, exact.Find("readme", -1, false));

    PWStringList loose(kPWListOrdered);
    for (const char *s : {"x", "X", "y", "x", "Y", "x"})
        loose.Add(s);
    // Tightening the rule removes existing duplicates and keeps first occurrences: x,X,y,x,Y,x
    // becomes x,X,y,Y, and then x,y once case is ignored.
    loose.SetDuplicateRule(kPWListNoExactDuplicates);
    EXPECT_EQ((std::vector<std::string>{"x", "X", "y", "Y"}), Items(loose));
    loose.SetDuplicateRule(kPWListNoDuplicatesNoCase);
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), Items(loose));
    loose.SetDuplicateRule(kPWListDuplicatesAllowed);  // looser: nothing changes
    // Loosening the rule removes nothing; the new item simply goes last.
    EXPECT_EQ(3, loose.Add("x"));
    EXPECT_EQ(3, loose.Count());
}

// Find, in every mode and for either case flag, agrees with a front scan.
TEST(StringList, FindAgreesWithLinearScan)
{
    std::mt19937 rng(13);
    // Case pairs of two letters make case-folded matches common, so both case flags matter.
    const char letters[] = "aAbB";
    for (int32_t mode : {kPWListUnordered, kPWListOrdered, kPWListSorted, kPWListSortedNoCase}) {
        for (int n : {0, 1, 2, 7, 40, 200}) {
            PWStringList list(mode);
            for (int i = 0; i < n; ++i) {
                std::string s;
                for (int len = 1 + rng() % 3; len > 0; --len)
                    s += letters[rng() % 4];
                list.Add(s.c_str());
            }
            const std::vector<std::string> items = Items(list);
            for (int probe = 0; probe < 120; ++probe) {
                std::string s;
                // Probe lengths start at 0, so the empty text is also searched for.
                for (int len = rng() % 4; len > 0; --len)
                    s += letters[rng() % 4];
                for (bool caseSensitive : {true, false}) {
                    // The expected value is the first matching 1-based position, or 0. Even in
                    // sorted modes, where equal items sit together, Find must return the earliest
                    // one.
                    int32_t expected = 0;
                    for (size_t i = 0; i < items.size() && !expected; ++i) {
                        if (PWCompareText(s.c_str(), -1, items[i].c_str(), -1, caseSensitive) == 0)
                            expected = (int32_t)i + 1;
                    }
                    EXPECT_EQ(expected, list.Find(s.c_str(), -1, caseSensitive))
                        << "mode " << mode << " n " << n << " '" << s << "' case " << caseSensitive;
                }
            }
            // A null text is never found, even with a positive length.
            EXPECT_EQ(0, list.Find(nullptr, 3, true));
        }
    }
    FixedList fixed;
    // The inherited Find matches "TWO" to "Two" only when case is ignored.
    EXPECT_EQ(2, fixed.Find("TWO", -1, false));
    EXPECT_EQ(0, fixed.Find("TWO", -1, true));
}

TEST(StringList, FindBest)
{
    PWStringList same(kPWListOrdered);
    for (const char *s : {"abc", "abd", "abe"})
        same.Add(s);
    // "abx" is equally close to all three items, so the first wins; an exact match wins outright.
    EXPECT_EQ(1, same.FindBest("abx", -1));  // equally similar: the first
    EXPECT_EQ(2, same.FindBest("abd", -1));

    PWStringList fonts(kPWListSortedNoCase);
    for (const char *s : {"Arial", "Courier New", "Times New Roman", "Verdana"})
        fonts.Add(s);
    // Misspellings find their item.
    struct { const char *query, *item; } cases[] = {
        {"courier nwe", "Courier New"}, {"Times New Rmoan", "Times New Roman"}, {"Verdna", "Verdana"}, {"ARIEL", "Arial"},
    };
    for (auto c : cases)
        EXPECT_STREQ(c.item, fonts.Get(fonts.FindBest(c.query, -1))->Text()) << c.query;
    // A null query, or an empty list, gives 0.
    EXPECT_EQ(0, fonts.FindBest(nullptr, -1));
    PWStringList empty;
    EXPECT_EQ(0, empty.FindBest("x", -1));
}

TEST(StringList, ShuffleLeavesInsertionOrderWithTheSameItems)
{
    // All keys have four digits, so their byte order is also their numeric order.
    PWStringList list(kPWListSorted, kPWListNoExactDuplicates);
    for (int i = 0; i < 100; ++i)
        list.Add(std::to_string(1000 + i).c_str());
    list.Shuffle();
    EXPECT_EQ(kPWListOrdered, list.SortMode());
    std::vector<std::string> items = Items(list);
    std::vector<std::string> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    // The order must have changed, yet the sorted copy still holds exactly 1000..1099, with
    // nothing lost or repeated.
    EXPECT_NE(sorted, items);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(std::to_string(1000 + i), sorted[i]);
    // Insertion order now: a new item goes last.
    EXPECT_EQ(101, list.Add("0"));
}

TEST(StringList, AccessAndCopies)
{
    PWStringList list;
    PWString shared("shared text");
    EXPECT_EQ(1, list.Add(shared));
    // Adding a PWString stores one that shares the caller's buffer.
    EXPECT_TRUE(list.Get(1)->SharesBufferWith(shared));
    EXPECT_EQ(2, list.Add("abcdef", 3));
    EXPECT_EQ(3, list.Add(nullptr, -1));
    // GetAt counts from 0, so GetAt(1) is the second item, "abc".
    EXPECT_STREQ("abc", list.GetAt(1)->Text());
    EXPECT_STREQ("", list.Get(3)->Text());
    EXPECT_EQ(nullptr, list.Get(4));
    EXPECT_EQ(nullptr, list.GetAt(-1));

    PWString out("old");
    EXPECT_TRUE(list.GetString(2, &out));
    EXPECT_STREQ("abc", out.Text());
    // A failed lookup returns false and empties the destination.
    EXPECT_FALSE(list.GetString(9, &out));
    EXPECT_TRUE(out.IsEmpty());
    // A null destination is accepted, and the result only reports whether the position exists.
    EXPECT_TRUE(list.GetString(1, nullptr));

    // Appending the list to itself adds its three items once, giving six.
    EXPECT_EQ(3, list.AddAll(list));
    EXPECT_EQ(6, list.Count());
    PWStringList unique(kPWListSorted, kPWListNoExactDuplicates);
    // The six items hold three texts twice each, so only three are new. The sorted result is in
    // byte order, with "" first and "Two" ahead of lower-case words.
    EXPECT_EQ(3, unique.AddAll(list));
    FixedList fixed;
    EXPECT_EQ(2, unique.AddAll(fixed));
    EXPECT_EQ((std::vector<std::string>{"", "Two", "abc", "one", "shared text"}), Items(unique));
    unique.RemoveAll();
    EXPECT_EQ(0, unique.Count());
    // Find on the emptied list returns 0.
    EXPECT_EQ(0, unique.Find("abc", -1, true));
}

}  // namespace
