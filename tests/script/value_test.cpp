#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "script/PWScriptValue.h"
#include "script/PWScriptValueStack.h"
#include "script/PWScriptVariableTable.h"

namespace {

// Element (c, r) from the definition, independent of GetElement's code.
std::vector<double> Grid(const PWScriptValue &v)
{
    std::vector<double> out;
    for (int r = 0; r < v.rows; ++r)
        for (int c = 0; c < v.columns; ++c)
            out.push_back(v.GetElement(c, r));
    return out;
}

PWScriptValue Stored(int columns, int rows, const std::vector<float> &values)
{
    PWScriptValue v;
    EXPECT_EQ(0, v.SetFloats(columns, rows, values.data()));
    return v;
}

}  // namespace

TEST(ScriptValue, FormsOfScalarsRampsAndEmpty)
{
    PWScriptValue v;
    EXPECT_EQ('v', v.ElementType());
    EXPECT_EQ(0, v.columns);
    EXPECT_EQ(1.0, v.scale);

    v.SetScalar('f', 2.5);
    EXPECT_EQ(kPWScriptFloatScalar, v.type);
    EXPECT_EQ(2.5, v.GetElement(0, 0));
    v.SetScalar('i', 7);
    EXPECT_EQ(kPWScriptIntScalar, v.type);
    EXPECT_EQ(7, v.IntValue());
    // A 1 x 1 value answers every index, negative and huge ones too.
    for (int c : {-5, 0, 3, 1 << 30})
        EXPECT_EQ(7.0, v.GetElement(c, -c));

    v.SetLinear(1, 'f', 3, 7);
    EXPECT_EQ(0.0, v.scale);
    EXPECT_EQ(3.0, v.GetElement(0, 0));
    v.SetLinear(0, 'f', 3, 7);
    EXPECT_EQ(1, v.columns);
    v.SetLinear(5, 'f', 1, 3);
    EXPECT_EQ((std::vector<double>{1, 1.5, 2, 2.5, 3}), Grid(v));
    // Past the end reads 0, without the offset.
    EXPECT_EQ(0.0, v.GetElement(5, 0));

    // A column ramp: one column, four rows, read down the rows.
    v.SetRamp(4, 'f', 2, 1);
    v.Transpose();
    EXPECT_EQ((std::vector<double>{1, 3, 5, 7}), Grid(v));
    EXPECT_EQ(5.0, v.GetElement(99, 2));
    v.Transpose();
    v.Transpose();
    EXPECT_EQ(1, v.columns);
    EXPECT_EQ(4, v.rows);

    // Reset leaves a ramp alone and empties a stored value.
    v.SetScalar('f', 4);
    v.Reset();
    EXPECT_EQ(4.0, v.GetElement(0, 0));
    v = Stored(2, 2, {1, 2, 3, 4});
    v.Reset();
    EXPECT_EQ('v', v.ElementType());
    EXPECT_EQ(0, v.columns);
    EXPECT_EQ(nullptr, v.buffer);
}

