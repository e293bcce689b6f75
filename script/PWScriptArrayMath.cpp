/*
 * Element-wise binary and unary operations on script values: scalars, ramps or stored arrays of
 * float ('f') or int ('i') elements, optionally read through a scale and offset transform. Each
 * operation tries cheap paths first. Two single operands are computed directly into a one-element
 * ramp, and a single operand combined with a foldable value is folded into that value's transform
 * without touching its elements. Otherwise Operand converts both operands to the family,
 * PrepareKernel sizes the destination and fills a plan, the kernels read each operand through a
 * reader specialised by storage kind, and FinishKernel completes the result. Int arithmetic wraps
 * in 32 bits throughout.
 */
#include "script/PWScriptArrayMath.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "framework/core/PWRandom.h"

namespace {

// ---- small helpers ----

int32_t Wrap32(int64_t value) { return (int32_t)(uint32_t)(uint64_t)value; }
// Unsigned arithmetic wraps instead of overflowing: WrapAdd(INT32_MAX, 1) is INT32_MIN.
int32_t WrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
int32_t WrapMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }

// No columns or no rows; RunBinary and the unary entry points answer an empty destination for it.
bool IsEmpty(const PWScriptValue &v) { return v.columns < 1 || v.rows < 1; }

void MakeEmpty(PWScriptValue &v)
{
    const PWScriptValue empty;
    v.Assign(empty);
}

// An unscaled value reads as scale 1, offset 0, so folding can start from the identity.
double ScaleOf(const PWScriptValue &v) { return v.IsScaled() ? v.scale : 1.0; }
double OffsetOf(const PWScriptValue &v) { return v.IsScaled() ? v.offset : 0.0; }

// NaN fails the first test; 3.5 and 2147483648.0 fail too.
bool IntegralInRange(double x) { return x == floor(x) && x >= -2147483648.0 && x <= 2147483647.0; }

// A value a kernel of that character may read as it stands: the element
// type matches, it is a ramp or holds its elements, and an int value's
// transform is whole (a fractional one would be read differently by the
// kernels and by GetElement).
bool KernelReady(const PWScriptValue &v, int character)
{
    if (v.ElementType() != character)
        return false;
    if (v.StorageKind() == kPWScriptStored) {
        if (!v.data)
            return false;
    } else if (v.StorageKind() != kPWScriptRamp) {
        return false;
    }
    if (character == 'i' && v.IsScaled())
        return IntegralInRange(v.scale) && IntegralInRange(v.offset);
    return true;
}

// The float element (v single precision) as an int: the bias of 21/2097152
// is applied to the magnitude so that negative values mirror positive ones.
int32_t FloatToInt(float v)
{
    const double d = v;
    // NaN is the only value unequal to itself; it converts to 0.
    if (!(d == d))
        return 0;
    const double m = (fabs(d) + 0.5) - 0.49998998641967773;
    if (d >= 0)
        return PWScriptSaturatingInt(m);
    // The magnitude is converted and negated, so -m converts like m; a magnitude of 2^31 or more
    // gives INT32_MIN.
    return m >= 2147483648.0 ? INT32_MIN : -(int32_t)m;
}

// The element of any value through GetElement, converted to the character.
double ConvertElement(double x, int sourceCharacter, int character)
{
    // Int sources are saturated first; float results are rounded to single precision.
    if (character == 'i')
        return sourceCharacter == 'i' ? PWScriptSaturatingInt(x) : FloatToInt((float)x);
    return sourceCharacter == 'i' ? (float)PWScriptSaturatingInt(x) : (float)x;
}

// The slow path for values no kernel reads directly (strings, no storage,
// int values with a fractional or oversized transform).
void GenericConvert(PWScriptValue &destination, const PWScriptValue &source, int character)
{
    if (IsEmpty(source)) {
        MakeEmpty(destination);
        return;
    }
    const int from = source.ElementType();
    if (source.IsSingle()) {
        // A single element becomes a one-element ramp; no storage is allocated.
        const double x = ConvertElement(source.GetElement(0, 0), from, character);
        destination.SetRamp(1, character, 0.0, x);
        return;
    }
    // Copied so the reads still see the source after AllocateDense rebuilds the destination.
    const PWScriptValue keep(source);  // destination may be the source
    // On failure the destination is left as AllocateDense left it, and nothing is converted.
    if (destination.AllocateDense(keep.columns, keep.rows, character, false) != 0)
        return;
    for (int32_t r = 0; r < keep.rows; ++r) {
        for (int32_t c = 0; c < keep.columns; ++c) {
            const double x = ConvertElement(keep.GetElement(c, r), from, character);
            // Dense rows: columns are adjacent and rows are rowStride apart.
            const ptrdiff_t slot = (ptrdiff_t)r * destination.rowStride + c;
            if (character == 'i')
                static_cast<int32_t *>(destination.data)[slot] = (int32_t)x;
            else
                static_cast<float *>(destination.data)[slot] = (float)x;
        }
    }
}

// The operand as a kernel of that character reads it: itself, or a
// converted copy in temporary.
const PWScriptValue &Operand(const PWScriptValue &v, int character, PWScriptValue &temporary)
{
    // The caller must keep temporary alive while it uses the returned reference.
    if (KernelReady(v, character))
        return v;
    if (character == 'f')
        PWScriptToFloat(temporary, v);
    else
        PWScriptToInt(temporary, v);
    return temporary;
}

// ---- operand readers ----

enum { kRamp = 0, kScaledStored = 1, kPlainStored = 2 };

int ReaderKind(const PWScriptOperandView &view)
{
    // Ramps are computed from the index; stored values are read from data, through the transform
    // only when scaled.
    if ((view.type & kPWScriptKindMask) == kPWScriptRamp)
        return kRamp;
    return (view.type & kPWScriptScaled) ? kScaledStored : kPlainStored;
}

