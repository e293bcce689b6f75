// The frame of the probe programs that Python model tests drive: the program
// reads queries from the file in argv[1] and writes one answer line per query
// line to the file in argv[2].
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// Bytes from hex digits; "-" stands for none.
inline std::vector<uint8_t> PWProbeFromHex(const char *hex)
{
    std::vector<uint8_t> out;
    if (!strcmp(hex, "-"))
        return out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], 0};
        out.push_back((uint8_t)strtoul(pair, nullptr, 16));
    }
    return out;
}

// Hex digits of the bytes; "-" for none.
inline std::string PWProbeToHex(const char *bytes, int length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out = length ? "" : "-";
    for (int i = 0; i < length; i++) {
        out += kDigits[(unsigned char)bytes[i] >> 4];
        out += kDigits[(unsigned char)bytes[i] & 15];
    }
    return out;
}

// answer(line, out) writes the answer without its line end.
template <class Answer> int PWProbeMain(int argc, char **argv, Answer answer)
{
    if (argc != 3)
        return 2;
    FILE *in = fopen(argv[1], "rb");
    FILE *out = fopen(argv[2], "wb");
    if (!in || !out)
        return 3;
    static char line[1 << 22];
    while (fgets(line, sizeof line, in)) {
        answer(line, out);
        fputc('\n', out);
    }
    fclose(in);
    return fclose(out) == 0 ? 0 : 4;
}
