/*
 * Implements the storage and element access of script values, which are typed two-dimensional
 * arrays held either as a ramp computed from scale and offset or in a reference-counted block.
 * NewBuffer and DropBuffer make and free the blocks. Assign shares a block by raising its count,
 * and AllocateDense reuses an unshared block of the same shape or allocates a fresh one within the
 * element cap. Reads through GetElement, SlotOf and CopyToFloats walk the strides and apply the
 * pending affine transform. An element-wise kernel calls PrepareKernel on its destination to get a
 * plan of operand views, which may be transposed and folded, then calls FinishKernel to undo both
 * and drop any saved old storage.
 */
#include "script/PWScriptValue.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

namespace {

// Room for the header and the alignment of the element area.
constexpr int32_t kBufferOverhead = 48;

// The process-wide cap, used when the calling thread has none of its own. Relaxed ordering is
// enough because only the number itself is read through it.
std::atomic<int64_t> gElementCap((int64_t)1 << 26);
// Set while a script context works on this thread; 0 when none is.
thread_local int64_t tElementCap = 0;

// A string buffer's element area holds one PWString pointer per element; the 16 bytes reserved per
// element leave room for a pointer.
PWString **StringSlots(void *data) { return static_cast<PWString **>(data); }

// A fresh block with one reference, or null; sizes were checked by the caller.
PWScriptBuffer *NewBuffer(int32_t byteLength, int32_t count, int character)
{
    // The overhead covers the header plus up to 15 bytes of padding to the 16-byte boundary. A
    // 64-bit header is 24 bytes, so at most 39 extra bytes are needed; the 32-bit header is 20
    // bytes, so at most 35.
    void *block = malloc((size_t)byteLength + kBufferOverhead);
    if (!block)
        return nullptr;
    // Placement new builds the header, atomic count included, in raw malloc memory; DropBuffer
    // later returns the block with free and runs no destructor.
    PWScriptBuffer *buffer = new (block) PWScriptBuffer;
    const uintptr_t first = (uintptr_t)block + sizeof(PWScriptBuffer);
    // Rounds up to the next multiple of 16, e.g. a first free address of 0x1018 gives data at
    // 0x1020.
    buffer->data = reinterpret_cast<void *>((first + 15) & ~(uintptr_t)15);
    buffer->refCount.store(1, std::memory_order_relaxed);
    buffer->byteLength = byteLength;
    buffer->elementCount = count;
    buffer->elementType = character;
    return buffer;
}

// Only the holder whose decrement finds a count of 1 frees the block. String slots are deleted one
// by one; slots that AllocateDense zeroed after a failed string allocation are null, and deleting
// null does nothing.
void DropBuffer(PWScriptBuffer *buffer)
{
    // The last holder sees every other holder's writes before it frees.
    if (buffer->refCount.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    if (buffer->elementType == 's') {
        PWString **slots = StringSlots(buffer->data);
        for (int32_t i = 0; i < buffer->elementCount; ++i)
            delete slots[i];
    }
    buffer->byteLength = 0;
    free(buffer);
}

// Copies every field except the buffer pointer, so a view holds no reference and stays valid only
// while the value's storage lives.
void ViewFrom(const PWScriptValue &v, PWScriptOperandView *view)
{
    view->data = v.data;
    view->columns = v.columns;
    view->rows = v.rows;
    view->columnStride = v.columnStride;
    view->rowStride = v.rowStride;
    view->type = v.type;
    view->scale = v.scale;
    view->offset = v.offset;
}

template <class T>
void SwapFields(T &a, T &b)
{
    T t = a;
    a = b;
    b = t;
}

// Swapping the shape together with the strides makes the view read the transposed array without
// moving any element.
void TransposeView(PWScriptOperandView *view)
{
    SwapFields(view->columns, view->rows);
    SwapFields(view->columnStride, view->rowStride);
}

// Matches, for example, a stored 1 x 100 column, which has rowStride 1; transposed, it becomes one
// row of 100 that a kernel walks as columns.
bool TallAndNarrow(const PWScriptOperandView &view) { return view.rowStride <= 4 && view.rows > view.columns; }

// Equal sizes stay, a 1 broadcasts to the other, else the smaller.
int32_t BroadcastSize(int32_t a, int32_t b)
{
    // Examples: (4, 4) gives 4, (4, 1) gives 4, (1, 3) gives 3 and (5, 3) gives 3.
    if (a == b || b == 1)
        return a;
    if (a == 1)
        return b;
    return a < b ? a : b;
}

bool HasDenseShape(const PWScriptOperandView &view, int32_t columns, int32_t rows)
{
    // True only when rows lie back to back, so the whole array is one contiguous run of columns *
    // rows elements.
    return view.columns == columns && view.rows == rows && view.columnStride == 1 && view.rowStride == columns;
}

// Turns a dense view into one row of count elements; the column stride of 1 stays, and rowStride
// becomes 0 by the single-row convention.
void FoldView(PWScriptOperandView *view, int32_t count)
{
    view->columns = count;
    view->rows = 1;
    view->rowStride = 0;
}

}  // namespace

// An unknown character gives 0 bytes, so AllocateDense makes no buffer for it and leaves data
// null.
int PWScriptElementSize(int character)
{
    switch (character) {
    case 'f':
    case 'i':
        return 4;
    case 's':
        return 16;
    default:
        return 0;
    }
}

void PWScriptValue::SetElementCap(int64_t elements)
{
    gElementCap.store(elements < 1 ? 1 : elements, std::memory_order_relaxed);
}

int64_t PWScriptValue::ElementCap()
{
    // A positive thread cap overrides the process-wide one.
    const int64_t own = tElementCap;
    return own > 0 ? own : gElementCap.load(std::memory_order_relaxed);
}

int64_t PWScriptValue::SetThreadElementCap(int64_t elements)
{
    const int64_t previous = tElementCap;
    // A negative request clears the thread's cap, the same as 0.
    tElementCap = elements < 0 ? 0 : elements;
    return previous;
}

// The empty value: type 'v' with no storage kind bits, an identity transform and no storage.
PWScriptValue::PWScriptValue()
    : data(nullptr), columns(0), rows(0), columnStride(0), rowStride(0), type('v'), scale(1.0), offset(0.0),
      buffer(nullptr)
{
}

// Delegates to the default constructor first, so that Assign's Release finds a null buffer instead
// of an uninitialised one.
PWScriptValue::PWScriptValue(const PWScriptValue &other) : PWScriptValue() { Assign(other); }

void PWScriptValue::Release()
{
    if (buffer)
        DropBuffer(buffer);
    data = nullptr;
    buffer = nullptr;
}

void PWScriptValue::Reset()
{
    if (!buffer)
        return;
    Release();
    columns = rows = 0;
    columnStride = rowStride = 0;
    scale = 1.0;
    offset = 0.0;
    type = 'v';
}

void PWScriptValue::Assign(const PWScriptValue &source)
{
    if (&source == this)
        return;
    // Take the new reference first: the source may live inside our own buffer's holder.
    if (source.buffer)
        source.buffer->refCount.fetch_add(1, std::memory_order_relaxed);
    Release();
    // Data may point inside the block rather than at its start, and the strides are copied with
    // it, so a shared subrange keeps reading the same elements.
    data = source.data;
    columns = source.columns;
    rows = source.rows;
    columnStride = source.columnStride;
    rowStride = source.rowStride;
    type = source.type;
    scale = source.scale;
    offset = source.offset;
    buffer = source.buffer;
}

void PWScriptValue::SetRamp(int32_t count, int character, double newScale, double newOffset)
{
    Release();
    // A ramp has no storage, so both strides are 0. A count below 1 becomes a single element.
    columns = count < 1 ? 1 : count;
    rows = 1;
    columnStride = rowStride = 0;
    type = (uint32_t)(character & kPWScriptTypeMask) | kPWScriptRamp | kPWScriptScaled;
    // A one-element ramp reads 0 * scale + offset. With offset -0.0, a scale of +0 would read +0;
    // PWScriptSingleScale gives a scale of -0.0 so that the result is -0. With offset 3.0, the
    // scale is 0.0.
    scale = columns == 1 && newScale == 0.0 ? PWScriptSingleScale(newOffset) : newScale;
    offset = newOffset;
}

void PWScriptValue::SetLinear(int32_t count, int character, double first, double last)
{
    // For count 5 from 0 to 1 the step is 0.25. With fewer than two elements the scale is 0 and
    // the one element is first.
    SetRamp(count, character, count >= 2 ? (last - first) / (count - 1) : 0.0, first);
}

PWErrorCode PWScriptValue::SetFilled(int32_t newColumns, int32_t newRows, int character, double value)
{
    if (newColumns < 1)
        newColumns = 1;
    // A single column of several rows needs no storage: it becomes a zero-scale ramp along the
    // columns, transposed into a column.
    if (newRows > 1 && newColumns == 1) {
        SetRamp(newRows, character, 0.0, value);
        Transpose();
        return 0;
    }
    // With several columns and several rows, the block is zeroed and every stored 0 reads as 0 * 0
    // + value.
    if (newRows > 1) {
        const PWErrorCode err = AllocateDense(newColumns, newRows, character, true);
        if (err != 0)
            return err;
        SetScale(0.0, value);
        return 0;
    }
    // A single row, including any newRows of 0 or below, stays a storage-free ramp of newColumns
    // equal elements.
    SetRamp(newColumns, character, 0.0, value);
    return 0;
}

PWErrorCode PWScriptValue::AllocateDense(int32_t newColumns, int32_t newRows, int character, bool zero)
{
    if (newColumns < 1)
        newColumns = 1;
    if (newRows < 1)
        newRows = 1;
    character &= (int)kPWScriptTypeMask;
    // The present block is kept only when the value is stored with the same shape and type, no
    // zeroing is asked for, the column stride is dense and no other holder shares the block; only
    // the transform is cleared.
    if (StorageKind() == kPWScriptStored && columns == newColumns && rows == newRows && ElementType() == character &&
        !zero && columnStride == (newColumns > 1 ? 1 : 0) && !IsShared()) {
        ClearScale();
        return 0;
    }
    Release();
    // Sizes in 64 bits: a product that wraps in 32 would allocate a tiny
    // block and let the fill run past it.
    const int64_t count = (int64_t)newColumns * newRows;
    // The count is at most 2^62, so the byte size is taken only below the cap.
    const int64_t cap = ElementCap();
    // With the default cap of 1 << 26, 8192 x 8192 is accepted and 8193 x 8192 is refused. Under a
    // larger thread cap, 2^29 floats need 2^31 bytes, which fails the byte test instead.
    const int64_t bytes = count > cap ? 0 : count * PWScriptElementSize(character);
    PWErrorCode err = 0;
    if (count > cap || bytes > INT32_MAX - kBufferOverhead) {
        err = kPWErrTooBig;
    } else if (bytes > 0) {
        buffer = NewBuffer((int32_t)bytes, (int32_t)count, character);
        if (!buffer) {
            err = kPWErrAllocationFailed;
        } else if (character == 's') {
            // A script may ask for many strings: running out of them is an
            // error it hears, and the slots made so far go with the buffer.
            PWString **slots = StringSlots(buffer->data);
            for (int64_t i = 0; i < count; ++i) {
                slots[i] = new (std::nothrow) PWString();
                if (!slots[i]) {
                    // Malloc memory is not initialised, so the slots never filled are zeroed;
                    // DropBuffer then deletes only the strings that were actually made.
                    memset(slots + i, 0, (size_t)(count - i) * sizeof *slots);
                    DropBuffer(buffer);
                    buffer = nullptr;
                    err = kPWErrAllocationFailed;
                    break;
                }
            }
        } else if (zero) {
            // Only float and int blocks are zeroed; every string slot already holds a fresh empty
            // string.
            memset(buffer->data, 0, (size_t)bytes);
        }
    }
    if (err != 0) {
        *this = PWScriptValue();
        return err;
    }
    columns = newColumns;
    rows = newRows;
    // A single column has columnStride 0 and a single row has rowStride 0, so broadcasting reads
    // index 0. For example, 3 x 2 gives strides 1 and 3, and 1 x 4 gives strides 0 and 1.
    columnStride = newColumns > 1 ? 1 : 0;
    rowStride = newRows < 2 ? 0 : newColumns;
    data = buffer ? buffer->data : nullptr;
    scale = 1.0;
    offset = 0.0;
    type = (uint32_t)character | kPWScriptStored;
    return 0;
}

bool PWScriptValue::StringStorageReusable() const
{
    // Holds for exactly a stored string (the scaled bit is ignored) that is single, has its own
    // unshared buffer and non-null data, and has columnStride 0.
    return (type & ~kPWScriptScaled) == kPWScriptStoredString && buffer && !IsShared() && IsSingle() &&
           columnStride == 0 && data;
}

void PWScriptValue::SetString(const char *text, int length)
{
    if (length < 0)
        length = 0;
    if (StringStorageReusable()) {
        ClearScale();
    } else if (AllocateDense(1, 1, 's', false) != 0) {
        return;
    }
    StringSlots(data)[0]->Set(text, length);
}

void PWScriptValue::SetString(const PWString &text)
{
    if (StringStorageReusable()) {
        ClearScale();
    } else if (AllocateDense(1, 1, 's', false) != 0) {
        return;
    }
    StringSlots(data)[0]->Assign(text);
}

void PWScriptValue::SetString(int32_t value)
{
    PWString text;
    text.SetInt64(value);
    SetString(text);
}

void PWScriptValue::SetString(double value)
{
    PWString text;
    text.SetFloat(value, 6);
    SetString(text);
}

bool PWScriptValue::SameAs(const PWScriptValue &other) const
{
    // Scale and offset are compared bit for bit, so +0 and -0 differ and a NaN equals an identical
    // NaN.
    if (columns != other.columns || rows != other.rows || ElementType() != other.ElementType() ||
        StorageKind() != other.StorageKind() || memcmp(&scale, &other.scale, sizeof scale) != 0 ||
        memcmp(&offset, &other.offset, sizeof offset) != 0)
        return false;
    // A stored value matches only when it views the same data with the same strides. Any other
    // kind, two empty values included, never matches.
    if (StorageKind() == kPWScriptRamp)
        return true;
    return StorageKind() == kPWScriptStored && data == other.data && columnStride == other.columnStride &&
           rowStride == other.rowStride;
}

void PWScriptValue::CopyToFloats(float *destination, int32_t maxColumns, int32_t maxRows, int32_t columnStep,
                                 int32_t rowStep) const
{
    // A single column or row counts as 1 whatever the limit; otherwise the count is clamped to it,
    // so 10 columns with maxColumns 4 copy 4.
    const int32_t nc = columns == 1 ? 1 : (columns < maxColumns ? columns : maxColumns);
    const int32_t nr = rows == 1 ? 1 : (rows < maxRows ? rows : maxRows);
    if (StorageKind() == kPWScriptRamp) {
        // A ramp writes one line, element k being offset + scale * k: down the rows when it has
        // more than one row, else across the columns.
        const bool down = rows > 1;
        const int32_t n = down ? nr : nc;
        const int32_t step = down ? rowStep : columnStep;
        for (int32_t k = 0; k < n; ++k)
            destination[(ptrdiff_t)k * step] = (float)(offset + scale * k);
        return;
    }
    // An empty or storage-free value writes nothing, and neither does a string value.
    if (StorageKind() != kPWScriptStored || !data)
        return;
    const int character = ElementType();
    if (character != 'f' && character != 'i')
        return;
    for (int32_t r = 0; r < nr; ++r) {
        float *out = destination + (ptrdiff_t)r * rowStep;
        const ptrdiff_t base = (ptrdiff_t)r * rowStride;
        if (character == 'f') {
            const float *in = static_cast<const float *>(data) + base;
            // The plain copy needs unscaled floats, a contiguous output and a contiguous input
            // row; nc == 1 also covers a columnStride of 0.
            if (!IsScaled() && columnStep == 1 && (columnStride == 1 || nc == 1)) {
                memcpy(out, in, (size_t)nc * sizeof(float));
            } else {
                for (int32_t c = 0; c < nc; ++c)
                    out[(ptrdiff_t)c * columnStep] = (float)(offset + scale * in[(ptrdiff_t)c * columnStride]);
            }
        } else {
            const int32_t *in = static_cast<const int32_t *>(data) + base;
            for (int32_t c = 0; c < nc; ++c)
                out[(ptrdiff_t)c * columnStep] = (float)(offset + scale * in[(ptrdiff_t)c * columnStride]);
        }
    }
}

PWErrorCode PWScriptValue::PrepareKernel(int resultCharacter, const PWScriptValue &first,
                                         const PWScriptValue *second, PWScriptKernelPlan *plan)
{
    resultCharacter &= (int)kPWScriptTypeMask;
    ViewFrom(first, &plan->first);
    // Without a second operand the first is read twice, so a one-operand kernel sees the same view
    // on both sides.
    ViewFrom(second ? *second : first, &plan->second);
    plan->transposed = 0;
    // Both views are transposed only when both are tall and narrow, so the kernel runs along the
    // long side; FinishKernel transposes the result back.
    if (TallAndNarrow(plan->first) && TallAndNarrow(plan->second)) {
        TransposeView(&plan->first);
        TransposeView(&plan->second);
        plan->transposed = 1;
    }
    int32_t resultColumns = BroadcastSize(plan->first.columns, plan->second.columns);
    int32_t resultRows = BroadcastSize(plan->first.rows, plan->second.rows);

    // In place only when this value is dense with exactly the result's shape
    // (in the caller's orientation): any other layout would be written
    // wrongly, and a broadcast operand would keep its smaller shape.
    plan->savedDestination = nullptr;
    bool inPlace = false;
    if (this == &first || this == second) {
        const int32_t wantColumns = plan->transposed ? resultRows : resultColumns;
        const int32_t wantRows = plan->transposed ? resultColumns : resultRows;
        inPlace = StorageKind() == kPWScriptStored && buffer && !IsShared() && ElementType() == resultCharacter &&
                  columns == wantColumns && rows == wantRows && columnStride == (columns > 1 ? 1 : 0) &&
                  rowStride == (rows > 1 ? columns : 0);
        // AllocateDense below calls Release on this value. If its block were the last reference,
        // the views copied from it would point into freed memory, so a copy keeps the block alive
        // until FinishKernel.
        if (!inPlace && buffer)
            plan->savedDestination = new PWScriptValue(*this);
        // Turns the in-place destination so that it matches the transposed views.
        if (inPlace && plan->transposed)
            Transpose();
    }

    plan->foldedRows = 0;
    // A freshly allocated destination is always dense. An in-place one must have columnStride 1
    // and rows exactly resultColumns apart.
    const bool destinationDense = !inPlace || (columnStride == 1 && rowStride == resultColumns);
    // Dense 3 x 4 operands and destination fold into one row of 12 that the kernel covers in a
    // single loop; foldedRows keeps the 4 for FinishKernel.
    if (resultRows > 1 && destinationDense && HasDenseShape(plan->first, resultColumns, resultRows) &&
        HasDenseShape(plan->second, resultColumns, resultRows)) {
        plan->foldedRows = resultRows;
        resultColumns *= resultRows;
        resultRows = 1;
        FoldView(&plan->first, resultColumns);
        FoldView(&plan->second, resultColumns);
        if (inPlace) {
            columns = resultColumns;
            rows = 1;
            rowStride = 0;
        }
    }

    PWErrorCode err = 0;
    if (!inPlace)
        err = AllocateDense(resultColumns, resultRows, resultCharacter, false);
    // AllocateDense has already emptied this value, so the plan below gets 0 x 0 with null data,
    // and character 0 signals that nothing is to be written.
    if (err != 0) {
        delete plan->savedDestination;
        plan->savedDestination = nullptr;
        plan->foldedRows = 0;
        plan->transposed = 0;
    }
    plan->columns = columns;
    plan->rows = rows;
    plan->columnStride = columnStride;
    plan->rowStride = rowStride;
    plan->data = data;
    plan->character = err != 0 ? 0 : ElementType();
    return err;
}

void PWScriptValue::FinishKernel(PWScriptKernelPlan *plan)
{
    // The kernel wrote plain elements, so any earlier transform no longer applies.
    ClearScale();
    if (plan->foldedRows > 0) {
        // The fold is undone before the transpose because it happened after it. For example, 12
        // columns with foldedRows 4 give 3 columns, 4 rows and rowStride 3.
        rows = plan->foldedRows;
        columns /= plan->foldedRows;
        rowStride = columns;
    }
    if (plan->transposed)
        Transpose();
    // Drops the operand's old storage only now, after the kernel has finished reading it.
    delete plan->savedDestination;
    plan->savedDestination = nullptr;
}

void PWScriptValue::SetScale(double newScale, double newOffset)
{
    scale = newScale;
    offset = newOffset;
    type |= kPWScriptScaled;
}

void PWScriptValue::ClearScale()
{
    scale = 1.0;
    offset = 0.0;
    type &= ~kPWScriptScaled;
}

ptrdiff_t PWScriptValue::SlotOf(int32_t column, int32_t row) const
{
    // Broadcasting: a single column or row accepts any index and reads index 0, so every index of
    // a 1 x 1 value maps to slot 0.
    if (columns == 1)
        column = 0;
    if (rows == 1)
        row = 0;
    if (column < 0 || column >= columns || row < 0 || row >= rows)
        return -1;
    return (ptrdiff_t)column * columnStride + (ptrdiff_t)row * rowStride;
}

int32_t PWScriptSaturatingInt(double value)
{
    // NaN is the only value unequal to itself, and it gives 0. Values in range are truncated
    // toward zero, so -3.7 gives -3.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)value;
}

// An int value reads whole ints in every reading: a whole transform in the
// kernels' wrapping 32-bit arithmetic, any other truncated and saturated.
static double IntElement(double x, double scale, double offset)
{
    // Whole means integral and within int32 range.
    const auto whole = [](double v) { return v == floor(v) && v >= -2147483648.0 && v <= 2147483647.0; };
    if (whole(scale) && whole(offset) && whole(x))
        return (int32_t)((uint32_t)(int32_t)offset + (uint32_t)(int32_t)scale * (uint32_t)(int32_t)x);
    // Anything not whole is saturated: x 3, scale 0.5 and offset 0 give 1.5, which reads as 1.
    return PWScriptSaturatingInt(x * scale + offset);
}

double PWScriptValue::GetElement(int32_t column, int32_t row) const
{
    if (columns == 1)
        column = 0;
    if (rows == 1)
        row = 0;
    if (column < 0 || column >= columns || row < 0 || row >= rows)
        return 0.0;
    double x = 0.0;
    switch (StorageKind()) {
    case kPWScriptRamp:
        // The ramp index is the column for a single row, else the row; for a one-element ramp x is
        // 0, so the element is the offset.
        x = rows == 1 ? column : row;
        break;
    case kPWScriptStored: {
        if (!data)
            break;
        const ptrdiff_t slot = (ptrdiff_t)column * columnStride + (ptrdiff_t)row * rowStride;
        switch (ElementType()) {
        case 'f':
            x = static_cast<const float *>(data)[slot];
            break;
        case 'i':
            x = static_cast<const int32_t *>(data)[slot];
            break;
        case 's': {
            const PWString *s = StringSlots(data)[slot];
            // A string element reads as its numeric value through ToFloat; a null slot reads 0.
            x = s ? s->ToFloat() : 0.0;
            break;
        }
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    if (!IsScaled())
        return x;
    // Int values go through IntElement, so they always read as whole numbers.
    if (ElementType() == 'i')
        return IntElement(x, scale, offset);
    return x * scale + offset;
}

PWString *PWScriptValue::GetStringElement(int32_t column, int32_t row) const
{
    if (ElementType() != 's' || StorageKind() != kPWScriptStored || !data)
        return nullptr;
    const ptrdiff_t slot = SlotOf(column, row);
    // The string is owned by the buffer and deleted by DropBuffer, so the pointer is valid only
    // while the buffer lives.
    return slot < 0 ? nullptr : StringSlots(data)[slot];
}

void PWScriptValue::GetElementText(int32_t column, int32_t row, PWString *text) const
{
    // A non-string value leaves text untouched, while a string value with no element there clears
    // it.
    if (ElementType() != 's')
        return;
    const PWString *s = GetStringElement(column, row);
    if (s)
        text->Assign(*s);
    else
        text->Clear(0);
}

void PWScriptValue::Transpose()
{
    SwapFields(columns, rows);
    SwapFields(columnStride, rowStride);
}

void PWScriptValue::ScaleBy(double factor)
{
    if (IsScaled()) {
        // Composes the transforms: (x * s + o) * f equals x * (s * f) + o * f.
        scale *= factor;
        offset *= factor;
    } else {
        SetScale(factor, 0.0);
    }
}

namespace {

template <class T>
PWErrorCode SetFromArray(PWScriptValue *value, int32_t columns, int32_t rows, int character, const T *source)
{
    // SetFilled raises the columns to at least 1 and reads nothing from source: (5, 0) becomes a
    // ramp of five zeros, and (0, 5) becomes a zero column of 5.
    if (columns <= 0 || rows <= 0)
        return value->SetFilled(columns, rows, character, 0.0);
    if (columns <= 1 && rows <= 1) {
        // A single element becomes a scalar ramp holding source[0].
        value->SetScalar(character, source[0]);
        return 0;
    }
    const PWErrorCode err = value->AllocateDense(columns, rows, character, false);
    if (err == 0)
        memcpy(value->data, source, (size_t)columns * (size_t)rows * sizeof(T));
    return err;
}

}  // namespace

PWErrorCode PWScriptValue::SetFloats(int32_t newColumns, int32_t newRows, const float *source)
{
    return SetFromArray(this, newColumns, newRows, 'f', source);
}

PWErrorCode PWScriptValue::SetInts(int32_t newColumns, int32_t newRows, const int32_t *source)
{
    return SetFromArray(this, newColumns, newRows, 'i', source);
}

bool PWScriptValuesOverlap(const PWScriptValue &first, const PWScriptValue &second)
{
    if (!first.data || !second.data)
        return false;
    const char *a = static_cast<const char *>(first.data);
    const char *b = static_cast<const char *>(second.data);
    if (a == b)
        return true;
    const PWScriptValue &low = a < b ? first : second;
    const char *lowStart = a < b ? a : b;
    const char *highStart = a < b ? b : a;
    // The extent spans the lower value's first row: floats with columnStride 1 and 8 columns give
    // 32 bytes, so a start exactly 32 bytes higher still counts as overlapping.
    const int64_t extent =
        (int64_t)PWScriptElementSize(low.ElementType()) * low.columnStride * (int64_t)low.columns;
    return (uintptr_t)(highStart - lowStart) <= (uint64_t)extent;
}

// Out-of-line wrappers over the C library's asinf, atanf and fmodf.
float PWFloatAsin(float x) { return asinf(x); }
float PWFloatAtan(float x) { return atanf(x); }
float PWFloatFmod(float x, float y) { return fmodf(x, y); }
