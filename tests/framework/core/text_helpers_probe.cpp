// Answers text-helper queries for the Python model test. Input lines:
//   hash <hex> <cs>     cmp <hexA> <hexB> <cs>     sim <hexC> <hexQ>
//   float <value> <decimals>     read <hex>
// ("-" stands for an empty text); one result line per input line. read
// answers the bits of PWTextToDouble and PWTextToFloat in hexadecimal.
#include <inttypes.h>
#include <string.h>

#include <string>

#include "framework/core/PWTextHelpers.h"
#include "tests/tools/pwprobe.h"

static std::string FromHex(const char *hex)
{
    const std::vector<uint8_t> bytes = PWProbeFromHex(hex);
    return std::string(bytes.begin(), bytes.end());
}

int main(int argc, char **argv)
{
    static char a[1 << 15], b[1 << 15];
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        int cs = 0;
        if (sscanf(line, "hash %32767s %d", a, &cs) == 2) {
            std::string t = FromHex(a);
            fprintf(out, "%u", PWHashText(t.data(), (int)t.size(), cs != 0));
        } else if (sscanf(line, "cmp %32767s %32767s %d", a, b, &cs) == 3) {
            std::string x = FromHex(a), y = FromHex(b);
            fprintf(out, "%d", PWCompareText(x.data(), (int)x.size(), y.data(), (int)y.size(), cs != 0));
        } else if (sscanf(line, "sim %32767s %32767s", a, b) == 2) {
            std::string x = FromHex(a), y = FromHex(b);
            fprintf(out, "%d", PWSimilarity(x.data(), (int)x.size(), y.data(), (int)y.size()));
        } else if (sscanf(line, "float %32767s %d", a, &cs) == 2) {
            char buf[kPWFloatTextRoom];
            PWFloatToText(strtod(a, nullptr), cs, buf);
            fprintf(out, "%s", buf);
        } else if (sscanf(line, "read %32767s", a) == 1) {
            std::string t = FromHex(a);
            const double d = PWTextToDouble(t.data(), (int)t.size());
            const float f = PWTextToFloat(t.data(), (int)t.size());
            uint64_t dBits;
            uint32_t fBits;
            memcpy(&dBits, &d, sizeof d);
            memcpy(&fBits, &f, sizeof f);
            fprintf(out, "%016" PRIx64 " %08" PRIx32, dBits, fBits);
        } else {
            fprintf(out, "?");
        }
    });
}
