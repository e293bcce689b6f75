// Element-wise evaluators on operands of random shapes, kinds, views and
// types (strings and empties too), the destination new or an operand: the
// result has the broadcast shape, every element reads, and the int
// operations agree element by element with their formulas on the
// operands' elements. A second mode runs the other built-ins and value
// operations (ranges, lookups, resampling, lists, element writes, paste,
// products) on such operands: every result reads in bounds, and ranges read
// the source's elements.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "framework/core/PWRandom.h"
#include "script/PWScriptArrayMath.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptEvaluators.h"
#include "script/PWScriptValue.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Reads five bytes: form, columns (0 to 6), rows (0 to 4), scale and offset. Bits 0 and 1 of form
// pick the element character from "fisv", and bits 2 and 3 pick the kind. Bit 6 multiplies offset
// by 1e8 instead of 0.5, and bit 7 applies SetScale to the dense views.
void MakeValue(FuzzInput &in, PWScriptValue *v)
{
    const uint8_t form = in.Byte();
    const int character = "fisv"[form & 3];
    const int columns = in.Byte() % 7, rows = in.Byte() % 5;
    const int kind = (form >> 2) & 3;
    const double scale = (int8_t)in.Byte() / 4.0, offset = (int8_t)in.Byte() * (form & 0x40 ? 1e8 : 0.5);
    // With kind 0, a 'v' character or an empty shape, the ramp path runs. An empty shape returns
    // first and leaves v as constructed.
    if (kind == 0 || columns == 0 || rows == 0 || character == 'v') {
        if (columns == 0 || rows == 0)
            return;
        // A string character becomes a float ramp here, and kind 1 transposes the ramp.
        v->SetRamp(columns, character == 's' ? 'f' : character, scale, offset);
        if (kind == 1)
            v->Transpose();
        return;
    }
    // A string with kind 1 to 3 and a nonempty shape is always the fixed text "3.25".
    if (character == 's') {
        v->SetString("3.25", 4);
        return;
    }
    // A parent twice as wide for strided and reversed views.
    if (v->AllocateDense(columns * 2, rows, character, true) != 0)
        return;
    // Fills all columns * 2 * rows parent elements with the input byte repeated four times, XORed
    // with i * 77; for example, byte 1 at i = 0 gives 0x01010101. Floats take x mod 1000 divided
    // by 8, which stays within (-125, 125).
    for (int i = 0; i < columns * 2 * rows; ++i) {
        const int32_t x = (int32_t)(in.Byte() * 0x01010101u) ^ (int32_t)(i * 77);
        if (character == 'f')
            static_cast<float *>(v->data)[i] = (float)(x % 1000) / 8.0f;
        else
            static_cast<int32_t *>(v->data)[i] = x;
    }
    // The view keeps columns elements per row, and rows skip the doubled parent width. Kind 2
    // reads every other element. Kind 3 reads backwards: data moves to the columns-th element and
    // the stride is -1. A single row or column gets stride 0.
    v->columns = columns;
    v->rowStride = rows > 1 ? columns * 2 : 0;
    v->columnStride = columns > 1 ? (kind == 2 ? 2 : kind == 3 ? -1 : 1) : 0;
    if (kind == 3)
        v->data = static_cast<int32_t *>(v->data) + columns - 1;
    if (form & 0x80)
        v->SetScale(scale, offset);
}

// The model masks the shift count to its low five bits, so b = 33 shifts by 1. Left shifts are
// done unsigned so that bits pushed out of the top are simply dropped.
int32_t Shift(int32_t a, int32_t b, bool left) { return left ? (int32_t)((uint32_t)a << (b & 31)) : a >> (b & 31); }

// The corners and the first elements: a ramp (vector (n, x)) may be far
// longer than any stored value.
void ReadAll(const PWScriptValue &v)
{
    // At most 64 by 64 elements are read, plus the far corner, because a ramp may be much longer
    // than any stored value.
    for (int r = 0; r < v.rows && r < 64; ++r)
        for (int c = 0; c < v.columns && c < 64; ++c)
            (void)v.GetElement(c, r);
    (void)v.GetElement(v.columns - 1, v.rows - 1);
}

// A negative index counts from the end, and the result is then clamped into 0 to count - 1. With
// count 5: -1 gives 4, 9 gives 4, and -7 gives -2 and then 0. The sum is done in 64 bits so that
// INT32_MIN plus count cannot wrap. The caller only passes a count of 1 or more.
int32_t Place(int32_t index, int32_t count)
{
    const int64_t k = index < 0 ? (int64_t)index + count : index;
    return (int32_t)(k < 0 ? 0 : (k >= count ? count - 1 : k));
}