// A one-element ramp reads its first element wherever it is broadcast (a
// scalar -0 as -0).
bool SingleRamp(const PWScriptOperandView &v)
{
    return (v.type & kPWScriptKindMask) == kPWScriptRamp && v.columns <= 1 && v.rows <= 1;
}

// Reads the float element of one operand at column j, row i, by a storage kind chosen at compile
// time.
struct FloatReader {
    typedef float Element;
    const float *data;
    ptrdiff_t columnStride, rowStride;
    float scale, offset;
    bool down;
    int32_t rampColumnStep, rampRowStep;
    // A broadcast one-element ramp takes the zero scale from PWScriptSingleScale, so every index
    // reads the offset. A ramp runs down the rows when there are two or more rows, else along the
    // columns.
    explicit FloatReader(const PWScriptOperandView &v)
        : data(static_cast<const float *>(v.data)), columnStride(v.columnStride), rowStride(v.rowStride),
          scale(SingleRamp(v) ? (float)PWScriptSingleScale(v.offset) : (float)v.scale), offset((float)v.offset),
          down(v.rows >= 2),
          rampColumnStep(down ? 0 : 1), rampRowStep(down ? 1 : 0)
    {
    }
    // The running index without a branch, so that the loops vectorise.
    int32_t RampIndex(int32_t j, int32_t i) const { return j * rampColumnStep + i * rampRowStep; }
    // Example: a ramp with offset 1, scale 0.5 and 4 rows reads 2 at i = 2.
    template <int Kind>
    float Read(int32_t j, int32_t i) const
    {
        if (Kind == kRamp)
            return offset + scale * (float)RampIndex(j, i);
        const float x = data[j * columnStride + i * rowStride];
        return Kind == kScaledStored ? offset + scale * x : x;
    }
};

// The int counterpart: the transform is saturated to int and applied in unsigned arithmetic, so x
// * s + o wraps modulo 2^32. A broadcast one-element ramp gets scale 0 and reads its offset.
struct IntReader {
    typedef int32_t Element;
    const int32_t *data;
    ptrdiff_t columnStride, rowStride;
    uint32_t scale, offset;
    bool down;
    int32_t rampColumnStep, rampRowStep;
    explicit IntReader(const PWScriptOperandView &v)
        : data(static_cast<const int32_t *>(v.data)), columnStride(v.columnStride), rowStride(v.rowStride),
          scale(SingleRamp(v) ? 0u : (uint32_t)PWScriptSaturatingInt(v.scale)),
          offset((uint32_t)PWScriptSaturatingInt(v.offset)), down(v.rows >= 2), rampColumnStep(down ? 0 : 1),
          rampRowStep(down ? 1 : 0)
    {
    }
    int32_t RampIndex(int32_t j, int32_t i) const { return j * rampColumnStep + i * rampRowStep; }
    template <int Kind>
    int32_t Read(int32_t j, int32_t i) const
    {
        if (Kind == kRamp)
            return (int32_t)(offset + scale * (uint32_t)RampIndex(j, i));
        const int32_t x = data[j * columnStride + i * rowStride];
        return Kind == kScaledStored ? (int32_t)(offset + scale * (uint32_t)x) : x;
    }
};

// ---- binary kernels ----

template <class Reader, class Op, int KA, int KB>
void BinaryLoop(const PWScriptKernelPlan &plan, const Reader &a, const Reader &b)
{
    // Output columns are contiguous; rows are plan.rowStride elements apart.
    typedef typename Op::Result Out;
    for (int32_t i = 0; i < plan.rows; ++i) {
        Out *out = static_cast<Out *>(plan.data) + (ptrdiff_t)i * plan.rowStride;
        for (int32_t j = 0; j < plan.columns; ++j)
            out[j] = Op::Apply(a.template Read<KA>(j, i), b.template Read<KB>(j, i));
    }
}

// The storage kinds are template arguments, so the kind tests sit outside the loops; three kinds
// per operand give nine loop instances.
template <class Reader, class Op, int KA>
void BinaryLoopB(const PWScriptKernelPlan &plan, const Reader &a, const Reader &b, int kb)
{
    if (kb == kRamp)
        BinaryLoop<Reader, Op, KA, kRamp>(plan, a, b);
    else if (kb == kScaledStored)
        BinaryLoop<Reader, Op, KA, kScaledStored>(plan, a, b);
    else
        BinaryLoop<Reader, Op, KA, kPlainStored>(plan, a, b);
}

template <class Reader, class Op>
void BinaryKernel(const PWScriptKernelPlan &plan)
{
    const Reader a(plan.first), b(plan.second);
    const int ka = ReaderKind(plan.first), kb = ReaderKind(plan.second);
    if (ka == kRamp)
        BinaryLoopB<Reader, Op, kRamp>(plan, a, b, kb);
    else if (ka == kScaledStored)
        BinaryLoopB<Reader, Op, kScaledStored>(plan, a, b, kb);
    else
        BinaryLoopB<Reader, Op, kPlainStored>(plan, a, b, kb);
}

