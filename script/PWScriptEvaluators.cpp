/*
 * Computes the language's built-ins on PWScriptValue arguments. Each evaluator, chosen by argument
 * count, first sends opcodes the signature table flags as elementwise to the array-math kernels
 * through the two lookup switches. It then handles the remaining opcodes case by case and answers
 * false for any it does not know. The file also implements value operations those built-ins need:
 * Subrange makes a strided view into the source's storage, SetElement and SetFromList write into
 * dense storage through StoreElement, and FillNoise and FillRandomInts fill fresh storage while
 * advancing the caller's PWRandom. The signature table is built on the first flag query.
 */
#include "script/PWScriptEvaluators.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWRandom.h"
#include "framework/signal/PWSignalKernels.h"
#include "script/PWScriptArrayMath.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptLookups.h"

#ifdef _WIN32
extern "C" __declspec(dllimport) unsigned long __stdcall timeGetTime(void);
#else
#include <time.h>
#endif

// On Windows this reads the multimedia timer. Elsewhere it reads the monotonic clock, converts to
// milliseconds in 64 bits and keeps only the low 32 bits, so the count wraps every 2^32 ms and
// reads negative once it passes 2^31 ms.
int32_t PWScriptClockMilliseconds()
{
#ifdef _WIN32
    return (int32_t)timeGetTime();
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250,000,000 ns give 5,000 + 250 = 5,250. The seconds are widened before
    // multiplying, so the product cannot overflow before it is cut to 32 bits.
    return (int32_t)(uint32_t)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
#endif
}

