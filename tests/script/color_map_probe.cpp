// Answers the formula colour map, legacy formula and expression variable
// queries of color_map_model_test.py. Fields are separated by tabs:
//   map SPEC INDEX TIMES  -> for each time (comma-separated) the 256 entries
//                            in hex, times separated by " | "
//   legacy FFT FORMULA I  -> the translated formula's value over the
//                            spectrum FFT (comma-separated floats) at i
//   hsl H S L             -> the colour of an h, s, l definition
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "script/PWExprColorMap.h"
#include "script/PWExprVariables.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptMessages.h"
#include "tests/tools/pwprobe.h"

namespace {

std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

void Answer(char *line, FILE *out)
{
    line[strcspn(line, "\r\n")] = 0;
    const std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "map" && f.size() == 4) {
        PWExprColorMap map;
        if (f[2] != "-")
            map.SetIndexExpression(f[2].c_str());
        PWScriptMessageList messages;
        const std::vector<std::string> times = Split(f[3], ',');
        const PWErrorCode err = map.Load(f[1].c_str(), atof(times[0].c_str()), &messages);
        if (err || messages.HasErrors()) {
            fprintf(out, "error %d %d", (int)err, (int)messages.ErrorCount());
            return;
        }
        for (size_t n = 0; n < times.size(); ++n) {
            const PWPalette *palette = map.Update(atof(times[n].c_str()));
            fprintf(out, "%s", n ? " | " : "");
            for (int k = 0; k < kPWColorMapEntries; ++k)
                fprintf(out, "%s%08x", k ? " " : "", (unsigned)palette->entries[k]);
        }
    } else if (f[0] == "legacy" && f.size() == 4) {
        PWExpressionTranslator translator(true);
        std::vector<float> fft;
        for (const std::string &x : Split(f[1], ','))
            fft.push_back((float)atof(x.c_str()));
        PWScriptValue spectrum;
        spectrum.SetFloats((int32_t)fft.size(), 1, fft.data());
        translator.SetValue("_fft_", spectrum);
        translator.SetFloat("i", atof(f[3].c_str()));
        PWString text;
        translator.Translate(f[2].c_str(), -1, &text, nullptr);
        PWScriptMessageList messages;
        if (!translator.CompileExpression("f", -1, &messages, text.Text(), text.Length())) {
            fprintf(out, "error %s", text.Text());
            return;
        }
        fprintf(out, "%.9g", translator.EvaluateFloat("f"));
    } else if (f[0] == "hsl" && f.size() == 4) {
        PWExprVariables vars;
        vars.SetColourValues("c", (float)atof(f[1].c_str()), (float)atof(f[2].c_str()), (float)atof(f[3].c_str()),
                             true, 0);
        PWColor c;
        vars.GetColour("c", &c);
        fprintf(out, "%.9g %.9g %.9g", c.c[0], c.c[1], c.c[2]);
    } else {
        fprintf(out, "bad query");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    PWScriptInit();
    const int result = PWProbeMain(argc, argv, Answer);
    PWObject::DeleteShutdownObjects();
    return result;
}
