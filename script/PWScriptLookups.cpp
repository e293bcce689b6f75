/*
 * Implements the map1D and map2D table lookups, resampling, and value operations built on them:
 * smoothing, weighted sums, blending, pasting and matrix products on PWScriptValue. Most paths
 * first turn an operand into a FloatView or ProductFactor. These read either a ramp's running
 * index or stored elements and apply the value's scale and offset. When the element type or
 * storage does not fit, they convert through a caller-owned temporary. Lookups map positions to
 * table indices with Floor, IndexOf and Wrapped, so positions wrap around the table, while
 * resampling clamps at the edges. Where the destination may be one of the operands, results are
 * built in locals or the operands are copied before the destination's storage changes.
 */
#include "script/PWScriptLookups.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "framework/core/PWRect.h"
#include "framework/signal/PWSignalKernels.h"
#include "script/PWScriptArrayMath.h"

namespace {

// An operand with fewer than one column or row has no elements; callers test this before reading
// element (0, 0) or building views.
bool IsEmpty(const PWScriptValue &v) { return v.columns < 1 || v.rows < 1; }

// floorf without a library call where the C library makes it one per
// element (Windows); exact for every float, NaN and infinities included.
inline float Floor(float x)
{
#ifdef _WIN32
    // Floats of magnitude at least 2^23 have no fractional part, and the negated compare also
    // sends NaN here, so the int32 cast below only sees values it can hold.
    if (!(fabsf(x) < 8388608.0f))
        return x;  // NaN, infinities and large values are whole already
    // Truncation toward zero overshoots for negative non-whole x: -1.5 truncates to -1, which is
    // above x, so one is subtracted to give -2.
    const float t = (float)(int32_t)x;
    return copysignf(t > x ? t - 1.0f : t, x);  // a zero keeps the sign of x
#else
    return floorf(x);
#endif
}

// The index conversion of positions: floor(p) + 0.5 truncated toward zero,
// saturating (NaN gives 0) so that any position names some element.
inline int32_t IndexOf(float p)
{
    // Example: p = 2.7 floors to 2, adding 0.5 gives 2.5, and the cast truncates that to 2.
    const float x = Floor(p) + 0.5f;
    if (!(x == x))
        return 0;
    // The bounds come before the cast because converting an out-of-range float to int32_t is
    // undefined behaviour.
    if (x >= 2147483647.0f)
        return INT32_MAX;
    if (x <= -2147483648.0f)
        return INT32_MIN;
    return (int32_t)x;
}

// k modulo period into 0 .. period - 1 (period at least 1).
inline int32_t Wrapped(int32_t k, int32_t period)
{
    // One unsigned compare accepts exactly 0 .. period - 1, because a negative k becomes a large
    // unsigned value; everything else takes the modulo.
    if ((uint32_t)k < (uint32_t)period)
        return k;
    const int32_t r = k % period;
    // C++ % keeps the sign of k, so a negative remainder is shifted up: k = -1 with period 4 gives
    // -1, then 3.
    return r < 0 ? r + period : r;
}

// A float value as the lookups read it: raw elements (a ramp's running
// index, or the stored floats) and the transform in single precision.
struct FloatView {
    // Element pointer for stored values; strides count elements, so element (c, r) sits at c *
    // columnStride + r * rowStride.
    const float *data;
    ptrdiff_t columnStride, rowStride;
    int32_t columns, rows;
    // MakeView sets down when the value has more than one row, so a ramp's running index then
    // follows rows instead of columns.
    bool ramp, down;
    // The value's transform; 1 and 0 for unscaled storage, so Read returns stored floats as they
    // are.
    float scale, offset;