namespace {

// A value with zero or negative columns or rows has no elements.
bool IsEmpty(const PWScriptValue &v) { return v.columns < 1 || v.rows < 1; }

// The first element of an argument that is used as a count or an index, passed through
// PWScriptSaturatingInt.
int32_t IntArgument(const PWScriptValue &v) { return PWScriptSaturatingInt(v.GetElement(0, 0)); }

// Builds the tables when none exist yet, so the first evaluator call of a run does not see every
// opcode as flagless; OpcodeFlags in the expression code answers 0 in that case instead.
uint32_t Flags(int32_t opcode)
{
    if (!PWScriptSignatureTable::Instance())
        PWScriptEnsureTables();
    return PWScriptSignatureTable::Instance()->Flags(opcode);
}

// Number text as string elements hold it.
void WriteNumberText(PWString *text, double x)
{
    text->Clear();
    text->AppendFloat(x, 6);
}

// Stores x into a slot of a writable, unscaled stored value.
void StoreElement(PWScriptValue &v, ptrdiff_t slot, double x)
{
    // slot counts elements, not bytes, and the scale and offset are ignored, so the caller must
    // already have made the storage dense, private and unscaled. A string slot gets its PWString
    // on first write, and element types other than 'f', 'i' and 's' are left untouched.
    switch (v.ElementType()) {
    case 'f':
        static_cast<float *>(v.data)[slot] = (float)x;
        break;
    case 'i':
        static_cast<int32_t *>(v.data)[slot] = PWScriptSaturatingInt(x);
        break;
    case 's': {
        PWString **slots = static_cast<PWString **>(v.data);
        if (!slots[slot])
            slots[slot] = new PWString();
        WriteNumberText(slots[slot], x);
        break;
    }
    default:
        break;
    }
}

// A string value with storage of its own that nobody else reads.
bool MakeStringsWritable(PWScriptValue &v)
{
    // The value is already stored, has data and is neither shared nor scaled, so its texts can be
    // written in place.
    if (v.StorageKind() == kPWScriptStored && v.data && !v.IsShared() && !v.IsScaled())
        return true;
    // Every element's text is copied into fresh dense string storage. The texts are read from a
    // copy, so v is replaced only once the new storage is complete, and v keeps its shape.
    const PWScriptValue old(v);
    PWScriptValue fresh;
    // On allocation failure v is left as it was, and the caller gives up the write.
    if (fresh.AllocateDense(old.columns, old.rows, 's', false) != 0)
        return false;
    PWString **slots = static_cast<PWString **>(fresh.data);
    for (int32_t r = 0; r < old.rows; ++r)
        for (int32_t c = 0; c < old.columns; ++c)
            old.GetElementText(c, r, slots[(ptrdiff_t)r * fresh.rowStride + (ptrdiff_t)c * fresh.columnStride]);
    v.Assign(fresh);
    return true;
}

// No element is touched. Stored elements read as raw * scale + offset, the inverse of SetElement's
// (x - offset) / scale, so negating both negates every element. For scale 2 and offset 5, a raw 3
// reads 11, and -11 after negation. An unscaled value starts from scale 1 and offset 0.
void Negate(PWScriptValue &destination, const PWScriptValue &a)
{
    const double scale = a.IsScaled() ? a.scale : 1.0, offset = a.IsScaled() ? a.offset : 0.0;
    destination.Assign(a);
    destination.type |= kPWScriptScaled;
    destination.scale = -scale;
    destination.offset = -offset;
}

// Compares the first elements' texts byte by byte as unsigned chars over the shorter length, then
// by length, so "ab" against "abc" gives -1. A missing string counts as empty, and the answer is
// always -1, 0 or 1.
int32_t CompareTexts(const PWScriptValue &a, const PWScriptValue &b)
{
    const PWString *sa = a.GetStringElement(0, 0), *sb = b.GetStringElement(0, 0);
    const unsigned char *ta = reinterpret_cast<const unsigned char *>(sa && sa->Text() ? sa->Text() : "");
    const unsigned char *tb = reinterpret_cast<const unsigned char *>(sb && sb->Text() ? sb->Text() : "");
    const int32_t la = sa ? sa->Length() : 0, lb = sb ? sb->Length() : 0;
    const int32_t n = la < lb ? la : lb;
    for (int32_t k = 0; k < n; ++k)
        if (ta[k] != tb[k])
            return ta[k] < tb[k] ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// The kernel of each elementwise unary opcode; nullptr makes ElementwiseUnary answer false.
PWScriptUnaryEvaluator UnaryElementwise(int32_t opcode)
{
    switch (opcode) {
    case kPWScriptOpAbs: return PWScriptAbs;
    case kPWScriptOpPos: return PWScriptPos;
    case kPWScriptOpSign: return PWScriptSign;
    case kPWScriptOpSin: return PWScriptSin;
    case kPWScriptOpCos: return PWScriptCos;
    case kPWScriptOpTan: return PWScriptTan;
    case kPWScriptOpAsin: return PWScriptAsin;
    case kPWScriptOpAcos: return PWScriptAcos;
    case kPWScriptOpAtan: return PWScriptAtan;
    case kPWScriptOpSqrt: return PWScriptSqrt;
    case kPWScriptOpSqr: return PWScriptSqr;
    case kPWScriptOpLog: return PWScriptLog;
    case kPWScriptOpLog10: return PWScriptLog10;
    case kPWScriptOpExp: return PWScriptExp;
    case kPWScriptOpTrwv: return PWScriptTriangleWave;
    case kPWScriptOpSqwv: return PWScriptSquareWave;
    case kPWScriptOpWrap: return PWScriptWrap;
    case kPWScriptOpFloor: return PWScriptFloor;
    case kPWScriptOpCeil: return PWScriptCeil;
    case kPWScriptOpRound: return PWScriptRound;
    case kPWScriptOpClamp: return PWScriptClamp;
    case kPWScriptOpFlip: return PWScriptFlip;
    case kPWScriptOpWyvill: return PWScriptWyvill;
    case kPWScriptOpInvSqrt: return PWScriptInvSqrt;
    case kPWScriptOpNot: return PWScriptNot;
    case kPWScriptOpBitNot: return PWScriptBitNot;
    default: return nullptr;
    }
}

// The kernel of each elementwise binary opcode; nullptr makes PWScriptEvaluateBinary answer false.
PWScriptBinaryEvaluator BinaryElementwise(int32_t opcode)
{
    switch (opcode) {
    case kPWScriptOpAdd: return PWScriptAdd;
    case kPWScriptOpMultiply: return PWScriptMultiply;
    case kPWScriptOpMin: return PWScriptMin;
    case kPWScriptOpMax: return PWScriptMax;
    case kPWScriptOpDim: return PWScriptDim;
    case kPWScriptOpSubtract: return PWScriptSubtract;
    case kPWScriptOpDivide: return PWScriptDivide;
    case kPWScriptOpRemainder: return PWScriptModulo;
    case kPWScriptOpNotEqual: return PWScriptNotEqual;
    case kPWScriptOpEqual: return PWScriptEqual;
    case kPWScriptOpLess: return PWScriptLess;
    case kPWScriptOpLessEqual: return PWScriptLessEqual;
    case kPWScriptOpBitAnd: return PWScriptBitAnd;
    case kPWScriptOpBitOr: return PWScriptBitOr;
    case kPWScriptOpXor: return PWScriptXor;
    case kPWScriptOpAnd: return PWScriptLogicalAnd;
    case kPWScriptOpOr: return PWScriptLogicalOr;
    case kPWScriptOpShiftLeft: return PWScriptShiftLeft;
    case kPWScriptOpShiftRight: return PWScriptShiftRight;
    case kPWScriptOpAtan2: return PWScriptAtan2;
    case kPWScriptOpPow: return PWScriptPow;
    case kPWScriptOpHypot: return PWScriptHypot;
    case kPWScriptOpHypot2: return PWScriptHypot2;
    case kPWScriptOpLeg: return PWScriptLeg;
    default: return nullptr;
    }
}

bool ElementwiseUnary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a, PWRandom *random)
{
    switch (opcode) {
    // Without a caller's generator, a local one is made and thrown away, so no shared random state
    // advances.
    case kPWScriptOpRnd:
        if (random) {
            PWScriptRandomScale(destination, a, random);
        } else {
            PWRandom fresh;
            PWScriptRandomScale(destination, a, &fresh);
        }
        return true;
    case kPWScriptOpToFloat:
        // A cast to the type the value already has is a plain copy, which keeps any scale and
        // offset.
        if (a.ElementType() == 'f')
            destination.Assign(a);
        else
            PWScriptToFloat(destination, a);
        return true;
    case kPWScriptOpToInt:
        if (a.ElementType() == 'i')
            destination.Assign(a);
        else
            PWScriptToInt(destination, a);
        return true;
    default:
        break;
    }
    const PWScriptUnaryEvaluator evaluate = UnaryElementwise(opcode);
    if (!evaluate)
        return false;
    evaluate(destination, a);
    return true;
}

}  // namespace

