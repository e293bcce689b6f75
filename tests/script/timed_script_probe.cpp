// Answers the splitter's model test, one query a line:
//   split <hex>   the text preprocessed by SetText, then split by NextSegment
//                 until finished: "<text hex>" then, per piece,
//                 " <piece hex>,<stamp hex>,<due ms>" and " <last piece hex>."
#include <stdio.h>
#include <string.h>

#include <vector>

#include "script/PWCommandInterpreter.h"
#include "script/PWTimedScript.h"
#include "tests/tools/pwprobe.h"

int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, [](char *line, FILE *out) {
        const char *verb = strtok(line, " \n");
        const char *hex = verb ? strtok(nullptr, " \n") : nullptr;
        if (!hex || strcmp(verb, "split")) {
            fputs("?", out);
            return;
        }
        const std::vector<uint8_t> bytes = PWProbeFromHex(hex);
        PWCommandInterpreter interpreter;
        PWTimedScript script;
        script.SetText(PWString(reinterpret_cast<const char *>(bytes.data()), (int)bytes.size()), &interpreter);
        script.Start(0);
        const PWString &text = script.Text();
        fputs(PWProbeToHex(text.Text(), text.Length()).c_str(), out);
        PWString piece;
        while (!script.IsFinished()) {
            const int32_t from = script.ScanPosition();
            script.NextSegment(&piece);
            fprintf(out, " %s", PWProbeToHex(piece.Text(), piece.Length()).c_str());
            if (script.IsFinished()) {
                fputc('.', out);
                break;
            }
            const int32_t stamp = from + piece.Length();
            fprintf(out, ",%s,%d", PWProbeToHex(text.Text() + stamp, script.ScanPosition() - stamp).c_str(),
                    script.NextTime());
        }
    });
}
