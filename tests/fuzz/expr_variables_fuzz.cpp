// Expression-variable definitions in any order, at advancing times: reads
// never fault, versions shrink back as fades finish, clamps hold.
#include "framework/core/PWObject.h"
#include "script/PWExprVariables.h"
#include "script/PWScriptBuiltins.h"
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
    PWExprVariables vars;
    const char *names[] = {"a", "b", "c"};
    for (int step = 0; step < 12; ++step) {
        const uint8_t op = input.Byte();
        const char *name = names[op % 3];
        const float fade = (float)(input.Byte() % 8) * 0.25f;
        const FuzzText text = input.Text(0xFF);
        switch (op / 3 % 6) {
        case 0: vars.SetExpression(name, text.CText(), fade); break;
        case 1: vars.SetValue(name, (float)text.Length() - 3.5f, fade); break;
        case 2: vars.SetRandom(name, -1.0f, (float)(op & 7)); break;
        case 3: vars.SetColourExpressions(name, text.CText(), "0.5", text.CText(), (op & 1) != 0, fade); break;
        case 4: vars.SetColourValues(name, 0.25f, fade, 1.0f, (op & 1) != 0, fade); break;
        default: vars.AdvanceTime((op & 15) * 0.125); break;
        }
        PWColor colour;
        vars.GetColour(name, &colour);
        FUZZ_CHECK(colour.alpha == 1.0f);
        const float clamped = vars.GetClamped(name, -2.0f, 2.0f);
        FUZZ_CHECK(clamped >= -2.0f && clamped <= 2.0f);
        FUZZ_CHECK(vars.VersionCount(name) >= 1);
    }
    // Every fade is over: each read drops the oldest version, so after as many
    // reads as there were definitions one version is left.
    vars.AdvanceTime(100);
    for (const char *name : names) {
        for (int read = 0; read < 12; ++read)
            vars.GetValue(name);
        FUZZ_CHECK(vars.VersionCount(name) == 1);
    }
    return 0;
}
