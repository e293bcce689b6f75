// Stand-alone expressions over arbitrary text: a compile either succeeds or
// reports an error and leaves an empty root; a compiled tree evaluates twice
// (the second time with a variable changed) without fault.
#include "framework/core/PWObject.h"
#include "framework/core/PWRandom.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptExpression.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptVariableTable.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool initialised = false;
    if (!initialised) {
        PWScriptInit();
        atexit([] { PWObject::DeleteShutdownObjects(); });
        initialised = true;
    }
    FuzzInput input(data, size);
    const int type = (input.Byte() & 1) ? 'f' : 'i';
    const FuzzText text = input.Text(0xFF);
    PWScriptVariableTable variables;
    variables.SetFloat("x", 1.5);
    variables.SetInt("n", 3);
    PWScriptValue ramp;
    ramp.SetLinear(4, 'f', 0, 3);
    variables.SetValue("v", ramp);
    PWScriptExpression expression;
    PWScriptMessageList messages;
    const bool ok = PWScriptCompileExpression(&expression, text.Data(), text.Length(), type, &variables, &messages);
    FUZZ_CHECK(ok == (messages.ErrorCount() == 0));
    if (!ok) {
        FUZZ_CHECK(expression.Root().IsConstant() && expression.Root().childCount == 0);
        return 0;
    }
    PWRandom random;
    random.SetSeed(7);
    PWScriptValue out;
    expression.Evaluate(&variables, &random, &out);
    variables.SetInt("x", -2);
    expression.Evaluate(&variables, &random, &out);
    return 0;
}
