/*
 * Tests for PWScriptContext, each through the fixture's fresh context. They cover compiling and
 * evaluating expressions by name, number and four-character code, and assignments and functions
 * run on the machine. They check what a failed compile leaves behind, step limits and element
 * caps, caps kept per context across two threads, and reference counts on values shared between
 * threads. They also cover message summaries and identifier search. PWScriptInit runs before every
 * test, and shutdown objects are deleted once, after the whole suite.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "script/PWScriptBuiltins.h"
#include "tests/script/line_sink.h"
#include "script/PWScriptContext.h"
#include "script/PWScriptMessages.h"

namespace {

// Each test gets its own context member, so names compiled or set in one test never reach the
// next.
class ScriptContext : public ::testing::Test {
protected:
    void SetUp() override { PWScriptInit(); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }

    PWScriptContext context;
};


TEST_F(ScriptContext, ExpressionsReadTheCurrentVariables)
{
    ASSERT_TRUE(context.CompileExpression("y", -1, nullptr, "x * 2"));
    // With x never set, the test expects status 0 and a value of 0.0 for y.
    EXPECT_EQ(0, context.Evaluate("y"));
    EXPECT_EQ(0.0, context.GetFloat("y"));
    context.SetFloat("x", 3);
    // x is now 3, so x * 2 gives 6.
    EXPECT_EQ(6.0, context.EvaluateFloat("y"));
    // A variable and an expression may share a name.
    ASSERT_TRUE(context.CompileExpression("q", -1, nullptr, "q + 1"));
    // The expected 2 relies on this first call storing its result in variable q: first 0 + 1 = 1,
    // then 1 + 1 = 2.
    context.EvaluateFloat("q");
    EXPECT_EQ(2.0, context.EvaluateFloat("q"));
    // Unknown names give three different results: an error status, a null value, or 0.0 when
    // looked up by code.
    EXPECT_EQ(kPWErrFileNotFound, context.Evaluate("nothing"));
    EXPECT_EQ(nullptr, context.EvaluateValue("nothing"));
    EXPECT_EQ(0.0, context.EvaluateFloatByCode('none'));

    // Numbered names: a letter and 0-99; 100 names nothing.
    ASSERT_TRUE(context.CompileExpression("a7", -1, nullptr, "7"));
    ASSERT_TRUE(context.CompileExpression("a42", -1, nullptr, "42"));
    ASSERT_NE(nullptr, context.EvaluateNumberedValue('a', 7));
    EXPECT_EQ(7.0, context.EvaluateNumberedValue('a', 7)->GetElement(0, 0));
    EXPECT_EQ(42.0, context.EvaluateNumberedValue('a', 42)->GetElement(0, 0));
    // 142 is past the 0-99 range, so the lookup comes back null even though a42 exists.
    EXPECT_EQ(nullptr, context.EvaluateNumberedValue('a', 142));

    // By four-character code.
    ASSERT_TRUE(context.CompileExpression('Abcd', nullptr, PWString("x + 0.5")));
    // x is still 3 from above, so 3 + 0.5 = 3.5.
    EXPECT_EQ(3.5, context.EvaluateFloatByCode('Abcd'));
    EXPECT_TRUE(context.HasVariable("Abcd"));

    // false keeps the variable y and drops only its expression; the true below also removes the
    // variable.
    context.RemoveExpression("y", false);
    EXPECT_EQ(kPWErrFileNotFound, context.Evaluate("y"));
    EXPECT_TRUE(context.HasVariable("y"));
    context.RemoveExpression("Abcd", true);
    EXPECT_FALSE(context.HasVariable("Abcd"));

    // Clear drops variables and expressions alike.
    context.Clear();
    EXPECT_FALSE(context.HasVariable("x"));
    EXPECT_EQ(kPWErrFileNotFound, context.Evaluate("q"));
}

TEST_F(ScriptContext, CompileErrorsLeaveNothingUnderTheName)
{
    context.SetFloat("w", 5);
    ASSERT_TRUE(context.CompileExpression("w", -1, nullptr, "1"));
    PWScriptMessageList messages;
    // w already holds an expression and a variable, so the test shows what the failed compile
    // leaves under that name.
    EXPECT_FALSE(context.CompileExpression("w", -1, &messages, "3 +* ("));
    EXPECT_TRUE(messages.HasErrors());
    EXPECT_TRUE(context.HasVariable("w"));
    // The variable survives but reads 0.0, not the 5 set above, and the earlier expression is gone
    // as well.
    EXPECT_EQ(0.0, context.GetFloat("w"));
    EXPECT_FALSE(context.HasExpression("w"));
    EXPECT_EQ(kPWErrFileNotFound, context.Evaluate("w"));

    // Without a list the messages go nowhere, and the result is the same.
    EXPECT_FALSE(context.CompileExpression("v", -1, nullptr, ")"));
    EXPECT_FALSE(context.HasExpression("v"));

    // A failed function compile keeps the older function.
    ASSERT_TRUE(context.CompileFunction("f", "void main() { setenv(\"r\", 4); exit(0); }", 1, nullptr, nullptr));
    messages.Clear();
    EXPECT_FALSE(context.CompileFunction("f", "void main() { undeclared(); }", 1, nullptr, &messages));
    EXPECT_TRUE(messages.HasErrors());
    // The older function still runs and sets r to 4, the value its text passes to setenv.
    EXPECT_EQ(0, context.RunFunction("f"));
    EXPECT_EQ(4.0, context.GetFloat("r"));
}

TEST_F(ScriptContext, AssignmentsRunOnTheMachine)
{
    context.SetFloat("x", 0.5);
    context.SetFloat("y", 2);
    PWScriptMessageList messages;
    ASSERT_TRUE(context.CompileAssignment("z", &messages, "sin(x) + y")) << messages.MessageCount();
    // Compiling only builds the program; z stays 0 until RunFunction executes it.
    EXPECT_EQ(0.0, context.GetFloat("z"));
    EXPECT_EQ(0, context.RunFunction("z"));
    EXPECT_NEAR(sin(0.5) + 2, context.GetFloat("z"), 1e-6);
    EXPECT_EQ(kPWErrFileNotFound, context.RunFunction("never"));
    EXPECT_FALSE(context.CompileAssignment("bad", &messages, "x +"));
    EXPECT_FALSE(context.HasFunction("bad"));
    // A failed assignment registers no function and stores no value.
    EXPECT_EQ(0.0, context.GetFloat("bad"));

    // Stages: raw text with comments, and already preprocessed text.
    ASSERT_TRUE(context.CompileFunction("s1", "// c\nvoid main() { setenv(\"k\", 1); exit(0); }", 1, nullptr, nullptr));
    ASSERT_TRUE(context.CompileFunction("s3", "void main() { setenv(\"k\", 3); exit(0); }", 3, nullptr, nullptr));
    EXPECT_EQ(0, context.RunFunction("s1"));
    EXPECT_EQ(1.0, context.GetFloat("k"));
    EXPECT_EQ(0, context.RunFunction("s3"));
    EXPECT_EQ(3.0, context.GetFloat("k"));
}

TEST_F(ScriptContext, TheAssignmentProgramText)
{
    // The same text compiled by hand stores the same value as the assignment.
    context.SetFloat("x", 0.25);
    context.SetFloat("y", 1);
    // This text is the one the assignment below is expected to produce, and EXPECT_EQ on doubles
    // demands bit-identical results.
    ASSERT_TRUE(context.CompileFunction(
        "byHand", "void main() { setenv( \"z\",sin(getenv_f(\"x\")) + getenv_f(\"y\"));  }", 3, nullptr, nullptr));
    ASSERT_EQ(0, context.RunFunction("byHand"));
    const double byHand = context.GetFloat("z");
    ASSERT_TRUE(context.CompileAssignment("z", nullptr, "sin(x) + y"));
    ASSERT_EQ(0, context.RunFunction("z"));
    EXPECT_EQ(byHand, context.GetFloat("z"));
}

TEST_F(ScriptContext, BudgetAndElementCapStopRunawayWork)
{
    EXPECT_EQ(kPWScriptContextStepLimit, context.StepLimit());
    EXPECT_EQ(kPWScriptContextElementCap, context.ElementCap());
    ASSERT_TRUE(context.CompileFunction("loop", "void main() { while (1) { } }", 1, nullptr, nullptr));
    // With only 10000 steps, the endless loop is cut off: the run fails and the machine reports
    // the step limit.
    context.SetStepLimit(10000);
    EXPECT_EQ(kPWErrFailed, context.RunFunction("loop"));
    EXPECT_EQ(kPWVMStepLimit, context.Machine().Status());

    // The process-wide cap is saved so the test can check that each run puts it back.
    const int64_t processCap = PWScriptValue::ElementCap();
    ASSERT_TRUE(context.CompileFunction("big", "void main() { setenv(\"b\", vector(100000000, 1.0)); exit(0); }", 1,
                                        nullptr, nullptr));
    // 100000000 elements exceed the default cap, so the machine stops with out-of-memory rather
    // than allocating.
    EXPECT_EQ(kPWErrFailed, context.RunFunction("big"));
    EXPECT_EQ(kPWVMOutOfMemory, context.Machine().Status());
    EXPECT_EQ(processCap, PWScriptValue::ElementCap()) << "the process-wide cap comes back";
    context.SetElementCap(1000);
    ASSERT_TRUE(context.CompileFunction("mid", "void main() { setenv(\"b\", vector(5000, 1.0)); exit(0); }", 1,
                                        nullptr, nullptr));
    // 5000 elements exceed a cap of 1000 and the run fails; after the cap is raised to 10000, the
    // same compiled function succeeds.
    EXPECT_EQ(kPWErrFailed, context.RunFunction("mid"));
    context.SetElementCap(10000);
    EXPECT_EQ(0, context.RunFunction("mid"));

    // Formulas evaluated on trees stay under the cap too.
    std::vector<float> floats(5000, 1.0f);
    PWScriptValue stored;
    ASSERT_EQ(0, stored.SetFloats(500, 1, floats.data()));
    // Each of the 500 elements fits under the cap of 1000 set below, so evaluating the tree
    // returns 500.
    context.SetValue("v", stored);
    context.SetElementCap(1000);
    ASSERT_TRUE(context.CompileExpression("e", -1, nullptr, "cols(v * 2 + v)"));
    EXPECT_EQ(500.0, context.EvaluateFloat("e"));
    ASSERT_EQ(0, stored.SetFloats(5000, 1, floats.data()));
    context.SetValue("v", stored);
    // 5000 elements exceed the cap of 1000, so the full-size result must not appear; the test only
    // checks that it is not 5000.
    EXPECT_NE(5000.0, context.EvaluateFloat("e"));
    EXPECT_EQ(processCap, PWScriptValue::ElementCap());
}

// Contexts on two threads at once: each is held to its own cap alone, and
// neither leaves its cap behind for the process.
TEST_F(ScriptContext, ContextsOnTwoThreadsKeepTheirOwnCaps)
{
    const int64_t processCap = PWScriptValue::ElementCap();
    std::vector<float> floats(64, 1.0f);
    PWScriptValue stored;
    ASSERT_EQ(0, stored.SetFloats(64, 1, floats.data()));
    // small is the fixture's context with a cap of 4; large keeps the default cap. 64 elements fit
    // only in large.
    PWScriptContext &small = context, large;
    small.SetElementCap(4);
    for (PWScriptContext *c : {&small, &large}) {
        c->SetValue("v", stored);
        ASSERT_TRUE(c->CompileExpression("e", -1, nullptr, "cols(v * 2 + v)"));
        ASSERT_TRUE(c->CompileFunction("f", "void main() { setenv(\"b\", vector(64, 1.0)); exit(0); }", 1, nullptr,
                                       nullptr));
    }
    // Counts of results that another cap decided.
    auto work = [](PWScriptContext *c, bool fits, int *wrong) {
        for (int i = 0; i < 20000; ++i) {
            *wrong += (c->EvaluateFloat("e") == 64.0) != fits;
            *wrong += (c->RunFunction("f") == 0) != fits;
        }
    };
    int wrongSmall = 0, wrongLarge = 0;
    // large runs on the new thread while small runs on this one, so any cap leaking between them
    // would show as a mismatch.
    std::thread other(work, &large, true, &wrongLarge);
    work(&small, false, &wrongSmall);
    other.join();
    EXPECT_EQ(0, wrongSmall) << "the cap-4 context computed 64 elements";
    EXPECT_EQ(0, wrongLarge) << "the default context was refused 64 elements";
    EXPECT_EQ(processCap, PWScriptValue::ElementCap());
}

// Values handed in turn to contexts on two threads: both count the blocks
// they share behind their callers' backs, and only the last holder frees one.
TEST_F(ScriptContext, AValueGivenToContextsOnTwoThreadsIsFreedOnceByTheLast)
{
    // values[0] holds 64 floats and values[1] holds the six-character string "shared".
    std::vector<float> floats(64, 1.0f);
    PWScriptValue values[2];
    ASSERT_EQ(0, values[0].SetFloats(64, 1, floats.data()));
    values[1].SetString("shared");
    PWScriptContext other;
    for (PWScriptContext *c : {&context, &other})
        ASSERT_TRUE(c->CompileExpression("e", -1, nullptr, "cols(v * 2 + v) + strlen(getenv_s(\"w\"))"));
    // Spin barrier: neither thread starts its loop until both are ready, which maximises overlap
    // on the shared buffers.
    std::atomic<int> ready{0};
    auto work = [&](PWScriptContext *c, int *wrong) {
        ready++;
        while (ready.load() < 2) {
        }
        for (int i = 0; i < 20000; ++i) {
            c->SetValue("v", values[i % 2]);
            c->SetValue("w", values[1]);
            *wrong += c->EvaluateFloat("e") != (i % 2 ? 7.0 : 70.0);
        }
        // Clear releases this context's references, so afterwards only the values array should
        // hold the buffers.
        c->Clear();
    };
    int wrongHere = 0, wrongThere = 0;
    std::thread there(work, &other, &wrongThere);
    work(&context, &wrongHere);
    there.join();
    EXPECT_EQ(0, wrongHere);
    EXPECT_EQ(0, wrongThere);
    // A lost count frees a block early (a use after free) or never.
    EXPECT_EQ(1, values[0].buffer->refCount.load());
    EXPECT_EQ(1, values[1].buffer->refCount.load());
}

TEST_F(ScriptContext, Summary)
{
    // With no messages, the summary returns 0 and writes nothing. With errors, it returns the
    // count, writes a header and indented lines, and still returns the count with a null sink.
    LineSink sink;
    PWScriptMessageList messages;
    EXPECT_EQ(0, PWScriptSummary(&messages, "src", &sink));
    EXPECT_TRUE(sink.lines.empty());
    context.CompileExpression("w", -1, &messages, "3 +");
    const int32_t count = messages.MessageCount();
    ASSERT_GT(count, 0);
    EXPECT_EQ(count, PWScriptSummary(&messages, "src", &sink));
    EXPECT_EQ(count, PWScriptSummary(&messages, "src", nullptr));
    ASSERT_GE(sink.lines.size(), 2u);
    EXPECT_EQ(std::to_string(count) + " message(s) while compiling \"src\":", sink.lines[0]);
    EXPECT_EQ("   ", sink.lines[1].substr(0, 3));
}

TEST_F(ScriptContext, ContainsIdentifier)
{
    // expected is true when name appears as a whole identifier. digits lets trailing digits follow
    // it ("t2"), but a digit before it still fails ("2t"). Underscores count as part of the
    // identifier, and "tt+t" matches at its later standalone t.
    struct Case {
        const char *text, *name;
        bool caseSensitive, digits, expected;
    } cases[] = {
        {"sin(t)", "t", true, false, true},     {"tt", "t", true, false, false},
        {"t2", "t", true, false, false},        {"t2", "t", true, true, true},
        {"2t", "t", true, true, false},         {"_t", "t", true, true, false},
        {"t_", "t", true, true, false},         {"x+T", "t", true, true, false},
        {"x+T", "t", false, true, true},        {"t", "t", true, false, true},
        {"", "t", true, true, false},           {"a.t*3", "t", true, false, true},
        {"tt+t", "t", true, false, true},       {"fft(1)", "FFT", false, true, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, PWContainsIdentifier(c.text, c.name, c.caseSensitive, c.digits))
            << c.text << " / " << c.name;
    // This variant ignores case and, as "T2" shows, accepts trailing digits.
    EXPECT_TRUE(PWContainsIdentifierAnyCase("Sin(T2)", "t"));
}

}  // namespace
