// PWScriptValue: every quantity of the script language. A typed
// two-dimensional array (columns x rows) of floats, ints or strings; a
// scalar is a one-element ramp, a ramp (k -> offset + scale * k) needs no
// storage, and stored arrays share one reference-counted PWScriptBuffer that
// is copied only when a shared block would be written.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

// Type word: bits 0-6 the element character ('f', 'i', 's', 'v'), bits 8-11
// the storage kind, bit 12 the pending affine transform.
constexpr uint32_t kPWScriptTypeMask = 0x7F;
constexpr uint32_t kPWScriptKindMask = 0xF00;
constexpr uint32_t kPWScriptRamp = 0x100;
constexpr uint32_t kPWScriptStored = 0x200;
constexpr uint32_t kPWScriptScaled = 0x1000;
constexpr uint32_t kPWScriptFloatScalar = 'f' | kPWScriptRamp | kPWScriptScaled;  // 0x1166
constexpr uint32_t kPWScriptIntScalar = 'i' | kPWScriptRamp | kPWScriptScaled;    // 0x1169
constexpr uint32_t kPWScriptStoredString = 's' | kPWScriptStored;                 // 0x273

// Bytes a buffer reserves per element: 4 for 'f' and 'i', 16 for 's', else 0.
int PWScriptElementSize(int character);

// The shared storage block: this header, then the elements from the first
// 16-byte boundary after it, all in one block from the C allocator. Values
// that share a block may live on different threads (a value handed to two
// script contexts), so its count changes atomically.
struct PWScriptBuffer {
    void *data;
    std::atomic<int32_t> refCount;
    int32_t byteLength;
    int32_t elementCount;
    int32_t elementType;
};

struct PWScriptKernelPlan;
class PWRandom;

struct PWScriptValue {
    void *data;
    int32_t columns;
    int32_t rows;
    int32_t columnStride;
    int32_t rowStride;
    uint32_t type;
    double scale;
    double offset;
    PWScriptBuffer *buffer;

    PWScriptValue();
    PWScriptValue(const PWScriptValue &other);
    PWScriptValue &operator=(const PWScriptValue &other)
    {
        Assign(other);
        return *this;
    }
    ~PWScriptValue() { Release(); }

    // ---- storage ----
    // Drops the buffer reference; shape, type word and transform stay.
    void Release();
    // Only a value with a buffer becomes the empty value; a ramp stays.
    void Reset();
    void Assign(const PWScriptValue &source);
    void SetRamp(int32_t count, int character, double scale, double offset);
    void SetScalar(int character, double value) { SetRamp(1, character, 0.0, value); }
    void SetIntScalar(int32_t value) { SetScalar('i', value); }
    void SetFloatScalar(double value) { SetScalar('f', value); }
    void SetLinear(int32_t count, int character, double first, double last);
    // Every element equals value; returns AllocateDense's result.
    PWErrorCode SetFilled(int32_t columns, int32_t rows, int character, double value);
    // A stored, unscaled array of that shape (the present block is reused
    // when it fits and nobody shares it). A shape above the element cap or a
    // failed allocation leaves the empty value and answers kPWErrTooBig or
    // kPWErrAllocationFailed.
    PWErrorCode AllocateDense(int32_t columns, int32_t rows, int character, bool zero);
    void SetString(const PWString &text);
    void SetString(const char *text, int length);
    void SetString(int32_t value);
    void SetString(double value);
    bool SameAs(const PWScriptValue &other) const;
    void CopyToFloats(float *destination, int32_t maxColumns, int32_t maxRows, int32_t columnStep,
                      int32_t rowStep) const;

    // ---- the operand protocol of the element-wise kernels ----
    // Fills the plan and prepares this value (the destination) for the
    // result; a non-zero answer is an allocation error, after which the plan
    // holds no element to write and this value is empty.
    PWErrorCode PrepareKernel(int resultCharacter, const PWScriptValue &first, const PWScriptValue *second,
                              PWScriptKernelPlan *plan);
    void FinishKernel(PWScriptKernelPlan *plan);

    // ---- accessors ----
    int ElementType() const { return (int)(type & kPWScriptTypeMask); }
    uint32_t StorageKind() const { return type & kPWScriptKindMask; }
    bool IsScaled() const { return (type & kPWScriptScaled) != 0; }
    bool IsSingle() const { return columns == 1 && rows == 1; }
    bool IsShared() const { return buffer && buffer->refCount.load(std::memory_order_acquire) > 1; }
    int32_t IntValue() const { return (int32_t)GetElement(0, 0); }
    void SetScale(double newScale, double newOffset);
    void ClearScale();

    // ---- element access ----
    double GetElement(int32_t column, int32_t row) const;
    PWString *GetStringElement(int32_t column, int32_t row) const;
    void GetElementText(int32_t column, int32_t row, PWString *text) const;
    void Transpose();
    void ScaleBy(double factor);
    PWErrorCode SetFloats(int32_t columns, int32_t rows, const float *source);
    PWErrorCode SetInts(int32_t columns, int32_t rows, const int32_t *source);

    // ---- conversions (the element-wise evaluators) ----
    // Float and int values become stored and unscaled (one element: a scalar).
    void MakeDense();
    // As MakeDense, and storage of its own when the buffer is shared.
    void MakeWritable();
    void ConvertFrom(const PWScriptValue &source, int character);
    // The value as floats; a scalar keeps its float in the data field.
    float *FloatData(int32_t *columnStrideOut, int32_t *rowStrideOut);