// Runs one kernel of the family of character (the operands converted to it)
// into a result of resultCharacter.
template <class FloatOp, class IntOp>
void RunBinary(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second, int family,
               int resultCharacter, bool negateSecond)
{
    // Empty operands give an empty result before any conversion.
    if (IsEmpty(first) || IsEmpty(second)) {
        MakeEmpty(destination);
        return;
    }
    PWScriptValue tempA, tempB;
    const PWScriptValue &a = Operand(first, family, tempA);
    const PWScriptValue &b = Operand(second, family, tempB);
    PWScriptKernelPlan plan;
    // If PrepareKernel fails, the destination is left as it left it and no kernel runs.
    if (destination.PrepareKernel(resultCharacter, a, &b, &plan) != 0)
        return;
    // Negation goes into the second operand's transform, so the add kernel computes a + (-b)
    // without a pass over b.
    if (negateSecond && family == 'i') {
        // In wrapping 32-bit arithmetic: -INT_MIN is INT_MIN, not a saturated INT_MAX.
        const bool scaled = (plan.second.type & kPWScriptScaled) != 0;
        const int32_t scale = scaled ? PWScriptSaturatingInt(plan.second.scale) : 1;
        const int32_t offset = scaled ? PWScriptSaturatingInt(plan.second.offset) : 0;
        plan.second.type |= kPWScriptScaled;
        // Example: an unscaled operand gets scale -1 and offset 0, and an element INT32_MIN reads
        // as INT32_MIN.
        plan.second.scale = (int32_t)(0u - (uint32_t)scale);
        plan.second.offset = (int32_t)(0u - (uint32_t)offset);
    } else if (negateSecond) {
        // A scratch value carries the second operand's type and transform, so ScaleBy negates them
        // by its own rules.
        PWScriptValue view;
        view.type = plan.second.type;
        view.scale = plan.second.scale;
        view.offset = plan.second.offset;
        view.ScaleBy(-1.0);
        plan.second.type = view.type;
        plan.second.scale = view.scale;
        plan.second.offset = view.offset;
    }
    if (family == 'f')
        BinaryKernel<FloatReader, FloatOp>(plan);
    else
        BinaryKernel<IntReader, IntOp>(plan);
    destination.FinishKernel(&plan);
}

// Every non-float element type is computed in the int family.
int FamilyOf(const PWScriptValue &first) { return first.ElementType() == 'f' ? 'f' : 'i'; }

// Assigns the source and gives it a new transform; no element is touched.
void Fold(PWScriptValue &destination, const PWScriptValue &source, double scale, double offset)
{
    if (&destination != &source)
        destination.Assign(source);
    // A scalar reads only its offset; its zero scale keeps a zero's sign.
    if (scale == 0.0 && destination.IsSingle() && destination.StorageKind() == kPWScriptRamp)
        scale = PWScriptSingleScale(offset);
    destination.SetScale(scale, offset);
}

// The operand can take a folded transform of the family: same element type,
// readable storage, whole transform for ints.
bool Foldable(const PWScriptValue &v, int family) { return !IsEmpty(v) && KernelReady(v, family); }

// Single rounds the element to single precision; Whole saturates it to int.
double Single(const PWScriptValue &v) { return (float)v.GetElement(0, 0); }
int32_t Whole(const PWScriptValue &v) { return PWScriptSaturatingInt(v.GetElement(0, 0)); }

// ---- the operations ----

#define PW_FLOAT_OP(name, expression)                                                                        \
    struct name {                                                                                            \
        typedef float Result;                                                                                \
        static float Apply(float a, float b) { return (float)(expression); }                                 \
    };
#define PW_INT_OP(name, expression)                                                                          \
    struct name {                                                                                            \
        typedef int32_t Result;                                                                              \
        static int32_t Apply(int32_t a, int32_t b) { return (int32_t)(expression); }                         \
    };
// PW_FLOAT_TEST compares floats and yields int 0 or 1.
#define PW_FLOAT_TEST(name, expression)                                                                      \
    struct name {                                                                                            \
        typedef int32_t Result;                                                                              \
        static int32_t Apply(float a, float b) { return (expression) ? 1 : 0; }                              \
    };

// Truncating division, giving 0 for a zero divisor. A divisor of -1 uses wrapped negation, so
// INT32_MIN / -1 gives INT32_MIN. Example: -7 / 2 = -3.
int32_t IntDivide(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    if (b == -1)
        return (int32_t)(0u - (uint32_t)a);
    return a / b;
}

// The sign follows the dividend: -7 % 2 = -1. Divisors 0 and -1 give 0.
int32_t IntRemainder(int32_t a, int32_t b) { return (b == 0 || b == -1) ? 0 : a % b; }

float FloatDim(float a, float b)
{
    // A NaN difference fails d >= 0 and gives 0.
    const float d = a - b;
    return d >= 0 ? d : 0.0f;
}

int32_t IntDim(int32_t a, int32_t b)
{
    // The difference in wrapping arithmetic: 5, 3 gives 2 and 3, 5 gives 0.
    const int32_t d = WrapAdd(a, (int32_t)(0u - (uint32_t)b));
    return d >= 0 ? d : 0;
}

float FloatLeg(float a, float b)
{
    // A negative radicand is clamped: leg(5, 3) = 4, leg(3, 5) = 0.
    float d = a * a - b * b;
    if (d < 0)
        d = 0;
    return sqrtf(d);
}

