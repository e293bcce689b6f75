// Small builders and readers of script values shared by the array tests.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "script/PWScriptValue.h"

namespace scripttest {

// Every element through GetElement, row by row.
inline std::vector<double> Grid(const PWScriptValue &v)
{
    // Rows are the outer loop, so a 3 x 2 value reads as its first row and then its second.
    std::vector<double> out;
    for (int r = 0; r < v.rows; ++r)
        for (int c = 0; c < v.columns; ++c)
            out.push_back(v.GetElement(c, r));
    return out;
}

inline PWScriptValue Floats(int columns, int rows, const std::vector<float> &values)
{
    PWScriptValue v;
    // A failed SetFloats is recorded by EXPECT_EQ, but the value is still returned.
    EXPECT_EQ(0, v.SetFloats(columns, rows, values.data()));
    return v;
}

inline PWScriptValue Ints(int columns, int rows, const std::vector<int32_t> &values)
{
    PWScriptValue v;
    EXPECT_EQ(0, v.SetInts(columns, rows, values.data()));
    return v;
}

inline PWScriptValue Scalar(int character, double x)
{
    PWScriptValue v;
    v.SetScalar(character, x);
    return v;
}

// SetRamp builds a row of count elements; with column set, the transpose makes it one column of
// count rows.
inline PWScriptValue Ramp(int count, int character, double scale, double offset, bool column = false)
{
    PWScriptValue v;
    v.SetRamp(count, character, scale, offset);
    if (column)
        v.Transpose();
    return v;
}

// True only for stored storage that carries no scale.
inline bool IsStoredPlain(const PWScriptValue &v) { return v.StorageKind() == kPWScriptStored && !v.IsScaled(); }

}  // namespace scripttest
