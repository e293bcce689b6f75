// The element-wise cases of the evaluators by argument count; the other
// built-ins have no case here yet and answer false.
#include "script/PWScriptArrayMath.h"
#include "script/PWScriptEvaluators.h"
#include "script/PWScriptOpcodes.h"

namespace {

PWScriptUnaryEvaluator UnaryOf(int32_t opcode)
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
    case kPWScriptOpToFloat: return PWScriptToFloat;
    case kPWScriptOpToInt: return PWScriptToInt;
    case kPWScriptOpNot: return PWScriptNot;
    case kPWScriptOpBitNot: return PWScriptBitNot;
    default: return nullptr;
    }
}

PWScriptBinaryEvaluator BinaryOf(int32_t opcode)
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

}  // namespace

bool PWScriptEvaluateNullary(int32_t, PWScriptValue &) { return false; }

bool PWScriptEvaluateUnary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a, PWRandom *random)
{
    if (opcode == kPWScriptOpRnd) {
        if (!random)
            return false;
        PWScriptRandomScale(destination, a, random);
        return true;
    }
    PWScriptUnaryEvaluator evaluate = UnaryOf(opcode);
    if (!evaluate)
        return false;
    evaluate(destination, a);
    return true;
}

bool PWScriptEvaluateBinary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a,
                            const PWScriptValue &b)
{
    PWScriptBinaryEvaluator evaluate = BinaryOf(opcode);
    if (!evaluate)
        return false;
    evaluate(destination, a, b);
    return true;
}

bool PWScriptEvaluateTernary(int32_t, PWScriptValue &, const PWScriptValue &, const PWScriptValue &,
                             const PWScriptValue &, PWRandom *)
{
    return false;
}

bool PWScriptEvaluateQuaternary(int32_t, PWScriptValue &, const PWScriptValue &, const PWScriptValue &,
                                const PWScriptValue &, const PWScriptValue &)
{
    return false;
}

bool PWScriptEvaluateQuinary(int32_t, PWScriptValue &, const PWScriptValue &, const PWScriptValue &,
                             const PWScriptValue &, const PWScriptValue &, const PWScriptValue &)
{
    return false;
}
