// Dumps the error-code table and the platform mapper for error_code_table_test.py.
// Usage: error_code_probe <output file>. Lines:
//   text <code> <hex of GetErrorText or NULL> <hex of "x:" + AppendErrorText> <hex of PWErrorName or NULL>
//   map <kind> <number> <code>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

static void Hex(FILE *out, const char *p, int n)
{
    for (int i = 0; i < n; ++i)
        fprintf(out, "%02x", (unsigned char)p[i]);
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    FILE *out = fopen(argv[1], "wb");
    if (!out)
        return 3;
    std::vector<int32_t> codes = {0, 1, -1, 55010, -55000, INT32_MIN, INT32_MAX};
    for (int32_t c = -55400; c <= -54990; ++c)
        codes.push_back(c);
    for (int32_t c : codes) {
        fprintf(out, "text %d ", c);
        const char *t = GetErrorText(c);
        if (t)
            Hex(out, t, (int)strlen(t));
        else
            fputs("NULL", out);
        PWString s("x:");
        AppendErrorText(c, &s);
        fputc(' ', out);
        Hex(out, s.Text(), s.Length());
        fputc(' ', out);
        const char *name = PWErrorName(c);
        if (name)
            Hex(out, name, (int)strlen(name));
        else
            fputs("NULL", out);
        fputc('\n', out);
    }
    AppendErrorText(kPWErrTimeout, nullptr);  // nothing happens
    std::vector<int32_t> numbers = {-1, INT32_MIN, INT32_MAX, 65553, 65538, 1000, 1223, (int32_t)0x80004005};
    for (int32_t n = 0; n <= 300; ++n)
        numbers.push_back(n);
    for (int32_t n = -65600; n <= -65530; ++n)
        numbers.push_back(n);
    for (int kind = -2; kind <= 8; ++kind) {
        for (int32_t n : numbers)
            fprintf(out, "map %d %d %d\n", kind, n, PWErrorFromPlatform(n, kind));
    }
    fclose(out);
    return 0;
}
