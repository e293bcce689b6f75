// Byte code from anywhere: the verifier either refuses it with a reason or
// the machine runs it (under a small budget) to a final status without
// reading outside the code; the disassembler lists any bytes.
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptVM.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void Stop(PWScriptVM *machine, int32_t index, void *)
{
    if (index == 2)
        machine->SetResult(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    PWScriptInit();
    PWScriptValue::SetElementCap(1 << 16);
    const FuzzText text(data, size);
    const PWString code(text.Data(), text.Length());

    PWString listing;
    PWScriptDisassemble(code.Text(), code.Length(), &listing);

    PWScriptVM vm;
    vm.SetStepLimit(20000);
    vm.SetMaxFrames(200);
    vm.SetCallback(Stop, 1, nullptr);
    vm.SetCallback(Stop, 2, nullptr);
    const int32_t loaded = vm.Load(code);
    const char *reason = nullptr;
    const int32_t bad = PWScriptVerify(code.Text(), code.Length(), &reason);
    if (code.IsEmpty()) {
        FUZZ_CHECK(loaded == kPWVMNoProgram);
    } else if (bad) {
        FUZZ_CHECK(loaded == kPWVMBadCode && reason && !vm.LoadError().IsEmpty());
        FUZZ_CHECK(vm.Run() == kPWVMBadCode);
    } else {
        FUZZ_CHECK(loaded == kPWVMRunning);
        const int32_t status = vm.Run();
        FUZZ_CHECK(status != kPWVMRunning);
        FUZZ_CHECK(vm.ProgramOffset() >= 0 && vm.ProgramOffset() < code.Length());
    }
    return 0;
}
