// A compile that runs out of memory: whichever allocation is refused, the
// compile answers failure with a message, gives back all it took and the host
// lives on; once nothing is refused it compiles again.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "framework/files/PWFileStream.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptContext.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptProject.h"
#include "tests/framework/files/scratch_folder.h"
#include "tests/tools/pwfailingnew.h"
#include "tests/tools/pwleaks.h"

namespace {

// Every stage has work: comments, macros, an include, globals, functions,
// loops, strings, a switch and labels.
const char kInclude[] = "// included\nint twice(int v) { return v * 2; }\n";
const char kProgram[] =
    "/* a program */\n"
    "#define LIMIT 4\n"
    "#include \"twice.pws\"\n"
    "int counter = 3;\n"
    "string label = \"a\" \"b\";\n"
    "float scale(float x, int n) { float s = x; while (n > 0) { s = s * 1.5; n = n - 1; } return s; }\n"
    "void main() {\n"
    "  int i = 0; int total = 0;\n"
    "  while (i < LIMIT) { total = total + twice(i) + counter; i = i + 1; }\n"
    "  switch (total) { case 1: total = 2; break; default: total = 3; }\n"
    "  if (total > 2 && scale(1.0, 2) > 1.0) { label = \"c\"; }\n"
    "  exit(total);\n"
    "}\n";

// Calls whose arguments outgrow a node's first room for children (at 5 and
// at 11), one of them converted to float as an argument, and statements of
// every kind around expressions.
const char kCalls[] =
    "int f(int a, int b, int c, int d, int e) { return a; }\n"
    "int g(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k) { return k; }\n"
    "float h(float x) { return x; }\n"
    "void main() { exit(f(1, 1, 1, 1, 1) + g(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11) + h(f(1, 2, 3, 4, 5))); }\n";
const char kStatements[] =
    "int twice(int v) { return v * 2; }\n"
    "void main() {\n"
    "  int i; int j; i = 1, j = 2;\n"
    "  if (i < j) i = twice(i); else j = 0;\n"
    "  while (i < 5) { i = i + 1; }\n"
    "  switch (j) { case 2: j = 3; break; default: j = 4; }\n"
    "  i = i + 1; j = j + 1; i = i - 1; j = j - 1; i = i * 1; j = j * 1;\n"
    "  done: exit(i + j);\n"
    "}\n";
// Refused at every allocation, though it never compiles: the call's empty
// last argument is its fifth child.
const char kTrailingComma[] =
    "int f(int a, int b, int c, int d, int e) { return a; }\n"
    "void main() { exit(f(1, 1, 1, 1, )); }\n";

class Loader : public PWScriptIncludeLoader {
public:
    PWErrorCode Load(const char *name, int length, PWString *text, int32_t *kind) override
    {
        if (std::string(name, (size_t)length) != "twice.pws")
            return kPWErrFileNotFound;
        *text = kInclude;
        *kind = kPWIncludeWithComments;
        return 0;
    }
};

class CompileOutOfMemory : public PWScratchFolderTest {
protected:
    CompileOutOfMemory() : PWScratchFolderTest("compile_oom_") {}
    void SetUp() override
    {
        PWScratchFolderTest::SetUp();
        PWScriptInit();
    }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }
};

struct Outcome {
    bool ok = false;
    int32_t errors = 0;
    std::string texts;  // every message's code and text
    PWString code;      // linked, when it compiled
};

// The message list is the caller's, made before the compile starts.
bool CompileAndLink(const char *program, PWScriptMessageList *messages, PWString *code)
{
    PWScriptSourceRecord source;
    source.text = program;
    source.name = "main.pws";
    Loader loader;
    PWScriptLinker linker;
    return PWScriptCompile(&source, nullptr, &loader, messages, &linker) && linker.Link(code, messages) == 0;
}

// Compiles with the n-th allocation and those after it refused (0: none).
Outcome Attempt(const char *program, int64_t n, bool *refused)
{
    Outcome outcome;
    PWScriptMessageList messages;
    outcome.ok = pwtest::RunFailingFrom(n, refused, [&] { return CompileAndLink(program, &messages, &outcome.code); });
    outcome.errors = messages.ErrorCount();
    for (int32_t i = 1; i <= messages.MessageCount(); ++i)
        outcome.texts += std::to_string(messages.Message(i)->code) + " " + messages.Message(i)->text.Text() + "\n";
    return outcome;
}

Outcome Compiled(const char *program)
{
    bool refused = false;
    return Attempt(program, 0, &refused);
}