    float Raw(int32_t c, int32_t r) const
    {
        if (ramp)
            return (float)(down ? r : c);
        return data[c * columnStride + r * rowStride];
    }
    float Read(int32_t c, int32_t r) const { return offset + scale * Raw(c, r); }
    // With broadcasting of one-column and one-row values.
    float ReadBroadcast(int32_t c, int32_t r) const { return Read(columns == 1 ? 0 : c, rows == 1 ? 0 : r); }
};

// Fills view from v, converting through temporary when v is not a float ramp
// or float storage; false for a value that has no elements to read.
bool MakeView(const PWScriptValue &v, PWScriptValue &temporary, FloatView *view)
{
    if (IsEmpty(v))
        return false;
    const PWScriptValue *source = &v;
    // Float ramps and float storage with a data block are read in place. Anything else goes
    // through PWScriptToFloat into the caller's temporary, which must outlive the view because
    // data then points into it.
    const bool ready = v.ElementType() == 'f' &&
                       (v.StorageKind() == kPWScriptRamp || (v.StorageKind() == kPWScriptStored && v.data));
    if (!ready) {
        PWScriptToFloat(temporary, v);
        source = &temporary;
        if (IsEmpty(temporary) || (temporary.StorageKind() == kPWScriptStored && !temporary.data))
            return false;
    }
    view->ramp = source->StorageKind() == kPWScriptRamp;
    view->data = static_cast<const float *>(source->data);
    view->columnStride = source->columnStride;
    view->rowStride = source->rowStride;
    view->columns = source->columns;
    view->rows = source->rows;
    view->down = source->rows > 1;
    // A ramp always carries its transform, while stored values carry it only when IsScaled says
    // so.
    const bool scaled = view->ramp || source->IsScaled();
    view->scale = scaled ? (float)source->scale : 1.0f;
    view->offset = scaled ? (float)source->offset : 0.0f;
    // A single-element ramp reads as its offset alone: zeroing the scale removes the running-index
    // term from every read.
    if (view->ramp && source->IsSingle())
        view->scale = 0.0f;
    return true;
}

// ---- map1D ----

struct Lookup1DSetup {
    // The table's column count and the wrap period n - 1. Wrapped indices stay in 0 .. n - 2, so
    // linear sampling's k + 1 never passes the last column.
    FloatView table;
    int32_t n, period;
    // Positions within eps of end snap to the last column; both grow with n - 1. For n = 5, eps is
    // 4 * 6.000000212225132e-07 and end is 4 plus 0.8999999761581421 of that.
    float eps, end;
};

// Only the table's columns set the index range; its rows act as separate tables that the callers
// choose per output row.
void SetUpLookup1D(const FloatView &table, Lookup1DSetup *s)
{
    s->table = table;
    s->n = table.columns;
    s->period = s->n - 1;
    s->eps = (float)((s->n - 1) * 6.000000212225132e-07);
    s->end = (float)((s->n - 1) + s->eps * 0.8999999761581421);
}

// RampTable is a template flag, so the ramp test is settled at compile time inside the per-element
// loops.
template <bool RampTable>
inline float TableRaw(const FloatView &t, int32_t k, int32_t row)
{
    if (RampTable)
        return (float)(t.down ? row : k);
    return t.data[k * t.columnStride + row * t.rowStride];
}

// The raw table element at position g (index units) on table row row.
template <bool RampTable, bool Linear>
inline float Sample1D(const Lookup1DSetup &s, float g, int32_t row)
{
    // Example with n = 5: g = 4.0 would wrap through period 4 to index 0, the first column; this
    // test catches it first and returns column 4.
    if (fabsf(g - s.end) <= s.eps)
        return TableRaw<RampTable>(s.table, s.n - 1, row);
    // Nearest mode floors then wraps: g = 5.3 with period 4 gives index 5, wrapped to 1.
    if (!Linear)
        return TableRaw<RampTable>(s.table, Wrapped(IndexOf(g), s.period), row);
    // Linear mode blends column k with k + 1 by the fraction of g: g = 1.25 gives k = 1 and w =
    // 0.25, so 0.75 of column 1 plus 0.25 of column 2. The result is raw; the caller applies the
    // table's transform.
    const float f = Floor(g);
    const int32_t k = Wrapped(IndexOf(f), s.period);
    const float w = g - f;
    return (1.0f - w) * TableRaw<RampTable>(s.table, k, row) + w * TableRaw<RampTable>(s.table, k + 1, row);
}

// Writes rows x columns outputs. Output row i reads table row i when rowPerRow is set, otherwise
// row 0. The caller folds the position transform and the (n - 1) scaling into g = L + K * x, so
// only the raw position is read here.
template <bool RampTable, bool Linear, bool RampPositions>
void Lookup1DLoop(const Lookup1DSetup &s, const FloatView &p, float L, float K, bool rowPerRow, float *out,
                  int32_t columns, int32_t rows, ptrdiff_t outRowStride)
{
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t row = rowPerRow ? i : 0;
        float *o = out + i * outRowStride;
        for (int32_t j = 0; j < columns; ++j) {
            // A ramp position is its running index: the row when the position value runs down, the
            // column otherwise. Stored positions use the value's own strides.
            const float x = RampPositions ? (float)(p.down ? i : j) : p.data[j * p.columnStride + i * p.rowStride];
            const float g = L + K * x;
            // Sample1D returns a raw table element, so the table's transform is applied once,
            // after any blending.
            o[j] = s.table.offset + s.table.scale * Sample1D<RampTable, Linear>(s, g, row);
        }
    }
}

template <bool RampTable, bool Linear>
void Lookup1DRun(const Lookup1DSetup &s, const FloatView &p, float L, float K, bool rowPerRow, float *out,
                 int32_t columns, int32_t rows, ptrdiff_t outRowStride)
{
    // Choosing the loop by whether the positions are a ramp leaves no per-element branch on it.
    if (p.ramp)
        Lookup1DLoop<RampTable, Linear, true>(s, p, L, K, rowPerRow, out, columns, rows, outRowStride);
    else
        Lookup1DLoop<RampTable, Linear, false>(s, p, L, K, rowPerRow, out, columns, rows, outRowStride);
}

// ---- map2D ----

