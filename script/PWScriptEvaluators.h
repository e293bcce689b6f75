// The built-in evaluators by argument count: the machine's operation
// handlers and constant folding call these with the opcode, the destination
// and the argument values. Each answers true when it handled the opcode and
// false (destination untouched) for an opcode it has no case for.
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
