// Number text and four-character codes. Every reader runs on the whole input,
// in the length form and (when there is no NUL inside) the -1 form, and is
// compared with the C library where both read the same syntax (numbers to the
// last bit); the writers' output, for values taken from the input, is checked
// against printf and read back.
#include <inttypes.h>
#include <math.h>

#include <algorithm>
#include <string>

#include "framework/core/PWTextHelpers.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsBlank(unsigned char c) { return c <= 0x20; }

int64_t Signed(uint64_t magnitude, bool negative) { return (int64_t)(negative ? 0 - magnitude : magnitude); }

// The reference reads a plain sign and digit syntax with strtoull/strtod and
// says nothing (returns false) about other texts.
struct Scan {
    const std::string &s;
    size_t i = 0;
    bool negative = false;
    explicit Scan(const std::string &text) : s(text)
    {
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            negative = s[i++] == '-';
    }
    std::string Run(bool (*accept)(unsigned char))
    {
        const size_t from = i;
        while (i < s.size() && accept(s[i]))
            ++i;
        return s.substr(from, i - from);
    }
    bool AtEnd() const { return i >= s.size(); }
    unsigned char Peek() const { return s[i]; }
};

bool ReferenceInt(const std::string &s, int64_t &expected)
{
    Scan scan(s);
    const std::string digits = scan.Run(IsDigit);
    if (scan.AtEnd() || scan.Peek() != 'x') {
        if (digits.size() > 19)
            return false;
        expected = Signed(digits.empty() ? 0 : strtoull(digits.c_str(), nullptr, 10), scan.negative);
        return true;
    }
    // "0x..." with nothing but hexadecimal digits after the x.
    if (digits.find_first_not_of('0') != std::string::npos)
        return false;
    const std::string hex = s.substr(scan.i + 1);
    if (hex.size() > 16 || !std::all_of(hex.begin(), hex.end(), [](char c) { return IsHexDigit(c); }))
        return false;
    expected = Signed(hex.empty() ? 0 : strtoull(hex.c_str(), nullptr, 16), scan.negative);
    return true;
}

bool ReferenceOctal(const std::string &s, int64_t &expected)
{
    Scan scan(s);
    const std::string digits = scan.Run([](unsigned char c) { return c >= '0' && c <= '7'; });
    if (digits.size() > 21)
        return false;
    expected = Signed(digits.empty() ? 0 : strtoull(digits.c_str(), nullptr, 8), scan.negative);
    return true;
}

// The C library reads the same value, to the nearest double and float, from
// a plain text of the digits with the exponent written as digits alone.
bool ReferenceNumber(const std::string &s, double &expectedDouble, float &expectedFloat)
{
    Scan scan(s);
    std::string whole = scan.Run(IsDigit), fraction;
    while (!scan.AtEnd() && scan.Peek() == '.') {
        ++scan.i;
        fraction += scan.Run(IsDigit);  // a second '.' changes nothing
    }
    std::string text = (scan.negative ? "-0" : "0") + whole + "." + fraction;
    if (!scan.AtEnd() && (scan.Peek() == 'e' || scan.Peek() == 'E')) {
        ++scan.i;
        std::string exponent;
        if (!scan.AtEnd() && (scan.Peek() == '-' || scan.Peek() == '+'))
            exponent += (char)s[scan.i++];
        const std::string digits = scan.Run(IsDigit);
        // Exponents that neither wrap nor read on in hexadecimal.
        if (digits.empty() || digits.size() > 9 || (!scan.AtEnd() && scan.Peek() == 'x'))
            return false;
        text += "e" + exponent + digits;
    }
    expectedDouble = strtod(text.c_str(), nullptr);
    expectedFloat = strtof(text.c_str(), nullptr);
    return true;
}

