// Legacy formulas: translation never fails and never leaves an empty text;
// the result compiles or reports, and a compiled formula evaluates over a
// spectrum under the context's limits.
#include "framework/core/PWObject.h"
#include "script/PWExpressionTranslator.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptMessages.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // PWScriptInit runs once per process. The objects it leaves are deleted through atexit, not
    // after each input.
    static bool initialised = false;
    if (!initialised) {
        PWScriptInit();
        atexit([] { PWObject::DeleteShutdownObjects(); });
        initialised = true;
    }
    FuzzInput input(data, size);
    // Bit 0 of the option byte goes to the translator's constructor. Bit 1 makes Translate get
    // "cols(i)" as its last argument. The formula is the bytes up to the first 0xFF, or all
    // remaining bytes if there is none.
    const uint8_t options = input.Byte();
    const FuzzText formula = input.Text(0xFF);
    PWExpressionTranslator translator((options & 1) != 0);
    float spectrum[32];
    // Each value is (k mod 7) times 0.25, from 0 to 1.5; for example, k = 9 gives 0.5. The same
    // array is set as both "_fft_" and "_pcm_".
    for (int k = 0; k < 32; ++k)
        spectrum[k] = (float)(k % 7) * 0.25f;
    PWScriptValue fft;
    fft.SetFloats(32, 1, spectrum);
    translator.SetValue("_fft_", fft);
    translator.SetValue("_pcm_", fft);
    translator.SetFloat("i", 0.5);
    PWString text;
    translator.Translate(formula.Data(), (int)formula.Length(), &text, (options & 2) ? "cols(i)" : nullptr);
    FUZZ_CHECK(!text.IsEmpty());
    PWScriptMessageList messages;
    // A compile must succeed exactly when it reports no errors and leaves "f" defined.
    const bool ok = translator.CompileExpression("f", -1, &messages, text.Text(), text.Length());
    FUZZ_CHECK(ok == !messages.HasErrors());
    FUZZ_CHECK(ok == translator.HasExpression("f"));
    if (ok) {
        // The formula runs with i at 0.5 and then at 2.5.
        translator.EvaluateFloat("f");
        translator.SetFloat("i", 2.5);
        translator.EvaluateFloat("f");
    }
    return 0;
}
