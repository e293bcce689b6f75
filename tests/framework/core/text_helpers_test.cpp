/*
 * Tests the free text helpers: comparison, prefix and suffix checks, character and text search,
 * hashing, number-to-text and text-to-number conversion, four-character codes, and the similarity
 * score. Each test calls the helpers directly with literal inputs and compares the result with an
 * expected value. Most helpers take a length where -1 means "up to the terminating NUL", so many
 * cases run with both forms. Case flags are true for case-sensitive matching.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "framework/core/PWTextHelpers.h"

namespace {

// PWCompareText orders two texts and returns -1, 0 or 1. Bytes are compared as signed values, and
// a null pointer reads as empty text.
TEST(TextCompare, SignedBytesLengthsAndCase)
{
    EXPECT_EQ(-1, PWCompareText("abc", -1, "abcd", -1, true));
    EXPECT_EQ(1, PWCompareText("abcd", 4, "abc", 3, true));
    EXPECT_EQ(0, PWCompareText("Hello", -1, "hELLO", -1, false));
    EXPECT_NE(0, PWCompareText("Hello", -1, "hELLO", -1, true));
    EXPECT_LT(PWCompareText("\xC3", -1, "A", -1, true), 0);  // 0x80+ sorts first
    EXPECT_EQ(0, PWCompareText(nullptr, -1, "", -1, true));
    // Folding only touches letters: '[' (0x5B) and '{' (0x7B) stay apart.
    EXPECT_NE(0, PWCompareText("[", 1, "{", 1, false));
    // Lengths bound the comparison even past a NUL.
    EXPECT_EQ(0, PWCompareText("ab\0x", 4, "ab\0x", 4, true));
    // A prefix sorts before the longer text even when the next byte is 0x80 or above, so the end
    // of the shorter text is not compared as a zero byte against a negative one.
    EXPECT_LT(PWCompareCText("abc", "abc\xC3", true), 0);
    EXPECT_EQ(0, PWCompareCText("key", "KEY", false));
}

// The arguments are the pattern, the case flag, then the text and its length.
TEST(TextCompare, StartsAndEndsWith)
{
    // A null pattern matches. A non-empty pattern against a null text does not match, and an empty
    // pattern matches any text.
    EXPECT_TRUE(PWTextStartsWith(nullptr, true, nullptr, -1));
    EXPECT_FALSE(PWTextStartsWith("a", true, nullptr, -1));
    EXPECT_TRUE(PWTextStartsWith("", true, "abc", -1));
    EXPECT_TRUE(PWTextStartsWith("AB", false, "abc", -1));
    EXPECT_FALSE(PWTextStartsWith("AB", true, "abc", -1));
    EXPECT_FALSE(PWTextStartsWith("abcd", true, "abc", -1));
    // A length of 2 bounds the text to "ab", so the three-byte prefix is longer than the text.
    EXPECT_FALSE(PWTextStartsWith("abc", true, "abcdef", 2));
    EXPECT_TRUE(PWTextEndsWith(".TXT", false, "info.txt", -1));
    EXPECT_FALSE(PWTextEndsWith(".TXT", true, "info.txt", -1));
    // A null or empty suffix matches, and a suffix longer than the text never does.
    EXPECT_TRUE(PWTextEndsWith(nullptr, true, "x", -1));
    EXPECT_TRUE(PWTextEndsWith("", true, "x", -1));
    EXPECT_FALSE(PWTextEndsWith("long suffix", true, "x", -1));
}

// The result is a 1-based position, with 0 meaning not found. The start is a 0-based offset: 'a'
// from offset 2 in "aba" is found at index 2, which is reported as 3. A negative start is read as
// 0.
TEST(TextSearch, FindChar)
{
    EXPECT_EQ(0, PWFindChar('[', 0, false, "a{b", -1));
    EXPECT_EQ(2, PWFindChar('a', 0, false, "xAa", -1));
    EXPECT_EQ(3, PWFindChar('a', 0, true, "xAa", -1));
    EXPECT_EQ(3, PWFindChar('a', 2, false, "aba", -1));
    EXPECT_EQ(1, PWFindChar('a', -5, true, "aba", -1));
    // A length of 2 hides the only 'a', at index 2, so nothing is found.
    EXPECT_EQ(0, PWFindChar('a', 0, true, "bba", 2));
}

// Positions follow the same 1-based rule as PWFindChar. "l" from offset 3 in "hello" skips the 'l'
// at index 2 and reports the one at index 3 as 4. With the whole flag, the bytes on either side of
// a match must not be word bytes.
TEST(TextSearch, FindTextAndWholeWords)
{
    struct Case {
        const char *pattern, *text;
        int start;
        bool cs, whole;
        int expected;
    } cases[] = {
        {"lo", "hello", 0, true, false, 4},
        {"LO", "hello", 0, false, false, 4},
        {"LO", "hello", 0, true, false, 0},
        {"l", "hello", 3, true, false, 4},
        {"end", "the end", 0, true, true, 5},          // at the very end
        {"word", "word_x word", 0, true, true, 8},     // underscore is a word char
        {"word", "sword word", 0, true, true, 7},
        {"word", "xword", 1, true, true, 2},           // byte before start not looked at
        {"abc", "ab", 0, true, false, 0},
        {"", "abc", 0, true, false, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, PWFindText(c.pattern, -1, c.start, c.cs, c.text, -1, c.whole))
            << c.pattern << " in " << c.text;
}

// Empty text hashes to 311, and a null pointer counts as empty whatever length comes with it.
TEST(TextHash, EmptyAndCase)
{
    EXPECT_EQ(311u, PWHashText("", -1, true));
    EXPECT_EQ(311u, PWHashText(nullptr, 5, true));
    // Without the case flag, letters are folded before hashing, so differently cased spellings
    // collide.
    EXPECT_EQ(PWHashText("Quorvane", -1, false), PWHashText("QUORVANE", -1, false));
    EXPECT_NE(PWHashText("Quorvane", -1, true), PWHashText("QUORVANE", -1, true));
    // Independent of alignment in memory.
    char buf[32] = "xxHello world";
    // Hashing from offsets 2 and 3 of the buffer reads unaligned starts. Both must give the same
    // result as the aligned literal.
    EXPECT_EQ(PWHashText(buf + 2, 11, true), PWHashText("Hello world", -1, true));
    EXPECT_EQ(PWHashText(buf + 3, 10, true), PWHashText("ello world", -1, true));
}

// Octal output writes the sign, then the magnitude in base 8: -8 becomes "-" followed by "10".
// INT64_MAX is 63 one-bits, which makes 21 sevens.
TEST(NumberText, IntegersAndOctal)
{
    char buf[32];
    struct {
        int64_t v;
        const char *text, *octal;
    } cases[] = {
        {0, "0", "0"}, {7, "7", "7"}, {-8, "-8", "-10"}, {1234567890123LL, "1234567890123", "21756176602313"},
        {INT64_MAX, "9223372036854775807", "777777777777777777777"},
    };
    for (auto &c : cases) {
        // Each converter returns the number of bytes written before the terminating NUL.
        EXPECT_EQ((int)strlen(c.text), PWInt64ToText(c.v, buf));
        EXPECT_STREQ(c.text, buf);
        EXPECT_EQ((int)strlen(c.octal), PWInt64ToOctal(c.v, buf));
        EXPECT_STREQ(c.octal, buf);
    }
}

// Digits past the requested decimals are cut off, not rounded: 123.456 with 2 gives "123.45".
// Trailing zeros and a bare point are dropped, so 1.0000001 at 6 decimals gives "1". A negative
// value that truncates to zero keeps its minus sign, giving "-0".
TEST(NumberText, FloatToTextTruncates)
{
    struct {
        double v;
        int decimals;
        const char *text;
    } cases[] = {
        {2.5, 6, "2.5"}, {3.0, 6, "3"}, {0.05, 6, "0.05"}, {1.0000001, 6, "1"},
        {-0.25, 6, "-0.25"}, {123.456, 2, "123.45"}, {-3.75, 1, "-3.7"}, {5.5, 0, "5"},
        {0.5, 20, "0.5"}, {-0.0001, 3, "-0"},
        // beyond 32-bit integer parts: the true value
        {2147483647.75, 2, "2147483647.75"}, {-2147483648.5, 1, "-2147483648.5"},
        {3000000000.0, 4, "3000000000"}, {-3000000000.25, 6, "-3000000000.25"},
        {1099511627776.0, 4, "1099511627776"}, {18446744073709551616.0, 0, "18446744073709551616"},
        {-1e25, 6, "-10000000000000000905969664"}, {NAN, 4, "nan"}, {INFINITY, 4, "inf"}, {-INFINITY, 0, "-inf"},
    };
    // kPWFloatTextRoom must hold the longest case here, such as -1e25 written with all its integer
    // digits.
    char buf[kPWFloatTextRoom];
    for (auto &c : cases) {
        int n = PWFloatToText(c.v, c.decimals, buf);
        EXPECT_STREQ(c.text, buf) << c.v;
        EXPECT_EQ((int)strlen(buf), n);
    }
}

// PWFourCCToText writes the bytes of a multi-character constant from the high byte down. Leading
// zero bytes are skipped, zeros after the first written byte are kept, and the flag lowercases the
// letters.
TEST(NumberText, FourCCToText)
{
    char buf[8];
    EXPECT_EQ(4, PWFourCCToText('GetS', buf, false));
    EXPECT_STREQ("GetS", buf);
    EXPECT_EQ(4, PWFourCCToText('GetS', buf, true));
    EXPECT_STREQ("gets", buf);
    // 65 is 0x00000041: three leading zero bytes are dropped, which leaves one byte.
    EXPECT_EQ(1, PWFourCCToText(65, buf, false));
    EXPECT_STREQ("A", buf);
    EXPECT_EQ(0, PWFourCCToText(0, buf, false));
    EXPECT_EQ(4, PWFourCCToText(0x41004200, buf, false));  // later zeros kept
    EXPECT_EQ(0, memcmp(buf, "A\0B\0", 4));
}

// Leading whitespace and a sign are skipped, and a lowercase "0x" switches to hex. Reading stops
// at the first byte the grammar rejects. "0x10" with length 3 reads "0x1", giving 1. In "0x1g2"
// the expected value treats 'g' as a zero digit. "0X10" stops at 'X', giving 0. 4294967297 is 2^32
// + 1 and wraps to 1 in 32 bits.
TEST(NumberText, TextToInt)
{
    struct {
        const char *text;
        int length;
        int32_t expected;
    } cases[] = {
        {"  -12abc", -1, -12}, {"0x10", -1, 16}, {"0x10", 4, 16}, {"0x10", 3, 1}, {"+42", -1, 42},
        {"0x1F", -1, 31}, {"0x1g2", -1, 0x102}, {"", -1, 0}, {"\t\n 7", -1, 7}, {"0X10", -1, 0},
        {"4294967297", -1, 1},  // wraps
    };
    for (auto &c : cases)
        EXPECT_EQ(c.expected, PWTextToInt(c.text, c.length)) << c.text;
    EXPECT_EQ(0, PWTextToInt(nullptr, -1));
    EXPECT_EQ(4294967297LL, PWTextToInt64("4294967297", -1));
    // The 64-bit reader keeps values that the 32-bit one wraps.
    EXPECT_EQ(-0x7FFFFFFFFFFFFFFFLL, PWTextToInt64("-9223372036854775807", -1));
}

TEST(NumberText, TextToDouble)
{
    EXPECT_DOUBLE_EQ(1500.0, PWTextToDouble("1.5e3", -1));
    EXPECT_DOUBLE_EQ(-0.5, PWTextToDouble("-.5", -1));
    EXPECT_DOUBLE_EQ(1.25, PWTextToDouble(" 1.2.5", -1));  // a second '.' changes nothing
    EXPECT_DOUBLE_EQ(0.025, PWTextToDouble("2.5E-2x", -1));
    // A length of 2 reads only "12".
    EXPECT_DOUBLE_EQ(12.0, PWTextToDouble("12.5", 2));
    EXPECT_DOUBLE_EQ(0.0, PWTextToDouble("abc", -1));
}

// The compiler rounds its literals to the nearest value: the reference here.
TEST(NumberText, TextToNumberIsNearest)
{
    const float inf = HUGE_VALF;
    // Each text must give the nearest double and the nearest float. "2.4703282292062328e-324" lies
    // just above half of the smallest subnormal double, so it rounds up to 5e-324, while the
    // "…327" text rounds down to 0. "1e0x10" reads its exponent as hex 16. In "1e4294967297" the
    // exponent wraps to 1, giving 10. A blank after 'e' is skipped.
    const struct {
        const char *text;
        double d;
        float f;
    } cases[] = {
        {"1.5e-3", 1.5e-3, 1.5e-3f}, {"1e-7", 1e-7, 1e-7f}, {"8.5e-5", 8.5e-5, 8.5e-5f},
        {"1e308", 1e308, inf}, {"1e23", 1e23, 1e23f}, {"667.2e8", 667.2e8, 667.2e8f},
        {"5e-324", 5e-324, 0}, {"2.4703282292062328e-324", 5e-324, 0}, {"2.4703282292062327e-324", 0, 0},
        {"1.7976931348623158e308", 1.7976931348623157e308, inf}, {"1.797693134862316e308", inf, inf},
        {"3.4028235e38", 3.4028235e38, 3.4028235e38f}, {"3.40282357e38", 3.40282357e38, inf},
        {"1.4e-45", 1.4e-45, 1.4e-45f}, {"7.1e-46", 7.1e-46, 1.4e-45f}, {"7e-46", 7e-46, 0},
        {"0e400", 0, 0}, {"1e400", inf, inf}, {"-1e400", -inf, -inf}, {"1e-400", 0, 0},
        {"0.1234567890123456789012345678901234567890", 0.1234567890123456789012345678901234567890,
         0.1234567890123456789012345678901234567890f},
        // The grammar as it was: where a number ends, and what is none.
        {"inf", 0, 0}, {"0x10", 0, 0}, {" \t-12.5e2x", -1250, -1250}, {"1.2.5", 1.25, 1.25f},
        {"1e 5", 1e5, 1e5f}, {"1E+2", 100, 100}, {"1e0x10", 1e16, 1e16f}, {"1e4294967297", 10, 10},
    };
    for (auto &c : cases) {
        const int n = (int)strlen(c.text);
        // Reading with length -1 and with the exact length must agree, so the end of the buffer
        // acts like a NUL.
        for (const int length : {-1, n}) {
            const double d = PWTextToDouble(c.text, length);
            const float f = PWTextToFloat(c.text, length);
            // Bytes are compared rather than values, so a zero of the wrong sign or a NaN would
            // fail.
            EXPECT_EQ(0, memcmp(&d, &c.d, sizeof d)) << c.text << " read " << d;
            EXPECT_EQ(0, memcmp(&f, &c.f, sizeof f)) << c.text << " read " << f;
        }
    }
    // The sign of a zero stays.
    EXPECT_TRUE(signbit(PWTextToDouble("-1e-400", -1)));
    EXPECT_TRUE(signbit(PWTextToFloat("-0", -1)));
    // Halfway between 1 and the next double, then a last nonzero digit far
    // beyond the digits a reader needs keep: it still decides the rounding.
    const std::string above = "1.00000000000000011102230246251565404236316680908203125" + std::string(900, '0') + "1";
    // The literal is exactly 1 + 2^-53, halfway between 1.0 and the next double. The final '1',
    // after 900 zeros, puts the value just above halfway, so it must round up.
    EXPECT_EQ(nextafter(1.0, 2.0), PWTextToDouble(above.c_str(), -1));
    EXPECT_EQ(1.0, PWTextToDouble(above.c_str(), (int)above.size() - 1));  // a tie: to even
}

TEST(NumberText, OctalAndFourCCFromText)
{
    // Blanks and a sign are skipped, and reading stops at the first non-octal byte, so "78" gives
    // 7.
    EXPECT_EQ(0755, PWOctalToInt("  0000755 ", -1));
    EXPECT_EQ(-8, PWOctalToInt("-10", -1));
    EXPECT_EQ(7, PWOctalToInt("78", -1));
    EXPECT_EQ((uint32_t)'GetS', PWFourCCFromLiteral("GetS", -1));
    EXPECT_EQ((uint32_t)'ab', PWFourCCFromLiteral("ab", -1));
    EXPECT_EQ((uint32_t)'Ge', PWFourCCFromLiteral("GetS", 2));
    // Each backslash escape yields one byte: backslash 0x5C, quote 0x27, newline 0x0A. The unknown
    // escape "\q" yields 0x00.
    EXPECT_EQ(0x5C270A00u, PWFourCCFromLiteral("\\\\\\'\\n\\q", -1));
    EXPECT_EQ((uint32_t)'abcd', PWFourCCFromLiteral("abcdef", -1));
    // PWFourCCFromText keeps the last four bytes. With the flag set, leading blanks are dropped
    // before that, while trailing ones stay.
    EXPECT_EQ((uint32_t)'cdef', PWFourCCFromText("abcdef", -1, false));
    EXPECT_EQ((uint32_t)'Key ', PWFourCCFromText("  Key ", -1, true));
    EXPECT_EQ((uint32_t)'  Ke', PWFourCCFromText("  Ke", -1, false));
}

// Identical texts score INT32_MAX, and each difference lowers the score, so closer texts score
// higher.
TEST(Similarity, CloserTextsScoreHigher)
{
    const int32_t exact = PWSimilarity("Volume", -1, "Volume", -1);
    EXPECT_EQ(2147483647, exact);
    EXPECT_LT(PWSimilarity("Volume", -1, "volume", -1), exact);
    EXPECT_GT(PWSimilarity("Volume", -1, "volume", -1), PWSimilarity("Volume", -1, "xolume", -1));
    EXPECT_GT(PWSimilarity("Volume", -1, "Vol", -1), PWSimilarity("Balance", -1, "Vol", -1));
    // Each unmatched byte costs 16: "abc" against empty text loses 3 × 16.
    EXPECT_EQ(2147483647 - 16 * 3, PWSimilarity("abc", -1, "", -1));
    std::string longText(200, 'x');  // the row leaves the stack
    // 200 bytes against one matching byte leaves 199 unmatched, costing 16 × 199.
    EXPECT_EQ(2147483647 - 16 * 199, PWSimilarity(longText.c_str(), -1, "x", -1));
}

}  // namespace