// ---- evaluators ----

bool PWScriptEvaluateNullary(int32_t opcode, PWScriptValue &destination)
{
    switch (opcode) {
    case kPWScriptOpClock:
        destination.SetIntScalar(PWScriptClockMilliseconds());
        return true;
    case kPWScriptOpTime: {
        PWDateTime now;
        GetLocalDateTime(&now);
        destination.SetIntScalar(now.fSeconds);
        return true;
    }
    default:
        return false;
    }
}

// Opcodes flagged elementwise never reach the switch below, even when ElementwiseUnary declines
// them.
bool PWScriptEvaluateUnary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a, PWRandom *random)
{
    if (Flags(opcode) & kPWOpElementwise)
        return ElementwiseUnary(opcode, destination, a, random);
    switch (opcode) {
    case kPWScriptOpRows:
        destination.SetIntScalar(a.rows);
        return true;
    case kPWScriptOpCols:
        destination.SetIntScalar(a.columns);
        return true;
    case kPWScriptOpTranspose:
        // The copy is transposed, so a destination that is also the argument ends up transposed in
        // place.
        destination.Assign(a);
        destination.Transpose();
        return true;
    case kPWScriptOpNegate:
        Negate(destination, a);
        return true;
    case kPWScriptOpAtoi:
        // Kept as read: the int reading truncates it wherever it is used.
        destination.SetScalar('i', a.GetElement(0, 0));
        return true;
    case kPWScriptOpAtof:
        destination.SetFloatScalar(a.GetElement(0, 0));
        return true;
    case kPWScriptOpStrlen: {
        const PWString *text = a.GetStringElement(0, 0);
        destination.SetIntScalar(text ? text->Length() : 0);
        return true;
    }
    // A float argument seeds the generator with its single-precision bit pattern; 1.0 seeds with
    // 0x3F800000. An int argument sets the state directly. Either way the argument comes back as
    // the result, as float or as int, even when there is no generator.
    case kPWScriptOpSrand: {
        const double x = a.GetElement(0, 0);
        const bool isFloat = a.ElementType() == 'f';
        const int32_t whole = PWScriptSaturatingInt(x);
        if (random) {
            if (isFloat) {
                const float single = (float)x;
                uint32_t bits;
                memcpy(&bits, &single, sizeof bits);
                random->SetSeed(bits);
            } else {
                random->SetState((uint32_t)whole);
            }
        }
        if (isFloat)
            destination.SetFloatScalar(x);
        else
            destination.SetIntScalar(whole);
        return true;
    }
    default:
        return false;
    }
}

