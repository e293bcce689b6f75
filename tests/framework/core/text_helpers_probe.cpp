// Answers text-helper queries for the Python model test. Input lines:
//   hash <hex> <cs>     cmp <hexA> <hexB> <cs>     sim <hexC> <hexQ>
//   float <value> <decimals>
// ("-" stands for an empty text); one result line per input line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "framework/core/PWTextHelpers.h"

static std::string FromHex(const char *hex)
{
    std::string out;
    if (!strcmp(hex, "-"))
        return out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        out.push_back((char)strtoul(pair, nullptr, 16));
    }
    return out;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    FILE *in = fopen(argv[1], "rb");
    FILE *out = fopen(argv[2], "wb");
    if (!in || !out)
        return 3;
    static char line[1 << 16];
    char op[16], a[1 << 15], b[1 << 15];
    while (fgets(line, sizeof line, in)) {
        int cs = 0;
        if (sscanf(line, "hash %32767s %d", a, &cs) == 2) {
            std::string t = FromHex(a);
            fprintf(out, "%u\n", PWHashText(t.data(), (int)t.size(), cs != 0));
        } else if (sscanf(line, "cmp %32767s %32767s %d", a, b, &cs) == 3) {
            std::string x = FromHex(a), y = FromHex(b);
            fprintf(out, "%d\n", PWCompareText(x.data(), (int)x.size(), y.data(), (int)y.size(), cs != 0));
        } else if (sscanf(line, "sim %32767s %32767s", a, b) == 2) {
            std::string x = FromHex(a), y = FromHex(b);
            fprintf(out, "%d\n", PWSimilarity(x.data(), (int)x.size(), y.data(), (int)y.size()));
        } else if (sscanf(line, "float %32767s %d", a, &cs) == 2) {
            char buf[64];
            PWFloatToText(strtod(a, nullptr), cs, buf);
            fprintf(out, "%s\n", buf);
        } else {
            fprintf(out, "?\n");
        }
        (void)op;
    }
    fclose(in);
    return fclose(out) == 0 ? 0 : 4;
}
