/*
 * Checks PWExprVariables, which keeps each name as a set of versions that fade into one another
 * over time. Each new value or expression is added as a version with a fade length, and reads
 * blend the versions by elapsed time. Once a fade ends, the older versions collapse and their
 * per-version context variables are removed. AdvanceTime moves the clock that fades use and that
 * expressions read as t.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "script/PWExprVariables.h"
#include "script/PWScriptBuiltins.h"
#include "tests/script/line_sink.h"

namespace {

class ExprVariables : public ::testing::Test {
protected:
    // Each test gets fresh script state; the shutdown objects are freed once, after the whole
    // suite.
    void SetUp() override { PWScriptInit(); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }

    // Reads element (0, 0) of the blended value.
    double Value(const char *name) { return vars.GetValue(name)->GetElement(0, 0); }

    PWExprVariables vars;
};

TEST_F(ExprVariables, NeverDefinedReadsAsZero)
{
    EXPECT_EQ(0.0, Value("nothing"));
    // Reading or counting a name defines it with one version, which counts as changed until time
    // advances.
    EXPECT_EQ(1, vars.VersionCount("nothing"));
    EXPECT_EQ(1, vars.VersionCount("other")) << "counting defines it too";
    EXPECT_TRUE(vars.ChangedNow("other"));
    vars.AdvanceTime(0.1);
    EXPECT_FALSE(vars.ChangedNow("other"));
    EXPECT_FALSE(vars.ChangedNow("unknown"));
}

TEST_F(ExprVariables, FadesBlendVersions)
{
    // At time 0.5 a second version fading over 1 begins, weighted (t - 0.5) / 1, so time 0.75
    // gives 2 + 0.25 * 2 = 2.5 and time 1.5 gives 4.
    ASSERT_EQ(0, vars.SetExpression("a", "2", 1));
    vars.AdvanceTime(0.5);
    ASSERT_EQ(0, vars.SetExpression("a", "4 + t * 0", 1));
    EXPECT_EQ(2, vars.VersionCount("a"));
    EXPECT_DOUBLE_EQ(2.0, Value("a")) << "the new version starts at weight 0";
    vars.AdvanceTime(0.25);
    EXPECT_DOUBLE_EQ(2.5, Value("a"));
    vars.AdvanceTime(0.25);
    EXPECT_DOUBLE_EQ(3.0, Value("a")) << "at time 1: the average";
    EXPECT_EQ(2, vars.VersionCount("a"));
    vars.AdvanceTime(0.5);
    EXPECT_DOUBLE_EQ(4.0, Value("a")) << "the fade ends at 1.5";
    vars.AdvanceTime(0.01);
    EXPECT_DOUBLE_EQ(4.0, Value("a"));
    EXPECT_EQ(1, vars.VersionCount("a")) << "collapsed after the fade";
    EXPECT_FALSE(vars.Context().HasVariable("a___$0"));
    EXPECT_TRUE(vars.Context().HasVariable("a___$1"));

    // Twice at the same time with the same fade: only the second remains.
    ASSERT_EQ(0, vars.SetValue("b", 1, 1));
    ASSERT_EQ(0, vars.SetValue("b", 7, 1));
    EXPECT_EQ(1, vars.VersionCount("b"));
    EXPECT_EQ(7.0, Value("b"));
    EXPECT_TRUE(vars.Context().HasVariable("b___$0"));

    // Fade 0 replaces at once; the older version collapses at a later read.
    ASSERT_EQ(0, vars.SetValue("c", 1, 0));
    vars.AdvanceTime(1);
    ASSERT_EQ(0, vars.SetValue("c", 5, 0));
    EXPECT_EQ(5.0, Value("c"));
    vars.AdvanceTime(0.01);
    EXPECT_EQ(5.0, Value("c"));
    EXPECT_EQ(1, vars.VersionCount("c"));

    // A fade ending before the newest one's drops that newest version first.
    ASSERT_EQ(0, vars.SetValue("d", 1, 0));
    vars.AdvanceTime(1);
    ASSERT_EQ(0, vars.SetValue("d", 2, 10));
    vars.AdvanceTime(1);
    ASSERT_EQ(0, vars.SetValue("d", 3, 2));
    EXPECT_EQ(2, vars.VersionCount("d"));
    EXPECT_EQ(3.0, vars.Context().GetFloat("d___$1")) << "the dropped version's serial is taken again";
    vars.AdvanceTime(1);
    EXPECT_DOUBLE_EQ(2.0, Value("d"));
}

TEST_F(ExprVariables, ExpressionsSeeTimeAndRamps)
{
    ASSERT_EQ(0, vars.SetExpression("e", "t * 10", 0));
    vars.AdvanceTime(0.5);
    EXPECT_DOUBLE_EQ(5.0, Value("e"));
    EXPECT_EQ(0, vars.SetExpression("r", "_x + _y", 0));
    const PWScriptValue *r = vars.GetValue("r");
    // _x and _y each span -1 to 1 across a square of kPWExprRampLength, so their sum runs from -2
    // to 2.
    ASSERT_EQ(kPWExprRampLength, r->columns);
    ASSERT_EQ(kPWExprRampLength, r->rows);
    EXPECT_FLOAT_EQ(-2.0f, (float)r->GetElement(0, 0));
    EXPECT_FLOAT_EQ(2.0f, (float)r->GetElement(127, 127));
    // _x now ends at 3, as element 127 shows.
    vars.SetXRange(3);
    ASSERT_EQ(0, vars.SetExpression("x", "_x", 0));
    EXPECT_FLOAT_EQ(3.0f, (float)vars.GetValue("x")->GetElement(127, 0));
    EXPECT_EQ(-1.0f, vars.GetClamped("r", -1, 3)) << "-3 + -1 clamped";

    LineSink sink;
    vars.SetSink(&sink);
    // A compile error returns a positive count, sends the sink a line quoting the name, and leaves
    // the value at 0.
    EXPECT_GT(vars.SetExpression("bad", "1 +", 0), 0);
    ASSERT_FALSE(sink.lines.empty());
    EXPECT_NE(std::string::npos, sink.lines[0].find("\"bad\"")) << sink.lines[0];
    EXPECT_EQ(0.0, Value("bad"));
}

TEST_F(ExprVariables, RandomStaysInRangeAndClamps)
{
    double low = 10, high = -10;
    for (int i = 0; i < 2000; ++i) {
        // A random value replaces the old one without a fade, so one version remains; 2000 draws
        // must reach within 0.1 of both ends.
        vars.SetRandom("r", 2, 4);
        const double x = Value("r");
        low = x < low ? x : low;
        high = x > high ? x : high;
        EXPECT_EQ(1, vars.VersionCount("r"));
    }
    EXPECT_GE(low, 2.0);
    EXPECT_LE(high, 4.0);
    EXPECT_LT(low, 2.1);
    EXPECT_GT(high, 3.9);
    vars.SetValue("k", 5, 0);
    EXPECT_EQ(4.0f, vars.GetClamped("k", 0, 4));
    EXPECT_EQ(6.0f, vars.GetClamped("k", 6, 8));
    EXPECT_EQ(5.0f, vars.GetClamped("k", 0, 8));
    vars.SetExpression("n", "sqrt(-1)", 0);
    EXPECT_EQ(-3.0f, vars.GetClamped("n", -3, 8)) << "NaN reads as the low end";
}

TEST_F(ExprVariables, ColoursBlendInRGB)
{
    PWColor c;
    // An undefined colour reads as black, alpha 1, model 1.
    vars.GetColour("none", &c);
    EXPECT_EQ(0.0f, c.c[0] + c.c[1] + c.c[2]);
    EXPECT_EQ(1.0f, c.alpha);
    EXPECT_EQ(1, c.model);

    ASSERT_EQ(0, vars.SetColourValues("c", 1, 0, 0, false, 0));
    vars.AdvanceTime(1);
    // Pure green in HSL, fading in over 2 s.
    ASSERT_EQ(0, vars.SetColourExpressions("c", "1/3", "1", "0.5 + t * 0", true, 2));
    vars.AdvanceTime(1);
    vars.GetColour("c", &c);
    float green[3];
    PWHSLToRGB(1.0f / 3, 1, 0.5f, green);
    EXPECT_NEAR(0.5 * 1 + 0.5 * green[0], c.c[0], 1e-6);
    EXPECT_NEAR(0.5 * green[1], c.c[1], 1e-6);
    EXPECT_NEAR(0.5 * green[2], c.c[2], 1e-6);
    vars.AdvanceTime(1.5);
    vars.GetColour("c", &c);
    EXPECT_NEAR(green[1], c.c[1], 1e-6);
    EXPECT_EQ(1, vars.VersionCount("c"));
    // After the fade the old colour's component variables are gone.
    EXPECT_FALSE(vars.Context().HasVariable("c___$0r"));
}

}  // namespace