bool PWScriptEvaluateBinary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a,
                            const PWScriptValue &b)
{
    if (Flags(opcode) & kPWOpElementwise) {
        const PWScriptBinaryEvaluator evaluate = BinaryElementwise(opcode);
        if (!evaluate)
            return false;
        evaluate(destination, a, b);
        return true;
    }
    switch (opcode) {
    case kPWScriptOpRow: {
        // Row r of a as a view: it spans columns 0 to -1, and Subrange reads -1 as the last
        // column.
        const int32_t r = IntArgument(b);
        destination.Subrange(a, 0, r, -1, r);
        return true;
    }
    case kPWScriptOpCol: {
        // Column c in the same way, spanning rows 0 to the last.
        const int32_t c = IntArgument(b);
        destination.Subrange(a, c, 0, c, -1);
        return true;
    }
    case kPWScriptOpStrcmp:
        destination.SetIntScalar(CompareTexts(a, b));
        return true;
    case kPWScriptOpVector: {
        // Builds count elements of b's element type, with 0 and b's first element passed to
        // SetRamp.
        const int32_t count = IntArgument(a);
        const int character = b.ElementType();
        const double value = b.GetElement(0, 0);
        destination.SetRamp(count, character, 0.0, value);
        return true;
    }
    case kPWScriptOpSmooth: {
        // The magnitude of sigma is the smoothing width. A negative sigma also selects the
        // wrapping, closed-loop convolution, so -2 smooths by 2 around the ends.
        const double sigma = b.GetElement(0, 0);
        destination.Smooth(a, (float)fabs(sigma), sigma < 0 ? kPWConvolveWrap | kPWConvolveClosedLoop : 0);
        return true;
    }
    default:
        return false;
    }
}

bool PWScriptEvaluateTernary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a,
                             const PWScriptValue &b, const PWScriptValue &c, PWRandom *random)
{
    switch (opcode) {
    // Builds count elements of b's element type, linear from b's first element to c's.
    case kPWScriptOpVectorLR: {
        const int32_t count = IntArgument(a);
        const int character = b.ElementType();
        const double first = b.GetElement(0, 0), last = c.GetElement(0, 0);
        destination.SetLinear(count, character, first, last);
        return true;
    }
    case kPWScriptOpMap1D:
        // PWScriptLookup1D takes a, then c as an int, then b, so the int from the third argument
        // goes before the second.
        PWScriptLookup1D(destination, a, IntArgument(c), b);
        return true;
    case kPWScriptOpNoise: {
        // Columns, rows and octaves come from the three arguments, and the amplitude is 1. Without
        // a generator, a local one is used and discarded.
        const int32_t columns = IntArgument(a), rows = IntArgument(b), octaves = IntArgument(c);
        if (random) {
            destination.FillNoise(columns, rows, 1.0, octaves, random);
        } else {
            PWRandom fresh;
            destination.FillNoise(columns, rows, 1.0, octaves, &fresh);
        }
        return true;
    }
    default:
        return false;
    }
}

