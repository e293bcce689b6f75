// Colour-map definition text: whatever loads, every update hands back a
// palette of opaque entries, and a failed load leaves the map invalid.
#include "framework/core/PWObject.h"
#include "script/PWExprColorMap.h"
#include "script/PWScriptBuiltins.h"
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
    const FuzzText index = input.Text(0xFF);
    const FuzzText text = input.Text(0xFE);
    PWExprColorMap map;
    if (options & 1)
        map.SetIndexExpression(index.CText());
    PWScriptMessageList messages;
    const PWErrorCode err = map.Load(text.CText(), 0.25, &messages);
    if (err)
        FUZZ_CHECK(!map.IsValid() || map.IsConstant());
    for (double time : {0.25, 0.5, 1.0, 7.5}) {
        const PWPalette *palette = map.Update(time);
        for (uint32_t entry : palette->entries)
            FUZZ_CHECK((entry >> 24) == 0xFF);
    }
    map.GetCcal();
    return 0;
}