// The built-ins that are not element-wise, by argument count, and the value
// operations beside them.
void RunBuiltin(FuzzInput &in, PWScriptValue &a, PWScriptValue &b)
{
    static const int32_t kOpcodes[] = {
        kPWScriptOpRows, kPWScriptOpCols, kPWScriptOpTranspose, kPWScriptOpNegate, kPWScriptOpAtoi,
        kPWScriptOpAtof, kPWScriptOpStrlen, kPWScriptOpSrand, kPWScriptOpRnd, kPWScriptOpRow, kPWScriptOpCol,
        kPWScriptOpStrcmp, kPWScriptOpVector, kPWScriptOpSmooth, kPWScriptOpVectorLR, kPWScriptOpMap1D,
        kPWScriptOpNoise, kPWScriptOpMap2D, kPWScriptOpResample, kPWScriptOpSubrange,
    };
    // The element cap is set to 16384 before any built-in runs here.
    PWScriptValue::SetElementCap(1 << 14);
    PWScriptEnsureTables();
    PWRandom random;
    random.SetState(in.Byte());
    PWScriptValue c, d, fresh;
    // MakeValue still consumes its bytes, keeping the input layout, but c then becomes an int
    // scalar.
    MakeValue(in, &c);
    c.SetScalar('i', (int8_t)in.Byte());
    d.SetScalar(in.Byte() & 1 ? 'f' : 'i', (int8_t)in.Byte() / 4.0);
    const uint8_t which = in.Byte(), target = in.Byte() % 3;
    // The copies are taken before out may alias a or b, so the checks read the operands as they
    // were.
    const PWScriptValue a0(a), b0(b);
    PWScriptValue &out = target == 0 ? fresh : target == 1 ? a : b;
    const int32_t count = (int32_t)(sizeof kOpcodes / sizeof kOpcodes[0]);
    // Values of which below 40 pick a table opcode, and each opcode is reached by two values.
    // Values from 40 to 255 pick a value operation by which % 6.
    if (which < 2 * count) {
        const int32_t opcode = kOpcodes[which % count];
        // Evaluators are tried in order of arity, and the first one that takes the opcode stops
        // the chain. Every opcode in the table must be taken by one of them.
        const bool handled = PWScriptEvaluateUnary(opcode, out, a, &random) ||
                             PWScriptEvaluateBinary(opcode, out, a, b) ||
                             PWScriptEvaluateTernary(opcode, out, a, b, c, &random) ||
                             PWScriptEvaluateQuaternary(opcode, out, a, b, c, d) ||
                             PWScriptEvaluateQuinary(opcode, out, a, c, d, c, d);
        FUZZ_CHECK(handled);
        ReadAll(out);
        // With c as the column start and d as the row start, a one-element range must equal the
        // element Place picks from the original a. NaN matches NaN through the self-inequality
        // test.
        if (opcode == kPWScriptOpSubrange && a0.columns > 0 && a0.rows > 0 && a0.ElementType() != 's') {
            // A range of one element is the source's element it names.
            const double want = a0.GetElement(Place(c.IntValue(), a0.columns), Place(d.IntValue(), a0.rows));
            const double got = out.GetElement(0, 0);
            FUZZ_CHECK(out.columns == 1 && out.rows == 1);
            FUZZ_CHECK(want == got || (want != want && got != got));
        }
        return;
    }
    switch (which % 6) {
    case 0: {
        // The int8 remainder keeps the sign, so column runs from -7 to 7 and row from -5 to 5. A
        // store may only succeed inside a's original shape, and a float element must then read
        // back exactly 2.5.
        const int32_t column = (int8_t)in.Byte() % 8, row = (int8_t)in.Byte() % 6;
        const bool inside = column >= 0 && row >= 0 && column < a0.columns && row < a0.rows;
        const bool stored = a.SetElement(column, row, 2.5);
        FUZZ_CHECK(!stored || inside);
        if (stored && a0.ElementType() == 'f')
            FUZZ_CHECK(a.GetElement(column, row) == 2.5);
        break;
    }
    case 1: {
        const PWScriptValue *items[] = {&a0, &b0, &c, &a0};
        // The list has an element type from "fis" and 0 to 4 items taken from the array, where a0
        // appears twice.
        out.SetFromList("fis"[in.Byte() % 3], in.Byte() % 5, items);
        break;
    }
    case 2:
        // Paste offsets run from -7 to 7.
        a.Paste(b0, (int8_t)in.Byte() % 8, (int8_t)in.Byte() % 8);
        break;
    case 3:
        out.MatrixProduct(a0, b0);
        break;
    case 4:
        out.Mix(a0, 0.5f, b0, 2.0f);
        break;
    default:
        // The blend fraction runs from 0 to 255 / 128, just under 2.
        out.BlendToward(b0, (float)(in.Byte() / 128.0));
        break;
    }
    ReadAll(out);
    // a is read too, because paste and element writes change it in place.
    ReadAll(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The table order matters, because the int model below picks formulas by index. For example,
    // index 0 is PWScriptAdd and index 22 is PWScriptLess.
    static const PWScriptBinaryEvaluator kBinary[] = {
        PWScriptAdd,  PWScriptSubtract, PWScriptMultiply,  PWScriptDivide,     PWScriptModulo,   PWScriptMin,
        PWScriptMax,  PWScriptDim,      PWScriptAtan2,     PWScriptPow,        PWScriptHypot,    PWScriptHypot2,
        PWScriptLeg,  PWScriptLogicalAnd, PWScriptLogicalOr, PWScriptXor,      PWScriptBitAnd,   PWScriptBitOr,
        PWScriptShiftLeft, PWScriptShiftRight, PWScriptNotEqual, PWScriptEqual, PWScriptLess,    PWScriptLessEqual,
    };
    static const PWScriptUnaryEvaluator kUnary[] = {
        PWScriptAbs,   PWScriptPos,   PWScriptSign,  PWScriptSin,    PWScriptSqrt,  PWScriptLog,
        PWScriptTriangleWave, PWScriptFloor, PWScriptRound, PWScriptClamp, PWScriptFlip, PWScriptWyvill,
        PWScriptInvSqrt, PWScriptToFloat, PWScriptToInt, PWScriptNot, PWScriptBitNot,
    };
    FuzzInput in(data, size);
    // op with the top bit clear picks a binary evaluator from its low 7 bits mod 24; otherwise
    // those bits mod 17 pick a unary one. A mode of 0xC0 or more runs the built-ins instead. mode
    // % 3 makes the destination a new value, a or b.
    const uint8_t op = in.Byte(), mode = in.Byte(), alias = mode % 3;
    PWScriptValue a, b, fresh;
    MakeValue(in, &a);
    MakeValue(in, &b);
    if (mode >= 0xC0) {
        RunBuiltin(in, a, b);
        return 0;
    }
    // These are copies taken before the evaluator runs, since the destination may be a or b.
    const PWScriptValue a0(a), b0(b);
    PWScriptValue &d = alias == 0 ? fresh : alias == 1 ? a : b;
    const bool binary = (op & 0x80) == 0;
    const int index = (op & 0x7F) % (binary ? 24 : 17);
    if (binary)
        kBinary[index](d, a, b);
    else
        kUnary[index](d, a);
    for (int r = 0; r < d.rows; ++r)
        for (int c = 0; c < d.columns; ++c)
            (void)d.GetElement(c, r);
    // Equal sizes, or a size of 1 on either side, give the other size; otherwise the smaller one
    // wins. For example, 3 and 1 give 3, 1 and 4 give 4, and 3 and 5 give 3.
    const auto broadcast = [](int x, int y) { return x == y || y == 1 ? x : x == 1 ? y : (x < y ? x : y); };
    const bool empty = a0.columns < 1 || a0.rows < 1 || (binary && (b0.columns < 1 || b0.rows < 1));
    // Any empty operand must leave the destination empty.
    if (empty) {
        FUZZ_CHECK(d.columns == 0 || d.rows == 0);
        return 0;
    }
    const int columns = binary ? broadcast(a0.columns, b0.columns) : a0.columns;
    const int rows = binary ? broadcast(a0.rows, b0.rows) : a0.rows;
    FUZZ_CHECK(d.columns == columns && d.rows == rows);
    // Int operations on int operands: every reading is a whole int.
    if (!binary || a0.ElementType() != 'i' || b0.ElementType() != 'i')
        return 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Elements read back as doubles and are turned into ints for the model.
            const int32_t x = (int32_t)a0.GetElement(c, r), y = (int32_t)b0.GetElement(c, r);
            int64_t want;
            switch (index) {
            // Add, subtract and multiply wrap through unsigned arithmetic, so INT32_MAX + 1 gives
            // INT32_MIN.
            case 0: want = (int32_t)((uint32_t)x + (uint32_t)y); break;
            case 1: want = (int32_t)((uint32_t)x - (uint32_t)y); break;
            case 2: want = (int32_t)((uint32_t)x * (uint32_t)y); break;
            // Division by 0 gives 0. Division by -1 negates with wrap, so INT32_MIN / -1 stays
            // INT32_MIN. Modulo by 0 or -1 gives 0.
            case 3: want = y == 0 ? 0 : y == -1 ? (int32_t)(0u - (uint32_t)x) : x / y; break;
            case 4: want = (y == 0 || y == -1) ? 0 : x % y; break;
            // Index 15 is PWScriptXor, modelled as bitwise XOR.
            case 15: want = x ^ y; break;
            case 16: want = x & y; break;
            case 18: want = Shift(x, y, true); break;
            case 19: want = Shift(x, y, false); break;
            case 22: want = x < y; break;
            // Any other index has no model, and the whole check ends at the first element.
            default: return 0;
            }
            FUZZ_CHECK(d.GetElement(c, r) == (double)want);
        }
    }
    return 0;
}