TEST(ScriptValue, SharingAndCopyOnWrite)
{
    PWScriptValue a = Stored(3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(a.buffer);
    EXPECT_EQ(0u, (uintptr_t)a.data % 16);
    a.Assign(a);
    EXPECT_EQ(1, a.buffer->refCount);

    PWScriptValue b(a);
    EXPECT_EQ(2, a.buffer->refCount);
    EXPECT_TRUE(a.SameAs(b));
    b.Release();
    EXPECT_EQ(1, a.buffer->refCount);
    EXPECT_EQ(6.0, a.GetElement(2, 1));

    // A dense allocation on a shared buffer allocates even when the shape fits.
    b = a;
    void *old = a.data;
    EXPECT_EQ(0, b.AllocateDense(3, 2, 'f', false));
    EXPECT_NE(old, b.data);
    EXPECT_EQ(6.0, a.GetElement(2, 1));
    // Unshared and the same shape: reused, elements kept, scale cleared.
    old = b.data;
    static_cast<float *>(b.data)[0] = 42;
    b.ScaleBy(2);
    EXPECT_EQ(0, b.AllocateDense(3, 2, 'f', false));
    EXPECT_EQ(old, b.data);
    EXPECT_EQ(42.0, b.GetElement(0, 0));
    EXPECT_FALSE(b.IsScaled());
    // The zero flag always allocates and zeroes.
    EXPECT_EQ(0, b.AllocateDense(3, 2, 'f', true));
    EXPECT_EQ((std::vector<double>(6, 0.0)), Grid(b));

    // String arrays: the strings go with the last reference.
    PWScriptValue s;
    s.SetString("2.5", 3);
    EXPECT_EQ(kPWScriptStoredString, s.type);
    EXPECT_EQ(2.5, s.GetElement(0, 0));
    PWScriptValue t(s);
    s.Release();
    PWString text("unchanged");
    t.GetElementText(0, 0, &text);
    EXPECT_STREQ("2.5", text.Text());
    t.GetElementText(1, 0, &text);
    EXPECT_STREQ("2.5", text.Text());  // broadcast
    t.SetString(12);
    EXPECT_STREQ("12", t.GetStringElement(0, 0)->Text());
    t.SetString(0.5);
    EXPECT_STREQ("0.5", t.GetStringElement(0, 0)->Text());  // the number-text routine drops trailing zeros
    t.SetString("abc", -4);
    EXPECT_STREQ("", t.GetStringElement(0, 0)->Text());
    // Non-string values give no string and leave the output text alone.
    PWScriptValue f = Stored(2, 1, {1, 2});
    EXPECT_EQ(nullptr, f.GetStringElement(0, 0));
    text = "kept";
    f.GetElementText(0, 0, &text);
    EXPECT_STREQ("kept", text.Text());
}

TEST(ScriptValue, ElementAccessOfStoredValues)
{
    int32_t ints[] = {7, 8};
    PWScriptValue v;
    ASSERT_EQ(0, v.SetInts(2, 1, ints));
    v.ScaleBy(0.5);
    EXPECT_EQ(0.5, v.scale);
    // Int values read whole ints: 3.5 truncates.
    EXPECT_EQ(3.0, v.GetElement(0, 0));
    // A scaled row of 3 reads 0 past its end, with no offset applied.
    PWScriptValue row = Stored(3, 1, {1, 2, 3});
    row.SetScale(1, 10);
    EXPECT_EQ(0.0, row.GetElement(5, 0));
    EXPECT_EQ(13.0, row.GetElement(2, 0));

    PWScriptValue scalar;
    scalar.SetScalar('f', 2);
    scalar.ScaleBy(3);
    EXPECT_EQ(6.0, scalar.offset);

    // SetFloats: the empty shapes give the filled zero, 1 x 1 a scalar.
    float p[] = {4, 5, 6, 7, 8, 9};
    v.SetFloats(0, 5, p);
    EXPECT_EQ(nullptr, v.buffer);
    EXPECT_EQ(0.0, v.GetElement(0, 3));
    v.SetFloats(1, 1, p);
    EXPECT_EQ(kPWScriptFloatScalar, v.type);
    EXPECT_EQ(4.0, v.GetElement(0, 0));
    v.SetFloats(3, 2, p);
    EXPECT_EQ((std::vector<double>{4, 5, 6, 7, 8, 9}), Grid(v));
    v.Transpose();
    EXPECT_EQ((std::vector<double>{4, 7, 5, 8, 6, 9}), Grid(v));

    // SetFilled: column ramp, scaled dense block, or row ramp.
    v.SetFilled(1, 4, 'i', 3);
    EXPECT_EQ(1, v.columns);
    EXPECT_EQ(4, v.rows);
    EXPECT_EQ(nullptr, v.buffer);
    v.SetFilled(3, 2, 'f', 1.5);
    EXPECT_EQ((std::vector<double>(6, 1.5)), Grid(v));
    v.SetFilled(0, 0, 'f', 2);
    EXPECT_EQ(1, v.columns);

    EXPECT_EQ(4, PWScriptElementSize('f'));
    EXPECT_EQ(4, PWScriptElementSize('i'));
    EXPECT_EQ(16, PWScriptElementSize('s'));
    EXPECT_EQ(0, PWScriptElementSize('v'));
}

TEST(ScriptValue, CopyToFloatsHonoursLimitsAndSteps)
{
    PWScriptValue v = Stored(3, 2, {1, 2, 3, 4, 5, 6});
    v.SetScale(2, 1);
    float out[12];
    for (float &f : out)
        f = -1;
    v.CopyToFloats(out, 2, 5, 1, 4);
    const float want[12] = {3, 5, -1, -1, 9, 11, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(0, memcmp(want, out, sizeof out));

    PWScriptValue ramp;
    ramp.SetLinear(4, 'f', 0, 3);
    ramp.Transpose();
    for (float &f : out)
        f = -1;
    ramp.CopyToFloats(out, 1, 3, 1, 2);
    const float down[6] = {0, -1, 1, -1, 2, -1};
    EXPECT_EQ(0, memcmp(down, out, sizeof down));
}

TEST(ScriptValue, HugeShapesAreRefusedNotWrapped)
{
    PWScriptValue v = Stored(2, 1, {1, 2});
    // 65536 x 65536 floats wrap a 32-bit byte count to 0.
    EXPECT_EQ(kPWErrTooBig, v.AllocateDense(65536, 65536, 'f', true));
    EXPECT_EQ('v', v.ElementType());
    EXPECT_EQ(nullptr, v.data);
    EXPECT_EQ(0, v.columns);

    const int64_t cap = PWScriptValue::ElementCap();
    PWScriptValue::SetElementCap(100);
    EXPECT_EQ(0, v.AllocateDense(10, 10, 's', false));
    EXPECT_EQ(kPWErrTooBig, v.AllocateDense(11, 10, 'i', false));
    PWScriptValue a = Stored(1, 1, {0});
    a.SetRamp(101, 'f', 1, 0);
    PWScriptValue b;
    b.SetRamp(5, 'f', 1, 0);
    b.Transpose();
    PWScriptKernelPlan plan;
    PWScriptValue d;
    // 101 x 5 result: refused, and the plan holds nothing to write.
    EXPECT_EQ(kPWErrTooBig, d.PrepareKernel('f', a, &b, &plan));
    EXPECT_EQ(nullptr, plan.data);
    EXPECT_EQ(0, plan.columns * plan.rows);
    EXPECT_EQ(nullptr, plan.savedDestination);
    PWScriptValue::SetElementCap(cap);
}

TEST(ScriptValue, KernelPreparationShapesAndInPlace)
{
    struct Case {
        int ac, ar, bc, br, rc, rr;
    } cases[] = {{1, 1, 5, 3, 5, 3}, {4, 1, 6, 1, 4, 1}, {5, 3, 5, 1, 5, 3}, {2, 7, 1, 7, 2, 7}};
    for (const Case &c : cases) {
        PWScriptValue a, b, d;
        a.AllocateDense(c.ac, c.ar, 'f', true);
        b.AllocateDense(c.bc, c.br, 'f', true);
        PWScriptKernelPlan plan;
        ASSERT_EQ(0, d.PrepareKernel('f', a, &b, &plan));
        d.FinishKernel(&plan);
        EXPECT_EQ(c.rc, d.columns);
        EXPECT_EQ(c.rr, d.rows);
    }

    // x = x + b with x 1 x 3 and b 5 x 3 becomes 5 x 3, as y = x + b does.
    PWScriptValue x = Stored(1, 3, {1, 2, 3});
    PWScriptValue b = Stored(5, 3, std::vector<float>(15, 1));
    PWScriptKernelPlan plan;
    ASSERT_EQ(0, x.PrepareKernel('f', x, &b, &plan));
    EXPECT_EQ(5 * 3, plan.columns * plan.rows);
    EXPECT_EQ(1, plan.first.columns);  // the operand still reads its old shape
    x.FinishKernel(&plan);
    EXPECT_EQ(5, x.columns);
    EXPECT_EQ(3, x.rows);

    // A dense, unshared destination of the result's shape is used in place.
    PWScriptValue y = Stored(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    void *old = y.data;
    ASSERT_EQ(0, y.PrepareKernel('f', y, &y, &plan));
    EXPECT_EQ(old, plan.data);
    EXPECT_EQ(8, plan.foldedRows == 2 ? plan.columns : 0);
    y.FinishKernel(&plan);
    EXPECT_EQ(4, y.columns);
    EXPECT_EQ(2, y.rows);
    EXPECT_EQ(4, y.rowStride);

    // Shared: every other holder keeps the old elements.
    PWScriptValue keep(y);
    ASSERT_EQ(0, y.PrepareKernel('f', y, nullptr, &plan));
    EXPECT_NE(old, plan.data);
    for (int i = 0; i < plan.columns; ++i)
        static_cast<float *>(plan.data)[i] = -1;
    y.FinishKernel(&plan);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}), Grid(keep));
    EXPECT_EQ(1, keep.buffer->refCount);

    // A reversed view (negative column stride) is never written in place.
    PWScriptValue r = Stored(4, 1, {1, 2, 3, 4});
    r.data = static_cast<float *>(r.data) + 3;
    r.columnStride = -1;
    EXPECT_EQ((std::vector<double>{4, 3, 2, 1}), Grid(r));
    ASSERT_EQ(0, r.PrepareKernel('f', r, nullptr, &plan));
    ASSERT_TRUE(plan.savedDestination);
    EXPECT_EQ(1, plan.columnStride);
    for (int i = 0; i < 4; ++i)
        static_cast<float *>(plan.data)[i] = (float)plan.first.offset + (float)(10 * i);
    r.FinishKernel(&plan);
    EXPECT_EQ((std::vector<double>{0, 10, 20, 30}), Grid(r));
}

