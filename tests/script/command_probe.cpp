// Answers the command interpreter's model test, one query a line:
//   eval <hex>   the text evaluated as one expression (no preprocessing):
//                "i <decimal>", "d <%.17g>", "t <hex>" (owned text),
//                "b <hex>" (borrowed text) or "n" (none)
//   run <hex>    the text run as already preprocessed statements: the hex
//                of what print and printf wrote
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "script/PWCommandInterpreter.h"
#include "tests/tools/pwprobe.h"

int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, [](char *line, FILE *out) {
        const char *verb = strtok(line, " \n");
        const char *hex = verb ? strtok(nullptr, " \n") : nullptr;
        if (!hex) {
            fputs("?", out);
            return;
        }
        const std::vector<uint8_t> bytes = PWProbeFromHex(hex);
        const PWString text(reinterpret_cast<const char *>(bytes.data()), (int)bytes.size());
        PWCommandInterpreter interpreter;
        if (!strcmp(verb, "run")) {
            PWCommandOutput output;
            interpreter.Run(text, &output, PWCommandInterpreter::kRunPreprocessed);
            fputs(PWProbeToHex(output.Text().Text(), output.Text().Length()).c_str(), out);
            return;
        }
        PWCommandValue value;
        interpreter.EvaluateExpression(text.Text(), text.Length(), &value);
        const char *t;
        int n;
        switch (value.GetKind()) {
        case PWCommandValue::kInteger: fprintf(out, "i %d", value.AsInt()); break;
        case PWCommandValue::kDouble: fprintf(out, "d %.17g", value.AsDouble()); break;
        case PWCommandValue::kText:
        case PWCommandValue::kBorrowedText:
            value.GetText(&t, &n);
            fprintf(out, "%c %s", value.GetKind() == PWCommandValue::kText ? 't' : 'b', PWProbeToHex(t, n).c_str());
            break;
        default: fputs("n", out); break;
        }
    });
}
