/*
 * Exercises the script value layer through its public entry points: the opcode evaluators from
 * nullary to quinary, value methods such as Subrange, SetElement, SetFromList, Mix and Paste, the
 * lookup and resampling helpers, and the fractal noise kernels. Each test builds small values with
 * the scripttest helpers and runs one operation. It then compares the row-order grid, shape,
 * storage kind or shared buffer with numbers worked by hand. The fixture builds the evaluator
 * tables before each test and frees shutdown objects after it, so leftovers cannot reach the next
 * test.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "framework/core/PWObject.h"
#include "framework/core/PWRandom.h"
#include "framework/signal/PWSignalKernels.h"
#include "script/PWScriptArrayMath.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptEvaluators.h"
#include "script/PWScriptLookups.h"
#include "tests/script/value_helpers.h"

using namespace scripttest;

namespace {

class ScriptEvaluators : public ::testing::Test {
protected:
    // The evaluators rely on the tables PWScriptEnsureTables builds; tests outside this fixture
    // that evaluate opcodes call it themselves.
    void SetUp() override { PWScriptEnsureTables(); }
    // Frees the objects registered for shutdown after every test so nothing from one test is still
    // alive in the next.
    void TearDown() override { PWObject::DeleteShutdownObjects(); }
};

// Builds a string value from a C string; the length comes from strlen, so the text ends at its
// first zero byte.
PWScriptValue Text(const char *text)
{
    PWScriptValue v;
    v.SetString(text, (int)strlen(text));
    return v;
}

// Reads element (c, r) as text; a null text pointer gives an empty string, and the length comes
// from PWString rather than a terminator.
std::string TextOf(const PWScriptValue &v, int c = 0, int r = 0)
{
    PWString text;
    v.GetElementText(c, r, &text);
    return std::string(text.Text() ? text.Text() : "", (size_t)text.Length());
}

}  // namespace

TEST_F(ScriptEvaluators, RangesRowsAndColumns)
{
    // Three columns by four rows, so the rows are 0..2, 10..12, 20..22 and 30..32 in row order.
    const PWScriptValue m = Floats(3, 4, {0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32});
    PWScriptValue r;
    // Row -1 and the out-of-range 99 below both select the last row.
    ASSERT_TRUE(PWScriptEvaluateBinary(kPWScriptOpRow, r, m, Scalar('i', -1)));
    EXPECT_EQ((std::vector<double>{30, 31, 32}), Grid(r));
    PWScriptEvaluateBinary(kPWScriptOpRow, r, m, Scalar('i', 99));
    EXPECT_EQ((std::vector<double>{30, 31, 32}), Grid(r));
    // Column 0 is a view: one column of four rows over m's own buffer.
    PWScriptEvaluateBinary(kPWScriptOpCol, r, m, Scalar('i', 0));
    EXPECT_EQ(1, r.columns);
    EXPECT_EQ(4, r.rows);
    EXPECT_EQ(m.buffer, r.buffer);
    EXPECT_EQ((std::vector<double>{0, 10, 20, 30}), Grid(r));

    const PWScriptValue v = Floats(6, 1, {0, 1, 2, 3, 4, 5});
    // Runs from column 4 back to column 1 of row 0; with the end before the start the stride is -1
    // and the elements come out as 4, 3, 2, 1.
    PWScriptEvaluateQuinary(kPWScriptOpSubrange, r, v, Scalar('i', 4), Scalar('i', 0), Scalar('i', 1),
                            Scalar('i', 0));
    EXPECT_EQ(-1, r.columnStride);
    EXPECT_EQ((std::vector<double>{4, 3, 2, 1}), Grid(r));
    // A one-element range of a stored vector comes back as ramp storage holding that value.
    r.Subrange(v, 2, 0, 2, 0);
    EXPECT_EQ(kPWScriptRamp, r.StorageKind());
    EXPECT_EQ((std::vector<double>{2}), Grid(r));
    // A reversed block of a matrix, in place on the value itself.
    PWScriptValue block(m);
    // Columns 2 down to 1 and rows 3 down to 2, read in row order: (2,3)=32, (1,3)=31, (2,2)=22,
    // (1,2)=21.
    block.Subrange(block, 2, 3, 1, 2);
    EXPECT_EQ((std::vector<double>{32, 31, 22, 21}), Grid(block));

    // Ranging over a ramp stays a ramp: columns 2..5 of 0, 1, 2, ... keep scale 1 and move the
    // offset to 2.
    r.Subrange(Ramp(10, 'f', 1, 0), 2, 0, 5, 0);
    EXPECT_EQ(kPWScriptRamp, r.StorageKind());
    EXPECT_EQ(1.0, r.scale);
    EXPECT_EQ(2.0, r.offset);
    EXPECT_EQ((std::vector<double>{2, 3, 4, 5}), Grid(r));
    // With the trailing true the ramp runs down a column, so rows 7 back to 5 give one column of
    // 7, 6, 5.
    r.Subrange(Ramp(10, 'f', 1, 0, true), 0, 7, 0, 5);
    EXPECT_EQ(1, r.columns);
    EXPECT_EQ((std::vector<double>{7, 6, 5}), Grid(r));

    // Strings share their slots; a single element is a string of its own.
    PWScriptValue words;
    const PWScriptValue a = Text("a"), b = Text("b"), c = Text("c");
    const PWScriptValue *items[] = {&a, &b, &c};
    words.SetFromList('s', 3, items);
    r.Subrange(words, 1, 0, 1, 0);
    EXPECT_EQ("0", TextOf(r));  // the list wrote the items' numbers
    // A single string ignores range ends past its size and comes back whole.
    r.Subrange(Text("solo"), 0, 0, 5, 5);
    EXPECT_EQ("solo", TextOf(r));

    // Nothing to range over gives nothing.
    r.Subrange(PWScriptValue(), 0, 0, 3, 3);
    EXPECT_EQ(0, r.columns);
}

TEST_F(ScriptEvaluators, SetElementReadsBackOnEveryKind)
{
    PWScriptValue filled;
    ASSERT_EQ(0, filled.SetFilled(3, 2, 'f', 5.0));  // scale 0
    // Column 1, row 1 of a 3-wide grid is row-order index 1*3+1 = 4, and only that element changes
    // from the constant 5.
    ASSERT_TRUE(filled.SetElement(1, 1, 7.5));
    EXPECT_EQ((std::vector<double>{5, 5, 5, 5, 7.5, 5}), Grid(filled));

    const PWScriptValue shared = Floats(3, 1, {1, 2, 3});
    PWScriptValue view(shared);
    // Scaling changes only the copy; the write below stores -1 as given, not divided by the scale,
    // and shared keeps 1, 2, 3.
    view.ScaleBy(2.0);
    ASSERT_TRUE(view.SetElement(0, 0, -1));
    EXPECT_EQ((std::vector<double>{-1, 4, 6}), Grid(view));
    EXPECT_EQ((std::vector<double>{1, 2, 3}), Grid(shared));

    PWScriptValue ramp = Ramp(4, 'i', 3, 1);
    // The ramp holds 1, 4, 7, 10; the int element truncates 2.9 to 2 and the other elements keep
    // their ramp values.
    ASSERT_TRUE(ramp.SetElement(3, 0, 2.9));
    EXPECT_EQ((std::vector<double>{1, 4, 7, 2}), Grid(ramp));
    // Columns 4 and -1 lie outside the four elements, so the write is refused.
    EXPECT_FALSE(ramp.SetElement(4, 0, 1));
    EXPECT_FALSE(ramp.SetElement(-1, 0, 1));

    PWScriptValue one = Scalar('i', 3);
    // Int conversion truncates toward zero: -2.5 becomes -2, not -3.
    ASSERT_TRUE(one.SetElement(0, 0, -2.5));
    EXPECT_EQ((std::vector<double>{-2}), Grid(one));

    // A string list written element-wise keeps its neighbours' texts.
    const PWScriptValue x = Text("x"), y = Text("y");
    const PWScriptValue *items[] = {&x, &y};
    PWScriptValue words;
    words.SetFromList('s', 2, items);
    PWScriptValue copy(words);
    // Writing to the copy leaves words untouched, and element 1 of the copy now reads as the
    // number's text.
    ASSERT_TRUE(copy.SetElement(1, 0, 2.25));
    EXPECT_EQ("2.25", TextOf(copy, 1));
    EXPECT_EQ("0", TextOf(words, 1));
}

TEST_F(ScriptEvaluators, InitialiserLists)
{
    const PWScriptValue one = Scalar('i', 1), two = Scalar('i', 2), three = Scalar('i', 3);
    const PWScriptValue *scalars[] = {&one, &two, &three};
    PWScriptValue list;
    list.SetFromList('i', 3, scalars);
    EXPECT_EQ(3, list.columns);
    EXPECT_EQ(1, list.rows);
    EXPECT_EQ((std::vector<double>{1, 2, 3}), Grid(list));

    // A shorter row ends in zeros, a single value fills its row.
    const PWScriptValue top = Floats(2, 1, {1, 2}), middle = Floats(3, 1, {3, 4, 5}), single = Scalar('f', 9);
    const PWScriptValue *rows[] = {&top, &middle, &single};
    // Rows take the widest item's 3 columns: the two-element row gains a 0 and the scalar 9
    // repeats across its row.
    list.SetFromList('f', 3, rows);
    EXPECT_EQ(3, list.columns);
    EXPECT_EQ(3, list.rows);
    EXPECT_EQ((std::vector<double>{1, 2, 0, 3, 4, 5, 9, 9, 9}), Grid(list));

    const PWScriptValue a = Floats(3, 2, {1, 2, 3, 4, 5, 6}), b = Floats(3, 2, {7, 8, 9, 10, 11, 12});
    const PWScriptValue narrow = Floats(1, 2, {0.5f, 0.25f});  // repeats along its row
    const PWScriptValue *blocks[] = {&a, &b, &narrow};
    // Two-row items sit side by side, each given 3 columns, so three items make 9 columns; the
    // one-column item repeats its value in each row.
    list.SetFromList('f', 3, blocks);
    EXPECT_EQ(9, list.columns);
    EXPECT_EQ(2, list.rows);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 7, 8, 9, 0.5, 0.5, 0.5, 4, 5, 6, 10, 11, 12, 0.25, 0.25, 0.25}), Grid(list));

    // The list may be built from itself.
    const PWScriptValue *self[] = {&list, &list};
    // Both items are the destination itself, 9 columns each, giving 18; the whole input is read
    // before it is replaced.
    list.SetFromList('i', 2, self);
    EXPECT_EQ(18, list.columns);

    // A single item gives a scalar of the list's type holding that item's first element, here 1
    // from a.
    list.SetFromList('f', 1, blocks);
    EXPECT_EQ(kPWScriptFloatScalar, list.type);
    EXPECT_EQ(1.0, list.GetElement(0, 0));
    list.SetFromList('i', 1, &rows[0]);
    EXPECT_EQ(kPWScriptIntScalar, list.type);

    // An empty list is one element: 0.
    PWScriptValue empty = Floats(2, 1, {5, 6});
    empty.SetFromList('f', 0, nullptr);
    EXPECT_EQ((std::vector<double>{0}), Grid(empty));
    // A string list with no items also reads as 0.
    empty.SetFromList('s', 0, nullptr);
    EXPECT_EQ(0.0, empty.GetElement(0, 0));
}

TEST_F(ScriptEvaluators, ScalarBuiltinsAndStrings)
{
    PWScriptValue r;
    // Vector(3, 2.5) is a constant: ramp storage with scale 0 across three columns.
    ASSERT_TRUE(PWScriptEvaluateBinary(kPWScriptOpVector, r, Scalar('i', 3), Scalar('f', 2.5)));
    EXPECT_EQ(kPWScriptRamp, r.StorageKind());
    EXPECT_EQ(0.0, r.scale);
    EXPECT_EQ((std::vector<double>{2.5, 2.5, 2.5}), Grid(r));
    // Five values from 0 to 1 are spaced (1 - 0) / (5 - 1) = 0.25 apart.
    ASSERT_TRUE(PWScriptEvaluateTernary(kPWScriptOpVectorLR, r, Scalar('i', 5), Scalar('f', 0), Scalar('f', 1),
                                        nullptr));
    EXPECT_EQ((std::vector<double>{0, 0.25, 0.5, 0.75, 1}), Grid(r));

    // atoi stops at the fraction and returns the int 7.
    ASSERT_TRUE(PWScriptEvaluateUnary(kPWScriptOpAtoi, r, Text("7.9"), nullptr));
    EXPECT_EQ('i', r.ElementType());
    EXPECT_EQ(7.0, r.GetElement(0, 0));  // int values read whole
    PWScriptEvaluateUnary(kPWScriptOpAtof, r, Text("7.9"), nullptr);
    EXPECT_FLOAT_EQ(7.9f, (float)r.GetElement(0, 0));
    PWScriptEvaluateUnary(kPWScriptOpStrlen, r, Text("hello"), nullptr);
    EXPECT_EQ(5.0, r.GetElement(0, 0));
    // A number, not a string, has length 0.
    PWScriptEvaluateUnary(kPWScriptOpStrlen, r, Scalar('f', 12), nullptr);
    EXPECT_EQ(0.0, r.GetElement(0, 0));

    const struct {
        const char *a, *b;
        int expected;
    } texts[] = {{"abc", "abd", -1}, {"b", "a", 1}, {"same", "same", 0}, {"ab", "abc", -1}, {"\xe9", "z", 1}};
    for (const auto &t : texts) {
        PWScriptEvaluateBinary(kPWScriptOpStrcmp, r, Text(t.a), Text(t.b));
        EXPECT_EQ(t.expected, r.GetElement(0, 0)) << t.a << " " << t.b;
    }
    // A non-string operand compares as 0.
    PWScriptEvaluateBinary(kPWScriptOpStrcmp, r, Scalar('i', 4), Text(""));
    EXPECT_EQ(0.0, r.GetElement(0, 0));

    const PWScriptValue m = Floats(3, 2, {1, 2, 3, 4, 5, 6});
    PWScriptEvaluateUnary(kPWScriptOpRows, r, m, nullptr);
    EXPECT_EQ(2.0, r.GetElement(0, 0));
    PWScriptEvaluateUnary(kPWScriptOpCols, r, m, nullptr);
    EXPECT_EQ(3.0, r.GetElement(0, 0));
    // Transpose is a view over m's buffer that reads columns as rows.
    PWScriptEvaluateUnary(kPWScriptOpTranspose, r, m, nullptr);
    EXPECT_EQ((std::vector<double>{1, 4, 2, 5, 3, 6}), Grid(r));
    EXPECT_EQ(m.buffer, r.buffer);
    PWScriptEvaluateUnary(kPWScriptOpNegate, r, m, nullptr);
    EXPECT_EQ((std::vector<double>{-1, -2, -3, -4, -5, -6}), Grid(r));
    // Negating the result into itself brings back m.
    PWScriptEvaluateUnary(kPWScriptOpNegate, r, r, nullptr);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}), Grid(r));

    // Casts keep a value of their own type as it is.
    PWScriptValue scaled = m;
    scaled.ScaleBy(0.5);
    // Converting a float value to float returns the same buffer with its 0.5 scale.
    PWScriptEvaluateUnary(kPWScriptOpToFloat, r, scaled, nullptr);
    EXPECT_EQ(scaled.buffer, r.buffer);
    EXPECT_EQ(0.5, r.scale);
    // 0.5 to 3.0 in steps of 0.5 truncate to 0, 1, 1, 2, 2, 3.
    PWScriptEvaluateUnary(kPWScriptOpToInt, r, scaled, nullptr);
    EXPECT_EQ((std::vector<double>{0, 1, 1, 2, 2, 3}), Grid(r));
    PWScriptEvaluateUnary(kPWScriptOpSqrt, r, Scalar('f', 16), nullptr);
    EXPECT_EQ(4.0, r.GetElement(0, 0));
    // Remainder by zero succeeds and gives 0 for each element, whatever its sign.
    ASSERT_TRUE(PWScriptEvaluateBinary(kPWScriptOpRemainder, r, Ints(2, 1, {7, -7}), Scalar('i', 0)));
    EXPECT_EQ((std::vector<double>{0, 0}), Grid(r));

    PWScriptValue before = Scalar('f', 3);
    // Each refused opcode, including the unknown 300, returns false and leaves the destination's 3
    // in place.
    EXPECT_FALSE(PWScriptEvaluateUnary(kPWScriptOpInverse, before, Scalar('f', 2), nullptr));
    EXPECT_EQ(3.0, before.GetElement(0, 0));
    EXPECT_FALSE(PWScriptEvaluateBinary(kPWScriptOpAssign, before, Scalar('f', 2), Scalar('f', 2)));
    EXPECT_FALSE(PWScriptEvaluateNullary(kPWScriptOpExit, before));
    EXPECT_FALSE(PWScriptEvaluateQuinary(kPWScriptOpMap2D, before, r, r, r, r, r));
    EXPECT_FALSE(PWScriptEvaluateUnary(300, before, r, nullptr));
    EXPECT_EQ(3.0, before.GetElement(0, 0));

    // The time value lies in [0, 86400).
    ASSERT_TRUE(PWScriptEvaluateNullary(kPWScriptOpTime, r));
    EXPECT_GE(r.GetElement(0, 0), 0.0);
    EXPECT_LT(r.GetElement(0, 0), 86400.0);
    PWScriptValue t0, t1;
    ASSERT_TRUE(PWScriptEvaluateNullary(kPWScriptOpClock, t0));
    PWScriptEvaluateNullary(kPWScriptOpClock, t1);
    EXPECT_EQ('i', t0.ElementType());
    // The difference is taken in 32-bit unsigned arithmetic and read as signed, so a counter that
    // wraps between the two reads still counts forward.
    EXPECT_GE((int32_t)((uint32_t)t1.IntValue() - (uint32_t)t0.IntValue()), 0);
}

TEST_F(ScriptEvaluators, SeedsAndDraws)
{
    PWRandom random;
    PWScriptValue r, first, second;
    // An int seed becomes the generator state unchanged, and the result is an int scalar.
    ASSERT_TRUE(PWScriptEvaluateUnary(kPWScriptOpSrand, r, Scalar('i', 5), &random));
    EXPECT_EQ(5u, random.State());
    EXPECT_EQ(kPWScriptIntScalar, r.type);
    PWScriptEvaluateUnary(kPWScriptOpRnd, first, Scalar('f', 1), &random);
    PWScriptEvaluateUnary(kPWScriptOpSrand, r, Scalar('i', 5), &random);
    PWScriptEvaluateUnary(kPWScriptOpRnd, second, Scalar('f', 1), &random);
    EXPECT_EQ(first.GetElement(0, 0), second.GetElement(0, 0));
    // A draw with bound 1 takes the top 16 bits of one step and scales them by 65537 / 2^32, so
    // 65535 maps to just under 1.
    EXPECT_FLOAT_EQ((float)((PWRandomStep(5) >> 16) * (65537.0 / 4294967296.0)), (float)first.GetElement(0, 0));

    // A float seed goes through SetSeed with the float's bit pattern instead, so the state is not
    // 5.
    PWScriptEvaluateUnary(kPWScriptOpSrand, r, Scalar('f', 5), &random);
    EXPECT_EQ(kPWScriptFloatScalar, r.type);
    PWRandom seeded;
    seeded.SetSeed(0x40A00000u);  // 5.0f
    EXPECT_EQ(seeded.State(), random.State());
    EXPECT_NE(5u, random.State());

    // Ints up to the bound, one draw per element in row order.
    PWScriptValue ints;
    random.SetState(77);
    // One column of five rows, each drawn by NextUpTo(10) in row order from state 77, as the
    // replay below checks.
    ASSERT_EQ(0, ints.FillRandomInts(1, 5, 10, &random));
    EXPECT_EQ(5, ints.rows);
    PWRandom again;
    again.SetState(77);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(again.NextUpTo(10), ints.GetElement(0, k));
    // A shape with no columns and negative rows gives an int scalar, not an error.
    ASSERT_EQ(0, ints.FillRandomInts(0, -3, 10, &random));
    EXPECT_EQ(kPWScriptIntScalar, ints.type);
    // The cap applies to every value; 20 x 20 = 400 elements exceed 100, and it is set back to
    // 2^26 afterwards so later tests are not limited.
    PWScriptValue::SetElementCap(100);
    EXPECT_EQ(kPWErrTooBig, ints.FillRandomInts(20, 20, 3, &random));
    EXPECT_EQ(kPWErrTooBig, ints.FillNoise(20, 20, 1.0, 2, &random));
    PWScriptValue::SetElementCap((int64_t)1 << 26);
    // Shapes whose byte size would not fit even 64 bits are refused too.
    EXPECT_EQ(kPWErrTooBig, ints.FillNoise(INT32_MAX, INT32_MAX, 1.0, 2, &random));

    // A 1 x 1 noise is one plain draw; larger ones a tempered seed.
    PWScriptValue noise;
    random.SetState(9);
    // A 1 x 1 noise advances the state exactly one step and returns that step's draw.
    ASSERT_TRUE(PWScriptEvaluateTernary(kPWScriptOpNoise, noise, Scalar('i', 1), Scalar('i', 1), Scalar('i', 3),
                                        &random));
    EXPECT_EQ(PWRandomStep(9), random.State());
    EXPECT_EQ((float)((PWRandomStep(9) >> 16) * (65537.0 / 4294967296.0)), (float)noise.GetElement(0, 0));
    random.SetState(9);
    PWScriptEvaluateTernary(kPWScriptOpNoise, noise, Scalar('i', 9), Scalar('i', 1), Scalar('i', 3), &random);
    // Larger noise tempers the next step into a seed, leaves it as the state and passes it to
    // PWFractalNoise1D with the same arguments.
    const uint32_t t = PWRandomStep(9), seed = t * 663608941u ^ (t >> 14);
    EXPECT_EQ(seed, random.State());
    float expected[9];
    PWFractalNoise1D(expected, 3, 1.0f, seed, true, 9, 1);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(expected[k], (float)noise.GetElement(k, 0));
    // With the closed flag set, the first and last samples match.
    EXPECT_EQ(noise.GetElement(0, 0), noise.GetElement(8, 0));
}

TEST(ScriptFractalNoise, ClosedEndsAndTinyCounts)
{
    // 130 slots are filled with -5 and noise is written to 129 of them from index 1, leaving
    // row[0] as a guard.
    std::vector<float> row(130, -5.0f);
    PWFractalNoise1D(row.data() + 1, 4, 2.0f, 1234, true, 129, 1);
    EXPECT_EQ(row[1], row[129]);
    EXPECT_EQ(-5.0f, row[0]);
    for (int k = 1; k < 130; ++k) {
        EXPECT_GE(row[k], 0.0f);
        // Every sample lies between 0 and the 2.0 passed as the third argument.
        EXPECT_LE(row[k], 2.0f);
    }
    // Closed noise of one sample or none has nothing to write.
    float guard[3] = {7, 7, 7};
    PWFractalNoise1D(guard + 1, 3, 1.0f, 1, true, 1, 1);
    PWFractalNoise1D(guard + 1, 3, 1.0f, 1, true, 0, 1);
    // A 2D call with one column writes nothing either.
    PWFractalNoise2D(guard + 1, 3, 1.0f, 1, true, 1, 5, 1, 1);
    EXPECT_EQ(7.0f, guard[0]);
    EXPECT_EQ(7.0f, guard[1]);
    EXPECT_EQ(7.0f, guard[2]);

    std::vector<float> grid(9 * 5);
    // Closed 2D noise repeats in both directions: each row's ends match, and the first row equals
    // the last.
    PWFractalNoise2D(grid.data(), 3, 1.0f, 99, true, 9, 5, 1, 9);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(grid[y * 9], grid[y * 9 + 8]);
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(grid[x], grid[4 * 9 + x]);
}

TEST(ScriptLookups, EdgeCasesOfLookupsAndResampling)
{
    // Five entries, 0..40; mode 1 interpolates across the four gaps, so 0.55 falls at 2.2 and
    // reads 20 + 0.2 * 10 = 22.
    const PWScriptValue table = Floats(5, 1, {0, 10, 20, 30, 40});
    const struct {
        float position;
        int mode;
        double expected;
    } samples[] = {{0.5f, 0, 20}, {0.55f, 1, 22}, {1.0f, 1, 40}, {1.0f, 0, 40}, {1.25f, 0, 10}, {-0.25f, 0, 0}, {-0.3f, 0, 30},
                   {0.0f, 1, 0}};
    for (const auto &s : samples) {
        EXPECT_NEAR(s.expected, PWScriptLookup1DAt(table, s.position, s.mode), 1e-4) << s.position;
        PWScriptValue out;
        // The same position through the vector lookup must agree with the single-point lookup;
        // element 1 is the one checked.
        PWScriptLookup1D(out, table, s.mode, Floats(2, 1, {s.position, s.position}));
        EXPECT_NEAR(s.expected, out.GetElement(1, 0), 1e-4) << s.position;
    }
    // NaN and infinite positions read some element.
    PWScriptValue out;
    PWScriptLookup1D(out, table, 0, Floats(3, 1, {NAN, INFINITY, -INFINITY}));
    for (double x : Grid(out))
        EXPECT_TRUE(x == 0 || x == 10 || x == 20 || x == 30 || x == 40) << x;

    // Positions 0, 0.25 ... 1 land exactly on each entry, so the result is the table's own buffer.
    PWScriptLookup1D(out, table, 1, Ramp(5, 'f', 0.25, 0));
    EXPECT_EQ(table.buffer, out.buffer);
    // A scalar table reads the same value at every position and takes the positions' 2 x 2 shape.
    PWScriptLookup1D(out, Scalar('f', 3), 1, Floats(2, 2, {0, 1, 2, 3}));
    EXPECT_EQ((std::vector<double>{3, 3, 3, 3}), Grid(out));
    // An empty table gives zeros shaped like the positions.
    PWScriptLookup1D(out, PWScriptValue(), 1, Floats(2, 1, {0, 1}));
    EXPECT_EQ((std::vector<double>{0, 0}), Grid(out));
    // One table row per position row when the row counts agree.
    PWScriptLookup1D(out, Floats(2, 2, {1, 2, 5, 6}), 1, Floats(2, 2, {0, 0.5, 0, 0.5}));
    EXPECT_EQ((std::vector<double>{1, 1.5, 5, 5.5}), Grid(out));
    // In place on the positions.
    PWScriptValue positions = Floats(2, 1, {0.25f, 0.5f});
    // Destination and positions are one value; 0.25 and 0.5 read entries 1 and 2.
    PWScriptLookup1D(positions, table, 0, positions);
    EXPECT_EQ((std::vector<double>{10, 20}), Grid(positions));

    const PWScriptValue grid = Floats(3, 3, {0, 1, 2, 10, 11, 12, 20, 21, 22});
    // x wraps with period 1; with 2 gaps per axis, (0.25, 0.25) lies halfway among 0, 1, 10 and
    // 11, giving 5.5.
    EXPECT_EQ(PWScriptLookup2DAt(grid, 0.25, 0.25, 1), PWScriptLookup2DAt(grid, 1.25, 0.25, 1));
    EXPECT_NEAR(5.5, PWScriptLookup2DAt(grid, 0.25, 0.25, 1), 1e-5);
    EXPECT_EQ(11.0, PWScriptLookup2DAt(grid, 0.5, 0.5, 0));
    // One-row and one-column tables read index 0 across their single line.
    const PWScriptValue line = Floats(3, 1, {4, 5, 6});
    EXPECT_EQ(5.0, PWScriptLookup2DAt(line, 0.5, 0.7, 0));
    // A row of x positions against a column of y positions gives a 2 x 2 result; on a one-row
    // table the NaN y is ignored, and x 0.25 and 0.75 read 4.5 and 5.5.
    PWScriptLookup2D(out, line, 1, Floats(2, 1, {0.25f, 0.75f}), Floats(1, 2, {NAN, 0.5f}));
    EXPECT_EQ(2, out.columns);
    EXPECT_EQ(2, out.rows);
    EXPECT_EQ((std::vector<double>{4.5, 5.5, 4.5, 5.5}), Grid(out));
    PWScriptLookup2D(out, PWScriptValue(), 1, Floats(2, 1, {0, 1}), Scalar('f', 0));
    EXPECT_EQ((std::vector<double>{0, 0}), Grid(out));
    // A row ramp against a column ramp samples a grid.
    PWScriptLookup2D(out, grid, 0, Ramp(3, 'f', 0.5, 0), Ramp(2, 'f', 0.5, 0, true));
    EXPECT_EQ((std::vector<double>{0, 1, 0, 10, 11, 10}), Grid(out));

    // A ramp resampled to 4 columns stays a ramp: 0..9 in 3 steps of 3.
    PWScriptResample(out, Ramp(10, 'f', 1, 0), 4, 1, 1);
    EXPECT_EQ(kPWScriptRamp, out.StorageKind());
    EXPECT_EQ((std::vector<double>{0, 3, 6, 9}), Grid(out));
    // A single sample takes the first value, here the offset 2.
    PWScriptResample(out, Ramp(10, 'f', 1, 2), 1, 1, 1);
    EXPECT_EQ((std::vector<double>{2}), Grid(out));
    // The middle of 3 rows falls at index 4.5 of the column ramp 0, 2 ... 18, which the ramp gives
    // as 9.
    PWScriptResample(out, Ramp(10, 'f', 2, 0, true), 1, 3, 0);
    EXPECT_EQ((std::vector<double>{0, 9, 18}), Grid(out));
    // Int tables resample to int values.
    PWScriptResample(out, Ints(4, 1, {0, 10, 20, 30}), 2, 1, 1);
    EXPECT_EQ('i', out.ElementType());
    PWScriptResample(out, Scalar('i', 4), 2, 2, 0);
    EXPECT_EQ((std::vector<double>{4, 4, 4, 4}), Grid(out));

    const PWScriptValue a = Floats(2, 3, {1, 2, 3, 4, 5, 6}), b = Floats(4, 2, {1, 0, 2, 1, 0, 1, 1, 3});
    PWScriptValue p;
    // 2 x 3 times 4 x 2 gives 4 columns and 3 rows; row 0 is 1*{1,0,2,1} + 2*{0,1,1,3} = {1, 2, 4,
    // 7}.
    p.MatrixProduct(a, b);
    EXPECT_EQ(4, p.columns);
    EXPECT_EQ(3, p.rows);
    EXPECT_EQ((std::vector<double>{1, 2, 4, 7, 3, 4, 10, 15, 5, 6, 16, 23}), Grid(p));
    // Two columns against three rows cannot multiply, so the result is a float scalar 0.
    p.MatrixProduct(a, Floats(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(kPWScriptFloatScalar, p.type);
    EXPECT_EQ(0.0, p.GetElement(0, 0));
    PWScriptValue aliased = Ints(2, 2, {1, 2, 3, 4});
    // Both factors and the destination are one value: {{1,2},{3,4}} squared is {{7,10},{15,22}}.
    aliased.MatrixProduct(aliased, aliased);
    EXPECT_EQ((std::vector<double>{7, 10, 15, 22}), Grid(aliased));
    // Int factors wrap in 32 bits; a ramp factor reads its running index.
    p.MatrixProduct(Ints(2, 1, {65536, 3}), Ramp(2, 'i', 65536, 1, true));
    EXPECT_EQ((double)(int32_t)(65536u * 1u + 3u * 65537u), p.GetElement(0, 0));
}

TEST(ScriptLookups, CombinationsSmoothingAndPaste)
{
    PWScriptValue mix;
    const PWScriptValue row = Floats(4, 1, {1, 2, 3, 4});
    // 2 * 0.5 + row * 1 folds the scalar into the offset, giving row's buffer with scale 1 and
    // offset 1.
    mix.Mix(Scalar('f', 2), 0.5f, row, 1.0f);
    EXPECT_EQ(row.buffer, mix.buffer);
    EXPECT_EQ(1.0, mix.scale);
    EXPECT_EQ(1.0, mix.offset);
    EXPECT_EQ((std::vector<double>{2, 3, 4, 5}), Grid(mix));
    // The last two arguments set the result's shape, here 2 columns rather than the first input's
    // 4.
    mix.WeightedSum(row, 1.0f, Floats(2, 1, {10, 20}), 1.0f, 2, 1);
    EXPECT_EQ(2, mix.columns);

    PWScriptValue blend = Floats(2, 1, {0, 10});
    // Each element moves a quarter of the way: 0 + 0.25 * 10 = 2.5 and 10 + 0.25 * 10 = 12.5.
    blend.BlendToward(Floats(2, 1, {10, 20}), 0.25f);
    EXPECT_EQ((std::vector<double>{2.5, 12.5}), Grid(blend));
    // An int target leaves these float values unchanged.
    blend.BlendToward(Ints(2, 1, {1, 1}), 0.5f);
    EXPECT_EQ((std::vector<double>{2.5, 12.5}), Grid(blend));
    // A fraction above 1 goes no further than the target itself.
    blend.BlendToward(Floats(2, 1, {7, 8}), 1.5f);
    EXPECT_EQ((std::vector<double>{7, 8}), Grid(blend));

    PWScriptValue canvas;
    ASSERT_EQ(0, canvas.SetFilled(4, 3, 'f', 1.0));
    const PWScriptValue shared(canvas);
    // A 2 x 2 block at column 3, row -1 overlaps only canvas (3, 0), which takes the block's (0,
    // 1) = 7; shared still reads all 1s.
    canvas.Paste(Floats(2, 2, {5, 6, 7, 8}), 3, -1);
    EXPECT_EQ((std::vector<double>{1, 1, 1, 7, 1, 1, 1, 1, 1, 1, 1, 1}), Grid(canvas));
    EXPECT_EQ((std::vector<double>(12, 1.0)), Grid(shared));
    canvas.Paste(Ints(1, 1, {9}), 0, 2);
    EXPECT_EQ(9.0, canvas.GetElement(0, 2));
    // A paste that lies wholly past the right edge writes nothing.
    canvas.Paste(row, 100, 0);
    PWScriptValue ints = Ints(2, 2, {1, 2, 3, 4});
    // A float block pasted onto an int grid leaves the grid unchanged.
    ints.Paste(Floats(1, 1, {5}), 0, 0);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), Grid(ints));

    // A sigma below the kernel's reach leaves the signal; flags come from the sign.
    PWScriptValue smooth;
    // A sigma of 0.1 leaves the ints as they were but returns floats.
    ASSERT_TRUE(PWScriptEvaluateBinary(kPWScriptOpSmooth, smooth, Ints(3, 1, {1, 2, 3}), Scalar('f', 0.1)));
    EXPECT_EQ('f', smooth.ElementType());
    EXPECT_EQ((std::vector<double>{1, 2, 3}), Grid(smooth));
    PWScriptValue loop = Floats(5, 1, {0, 4, 0, 0, 0});
    PWScriptValue open;
    PWScriptEvaluateBinary(kPWScriptOpSmooth, open, loop, Scalar('f', 1.0));
    // A negative sigma smooths as a loop: the first and last elements come out equal, and element
    // 0 differs from the open result.
    PWScriptEvaluateBinary(kPWScriptOpSmooth, loop, loop, Scalar('f', -1.0));
    EXPECT_EQ(loop.GetElement(0, 0), loop.GetElement(4, 0));
    EXPECT_NE(open.GetElement(0, 0), loop.GetElement(0, 0));
    // Smoothing an int scalar yields a float scalar.
    smooth.Smooth(Scalar('i', 3), 2.0f, 0);
    EXPECT_EQ(kPWScriptFloatScalar, smooth.type);
}

TEST(ScriptEvaluatorsHostile, OddArgumentsStayInBounds)
{
    // This is not a fixture test, so it builds the tables and frees shutdown objects itself.
    PWScriptEnsureTables();
    PWRandom random;
    random.SetState(3);
    PWScriptValue empty, words;
    words.SetString("12", 2);
    PWScriptValue mixed = Ints(3, 1, {1, 2, 3});
    const PWScriptValue *args[] = {&empty, &words, &mixed};
    // Every opcode 0..255 runs at each arity with every pair taken from an empty value, the string
    // "12" and an int row, and once with the destination as the first operand; results are read up
    // to 4 x 4 so their storage is touched.
    for (int32_t opcode = 0; opcode < 256; ++opcode) {
        for (const PWScriptValue *a : args) {
            for (const PWScriptValue *b : args) {
                PWScriptValue d;
                PWScriptEvaluateNullary(opcode, d);
                PWScriptEvaluateUnary(opcode, d, *a, &random);
                PWScriptEvaluateBinary(opcode, d, *a, *b);
                PWScriptEvaluateTernary(opcode, d, *a, *b, *a, &random);
                PWScriptEvaluateQuaternary(opcode, d, *a, *b, *b, *a);
                PWScriptEvaluateQuinary(opcode, d, *a, *b, *a, *b, *a);
                PWScriptValue alias(*a);
                PWScriptEvaluateBinary(opcode, alias, alias, *b);
                for (int r = 0; r < d.rows && r < 4; ++r)
                    for (int c = 0; c < d.columns && c < 4; ++c)
                        (void)d.GetElement(c, r);
            }
        }
    }
    // "12" reads as its number.
    PWScriptValue d;
    // Vector therefore gets a count of 12 and makes 12 columns.
    PWScriptEvaluateBinary(kPWScriptOpVector, d, words, Scalar('f', 1));
    EXPECT_EQ(12, d.columns);
    PWObject::DeleteShutdownObjects();
}