// FMod floors fmod's result, which keeps the dividend's sign: fmod(7.5, 2) = 1.5 gives 1 and
// fmod(-7.5, 2) = -1.5 gives -2. IShl shifts unsigned and masks the count to 0..31, so a count of
// 33 shifts by 1. IAnd and IOr are logical (0 or 1); IXor is bitwise.
PW_FLOAT_OP(FAdd, a + b)
PW_INT_OP(IAdd, WrapAdd(a, b))
PW_FLOAT_OP(FMul, a * b)
PW_INT_OP(IMul, WrapMul(a, b))
PW_FLOAT_OP(FDiv, a / b)
PW_INT_OP(IDiv, IntDivide(a, b))
PW_FLOAT_OP(FMod, floorf((float)fmod(a, b)))
PW_INT_OP(IMod, IntRemainder(a, b))
PW_FLOAT_OP(FMin, a < b ? a : b)
PW_INT_OP(IMin, a < b ? a : b)
PW_FLOAT_OP(FMax, a > b ? a : b)
PW_INT_OP(IMax, a > b ? a : b)
PW_FLOAT_OP(FDim, FloatDim(a, b))
PW_INT_OP(IDim, IntDim(a, b))
PW_FLOAT_OP(FAtan2, atan2((double)a, (double)b))
PW_FLOAT_OP(FPow, pow((double)a, (double)b))
PW_FLOAT_OP(FHypot, sqrtf(a * a + b * b))
PW_FLOAT_OP(FHypot2, a * a + b * b)
PW_FLOAT_OP(FLeg, FloatLeg(a, b))
PW_INT_OP(IAnd, a != 0 && b != 0)
PW_INT_OP(IOr, a != 0 || b != 0)
PW_INT_OP(IXor, a ^ b)
PW_INT_OP(IBitAnd, a & b)
PW_INT_OP(IBitOr, a | b)
PW_INT_OP(IShl, (uint32_t)a << (b & 31))
PW_INT_OP(IShr, a >> (b & 31))
PW_FLOAT_TEST(FNe, a != b)
PW_INT_OP(INe, a != b)
PW_FLOAT_TEST(FEq, a == b)
PW_INT_OP(IEq, a == b)
PW_FLOAT_TEST(FLt, a < b)
PW_INT_OP(ILt, a < b)
PW_FLOAT_TEST(FLe, a <= b)
PW_INT_OP(ILe, a <= b)

// Arithmetic group: the first operand's family and result type.
template <class FloatOp, class IntOp>
void Arithmetic(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second,
                bool negateSecond = false)
{
    // The first operand sets family and result type: int plus float runs the int kernel on the
    // float converted with FloatToInt.
    const int family = FamilyOf(first);
    RunBinary<FloatOp, IntOp>(destination, first, second, family, family, negateSecond);
}

// Two single floats: the one-element formula in double on the elements as
// they read, beyond the single-precision range too (where the kernels,
// squaring in single precision, would overflow).
double FloatScalar(const PWScriptValue &first, const PWScriptValue &second, double (*scalar)(double, double))
{
    return scalar(first.GetElement(0, 0), second.GetElement(0, 0));
}

// Math functions: floats in and out.
template <class FloatOp>
void MathFunction(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second,
                  double (*scalar)(double, double))
{
    // Operands of either type are read as floats; the result is always float.
    if (first.IsSingle() && second.IsSingle()) {
        destination.SetRamp(1, 'f', 0.0, FloatScalar(first, second, scalar));
        return;
    }
    RunBinary<FloatOp, FloatOp>(destination, first, second, 'f', 'f', false);
}

// Logical and bitwise operators: ints in and out.
template <class IntOp>
void IntOperator(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    // Single operands are saturated to int with Whole before the operator.
    if (first.IsSingle() && second.IsSingle()) {
        destination.SetRamp(1, 'i', 0.0, IntOp::Apply(Whole(first), Whole(second)));
        return;
    }
    RunBinary<IntOp, IntOp>(destination, first, second, 'i', 'i', false);
}

// Comparisons: the family by the first operand, ints 0 and 1 out.
template <class FloatOp, class IntOp>
void Comparison(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    const int family = FamilyOf(first);
    if (first.IsSingle() && second.IsSingle()) {
        // Float singles are rounded to single precision first, as the kernels would read them.
        const int32_t r = family == 'f' ? FloatOp::Apply((float)Single(first), (float)Single(second))
                                        : IntOp::Apply(Whole(first), Whole(second));
        destination.SetRamp(1, 'i', 0.0, r);
        return;
    }
    RunBinary<FloatOp, IntOp>(destination, first, second, family, 'i', false);
}

// Both operands single: the scalar of the arithmetic group, in double for
// floats and in the kernel's int arithmetic for ints.
template <class IntOp>
bool ScalarArithmetic(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second,
                      double (*floatScalar)(double, double))
{
    // false leaves the destination untouched, so the caller runs the kernel.
    if (!first.IsSingle() || !second.IsSingle())
        return false;
    if (FamilyOf(first) == 'f')
        destination.SetRamp(1, 'f', 0.0, FloatScalar(first, second, floatScalar));
    else
        destination.SetRamp(1, 'i', 0.0, IntOp::Apply(Whole(first), Whole(second)));
    return true;
}

double ScalarModulo(double a, double b) { return floor(fmod(a, b)); }
double ScalarMin(double a, double b) { return a < b ? a : b; }
double ScalarMax(double a, double b) { return a > b ? a : b; }
// Only a difference <= 0 gives 0: a NaN difference stays NaN (the kernels
// give 0 for it).
double ScalarDim(double a, double b) { return a - b <= 0 ? 0.0 : a - b; }
double ScalarHypot(double a, double b) { return sqrt(a * a + b * b); }
double ScalarHypot2(double a, double b) { return a * a + b * b; }
double ScalarLeg(double a, double b) { return sqrt(PWDoubleMax(a * a - b * b, 0.0)); }

// True when no element x * s + o of the int value wraps in 32 bits, so that
// dividing the transform divides every element (a wrapped one has lost its
// high bits): a constant, a plain or negated array (only -INT_MIN wraps,
// the same in both readings), or a ramp whose two ends fit.
bool NoElementWraps(const PWScriptValue &v, int32_t s, int32_t o)
{
    // Scale 0 makes every element o; scale 1 or -1 with offset 0 is an identity or a negation.
    if (s == 0 || (o == 0 && (s == 1 || s == -1)))
        return true;
    if (v.StorageKind() != kPWScriptRamp)
        return false;
    // Example: a 4-column ramp with s = 2^30 and o = 0 ends at 3 * 2^30, beyond INT32_MAX, so
    // folding is refused.
    const int64_t last = (int64_t)o + (int64_t)s * ((v.rows > 1 ? v.rows : v.columns) - 1);
    return last >= INT32_MIN && last <= INT32_MAX;
}

