// Applies PWString operations for the Python model test (string_model_test.py).
// Usage: string_probe <input file> <output file>. Texts travel as hex ("-" is
// the empty text). Four string slots 0-3 share buffers as the script copies
// them; each input line gives one output line: a result and the slot's text.
//   set i hex | copy i j | append i hex | appendchar i byte | prepend i j
//   insertat i pos j | replace i start count hex | replaceall i pat rep cs ww
//   chop i n | trim i | lower i | upper i | removechars i lo hi
//   replacechar i a b | insertfill i pos byte n | dropprefix i n
//   substring i start count j (shows slot j) | setat i pos byte | clear i room
//   escape i flags hex | unescape i skip hex
//   fmt i hexformat types args... (types: i L z u d s, one letter per argument)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "framework/core/PWString.h"
#include "tests/tools/pwprobe.h"

// The formats come from the input file.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif

namespace {

std::string FromHex(const char *hex)
{
    const std::vector<uint8_t> bytes = PWProbeFromHex(hex ? hex : "-");
    return std::string(bytes.begin(), bytes.end());
}

std::string ToHex(const char *p, int n)
{
    if (n <= 0)
        return "-";
    std::string out;
    char b[3];
    for (int i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", (unsigned char)p[i]);
        out += b;
    }
    return out;
}

// One formatted argument, passed with its own C type.
struct Arg {
    char type;
    long long i;
    double d;
    std::string s;
};

template <typename... A>
int FormatNext(PWString &s, const char *format, const std::vector<Arg> &args, size_t k, A... a);

template <typename... A>
int Format(PWString &s, const char *format, const std::vector<Arg> &args, size_t k, A... a)
{
    if constexpr (sizeof...(A) >= 3) {
        return s.AppendFormat(format, a...);
    } else {
        if (k == args.size())
            return s.AppendFormat(format, a...);
        return FormatNext(s, format, args, k, a...);
    }
}

template <typename... A>
int FormatNext(PWString &s, const char *format, const std::vector<Arg> &args, size_t k, A... a)
{
    const Arg &x = args[k];
    switch (x.type) {
    case 'i': return Format(s, format, args, k + 1, a..., (int)x.i);
    case 'L': return Format(s, format, args, k + 1, a..., (long long)x.i);
    case 'z': return Format(s, format, args, k + 1, a..., (size_t)x.i);
    case 'u': return Format(s, format, args, k + 1, a..., (unsigned)x.i);
    case 'd': return Format(s, format, args, k + 1, a..., x.d);
    default: return Format(s, format, args, k + 1, a..., x.s.c_str());
    }
}

// Sound: NUL after the last byte, room for it in the block.
bool Sound(const PWString &s)
{
    if (s.Text()[s.Length()] != 0)
        return false;
    if (s.Capacity() > 0 && (s.Length() + 1 >= s.Capacity() || s.RefCount() < 1))
        return false;
    return true;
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
    PWString slot[4];
    std::vector<char> line(1 << 20);
    while (fgets(line.data(), (int)line.size(), in)) {
        std::vector<const char *> w;
        for (char *t = strtok(line.data(), " \r\n"); t; t = strtok(nullptr, " \r\n"))
            w.push_back(t);
        if (w.size() < 2)
            continue;
        const std::string op = w[0];
        const int i = atoi(w[1]) & 3;
        PWString &s = slot[i];
        const PWString *shown = &s;
        auto num = [&](size_t k) { return k < w.size() ? atoi(w[k]) : 0; };
        auto hex = [&](size_t k) { return FromHex(k < w.size() ? w[k] : "-"); };
        long long result = 0;
        if (op == "set") {
            std::string t = hex(2);
            s.Set(t.data(), (int)t.size());
        } else if (op == "copy") {
            s = slot[num(2) & 3];
        } else if (op == "append") {
            std::string t = hex(2);
            s.Append(t.data(), (int)t.size());
        } else if (op == "appendchar") {
            s.AppendChar((char)num(2));
        } else if (op == "prepend") {
            s.Prepend(slot[num(2) & 3]);
        } else if (op == "insertat") {
            s.InsertAt(num(2), slot[num(3) & 3]);
        } else if (op == "replace") {
            std::string t = hex(4);
            result = s.Replace(num(2), num(3), t.data(), (int)t.size());
        } else if (op == "replaceall") {
            std::string p = hex(2), r = hex(3);
            result = s.ReplaceAll(p.c_str(), r.c_str(), num(4) != 0, num(5) != 0);
        } else if (op == "chop") {
            result = s.Chop(num(2));
        } else if (op == "trim") {
            s.Trim();
        } else if (op == "lower") {
            s.ToLower();
        } else if (op == "upper") {
            s.ToUpper();
        } else if (op == "removechars") {
            result = s.RemoveChars(num(2), num(3));
        } else if (op == "replacechar") {
            result = s.ReplaceChar((char)num(2), (char)num(3));
        } else if (op == "insertfill") {
            s.InsertFill(num(2), (char)num(3), num(4));
        } else if (op == "dropprefix") {
            s.DropPrefix(num(2));
        } else if (op == "substring") {
            shown = &slot[num(4) & 3];
            result = s.Substring(num(2), num(3), &slot[num(4) & 3]);
        } else if (op == "setat") {
            s.SetAt(num(2), (char)num(3));
        } else if (op == "clear") {
            s.Clear(num(2));
        } else if (op == "escape") {
            std::string t = hex(3);
            s.AppendEscaped(t.data(), (int)t.size(), num(2));
        } else if (op == "unescape") {
            std::string t = hex(3);
            s.AppendUnescaped(t.data(), (int)t.size(), num(2) != 0);
        } else if (op == "fmt") {
            std::string format = hex(2);
            const char *types = w.size() > 3 ? w[3] : "-";
            std::vector<Arg> args;
            size_t k = 4;
            for (const char *t = types; *t && *t != '-'; ++t, ++k) {
                Arg a{*t, 0, 0.0, {}};
                if (k < w.size()) {
                    if (*t == 'd')
                        a.d = strtod(w[k], nullptr);
                    else if (*t == 's')
                        a.s = FromHex(w[k]);
                    else
                        a.i = strtoll(w[k], nullptr, 10);
                }
                args.push_back(a);
            }
            result = Format(s, format.c_str(), args, 0);
        } else {
            fprintf(out, "unknown %s\n", op.c_str());
            continue;
        }
        bool sound = true;
        for (const PWString &x : slot)
            sound = sound && Sound(x);
        fprintf(out, "%lld %s%s\n", result, ToHex(shown->Text(), shown->Length()).c_str(), sound ? "" : " UNSOUND");
    }
    fclose(out);
    fclose(in);
    return 0;
}