float Sample2D(const FloatView &t, float x, float y, int32_t mode)
{
    // Only the fractional part of each position is used, so positions wrap with period 1 before
    // being spread over n - 1 and m - 1 cells. Example: n = 3, x = 0.75 gives gx = 1.5, so column
    // 1 blends half toward column 2; x = 1.0 gives gx = 0, column 0.
    const int32_t n = t.columns, m = t.rows;
    const float gx = (float)((n - 1) * (x - Floor(x)));
    const float gy = (float)((m - 1) * (y - Floor(y)));
    const float fx = Floor(gx), fy = Floor(gy);
    // A one-column or one-row table has nothing to wrap across: index 0.
    const int32_t c = n > 1 ? Wrapped(IndexOf(fx), n - 1) : 0;
    const int32_t r = m > 1 ? Wrapped(IndexOf(fy), m - 1) : 0;
    float raw;
    // Mode 0 or below is nearest: the element at the floored cell.
    if (mode <= 0) {
        raw = t.Raw(c, r);
    } else {
        // On a one-column or one-row table the neighbour is the same element with weight 0, so the
        // blend reduces to the other axis.
        const int32_t c1 = n > 1 ? c + 1 : c, r1 = m > 1 ? r + 1 : r;
        const float wx = n > 1 ? gx - fx : 0.0f, wy = m > 1 ? gy - fy : 0.0f;
        // The bilinear blend is carried out in double and rounded once to float.
        const double top = t.Raw(c, r) * (double)(1.0f - wx) + (double)wx * t.Raw(c1, r);
        const double bottom = (double)(1.0f - wx) * t.Raw(c, r1) + (double)wx * t.Raw(c1, r1);
        raw = (float)(top * (double)(1.0f - wy) + (double)wy * bottom);
    }
    return t.offset + t.scale * raw;
}

int32_t Lookup2DCount(int32_t a, int32_t b)
{
    // A count of 1 broadcasts against the other operand; otherwise the shorter one wins. Examples:
    // (1, 5) gives 5, (4, 6) gives 4.
    if (b == 1)
        return a;
    if (a == 1)
        return b;
    return a < b ? a : b;
}

// ---- resampling ----

struct ResampleAxis {
    // Target index t samples the source at start + step * t, in source index units.
    float step, start;
};

ResampleAxis AxisOf(int32_t sourceCount, int32_t targetCount)
{
    ResampleAxis a;
    // Example: 5 source elements to 2 targets gives step 2 and start 1, so positions 1 and 3.
    // Equal counts map each index to itself.
    if (sourceCount != targetCount) {
        a.step = (float)(sourceCount - 1) / (float)targetCount;
        a.start = 0.5f * a.step;
    } else {
        a.step = 1.0f;
        a.start = 0.0f;
    }
    return a;
}

int32_t ClampIndex(int32_t k, int32_t count) { return k < 0 ? 0 : (k >= count ? count - 1 : k); }

// Where target index t of an axis samples the source: element k, its
// neighbour k1 (k itself at the end) and the weight of the neighbour.
struct AxisSample {
    int32_t k, k1;
    float w;
};

inline AxisSample SampleAt(const ResampleAxis &axis, int32_t t, int32_t count)
{
    const float p = axis.start + axis.step * (float)t;
    const float f = Floor(p);
    AxisSample s;
    // Clamping keeps positions past either end on the edge element.
    s.k = ClampIndex(IndexOf(f), count);
    s.k1 = s.k < count - 1 ? s.k + 1 : s.k;
    s.w = p - f;
    return s;
}

// One source row (or two, mixed by wy) sampled along the columns, linearly.
template <bool TwoRows>
void ResampleRowLinear(const FloatView &q, int32_t r, int32_t r1, float wy, const ResampleAxis &ax, float *o,
                       int32_t tc)
{
    // With TwoRows false only row r is read and wy is ignored; the kernel uses that case when
    // source and target both have one row.
    for (int32_t j = 0; j < tc; ++j) {
        const AxisSample x = SampleAt(ax, j, q.columns);
        const int32_t c = x.k, c1 = x.k1;
        const float wx = x.w;
        const float top = q.Raw(c, r) * (1.0f - wx) + q.Raw(c1, r) * wx;
        float raw = top;
        if (TwoRows) {
            const float bottom = q.Raw(c, r1) * (1.0f - wx) + q.Raw(c1, r1) * wx;
            raw = top * (1.0f - wy) + bottom * wy;
        }
        // The transform is applied after blending, once per output element.
        o[j] = q.offset + q.scale * raw;
    }
}

