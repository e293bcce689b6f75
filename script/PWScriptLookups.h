// The array operations of the script language that are not element-wise:
// table lookups in one and two dimensions, resampling to another shape.
// Results are float arrays left stored and unscaled (resampling keeps an int
// source's element type); the destination may be one of the operands.
#pragma once

#include <stdint.h>

#include "script/PWScriptValue.h"

// map1D: the table sampled at positions measured 0 (first element) to 1
// (last); beyond the ends the table repeats with period n - 1. Mode <= 0
// takes the nearest element, > 0 interpolates linearly.
void PWScriptLookup1D(PWScriptValue &destination, const PWScriptValue &table, int32_t mode,
                      const PWScriptValue &positions);
double PWScriptLookup1DAt(const PWScriptValue &table, double position, int32_t mode);

// map2D: positions wrap into [0, 1) in both directions. A table of one row
// or one column reads index 0 across that dimension.
void PWScriptLookup2D(PWScriptValue &destination, const PWScriptValue &table, int32_t mode,
                      const PWScriptValue &columnPositions, const PWScriptValue &rowPositions);
double PWScriptLookup2DAt(const PWScriptValue &table, double columnPosition, double rowPosition, int32_t mode);

// resample: to columns x rows (each at least 1). Mode > 0 interpolates, first
// halving a much larger source so that no sample skips more than about two
// source elements.
void PWScriptResample(PWScriptValue &destination, const PWScriptValue &source, int32_t columns, int32_t rows,
                      int32_t mode);
