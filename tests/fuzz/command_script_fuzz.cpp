// Command scripts of any text: run after preprocessing and as they are.
// Every run must end, and its output stays within a fixed multiple of the
// text it ran (no loops: each call writes once, and a conversion writes at
// most 18 bytes for the 2 of its format and at least 1 of its argument).
#include "script/PWCommandInterpreter.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class Interpreter : public PWCommandInterpreter {
public:
    // Exercises a derived interpreter's fallback to the base functions.
    int CallFunction(const char *name, int length, PWCommandArgs *args, PWCommandValue *value) override
    {
        if (length == 4 && !memcmp(name, "echo", 4)) {
            value->SetInt(args->Count());
            return 1;
        }
        return PWCommandInterpreter::CallFunction(name, length, args, value);
    }
};

bool WithinBound(const PWString &output, int textLength)
{
    return output.Length() <= 16 * (int64_t)textLength + 64;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const FuzzText text(data, size);
    const PWString script(text.Data(), text.Length());

    Interpreter raw;
    PWStringWriter standardOutput;
    raw.SetStandardOutput(&standardOutput);
    PWCommandOutput rawOutput;
    raw.Run(script, &rawOutput, PWCommandInterpreter::kRunPreprocessed);
    FUZZ_CHECK(raw.Output() == nullptr);
    FUZZ_CHECK(WithinBound(rawOutput.Text(), text.Length()));
    FUZZ_CHECK(WithinBound(standardOutput.String(), text.Length()));

    // Macros may blow a short text up to the preprocessor's limit; the
    // preprocessor's own target covers that.
    PWString preprocessed;
    Interpreter().Preprocess(script, &preprocessed);
    if (preprocessed.Length() > 1 << 18)
        return 0;
    Interpreter interpreter;
    PWCommandOutput output;
    interpreter.Run(script, &output, 0);
    FUZZ_CHECK(WithinBound(output.Text(), preprocessed.Length()));
    PWCommandValue value;
    interpreter.Evaluate(script, &value);
    FUZZ_CHECK(value.GetKind() != PWCommandValue::kBorrowedText);
    return 0;
}
