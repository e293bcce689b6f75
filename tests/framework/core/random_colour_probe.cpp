// Answers generator and colour queries for the Python model test, one result
// line per input line:
//   next <seed> <n>   next16 <seed> <n>   fill <seed> <count>
//   range <seed> <lo> <hi> <n>   upto <seed> <bound> <n>   shuffle <state> <n>
//   tohsv|tohsl <r> <g> <b>   fromhsv|fromhsl <h> <s> <v|l>   byte <x>
#include "framework/core/PWColor.h"
#include "framework/core/PWRandom.h"
#include "tests/tools/pwprobe.h"

int main(int argc, char **argv)
{
    // The lambda gets one input line and the stream for its result; ops are tried in turn by
    // sscanf pattern, and a line matching none writes nothing.
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        char op[16];
        unsigned seed;
        int a, b, n;
        float x, y, z;
        PWRandom random;
        // The prefix check keeps "next16 5 3" out of this branch: the pattern alone would match
        // "next", read 16 as the seed and 5 as the count.
        if (sscanf(line, "next %u %d", &seed, &n) == 2 && !strncmp(line, "next ", 5)) {
            random.SetSeed(seed);
            for (int i = 0; i < n; ++i)
                fprintf(out, "%u ", random.Next());
        } else if (sscanf(line, "next16 %u %d", &seed, &n) == 2) {
            random.SetSeed(seed);
            for (int i = 0; i < n; ++i)
                fprintf(out, "%u ", random.Next16());
        } else if (sscanf(line, "fill %u %d", &seed, &n) == 2) {
            random.SetSeed(seed);
            // One spare element keeps data() pointing at real storage when n is 0.
            std::vector<unsigned char> bytes((size_t)n + 1);
            random.FillBytes(bytes.data(), n);
            for (int i = 0; i < n; ++i)
                fprintf(out, "%02x", bytes[i]);
            // The state after the fill is printed as well, so the model also checks how far
            // FillBytes moved the generator.
            fprintf(out, " %u", random.State());
        } else if (sscanf(line, "range %u %d %d %d", &seed, &a, &b, &n) == 4) {
            random.SetSeed(seed);
            for (int i = 0; i < n; ++i)
                fprintf(out, "%d ", random.NextInRange(a, b));
        } else if (sscanf(line, "upto %u %d %d", &seed, &a, &n) == 3) {
            random.SetSeed(seed);
            for (int i = 0; i < n; ++i)
                fprintf(out, "%d ", random.NextUpTo(a));
        } else if (sscanf(line, "shuffle %u %d", &seed, &n) == 2) {
            std::vector<uint16_t> table((size_t)n + 1);
            // Shuffle works on a raw state passed by address, so the input value is used as the
            // state itself, with no SetSeed.
            uint32_t state = seed;
            PWShuffleIndices(&state, n, table.data());
            for (int i = 0; i < n; ++i)
                fprintf(out, "%u ", table[i]);
            fprintf(out, "%u", state);
        } else if (sscanf(line, "%15s %f %f %f", op, &x, &y, &z) == 4) {
            // Zeroed so that an unrecognised op prints "0 0 0".
            float r[3] = {0, 0, 0};
            if (!strcmp(op, "tohsv"))
                PWRGBToHSV(x, y, z, r);
            else if (!strcmp(op, "tohsl"))
                PWRGBToHSL(x, y, z, r);
            else if (!strcmp(op, "fromhsv"))
                PWHSVToRGB(x, y, z, r);
            else if (!strcmp(op, "fromhsl"))
                PWHSLToRGB(x, y, z, r);
            // Nine significant digits are enough to write any float so that it reads back exactly.
            fprintf(out, "%.9g %.9g %.9g", r[0], r[1], r[2]);
        } else if (sscanf(line, "byte %f", &x) == 1) {
            fprintf(out, "%d", PWFloatToByte(x));
        }
    });
}
