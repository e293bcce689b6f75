// Answers dictionary queries for the Python model test
// (dictionary_model_test.py). Texts travel as hex ("-": empty). Input lines:
//   parse <hex>                     -> the entries, sorted by key
//   write <separator hex|null> <entry>...  -> the text of ToText, as hex
//   find <hex> <key hex>            -> "1 <value hex>" or "0"
// An entry is <key hex>:<kind>:<value>, kind i (decimal), f (float bits in
// hex) or s (hex); the parse answer lists entries the same way, or "-".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/PWDictionary.h"
#include "framework/core/PWPtrArray.h"
#include "tests/tools/pwprobe.h"

namespace {

// Copies exactly n characters into a terminated string for the decoder, then turns the bytes back
// into characters so that embedded zero bytes survive.
std::string FromHex(const char *hex, size_t n)
{
    const std::string h(hex, n);
    const std::vector<uint8_t> bytes = PWProbeFromHex(h.c_str());
    return std::string(bytes.begin(), bytes.end());
}

// An empty or negative length prints "-" and nothing else; otherwise each byte becomes two
// lowercase hex digits, so "Hi" prints 4869.
void PutHex(FILE *out, const char *p, int n)
{
    if (n <= 0)
        fputc('-', out);
    for (int i = 0; i < n; ++i)
        fprintf(out, "%02x", (unsigned char)p[i]);
}

// Keys are sorted as unsigned numbers so the answer does not depend on the dictionary's own order;
// each entry prints as an 8-digit hex key, a kind and a value, and an empty dictionary prints "-".
void Dump(const PWDictionary &d, FILE *out)
{
    PWIntList keys;
    d.GetKeys(&keys);
    std::vector<uint32_t> sorted;
    // The key list is 1-based, so the loop runs from 1 through Count().
    for (int32_t i = 1; i <= keys.Count(); ++i)
        sorted.push_back((uint32_t)keys.Get(i));
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty())
        fputc('-', out);
    for (size_t i = 0; i < sorted.size(); ++i) {
        const uint32_t key = sorted[i];
        fprintf(out, "%s%08x:", i ? " " : "", key);
        const uint32_t kind = d.KindOf(key);
        if (kind == kPWDictString) {
            fputs("s:", out);
            const PWString *s = d.FindString(key);
            PutHex(out, s->Text(), s->Length());
        } else if (kind == kPWDictFloat) {
            // GetFloat returns a double, so it is narrowed back to float and its exact 32-bit
            // pattern is printed, which leaves no decimal rounding for the model to match.
            const float f = (float)d.GetFloat(key);
            uint32_t bits;
            memcpy(&bits, &f, sizeof bits);
            fprintf(out, "f:%08x", bits);
        } else {
            fprintf(out, "i:%d", d.GetInt(key));
        }
    }
}

// Splits at blanks, dropping the line end.
std::vector<std::string> Words(const char *line)
{
    std::vector<std::string> words;
    std::string w;
    // Only space, CR and LF split words; a run of them yields no empty words, and tabs stay inside
    // a word.
    for (const char *p = line; *p; ++p) {
        if (*p == ' ' || *p == '\n' || *p == '\r') {
            if (!w.empty())
                words.push_back(w);
            w.clear();
        } else {
            w += *p;
        }
    }
    if (!w.empty())
        words.push_back(w);
    return words;
}

}  // namespace

int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        const std::vector<std::string> w = Words(line);
        if (w.size() == 2 && w[0] == "parse") {
            const std::string text = FromHex(w[1].data(), w[1].size());
            PWDictionary d;
            d.ParseText(text.data(), (int)text.size());
            Dump(d, out);
        } else if (w.size() >= 2 && w[0] == "write") {
            PWDictionary d;
            for (size_t i = 2; i < w.size(); ++i) {
                const std::string &e = w[i];
                // An entry has a fixed layout: 8 hex key digits, a colon, the kind at index 9, a
                // colon, and the value from index 11, so "00000041:i:-3" gives key 0x41, kind 'i'
                // and value -3.
                const uint32_t key = (uint32_t)strtoul(e.substr(0, 8).c_str(), nullptr, 16);
                const char kind = e[9];
                const std::string value = e.substr(11);
                if (kind == 'i') {
                    d.SetInt(key, (int32_t)strtol(value.c_str(), nullptr, 10));
                } else if (kind == 'f') {
                    const uint32_t bits = (uint32_t)strtoul(value.c_str(), nullptr, 16);
                    float f;
                    memcpy(&f, &bits, sizeof f);
                    d.SetFloat(key, f);
                } else {
                    const std::string s = FromHex(value.data(), value.size());
                    d.SetString(key, s.data(), (int)s.size());
                }
            }
            // The separator word is decoded even when it is "null"; the next line checks the raw
            // word and passes nullptr in that case.
            const std::string separator = FromHex(w[1].data(), w[1].size());
            PWString text;
            d.ToText(w[1] == "null" ? nullptr : separator.c_str(), &text);
            PutHex(out, text.Text(), text.Length());
        } else if (w.size() == 3 && w[0] == "find") {
            const std::string text = FromHex(w[1].data(), w[1].size());
            PWString value;
            if (PWDictionary::FindInText(PWString(text.data(), (int)text.size()),
                                         (uint32_t)strtoul(w[2].c_str(), nullptr, 16), &value)) {
                fputs("1 ", out);
                PutHex(out, value.Text(), value.Length());
            } else {
                fputc('0', out);
            }
        } else {
            // A line with an unknown verb or the wrong number of words gets "?".
            fputs("?", out);
        }
    });
}