bool PWScriptEvaluateQuaternary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a,
                                const PWScriptValue &b, const PWScriptValue &c, const PWScriptValue &d)
{
    switch (opcode) {
    case kPWScriptOpMap2D:
        // The int from d goes before b and c.
        PWScriptLookup2D(destination, a, IntArgument(d), b, c);
        return true;
    case kPWScriptOpResample:
        // b, c and d are each taken as ints.
        PWScriptResample(destination, a, IntArgument(b), IntArgument(c), IntArgument(d));
        return true;
    default:
        return false;
    }
}

bool PWScriptEvaluateQuinary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a,
                             const PWScriptValue &b, const PWScriptValue &c, const PWScriptValue &d,
                             const PWScriptValue &e)
{
    if (opcode != kPWScriptOpSubrange)
        return false;
    // b to e are the corners c0, r0, c1 and r1. Subrange places any negative or out-of-range
    // corner.
    destination.Subrange(a, IntArgument(b), IntArgument(c), IntArgument(d), IntArgument(e));
    return true;
}

// ---- value operations of the built-ins ----

void PWScriptValue::Subrange(const PWScriptValue &source, int32_t c0, int32_t r0, int32_t c1, int32_t r1)
{
    // An empty source gives an empty result, whatever the corners.
    if (IsEmpty(source)) {
        Assign(PWScriptValue());
        return;
    }
    const int64_t sourceColumns = source.columns, sourceRows = source.rows;
    // Negative indices count from the end, and the result is clamped into range: with 5 columns,
    // -1 gives 4, -7 gives 0 and 9 gives 4. The sum is taken in 64 bits, so index + count cannot
    // overflow.
    const auto place = [](int32_t index, int64_t count) {
        int64_t k = index < 0 ? index + count : index;
        return (int32_t)(k < 0 ? 0 : (k >= count ? count - 1 : k));
    };
    c0 = place(c0, sourceColumns);
    c1 = place(c1, sourceColumns);
    r0 = place(r0, sourceRows);
    r1 = place(r1, sourceRows);
    // Reversed corners read backwards: c0 = 4 and c1 = 1 give u = -1 and n = 4 columns.
    const int32_t u = c1 < c0 ? -1 : 1, v = r1 < r0 ? -1 : 1;
    const int32_t n = (c1 - c0) * u + 1, m = (r1 - r0) * v + 1;
    const int character = source.ElementType();
    // A single element becomes a scalar of the same type; a string element goes through its text.
    if (n == 1 && m == 1) {
        if (character == 's') {
            PWString text;
            source.GetElementText(c0, r0, &text);
            SetString(text);
        } else {
            SetScalar(character, source.GetElement(c0, r0));
        }
        return;
    }
    // A ramp has no storage to point into. Instead a new linear run, as long as the longer side,
    // is built from the corner values and turned into a column when it spans more than one row.
    if (source.StorageKind() == kPWScriptRamp) {
        const double first = source.GetElement(c0, r0), last = source.GetElement(c1, r1);
        SetLinear(n > m ? n : m, character, first, last);
        if (m > 1)
            Transpose();
        return;
    }
    // Any other storage kind leaves the destination as it was.
    if (source.StorageKind() != kPWScriptStored)
        return;
    // The strides are read before Assign because the destination may be the source itself.
    const int32_t sourceColumnStride = source.columnStride, sourceRowStride = source.rowStride;
    Assign(source);
    // The view starts as the whole source. Element types without a known slot width, or a value
    // with no data, keep that whole copy.
    if ((character != 'f' && character != 'i' && character != 's') || !data)
        return;
    // The data pointer moves to the first corner. With rowStride 10 and columnStride 1, r0 = 2 and
    // c0 = 1 give slot 21, which is 84 bytes into 4-byte elements.
    const ptrdiff_t slot = (ptrdiff_t)r0 * sourceRowStride + (ptrdiff_t)c0 * sourceColumnStride;
    const ptrdiff_t slotBytes = character == 's' ? (ptrdiff_t)sizeof(PWString *) : 4;
    data = static_cast<char *>(data) + slot * slotBytes;
    columns = n;
    rows = m;
    // A reversed direction negates the stride, and a single column or row gets stride 0.
    columnStride = n > 1 ? u * sourceColumnStride : 0;
    rowStride = m > 1 ? v * sourceRowStride : 0;
}

