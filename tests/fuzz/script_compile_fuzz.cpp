// Programs from arbitrary text: a compile or link that fails says why with
// an error message; whatever links is accepted by the machine's verifier and
// runs within a small instruction budget without fault.
#include "framework/core/PWObject.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"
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
    const FuzzText text = input.Text(0xFF);
    PWScriptSourceRecord source;
    source.stage = 1;
    source.text.Set(text.Data(), text.Length());
    source.name = "fuzz";
    PWScriptMessageList messages;
    PWScriptLinker linker;
    PWString code;
    const bool compiled = PWScriptCompile(&source, nullptr, nullptr, &messages, &linker);
    FUZZ_CHECK(compiled == (messages.ErrorCount() == 0));
    if (!compiled)
        return 0;
    const int32_t linkErrors = linker.Link(&code, &messages);
    FUZZ_CHECK((linkErrors == 0) == (messages.ErrorCount() == 0));
    if (linkErrors) {
        FUZZ_CHECK(code.IsEmpty());
        return 0;
    }
    const char *reason = nullptr;
    PWScriptVM vm;
    vm.SetStepLimit(20000);
    vm.SetMaxFrames(200);
    if (PWScriptVerify(code.Text(), code.Length(), &reason) != 0) {
        // Only words written with inline may be refused.
        FUZZ_CHECK(std::string(text.Data(), text.Length()).find("inline") != std::string::npos);
        FUZZ_CHECK(vm.Load(code) != kPWVMRunning);
        return 0;
    }
    FUZZ_CHECK(vm.Load(code) == kPWVMRunning);
    vm.Run();
    return 0;
}
