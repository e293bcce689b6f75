// The timed-text splitter on arbitrary text: splitting ends, and the pieces
// with the stamps between them rebuild the text exactly.
#include <string>

#include "script/PWCommandInterpreter.h"
#include "script/PWTimedScript.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzText text(data, size);
    PWCommandInterpreter interpreter;
    PWTimedScript script;
    script.SetText(PWString(text.Data(), text.Length()), &interpreter);
    script.Start(0);
    const PWString &held = script.Text();
    std::string rebuilt;
    PWString piece;
    for (int32_t steps = 0; !script.IsFinished(); steps++) {
        FUZZ_CHECK(steps <= held.Length());
        const int32_t from = script.ScanPosition();
        script.NextSegment(&piece);
        rebuilt.append(piece.Text(), (size_t)piece.Length());
        // The piece is assumed to be the text from the scan start up to its stamp, so the stamp
        // begins where the piece ends.
        const int32_t stamp = from + piece.Length();
        FUZZ_CHECK(script.ScanPosition() >= stamp);
        FUZZ_CHECK(script.IsFinished() || script.ScanPosition() > stamp);
        // The stamp's own characters are appended back, so the rebuilt text can match the held
        // text exactly.
        rebuilt.append(held.Text() + stamp, (size_t)(script.ScanPosition() - stamp));
    }
    FUZZ_CHECK(rebuilt == std::string(held.Text(), (size_t)held.Length()));
    return 0;
}
