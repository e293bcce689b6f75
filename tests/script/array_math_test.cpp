/*
 * Tests the script array arithmetic on scalars, row and column ramps, and stored arrays with
 * strides and transforms. Several tests check the folding shortcuts, which put an operation into a
 * value's scale and offset instead of touching its elements. The shortcuts must read the same as
 * the element loops, including 32-bit wrap, truncated division and shift counts cut to five bits.
 * The last test draws random operand shapes from Maker and compares each result element with a
 * formula applied to KernelElement readings, sometimes with the destination being an operand. Grid
 * lists a value's elements row by row.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "script/PWScriptArrayMath.h"
#include "script/PWScriptValue.h"
#include "tests/script/value_helpers.h"

using namespace scripttest;

// Adding the scalar 10 to {1,2,3} only sets offset 10 on a value that shares row's buffer. So sum
// reads 11,12,13 while row still reads 1,2,3.
TEST(ScriptArrayMath, FoldingShortcutsShareStorageAndTouchNoElement)
{
    PWScriptValue row = Floats(3, 1, {1, 2, 3}), sum;
    PWScriptAdd(sum, row, Scalar('f', 10));
    EXPECT_EQ(row.buffer, sum.buffer);
    EXPECT_EQ(1.0, sum.scale);
    EXPECT_EQ(10.0, sum.offset);
    EXPECT_EQ((std::vector<double>{11, 12, 13}), Grid(sum));
    EXPECT_EQ((std::vector<double>{1, 2, 3}), Grid(row));

    PWScriptValue down;
    // 10 minus the ramp 0,1,2,3 stays a ramp with scale -1, so it reads 10,9,8,7.
    PWScriptSubtract(down, Scalar('f', 10), Ramp(4, 'f', 1, 0));
    EXPECT_EQ(kPWScriptRamp, down.StorageKind());
    EXPECT_EQ(-1.0, down.scale);
    EXPECT_EQ((std::vector<double>{10, 9, 8, 7}), Grid(down));

    PWScriptValue twice;
    // The factor 2 folds over sum's own transform: (x + 10) * 2 gives 22,24,26 without copying any
    // element.
    PWScriptMultiply(twice, Scalar('f', 2), sum);
    EXPECT_EQ((std::vector<double>{22, 24, 26}), Grid(twice));

    // In place: the destination is the folded operand.
    PWScriptAdd(row, row, Scalar('f', 0.5));
    EXPECT_EQ((std::vector<double>{1.5, 2.5, 3.5}), Grid(row));
}

TEST(ScriptArrayMath, IntResultsAreWholeAndWrapInEveryReading)
{
    {
        // Subtracting INT_MIN wraps as adding it does (the negated operand must not saturate).
        PWScriptValue halves = Ints(2, 1, {4, 9}), difference;
        halves.ScaleBy(0.5);  // reads 2 and 4: not foldable, so the kernel runs
        // 2 - INT_MIN is 2 + 2^31 modulo 2^32, which is INT_MIN + 2. Negating INT_MIN wraps to
        // INT_MIN itself, so subtracting it and adding it agree.
        PWScriptSubtract(difference, halves, Scalar('i', INT32_MIN));
        EXPECT_EQ((std::vector<double>{(double)(INT32_MIN + 2), (double)(INT32_MIN + 4)}), Grid(difference));
    }
    PWScriptValue q;
    // Inexact division by a scalar runs the kernel: truncated ints.
    PWScriptDivide(q, Ints(2, 1, {7, 9}), Scalar('i', 2));
    // 7/2 and 9/2 truncate to 3 and 4, which no exact transform of 7,9 gives, so the kernel writes
    // stored elements.
    EXPECT_TRUE(IsStoredPlain(q));
    EXPECT_EQ((std::vector<double>{3, 4}), Grid(q));
    PWScriptDivide(q, Ints(2, 1, {7, 9}), Ints(2, 1, {2, 2}));
    EXPECT_EQ((std::vector<double>{3, 4}), Grid(q));
    // Exact division folds.
    PWScriptDivide(q, Ramp(3, 'i', 4, 8), Scalar('i', 2));
    // The ramp 8,12,16 (scale 4, offset 8) divides exactly by 2, so it stays a ramp reading 4,6,8.
    EXPECT_EQ(kPWScriptRamp, q.StorageKind());
    EXPECT_EQ((std::vector<double>{4, 6, 8}), Grid(q));

    // Division and remainder by 0 and INT_MIN / -1.
    PWScriptDivide(q, Ints(3, 1, {5, INT_MIN, -5}), Ints(3, 1, {0, -1, 0}));
    // x/0 reads 0 whatever the sign of x, and INT_MIN / -1 wraps back to INT_MIN.
    EXPECT_EQ((std::vector<double>{0, INT_MIN, 0}), Grid(q));
    PWScriptModulo(q, Ints(3, 1, {5, INT_MIN, -7}), Ints(3, 1, {0, -1, 3}));
    // Remainders by 0 and INT_MIN % -1 read 0. -7 % 3 keeps the dividend's sign, giving -1.
    EXPECT_EQ((std::vector<double>{0, 0, -1}), Grid(q));
    PWScriptDivide(q, Scalar('i', INT_MIN), Scalar('i', -1));
    // The one-element path gives the same wrapped INT_MIN as the array kernel.
    EXPECT_EQ(INT_MIN, q.IntValue());

    // Shortcuts wrap as the kernels do.
    PWScriptValue big;
    // INT_MAX + 1 wraps to INT_MIN through the scalar-offset shortcut. The sum of two stored
    // arrays below must read the same.
    PWScriptAdd(big, Ints(2, 1, {INT_MAX, 1}), Scalar('i', 1));
    EXPECT_EQ((std::vector<double>{INT_MIN, 2}), Grid(big));
    PWScriptValue kernel;
    PWScriptAdd(kernel, Ints(2, 1, {INT_MAX, 1}), Ints(2, 1, {1, 1}));
    EXPECT_EQ(Grid(big), Grid(kernel));
    // 65536 * 65536 is 2^32, which wraps to 0; 65536 * 3 is 196608.
    PWScriptMultiply(big, Scalar('i', 65536), Ints(2, 1, {65536, 3}));
    EXPECT_EQ((std::vector<double>{0, 196608}), Grid(big));

    // Shift counts take the low five bits, also in the shortcut.
    PWScriptShiftLeft(q, Ints(2, 1, {1, 3}), Scalar('i', 33));
    // 33 & 31 is 1, so 1 and 3 shift left by one to 2 and 6.
    EXPECT_EQ((std::vector<double>{2, 6}), Grid(q));
    PWScriptShiftLeft(q, Ints(2, 1, {1, 3}), Scalar('i', -1));
    // -1 & 31 is 31. 1 << 31 is INT_MIN, and 3 << 31 keeps only its low bit, which is also
    // INT_MIN.
    EXPECT_EQ((std::vector<double>{INT_MIN, INT_MIN}), Grid(q));
    PWScriptShiftRight(q, Ints(3, 1, {-8, 7, 8}), Ints(3, 1, {1, 1, 33}));
    // Right shifts are arithmetic: -8 >> 1 is -4, and a count of 33 again acts as 1.
    EXPECT_EQ((std::vector<double>{-4, 3, 4}), Grid(q));
    PWScriptShiftRight(q, Ints(2, 1, {-7, 7}), Scalar('i', 1));
    // -7 >> 1 rounds toward minus infinity to -4, unlike -7 / 2, which truncates to -3.
    EXPECT_EQ((std::vector<double>{-4, 3}), Grid(q));
    PWScriptShiftRight(q, Ints(2, 1, {INT_MIN, 5}), Scalar('i', 31));
    // INT_MIN >> 31 fills with the sign bit and gives -1; 5 >> 31 is 0.
    EXPECT_EQ((std::vector<double>{-1, 0}), Grid(q));

    // Division and right shifts of a transform that wraps act on the wrapped
    // elements: they must not fold into the transform.
    for (int shift = 0; shift < 2; ++shift) {
        // 0x40000000 * 4 is 2^32, which wraps to 0. Folding /2 into the transform instead would
        // give scale 2, reading 0x40000000 * 2 = INT_MIN where 0 is expected.
        PWScriptValue wraps = Ints(2, 1, {0x40000000, 3});
        wraps.SetScale(4, 0);  // reads 0 and 12
        if (shift)
            PWScriptShiftRight(q, wraps, Scalar('i', 1));
        else
            PWScriptDivide(q, wraps, Scalar('i', 2));
        EXPECT_EQ((std::vector<double>{0, 6}), Grid(q)) << shift;
        if (shift)
            PWScriptShiftRight(q, Ramp(3, 'i', 0x40000000, 0), Scalar('i', 1));
        else
            PWScriptDivide(q, Ramp(3, 'i', 0x40000000, 0), Scalar('i', 2));
        // The ramp reads 0, 0x40000000 and INT_MIN (2 * 0x40000000 wrapped). Halving each of these
        // gives 0, 0x20000000 and -0x40000000.
        EXPECT_EQ((std::vector<double>{0, 0x20000000, -0x40000000}), Grid(q)) << shift;
    }
    PWScriptDivide(q, Ramp(3, 'i', 0x40000000, 0), Scalar('i', -1));
    // Dividing by -1 negates each read element, and -INT_MIN wraps to INT_MIN.
    EXPECT_EQ((std::vector<double>{0, -0x40000000, INT_MIN}), Grid(q));

    // An int value with a fractional transform is read as its whole elements.
    PWScriptValue half = Ints(2, 1, {7, 9});
    half.SetScale(0.5, 0.0);
    // 7 * 0.5 and 9 * 0.5 read as 3 and 4, so adding 10 gives 13 and 14.
    PWScriptAdd(q, half, Ints(2, 1, {10, 10}));
    EXPECT_EQ((std::vector<double>{13, 14}), Grid(q));
}

TEST(ScriptArrayMath, EdgeCasesOfTheBinaryOperations)
{
    PWScriptValue r;
    // A 1x4 column and a 1x6 column give a 1x4 result, the shorter length. min(1,0), min(2,9),
    // min(3,0), min(4,9) gives 0,2,0,4.
    PWScriptMin(r, Floats(1, 4, {1, 2, 3, 4}), Floats(1, 6, {0, 9, 0, 9, 0, 9}));
    EXPECT_EQ(1, r.columns);
    EXPECT_EQ(4, r.rows);
    EXPECT_EQ((std::vector<double>{0, 2, 0, 4}), Grid(r));
    // A scalar broadcasts to the 5x3 shape of the other operand.
    PWScriptMax(r, Scalar('f', 7), Floats(5, 3, std::vector<float>(15, 1.0f)));
    EXPECT_EQ(5, r.columns);
    EXPECT_EQ(3, r.rows);
    EXPECT_EQ(std::vector<double>(15, 7.0), Grid(r));

    // Row and column ramps broadcast along the other dimension.
    std::vector<float> zeros(15, 0.0f);
    PWScriptAdd(r, Ramp(5, 'f', 1, 0), Floats(5, 3, zeros));
    EXPECT_EQ((std::vector<double>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4}), Grid(r));
    PWScriptAdd(r, Ramp(3, 'f', 1, 0, true), Floats(5, 3, zeros));
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}), Grid(r));

    // The float remainders of 7.5 and -7.5 by 2 read 1 and -2. The scalar call below must give the
    // same -2 as the array kernel.
    PWScriptModulo(r, Floats(2, 1, {7.5f, -7.5f}), Floats(2, 1, {2, 2}));
    EXPECT_EQ((std::vector<double>{1, -2}), Grid(r));
    PWScriptModulo(r, Scalar('f', -7.5), Scalar('f', 2));
    EXPECT_EQ(-2.0, r.GetElement(0, 0));
    // Dim gives a - b when that is positive, otherwise 0: (2,5) gives 0, (5,2) gives 3, and a NaN
    // operand gives 0.
    PWScriptDim(r, Floats(3, 1, {2, 5, NAN}), Floats(3, 1, {5, 2, 0}));
    EXPECT_EQ((std::vector<double>{0, 3, 0}), Grid(r));

    // Comparisons of floats reallocate a float destination as ints.
    PWScriptValue x = Floats(3, 1, {1, 2, 3});
    const void *old = x.buffer;
    // 1<2, 2<2 and 3<2 read 1,0,0, stored as ints even though x held floats and is the
    // destination.
    PWScriptLess(x, x, Floats(3, 1, {2, 2, 2}));
    EXPECT_EQ('i', x.ElementType());
    EXPECT_NE(old, (const void *)nullptr);
    EXPECT_EQ((std::vector<double>{1, 0, 0}), Grid(x));

    // In place when unshared; a sharer keeps its elements.
    PWScriptValue y = Floats(3, 1, {1, 2, 3});
    const void *yData = y.data;
    // With no other holder of y's storage, the add writes in place and the data pointer stays.
    PWScriptAdd(y, y, Floats(3, 1, {1, 1, 1}));
    EXPECT_EQ(yData, y.data);
    EXPECT_EQ((std::vector<double>{2, 3, 4}), Grid(y));
    PWScriptValue sharer(y);
    // Once sharer holds y's storage, the add writes new storage, so sharer still reads 2,3,4.
    PWScriptAdd(y, y, Floats(3, 1, {1, 1, 1}));
    EXPECT_EQ((std::vector<double>{3, 4, 5}), Grid(y));
    EXPECT_EQ((std::vector<double>{2, 3, 4}), Grid(sharer));

    // a - b with b scaled equals a + (-1 * b).
    PWScriptValue b = Floats(3, 1, {1, 2, 3});
    b.SetScale(2, 1);
    // b reads 2x+1 = 3,5,7, so 10 minus it gives 7,5,3.
    PWScriptSubtract(r, Floats(3, 1, {10, 10, 10}), b);
    EXPECT_EQ((std::vector<double>{7, 5, 3}), Grid(r));

    // Hostile operands: empty gives empty, strings read as numbers.
    PWScriptValue empty, text;
    text.SetString("2.5", 3);
    // An empty operand gives an empty result with 0 columns.
    PWScriptAdd(r, empty, Floats(2, 1, {1, 2}));
    EXPECT_EQ(0, r.columns);
    // The string text 2.5 is read as the number 2.5, giving 2.5 and 5.
    PWScriptMultiply(r, Floats(2, 1, {1, 2}), text);
    EXPECT_EQ((std::vector<double>{2.5, 5}), Grid(r));
    // With an int first operand the result is int, and the float elements are truncated before the
    // add.
    PWScriptAdd(r, Ints(2, 1, {1, 2}), Floats(2, 1, {1.5f, 2.5f}));
    EXPECT_EQ('i', r.ElementType());
    EXPECT_EQ((std::vector<double>{2, 4}), Grid(r));  // (int)1.5 is 1
}

TEST(ScriptArrayMath, UnaryEdgeCasesAndConversions)
{
    // Each case applies fn to a value of element type character holding in, and expects out.
    struct Case {
        void (*fn)(PWScriptValue &, const PWScriptValue &);
        int character;
        double in, out;
    };
    // Among these: the sign of 0 is 1 and of NaN is -1. ToInt truncates -2.7 to -2 but takes
    // 2.99999 to 3 while 2.9999 stays 2, and saturates 1e30 to INT_MAX. Round takes -0.5 to 0 and
    // 2.5 to 3. The abs of INT_MIN wraps to itself.
    const Case cases[] = {
        {PWScriptSign, 'f', 0, 1},        {PWScriptSign, 'i', 0, 1},          {PWScriptSign, 'f', NAN, -1},
        {PWScriptToInt, 'f', 2.99999, 3}, {PWScriptToInt, 'f', 2.9999, 2},    {PWScriptToInt, 'f', -2.7, -2},
        {PWScriptToInt, 'f', -1, -1},     {PWScriptToInt, 'f', -2.99999, -3}, {PWScriptToInt, 'f', NAN, 0},
        {PWScriptToInt, 'f', 1e30, INT_MAX}, {PWScriptTriangleWave, 'f', 3.5, 0.5}, {PWScriptTriangleWave, 'f', -1, 1},
        {PWScriptFlip, 'f', 0.75, 0.75},  {PWScriptFlip, 'f', 1.25, -0.75},   {PWScriptRound, 'f', -0.5, 0},
        {PWScriptRound, 'f', 2.5, 3},     {PWScriptClamp, 'f', NAN, 0},       {PWScriptWyvill, 'f', 0, 1},
        {PWScriptNot, 'i', 0, 1},         {PWScriptBitNot, 'i', 5, -6},       {PWScriptAbs, 'i', INT_MIN, INT_MIN},
        {PWScriptSquareWave, 'f', 1, 1},  {PWScriptSquareWave, 'f', 1.5, 0},
    };
    for (const Case &c : cases) {
        // The shortcut and the loop agree.
        PWScriptValue one, many;
        c.fn(one, Scalar(c.character, c.in));
        EXPECT_EQ(c.out, one.GetElement(0, 0)) << c.in;
        // The array path passes the input through float or int32, so each in must survive that
        // conversion unchanged.
        if (c.character == 'f')
            c.fn(many, Floats(2, 1, {(float)c.in, (float)c.in}));
        else
            c.fn(many, Ints(2, 1, {(int32_t)c.in, (int32_t)c.in}));
        EXPECT_EQ((std::vector<double>{c.out, c.out}), Grid(many)) << c.in;
    }
    PWScriptValue w;
    PWScriptWyvill(w, Floats(2, 1, {0, 1}));
    // Wyvill falls from 1 at 0 to 0 at 1.
    EXPECT_NEAR(0.0, w.GetElement(1, 0), 1e-6);

    // rnd of 2 with state 0: one draw, state 12345, result 0.
    uint32_t state = 0;
    PWScriptValue r;
    // With state 0, the draw sets the state to 0 * 1103515245 + 12345 = 12345. 12345 >> 16 is 0,
    // so the result is 0.
    PWScriptRandomScale(r, Scalar('f', 2), &state);
    EXPECT_EQ(12345u, state);
    EXPECT_EQ(0.0, r.GetElement(0, 0));
    // Loops draw in row order, one draw per element.
    state = 7;
    // Each element steps the generator once. The loop below replays the four steps in row order,
    // element i at column i%2 and row i/2, each reading (s >> 16) * 65537 / 2^32 rounded to float.
    PWScriptRandomScale(r, Floats(2, 2, {1, 1, 1, 1}), &state);
    uint32_t s = 7;
    for (int i = 0; i < 4; ++i) {
        s = s * 1103515245u + 12345u;
        EXPECT_EQ((double)(float)((s >> 16) * (65537.0 / 4294967296.0)), r.GetElement(i % 2, i / 2));
    }
    // After four elements, the caller's state holds the fourth step.
    EXPECT_EQ(s, state);

    // abs of a column ramp comes back as a stored column.
    PWScriptAbs(r, Ramp(4, 'i', -1, 1, true));
    EXPECT_EQ(1, r.columns);
    EXPECT_EQ(4, r.rows);
    EXPECT_TRUE(IsStoredPlain(r));
    EXPECT_EQ((std::vector<double>{1, 0, 1, 2}), Grid(r));

    // MakeDense and MakeWritable.
    PWScriptValue v = Floats(3, 1, {1, 2, 3});
    const void *data = v.data;
    // An already dense, unscaled value keeps its data.
    v.MakeDense();
    EXPECT_EQ(data, v.data);
    v.SetScale(2, 1);
    // Scaled as 2x+1, MakeDense writes 3,5,7 into plain storage.
    v.MakeDense();
    EXPECT_TRUE(IsStoredPlain(v));
    EXPECT_EQ((std::vector<double>{3, 5, 7}), Grid(v));
    PWScriptValue other(v);
    // other shares v's storage, so MakeWritable gives v its own copy with the same elements.
    v.MakeWritable();
    EXPECT_NE(other.data, v.data);
    EXPECT_EQ(Grid(other), Grid(v));

    // ConvertFrom and FloatData.
    PWScriptValue c;
    c.ConvertFrom(Ints(2, 1, {3, -4}), 'f');
    EXPECT_EQ('f', c.ElementType());
    EXPECT_EQ((std::vector<double>{3, -4}), Grid(c));
    // Converting floats to ints truncates 2.5 to 2.
    c.ConvertFrom(Floats(2, 1, {2.5f, -1}), 'i');
    EXPECT_EQ((std::vector<double>{2, -1}), Grid(c));
    PWScriptValue scalar = Scalar('i', 5);
    int32_t cs = -1, rs = -1;
    const float *f = scalar.FloatData(&cs, &rs);
    EXPECT_EQ(5.0f, f[0]);
    PWScriptValue ramp = Ramp(3, 'f', 2, 1);
    // The ramp reads 1,3,5 (scale 2, offset 1). FloatData reports 1 through cs, and f[1] is 3.
    f = ramp.FloatData(&cs, &rs);
    EXPECT_EQ(1, cs);
    EXPECT_EQ(3.0f, f[1]);
}

namespace {

// Random operands of every shape kind: scalars, ramps (row and column, with
// transforms), stored arrays scaled or not, strided and reversed views.
struct Maker {
    // The generator is seeded by the test, so every run draws the same operands.
    std::mt19937 rng;
    std::vector<PWScriptValue> keep;

    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    // Pick(n) returns a value in 0..n-1.
    int Pick(int n) { return (int)(rng() % (unsigned)n); }

    PWScriptValue Make(int character, int columns, int rows)
    {
        PWScriptValue v;
        // The kinds are: 0 is a scalar; 1 is a ramp, or a scalar when both dimensions exceed 1; 2
        // is dense stored; 3 is every other column of a parent twice as wide; 4 reads the columns
        // reversed.
        const int kind = Pick(5);
        if (kind == 0 || (kind == 1 && columns > 1 && rows > 1)) {
            v.SetScalar(character, character == 'f' ? Uniform(-4, 4) : Pick(41) - 20);
            return v;
        }
        if (kind == 1) {
            const double s = character == 'f' ? Uniform(-2, 2) : Pick(7) - 3;
            const double o = character == 'f' ? Uniform(-5, 5) : Pick(21) - 10;
            // The ramp runs along the dimension longer than 1 and is transposed into a column when
            // only rows exceed 1.
            v.SetRamp(columns > 1 ? columns : rows, character, s, o);
            if (columns == 1 && rows > 1)
                v.Transpose();
            return v;
        }
        // A stored parent with room for strided and reversed views.
        const int stride = kind == 3 ? 2 : 1;
        // The parent is columns*stride wide so that kind 3's stride-2 view fits inside it.
        EXPECT_EQ(0, v.AllocateDense(columns * stride, rows, character, false));
        for (int i = 0; i < columns * stride * rows; ++i) {
            if (character == 'f')
                static_cast<float *>(v.data)[i] = (float)Uniform(-10, 10);
            else
                static_cast<int32_t *>(v.data)[i] = (int32_t)(rng() % 2001) - 1000;
        }
        // rowStride is set only when there are several rows. A single column gets columnStride 0.
        if (rows > 1)
            v.rowStride = columns * stride;
        v.columnStride = columns > 1 ? stride : 0;
        v.columns = columns;
        if (kind == 4 && columns > 1) {
            // Kind 4 starts data at the last column, 4 bytes per float or int32 element, and walks
            // back with stride -1.
            v.data = static_cast<char *>(v.data) + 4 * (columns - 1);
            v.columnStride = -1;
        }
        // Half of the stored operands also get a transform: whole numbers for ints, any value in
        // range for floats.
        if (Pick(2))
            v.SetScale(character == 'f' ? Uniform(-2, 2) : Pick(7) - 3,
                       character == 'f' ? Uniform(-3, 3) : Pick(11) - 5);
        return v;
    }
};

// Operand element as the kernels read it: raw x through an unscaled copy,
// then the transform in the element type's arithmetic.
double KernelElement(const PWScriptValue &v, int c, int r)
{
    // raw is a copy with its transform cleared, so x is the stored element itself.
    PWScriptValue raw(v);
    raw.ClearScale();
    const double x = raw.GetElement(c, r);
    if (!v.IsScaled())
        return v.ElementType() == 'f' ? (double)(float)x : x;
    if (v.ElementType() == 'f')
        return (float)((float)v.offset + (float)v.scale * (float)x);
    // Int transforms wrap: offset + scale * x is computed in uint32_t, so scale 4 on 0x40000000
    // gives 0.
    return (int32_t)((uint32_t)(int32_t)v.offset + (uint32_t)(int32_t)v.scale * (uint32_t)(int32_t)x);
}

}  // namespace

TEST(ScriptArrayMath, KernelsMatchTheElementFormulaOnEveryShape)
{
    struct Op {
        PWScriptBinaryEvaluator fn;
        int character;
        std::function<double(double, double)> formula;
    };
    const auto f32 = [](double x) { return (double)(float)x; };
    // f32 rounds a double to float precision. i32 keeps the low 32 bits of a 64-bit result, so
    // INT_MAX + 1 becomes INT_MIN.
    const auto i32 = [](int64_t x) { return (double)(int32_t)(uint32_t)(uint64_t)x; };
    const std::vector<Op> ops = {
        {PWScriptAdd, 'f', [&](double a, double b) { return f32(a + b); }},
        {PWScriptMultiply, 'f', [&](double a, double b) { return f32(a * b); }},
        {PWScriptMin, 'f', [](double a, double b) { return a < b ? a : b; }},
        {PWScriptMax, 'f', [](double a, double b) { return a > b ? a : b; }},
        {PWScriptHypot2, 'f', [&](double a, double b) { return f32(f32(a * a) + f32(b * b)); }},
        {PWScriptLess, 'f', [](double a, double b) { return a < b ? 1.0 : 0.0; }},
        {PWScriptEqual, 'f', [](double a, double b) { return a == b ? 1.0 : 0.0; }},
        {PWScriptAdd, 'i', [&](double a, double b) { return i32((int64_t)a + (int64_t)b); }},
        {PWScriptSubtract, 'i', [&](double a, double b) { return i32((int64_t)a - (int64_t)b); }},
        {PWScriptMultiply, 'i', [&](double a, double b) { return i32((int64_t)a * (int64_t)b); }},
        {PWScriptDivide, 'i', [](double a, double b) { return b == 0 ? 0.0 : trunc(a / b); }},
        {PWScriptModulo, 'i', [](double a, double b) { return b == 0 ? 0.0 : fmod(a, b); }},
        {PWScriptDim, 'i', [](double a, double b) { return a - b > 0 ? a - b : 0.0; }},
        {PWScriptBitAnd, 'i', [](double a, double b) { return (double)((int32_t)a & (int32_t)b); }},
        {PWScriptXor, 'i', [](double a, double b) { return (double)((int32_t)a ^ (int32_t)b); }},
        {PWScriptLogicalOr, 'i', [](double a, double b) { return (a != 0 || b != 0) ? 1.0 : 0.0; }},
        {PWScriptShiftRight, 'i', [](double a, double b) { return (double)((int32_t)a >> ((int32_t)b & 31)); }},
        {PWScriptLessEqual, 'i', [](double a, double b) { return a <= b ? 1.0 : 0.0; }},
    };
    Maker maker{std::mt19937(1234), {}};
    const int shapes[][2] = {{1, 1}, {6, 1}, {1, 5}, {4, 3}, {7, 2}};
    for (int trial = 0; trial < 600; ++trial) {
        // Trials cycle through the 18 ops in order, so 600 trials give each op 33 or 34 runs.
        const Op &op = ops[trial % ops.size()];
        const int *sa = shapes[maker.Pick(5)];
        const bool same = maker.Pick(2);
        const int *sb = same ? sa : shapes[maker.Pick(5)];
        PWScriptValue a = maker.Make(op.character, sa[0], sa[1]);
        PWScriptValue b = maker.Make(op.character, sb[0], sb[1]);
        // Broadcast size per dimension: if the sizes are equal or one side is 1, the other side is
        // taken; otherwise the smaller is taken, so 4 columns against 7 gives 4.
        const auto size = [](int x, int y) { return x == y || y == 1 ? x : x == 1 ? y : (x < y ? x : y); };
        const int columns = size(a.columns, b.columns), rows = size(a.rows, b.rows);
        // Expected from the operands before any aliasing.
        std::vector<double> expected;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                expected.push_back(op.formula(KernelElement(a, c, r), KernelElement(b, c, r)));
        const bool oneElement = a.IsSingle() && b.IsSingle();
        const auto describe = [](const PWScriptValue &v) {
            char text[160];
            snprintf(text, sizeof text, "%c kind %x %dx%d strides %d,%d scaled %d %g %g", v.ElementType(),
                     v.StorageKind(), v.columns, v.rows, v.columnStride, v.rowStride, v.IsScaled() ? 1 : 0,
                     v.scale, v.offset);
            return std::string(text);
        };
        const std::string operands = describe(a) + " / " + describe(b);
        PWScriptValue fresh;
        const int alias = maker.Pick(3);
        // alias picks a fresh destination, a itself or b itself.
        PWScriptValue &d = alias == 0 ? fresh : alias == 1 ? a : b;
        op.fn(d, a, b);
        ASSERT_EQ(columns, d.columns) << trial;
        ASSERT_EQ(rows, d.rows) << trial;
        const std::vector<double> got = Grid(d);
        for (size_t k = 0; k < got.size(); ++k) {
            // Folded float results read through the double transform.
            if (op.character == 'f' && (oneElement || d.StorageKind() == kPWScriptRamp || d.IsScaled()))
                EXPECT_NEAR(expected[k], got[k], 1e-4 * (1 + fabs(expected[k]))) << trial << " at " << k << ": " << operands;
            else
                EXPECT_EQ(expected[k], got[k]) << trial << " at " << k << ": " << operands;
        }
    }
}