// Folds x -> x * factor + addend (in the family's arithmetic) into source's
// transform; false when the family cannot fold it.
bool FoldAffine(PWScriptValue &destination, const PWScriptValue &source, int family, double factor, double addend)
{
    if (!Foldable(source, family))
        return false;
    double s = ScaleOf(source), o = OffsetOf(source);
    if (family == 'f') {
        // PWScriptFoldTransform may refuse, and then the caller falls back to the kernel.
        if (!PWScriptFoldTransform(&s, &o, factor, addend))
            return false;
        Fold(destination, source, s, o);
        return true;
    }
    // Example: an int ramp with scale 2 and offset 1 multiplied by 3 becomes scale 6, offset 3;
    // adding 4 instead gives scale 2, offset 5.
    const int32_t k = PWScriptSaturatingInt(factor), add = PWScriptSaturatingInt(addend);
    const int32_t newScale = WrapMul((int32_t)s, k);
    const int32_t newOffset = WrapAdd(WrapMul((int32_t)o, k), add);
    Fold(destination, source, newScale, newOffset);
    return true;
}

}  // namespace

// The single operand's value becomes the addend of the other's transform, and an int single is
// saturated first. A fold needs the other operand in the first operand's family, so an int scalar
// plus a float array falls through to the int kernel.
void PWScriptAdd(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    const int family = FamilyOf(first);
    if (first.IsSingle()) {
        const double a = family == 'f' ? first.GetElement(0, 0) : Whole(first);
        if (FoldAffine(destination, second, family, 1.0, a))
            return;
    } else if (second.IsSingle()) {
        const double b = family == 'f' ? second.GetElement(0, 0) : Whole(second);
        if (FoldAffine(destination, first, family, 1.0, b))
            return;
    }
    Arithmetic<FAdd, IAdd>(destination, first, second);
}

void PWScriptSubtract(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    const int family = FamilyOf(first);
    if (first.IsSingle()) {
        const double a = family == 'f' ? first.GetElement(0, 0) : Whole(first);
        // a - x is folded as x * -1 + a.
        if (FoldAffine(destination, second, family, -1.0, a))
            return;
    } else if (second.IsSingle()) {
        if (family == 'f') {
            if (FoldAffine(destination, first, family, 1.0, -second.GetElement(0, 0)))
                return;
        } else if (FoldAffine(destination, first, family, 1.0, (int32_t)(0u - (uint32_t)Whole(second)))) {
            return;
        }
    }
    // negateSecond turns the add kernel into a subtraction.
    Arithmetic<FAdd, IAdd>(destination, first, second, true);
}

void PWScriptMultiply(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    const int family = FamilyOf(first);
    if (first.IsSingle()) {
        const double a = family == 'f' ? first.GetElement(0, 0) : Whole(first);
        // A single factor multiplies both the scale and the offset of the other operand.
        if (FoldAffine(destination, second, family, a, kPWScriptNoAddend))
            return;
    } else if (second.IsSingle()) {
        const double b = family == 'f' ? second.GetElement(0, 0) : Whole(second);
        if (FoldAffine(destination, first, family, b, kPWScriptNoAddend))
            return;
    }
    Arithmetic<FMul, IMul>(destination, first, second);
}

void PWScriptDivide(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    const int family = FamilyOf(first);
    if (second.IsSingle() && Foldable(first, family)) {
        double s = ScaleOf(first), o = OffsetOf(first);
        if (family == 'f') {
            // Floats fold as a multiplication by the reciprocal of the divisor.
            if (PWScriptFoldTransform(&s, &o, 1.0 / second.GetElement(0, 0), kPWScriptNoAddend)) {
                Fold(destination, first, s, o);
                return;
            }
        } else {
            // Ints fold only when every quotient is exact (truncated results)
            // and no element wraps.
            const int64_t b = Whole(second), is = (int64_t)s, io = (int64_t)o;
            // Example: an int ramp with scale 4 and offset 8 divided by 2 folds to scale 2, offset
            // 4, so 8, 12, 16 become 4, 6, 8. Scale 3 is not divisible and goes to the kernel, as
            // does a divisor of 0.
            if (b != 0 && is % b == 0 && io % b == 0 &&
                (b == 1 || b == -1 || NoElementWraps(first, (int32_t)is, (int32_t)io))) {
                Fold(destination, first, (double)Wrap32(is / b), (double)Wrap32(io / b));
                return;
            }
        }
    }
    Arithmetic<FDiv, IDiv>(destination, first, second);
}

void PWScriptModulo(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    // Modulo, min, max and dim compute two singles in double (floats) or with the int operator;
    // otherwise the kernel of the first operand's family runs.
    if (!ScalarArithmetic<IMod>(destination, first, second, ScalarModulo))
        Arithmetic<FMod, IMod>(destination, first, second);
}

void PWScriptMin(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    if (!ScalarArithmetic<IMin>(destination, first, second, ScalarMin))
        Arithmetic<FMin, IMin>(destination, first, second);
}

void PWScriptMax(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    if (!ScalarArithmetic<IMax>(destination, first, second, ScalarMax))
        Arithmetic<FMax, IMax>(destination, first, second);
}

void PWScriptDim(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    if (!ScalarArithmetic<IDim>(destination, first, second, ScalarDim))
        Arithmetic<FDim, IDim>(destination, first, second);
}

void PWScriptAtan2(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    // These math functions always produce floats, whatever the operand types.
    MathFunction<FAtan2>(destination, first, second, atan2);
}

void PWScriptPow(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    MathFunction<FPow>(destination, first, second, pow);
}

void PWScriptHypot(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    MathFunction<FHypot>(destination, first, second, ScalarHypot);
}

void PWScriptHypot2(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    MathFunction<FHypot2>(destination, first, second, ScalarHypot2);
}