// Resamples q into out (a dense float tc x tr block). The choices are made
// per row, not per element.
void ResampleKernel(const FloatView &q, float *out, int32_t tc, int32_t tr, bool linear)
{
    const int32_t sc = q.columns, sr = q.rows;
    const ResampleAxis ax = AxisOf(sc, tc), ay = AxisOf(sr, tr);
    for (int32_t i = 0; i < tr; ++i) {
        // py is the row's unclamped sample position. Ramps and nearest mode use it directly, while
        // linear mode uses the clamped row pair from SampleAt.
        const float py = ay.start + ay.step * (float)i;
        const AxisSample y = SampleAt(ay, i, sr);
        const int32_t r = y.k, r1 = y.k1;
        const float wy = y.w;
        float *o = out + (ptrdiff_t)i * tc;
        // A ramp needs no element reads: its value at a sample position is the position itself,
        // along rows when it runs down and along columns otherwise.
        if (q.ramp) {
            for (int32_t j = 0; j < tc; ++j)
                o[j] = q.offset + q.scale * (q.down ? py : ax.start + ax.step * (float)j);
        } else if (!linear) {
            // Nearest mode: IndexOf floors the position (for p >= 0, floor + 0.5 truncates back to
            // the floor), and the result is clamped into the source.
            const int32_t rn = ClampIndex(IndexOf(py), sr);
            for (int32_t j = 0; j < tc; ++j)
                o[j] = q.offset + q.scale * q.Raw(ClampIndex(IndexOf(ax.start + ax.step * (float)j), sc), rn);
        } else if (sc == 1 && tc == 1) {
            // One column in and out: only the vertical blend between rows r and r1.
            o[0] = q.offset + q.scale * (q.Raw(0, r) * (1.0f - wy) + q.Raw(0, r1) * wy);
        } else if (sr == 1 && tr == 1) {
            // One row in and out: only horizontal blending along that row.
            ResampleRowLinear<false>(q, r, r1, wy, ax, o, tc);
        } else {
            // General case: bilinear, each output mixing four source elements.
            ResampleRowLinear<true>(q, r, r1, wy, ax, o, tc);
        }
    }
}

// Resamples q (float) into a fresh dense value.
bool ResamplePass(const PWScriptValue &q, PWScriptValue &out, int32_t columns, int32_t rows, bool linear)
{
    // MakeView may convert q into this local, which then backs the view until the kernel is done.
    PWScriptValue unused;
    FloatView view;
    if (!MakeView(q, unused, &view))
        return false;
    // Writing into q itself would replace the storage the view reads, so the result goes to a
    // local first and is assigned afterwards.
    if (&out == &q) {
        PWScriptValue result;
        if (!ResamplePass(q, result, columns, rows, linear))
            return false;
        out.Assign(result);
        return true;
    }
    if (out.AllocateDense(columns, rows, 'f', false) != 0)
        return false;
    ResampleKernel(view, static_cast<float *>(out.data), columns, rows, linear);
    return true;
}

void ResampleDense(PWScriptValue &destination, const PWScriptValue &source, int32_t a, int32_t b, int32_t mode)
{
    const int character = source.ElementType();
    PWScriptValue q;
    // A float working copy; the halving passes below replace q in turn.
    if (character == 'f')
        q.Assign(source);
    else
        PWScriptToFloat(q, source);
    // A conversion with no elements is passed through as it is.
    if (IsEmpty(q)) {
        destination.Assign(q);
        return;
    }
    // In linear mode, each axis at least 2.1 times its target plus one is halved, repeatedly,
    // before the final pass. Example: a target of 10 columns gives limit 22, so 100 columns become
    // 50, 25, then 13. The limits are computed in 64 bits so that a * 21 cannot overflow.
    if (mode > 0) {
        const int64_t columnLimit = (int64_t)a * 21 / 10 + 1, rowLimit = (int64_t)b * 21 / 10 + 1;
        while (q.columns >= columnLimit || q.rows >= rowLimit) {
            // Halving rounds up: 25 becomes 13.
            const int32_t halfColumns = q.columns >= columnLimit ? (int32_t)(((int64_t)q.columns + 1) / 2) : q.columns;
            const int32_t halfRows = q.rows >= rowLimit ? (int32_t)(((int64_t)q.rows + 1) / 2) : q.rows;
            // A failed pass empties the destination.
            if (!ResamplePass(q, q, halfColumns, halfRows, true)) {
                destination.Assign(PWScriptValue());
                return;
            }
        }
    }
    // q holds the source: the destination may take its own storage for the result.
    if (!ResamplePass(q, destination, a, b, mode > 0)) {
        destination.Assign(PWScriptValue());
        return;
    }
    // A non-float source's type is restored by converting from a copy of the float result, so
    // ConvertFrom does not read storage it is replacing.
    if (character != 'f')
        destination.ConvertFrom(PWScriptValue(destination), character);
}

}  // namespace

// ---- map1D ----

double PWScriptLookup1DAt(const PWScriptValue &table, double position, int32_t mode)
{
    PWScriptValue temporary;
    FloatView t;
    if (!MakeView(table, temporary, &t))
        return 0.0;
    Lookup1DSetup s;
    SetUpLookup1D(t, &s);
    // A one-column table has no span to scale positions into, so its single element is the answer.
    if (s.n == 1)
        return t.Read(0, 0);
    // The position is scaled by n - 1 in float: position 0.5 on a 5-column table gives g = 2,
    // column 2. Only table row 0 is read.
    const float g = (float)((float)position * (s.n - 1));
    float raw;
    if (t.ramp)
        raw = mode > 0 ? Sample1D<true, true>(s, g, 0) : Sample1D<true, false>(s, g, 0);
    else
        raw = mode > 0 ? Sample1D<false, true>(s, g, 0) : Sample1D<false, false>(s, g, 0);
    return t.offset + t.scale * raw;
}

