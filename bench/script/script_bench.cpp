// Times the front of the script language on a generated script (comment
// stripping, preprocessing and tokenizing) against a plain loop that only
// classifies the same bytes, the most any front end can hope for; and the
// float array copies of values against memcpy. Prints milliseconds and the
// ratio ours / reference.
//   script_bench [script bytes [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"
#include "script/PWScriptTokenizer.h"
#include "script/PWScriptValue.h"

namespace {


void Report(const char *name, double ours, double reference, bool ok)
{
    BenchRow(name, ours, reference, ok);
}

// A script of typical shape: functions, arithmetic on arrays, strings,
// comments of both kinds, a few macros and conditional blocks.
std::string MakeScript(size_t bytes)
{
    std::string s = "#define SCALE 0.5\n#define COUNT 64\n#define WIDE 1\n";
    uint32_t seed = 7;
    const auto next = [&]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int f = 0; s.size() < bytes; ++f) {
        s += "/* function " + std::to_string(f) + ": smooths the spectrum\n   and scales it */\n";
        s += "float shape" + std::to_string(f) + "(float x, int n)\n{\n";
        s += "    float acc = 0.0f; // running sum\n";
        s += "    string label = \"band \\\"" + std::to_string(next() % 100) + "\\\"\";\n";
        s += "#if WIDE && COUNT > 32\n";
        s += "    acc = smooth(x * SCALE, " + std::to_string(next() % 9) + ".25) + sqrt(abs(x)) / 3;\n";
        s += "#else\n    acc = x;\n#endif\n";
        s += "    if (n >= COUNT) { acc = acc - 0x1F; } else { acc = acc * 1e-3 + 'ab'; }\n";
        s += "    return acc * SCALE;\n}\n\n";
    }
    return s;
}

// The limit: one table lookup per byte and a count of class changes.
int Classify(const std::string &text)
{
    static unsigned char kClass[256];
    for (int c = 0; c < 256; ++c)
        kClass[c] = (unsigned char)(c <= 32 ? 0 : (c >= '0' && c <= '9') ? 1 : ((c | 32) >= 'a' && (c | 32) <= 'z') || c == '_' ? 2 : 3);
    int changes = 0;
    unsigned char last = 0;
    for (unsigned char c : text) {
        const unsigned char k = kClass[c];
        changes += k != last || k == 3;
        last = k;
    }
    return changes;
}

}  // namespace

int main(int argc, char **argv)
{
    const size_t bytes = argc > 1 ? (size_t)atol(argv[1]) : (size_t)4 << 20;
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    const std::string script = MakeScript(bytes);
    const PWString source(script.data(), (int)script.size());
    printf("%zu bytes of script, best of %d\n", script.size(), repeats);

    int tokens = 0;
    bool ok = true;
    const double ours = BestMilliseconds(repeats, [&] {
        PWScriptMessageList messages;
        PWString stripped, processed;
        PWScriptPreprocessor pp;
        ok = PWScriptStripComments(source, &stripped, &messages) &&
             pp.Process(stripped, &processed, &messages, nullptr);
        PWScriptTokenList list;
        ok = ok && PWScriptTokenize(&list, processed.Text(), processed.Length(), 0, &messages, 1);
        tokens = list.Count();
    });
    // The stages alone, to see where the time goes.
    PWScriptMessageList messages;
    PWString stripped, processed;
    PWScriptStripComments(source, &stripped, &messages);
    PWScriptPreprocessor stage;
    stage.Process(stripped, &processed, &messages, nullptr);
    const double strip = BestMilliseconds(repeats, [&] {
        PWString out;
        PWScriptStripComments(source, &out, &messages);
    });
    const double pre = BestMilliseconds(repeats, [&] {
        PWString out;
        PWScriptPreprocessor pp;
        pp.Process(stripped, &out, &messages, nullptr);
    });
    const double tok = BestMilliseconds(repeats, [&] {
        PWScriptTokenList list;
        PWScriptTokenize(&list, processed.Text(), processed.Length(), 0, &messages, 1);
    });
    printf("  strip %.3f ms, preprocess %.3f ms, tokenize %.3f ms\n", strip, pre, tok);
    volatile int sink = 0;
    const double limit = BestMilliseconds(repeats, [&] { sink = sink + Classify(script); });
    printf("  %d tokens\n", tokens);
    Report("strip + preprocess + tokenize", ours, limit, ok && tokens > 0);

    const int n = 1000000;
    std::vector<float> in(n), out(n), ref(n);
    for (int i = 0; i < n; ++i)
        in[i] = (float)i * 0.25f;
    PWScriptValue value;
    const double set = BestMilliseconds(repeats * 4, [&] { value.SetFloats(1000, 1000, in.data()); });
    const double copyIn = BestMilliseconds(repeats * 4, [&] { memcpy(ref.data(), in.data(), n * sizeof(float)); });
    Report("SetFloats 10^6", set, copyIn, memcmp(value.data, in.data(), n * sizeof(float)) == 0);
    const double get = BestMilliseconds(repeats * 4, [&] { value.CopyToFloats(out.data(), 1000, 1000, 1, 1000); });
    const double copyOut = BestMilliseconds(repeats * 4, [&] { memcpy(ref.data(), value.data, n * sizeof(float)); });
    Report("CopyToFloats 10^6", get, copyOut, out == in);
    return BenchExitCode();
}