void PWScriptLeg(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    MathFunction<FLeg>(destination, first, second, ScalarLeg);
}

void PWScriptLogicalAnd(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    // Logical and bitwise operators always read ints and produce ints; float operands are
    // converted first.
    IntOperator<IAnd>(destination, first, second);
}

void PWScriptLogicalOr(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    IntOperator<IOr>(destination, first, second);
}

void PWScriptXor(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    IntOperator<IXor>(destination, first, second);
}

void PWScriptBitAnd(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    IntOperator<IBitAnd>(destination, first, second);
}

void PWScriptBitOr(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    IntOperator<IBitOr>(destination, first, second);
}

void PWScriptShiftLeft(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    if (second.IsSingle() && Foldable(first, 'i')) {
        // Left shifts always fold for a foldable int: shifting the transform shifts every element
        // modulo 2^32.
        const int n = Whole(second) & 31;
        const uint32_t s = (uint32_t)(int32_t)ScaleOf(first), o = (uint32_t)(int32_t)OffsetOf(first);
        Fold(destination, first, (double)(int32_t)(s << n), (double)(int32_t)(o << n));
        return;
    }
    IntOperator<IShl>(destination, first, second);
}

void PWScriptShiftRight(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    if (second.IsSingle() && Foldable(first, 'i')) {
        // Folded only when no bit is shifted out, so that the result stays
        // whole, and no element wraps.
        const int n = Whole(second) & 31;
        const int32_t s = (int32_t)ScaleOf(first), o = (int32_t)OffsetOf(first);
        const uint32_t lost = (1u << n) - 1u;
        // Example: scale 4, offset 8 and a shift of 2 give lost = 3; no bit of 4 or 8 is in it, so
        // the fold gives scale 1, offset 2. A shift of 0 needs no wrap check.
        if ((((uint32_t)s | (uint32_t)o) & lost) == 0 && (n == 0 || NoElementWraps(first, s, o))) {
            Fold(destination, first, (double)(s >> n), (double)(o >> n));
            return;
        }
    }
    IntOperator<IShr>(destination, first, second);
}

void PWScriptNotEqual(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    Comparison<FNe, INe>(destination, first, second);
}

void PWScriptEqual(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    Comparison<FEq, IEq>(destination, first, second);
}

void PWScriptLess(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    Comparison<FLt, ILt>(destination, first, second);
}

void PWScriptLessEqual(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second)
{
    Comparison<FLe, ILe>(destination, first, second);
}

// ---- unary evaluators ----