TEST(ScriptValue, OverlapTest)
{
    PWScriptValue a = Stored(4, 1, {1, 2, 3, 4});
    PWScriptValue b(a);
    EXPECT_TRUE(PWScriptValuesOverlap(a, b));
    b.data = static_cast<float *>(a.data) + 3;
    EXPECT_TRUE(PWScriptValuesOverlap(a, b));
    EXPECT_TRUE(PWScriptValuesOverlap(b, a));
    b.data = static_cast<float *>(a.data) + 5;
    EXPECT_FALSE(PWScriptValuesOverlap(a, b));
    PWScriptValue ramp;
    ramp.SetRamp(4, 'f', 1, 0);
    EXPECT_FALSE(PWScriptValuesOverlap(a, ramp));
}

TEST(ScriptVariableTable, NamesAndValues)
{
    PWScriptVariableTable table;
    EXPECT_EQ(nullptr, table.Find("x"));
    EXPECT_EQ(nullptr, table.FindOrCreate("x", -1, false));
    PWScriptValue *x = table.FindOrCreate("xyz", 1, true);
    ASSERT_TRUE(x);
    EXPECT_EQ('v', x->ElementType());
    EXPECT_EQ(x, table.Find("x"));
    table.SetFloat("speed", 2.5);
    table.SetInt("Speed", 3);
    EXPECT_EQ(2.5, table.Find("speed")->GetElement(0, 0));
    EXPECT_EQ(3.0, table.Find(PWString("Speed"))->GetElement(0, 0));
    EXPECT_EQ(3, table.Count());
    EXPECT_TRUE(table.Remove("speed"));
    EXPECT_FALSE(table.Remove("speed"));
    EXPECT_FALSE(table.Exists("speed"));
    table.Clear();
    EXPECT_EQ(0, table.Count());
}