void PWScriptLookup1D(PWScriptValue &destination, const PWScriptValue &table, int32_t mode,
                      const PWScriptValue &positions)
{
    // Without positions the result is empty, whatever the table.
    if (IsEmpty(positions)) {
        destination.Assign(PWScriptValue());
        return;
    }
    // These cases fill the positions' shape with one value: a single table's element, the lookup
    // of the first position, or 0 for an empty table.
    if (table.IsSingle() || positions.IsSingle() || IsEmpty(table)) {
        double v = 0.0;
        if (table.IsSingle())
            v = table.GetElement(0, 0);
        else if (!IsEmpty(table))
            v = PWScriptLookup1DAt(table, positions.GetElement(0, 0), mode);
        const int32_t columns = positions.columns, rows = positions.rows;
        destination.SetFilled(columns, rows, 'f', v);
        return;
    }
    // Positions running 0 to 1 over the table's own columns read it back unchanged.
    if (table.columns == positions.columns && table.rows == 1 && positions.rows == 1 &&
        positions.StorageKind() == kPWScriptRamp && (float)positions.GetElement(0, 0) == 0.0f &&
        (float)positions.GetElement(positions.columns - 1, 0) == 1.0f) {
        destination.Assign(table);
        return;
    }
    PWScriptValue tableTemporary, positionTemporary;
    FloatView t, p;
    // If either operand cannot be viewed, the positions' shape is filled with 0.
    if (!MakeView(table, tableTemporary, &t) || !MakeView(positions, positionTemporary, &p)) {
        destination.SetFilled(positions.columns, positions.rows, 'f', 0.0);
        return;
    }
    // The operands stay alive and unwritten while the destination, which may
    // be one of them, gets its storage (its own block is reused when it fits).
    const PWScriptValue keepTable(table), keepPositions(positions);
    PWScriptValue &result = destination;
    if (result.AllocateDense(keepPositions.columns, keepPositions.rows, 'f', false) != 0)
        return;
    float *out = static_cast<float *>(result.data);
    const int32_t columns = result.columns, rows = result.rows;
    // A table with as many rows as the output gives each output row its own table row; any other
    // row count reads only row 0.
    const bool rowPerRow = t.rows == rows;
    Lookup1DSetup s;
    SetUpLookup1D(t, &s);
    if (s.n == 1) {
        // Every position is at the end of a one-column table.
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < columns; ++j)
                out[(ptrdiff_t)i * columns + j] = t.Read(0, rowPerRow ? i : 0);
    } else {
        // Folding the positions' transform gives g = (n - 1) * (offset + scale * x) = L + K * x.
        // Example: ramp positions with offset 0 and scale 0.25 over a 5-column table give L = 0
        // and K = 1, so g = x.
        const float L = (float)((s.n - 1) * p.offset);
        const float K = (float)(p.scale * (float)(s.n - 1));
        const bool linear = mode > 0;
        // The output is dense, so its row stride equals its column count.
        if (t.ramp)
            (linear ? Lookup1DRun<true, true> : Lookup1DRun<true, false>)(s, p, L, K, rowPerRow, out, columns,
                                                                          rows, columns);
        else
            (linear ? Lookup1DRun<false, true> : Lookup1DRun<false, false>)(s, p, L, K, rowPerRow, out, columns,
                                                                            rows, columns);
    }
}

// ---- map2D ----

double PWScriptLookup2DAt(const PWScriptValue &table, double columnPosition, double rowPosition, int32_t mode)
{
    PWScriptValue temporary;
    FloatView t;
    if (!MakeView(table, temporary, &t))
        return 0.0;
    // A 1 x 1 table returns its element. Any other shape goes through Sample2D, which wraps each
    // position by its fractional part.
    if (t.columns == 1 && t.rows == 1)
        return t.Read(0, 0);
    return Sample2D(t, (float)columnPosition, (float)rowPosition, mode);
}

