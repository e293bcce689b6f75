// Runs codec operations on files for the Python model test. Query lines:
//   deflate <level> <in> <out>          inflate <hint> <limit> <in> <out>
//   r64enc <in> <out>                   r64dec <in> <out>
//   entry <enc|dec> <seed> <in> <out>
// The answer is the result code (the check value for entry); <out> receives
// the output bytes.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "framework/files/PWTomeCodec.h"
#include "tests/tools/pwprobe.h"

namespace {

PWString ReadFile(const char *path)
{
    PWString s;
    FILE *f = fopen(path, "rb");
    if (!f)
        return s;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        s.Append(chunk, (int)n);
    fclose(f);
    return s;
}

bool WriteFile(const char *path, const char *bytes, int length)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes, 1, (size_t)length, f) == (size_t)length;
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv)
{
    static char a[4096], b[4096], mode[16];
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        int x = 0, y = 0;
        unsigned seed = 0;
        PWString result;
        long long answer;
        if (sscanf(line, "deflate %d %4095s %4095s", &x, a, b) == 3) {
            answer = DeflateString(ReadFile(a), &result, x);
        } else if (sscanf(line, "inflate %d %d %4095s %4095s", &x, &y, a, b) == 4) {
            answer = InflateString(ReadFile(a), &result, x, y);
        } else if (sscanf(line, "r64enc %4095s %4095s", a, b) == 2) {
            const PWString in = ReadFile(a);
            answer = Radix64Encode(in.Text(), in.Length(), &result);
        } else if (sscanf(line, "r64dec %4095s %4095s", a, b) == 2) {
            const PWString in = ReadFile(a);
            answer = Radix64Decode(in.Text(), in.Length(), &result);
        } else if (sscanf(line, "entry %15s %u %4095s %4095s", mode, &seed, a, b) == 4) {
            result = ReadFile(a);
            char *p = result.GetWritableText();
            const bool encipher = std::string(mode) == "enc";
            answer = (long long)(encipher ? TomeEntryEncipher(p, p, result.Length(), seed)
                                     : TomeEntryDecipher(p, p, result.Length(), seed));
        } else {
            fprintf(out, "?");
            return;
        }
        fprintf(out, "%lld", WriteFile(b, result.Text(), result.Length()) ? answer : -1LL);
    });
}