TEST(ScriptValueStack, CellsFramesAndLimits)
{
    PWScriptValueStack stack;
    EXPECT_TRUE(stack.Cell(4799));
    EXPECT_EQ(nullptr, stack.Cell(4800));
    EXPECT_EQ(nullptr, stack.Cell(-1));
    EXPECT_EQ(4799, stack.HighestUsed());
    int32_t back = 0;
    stack.Reset(false);
    EXPECT_EQ(kPWScriptNoFrame, stack.PopFrame(&back));

    stack.Cell(2)->own.SetScalar('f', 1);
    ASSERT_EQ(1, stack.PushFrame(10, 77));
    PWScriptStackCell *cell = stack.Cell(0);
    ASSERT_TRUE(cell);
    float data[4] = {1, 2, 3, 4};
    cell->own.SetFloats(4, 1, data);
    cell->value = &stack.Cell(-8)->own;  // an alias into the caller's frame
    EXPECT_EQ(1.0, cell->value->GetElement(0, 0));
    EXPECT_EQ(1, stack.PopFrame(&back));
    EXPECT_EQ(77, back);
    EXPECT_EQ(0, stack.FrameBase());
    EXPECT_EQ(&cell->own, cell->value);
    EXPECT_EQ('v', cell->own.ElementType());
    EXPECT_EQ(1.0, stack.Cell(2)->own.GetElement(0, 0));

    // Frames past the last cell, negative sizes and depth past the limit are refused.
    EXPECT_EQ(0, stack.PushFrame(4801, 0));
    EXPECT_EQ(0, stack.PushFrame(-1, 0));
    ASSERT_EQ(1, stack.PushFrame(4800, 0));
    EXPECT_EQ(nullptr, stack.Cell(0));
    EXPECT_EQ(0, stack.PushFrame(1, 0));
    stack.Reset(true);
    stack.SetMaxFrames(3);
    int pushed = 0;
    while (stack.PushFrame(0, 0) == 1 && pushed < 10)
        ++pushed;
    EXPECT_EQ(3, pushed);
}