void PWScriptLookup2D(PWScriptValue &destination, const PWScriptValue &table, int32_t mode,
                      const PWScriptValue &columnPositions, const PWScriptValue &rowPositions)
{
    // Either position operand being empty gives an empty result.
    if (IsEmpty(columnPositions) || IsEmpty(rowPositions)) {
        destination.Assign(PWScriptValue());
        return;
    }
    // The output shape combines the two position operands per axis, broadcasting counts of 1.
    const int32_t columns = Lookup2DCount(columnPositions.columns, rowPositions.columns);
    const int32_t rows = Lookup2DCount(columnPositions.rows, rowPositions.rows);
    // A single or empty table, or a single output element, fills the shape with one value taken at
    // the first positions.
    if (table.IsSingle() || IsEmpty(table) || (columns == 1 && rows == 1)) {
        double v = 0.0;
        if (table.IsSingle())
            v = table.GetElement(0, 0);
        else if (!IsEmpty(table))
            v = PWScriptLookup2DAt(table, columnPositions.GetElement(0, 0), rowPositions.GetElement(0, 0), mode);
        destination.SetFilled(columns, rows, 'f', v);
        return;
    }
    PWScriptValue tableTemporary, xTemporary, yTemporary;
    FloatView t, x, y;
    if (!MakeView(table, tableTemporary, &t) || !MakeView(columnPositions, xTemporary, &x) ||
        !MakeView(rowPositions, yTemporary, &y)) {
        destination.SetFilled(columns, rows, 'f', 0.0);
        return;
    }
    // The result is built in a local and assigned at the end, so the destination may be the table
    // or a position operand; it is assigned whether or not allocation succeeded.
    PWScriptValue result;
    if (result.AllocateDense(columns, rows, 'f', false) == 0) {
        float *out = static_cast<float *>(result.data);
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < columns; ++j)
                out[(ptrdiff_t)i * columns + j] = Sample2D(t, x.ReadBroadcast(j, i), y.ReadBroadcast(j, i), mode);
    }
    destination.Assign(result);
}

// ---- resample ----

void PWScriptResample(PWScriptValue &destination, const PWScriptValue &source, int32_t columns, int32_t rows,
                      int32_t mode)
{
    // Requested sizes below 1 are raised to 1.
    if (columns < 1)
        columns = 1;
    if (rows < 1)
        rows = 1;
    if (IsEmpty(source)) {
        destination.Assign(PWScriptValue());
        return;
    }
    if (source.columns == columns && source.rows == rows) {
        destination.Assign(source);
        return;
    }
    const int character = source.ElementType();
    // A single element fills the new shape and keeps its element type.
    if (source.IsSingle()) {
        const double v = source.GetElement(0, 0);
        destination.SetFilled(columns, rows, character, v);
        return;
    }
    if (source.StorageKind() == kPWScriptRamp) {
        // A ramp stays a ramp: its end points stay where they were. To one
        // element it is its first element.
        const double scale = source.scale, offset = source.offset;
        // Example: a 5-element row ramp with scale 1, resampled to 9 columns, gets step 4 / 8 =
        // 0.5 and still runs from offset to offset + 4.
        if (source.rows == 1 && rows == 1) {
            const int32_t count = source.columns;
            destination.SetRamp(columns, character, columns > 1 ? scale * (count - 1) / (columns - 1) : 0.0, offset);
            return;
        }
        // A column ramp is built as a row ramp of rows elements, then transposed into a column.
        if (source.columns == 1 && columns == 1) {
            const int32_t count = source.rows;
            destination.SetRamp(rows, character, rows > 1 ? (double)(count - 1) / (rows - 1) * scale : 0.0, offset);
            destination.Transpose();
            return;
        }
    }
    // All other sources, including ramps that change shape on both axes, are resampled from their
    // elements.
    ResampleDense(destination, source, columns, rows, mode);
}

// ---- value operations built on the lookups and kernels ----

void PWScriptValue::Smooth(const PWScriptValue &source, float sigma, int32_t flags)
{
    if (IsEmpty(source)) {
        Assign(PWScriptValue());
        return;
    }
    // A single element has nothing to blur and becomes a float scalar of its value.
    if (source.IsSingle()) {
        SetFloatScalar(source.GetElement(0, 0));
        return;
    }
    // The blur reads plain stored floats.
    PWScriptValue input;
    // Unscaled stored floats are shared rather than converted; anything else goes through
    // PWScriptToFloat.
    if (source.ElementType() == 'f' && source.StorageKind() == kPWScriptStored && !source.IsScaled() && source.data)
        input.Assign(source);
    else
        PWScriptToFloat(input, source);
    // A ramp or leftover transform is baked into stored floats by MakeDense.
    if (input.StorageKind() != kPWScriptStored || input.IsScaled())
        input.MakeDense();
    // Anything still not stored floats with data becomes empty.
    if (input.StorageKind() != kPWScriptStored || !input.data) {
        Assign(PWScriptValue());
        return;
    }
    const int32_t width = input.columns, height = input.rows;
    // In-place blurring needs source to be this value and input to share its block.
    // PWGaussianBlurFloat then reads and writes the same floats with this value's strides.
    if (this == &source && input.buffer == buffer && buffer && buffer->refCount == 2) {
        // Only this value and the local reference hold the block: in place.
        PWGaussianBlurFloat(sigma, 1.0f, width, height, flags, static_cast<float *>(data), columnStride, rowStride,
                            static_cast<float *>(data), columnStride, rowStride);
        return;
    }
    PWScriptValue result;
    // On allocation failure this value takes the unallocated local result.
    if (result.AllocateDense(width, height, 'f', false) != 0) {
        Assign(result);
        return;
    }
    PWGaussianBlurFloat(sigma, 1.0f, width, height, flags, static_cast<const float *>(input.data),
                        input.columnStride, input.rowStride, static_cast<float *>(result.data), result.columnStride,
                        result.rowStride);
    Assign(result);
}

