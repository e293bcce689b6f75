// The element-wise evaluators of the script language: one per two-operand
// and one-operand built-in. Each takes the destination first; the
// destination may be one of the operands. Nothing is reported: every
// evaluator leaves a defined result, also for empty, string or mixed-type
// operands (strings read as numbers, an empty operand gives the empty value).
#pragma once

#include <stdint.h>

#include "script/PWScriptValue.h"

// A forward declaration is enough here, since the second PWScriptRandomScale takes the object only
// by pointer.
class PWRandom;

// This is the parameter list that every evaluator from PWScriptAdd to PWScriptLessEqual shares, so
// any of those 24 functions can be stored in a variable or table of this type and called through
// it without a cast. Operands come as const references, so only the destination is written through
// the parameters.
typedef void (*PWScriptBinaryEvaluator)(PWScriptValue &destination, const PWScriptValue &first,
                                        const PWScriptValue &second);

// The binary evaluators start here. Because the destination comes first and may alias an operand,
// a call such as PWScriptAdd(a, a, b) updates a in place.
void PWScriptAdd(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptSubtract(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptMultiply(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptDivide(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptModulo(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptMin(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptMax(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptDim(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptAtan2(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptPow(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptHypot(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptHypot2(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptLeg(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
// A PWScriptBinaryEvaluator pointer carries no sign of which kind of operation it holds; logical,
// bitwise and arithmetic evaluators are interchangeable at the type level.
void PWScriptLogicalAnd(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptLogicalOr(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptXor(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptBitAnd(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptBitOr(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptShiftLeft(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptShiftRight(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
// Only not-equal, equal, less and less-or-equal are declared, so a greater-than test has to be
// built by calling PWScriptLess or PWScriptLessEqual with first and second swapped.
void PWScriptNotEqual(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptEqual(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptLess(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);
void PWScriptLessEqual(PWScriptValue &destination, const PWScriptValue &first, const PWScriptValue &second);

// This is the shape of the 28 one-operand evaluators from PWScriptAbs to PWScriptBitNot, each
// assignable to this type without a cast. The random-scale functions below take a third argument
// and so do not fit it.
typedef void (*PWScriptUnaryEvaluator)(PWScriptValue &destination, const PWScriptValue &operand);

void PWScriptAbs(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptPos(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptSign(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptSin(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptCos(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptTan(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptAsin(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptAcos(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptAtan(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptSqrt(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptSqr(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptLog(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptLog10(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptExp(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptTriangleWave(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptSquareWave(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptWrap(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptFloor(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptCeil(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptRound(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptClamp(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptFlip(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptWyvill(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptInvSqrt(PWScriptValue &destination, const PWScriptValue &operand);
// The type conversions share the unary shape, so a conversion is chosen and called the same way as
// any one-operand function.
void PWScriptToFloat(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptToInt(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptNot(PWScriptValue &destination, const PWScriptValue &operand);
void PWScriptBitNot(PWScriptValue &destination, const PWScriptValue &operand);
// Scales every element by a fresh draw of the state word (0 <= r < 1), in
// loop order: rows outer, columns inner.
void PWScriptRandomScale(PWScriptValue &destination, const PWScriptValue &operand, uint32_t *state);
// This overload takes its draws from a PWRandom object rather than a bare state word. For the
// state-word form above, each element uses one draw in the fixed order given, so the same starting
// state and the same shape give the same result, and the word ends advanced by one draw per
// element.
void PWScriptRandomScale(PWScriptValue &destination, const PWScriptValue &operand, PWRandom *random);
