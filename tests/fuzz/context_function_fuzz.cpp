// Functions compiled by a script context and run under a budget and its
// default element cap: any text compiles or reports, and any run ends. The
// budget is far below the default, which a sanitized build on a busy machine
// takes seconds to spend in an endless loop.
#include "framework/core/PWObject.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptContext.h"
#include "script/PWScriptMessages.h"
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
    const uint8_t options = input.Byte();
    const FuzzText text = input.Text(0xFF);
    PWScriptContext context;
    context.SetStepLimit(200000);
    context.SetFloat("x", 1.5);
    PWScriptMessageList messages;
    bool ok;
    if (options & 1)
        ok = context.CompileAssignment("z", &messages, text.CText());
    else
        ok = context.CompileFunction("f", text.CText(), 1 + options / 2 % 3, nullptr, &messages);
    FUZZ_CHECK(ok == !messages.HasErrors());
    const char *name = (options & 1) ? "z" : "f";
    FUZZ_CHECK(ok == context.HasFunction(name));
    if (ok) {
        const PWErrorCode err = context.RunFunction(name);
        FUZZ_CHECK(err == 0 || err == kPWErrFailed);
        FUZZ_CHECK(context.Machine().Status() != kPWVMRunning);
    }
    return 0;
}