bool PWScriptValue::SetElement(int32_t column, int32_t row, double x)
{
    // An element outside the shape is not written.
    if (column < 0 || row < 0 || column >= columns || row >= rows)
        return false;
    const int character = ElementType();
    // A single value is replaced outright by a scalar of its type; a string takes x's text.
    if (IsSingle()) {
        switch (character) {
        case 'f':
            SetFloatScalar((float)x);
            return true;
        case 'i':
            SetIntScalar(PWScriptSaturatingInt(x));
            return true;
        case 's':
            SetString(x);
            return true;
        default:
            return false;
        }
    }
    // Storing (x - offset) / scale would divide by a zero scale (a filled
    // value): the element goes in plain, into storage nobody else reads.
    if (character == 's') {
        if (!MakeStringsWritable(*this))
            return false;
    } else if (character == 'f' || character == 'i') {
        // A number goes into storage made writable by MakeWritable; other element types cannot
        // take a number.
        MakeWritable();
    } else {
        return false;
    }
    // Checked again because the storage may have been replaced while being made writable.
    if (StorageKind() != kPWScriptStored || !data || column >= columns || row >= rows)
        return false;
    StoreElement(*this, (ptrdiff_t)column * columnStride + (ptrdiff_t)row * rowStride, x);
    return true;
}

void PWScriptValue::SetFromList(int character, int32_t count, const PWScriptValue *const *items)
{
    // Only float, int and string lists are built; any other type leaves the value as it was.
    if (character != 'f' && character != 'i' && character != 's')
        return;
    if (count < 1 || !items) {
        // An empty list is one element, 0.
        if (character == 's')
            SetString(0.0);
        else
            SetScalar(character, 0.0);
        return;
    }
    // One item becomes a scalar: converted to float, saturated to int, or as text. A string item
    // gives its own text, any other item its number's text.
    if (count == 1) {
        const PWScriptValue &item = *items[0];
        if (character == 'f') {
            SetFloatScalar(item.GetElement(0, 0));
        } else if (character == 'i') {
            SetIntScalar(PWScriptSaturatingInt(item.GetElement(0, 0)));
        } else if (item.ElementType() == 's') {
            PWString text;
            item.GetElementText(0, 0, &text);
            SetString(text);
        } else {
            SetString(item.GetElement(0, 0));
        }
        return;
    }
    // The widest and the tallest item set the size of the grid.
    int32_t widest = 1, tallest = 1;
    for (int32_t k = 0; k < count; ++k) {
        if (items[k]->columns > widest)
            widest = items[k]->columns;
        if (items[k]->rows > tallest)
            tallest = items[k]->rows;
    }
    // When every item is one row and some are wider than one, the items stack as rows:
    // {{1,2},{3,4}} gives 2 columns by 2 rows. Otherwise the items sit side by side, each as many
    // columns wide as the widest item: {1,2,3} of scalars gives 3 columns by 1 row.
    const bool oneRowEach = widest > 1 && tallest == 1;
    const int64_t resultColumns = oneRowEach ? widest : (int64_t)count * widest;
    const int64_t resultRows = oneRowEach ? count : tallest;
    PWScriptValue result;
    // A grid too large for an int, or larger than the element cap, yields an empty value.
    if (resultColumns > INT32_MAX || resultRows * resultColumns > PWScriptValue::ElementCap()) {
        Assign(result);
        return;
    }
    // An allocation failure also yields an empty value.
    if (result.AllocateDense((int32_t)resultColumns, (int32_t)resultRows, character, false) != 0) {
        Assign(result);
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        const PWScriptValue &item = *items[k];
        // With stacked rows each item gives one row; otherwise each item gives as many rows as the
        // tallest item.
        for (int32_t b = 0; b < (oneRowEach ? 1 : tallest); ++b) {
            for (int32_t i = 0; i < widest; ++i) {
                const int32_t c = oneRowEach ? i : k * widest + i, r = oneRowEach ? k : b;
                // GetElement broadcasts a single column or row and reads 0 beyond the end.
                StoreElement(result, (ptrdiff_t)r * result.rowStride + (ptrdiff_t)c * result.columnStride,
                             item.GetElement(i, b));
            }
        }
    }
    Assign(result);
}