void CheckReaders(const FuzzText &text)
{
    const char *p = text.Data();
    const int n = text.Length();
    const int64_t i64 = PWTextToInt64(p, n);
    const int32_t i32 = PWTextToInt(p, n);
    const double d = PWTextToDouble(p, n);
    const float f = PWTextToFloat(p, n);
    const int64_t octal = PWOctalToInt(p, n);
    const uint32_t literal = PWFourCCFromLiteral(p, n);
    const uint32_t code = PWFourCCFromText(p, n, false);
    const uint32_t codeSkipped = PWFourCCFromText(p, n, true);

    // 32-bit reading wraps as the low half of the 64-bit one.
    FUZZ_CHECK(i32 == (int32_t)(uint32_t)(uint64_t)i64);

    if (!text.HasNul()) {
        const char *c = text.CText();
        FUZZ_CHECK(PWTextToInt64(c, -1) == i64);
        FUZZ_CHECK(PWTextToInt(c, -1) == i32);
        const double dc = PWTextToDouble(c, -1);
        FUZZ_CHECK(memcmp(&dc, &d, sizeof d) == 0);
        const float fc = PWTextToFloat(c, -1);
        FUZZ_CHECK(memcmp(&fc, &f, sizeof f) == 0);
        FUZZ_CHECK(PWOctalToInt(c, -1) == octal);
        FUZZ_CHECK(PWFourCCFromLiteral(c, -1) == literal);
        FUZZ_CHECK(PWFourCCFromText(c, -1, false) == code);
        FUZZ_CHECK(PWFourCCFromText(c, -1, true) == codeSkipped);
    }

    const std::string s(p, n);
    int64_t expected;
    if (ReferenceInt(s, expected))
        FUZZ_CHECK(i64 == expected);
    if (ReferenceOctal(s, expected))
        FUZZ_CHECK(octal == expected);
    double expectedDouble;
    float expectedFloat;
    if (ReferenceNumber(s, expectedDouble, expectedFloat)) {
        FUZZ_CHECK(memcmp(&d, &expectedDouble, sizeof d) == 0);
        FUZZ_CHECK(memcmp(&f, &expectedFloat, sizeof f) == 0);
    }

    // Only the last four bytes count (after the blanks, when skipped).
    auto lastFour = [](const std::string &t) {
        uint32_t v = 0;
        for (size_t i = t.size() - std::min<size_t>(t.size(), 4); i < t.size(); ++i)
            v = v << 8 | (unsigned char)t[i];
        return v;
    };
    FUZZ_CHECK(code == lastFour(s));
    const size_t firstNonBlank = std::find_if(s.begin(), s.end(), [](char c) { return !IsBlank(c); }) - s.begin();
    FUZZ_CHECK(codeSkipped == lastFour(s.substr(firstNonBlank)));
}

// A writer's result in an exact 32-byte block: the documented buffer size.
struct Buffer {
    explicit Buffer(size_t room = 32) : bytes(new char[room]) {}
    std::unique_ptr<char[]> bytes;
    char *Get() { return bytes.get(); }
};

void CheckIntegerWriters(int64_t v)
{
    Buffer buf;
    char expected[48];
    int len = PWInt64ToText(v, buf.Get());
    FUZZ_CHECK(len == (int)strlen(buf.Get()));
    snprintf(expected, sizeof expected, "%" PRId64, v);
    FUZZ_CHECK(strcmp(buf.Get(), expected) == 0);
    FUZZ_CHECK(PWTextToInt64(buf.Get(), len) == v);
    FUZZ_CHECK(PWTextToInt64(buf.Get(), -1) == v);

    len = PWInt64ToOctal(v, buf.Get());
    FUZZ_CHECK(len == (int)strlen(buf.Get()));
    const uint64_t magnitude = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    snprintf(expected, sizeof expected, "%s%" PRIo64, v < 0 ? "-" : "", magnitude);
    FUZZ_CHECK(strcmp(buf.Get(), expected) == 0);
    FUZZ_CHECK(PWOctalToInt(buf.Get(), len) == v);
}