    // ---- ranges, element writes, lists and random fills ----
    // The range from (firstColumn, firstRow) to (lastColumn, lastRow),
    // inclusive: negative indices count from the end, indices are clamped,
    // a reversed range walks backwards; a stored source is shared, not copied.
    void Subrange(const PWScriptValue &source, int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                  int32_t lastRow);
    // Element (column, row) reads back x afterwards; false outside the value.
    bool SetElement(int32_t column, int32_t row, double x);
    // An initialiser list of count items of that element character: one
    // row per item when all are single rows, else the items side by side.
    void SetFromList(int character, int32_t count, const PWScriptValue *const *items);
    PWErrorCode FillNoise(int32_t newColumns, int32_t newRows, double amplitude, int32_t octaves, PWRandom *random);
    // Every element its own PWRandom::NextUpTo (bound), row by row.
    PWErrorCode FillRandomInts(int32_t newColumns, int32_t newRows, int32_t bound, PWRandom *random);

    // ---- smoothing and combinations ----
    // The Gaussian blur of source (flags as the signal kernels' blur).
    void Smooth(const PWScriptValue &source, float sigma, int32_t flags);
    // a * weightA + b * weightB, both resampled to the shape; a one-element
    // operand stays a scalar and folds into the other's transform.
    void WeightedSum(const PWScriptValue &a, float weightA, const PWScriptValue &b, float weightB,
                     int32_t newColumns, int32_t newRows);
    void Mix(const PWScriptValue &a, float weightA, const PWScriptValue &b, float weightB);
    // this * (1 - t) + other * t; nothing for t <= 0 or another element type.
    void BlendToward(const PWScriptValue &other, float t);
    // Writes source with its element (0, 0) at (column, row), clipped; only
    // a float value receives anything.
    void Paste(const PWScriptValue &source, int32_t column, int32_t row);
    void MatrixProduct(const PWScriptValue &a, const PWScriptValue &b);

    // The most elements one value may hold; larger shapes are refused rather
    // than allocated. The calling thread's own cap when it has one, else the
    // process-wide one (default 1 << 26).
    static void SetElementCap(int64_t elements);
    static int64_t ElementCap();
    // Gives the calling thread a cap of its own (0 takes it away) and
    // answers the one it replaces; other threads keep theirs.
    static int64_t SetThreadElementCap(int64_t elements);

private:
    // The slot offset of (column, row) after broadcasting, or -1 outside.
    ptrdiff_t SlotOf(int32_t column, int32_t row) const;
    bool StringStorageReusable() const;
};

// The machine reads columns and rows as one word.
static_assert(offsetof(PWScriptValue, rows) == offsetof(PWScriptValue, columns) + 4, "shape fields side by side");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PWScriptValue) == 48 && offsetof(PWScriptValue, scale) == 24 &&
                  offsetof(PWScriptValue, buffer) == 40,
              "value layout of the 32-bit build");
static_assert(sizeof(PWScriptBuffer) == 20, "buffer header of the 32-bit build");
static_assert(sizeof(std::atomic<int32_t>) == 4 && std::atomic<int32_t>::is_always_lock_free,
              "the count is a plain 32-bit word");
#endif

// One operand as a kernel reads it: a copy of the value's fields.
struct PWScriptOperandView {
    const void *data;
    int32_t columns;
    int32_t rows;
    int32_t columnStride;
    int32_t rowStride;
    uint32_t type;
    double scale;
    double offset;
};

struct PWScriptKernelPlan {
    int32_t columns;
    int32_t rows;
    int32_t columnStride;
    int32_t rowStride;
    void *data;
    int32_t character;
    PWScriptOperandView first;
    PWScriptOperandView second;
    PWScriptValue *savedDestination;  // keeps an operand's old storage alive
    int32_t foldedRows;
    uint8_t transposed;
};

// True when the lower-starting value's first row reaches the other's start.
// Equal starts count as overlapping: the two share their first element.
bool PWScriptValuesOverlap(const PWScriptValue &first, const PWScriptValue &second);

// The scale a one-element ramp keeps with a zero scale: of the sign of a
// zero offset, so that the element (0 * scale + offset) reads -0 as -0.
inline double PWScriptSingleScale(double offset)
{
#if defined(__SSE2__)
    // Without a branch: the offset masked by its own test against zero.
    const __m128d o = _mm_set_sd(offset);
    return _mm_cvtsd_f64(_mm_and_pd(_mm_cmpeq_sd(o, _mm_setzero_pd()), o));
#else
    return offset == 0.0 ? offset : 0.0;
#endif
}

// The addend of a folded product: adding -0 keeps every value, a zero's sign too.
constexpr double kPWScriptNoAddend = -0.0;

// Composes x * scale + offset with y -> y * factor + addend into *scale and
// *offset, as the float shortcuts fold a one-element operand. False (nothing
// changed) when the folded transform would not read as the kernels compute:
// a non-zero scale times an infinite or NaN factor (0 * inf turns up where
// the kernels multiply the whole element). A zero scale stays zero.
inline bool PWScriptFoldTransform(double *scale, double *offset, double factor, double addend)
{
    const bool finite = factor - factor == 0.0;
    if (!finite && *scale != 0.0)
        return false;
    if (finite)
        *scale *= factor;
    *offset = *offset * factor + addend;
    return true;
}

// Double to 32-bit int, truncating toward zero and saturating; NaN gives 0.
int32_t PWScriptSaturatingInt(double value);

// Float helpers of the array math.
inline float PWFloatMax(float a, float b) { return a > b ? a : b; }
inline float PWFloatMin(float a, float b) { return a < b ? a : b; }
inline double PWDoubleMax(double a, double b) { return a > b ? a : b; }
inline double PWDoubleMin(double a, double b) { return a < b ? a : b; }
float PWFloatAsin(float x);
float PWFloatAtan(float x);
float PWFloatFmod(float x, float y);
