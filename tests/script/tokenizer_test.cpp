/*
 * Tests the script tokenizer and the statement splitter. Tokens renders each token as a short
 * code: "i" for an int, "f" for a float, "s" for a string, "n" for a name, or "k" plus the kind
 * number, so a whole text can be compared as one string. The tests cover numeral suffixes and
 * errors, the rounding of float literals, operators and keywords, string interning across the
 * table's limit, and positions. MatchingBracket is checked against a depth scan written
 * independently here. The splitter cases check where each statement ends and which error it
 * reports.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "script/PWScriptMessages.h"
#include "script/PWScriptTokenizer.h"

namespace {

struct Token {
    int kind;
    int position;
    std::string value;  // int, float or text, as written by Describe
};

// "%g" keeps values short: 100000 prints as "f100000" and 0.5 as "f0.5". Strings and names print
// their interned text after the prefix.
std::string Describe(const PWScriptTokenList &t, int i)
{
    char buf[64];
    switch (t.Kind(i)) {
    case kPWTokenInt:
        snprintf(buf, sizeof buf, "i%d", t.IntOf(i));
        return buf;
    case kPWTokenFloat:
        snprintf(buf, sizeof buf, "f%g", (double)t.FloatOf(i));
        return buf;
    case kPWTokenString:
    case kPWTokenIdentifier:
        return std::string(t.Kind(i) == kPWTokenString ? "s" : "n") + t.StringOf(i)->Text();
    default:
        snprintf(buf, sizeof buf, "k%d", t.Kind(i));
        return buf;
    }
}

// Tokenizes the whole text from offset 0 and checks that success equals ok. On failure, the tokens
// read before the error still appear in the result. plainKind sets how an unsuffixed number reads:
// with 3, "2" becomes "f2" while "2L" stays "i2".
std::string Tokens(const char *text, int plainKind = kPWTokenInt, bool ok = true)
{
    PWScriptTokenList t;
    PWScriptMessageList m;
    EXPECT_EQ(ok, PWScriptTokenize(&t, text, -1, 0, &m, plainKind)) << text;
    std::string out;
    for (int i = 0; i < t.Count(); ++i)
        out += (i ? " " : "") + Describe(t, i);
    return out;
}

}  // namespace

// In these cases an L suffix makes an int ("1.5L" gives i1), and at most two Ls are taken ("2LLL"
// gives i2 then the name L). "1e-5" splits into the float 1, a minus and 5. A char literal packs
// its bytes: 'ab' gives 97*256+98 = 24930, and an unknown escape gives 0.
TEST(ScriptTokenizer, NumbersAndSuffixes)
{
    struct Case {
        const char *text;
        const char *tokens;
        int plainKind;
    } cases[] = {
        {"1.5f", "f1.5", 1},           {"2L 2UL 2LL 2ul", "i2 i2 i2 i2", 1}, {"1.5L", "i1", 1},
        {"1e5", "f100000", 1},         {"1e-5", "f1 k33 i5", 1},           {"0x1F 0XfF", "i31 i255", 1},
        {"2 2L", "f2 i2", 3},          {"7 .5 3.", "i7 f0.5 f3", 1},       {"2.5d+1D", "f2.5 k32 f1", 1},
        {"2LLL", "i2 nL", 1},          {"1_a", "i1 n_a", 1},                {"0x", "i0", 1},            {"0x1Fg", "i31 ng", 1},
        {"'ab' 'a'", "i24930 i97", 1}, {"'\\n' '\\q'", "i10 i0", 1},          {"'\\''", "i39", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.tokens, Tokens(c.text, c.plainKind)) << c.text;

    // A float literal is the float nearest to its text, with one rounding.
    const struct { const char *text; float value; } floats[] = {
        {"667.2e8", 667.2e8f}, {"667.2e8f", 667.2e8f}, {"3.4028235e38", 3.4028235e38f}, {"1e39", HUGE_VALF},
        {"0.0000000000000000000000000000000000000000000014", 1.4e-45f}, {"16777217.0", 16777216.0f},
        {"0.1", 0.1f},
        // Above halfway between 1 and the next float by less than half a
        // double's step: a double read first would be the tie, then go to even.
        {"1.00000005960464477539062500000001", 1.00000012f},
    };
    // The float comparisons are exact. "1e39" overflows to infinity, and "16777217.0" lies halfway
    // between two floats, so it rounds to the even one, 16777216.
    for (const auto &f : floats) {
        PWScriptTokenList t;
        ASSERT_TRUE(PWScriptTokenize(&t, f.text, -1, 0, nullptr, 1));
        ASSERT_EQ(kPWTokenFloat, t.Kind(0));
        EXPECT_EQ(f.value, t.FloatOf(0)) << f.text;
    }

    // A letter that cannot continue a numeral gives exactly one message, code 10, at that letter's
    // position. In "1.5e3k", for example, that is position 5.
    for (const char *bad : {"1x", "9q", "12z", "1.5e3k", "0.x"}) {
        PWScriptTokenList t;
        PWScriptMessageList m;
        EXPECT_FALSE(PWScriptTokenize(&t, bad, -1, 0, &m, 1)) << bad;
        ASSERT_EQ(1, m.Count(7));
        EXPECT_EQ(10, m.Message(1)->code);
        const char *letter = bad + m.Message(1)->position;
        EXPECT_EQ(std::string("Error: '") + *letter + "' is an invalid numeral character", m.Message(1)->text.Text());
    }
    // The tokens read before the bad numeral stay.
    PWScriptTokenList t;
    // Only "a" and "+" stay. The numeral that failed is not kept as a token.
    PWScriptTokenize(&t, "a + 9q", -1, 0, nullptr, 1);
    EXPECT_EQ(2, t.Count());
}

TEST(ScriptTokenizer, WordsOperatorsAndStrings)
{
    // Keywords are case-sensitive: "else" is k9, but "Else" and "elsewhere" are plain names. "::"
    // is a single token.
    EXPECT_EQ("nelsewhere k9 nElse k113 k114 k115 k116 k8 k20", Tokens("elsewhere else Else void int string float :: asm"));
    EXPECT_EQ("k67 k68 k69 k70 k71 k72 k73 k81 k82 k65 k66 k38 k39 k48 k49 k50 k51 k36",
              Tokens("<= >= == != && || ^^ << >> < > = ! ^ & | ~ \\"));
    // "$", "@" and the byte 0x80 all come out as k255.
    EXPECT_EQ("k96 k97 k98 k99 k100 k101 k102 k103 k104 k255 k255 k255", Tokens("(){}[];:,$@\x80"));
    // A backslash escapes exactly the next byte: "C:\\" ends at its quote.
    EXPECT_EQ("sC:\\ k104 sx", Tokens("\"C:\\\\\", \"x\""));
    EXPECT_EQ("sa\"b\tc", Tokens("\"a\\\"b\\tc\""));
    // An unclosed string still yields its text, and the tokenize call still succeeds.
    EXPECT_EQ("sopen", Tokens("\"open"));
    // One interned string per distinct text.
    PWScriptTokenList t;
    ASSERT_TRUE(PWScriptTokenize(&t, "abc \"abc\" abc x", -1, 0, nullptr, 1));
    EXPECT_EQ(t.StringOf(0), t.StringOf(1));
    EXPECT_EQ(t.StringOf(0), t.StringOf(2));
    EXPECT_NE(t.StringOf(0), t.StringOf(3));
    EXPECT_EQ(0, t.Position(0));
    EXPECT_EQ(4, t.Position(1));
    // An index outside the list yields null for StringOf and 0 for Kind and Position.
    EXPECT_EQ(nullptr, t.StringOf(99));
    EXPECT_EQ(0, t.Kind(-1));
    EXPECT_EQ(0, t.Position(4));

    // A start offset keeps positions absolute.
    ASSERT_TRUE(PWScriptTokenize(&t, "skip;  y", 8, 5, nullptr, 1));
    ASSERT_EQ(1, t.Count());
    EXPECT_EQ(7, t.Position(0));
}

TEST(ScriptTokenizer, QueriesOverBrackets)
{
    PWScriptTokenList t;
    //                            0 1 2 3 4 5 6 7 8 9 10 11 12 13 14
    ASSERT_TRUE(PWScriptTokenize(&t, "f ( a [ 1 , 2 ] , { b } ) ; while", -1, 0, nullptr, 1));
    // MatchingBracket returns a non-bracket's own index, and returns -1 when the partner lies
    // beyond the limit given.
    EXPECT_EQ(12, t.MatchingBracket(1));
    EXPECT_EQ(7, t.MatchingBracket(3));
    EXPECT_EQ(11, t.MatchingBracket(9));
    EXPECT_EQ(4, t.MatchingBracket(4));
    EXPECT_EQ(-1, t.MatchingBracket(1, 11));
    // Starting at "a" (index 2), the comma at 5 sits inside the "[" opened at 3, so the first
    // comma at the starting depth is the one at 8.
    EXPECT_EQ(8, t.FindAtDepth(2, kPWTokenComma, kPWTokenComma));
    EXPECT_EQ(13, t.FindAtDepth(0, kPWTokenSemicolon, kPWTokenComma));
    EXPECT_EQ(5, t.FindKind(0, kPWTokenComma));
    EXPECT_EQ(-1, t.FindKind(9, kPWTokenComma, 11));
    EXPECT_EQ(5, t.SourceLength(14));
    EXPECT_EQ(1, t.SourceLength(0));
    EXPECT_EQ(1, t.SourceLength(4));

    ASSERT_TRUE(PWScriptTokenize(&t, "longname <= \"str\" 1.5 ::", -1, 0, nullptr, 1));
    EXPECT_EQ(8, t.SourceLength(0));
    EXPECT_EQ(2, t.SourceLength(1));
    EXPECT_EQ(1, t.SourceLength(2));
    EXPECT_EQ(2, t.SourceLength(4));
    // IntOf on the float 1.5 gives 1. IntOf on a name and FloatOf on a string both give 0.
    EXPECT_EQ(1, t.IntOf(3));
    EXPECT_FLOAT_EQ(1.5f, t.FloatOf(3));
    EXPECT_EQ(0, t.IntOf(0));
    EXPECT_EQ(0.0f, t.FloatOf(2));
}

// The depth scan that matching brackets must agree with, counted here afresh.
int ScanForPartner(const PWScriptTokenList &t, int index, int to)
{
    // A token that is not an opening bracket is its own partner, which is what the test at index 4
    // expects.
    const int open = t.Kind(index);
    if (open != kPWTokenOpenParen && open != kPWTokenOpenBrace && open != kPWTokenOpenBracket)
        return index;
    // A limit outside the list means the last token.
    if (to < 0 || to >= t.Count())
        to = t.Count() - 1;
    // The three bracket pairs are counted separately, and the opening token itself adds the first
    // 1. This relies on each close kind being its open kind plus 1, with the pairs in the order
    // paren, brace, bracket: (k - kPWTokenOpenParen) / 2 picks the pair, and an odd offset means a
    // close. In "{(})", the "}" at 2 comes while the paren depth is still 1, so the scan goes on
    // and ends with -1.
    int depth[3] = {0, 0, 0};
    for (int i = index; i <= to; ++i) {
        const int kind = t.Kind(i);
        if (kind >= kPWTokenOpenParen && kind <= kPWTokenCloseBracket)
            depth[(kind - kPWTokenOpenParen) / 2] += (kind - kPWTokenOpenParen) % 2 ? -1 : 1;
        if (kind == open + 1 && !depth[0] && !depth[1] && !depth[2])
            return i;
    }
    return -1;
}

TEST(ScriptTokenizer, MatchingBracketsAgreeWithTheDepthScan)
{
    // Nested, unclosed, crossed and stray brackets, with every limit.
    std::vector<std::string> texts = {"((a)[b]{c(d)})", "((x)", "{(})", "a)(b", "[(])", "(((", ")))", "({[]})]"};
    // A fixed seed makes this linear congruential generator produce the same 300 texts of 12
    // characters on every run.
    uint32_t seed = 12345;
    for (int n = 0; n < 300; ++n) {
        std::string text;
        for (int k = 0; k < 12; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += "()[]{}x"[(seed >> 16) % 7];
        }
        texts.push_back(text);
    }
    PWScriptTokenList t;
    for (const std::string &text : texts) {
        ASSERT_TRUE(PWScriptTokenize(&t, text.c_str(), -1, 0, nullptr, 1));
        // Every token is checked against every limit from -1 to Count, so both out-of-range limits
        // are covered.
        for (int i = 0; i < t.Count(); ++i)
            for (int to = -1; to <= t.Count(); ++to)
                ASSERT_EQ(ScanForPartner(t, i, to), t.MatchingBracket(i, to)) << text << " at " << i << " to " << to;
    }
    // A numeral error keeps the tokens read so far, open brackets without partner.
    EXPECT_FALSE(PWScriptTokenize(&t, "( [ 1q", -1, 0, nullptr, 1));
    ASSERT_EQ(2, t.Count());
    EXPECT_EQ(-1, t.MatchingBracket(0));
    EXPECT_EQ(-1, t.MatchingBracket(1));
}

TEST(ScriptTokenizer, InternedTextsAcrossResets)
{
    PWScriptTokenList t;
    ASSERT_TRUE(PWScriptTokenize(&t, "name \"name\" other name", -1, 0, nullptr, 1));
    EXPECT_EQ(t.StringOf(0), t.StringOf(1));
    EXPECT_EQ(t.StringOf(0), t.StringOf(3));
    EXPECT_NE(t.StringOf(0), t.StringOf(2));
    EXPECT_STREQ("other", t.StringOf(2)->Text());
    // Past the table's limit the next statement starts a new table: every
    // name must still read back as itself.
    std::string many;
    for (int k = 0; k < 5000; ++k)
        many += "n" + std::to_string(k) + " ";
    ASSERT_TRUE(PWScriptTokenize(&t, many.c_str(), -1, 0, nullptr, 1));
    EXPECT_STREQ("n4999", t.StringOf(4999)->Text());
    // The second round runs on the table state the first round left behind.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(PWScriptTokenize(&t, "name n7 \"n7\" name", -1, 0, nullptr, 1));
        EXPECT_STREQ("name", t.StringOf(0)->Text());
        EXPECT_STREQ("n7", t.StringOf(1)->Text());
        EXPECT_EQ(t.StringOf(1), t.StringOf(2));
        EXPECT_EQ(t.StringOf(0), t.StringOf(3));
    }
}

TEST(ScriptTokenizer, SourceSizeLimit)
{
    // A text of exactly kPWScriptMaxSource bytes is refused with one code-9 message, while one
    // byte fewer is accepted.
    std::string big(kPWScriptMaxSource, ' ');
    PWScriptTokenList t;
    PWScriptMessageList m;
    EXPECT_FALSE(PWScriptTokenize(&t, big.c_str(), (int)big.size(), 0, &m, 1));
    ASSERT_EQ(1, m.Count(7));
    EXPECT_EQ(9, m.Message(1)->code);
    EXPECT_TRUE(PWScriptTokenize(&t, big.c_str(), (int)big.size() - 1, 0, &m, 1));
}

// The end returned lies just past the statement's last ';'. Following empty statements are
// absorbed: in "x = 1; ; ;  y" the end is 10, just past the third ';'. A closing brace at depth
// zero also ends a statement, and a ';' inside a string or char literal does not. An unbalanced
// bracket gives code 17 at the ';' or at the stray closer. A text with no end gives code 11 at its
// last byte.
TEST(ScriptSplitter, StatementEnds)
{
    struct Case {
        const char *text;
        int end;
        int code;
        const char *argument;
        int position;
    } cases[] = {
        {"x = 1; ; ;  y", 10, 0, "", 0},
        {"f() { a; b; } g();", 13, 0, "", 0},
        {"a = {1, 2};b", 11, 0, "", 0},
        {"s = \"};\"; t", 9, 0, "", 0},
        {"c = ';'; t", 8, 0, "", 0},
        {"s = \"\\\";\"; t", 10, 0, "", 0},
        {"a = (b;", -1, 17, "')'", 6},
        {"a = [b;", -1, 17, "']'", 6},
        {"a = b);", -1, 17, "'('", 5},
        {"a = b];", -1, 17, "'['", 5},
        {"a }", -1, 17, "'{'", 2},
        {"x = 1", -1, 11, "", 4},
        {"f() { a;", -1, 11, "", 7},
        {"s = \"abc;", -1, 11, "", 8},
    };
    for (const Case &c : cases) {
        PWScriptMessageList m;
        EXPECT_EQ(c.end, PWScriptSplitStatements(c.text, -1, 0, &m)) << c.text;
        if (!c.code) {
            EXPECT_EQ(0, m.Count(7)) << c.text;
            continue;
        }
        ASSERT_EQ(1, m.Count(7)) << c.text;
        EXPECT_EQ(c.code, m.Message(1)->code) << c.text;
        EXPECT_EQ(c.position, m.Message(1)->position) << c.text;
        if (c.code == 17) {
            EXPECT_EQ(std::string("Error: ") + c.argument + " expected", m.Message(1)->text.Text());
        }
    }
    // A start inside the text, and a warning already in the list does not stop it.
    PWScriptMessageList m;
    // A list already holding a code-46 message does not stop the split from position 2; "a; b = 2
    // ;c;" ends at 10, just past the ';' at 9.
    m.Add(46, 0, 1);
    EXPECT_EQ(10, PWScriptSplitStatements("a; b = 2 ;c;", -1, 2, &m));
    // With a code-2 message already in the list, the split answers -1 even for a valid text and
    // adds no message, so the count stays at 2.
    m.Add(2, 0, 1);
    EXPECT_EQ(-1, PWScriptSplitStatements("a;", -1, 0, &m));
    EXPECT_EQ(2, m.Count(7));
}
