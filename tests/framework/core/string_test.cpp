/*
 * Checks PWString's reference-counted text through its public calls, each test pinning one rule
 * with exact expected bytes, lengths, capacities and reference counts. Copies share one block
 * until the first write. Block sizes follow a formula the growth tests recompute by hand. Edits
 * whose source lies inside the string's own block, and arguments taken from a sharing copy or
 * borrowed text, must still produce the right bytes. Empty strings, released buffers and counted,
 * escaped and formatted text are covered too, and ExpectSound rechecks the terminating NUL after
 * heavy growth.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "framework/core/PWString.h"
#include "framework/core/PWTextHelpers.h"

namespace {

// Copies exactly Length() bytes, so embedded NULs take part in the comparison instead of ending
// it.
std::string Bytes(const PWString &s) { return std::string(s.Text(), (size_t)s.Length()); }

// Every string keeps its NUL and, with a buffer, room for it.
void ExpectSound(const PWString &s)
{
    // Holds for the shared empty text as well, whose capacity is 0.
    EXPECT_EQ(0, s.Text()[s.Length()]);
    if (s.Capacity() > 0) {
        // Equivalent to Length() < Capacity(), so the NUL at index Length() lies inside the block.
        EXPECT_LT(s.Length() + 1, s.Capacity() + 1);
        EXPECT_GE(s.RefCount(), 1);
    }
}

// ---- construction, sharing and copy on write ----

TEST(StringBasics, EmptyStringsShareOneStaticText)
{
    PWString a, b;
    EXPECT_EQ(0, a.Length());
    EXPECT_EQ(0, a.Capacity());
    // Two default strings point at the same text, so an empty string owns no block.
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_STREQ("", a.Text());
    // A null pointer and "" both give that same empty text with no block.
    PWString c(nullptr), d("");
    EXPECT_EQ(a.Text(), c.Text());
    EXPECT_EQ(a.Text(), d.Text());
    EXPECT_EQ(0, d.Capacity());
}

TEST(StringBasics, CopySharesAndFirstWriteCopies)
{
    PWString a("hello");
    PWString b(a);
    EXPECT_TRUE(a.SharesBufferWith(b));
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_EQ(2, a.RefCount());
    // SetAt counts from 1, so position 1 turns "hello" into "jello", and b gets its own block
    // before the write.
    b.SetAt(1, 'j');
    EXPECT_STREQ("hello", a.Text());
    EXPECT_STREQ("jello", b.Text());
    EXPECT_FALSE(a.SharesBufferWith(b));
    // Once b has its own block, each side's count drops back to 1.
    EXPECT_EQ(1, a.RefCount());
    EXPECT_EQ(1, b.RefCount());
    // Positions outside 1..length are ignored and copy nothing.
    PWString c(a);
    c.SetAt(0, 'x');
    c.SetAt(6, 'x');
    EXPECT_TRUE(c.SharesBufferWith(a));
}

TEST(StringBasics, AssignSharesAndSelfAssignmentIsHarmless)
{
    PWString a("one"), b("two");
    b = a;
    EXPECT_TRUE(b.SharesBufferWith(a));
    PWString &same = b;
    // Assigning b to itself through a reference must not release the block it is about to share.
    b = same;
    EXPECT_STREQ("one", b.Text());
    EXPECT_EQ(2, a.RefCount());
    b.Assign(a);  // already shared: stays shared, count unchanged
    EXPECT_EQ(2, a.RefCount());
    b = "three";  // text assignment replaces through Put
    EXPECT_STREQ("three", b.Text());
    EXPECT_STREQ("one", a.Text());
    // When b takes new text, a's count falls back to 1.
    EXPECT_EQ(1, a.RefCount());
}

TEST(StringBasics, BytesIncludingNul)
{
    // The length form keeps the embedded NUL, and operator[] counts from 0, so s[1] is that NUL.
    PWString s("a\0b", 3);
    EXPECT_EQ(3, s.Length());
    EXPECT_EQ(0, s[1]);
    EXPECT_TRUE(s.Equals("a\0b", 3));
    s.AppendChar(0);
    EXPECT_EQ(4, s.Length());
    EXPECT_EQ(std::string("a\0b\0", 4), Bytes(s));
    // A negative length in Set gives an empty string and releases the block.
    s.Set("x", -5);
    EXPECT_EQ(0, s.Length());
    EXPECT_EQ(0, s.Capacity());
}

// ---- the block rule ----

TEST(StringGrowth, ThreeBytesGiveAFortyByteRoomThenGrowByAQuarter)
{
    PWString s;
    s.Append("abc", 3);
    EXPECT_EQ(40, s.Capacity());  // 3 + 12 + 40 = 55, rounded down to 48, minus 8
    const char *text = s.Text();
    // Stops at length 38, since 38 + 2 reaches 40; one more byte still leaves room for the NUL.
    while (s.Length() + 2 < 40)
        s.AppendChar('x');
    EXPECT_EQ(38, s.Length());
    EXPECT_EQ(text, s.Text());  // all in place
    s.AppendChar('y');          // length plus 1 reaches the capacity: a new block
    EXPECT_EQ(39, s.Length());
    // L = 39, appending: 39 + 12 + (51 / 4 + 40) = 103, rounded down to 96.
    EXPECT_EQ(88, s.Capacity());
    ExpectSound(s);
}

TEST(StringGrowth, ReplacingGetsFortyBytesAppendingAQuarterAtEverySize)
{
    PWString s;
    // Replacing adds only the 40-byte slack, with no quarter: 1000 + 12 + 40 = 1052, rounded down
    // to 1040, minus 8 gives 1032.
    s.Put(nullptr, 1000, true);
    EXPECT_EQ((1000 + 52) / 16 * 16 - 8, s.Capacity());
    // Below a quarter of 19960 bytes: L + 12 + (L + 12) / 4 + 40.
    PWString mid;
    mid.Put(nullptr, 50000, true);
    // Appending 100 makes L = 50100: 50100 + 12 = 50112, a quarter is 12528, and adding 40 gives
    // 62680, rounded down to 62672, minus 8 gives 62664.
    mid.Put(nullptr, 100, false);
    EXPECT_EQ((50100 + 12 + 50112 / 4 + 40) / 16 * 16 - 8, mid.Capacity());
    // Past it the same quarter, not a fixed 20000 bytes.
    PWString big;
    big.Put(nullptr, 100000, true);
    big.Put(nullptr, 1, false);  // in place: room was 40 more than asked
    big.Put(nullptr, 100, false);
    EXPECT_EQ((100101 + 12 + 100113 / 4 + 40) / 16 * 16 - 8, big.Capacity());
    // Replace grows by the same rule when it keeps old bytes.
    PWString r;
    r.Put(nullptr, 100000, true);
    // Inserting 100 bytes needs 100100, past the 100040 bytes the replace left, so the block grows
    // by the append rule.
    r.Replace(10, 0, nullptr, 100);
    EXPECT_EQ((100100 + 12 + 100112 / 4 + 40) / 16 * 16 - 8, r.Capacity());
}

// Appending n bytes takes O(log n) new blocks, each after the first at least a
// quarter longer than the text it holds, so the bytes copied stay O(n).
TEST(StringGrowth, LongAppendLoopsReallocateRarely)
{
    // 16 MiB, fed once a byte at a time and once 8192 bytes at a time.
    const int total = 16 << 20;
    std::string piece(8192, 0);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = (char)('a' + i % 26);
    for (int size : {1, 8192}) {
        PWString s;
        int growths = 0, capacity = 0;
        bool same = true;
        for (int at = 0; at < total; at += size) {
            if (size == 1)
                s.AppendChar(piece[(size_t)at % piece.size()]);
            else
                s.Append(piece.data(), size);
            // Each change of capacity counts as one new block.
            if (s.Capacity() != capacity) {
                ++growths;
                capacity = s.Capacity();
                // The first block follows the 40-byte rule, so only later blocks must hold at
                // least their length plus a quarter.
                if (growths > 1 && (int64_t)capacity < s.Length() + (int64_t)s.Length() / 4)
                    same = false;
            }
        }
        EXPECT_GE(s.Length(), total) << size;
        // Growing by a quarter from about 40 bytes reaches 16 MiB in about 58 steps, so 70 leaves
        // some margin.
        EXPECT_LT(growths, 70) << size;
        EXPECT_TRUE(same) << size << ": a block less than a quarter longer than its text";
        // Both branches yield 8192, so byte i must equal piece[i % 8192].
        const int period = size == 1 ? (int)piece.size() : size;
        int wrong = 0;
        for (int i = 0; i < s.Length(); ++i)
            wrong += s.Text()[i] != (char)('a' + i % period % 26);
        EXPECT_EQ(0, wrong) << size;
        ExpectSound(s);
    }
}

TEST(StringPut, NullTextReplaceOnEmptySetsLengthAndNul)
{
    PWString s;
    // Sets the length and the NUL and leaves the first 5 bytes unset.
    s.Put(nullptr, 5, true);
    EXPECT_EQ(5, s.Length());
    EXPECT_EQ(0, s.Text()[5]);
    // Appending zero bytes leaves the length as it was.
    s.Put(nullptr, 0, false);
    EXPECT_EQ(5, s.Length());
    s.Put(nullptr, 0, true);
    EXPECT_EQ(0, s.Length());
    EXPECT_EQ(0, s.Capacity());  // buffer released
    s.Put(nullptr, -1, false);   // null NUL-terminated text counts as empty
    EXPECT_EQ(0, s.Length());
}

TEST(StringPut, AppendingItselfAndPartsOfItself)
{
    PWString s("abcd");
    // The argument is the string itself, so it must be read before the block changes.
    s.Append(s);
    EXPECT_STREQ("abcdabcd", s.Text());
    for (int i = 0; i < 6; ++i)
        s.Append(&s);  // grows through new blocks while reading the old one
    // Six doublings of 8 bytes give 8 * 64 = 512.
    EXPECT_EQ(8 * 64, s.Length());
    PWString t("0123456789");
    // The source "3456" lies inside t's own block.
    t.Append(t.Text() + 3, 4);
    EXPECT_STREQ("01234567893456", t.Text());
    t.Put(t.Text() + 2, 3, true);  // in place, overlapping
    EXPECT_STREQ("234", t.Text());
    PWString none;
    // A null PWString pointer adds nothing.
    none.Append((const PWString *)nullptr);
    none.Append("abc", 0);
    none.Append("abc", -1);  // the length form: 0 or less adds nothing
    EXPECT_EQ(0, none.Length());
    none.AppendText("abc", -1);  // straight to Put: NUL-terminated
    EXPECT_STREQ("abc", none.Text());
}

TEST(StringPut, OverlappingWritesOfEveryShortLength)
{
    // Sources inside the string's own block, at or after the target and
    // before it, for every length around the short-copy sizes.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    // Covers every length from 0 to 40, with starts 3 apart that keep each source inside the
    // 46-byte alphabet.
    for (int n = 0; n <= 40; ++n) {
        for (int from = 0; from + n <= (int)alphabet.size(); from += 3) {
            PWString s;
            // Reserves room first (232 bytes by the block rule) so the later writes stay in place
            // while the source is still in the block.
            s.Clear(200);
            s.Append(alphabet.c_str(), (int)alphabet.size());
            s.Put(s.Text() + from, n, true);  // in place, source at or after the target
            EXPECT_EQ(alphabet.substr((size_t)from, (size_t)n), Bytes(s)) << n << " from " << from;

            PWString t;
            t.Clear(200);
            t.Append(alphabet.c_str(), (int)alphabet.size());
            t.Append(t.Text() + from, n);  // in place, source before the target
            EXPECT_EQ(alphabet + alphabet.substr((size_t)from, (size_t)n), Bytes(t)) << n << " from " << from;
        }
    }
}

TEST(StringPut, GetBufferGivesAPrivateBlockOfExactlyN)
{
    PWString a("shared text");
    PWString b(a);
    // b shares a's block, so GetBuffer must give b a block of its own before handing out a
    // pointer.
    char *p = b.GetBuffer(4);
    ASSERT_NE(nullptr, p);
    memcpy(p, "wxyz", 4);
    // STREQ passing shows that a NUL was put right after the 4 requested bytes.
    EXPECT_STREQ("wxyz", b.Text());
    EXPECT_STREQ("shared text", a.Text());
    // a is now the only owner, so its writable text is its current block.
    char *w = a.GetWritableText();
    EXPECT_EQ(w, a.Text());
    PWString c(a);
    // c shares a's block, so it gets a new copy holding the same bytes.
    char *w2 = c.GetWritableText();
    EXPECT_NE(w2, a.Text());
    EXPECT_STREQ("shared text", w2);
}

TEST(StringPut, ResizeBufferKeepsTheLeadingBytesAndLeavesSharersAlone)
{
    PWString a("shared text");
    PWString b(a);
    char *p = b.ResizeBuffer(100000);  // a block of its own
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, memcmp(p, "shared text", 11));
    EXPECT_EQ(100000, b.Length());
    // Exactly n + 1, with no growth slack added.
    EXPECT_EQ(100001, b.Capacity());
    EXPECT_EQ(0, p[100000]);
    memset(p + 11, 'x', 100000 - 11);
    p = b.ResizeBuffer(200000);  // its own block grows with its bytes
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, memcmp(p, "shared textxxx", 14));
    EXPECT_EQ('x', p[99999]);
    // Shrinking keeps the first 6 bytes and sets the capacity to 7.
    p = b.ResizeBuffer(6);
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("shared", b.Text());
    EXPECT_EQ(7, b.Capacity());
    EXPECT_STREQ("shared text", a.Text());
    EXPECT_EQ(11, a.Length());

    PWString borrowed;
    static const char kText[] = "borrowed";
    borrowed.Borrow(kText, -1);
    // Borrowed text is not written: the 3 bytes go into a block of the string's own.
    ASSERT_NE(nullptr, borrowed.ResizeBuffer(3));
    EXPECT_STREQ("bor", borrowed.Text());
    EXPECT_STREQ("borrowed", kText);
    // Resizing to 0 leaves the string empty and returns its empty text.
    const char *emptied = borrowed.ResizeBuffer(0);
    EXPECT_EQ(emptied, borrowed.Text());
    EXPECT_TRUE(borrowed.IsEmpty());
}

// ---- Clear ----

TEST(StringClear, KeepsAPrivateBlockUnlessFarTooLarge)
{
    PWString s;
    s.Put(nullptr, 500, true);
    const char *text = s.Text();
    const int cap = s.Capacity();
    // The 500-byte block has a capacity of 536 (552 rounded down to 544, minus 8), close enough to
    // 100 that it is kept.
    s.Clear(100);
    EXPECT_EQ(0, s.Length());
    EXPECT_EQ(text, s.Text());
    EXPECT_EQ(cap, s.Capacity());
    EXPECT_STREQ("", s.Text());

    PWString big;
    big.Put(nullptr, 200000, true);
    big.Clear(10);  // 100000 bytes more than asked: replaced
    // (10 + 52) rounded down to 48, minus 8 gives 40, down from the 200040 the old block had.
    EXPECT_EQ((10 + 52) / 16 * 16 - 8, big.Capacity());
    EXPECT_EQ(0, big.Length());

    PWString shared(s);
    s.Clear(100);  // count 2: a new block
    EXPECT_FALSE(s.SharesBufferWith(shared));
    // 152 rounded down to 144, minus 8 gives 136.
    EXPECT_EQ((100 + 52) / 16 * 16 - 8, s.Capacity());

    // With no size given, Clear releases the block.
    s.Clear();
    EXPECT_EQ(0, s.Capacity());
    PWString small("ab");
    small.Clear(100);  // room too small: a new block
    // Must hold 100 bytes plus the NUL.
    EXPECT_GT(small.Capacity(), 101);
}

// ---- Chop, Replace and friends ----

TEST(StringChop, EdgeCases)
{
    PWString s("abc");
    // Chopping more than the length returns the excess (10 - 3 = 7) and releases the block.
    EXPECT_EQ(7, s.Chop(10));
    EXPECT_EQ(0, s.Length());
    EXPECT_EQ(0, s.Capacity());
    PWString t("abc");
    // A chop inside the length returns 0.
    EXPECT_EQ(0, t.Chop(1));
    EXPECT_STREQ("ab", t.Text());
    EXPECT_EQ(0, t.Chop(2));
    EXPECT_EQ(0, t.Length());
    PWString e;
    EXPECT_EQ(0, e.Chop(5));  // empty: no overshoot reported
    PWString u("abcdef"), v(u);
    // v shares u's block, so the chop copies first and u keeps all six bytes.
    v.Chop(2);
    EXPECT_STREQ("abcdef", u.Text());
    EXPECT_STREQ("abcd", v.Text());
    // Zero or negative counts chop nothing and return 0.
    EXPECT_EQ(0, v.Chop(0));
    EXPECT_EQ(0, v.Chop(-3));
    EXPECT_STREQ("abcd", v.Text());
}

TEST(StringReplace, RangesClampingAndResults)
{
    PWString s("hello world");
    // Returns the change in length: one byte in for two out gives -1.
    EXPECT_EQ(-1, s.Replace(0, 2, "J", -1));
    EXPECT_STREQ("Jllo world", s.Text());
    // Four bytes in for one out gives +3.
    EXPECT_EQ(3, s.Replace(4, 1, "____", 4));
    EXPECT_STREQ("Jllo____world", s.Text());
    EXPECT_EQ(1, s.Replace(100, 5, "!", 1));  // start clamped to the end
    EXPECT_STREQ("Jllo____world!", s.Text());
    // A negative start clamps to 0, and 99 covers all 14 bytes, so the result is -14.
    EXPECT_EQ(-14, s.Replace(-4, 99, "", 0));
    EXPECT_EQ(0, s.Length());
    PWString t("abcdef");
    EXPECT_EQ(-3, t.Replace(3, 10, nullptr, 0));  // reaches the end: Chop
    EXPECT_STREQ("abc", t.Text());
    // Removes the first byte.
    t.DropPrefix(1);
    EXPECT_STREQ("bc", t.Text());
    t.Prepend(PWString("a"));
    EXPECT_STREQ("abc", t.Text());
    t.InsertAt(1, PWString("XY"));
    EXPECT_STREQ("aXYbc", t.Text());
    // A position past the end inserts at the end.
    t.InsertAt(99, PWString("!"));
    EXPECT_STREQ("aXYbc!", t.Text());
    // Inserts three dashes before index 2 of "aXYbc!".
    t.InsertFill(2, '-', 3);
    EXPECT_STREQ("aX---Yb" "c!", t.Text());
    // A negative position clamps to the front, a position past the end goes to the end, and a
    // count of 0 inserts nothing.
    t.InsertFill(-5, '>', 1);
    t.InsertFill(99, '<', 2);
    t.InsertFill(0, '?', 0);
    EXPECT_STREQ(">aX---Ybc!<<", t.Text());
}

TEST(StringReplace, SharedStringsAreCopiedFirst)
{
    PWString a("abcdef"), b(a);
    b.Replace(1, 1, "B", 1);
    EXPECT_STREQ("abcdef", a.Text());
    EXPECT_STREQ("aBcdef", b.Text());
    PWString c(a);
    // c shared a's block, and a still reads "abcdef" after the drop.
    c.DropPrefix(2);
    EXPECT_STREQ("abcdef", a.Text());
    EXPECT_STREQ("cdef", c.Text());
}

TEST(StringReplace, TextFromTheStringItself)
{
    PWString s("abcdefgh");
    s.Replace(0, 2, s.Text() + 4, 4);  // in place: the source is set aside
    EXPECT_STREQ("efghcdefgh", s.Text());
    // Inserts the whole 10-byte text at index 2: "ef", then "efghcdefgh", then "ghcdefgh".
    s.Replace(2, 0, s.Text(), s.Length());
    EXPECT_STREQ("efefghcdefghghcdefgh", s.Text());
    PWString big;
    // The 600-byte block has a capacity of 632 (652 rounded down to 640, minus 8), so after
    // chopping to 300 the 280-byte insert still fits (580 < 632).
    big.Put(nullptr, 600, true);
    big.Chop(300);  // keeps the block: the insert below fits in place
    // Put with a null source left the bytes unset, so they are filled here.
    memset(big.GetWritableText(), 'q', 300);
    big.Replace(10, 0, big.Text() + 1, 280);  // set aside on the heap or grown
    EXPECT_EQ(580, big.Length());
    for (int i = 0; i < 580; ++i)
        ASSERT_EQ('q', big[i]);
}

TEST(StringBorrow, PointsAtCallerTextAndMovesOnDropPrefix)
{
    static const char kText[] = "borrowed text";
    PWString s;
    // A length of -1 reads up to the NUL and keeps the caller's pointer, with no block.
    s.Borrow(kText, -1);
    EXPECT_EQ(kText, s.Text());
    EXPECT_EQ(0, s.Capacity());
    s.DropPrefix(9);  // no buffer: the pointer moves
    EXPECT_EQ(kText + 9, s.Text());
    EXPECT_STREQ("text", s.Text());
    s.SetAt(1, 'n');  // a write copies
    EXPECT_NE(kText + 9, s.Text());
    EXPECT_STREQ("next", s.Text());
    EXPECT_STREQ("borrowed text", kText);
    PWString t;
    t.Borrow(kText, 3);  // not NUL-terminated there: copied
    EXPECT_NE(kText, t.Text());
    EXPECT_STREQ("bor", t.Text());
    // A null pointer gives an empty string.
    t.Borrow(nullptr, 4);
    EXPECT_EQ(0, t.Length());
    PWString u;
    u.Borrow(kText, -1);
    u.Chop(5);  // borrowed text is not writable: copied
    EXPECT_STREQ("borrowed", u.Text());
    EXPECT_STREQ("borrowed text", kText);
    PWString v;
    v.Borrow(kText, -1);
    // Appending to borrowed text copies it into a block of its own first.
    v.Append("!");
    EXPECT_STREQ("borrowed text!", v.Text());
}

TEST(StringEdits, ReplaceAll)
{
    PWString s("xax");
    // The inserted "xx" is not searched again, so "xax" gives only 2 replacements.
    EXPECT_EQ(2, s.ReplaceAll("x", "xx", true, false));
    EXPECT_STREQ("xxaxx", s.Text());
    PWString t("Cat cat CATalog cat_x");
    // False matches case-insensitively, and true requires whole words: "CATalog" and "cat_x" are
    // skipped, so an underscore counts as part of a word.
    EXPECT_EQ(2, t.ReplaceAll("cat", "dog", false, true));
    EXPECT_STREQ("dog dog CATalog cat_x", t.Text());
    EXPECT_EQ(0, t.ReplaceAll("zebra", "x", true, false));
    // An empty or null target replaces nothing.
    EXPECT_EQ(0, t.ReplaceAll("", "x", true, false));
    EXPECT_EQ(0, t.ReplaceAll(nullptr, "x", true, false));
    PWString u("aaaa");
    EXPECT_EQ(2, u.ReplaceAll("aa", "a", true, false));  // no overlap, no rescan
    EXPECT_STREQ("aa", u.Text());
    PWString v("a.b.c"), w(v);
    // A null replacement deletes each match, and w copies before writing, so v keeps its dots.
    EXPECT_EQ(2, w.ReplaceAll(".", nullptr, true, false));
    EXPECT_STREQ("abc", w.Text());
    EXPECT_STREQ("a.b.c", v.Text());
    PWString x("path/to/file");
    // The replacement "/to/file" is read from the text as it was before any change.
    x.ReplaceAll("/", x.Text() + 4, true, false);  // replacement from the old text
    EXPECT_STREQ("path/to/fileto/to/filefile", x.Text());
}

TEST(StringEdits, ReplaceCharRemoveCharsTrimCase)
{
    PWString a("a/b/c"), b(a);
    EXPECT_EQ(2, b.ReplaceChar('/', '\\'));
    EXPECT_STREQ("a\\b\\c", b.Text());
    EXPECT_STREQ("a/b/c", a.Text());
    PWString c(a);
    EXPECT_EQ(0, c.ReplaceChar('#', '!'));
    EXPECT_TRUE(c.SharesBufferWith(a));  // nothing found, nothing copied
    // Replacing a byte with itself still counts 2 matches but writes nothing, so the block stays
    // shared.
    EXPECT_EQ(2, c.ReplaceChar('/', '/'));
    EXPECT_TRUE(c.SharesBufferWith(a));

    // The literal is split so that "c" is not read as more hex digits of \x1F.
    PWString d("a\x01\tb\xE9\x7F\x1F" "c");
    // Range 0 to 31 removes \x01, \t and \x1F.
    EXPECT_EQ(3, d.RemoveChars(0, 31));
    EXPECT_STREQ("ab\xE9\x7F" "c", d.Text());  // 0xE9 counts as negative
    // -128 to -1 holds only the high byte 0xE9.
    EXPECT_EQ(1, d.RemoveChars(-128, -1));
    EXPECT_STREQ("ab\x7F" "c", d.Text());
    PWString e(d);
    // Nothing in range: no copy.
    EXPECT_EQ(0, e.RemoveChars(0, 31));
    EXPECT_TRUE(e.SharesBufferWith(d));

    PWString f("  text\r\n");
    // Removes spaces, tabs, CR and LF from both ends.
    f.Trim();
    EXPECT_STREQ("text", f.Text());
    PWString g("plain"), h(g);
    h.Trim();
    // Nothing to trim: the block stays shared.
    EXPECT_TRUE(h.SharesBufferWith(g));
    PWString i(" \t\r\n ");
    i.Trim();
    EXPECT_EQ(0, i.Length());
    PWString j("\xA0x\xA0");  // 0xA0 is above 32 unsigned: stays
    j.Trim();
    EXPECT_EQ(3, j.Length());

    // '[' and '{' sit right after 'Z' and 'z', and 0xC9 lies outside ASCII; only ASCII letters
    // change case.
    PWString k("MiXeD [case] {0x7B} \xC9");
    k.ToLower();
    EXPECT_STREQ("mixed [case] {0x7b} \xC9", k.Text());
    k.ToUpper();
    EXPECT_STREQ("MIXED [CASE] {0X7B} \xC9", k.Text());
    PWString l("123"), m(l);
    // Digits only: nothing changes and no copy is made.
    m.ToUpper();
    EXPECT_TRUE(m.SharesBufferWith(l));
}

// ---- reading ----

TEST(StringRead, SubstringResults)
{
    PWString s("abcdef"), t;
    // A length past the end clips to "cdef" and reports kPWErrUnexpectedEOF.
    EXPECT_EQ(kPWErrUnexpectedEOF, s.Substring(2, 10, &t));
    EXPECT_STREQ("cdef", t.Text());
    // A start past the length (6) or below 0 is an illegal seek, while start 6 itself is accepted.
    EXPECT_EQ(kPWErrIllegalSeek, s.Substring(7, 1, &t));
    EXPECT_EQ(kPWErrIllegalSeek, s.Substring(-1, 1, &t));
    // A null destination is a parameter error.
    EXPECT_EQ(kPWErrParameter, s.Substring(0, 1, nullptr));
    // Length -1 means to the end, and a result covering the whole string shares its block.
    EXPECT_EQ(0, s.Substring(0, -1, &t));
    EXPECT_TRUE(t.SharesBufferWith(s));
    EXPECT_EQ(0, s.Substring(1, 3, &t));
    EXPECT_STREQ("bcd", t.Text());
    EXPECT_EQ(0, s.Substring(6, -1, &t));
    EXPECT_EQ(0, t.Length());
    EXPECT_EQ(kPWErrUnexpectedEOF, s.Substring(3, 0x7FFFFFFF, &t));
    EXPECT_STREQ("def", t.Text());
    // The start is 64-bit: 2^40 is rejected, not truncated to a small int.
    EXPECT_EQ(kPWErrIllegalSeek, s.Substring(int64_t(1) << 40, 1, &t));
    // The destination may be the string itself.
    EXPECT_EQ(0, s.Substring(2, 2, &s));  // into itself
    EXPECT_STREQ("cd", s.Text());
}

TEST(StringRead, CopyToAndCountedText)
{
    PWString s("abcdef");
    char buf[16];
    memset(buf, '*', sizeof buf);
    // With room, the NUL is copied as well and counted: 6 + 1 = 7.
    EXPECT_EQ(7, s.CopyTo(buf, sizeof buf));
    EXPECT_STREQ("abcdef", buf);
    memset(buf, '*', sizeof buf);
    // Three bytes of room copy three bytes with no NUL.
    EXPECT_EQ(3, s.CopyTo(buf, 3));
    EXPECT_EQ(0, memcmp(buf, "abc*", 4));  // no NUL
    EXPECT_EQ(0, s.CopyTo(buf, 0));

    unsigned char counted[300];
    // Writes the count byte, then the bytes, and returns the count.
    EXPECT_EQ(4, s.CopyToCounted(counted, 4));
    EXPECT_EQ(4, counted[0]);
    EXPECT_EQ(0, memcmp(counted + 1, "abcd", 4));
    PWString t;
    t.SetCounted(counted);
    EXPECT_STREQ("abcd", t.Text());
    // A null counted text gives an empty string.
    t.SetCounted(nullptr);
    EXPECT_EQ(0, t.Length());
    PWString longer;
    for (int i = 0; i < 300; ++i)
        longer.AppendChar((char)('a' + i % 26));
    // The one-byte count caps the copy at 255 bytes, however large the buffer.
    EXPECT_EQ(255, longer.CopyToCounted(counted, 1000));
    const unsigned char *c = longer.ToCounted();
    EXPECT_EQ(255, c[0]);
    EXPECT_EQ(0, memcmp(c + 1, longer.Text(), 255));
    // Both calls return the same address, so the later call overwrites what the earlier one
    // returned.
    EXPECT_EQ(s.ToCounted(), longer.ToCounted());  // one shared buffer
    const unsigned char abc[] = {3, 'a', 'b', 'c'};
    EXPECT_EQ(3, PWString("abcdef").CompareCounted(abc, true));  // this first
    EXPECT_EQ(0, PWString("ABC").CompareCounted(abc, false));
    // "ab" is a prefix of "abc" and sorts before it.
    EXPECT_GT(0, PWString("ab").CompareCounted(abc, true));
}

TEST(StringRead, SearchCompareNumbers)
{
    PWString s("a/b/c.txt");
    // Positions count from 1 and 0 means not found: '.' is at index 5, position 6.
    EXPECT_EQ(6, s.FindLastChar('.'));
    EXPECT_EQ(4, s.FindLastChar('/'));
    // A limit of 3 finds only the '/' at position 2; a limit past the end is clamped, and one too
    // small finds nothing.
    EXPECT_EQ(2, s.FindLastChar(3, '/'));
    EXPECT_EQ(4, s.FindLastChar(100, '/'));
    EXPECT_EQ(0, s.FindLastChar(1, '/'));
    EXPECT_EQ(0, s.FindLastChar(-2, 'a'));
    // True matches case-sensitively; searching from position 2 skips the first '/' and finds the
    // one at position 4.
    EXPECT_EQ(2, s.FindChar('/', 0, true));
    EXPECT_EQ(4, s.FindChar('/', 2, true));
    // Case-insensitive: 'T' matches 't' at position 7.
    EXPECT_EQ(7, s.FindChar('T', 0, false));
    EXPECT_EQ('t', s.LastChar());
    EXPECT_EQ(0, PWString().LastChar());
    // LastChar is signed: 0xE9 is 233 - 256 = -23.
    EXPECT_EQ(-23, PWString("\xE9").LastChar());
    EXPECT_EQ(0, s.CompareText("A/B/C.TXT", false));
    EXPECT_LT(s.CompareText("a/b", true), 0);  // text first: shorter text sorts first
    // The result orders the argument against this string, so "b" after "a" is positive.
    EXPECT_GT(PWString("a").CompareText("b", true), 0);
    // Leading spaces are skipped, reading stops at the first non-digit, and "0x" reads hex.
    EXPECT_EQ(-42, PWString("  -42abc").ToInt());
    EXPECT_EQ(31, PWString("0x1F").ToInt());
    EXPECT_DOUBLE_EQ(1500.0, PWString("1.5e3").ToFloat());
}

TEST(StringObject, KeyHashAndCompareOtherFirst)
{
    PWString a("apple"), b("Banana");
    // A plain string is its own key.
    EXPECT_EQ(&a, a.Key());
    EXPECT_EQ(PWHashText("apple", 5, true), a.Hash(true));
    // Case-insensitive hashes agree for case variants.
    EXPECT_EQ(PWString("APPLE").Hash(false), a.Hash(false));
    // Other first: positive means the other object sorts after this one.
    EXPECT_EQ(PWCompareText("Banana", 6, "apple", 5, true), a.Compare(&b, true));
    EXPECT_LT(a.Compare(&b, true), 0);  // 'B' < 'a'
    EXPECT_GT(a.Compare(&b, false), 0);  // folded: "BANANA" after "APPLE"
    EXPECT_EQ(0, a.Compare(&a, true));
    PWString a2("APPLE");
    EXPECT_EQ(0, a.Compare(&a2, false));

    // An object keyed by a string: the root delegates to the key.
    class Named : public PWObject {
    public:
        explicit Named(const char *name) : fName(name) {}
        // Returning the member string as key lets the root's Compare and Hash work on the name.
        const PWObject *Key() const override { return &fName; }

    private:
        PWString fName;
    };
    Named x("apple"), y("Banana");
    EXPECT_EQ(a.Compare(&b, true), x.Compare(&y, true));
    EXPECT_EQ(a.Compare(&b, false), x.Compare(&y, false));
    // Mixing plain strings and keyed objects gives the same results.
    EXPECT_EQ(a.Compare(&y, true), x.Compare(&b, true));
    EXPECT_EQ(a.Hash(true), x.Hash(true));
    EXPECT_EQ(0, x.Compare(&a, true));
}

// ---- number and code text ----

TEST(StringNumbers, IntegersFloatsCodesHexPairs)
{
    PWString s;
    s.SetInt64(-1234567890123LL);
    EXPECT_STREQ("-1234567890123", s.Text());
    // False appends instead of replacing, adding "0".
    s.PutInt64(0, false);
    EXPECT_STREQ("-12345678901230", s.Text());
    // Trailing zeros are dropped up to the 6 allowed decimals.
    s.SetFloat(2.5, 6);
    EXPECT_STREQ("2.5", s.Text());
    s.AppendFloat(-0.25, 6);
    EXPECT_STREQ("2.5-0.25", s.Text());
    // The third decimal is dropped, not rounded: 123.456 gives "123.45".
    s.SetFloat(123.456, 2);
    EXPECT_STREQ("123.45", s.Text());
    s.Clear();
    // A multi-character constant, appended as its four bytes.
    s.AppendFourCC('GetS');
    // Zero bytes in the code are left out, so 65 adds only "A" and 0 adds nothing.
    s.AppendFourCC(65);
    s.AppendFourCC(0);
    EXPECT_STREQ("GetSA", s.Text());
    s.Clear();
    s.AppendHexPair('4', '1');
    // Both letter cases are accepted, and the pair "00" appends a NUL byte that counts in the
    // length.
    s.AppendHexPair('e', '9');
    s.AppendHexPair('E', 'A');
    s.AppendHexPair('0', '0');
    EXPECT_EQ(std::string("A\xE9\xEA\0", 4), Bytes(s));
}

TEST(StringNumbers, Durations)
{
    struct Case {
        double seconds;
        const char *text;
    } cases[] = {
        {65.5, "1:05.5"},      {3725, "1:02:05"},    {0, "0:00"},          {59.999, "1:00"},
        {9.25, "0:09.25"},     {600, "10:00"},       {-61.5, "-1:01.5"},   {36000.5, "10:00:00.5"},
        {0.001, "0:00.01"},       {0.015, "0:00.02"},    {3599.99, "59:59.99"},
    };
    // Minutes carry no leading zero, seconds always take two digits, hours appear from 3600 on,
    // and trailing fraction zeros are dropped; 0.001 showing as 0:00.01 and 0.015 as 0:00.02 show
    // fractions raised to the next hundredth.
    for (const Case &c : cases) {
        PWString s;
        s.AppendDuration(c.seconds);
        EXPECT_STREQ(c.text, s.Text()) << c.seconds;
    }
    PWString s("t=");
    s.AppendDuration(INFINITY);  // held at a million hours
    EXPECT_STREQ("t=1000000:00:00", s.Text());
}

// ---- formatting ----

TEST(StringFormat, GrowsUntilTheResultFits)
{
    PWString s;
    std::string big(5000, 'z');
    // A 5000-byte argument forces the string to grow before the text fits.
    const int r = s.AppendFormat("%s", big.c_str());
    EXPECT_EQ(5000, r);
    EXPECT_EQ(5000, s.Length());
    EXPECT_EQ(big, Bytes(s));
    ExpectSound(s);
    PWString t("n=");
    // Returns the whole length after appending, not the bytes added: "n=" plus "00042|2.3" is 11.
    EXPECT_EQ(2 + 5 + 1 + 3, t.AppendFormat("%05d|%.1f", 42, 2.26));
    EXPECT_STREQ("n=00042|2.3", t.Text());
    // Appending nothing returns the current length.
    EXPECT_EQ(t.Length(), t.AppendFormat("%s", ""));
}

TEST(StringFormat, SixtyFourBitSizesAndFloatsAsOnTheNativeBuild)
{
    PWString s;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the value must go
    // through integer code.
    s.AppendFormat("%lld %zu %f %e %g %x %5.2s|%-4d|%+d %%", -9007199254740993LL, (size_t)4000000000u, 1.5,
                   12345.678, 0.0001, 255u, "abcdef", 7, 3);
    EXPECT_STREQ("-9007199254740993 4000000000 1.500000 1.234568e+04 0.0001 ff    ab|7   |+3 %", s.Text());
}

TEST(StringFormat, ArgumentsFromASharingCopyOrBorrowedText)
{
    PWString shared("abc"), copy(shared);
    // Each round makes length 2L + 2 from L = 3, giving 3 * 256 + 2 * 255 = 1278 after eight
    // rounds.
    for (int i = 0; i < 8; ++i) {
        PWString before(copy);  // shares: the first write copies, growth keeps it
        copy.AppendFormat("[%s]", before.Text());
    }
    EXPECT_EQ(3 * 256 + 2 * 255, copy.Length());
    EXPECT_STREQ("abc", shared.Text());
    PWString borrowed;
    static const char kText[] = "borrowed";
    borrowed.Borrow(kText, -1);
    // The argument points into the very text being appended to.
    borrowed.AppendFormat("+%s", kText);
    EXPECT_STREQ("borrowed+borrowed", borrowed.Text());
}

TEST(StringFormat, EmptyStringGetsRoomFirst)
{
    PWString s;
    EXPECT_EQ(1, s.AppendFormat("%d", 7));
    // 150 bytes of room were appended first: L = 150 from start 0.
    EXPECT_EQ((150 + 52) / 16 * 16 - 8, s.Capacity());
    EXPECT_STREQ("7", s.Text());
}

// ---- escaping ----

TEST(StringEscape, ThePartsExampleBothWays)
{
    const char raw[] = {'\t', '"', '\x01', '\xE9', '\0'};
    PWString e;
    // Length 5 takes in the final NUL, which escapes as \0; 0x1C is 0x04, 0x08 and 0x10 together.
    e.AppendEscaped(raw, 5, 0x1C);
    EXPECT_STREQ("\\t\\\"\\x01\\xE9\\0", e.Text());
    PWString quoted("\"");
    quoted.Append(e);
    quoted.Append("\"");
    PWString u;
    // True reads only the quoted section, so the added quotes are dropped.
    u.AppendUnescaped(quoted.Text(), quoted.Length(), true);
    EXPECT_EQ(std::string(raw, 5), Bytes(u));
}

TEST(StringEscape, FlagsSelectTheRules)
{
    const char raw[] = "a\tb\"c\\d\x02\x7F\n";
    PWString s;
    // 0x08 names \t and \n only; the quote, backslash, \x02 and DEL stay raw.
    s.AppendEscaped(raw, -1, 0x08);
    EXPECT_STREQ("a\\tb\"c\\d\x02\x7F\\n", s.Text());
    s.Clear();
    // 0x04 escapes only the quote and the backslash.
    s.AppendEscaped(raw, -1, 0x04);
    EXPECT_STREQ("a\tb\\\"c\\\\d\x02\x7F\n", s.Text());
    s.Clear();
    // 0x10 names \t and \n and writes \x02 in hex, while DEL stays raw.
    s.AppendEscaped(raw, -1, 0x10);
    EXPECT_STREQ("a\\tb\"c\\d\\x02\x7F\\n", s.Text());
    s.Clear();
    // No flags copy the text unchanged.
    s.AppendEscaped(raw, -1, 0);
    EXPECT_STREQ(raw, s.Text());
    // A null source adds nothing, even with length 5.
    s.AppendEscaped(nullptr, 5, 0x1C);
    EXPECT_STREQ(raw, s.Text());
}

TEST(StringEscape, UnescapeJoinsSectionsAndKeepsUnknownEscapes)
{
    const char text[] = "key = \"first\" junk \"second\"";
    PWString s;
    // True keeps only the text inside quotes and joins the sections.
    s.AppendUnescaped(text, -1, true);
    EXPECT_STREQ("firstsecond", s.Text());
    PWString t;
    // Unknown escapes, \x with one hex digit or a non-hex digit, and a trailing backslash all stay
    // as written; \x4a and \X4A both give 'J'.
    t.AppendUnescaped("\\q\\x4\\xZ1\\x4a\\X4A\\", -1, false);
    EXPECT_STREQ("\\q\\x4\\xZ1JJ\\", t.Text());
    PWString u;
    u.AppendUnescaped("ab\xC3\xA9" "c", -1, false);  // raw high bytes are dropped
    EXPECT_STREQ("abc", u.Text());
    PWString v;
    v.AppendUnescaped("no quote here", -1, true);
    EXPECT_EQ(0, v.Length());
    PWString w;
    w.AppendUnescaped("a\"skipped\"b", -1, false);  // a quote ends the section
    EXPECT_STREQ("ab", w.Text());
    PWString x;
    x.AppendUnescaped("\"a\\\"b\"", 4, true);  // the length bounds the reading
    EXPECT_STREQ("a\"", x.Text());
}

TEST(StringEscape, LongTextsPassThroughTheLocalBlock)
{
    std::string raw;
    // 37 is odd, so i * 37 takes every byte value within each run of 256.
    for (int i = 0; i < 5000; ++i)
        raw.push_back((char)(i * 37));
    PWString e;
    e.AppendEscaped(raw.data(), (int)raw.size(), 0x1C);
    PWString u;
    // Unescaping the whole escaped text must give back all 5000 raw bytes.
    u.AppendUnescaped(e.Text(), e.Length(), false);
    EXPECT_EQ(raw, Bytes(u));
    // Escaping a string's own text into itself.
    PWString self("\x01\x02\x03");
    for (int i = 0; i < 5; ++i)
        self.AppendEscaped(self.Text(), self.Length(), 0x1C);
    PWString back;
    EXPECT_GT(self.Length(), 3);
    // The first 3 bytes stay the raw originals, and unescaping them gives them back unchanged.
    back.AppendUnescaped(self.Text(), 3, false);
    EXPECT_EQ(std::string("\x01\x02\x03"), Bytes(back));
}

}  // namespace