void CheckFloatWriter(double x, int decimals)
{
    Buffer buf(kPWFloatTextRoom);
    const int len = PWFloatToText(x, decimals, buf.Get());
    FUZZ_CHECK(len == (int)strlen(buf.Get()));
    if (x != x || isinf(x)) {
        FUZZ_CHECK(strcmp(buf.Get(), x != x ? "nan" : x > 0 ? "inf" : "-inf") == 0);
        return;
    }
    if (!(fabs(x) < 2147483648.0)) {
        // Every digit of the integer part, as the C library writes it exactly.
        char whole[kPWFloatTextRoom];
        snprintf(whole, sizeof whole, "%.0f", trunc(x));
        const size_t n = strlen(whole);
        FUZZ_CHECK(strncmp(buf.Get(), whole, n) == 0 && (buf.Get()[n] == 0 || buf.Get()[n] == '.'));
        if (!(fabs(x) < 9007199254740992.0))
            return;  // no fraction, and too many digits to read back exactly
    }
    if (x < 0)
        FUZZ_CHECK(buf.Get()[0] == '-');
    const int cut = std::min(decimals, 9);
    if (const char *dot = strchr(buf.Get(), '.')) {
        const int digits = (int)strlen(dot + 1);
        FUZZ_CHECK(cut > 0 && digits >= 1 && digits <= cut && dot[digits] != '0');
    }
    // Truncated, never rounded: within one last digit of x and not beyond it.
    const double back = PWTextToDouble(buf.Get(), len);
    const double step = cut > 0 ? pow(10.0, -cut) : 1.0;
    const double slack = 4e-15 * (fabs(x) + 1.0);
    FUZZ_CHECK(fabs(back - x) < step + slack);
    FUZZ_CHECK(fabs(back) <= fabs(x) + slack);
}

std::string EscapeLiteral(uint32_t code)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = (char)(code >> shift);
        switch (c) {
        case '"': case '\'': case '\\': out += '\\'; out += c; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default: out += c; break;
        }
    }
    return out;
}

void CheckFourCCWriters(uint32_t code)
{
    Buffer buf, lower;
    const int len = PWFourCCToText(code, buf.Get(), false);
    int leadingZeros = 0;
    while (leadingZeros < 4 && !(code >> (24 - 8 * leadingZeros) & 0xFF))
        ++leadingZeros;
    FUZZ_CHECK(len == 4 - leadingZeros);
    FUZZ_CHECK(buf.Get()[len] == 0);
    const FuzzText text(buf.Get(), len);
    FUZZ_CHECK(PWFourCCFromText(text.Data(), len, false) == code);

    FUZZ_CHECK(PWFourCCToText(code, lower.Get(), true) == len);
    for (int i = 0; i < len; ++i) {
        const char c = buf.Get()[i];
        FUZZ_CHECK(lower.Get()[i] == ((c >= 'A' && c <= 'Z') ? c + 32 : c));
    }

    const std::string escaped = EscapeLiteral(code);
    const FuzzText literal(escaped.data(), escaped.size());
    FUZZ_CHECK(PWFourCCFromLiteral(literal.Data(), literal.Length()) == code);
    FUZZ_CHECK(PWFourCCFromLiteral(literal.CText(), -1) == code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CheckReaders(FuzzText(data, size));

    // Values for the writers from the first nine bytes.
    uint64_t bits = 0;
    if (size)
        memcpy(&bits, data, std::min<size_t>(size, 8));
    const int decimals = size > 8 ? data[8] % 14 - 2 : 6;
    for (int64_t v : {(int64_t)bits, (int64_t)(int32_t)bits, (int64_t)(int8_t)bits})
        CheckIntegerWriters(v);
    double asDouble;
    memcpy(&asDouble, &bits, sizeof asDouble);
    CheckFloatWriter(asDouble, decimals);
    CheckFloatWriter((int32_t)(bits >> 32) + (uint32_t)bits / 4294967296.0, decimals);
    CheckFourCCWriters((uint32_t)bits);
    CheckFourCCWriters((uint32_t)(bits >> 32));
    return 0;
}