void PWScriptValue::WeightedSum(const PWScriptValue &a, float weightA, const PWScriptValue &b, float weightB,
                                int32_t newColumns, int32_t newRows)
{
    if (newColumns < 1)
        newColumns = 1;
    if (newRows < 1)
        newRows = 1;
    // Both operands are read before this value changes: it may be either.
    PWScriptValue first, second;
    // Single operands are kept as they are; others are resampled linearly (mode 1) to newColumns x
    // newRows, both before this value is written.
    if (a.IsSingle())
        first.Assign(a);
    else
        PWScriptResample(first, a, newColumns, newRows, 1);
    if (b.IsSingle())
        second.Assign(b);
    else
        PWScriptResample(second, b, newColumns, newRows, 1);
    // Each operand is scaled by its weight, then the two are added into this value.
    first.ScaleBy(weightA);
    second.ScaleBy(weightB);
    PWScriptAdd(*this, first, second);
}

void PWScriptValue::Mix(const PWScriptValue &a, float weightA, const PWScriptValue &b, float weightB)
{
    // Both operands go to the larger column count and the larger row count: 3 x 2 with 5 x 1 gives
    // 5 x 2.
    WeightedSum(a, weightA, b, weightB, a.columns > b.columns ? a.columns : b.columns,
                a.rows > b.rows ? a.rows : b.rows);
}

void PWScriptValue::BlendToward(const PWScriptValue &other, float t)
{
    // Nothing changes for differing element types or for t not above 0, NaN included, since !(t >
    // 0) holds for it.
    if (ElementType() != other.ElementType() || !(t > 0.0f))
        return;
    if (t >= 1.0f) {
        Assign(other);
        return;
    }
    // Example t = 0.25: this becomes 0.75 * this + 0.25 * other. Scaling a copy leaves other
    // untouched.
    PWScriptValue toward(other);
    toward.ScaleBy(t);
    ScaleBy(1.0f - t);
    PWScriptAdd(*this, *this, toward);
}

void PWScriptValue::Paste(const PWScriptValue &source, int32_t column, int32_t row)
{
    // Only float destinations take pastes; an empty operand does nothing.
    if (IsEmpty(*this) || IsEmpty(source) || ElementType() != 'f')
        return;
    PWRect bounds, placed, visible;
    PWSetRect(&bounds, 0, 0, columns, rows);
    // The far edges are computed in double and capped at INT32_MAX, so a large position plus the
    // source size cannot overflow int32.
    PWSetRect(&placed, column, row, (int32_t)PWDoubleMin((double)column + source.columns, INT32_MAX),
              (int32_t)PWDoubleMin((double)row + source.rows, INT32_MAX));
    PWIntersectRects(&bounds, &placed, &visible);
    if (!PWRectHasArea(&visible))
        return;
    PWScriptValue part;
    // When clipping cut the source, only its visible part is taken; Subrange gets inclusive last
    // indices, hence the - 1. Example: 4 x 4 pasted at (-1, -1) into 10 x 10 is visible over 0..3,
    // so part runs from (1, 1) to (3, 3), 3 x 3.
    if (visible.left != column || visible.top != row || visible.right - column != source.columns ||
        visible.bottom - row != source.rows)
        part.Subrange(source, visible.left - column, visible.top - row, visible.right - column - 1,
                      visible.bottom - row - 1);
    else
        part.Assign(source);
    // A single-element destination takes the first visible source element.
    if (IsSingle()) {
        SetFloatScalar(part.GetElement(0, 0));
        return;
    }
    // The data pointer is read only after MakeWritable, and only if the value is then stored with
    // a block.
    MakeWritable();
    if (StorageKind() != kPWScriptStored || !data)
        return;
    float *at = static_cast<float *>(data) + (ptrdiff_t)visible.top * rowStride + (ptrdiff_t)visible.left * columnStride;
    const int32_t width = visible.right - visible.left, height = visible.bottom - visible.top;
    // Float and int parts are copied by CopyToFloats with this value's strides; other types are
    // read element by element as doubles and narrowed to float.
    if (part.ElementType() == 'f' || part.ElementType() == 'i') {
        part.CopyToFloats(at, width, height, columnStride, rowStride);
        return;
    }
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            at[(ptrdiff_t)r * rowStride + (ptrdiff_t)c * columnStride] = (float)part.GetElement(c, r);
}

