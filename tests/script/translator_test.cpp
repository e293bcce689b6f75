/*
 * Tests for the expression translator: a table of formulas rewritten by a lowering or case-keeping
 * translator, with optional noise text for rnd( calls. It also compiles a dictionary preset key by
 * key through a subclass that chooses noise and lowering per key, and checks numbered evaluation,
 * which stops at the first missing index. The last test covers the static dictionary helpers and
 * the message summary. Each test starts with PWScriptInit, and the suite deletes the shutdown
 * objects once its last test ends.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "script/PWExpressionTranslator.h"
#include "script/PWScriptBuiltins.h"
#include "tests/script/line_sink.h"
#include "script/PWScriptMessages.h"

namespace {

class ScriptTranslator : public ::testing::Test {
protected:
    // SetUp runs before every test; TearDownTestSuite runs once after the suite's last test.
    void SetUp() override { PWScriptInit(); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }
};

// A translator whose rnd( calls become noise with a fixed text.
class NoisyTranslator : public PWExpressionTranslator {
public:
    // Passes true, the same flag the Texts test gives its lowering translator.
    NoisyTranslator() : PWExpressionTranslator(true) {}
    // Only key 'Nois' gets the noise text "7"; every other key gets nullptr.
    const char *NoiseText(uint32_t key) const override { return key == 'Nois' ? "7" : nullptr; }
    // Every key except 'KeEp' is lowered, so KeEp stays reachable only under its exact case.
    bool LowerKey(uint32_t key) const override { return key != 'KeEp'; }
};

// Length -1 translates the whole formula; the PWString's text is returned as a std::string, with
// no noise unless one is given.
std::string Translated(const PWExpressionTranslator &t, const char *formula, const char *noise = nullptr)
{
    PWString out;
    t.Translate(formula, -1, &out, noise);
    return out.Text();
}

TEST_F(ScriptTranslator, Texts)
{
    // The cases show the split: true lowers names (Sin( T * 2 ) becomes sin(t*2)), while false
    // keeps names as written but still replaces the upper-case constant names PI and NUM_*.
    const PWExpressionTranslator lower(true), upper(false);
    struct Case {
        const PWExpressionTranslator *t;
        const char *formula, *noise, *expected;
    } cases[] = {
        {&lower, "Sin( T * 2 )", nullptr, "sin(t*2)"},
        {&lower, "fft(s)", nullptr, "_fft_"},
        {&lower, "fft(i)", nullptr, "map1D( _fft_,i, 1L)"},
        {&lower, "fft(x+1)", nullptr, "map1D( _fft_,x+1, 1L)"},
        {&lower, "FFT(sin(i)*(2))+1", nullptr, "map1D( _fft_,sin(i)*(2), 1L)+1"},
        {&lower, "fft(fft(i))", nullptr, "map1D( _fft_,map1D( _fft_,i, 1L), 1L)"},
        {&lower, "mag(s)", nullptr, "map1D( _pcm_,s, 1L)"},  // the mag rewrite is off
        {&lower, "mag(i/2)", nullptr, "map1D( _pcm_,i/2, 1L)"},
        {&lower, "spin", nullptr, "s3.1415926535898n"},
        {&lower, "PI*Num_FFT_Bins", nullptr, "3.1415926535898*( (float) cols(_fft_) )"},
        {&lower, "num_sample_bins+num_s_steps", nullptr, "( (float) cols(_pcm_) )+stps"},
        {&lower, "sgn(x)+flor(x)+seed(1)+trnc(x)+trunc(x)+clip(x)", nullptr,
         "sign(x)+floor(x)+srand(1)+floor(x)+floor(x)+clamp(x)"},
        {&lower, "Map1d(a,b)+MAP2D(a,b,c)+VectorLR(1,2,3)", nullptr, "map1D(a,b)+map2D(a,b,c)+vectorLR(1,2,3)"},
        {&lower, "rnd(2)", nullptr, "rnd(2)"},
        {&lower, "rnd( x*(2) )", "t*3", "( noise( t*3, 1L, 1L ) * (x*(2)))"},
        {&lower, "fft(1", nullptr, "map1D( _fft_,1, 1L"},
        {&lower, " \t\r\n", nullptr, "0"},
        {&lower, "", nullptr, "0"},
        {&upper, "PI + pi", nullptr, "3.1415926535898+pi"},
        {&upper, "NUM_S_STEPS*NUM_SAMPLE_BINS", nullptr, "Stps*( (float) cols(_pcm_) )"},
        {&upper, "Sin(T)+map1d(a,b)", nullptr, "Sin(T)+map1d(a,b)"},
        {&upper, "FFT(i)+fft(i)", nullptr, "FFT(i)+map1D( _fft_,i, 1L)"},
    };
    // Each failure message names the formula, so the failing row can be found.
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, Translated(*c.t, c.formula, c.noise)) << c.formula;
}

TEST_F(ScriptTranslator, CompilePresetInKeyOrder)
{
    PWDictionary preset;
    preset.SetString('A0', "2 * B");  // compiled before B's value is set: reads it at evaluation
    preset.SetFloat('B', 1.5);
    preset.SetString('Meta', "1+1");
    preset.SetString('Text', "some words");
    preset.SetString('KeEp', "Sin(0)+4");
    preset.SetString('Bad', "3 +");
    preset.SetString('Empt', "");
    preset.SetInt('Cnt', 7);
    preset.SetString('Nois', "rnd(1)");
    NoisyTranslator t;
    PWScriptMessageList messages;
    LineSink sink;
    // Errors go to messages, and the per-key summary lines go to the sink.
    t.CompilePreset(preset, &messages, &sink);

    // A0 is "2 * B" and B is 1.5, giving 3.0, because B is read at evaluation and not when A0 is
    // compiled.
    EXPECT_EQ(3.0, t.EvaluateFloat("a0"));
    // Float and int entries become variables under lowered names; Cnt's int 7 reads back as 7.0.
    EXPECT_EQ(1.5, t.GetFloat("b"));
    EXPECT_EQ(7.0, t.GetFloat("cnt"));
    // KeEp was not lowered, so it is found under its own case: Sin(0)+4 gives 4.
    EXPECT_EQ(4.0, t.EvaluateFloat("KeEp"));
    EXPECT_FALSE(t.HasExpression("keep"));
    // An empty string still leaves an expression, which evaluates to 0, just as "" translates to
    // "0".
    EXPECT_TRUE(t.HasExpression("empt"));
    EXPECT_EQ(0.0, t.EvaluateFloat("empt"));
    EXPECT_TRUE(t.HasExpression("nois"));
    // 'Meta' and 'Text' are neither compiled nor set.
    EXPECT_FALSE(t.HasVariable("meta") || t.HasVariable("Meta") || t.HasVariable("text") || t.HasVariable("Text"));
    // The bad key reports under its own text and leaves no formula.
    EXPECT_FALSE(t.HasExpression("bad"));
    // "3 +" fails to compile, so the list holds errors.
    EXPECT_TRUE(messages.HasErrors());
    bool reported = false;
    // The summary header for 'Bad' must appear among the sink's lines.
    for (const std::string &line : sink.lines)
        reported = reported || line.find(" message(s) while compiling \"Bad\":") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(ScriptTranslator, EvaluateNumberedStopsAtTheFirstGap)
{
    PWExpressionTranslator t(true);
    t.SetFloat("v", 1);
    // f0 = v + 1 = 2, and f1 = f0 * 10 = 20.
    ASSERT_TRUE(t.CompileExpression("f0", -1, nullptr, "v + 1"));
    ASSERT_TRUE(t.CompileExpression("f1", -1, nullptr, "f0 * 10"));
    // f3 exists but f2 does not, so the gap lies between f1 and f3.
    ASSERT_TRUE(t.CompileExpression("f3", -1, nullptr, "99"));
    // Returns 0 after evaluating f0 and f1 in order and stopping at the missing f2.
    EXPECT_EQ(0, t.EvaluateNumbered('F'));
    EXPECT_EQ(2.0, t.GetFloat("f0"));
    EXPECT_EQ(20.0, t.GetFloat("f1"));
    EXPECT_EQ(0.0, t.GetFloat("f3")) << "f2 is missing: f3 is not reached";
    EXPECT_EQ(0, t.EvaluateNumbered('q')) << "no formula at all is no failure either";
}

TEST_F(ScriptTranslator, DictionaryHelpers)
{
    PWDictionary preset;
    preset.SetString('A0', "sin(T)");
    preset.SetString('A1', "x + fft(2)");
    preset.SetString('A3', "zzz");
    preset.SetFloat('B', 2);
    // "sin(T)" matches "t" only through T, so the search ignores case.
    EXPECT_TRUE(PWExpressionTranslator::KeyContains(preset, 'A0', "t"));
    EXPECT_FALSE(PWExpressionTranslator::KeyContains(preset, 'A0', "x"));
    // B holds a float, not a string, so it contains nothing.
    EXPECT_FALSE(PWExpressionTranslator::KeyContains(preset, 'B', "b"));
    EXPECT_TRUE(PWExpressionTranslator::NumberedKeysContain(preset, 'A', "FFT"));
    // The keys run A0, A1 and end at the missing A2, so A3's "zzz" is never searched.
    EXPECT_FALSE(PWExpressionTranslator::NumberedKeysContain(preset, 'A', "zzz")) << "A2 ends the keys";
    PWString text;
    EXPECT_TRUE(PWExpressionTranslator::NumberedText(preset, 'A', 1, &text));
    EXPECT_STREQ("x + fft(2)", text.Text());
    EXPECT_FALSE(PWExpressionTranslator::NumberedText(preset, 'A', 2, &text));
    LineSink sink;
    PWScriptMessageList messages;
    // One message is added, so Summary returns 1 and writes a header that names the key 'Abc1' as
    // text.
    messages.Add(1, -1, 0);
    EXPECT_EQ(1, PWExpressionTranslator::Summary(&messages, 'Abc1', &sink));
    ASSERT_FALSE(sink.lines.empty());
    EXPECT_EQ("1 message(s) while compiling \"Abc1\":", sink.lines[0]);
}

}  // namespace
