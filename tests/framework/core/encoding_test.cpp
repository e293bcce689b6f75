/*
 * Checks PWDecodeText, PWEncodeUTF8, PWComposeMark and the PWString append calls against hand-made
 * byte and unit sequences. Most cases go through Decode, which first asks for the unit count and
 * then decodes into a buffer one unit larger with a sentinel in the last slot. That way each
 * expectation also proves nothing was written past the returned count. The tests cover composing
 * marks, dropping invalid or overlong input, surrogate pairs, room limits, code pages, and how
 * AppendEncoded picks byte order and drops leading marks.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "framework/core/PWString.h"
#include "framework/core/PWTextEncoding.h"

namespace {

std::vector<uint16_t> Decode(const char *bytes, int count, int encoding, bool compose)
{
    // Room 0 only counts, as RoomsAndCounts shows, so n is the full length. The second call must
    // return the same n with one slot to spare, and 0xAAAA left at index n proves the decoder
    // stopped there.
    const int n = PWDecodeText(bytes, count, encoding, nullptr, 0, compose);
    std::vector<uint16_t> out((size_t)n + 1, 0xAAAA);
    EXPECT_EQ(n, PWDecodeText(bytes, count, encoding, out.data(), n + 1, compose));
    EXPECT_EQ(0xAAAA, out[(size_t)n]);
    out.resize((size_t)n);
    return out;
}

std::string Bytes(const PWString &s) { return std::string(s.Text(), (size_t)s.Length()); }

TEST(Encoding, ComposeAccentOntoTheLetter)
{
    // With compose set, the letter and the combining mark after it become one unit. Without it,
    // both units stay.
    EXPECT_EQ((std::vector<uint16_t>{0xE9}), Decode("e\xCC\x81", -1, kPWEncodingUTF8, true));
    EXPECT_EQ((std::vector<uint16_t>{'e', 0x301}), Decode("e\xCC\x81", -1, kPWEncodingUTF8, false));
    EXPECT_EQ(0x00C5, PWComposeMark('A', 0x30A));
    EXPECT_EQ(0x0130, PWComposeMark('I', 0x307));
    EXPECT_EQ(0, PWComposeMark('i', 0x307));  // not in the table
    EXPECT_EQ(0, PWComposeMark('B', 0x301));
    EXPECT_EQ(0, PWComposeMark(0, 0x301));
    EXPECT_EQ(0, PWComposeMark(0xE9, 0x301));
    // A mark with no letter before it, or one the table lacks, stays.
    EXPECT_EQ((std::vector<uint16_t>{0x301, 'x', 0x301}), Decode("\xCC\x81x\xCC\x81", -1, kPWEncodingUTF8, true));
}

TEST(Encoding, InvalidBytesProduceNothingAndDecodingGoesOn)
{
    // The lone continuation byte and the cut-off three-byte sequence before 'b' each yield
    // nothing, while the letters around them survive.
    EXPECT_EQ((std::vector<uint16_t>{'a', 'b'}), Decode("\x80" "a\xE2\x82" "b", -1, kPWEncodingUTF8, false));
    // Count 3 ends the input inside the sequence, so only 'a' comes out.
    EXPECT_EQ((std::vector<uint16_t>{'a'}), Decode("a\xE2\x82", 3, kPWEncodingUTF8, false));
    EXPECT_EQ((std::vector<uint16_t>{'x'}), Decode("\xEF\xBB\xBFx\xEF\xBB\xBF", -1, kPWEncodingUTF8, false));
}

TEST(Encoding, OverLongFormsAndSurrogatesAreInvalid)
{
    // The mended fault: C0 AF is not '/', C1 9C is not '\'.
    EXPECT_EQ((std::vector<uint16_t>{'a', 'b'}), Decode("a\xC0\xAF" "b", -1, kPWEncodingUTF8, true));
    EXPECT_EQ((std::vector<uint16_t>{'a', 'b'}), Decode("a\xC1\x9C" "b", -1, kPWEncodingUTF8, true));
    // Each of these inputs yields no unit at all, so the decoder drops every byte of the sequence
    // rather than emitting part of it.
    EXPECT_TRUE(Decode("\xE0\x80\xAF", -1, kPWEncodingUTF8, true).empty());
    EXPECT_TRUE(Decode("\xF0\x80\x80\xAF", -1, kPWEncodingUTF8, true).empty());
    EXPECT_TRUE(Decode("\xED\xA0\xBD\xED\xB8\x80", -1, kPWEncodingUTF8, true).empty());  // CESU-8 pair
    EXPECT_TRUE(Decode("\xF4\x90\x80\x80\xF5\x80\x80\x80\xFF", -1, kPWEncodingUTF8, true).empty());
    // The smallest and largest legal forms of each length stay.
    EXPECT_EQ((std::vector<uint16_t>{0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0xDBFF, 0xDFFF}),
              Decode("\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", -1,
                     kPWEncodingUTF8, false));
}

TEST(Encoding, AstralCharactersBothWays)
{
    const char smile[] = "\xF0\x9F\x98\x80";
    EXPECT_EQ((std::vector<uint16_t>{0xD83D, 0xDE00}), Decode(smile, -1, kPWEncodingUTF8, false));
    const uint16_t units[] = {0xD83D, 0xDE00};
    char out[8] = {};
    EXPECT_EQ(4, PWEncodeUTF8(units, 2, out, sizeof out, false));
    EXPECT_STREQ(smile, out);
    // A pair is never split by the room.
    uint16_t room3[3] = {0, 0, 0};
    // Room 2 leaves one slot after 'a', but the pair needs two, so decoding stops at 1. Room 3
    // fits all three units.
    EXPECT_EQ(1, PWDecodeText("a\xF0\x9F\x98\x80", -1, kPWEncodingUTF8, room3, 2, false));
    EXPECT_EQ(3, PWDecodeText("a\xF0\x9F\x98\x80", -1, kPWEncodingUTF8, room3, 3, false));
}

TEST(Encoding, RoomsAndCounts)
{
    uint16_t out[4] = {7, 7, 7, 7};
    // Room 0 returns the count the whole text would need. A negative room, or a null buffer with
    // room, returns 0.
    EXPECT_EQ(5, PWDecodeText("hello", -1, kPWEncodingUTF8, out, 0, false));
    EXPECT_EQ(7, out[0]);  // room 0 only counts
    EXPECT_EQ(0, PWDecodeText("hello", -1, kPWEncodingUTF8, out, -1, false));
    EXPECT_EQ(0, PWDecodeText("hello", -1, kPWEncodingUTF8, nullptr, 4, false));
    EXPECT_EQ(4, PWDecodeText("hello", -1, kPWEncodingUTF8, out, 4, false));
    EXPECT_EQ('l', out[3]);
    // PWDecodeText answers 0 for encoding 20, writing nothing.
    EXPECT_EQ(0, PWDecodeText("hello", -1, 20, out, 4, false));
    // The mark that the room fills up is still composed into.
    uint16_t two[2];
    // Room 2 holds 'x' and 'e', and the mark that follows still folds into the second slot, giving
    // 0xE9.
    EXPECT_EQ(2, PWDecodeText("xe\xCC\x81", -1, kPWEncodingUTF8, two, 2, true));
    EXPECT_EQ(0xE9, two[1]);

    char bytes[4] = {};
    const uint16_t a[] = {'A', 0};
    // With the mark flag set, output starts with EF BB. Room 0 counts 4 bytes for one letter, so
    // the mark takes three bytes, and room 2 is filled by the mark alone.
    EXPECT_EQ(2, PWEncodeUTF8(a, -1, bytes, 2, true));
    EXPECT_EQ(0, memcmp(bytes, "\xEF\xBB", 2));
    EXPECT_EQ(4, PWEncodeUTF8(a, -1, nullptr, 0, true));
    EXPECT_EQ(0, PWEncodeUTF8(a, -1, nullptr, 3, true));
    EXPECT_EQ(0, PWEncodeUTF8(a, -1, bytes, -2, true));
}

TEST(Encoding, CodePages)
{
    // In this code page 0x80 becomes 0x20AC, while 0x81 passes through as the same unit.
    EXPECT_EQ((std::vector<uint16_t>{0x20AC, 0x81, 'A'}), Decode("\x80\x81" "A", -1, kPWEncodingWindows1252, false));
    EXPECT_EQ((std::vector<uint16_t>{0xC4, 0x20AC, 0xF8FF}), Decode("\x80\xDB\xF0", -1, kPWEncodingMacRoman, false));
    PWString s;
    s.AppendEncoded("caf\xE9", 4, kPWEncodingWindows1252);
    EXPECT_EQ("caf\xC3\xA9", Bytes(s));
}

TEST(Encoding, AppendEncodedMarksAndOrders)
{
    struct Case {
        const char *bytes;
        int n, encoding;
        const char *expected;
    } cases[] = {
        {"\xFF\xFE" "A\0", 4, 1, "A"},
        {"\xFE\xFF\0A", 4, 1, "A"},
        {"A\0", 2, 1, "A"},
        {"\xEF\xBB\xBF" "abc", 6, 1, "abc"},
        {"\xEF\xBB\xBF" "abc", 6, 10, "abc"},
        {"abc\xFF", 4, 10, "abc\xFF"},  // UTF-8 is not checked
        {"\xFF\xFE" "A\0B", 5, 2, "A"},  // an odd last byte is ignored
        {"\xFE\xFF\xD8\x3D\xDE\x00", 6, 2, "\xF0\x9F\x98\x80"},
        {"\xFF\xFE" "A\0", 4, 22, "A"},
        {"\xFF\xFE" "A\0", 4, 20, "A"},
        {"\0A", 2, 21, "A"},
        {"abc", 3, 13, ""},
        {"abc", 3, 19, ""},
    };
    // Encoding 1 follows a leading FF FE or FE FF pair and, with none, reads the low byte first.
    // Encoding 10 drops only a leading EF BB BF and copies the rest unchecked. Encodings 13 and 19
    // append nothing for "abc".
    for (const Case &c : cases) {
        PWString s;
        s.AppendEncoded(c.bytes, c.n, c.encoding);
        EXPECT_EQ(std::string(c.expected), Bytes(s)) << c.encoding << " " << c.n;
    }
    // Long and unaligned UTF-16 in both orders.
    std::string le("x"), be("x");
    std::string expected;
    // Units run from 0x400 to 0x7E7, all below 0x800, so each takes two UTF-8 bytes. For example,
    // 0x400 gives D0 80.
    for (int i = 0; i < 1000; ++i) {
        const uint16_t u = (uint16_t)(0x400 + i);
        le += (char)(u & 0xFF);
        le += (char)(u >> 8);
        be += (char)(u >> 8);
        be += (char)(u & 0xFF);
        expected += (char)(0xC0 | (u >> 6));
        expected += (char)(0x80 | (u & 0x3F));
    }
    PWString a, b;
    // Starting one byte into the string makes the UTF-16 input odd-aligned; the 2000 bytes are the
    // 1000 units.
    a.AppendEncoded(le.data() + 1, 2000, kPWEncodingUTF16LE);
    b.AppendEncoded(be.data() + 1, 2000, kPWEncodingUTF16BE);
    EXPECT_EQ(expected, Bytes(a));
    EXPECT_EQ(expected, Bytes(b));

    // A pair across the 128-unit chunks of the conversion, and a high
    // surrogate at the very end (dropped).
    std::string pairs, want;
    // 127 'a' units put the pair at unit indexes 127 and 128, so its halves fall into different
    // 128-unit chunks. The trailing high surrogate has no partner.
    for (int i = 0; i < 127; ++i) {
        pairs += "a";
        pairs += '\0';
        want += "a";
    }
    pairs += std::string("\x3D\xD8\x00\xDE" "b\0\x3D\xD8", 8);
    want += "\xF0\x9F\x98\x80" "b";
    PWString c;
    c.AppendEncoded(pairs.data(), (int)pairs.size(), kPWEncodingUTF16LE);
    EXPECT_EQ(want, Bytes(c));
}

TEST(Encoding, AppendUTF16)
{
    // t is copied from s before the append, and the later check shows the append leaves t as "x".
    PWString s("x"), t(s);
    const uint16_t units[] = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
    // Count -1 stops at the zero unit. The return value is the number of bytes appended: 1 + 2 + 3
    // + 4 = 10 for 'a', 0xE9, 0x20AC and the pair.
    EXPECT_EQ(10, s.AppendUTF16(units, -1));
    EXPECT_STREQ("xa\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", s.Text());
    EXPECT_STREQ("x", t.Text());
    EXPECT_EQ(0, s.AppendUTF16(units, 0));
    EXPECT_EQ(0, s.AppendUTF16(nullptr, 5));
}

#if defined(_WIN32)
TEST(Encoding, WideCharactersOfThePlatform)
{
    wchar_t wide[8];
    // The wchar_t overloads compose too. "Cafe" plus the mark gives four units ending in 0xE9, and
    // encoding those four gives five bytes.
    EXPECT_EQ(4, PWDecodeText("Cafe\xCC\x81", -1, kPWEncodingUTF8, wide, 8, true));
    EXPECT_EQ(L'\u00E9', wide[3]);
    char back[8] = {};
    EXPECT_EQ(5, PWEncodeUTF8(wide, 4, back, 8, false));
    EXPECT_STREQ("Caf\xC3\xA9", back);
    PWString s;
    EXPECT_EQ(3, s.AppendUTF16(L"\u20AC", -1));
    EXPECT_STREQ("\xE2\x82\xAC", s.Text());
}
#endif

}  // namespace