namespace {

constexpr double kRandomUnit = 1.5259021893143654e-05;  // 65537 / 2^32

// op is taken by non-const reference so stateful operations such as RandomScale advance their
// state per element, row by row and column by column within a row.
template <class Reader, class Op, int Kind>
void UnaryLoop(const PWScriptKernelPlan &plan, const Reader &a, Op &op)
{
    typedef typename Op::Result Out;
    for (int32_t i = 0; i < plan.rows; ++i) {
        Out *out = static_cast<Out *>(plan.data) + (ptrdiff_t)i * plan.rowStride;
        for (int32_t j = 0; j < plan.columns; ++j)
            out[j] = op(a.template Read<Kind>(j, i));
    }
}

template <class Reader, class Op>
void UnaryKernel(const PWScriptKernelPlan &plan, Op &op)
{
    const Reader a(plan.first);
    const int kind = ReaderKind(plan.first);
    if (kind == kRamp)
        UnaryLoop<Reader, Op, kRamp>(plan, a, op);
    else if (kind == kScaledStored)
        UnaryLoop<Reader, Op, kScaledStored>(plan, a, op);
    else
        UnaryLoop<Reader, Op, kPlainStored>(plan, a, op);
}

// Runs op over the operand read as family into a result of resultCharacter;
// the operand must already be readable by that family's kernel.
template <class Reader, class Op>
void RunUnary(PWScriptValue &destination, const PWScriptValue &operand, int resultCharacter, Op &op)
{
    PWScriptKernelPlan plan;
    if (destination.PrepareKernel(resultCharacter, operand, nullptr, &plan) != 0)
        return;
    UnaryKernel<Reader>(plan, op);
    destination.FinishKernel(&plan);
}

// A float function: fn the element formula, scalar the one-element result
// (taking the single-precision operand).
struct FloatFunction {
    typedef float Result;
    float (*fn)(float);
    float operator()(float v) const { return fn(v); }
};

struct IntFunction {
    typedef int32_t Result;
    int32_t (*fn)(int32_t);
    int32_t operator()(int32_t v) const { return fn(v); }
};

void FloatUnary(PWScriptValue &destination, const PWScriptValue &operand, float (*fn)(float),
                double (*scalar)(double))
{
    if (IsEmpty(operand)) {
        MakeEmpty(destination);
        return;
    }
    // A single element uses the double scalar function when one is given, else fn on the
    // single-precision value.
    if (operand.IsSingle()) {
        const double v = Single(operand);
        destination.SetRamp(1, 'f', 0.0, scalar ? scalar(v) : (double)fn((float)v));
        return;
    }
    PWScriptValue temporary;
    // Non-float or non-readable operands are converted to a float copy first.
    const PWScriptValue &a = Operand(operand, 'f', temporary);
    FloatFunction op = {fn};
    RunUnary<FloatReader>(destination, a, 'f', op);
}

void IntUnary(PWScriptValue &destination, const PWScriptValue &operand, int32_t (*fn)(int32_t))
{
    if (IsEmpty(operand)) {
        MakeEmpty(destination);
        return;
    }
    if (operand.IsSingle()) {
        // A single int is saturated and passed to fn directly.
        destination.SetRamp(1, 'i', 0.0, fn(Whole(operand)));
        return;
    }
    PWScriptValue temporary;
    const PWScriptValue &a = Operand(operand, 'i', temporary);
    IntFunction op = {fn};
    RunUnary<IntReader>(destination, a, 'i', op);
}

// abs, pos and sign: the float or int function by the operand's type.
void TypedUnary(PWScriptValue &destination, const PWScriptValue &operand, float (*floatFn)(float),
                int32_t (*intFn)(int32_t))
{
    // Float operands keep float results; every other type goes through the int function.
    if (operand.ElementType() == 'f')
        FloatUnary(destination, operand, floatFn, nullptr);
    else
        IntUnary(destination, operand, intFn);
}

float FAbs(float v) { return fabsf(v); }
// Wrapped negation: abs(INT32_MIN) is INT32_MIN.
int32_t IAbs(int32_t v) { return v < 0 ? (int32_t)(0u - (uint32_t)v) : v; }
float FPos(float v) { return v < 0 ? 0.0f : v; }
int32_t IPos(int32_t v) { return v < 0 ? 0 : v; }
// -0 counts as non-negative and gives 1; NaN gives -1.
float FSign(float v) { return v >= 0 ? 1.0f : -1.0f; }
// 0 gives 1.
int32_t ISign(int32_t v) { return v < 0 ? -1 : 1; }
float FSin(float v) { return (float)sin((double)v); }
float FCos(float v) { return (float)cos((double)v); }
float FTan(float v) { return (float)tan((double)v); }
float FAsin(float v) { return (float)asin((double)v); }
float FAcos(float v) { return (float)acos((double)v); }
float FAtan(float v) { return (float)atan((double)v); }
float FSqrt(float v) { return (float)sqrt((double)v); }
double DSqr(double v) { return v * v; }
float FSqr(float v) { return v * v; }
float FLog(float v) { return (float)log((double)v); }
float FLog10(float v) { return (float)log10((double)v); }
float FExp(float v) { return (float)exp((double)v); }
float FTriangle(float v)
{
    const float h = fabsf(v * 0.5f);
    const float e = (h - floorf(h)) * 2.0f;
    return e > 1.0f ? 2.0f - e : e;
}
// 1 on [-1, 1]; 0 outside it and for NaN.
float FSquare(float v) { return (v >= -1.0f && v <= 1.0f) ? 1.0f : 0.0f; }
// The fractional part measured from the floor: -0.25 gives 0.75.
double DWrap(double v) { return v - floor(v); }
float FWrap(float v) { return v - floorf(v); }
float FFloor(float v) { return floorf(v); }
float FCeil(float v) { return ceilf(v); }
// Halves round up: -2.5 gives -2 and 2.5 gives 3.
float FRound(float v) { return floorf(v + 0.5f); }
// NaN fails both tests and gives 0.
float FClamp(float v)
{
    if (v >= 1.0f)
        return 1.0f;
    return v > 0.0f ? v : 0.0f;
}
// Folds v into [-1, 1): 1.5 gives -0.5 and 1 gives -1.
double DFlip(double v) { return v - 2.0 * floor(0.5 * v + 0.5); }
float FFlip(float v) { return v - 2.0f * floorf(0.5f * v + 0.5f); }
constexpr double kWyvill17 = 1.8888888359069824, kWyvill4 = 0.4444444477558136, kWyvill22 = 2.444444417953491;
// A cubic in v in nested form, 1 at v = 0; the float version evaluates it in double and rounds.
double DWyvill(double v) { return 1.0 + v * (v * (kWyvill17 - v * kWyvill4) - kWyvill22); }
float FWyvill(float v) { return (float)DWyvill(v); }
// In both versions the root is rounded to single precision before the reciprocal.
double DInvSqrt(double v) { return 1.0 / (float)sqrt(v); }
float FInvSqrt(float v) { return (float)(1.0 / (double)(float)sqrt((double)v)); }
// INot gives 1 only for 0; IBitNot flips every bit.
int32_t INot(int32_t v) { return v == 0 ? 1 : 0; }
int32_t IBitNot(int32_t v) { return ~v; }

struct IntToFloat {
    typedef float Result;
    float operator()(int32_t v) const { return (float)v; }
};
// Float to int with the same rounding as the scalar conversion.
struct FloatToIntOp {
    typedef int32_t Result;
    int32_t operator()(float v) const { return FloatToInt(v); }
};
struct FloatIdentity {
    typedef float Result;
    float operator()(float v) const { return v; }
};
struct IntIdentity {
    typedef int32_t Result;
    int32_t operator()(int32_t v) const { return v; }
};

// One generator step per element; the top 16 bits of the state scale v.
struct RandomScale {
    typedef float Result;
    uint32_t *state;
    float operator()(float v)
    {
        *state = PWRandomStep(*state);
        return v * (float)((*state >> 16) * kRandomUnit);
    }
};

}  // namespace