PWErrorCode PWScriptValue::FillNoise(int32_t newColumns, int32_t newRows, double amplitude, int32_t octaves,
                                     PWRandom *random)
{
    // Sizes below 1 become 1. random must not be null, since its state is read and replaced.
    if (newColumns < 1)
        newColumns = 1;
    if (newRows < 1)
        newRows = 1;
    uint32_t state = random->State();
    // A single value steps the state once and scales its top 16 bits. Those bits run from 0 to
    // 65535, and multiplying by 65537 / 2^32 gives 0 up to just under 1, which the float may round
    // to 1.
    if (newColumns == 1 && newRows == 1) {
        state = PWRandomStep(state);
        random->SetState(state);
        const float r = (float)((state >> 16) * (65537.0 / 4294967296.0));
        SetFloatScalar(amplitude * r);
        return 0;
    }
    // On allocation failure the generator's state is unchanged.
    const PWErrorCode err = AllocateDense(newColumns, newRows, 'f', false);
    if (err != 0)
        return err;
    // The noise seed is derived from one step and stored as the generator's new state, so the next
    // call continues from a different point.
    const uint32_t stepped = PWRandomStep(state);
    const uint32_t seed = stepped * 663608941u ^ (stepped >> 14);
    random->SetState(seed);
    float *out = static_cast<float *>(data);
    // A single row or a single column uses the one-dimensional noise along its own stride.
    if (rows == 1)
        PWFractalNoise1D(out, octaves, (float)amplitude, seed, true, columns, columnStride);
    else if (columns == 1)
        PWFractalNoise1D(out, octaves, (float)amplitude, seed, true, rows, rowStride);
    else
        PWFractalNoise2D(out, octaves, (float)amplitude, seed, true, columns, rows, columnStride, rowStride);
    return 0;
}

PWErrorCode PWScriptValue::FillRandomInts(int32_t newColumns, int32_t newRows, int32_t bound, PWRandom *random)
{
    // Sizes below 1 become 1, and random must not be null.
    if (newColumns < 1)
        newColumns = 1;
    if (newRows < 1)
        newRows = 1;
    if (newColumns == 1 && newRows == 1) {
        SetIntScalar(random->NextUpTo(bound));
        return 0;
    }
    const PWErrorCode err = AllocateDense(newColumns, newRows, 'i', false);
    if (err != 0)
        return err;
    // Elements are drawn in row-major order, so the same state always gives the same grid.
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            static_cast<int32_t *>(data)[(ptrdiff_t)r * rowStride + (ptrdiff_t)c * columnStride] =
                random->NextUpTo(bound);
    return 0;
}