namespace {

// A factor of the matrix product read as the element-wise kernels read it.
struct ProductFactor {
    // data is read as float or int32 depending on the kernel. Both the float and the uint32
    // transforms are filled, so either kernel can use the factor.
    const void *data;
    ptrdiff_t columnStride, rowStride;
    bool ramp;
    float fScale, fOffset;
    uint32_t iScale, iOffset;
    // With scaled false, stored elements are used as they are.
    bool scaled;
};

bool ProductView(const PWScriptValue &v, int character, PWScriptValue &temporary, ProductFactor *f)
{
    const PWScriptValue *use = &v;
    // An int factor is read directly only when its transform is whole and within int32 range, so
    // scale and offset convert exactly; otherwise it goes through PWScriptToInt.
    const bool wholeTransform = !v.IsScaled() || (v.scale == floor(v.scale) && v.offset == floor(v.offset) &&
                                                  fabs(v.scale) < 2147483648.0 && fabs(v.offset) < 2147483648.0);
    const bool ready = v.ElementType() == character &&
                       (v.StorageKind() == kPWScriptRamp || (v.StorageKind() == kPWScriptStored && v.data)) &&
                       (character == 'f' || wholeTransform);
    if (!ready) {
        if (character == 'f')
            PWScriptToFloat(temporary, v);
        else
            PWScriptToInt(temporary, v);
        use = &temporary;
    }
    // If the conversion gives neither a ramp nor stored data, the product gives up.
    if (use->StorageKind() != kPWScriptRamp && (use->StorageKind() != kPWScriptStored || !use->data))
        return false;
    f->data = use->data;
    f->columnStride = use->columnStride;
    f->rowStride = use->rowStride;
    f->ramp = use->StorageKind() == kPWScriptRamp;
    f->scaled = f->ramp || use->IsScaled();
    // As in MakeView, a single-element ramp gets scale 0.
    const double scale = f->ramp && use->IsSingle() ? 0.0 : use->scale;
    f->fScale = f->scaled ? (float)scale : 1.0f;
    f->fOffset = f->scaled ? (float)use->offset : 0.0f;
    // Int transforms are kept as uint32, so ramp and scaled-element arithmetic wraps modulo 2^32
    // instead of overflowing signed ints.
    f->iScale = f->scaled ? (uint32_t)PWScriptSaturatingInt(scale) : 1u;
    f->iOffset = f->scaled ? (uint32_t)PWScriptSaturatingInt(use->offset) : 0u;
    return true;
}

// Element (c, r); a ramp reads its running index k.
inline float FloatFactor(const ProductFactor &f, int32_t c, int32_t r, int32_t k)
{
    // For a ramp the caller supplies the running index; MatrixProduct passes the summation index k
    // for both factors.
    if (f.ramp)
        return f.fOffset + f.fScale * (float)k;
    const float x = static_cast<const float *>(f.data)[c * f.columnStride + r * f.rowStride];
    return f.scaled ? f.fOffset + f.fScale * x : x;
}

inline uint32_t IntFactor(const ProductFactor &f, int32_t c, int32_t r, int32_t k)
{
    // Unsigned multiply and add wrap modulo 2^32; the product casts the final sum back to int32_t.
    if (f.ramp)
        return f.iOffset + f.iScale * (uint32_t)k;
    const uint32_t x = (uint32_t) static_cast<const int32_t *>(f.data)[c * f.columnStride + r * f.rowStride];
    return f.scaled ? f.iOffset + f.iScale * x : x;
}

}  // namespace

void PWScriptValue::MatrixProduct(const PWScriptValue &a, const PWScriptValue &b)
{
    // a's element type picks the kernel; for any other type this value is left unchanged.
    const int character = a.ElementType();
    if (character != 'f' && character != 'i')
        return;
    // Empty operands, or a's columns not matching b's rows, give a scalar 0 of a's type.
    if (IsEmpty(a) || IsEmpty(b) || a.columns != b.rows) {
        SetScalar(character, 0.0);
        return;
    }
    PWScriptValue aTemporary, bTemporary;
    ProductFactor fa, fb;
    // If either factor cannot be viewed, this value is left unchanged.
    if (!ProductView(a, character, aTemporary, &fa) || !ProductView(b, character, bTemporary, &fb))
        return;
    // The factors' storage stays alive while this value is replaced.
    const PWScriptValue keepA(a), keepB(b);
    // The result has b's columns and a's rows: a with 3 columns and 2 rows times b with 4 columns
    // and 3 rows gives 4 columns and 2 rows.
    const int32_t n = a.columns, resultColumns = b.columns, resultRows = a.rows;
    PWScriptValue result;
    if (result.AllocateDense(resultColumns, resultRows, character, false) != 0) {
        Assign(result);
        return;
    }
    for (int32_t i = 0; i < resultRows; ++i) {
        for (int32_t j = 0; j < resultColumns; ++j) {
            // Each element sums n products along a's row i and b's column j, in float for 'f' and
            // in wrapping uint32 for 'i'.
            const ptrdiff_t slot = (ptrdiff_t)i * result.rowStride + (ptrdiff_t)j * result.columnStride;
            if (character == 'f') {
                float sum = 0.0f;
                for (int32_t k = 0; k < n; ++k)
                    sum += FloatFactor(fa, k, i, k) * FloatFactor(fb, j, k, k);
                static_cast<float *>(result.data)[slot] = sum;
            } else {
                uint32_t sum = 0;
                for (int32_t k = 0; k < n; ++k)
                    sum += IntFactor(fa, k, i, k) * IntFactor(fb, j, k, k);
                static_cast<int32_t *>(result.data)[slot] = (int32_t)sum;
            }
        }
    }
    // The result replaces this value only at the end, so this may be a or b.
    Assign(result);
}