// Sqr, Wrap, Flip, Wyvill and InvSqrt pass a double scalar function, so a single operand is
// computed in double. The others apply their float function to a single too.
void PWScriptAbs(PWScriptValue &d, const PWScriptValue &v) { TypedUnary(d, v, FAbs, IAbs); }
void PWScriptPos(PWScriptValue &d, const PWScriptValue &v) { TypedUnary(d, v, FPos, IPos); }
void PWScriptSign(PWScriptValue &d, const PWScriptValue &v) { TypedUnary(d, v, FSign, ISign); }
void PWScriptSin(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FSin, nullptr); }
void PWScriptCos(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FCos, nullptr); }
void PWScriptTan(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FTan, nullptr); }
void PWScriptAsin(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FAsin, nullptr); }
void PWScriptAcos(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FAcos, nullptr); }
void PWScriptAtan(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FAtan, nullptr); }
void PWScriptSqrt(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FSqrt, nullptr); }
void PWScriptSqr(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FSqr, DSqr); }
void PWScriptLog(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FLog, nullptr); }
void PWScriptLog10(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FLog10, nullptr); }
void PWScriptExp(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FExp, nullptr); }
void PWScriptTriangleWave(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FTriangle, nullptr); }
void PWScriptSquareWave(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FSquare, nullptr); }
void PWScriptWrap(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FWrap, DWrap); }
void PWScriptFloor(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FFloor, nullptr); }
void PWScriptCeil(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FCeil, nullptr); }
void PWScriptRound(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FRound, nullptr); }
void PWScriptClamp(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FClamp, nullptr); }
void PWScriptFlip(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FFlip, DFlip); }
void PWScriptWyvill(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FWyvill, DWyvill); }
void PWScriptInvSqrt(PWScriptValue &d, const PWScriptValue &v) { FloatUnary(d, v, FInvSqrt, DInvSqrt); }
void PWScriptNot(PWScriptValue &d, const PWScriptValue &v) { IntUnary(d, v, INot); }
void PWScriptBitNot(PWScriptValue &d, const PWScriptValue &v) { IntUnary(d, v, IBitNot); }

void PWScriptToFloat(PWScriptValue &destination, const PWScriptValue &operand)
{
    if (IsEmpty(operand)) {
        MakeEmpty(destination);
        return;
    }
    // Singles, and values no kernel can read (such as ints with a fractional transform), take the
    // element-by-element path.
    if (operand.IsSingle() || (!KernelReady(operand, 'f') && !KernelReady(operand, 'i'))) {
        GenericConvert(destination, operand, 'f');
        return;
    }
    // Readable operands run through an identity kernel or an int-to-float kernel.
    if (operand.ElementType() == 'f') {
        FloatIdentity op;
        RunUnary<FloatReader>(destination, operand, 'f', op);
    } else {
        IntToFloat op;
        RunUnary<IntReader>(destination, operand, 'f', op);
    }
}

void PWScriptToInt(PWScriptValue &destination, const PWScriptValue &operand)
{
    if (IsEmpty(operand)) {
        MakeEmpty(destination);
        return;
    }
    // As in PWScriptToFloat; float elements are converted with FloatToInt.
    if (operand.IsSingle() || (!KernelReady(operand, 'f') && !KernelReady(operand, 'i'))) {
        GenericConvert(destination, operand, 'i');
        return;
    }
    if (operand.ElementType() == 'f') {
        FloatToIntOp op;
        RunUnary<FloatReader>(destination, operand, 'i', op);
    } else {
        IntIdentity op;
        RunUnary<IntReader>(destination, operand, 'i', op);
    }
}

void PWScriptRandomScale(PWScriptValue &destination, const PWScriptValue &operand, uint32_t *state)
{
    if (IsEmpty(operand)) {
        MakeEmpty(destination);
        return;
    }
    // A single operand consumes exactly one generator step.
    if (operand.IsSingle()) {
        *state = PWRandomStep(*state);
        const double r = (*state >> 16) * kRandomUnit;
        destination.SetRamp(1, 'f', 0.0, Single(operand) * r);
        return;
    }
    PWScriptValue temporary;
    const PWScriptValue &a = Operand(operand, 'f', temporary);
    RandomScale op = {state};
    RunUnary<FloatReader>(destination, a, 'f', op);
}

void PWScriptRandomScale(PWScriptValue &destination, const PWScriptValue &operand, PWRandom *random)
{
    // The state is copied out and written back, so the generator advances by every step taken.
    uint32_t state = random->State();
    PWScriptRandomScale(destination, operand, &state);
    random->SetState(state);
}

// ---- conversions of PWScriptValue ----

void PWScriptValue::MakeDense()
{
    // An operand that is already stored and unscaled needs nothing. Elements other than 'f' and
    // 'i' are left as they are.
    if (StorageKind() == kPWScriptStored && !IsScaled())
        return;
    if (ElementType() == 'f')
        PWScriptToFloat(*this, *this);
    else if (ElementType() == 'i')
        PWScriptToInt(*this, *this);
}

void PWScriptValue::MakeWritable()
{
    // Rebuilt unless the value has an unshared, unscaled buffer.
    if (buffer && !IsShared() && !IsScaled())
        return;
    if (ElementType() == 'f')
        PWScriptToFloat(*this, *this);
    else if (ElementType() == 'i')
        PWScriptToInt(*this, *this);
}

void PWScriptValue::ConvertFrom(const PWScriptValue &source, int character)
{
    if (character == 'f' || character == 'i') {
        if (source.ElementType() == character)
            Assign(source);
        else if (character == 'f')
            PWScriptToFloat(*this, source);
        else
            PWScriptToInt(*this, source);
        return;
    }
    // Other element types give a value of the source's size filled with 0.
    SetFilled(source.columns, source.rows, character, 0.0);
}

float *PWScriptValue::FloatData(int32_t *columnStrideOut, int32_t *rowStrideOut)
{
    // The value itself is converted to float, and callers see this change.
    if (ElementType() != 'f')
        PWScriptToFloat(*this, *this);
    float *result;
    // The returned pointer points into this object's data field, so it is valid only while the
    // value lives and stays a scalar.
    if (StorageKind() == kPWScriptRamp && IsSingle()) {
        // A scalar has no storage: its float lives in the unused data field.
        const float value = (float)GetElement(0, 0);
        data = nullptr;
        memcpy(&data, &value, sizeof value);
        result = reinterpret_cast<float *>(&data);
    } else {
        // Ramps and scaled values are made dense first, so data holds the elements as they read.
        if (StorageKind() != kPWScriptStored || IsScaled())
            MakeDense();
        result = static_cast<float *>(data);
    }
    if (columnStrideOut)
        *columnStrideOut = columnStride;
    if (rowStrideOut)
        *rowStrideOut = rowStride;
    return result;
}
