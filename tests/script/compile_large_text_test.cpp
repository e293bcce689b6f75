// Texts bigger than any one allocation may be: each step of the front end
// that cannot make its output fails the compile with a message, rather than
// going on with an empty or shortened text. The test runs with the address
// sanitizer refusing blocks above 2 MB (see CMakeLists.txt); the texts are
// 3 MB and lie outside the heap, borrowed by the source records.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "script/PWScriptBuiltins.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptPreprocessor.h"
#include "script/PWScriptProject.h"
#include "tests/tools/pwleaks.h"

#if defined(__SANITIZE_ADDRESS__)
#define PW_REFUSES_BIG_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PW_REFUSES_BIG_BLOCKS 1
#endif
#endif

namespace {

constexpr int32_t kTextBytes = 3 << 20;
char gText[kTextBytes + 1];

// gText filled with the line repeated, between head and tail.
void Fill(const std::string &head, const char *line, const std::string &tail)
{
    const size_t n = strlen(line);
    memcpy(gText, head.data(), head.size());
    size_t at = head.size();
    while (at + n + tail.size() <= (size_t)kTextBytes) {
        memcpy(gText + at, line, n);
        at += n;
    }
    memset(gText + at, ' ', (size_t)kTextBytes - tail.size() - at);
    memcpy(gText + kTextBytes - tail.size(), tail.data(), tail.size());
    gText[kTextBytes] = 0;
}

std::string Texts(const PWScriptMessageList &messages)
{
    std::string out;
    for (int32_t i = 1; i <= messages.MessageCount(); ++i)
        out += std::to_string(messages.Message(i)->code) + " " + messages.Message(i)->text.Text() + "\n";
    return out;
}

class CompileLargeText : public ::testing::Test {
protected:
    void SetUp() override
    {
#if !defined(PW_REFUSES_BIG_BLOCKS)
        GTEST_SKIP() << "needs the address sanitizer's limit on one allocation";
#endif
        PWScriptInit();
    }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }
};

TEST_F(CompileLargeText, StrippingThatCannotHoldItsOutputFails)
{
    Fill("// one comment\n", "x = 1;\n", "");
    PWString input;
    input.Borrow(gText, kTextBytes);
    PWString output;
    PWScriptMessageList messages;
    EXPECT_FALSE(PWScriptStripComments(input, &output, &messages));
    EXPECT_EQ("1 Allocation failed\n", Texts(messages));
}

// Each stage given a text it cannot hold a copy of: the compile fails and
// says why, never answers true with what it lost.
TEST_F(CompileLargeText, EveryStageFailsTheCompileWithAMessage)
{
    const struct {
        int32_t stage;
        const char *head, *line, *tail;
    } cases[] = {
        {1, "void main() { // one comment\n", "  x = 1;\n", "}\n"},
        {2, "void main() {\r", " x = 1;\r", "}\r"},
        // One string token longer than a block may be.
        {3, "void main() { string s = \"", "abcdefgh", "\"; }"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        Fill(c.head, c.line, c.tail);
        PWScriptSourceRecord source;
        source.stage = c.stage;
        source.text.Borrow(gText, kTextBytes);
        source.name = "big.pws";
        PWScriptMessageList messages;
        PWScriptLinker linker;
        EXPECT_FALSE(PWScriptCompile(&source, nullptr, nullptr, &messages, &linker));
        EXPECT_NE(std::string::npos, Texts(messages).find("1 Allocation failed")) << Texts(messages);
    }
}

// A function of more statements than its scope's list can hold: the one
// that finds no room goes back with the rest of the compile.
TEST_F(CompileLargeText, AStatementTheScopeCannotHoldIsGivenBack)
{
    std::string program = "void main() {";
    for (int i = 0; i < 70000; ++i)
        program += " {}";
    program += " }\n";
    PWScriptSourceRecord source;
    source.text = program.c_str();
    source.name = "blocks.pws";
    PWScriptMessageList messages;
    PWScriptLinker linker;
    EXPECT_FALSE(PWScriptCompile(&source, nullptr, nullptr, &messages, &linker));
    EXPECT_EQ("1 Allocation failed\n", Texts(messages));
    EXPECT_FALSE(pwtest::Leaked());
}

}  // namespace
