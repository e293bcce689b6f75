// Answers text-encoding queries for encoding_model_test.py.
// Usage: encoding_probe <input file> <output file>. Hex texts ("-": empty);
// units travel as four hex digits each. Lines and answers:
//   decode <encoding> <compose> <room> <hex bytes> <len|nul>  ->  <result> <units>
//   encode <mark> <room> <hex units> <len|nul>                ->  <result> <hex bytes>
//   compose <base> <mark>                                     ->  <unit>
//   append <encoding> <hex bytes>                             ->  <hex of the appended UTF-8>
//   utf16 <hex units>                                         ->  <result> <hex of the UTF-8>
// "nul" passes count -1 with a terminating NUL (or zero unit) after the data.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "framework/core/PWString.h"
#include "framework/core/PWTextEncoding.h"
#include "tests/tools/pwprobe.h"

namespace {

std::string FromHex(const char *hex)
{
    const std::vector<uint8_t> bytes = PWProbeFromHex(hex ? hex : "-");
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint16_t> UnitsFromHex(const char *hex)
{
    std::vector<uint16_t> out;
    if (!hex || !strcmp(hex, "-"))
        return out;
    for (size_t i = 0; hex[i] && hex[i + 1] && hex[i + 2] && hex[i + 3]; i += 4) {
        char quad[5] = {hex[i], hex[i + 1], hex[i + 2], hex[i + 3], 0};
        out.push_back((uint16_t)strtoul(quad, nullptr, 16));
    }
    return out;
}

void PutHex(FILE *out, const char *p, int n)
{
    if (n <= 0)
        fputc('-', out);
    for (int i = 0; i < n; ++i)
        fprintf(out, "%02x", (unsigned char)p[i]);
}

void PutUnits(FILE *out, const uint16_t *p, int n)
{
    if (n <= 0)
        fputc('-', out);
    for (int i = 0; i < n; ++i)
        fprintf(out, "%04x", p[i]);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    FILE *in = fopen(argv[1], "rb");
    FILE *out = fopen(argv[2], "wb");
    if (!in || !out)
        return 3;
    std::vector<char> line(1 << 20);
    while (fgets(line.data(), (int)line.size(), in)) {
        std::vector<const char *> w;
        for (char *t = strtok(line.data(), " \r\n"); t; t = strtok(nullptr, " \r\n"))
            w.push_back(t);
        if (w.empty())
            continue;
        const std::string op = w[0];
        if (op == "decode" && w.size() == 6) {
            std::string hex = FromHex(w[4]);
            const bool nul = !strcmp(w[5], "nul");
            // Exactly sized input, so that ASan sees any read past its end.
            std::vector<char> bytes(hex.begin(), hex.end());
            if (nul)
                bytes.push_back(0);
            const int room = atoi(w[3]);
            // Exactly sized buffers, so that ASan sees any write past the room.
            std::vector<uint16_t> units(room > 0 ? (size_t)room : 1, 0xAAAA);
            const int r = PWDecodeText(bytes.empty() ? nullptr : bytes.data(), nul ? -1 : (int)bytes.size(), atoi(w[1]),
                                       room > 0 ? units.data() : nullptr, room, atoi(w[2]) != 0);
            fprintf(out, "%d ", r);
            PutUnits(out, units.data(), room > 0 ? (r < room ? r : room) : 0);
            if (room > 0 && r < room && units[r] != 0xAAAA)
                fputs(" WROTE-PAST-RESULT", out);
        } else if (op == "encode" && w.size() == 5) {
            std::vector<uint16_t> units = UnitsFromHex(w[3]);
            const bool nul = !strcmp(w[4], "nul");
            if (nul)
                units.push_back(0);
            const int room = atoi(w[2]);
            std::vector<char> bytes(room > 0 ? (size_t)room : 1, '\x55');
            const int r = PWEncodeUTF8(units.empty() ? nullptr : units.data(), nul ? -1 : (int)units.size(),
                                       room > 0 ? bytes.data() : nullptr, room, atoi(w[1]) != 0);
            fprintf(out, "%d ", r);
            PutHex(out, bytes.data(), room > 0 ? (r < room ? r : room) : 0);
            if (room > 0 && r < room && bytes[r] != '\x55')
                fputs(" WROTE-PAST-RESULT", out);
        } else if (op == "compose" && w.size() == 3) {
            fprintf(out, "%d", PWComposeMark((uint16_t)strtoul(w[1], nullptr, 0), (uint16_t)strtoul(w[2], nullptr, 0)));
        } else if (op == "append" && w.size() == 3) {
            std::string bytes = FromHex(w[2]);
            PWString s;
            s.AppendEncoded(bytes.data(), (int)bytes.size(), atoi(w[1]));
            PutHex(out, s.Text(), s.Length());
        } else if (op == "utf16" && w.size() == 2) {
            std::vector<uint16_t> units = UnitsFromHex(w[1]);
            PWString s("<");
            const int r = s.AppendUTF16(units.data(), (int)units.size());
            fprintf(out, "%d ", r);
            PutHex(out, s.Text() + 1, s.Length() - 1);
        } else {
            fputs("unknown", out);
        }
        fputc('\n', out);
    }
    fclose(out);
    fclose(in);
    return 0;
}