// A compile with allocations refused either did without them (a room
// reserved ahead of need) and made the very same code, or failed and said
// that memory ran out; a program that never compiles fails all the same.
void ExpectSoundOutcome(const Outcome &outcome, const Outcome &clean, int64_t n)
{
    if (!clean.ok) {
        EXPECT_FALSE(outcome.ok) << "allocation " << n;
        EXPECT_GT(outcome.errors, 0) << "allocation " << n;
        return;
    }
    if (outcome.ok) {
        EXPECT_EQ(0, outcome.errors) << "allocation " << n;
        EXPECT_TRUE(outcome.code.Equals(clean.code.Text(), clean.code.Length())) << "allocation " << n;
        return;
    }
    EXPECT_GT(outcome.errors, 0) << "allocation " << n;
    EXPECT_NE(std::string::npos, outcome.texts.find("1 Allocation failed")) << "allocation " << n << "\n"
                                                                            << outcome.texts;
}

TEST_F(CompileOutOfMemory, EveryRefusedAllocationFailsTheCompileWithAMessageAndLeaksNothing)
{
    const struct {
        const char *program;
        bool compiles;
    } cases[] = {{kProgram, true}, {kCalls, true}, {kStatements, true}, {kTrailingComma, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        const Outcome clean = Compiled(c.program);
        ASSERT_EQ(c.compiles, clean.ok) << clean.texts;
        ASSERT_EQ(c.compiles, !clean.code.IsEmpty());
        ASSERT_FALSE(pwtest::Leaked());
        bool refused = true;
        int64_t n = 1, failures = 0;
        for (; refused; ++n) {
            const Outcome outcome = Attempt(c.program, n, &refused);
            ExpectSoundOutcome(outcome, clean, n);
            EXPECT_FALSE(pwtest::Leaked()) << "allocation " << n;
            failures += outcome.ok ? 0 : 1;
            if (::testing::Test::HasFailure())
                return;
        }
        EXPECT_GT(failures, 20);  // the sweep did reach the compile's allocations
        const Outcome again = Compiled(c.program);
        ASSERT_EQ(c.compiles, again.ok) << again.texts;
        EXPECT_TRUE(again.code.Equals(clean.code.Text(), clean.code.Length()));
    }
}

// A big text of long sums, sampled: the trees of such a statement are what
// exhausts memory first.
TEST_F(CompileOutOfMemory, LongSumsFailWithAMessageAtAnyPoint)
{
    std::string program = "void main() {\n  int x;\n";
    for (int line = 0; line < 40; ++line) {
        program += "  x = 1";
        for (int k = 0; k < 60; ++k)
            program += " + 1";
        program += ";\n";
    }
    program += "  exit(x);\n}\n";
    const Outcome clean = Compiled(program.c_str());
    ASSERT_TRUE(clean.ok) << clean.texts;
    bool refused = true;
    for (int64_t n = 1; refused; n = n * 3 / 2 + 1) {
        const Outcome outcome = Attempt(program.c_str(), n, &refused);
        ExpectSoundOutcome(outcome, clean, n);
        EXPECT_FALSE(pwtest::Leaked()) << "allocation " << n;
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_TRUE(Compiled(program.c_str()).ok);
}

TEST_F(CompileOutOfMemory, ProjectUnitFailsWithAMessageAndCompilesLater)
{
    Make("unit.pws", std::string("#define LIMIT 2\n") + kInclude + "void main() { exit(twice(LIMIT)); }\n");
    PWScriptProject project;
    ASSERT_EQ(1, project.AddFile(Spec("unit.pws")));
    bool refused = true;
    for (int64_t n = 1; refused; ++n) {
        PWScriptMessageList messages;
        const PWErrorCode err =
            pwtest::RunFailingFrom(n, &refused, [&] { return project.CompileUnit(1, &messages); });
        if (!refused)
            break;
        // Reading may answer the failure itself; past it, messages do.
        const bool answered = err == kPWErrAllocationFailed || messages.HasErrors();
        EXPECT_TRUE(answered) << "allocation " << n;
        EXPECT_NE(kPWSourceCompiled, project.Source(1)->state) << "allocation " << n;
        project.ClearAll();
        EXPECT_FALSE(pwtest::Leaked()) << "allocation " << n;
        if (::testing::Test::HasFailure())
            break;
    }
    PWScriptMessageList messages;
    EXPECT_EQ(0, project.CompileUnit(1, &messages));
    EXPECT_EQ(kPWSourceCompiled, project.Source(1)->state);
    EXPECT_FALSE(messages.HasErrors());
}

}  // namespace
