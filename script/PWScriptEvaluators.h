// The evaluators of the language's built-ins, one per argument count. Tree
// evaluation, the machine and constant folding call them with the opcode,
// the destination (which may be one of the arguments) and the arguments.
// Each answers whether it computes that opcode; false leaves the destination
// untouched.
#pragma once

#include <stdint.h>

#include "script/PWScriptValue.h"

class PWRandom;

bool PWScriptEvaluateNullary(int32_t opcode, PWScriptValue &destination);
bool PWScriptEvaluateUnary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a, PWRandom *random);
bool PWScriptEvaluateBinary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a,
                            const PWScriptValue &b);
bool PWScriptEvaluateTernary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a,
                             const PWScriptValue &b, const PWScriptValue &c, PWRandom *random);
bool PWScriptEvaluateQuaternary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a,
                                const PWScriptValue &b, const PWScriptValue &c, const PWScriptValue &d);
bool PWScriptEvaluateQuinary(int32_t opcode, PWScriptValue &destination, const PWScriptValue &a,
                             const PWScriptValue &b, const PWScriptValue &c, const PWScriptValue &d,
                             const PWScriptValue &e);

// Milliseconds of the system's multimedia timer (a monotonic clock where
// there is none), wrapping in 32 bits.
int32_t PWScriptClockMilliseconds();
