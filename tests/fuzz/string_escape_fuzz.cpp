// String escaping and the other text readers and writers of PWString.
// Input: a flags byte for the escaper, then the text. The escaper and the
// unescaper (with and without the skip to the first quote) are compared with
// references written from their rules, in the length and -1 forms and with
// their own text as the source; escaped text must read back whole wherever
// the flags escape what the reader would take for syntax. The first bytes of
// the text also feed the hexadecimal pair and the duration writer.
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/PWString.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int HexDigit(unsigned char c)
{
    static const char kDigits[] = "0123456789abcdef0123456789ABCDEF";
    const char *hit = c ? strchr(kDigits, c) : nullptr;
    return hit ? (int)(hit - kDigits) % 16 : -1;
}

std::string Bytes(const PWString &s)
{
    FUZZ_CHECK(s.Text()[s.Length()] == 0);
    return std::string(s.Text(), (size_t)s.Length());
}

std::string ReferenceEscape(const std::string &x, int flags)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : x) {
        const unsigned char c = (unsigned char)ch;
        const char *control = c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\f' ? "\\f" : c == '\r' ? "\\r" : nullptr;
        if ((flags & 0x18) && control) {
            out += control;
        } else if ((flags & 0x04) && (c == '"' || c == '\\')) {
            out += '\\';
            out += ch;
        } else if ((flags & 0x10) && c == 0) {
            out += "\\0";
        } else if ((flags & 0x10) && (c < 0x20 || c >= 0x80)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string ReferenceUnescape(const std::string &t, bool skip)
{
    std::string out;
    size_t i = 0;
    if (skip)
        i = t.find('"') == std::string::npos ? t.size() : t.find('"') + 1;
    while (i < t.size()) {
        const unsigned char c = (unsigned char)t[i];
        if (c == '"') {
            const size_t next = t.find('"', i + 1);
            i = next == std::string::npos ? t.size() : next + 1;
            continue;
        }
        if (c >= 0x80) {
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 == t.size()) {
            out += (char)c;
            ++i;
            continue;
        }
        static const std::string kFrom = "\"\\0fnrt";
        static const std::string kTo("\"\\\0\f\n\r\t", 7);
        const char e = t[i + 1];
        const size_t known = kFrom.find(e);
        if (known != std::string::npos) {
            out += kTo[known];
            i += 2;
        } else if ((e == 'x' || e == 'X') && i + 3 < t.size() && HexDigit(t[i + 2]) >= 0 && HexDigit(t[i + 3]) >= 0) {
            out += (char)(HexDigit(t[i + 2]) << 4 | HexDigit(t[i + 3]));
            i += 4;
        } else {
            out += '\\';
            ++i;
        }
    }
    return out;
}

// Escaped text reads back whole when the flags escape every quote and
// backslash (or there are none) and every byte of 0x80 and above (or there
// are none): the reader drops raw high bytes.
bool ReadsBackWhole(const std::string &x, int flags)
{
    const bool syntax = x.find_first_of("\"\\") != std::string::npos;
    const bool high = std::any_of(x.begin(), x.end(), [](char c) { return (unsigned char)c >= 0x80; });
    return (!syntax || (flags & 0x04)) && (!high || (flags & 0x10));
}

std::string Unescaped(const std::string &t, bool skip)
{
    const FuzzText exact(t.data(), t.size());
    PWString s;
    s.AppendUnescaped(exact.Data(), exact.Length(), skip);
    return Bytes(s);
}

// One appender, as its reference has it: after other text, in the -1 form,
// from a null text, and with the string's own text as the source (alone,
// sharing its block with a copy, and borrowed from the caller).
template <typename Append, typename Reference>
void CheckAppend(const FuzzText &text, Append append, Reference reference)
{
    const std::string t(text.Data(), (size_t)text.Length()), upToNul(text.CText());
    const std::string added = reference(t);
    PWString s("kept");
    append(s, text.Data(), text.Length());
    FUZZ_CHECK(Bytes(s) == "kept" + added);
    PWString c;
    append(c, text.CText(), -1);
    FUZZ_CHECK(Bytes(c) == reference(upToNul));
    append(c, nullptr, 3);
    FUZZ_CHECK(Bytes(c) == reference(upToNul));

    PWString self(text.Data(), text.Length());
    PWString copy(self);
    append(self, self.Text(), self.Length());
    FUZZ_CHECK(Bytes(self) == t + added);
    FUZZ_CHECK(Bytes(copy) == t);
    append(copy, copy.Text(), copy.Length());
    FUZZ_CHECK(Bytes(copy) == t + added);
    PWString borrowed;
    borrowed.Borrow(text.CText(), text.Length());
    append(borrowed, borrowed.Text(), borrowed.Length());
    FUZZ_CHECK(Bytes(borrowed) == t + added);
    FUZZ_CHECK(memcmp(text.CText(), text.Data(), (size_t)text.Length()) == 0);
}

void CheckEscape(const FuzzText &text, int flags)
{
    CheckAppend(
        text, [flags](PWString &s, const char *p, int n) { s.AppendEscaped(p, n, flags); },
        [flags](const std::string &x) { return ReferenceEscape(x, flags); });

    const std::string x(text.Data(), (size_t)text.Length());
    if (!ReadsBackWhole(x, flags))
        return;
    const std::string escaped = ReferenceEscape(x, flags);
    FUZZ_CHECK(Unescaped("\"" + escaped + "\"", true) == x);
    FUZZ_CHECK(Unescaped("\"" + escaped, true) == x);
    if (escaped.find('"') == std::string::npos)
        FUZZ_CHECK(Unescaped(escaped, false) == x);
    // Quoted sections are joined, whatever lies between them.
    const size_t half = x.size() / 2;
    const std::string a = ReferenceEscape(x.substr(0, half), flags), b = ReferenceEscape(x.substr(half), flags);
    FUZZ_CHECK(Unescaped("k=\"" + a + "\" \\x41 \"" + b + "\"", true) == x);
}

void CheckUnescape(const FuzzText &text)
{
    for (const bool skip : {false, true}) {
        CheckAppend(
            text, [skip](PWString &s, const char *p, int n) { s.AppendUnescaped(p, n, skip); },
            [skip](const std::string &t) { return ReferenceUnescape(t, skip); });
    }
}

void CheckHexPair(const FuzzText &text)
{
    if (text.Length() < 2)
        return;
    const int high = HexDigit(text[0]), low = HexDigit(text[1]);
    PWString s("kept");
    s.AppendHexPair(text.Data()[0], text.Data()[1]);
    FUZZ_CHECK(Bytes(s) == "kept" + std::string(1, (char)((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low))));
}

// [-][h:]m:ss[.d[d]], read back within a hundredth of the seconds (held at
// a million hours).
void CheckDuration(const FuzzText &text)
{
    double seconds = 0;
    memcpy(&seconds, text.Data(), std::min<size_t>(sizeof seconds, (size_t)text.Length()));
    PWString s;
    s.AppendDuration(seconds);
    const std::string d = Bytes(s);
    size_t i = 0;
    const bool negative = i < d.size() && d[i] == '-';
    FUZZ_CHECK(negative == (seconds < 0));
    i += negative;
    std::vector<std::string> fields(1);
    std::string fraction;
    bool inFraction = false;
    for (; i < d.size(); ++i) {
        const char c = d[i];
        if (c == ':' && !inFraction) {
            fields.emplace_back();
        } else if (c == '.' && !inFraction) {
            inFraction = true;
        } else {
            std::string &digits = inFraction ? fraction : fields.back();
            FUZZ_CHECK(c >= '0' && c <= '9' && digits.size() < 8);
            digits += c;
        }
    }
    FUZZ_CHECK(fields.size() == 2 || fields.size() == 3);
    FUZZ_CHECK(fraction.size() <= 2 && (!inFraction || !fraction.empty()));
    const std::string &m = fields[fields.size() - 2], &sec = fields.back();
    FUZZ_CHECK(sec.size() == 2 && atoi(sec.c_str()) < 60 && atoi(m.c_str()) < 60);
    FUZZ_CHECK(m.size() == (fields.size() == 3 || atoi(m.c_str()) > 9 ? 2u : 1u));
    const double hours = fields.size() == 3 ? atof(fields[0].c_str()) : 0;
    FUZZ_CHECK(fields.size() == 2 || (hours >= 1 && fields[0][0] != '0'));
    const double back = hours * 3600 + atoi(m.c_str()) * 60 + atoi(sec.c_str()) + atof(("0." + fraction).c_str());
    const double magnitude = fabs(seconds) <= 3.6e9 ? fabs(seconds) : 3.6e9;
    FUZZ_CHECK(fabs(back - magnitude) <= 0.011);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const int flags = size ? data[0] : 0x1C;
    const FuzzText text(size ? data + 1 : data, size ? size - 1 : 0);
    CheckEscape(text, flags);
    CheckEscape(text, flags | 0x14);
    CheckUnescape(text);
    CheckHexPair(text);
    CheckDuration(text);
    return 0;
}
