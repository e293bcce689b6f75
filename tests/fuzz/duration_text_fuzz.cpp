// Duration text ("[-][[h:]m:]s[.fraction]"). The whole input is read in the
// length form and, when it holds no NUL, the -1 form; texts of the plain
// syntax are compared with a reference computed with strtoull and strtod,
// and a leading minus sign must negate any text that does not start with a
// blank or another sign.
#include <stdint.h>

#include <algorithm>
#include <string>

#include "framework/core/PWDateTime.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int32_t Clamp(double ms)
{
    if (!(ms == ms))
        return 0;
    if (ms >= 2147483647.0)
        return INT32_MAX;
    if (ms <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)ms;
}

// Blanks, an optional minus, up to two fields of at most nine digits each
// followed by a colon, then seconds as digits with an optional fraction of at
// most 15 significant digits (one exact rounding, as strtod rounds). Other
// texts get no reference.
bool Reference(const std::string &s, int32_t &expected)
{
    size_t i = 0;
    while (i < s.size() && (unsigned char)s[i] <= 0x20)
        ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (negative)
        ++i;
    std::string fields[3];
    int colons = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == ':') {
            if (++colons > 2)
                return false;
            continue;
        }
        fields[colons] += s[i];
    }
    const int count = colons + 1;
    const std::string &seconds = fields[colons];
    const size_t dot = seconds.find('.');
    const std::string whole = seconds.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : seconds.substr(dot + 1);
    const auto allDigits = [](const std::string &t) { return std::all_of(t.begin(), t.end(), IsDigit); };
    if (!allDigits(whole) || !allDigits(fraction))
        return false;
    const std::string all = whole + fraction;
    const size_t significant = all.size() - std::min(all.size(), all.find_first_not_of('0'));
    if (significant > 15 || fraction.size() > 22)
        return false;
    double parts[2] = {0, 0};  // hours, minutes
    for (int k = 0; k < count - 1; ++k) {
        if (fields[k].size() > 9 || !allDigits(fields[k]))
            return false;
        parts[k + 3 - count] = fields[k].empty() ? 0 : (double)strtoull(fields[k].c_str(), nullptr, 10);
    }
    const double secondsValue = strtod(("0" + whole + "." + fraction).c_str(), nullptr);
    double ms = parts[0] * 3600000.0 + parts[1] * 60000.0 + secondsValue * 1000.0;
    expected = Clamp(negative ? -ms : ms);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 12)
        return 0;
    const FuzzText text(data, size);
    const int32_t ms = ParseDuration(text.Data(), text.Length());
    if (!text.HasNul())
        FUZZ_CHECK(ParseDuration(text.CText(), -1) == ms);

    int32_t expected;
    if (Reference(std::string(text.Data(), size), expected))
        FUZZ_CHECK(ms == expected);

    if (size && (unsigned char)text[0] > 0x20 && text[0] != '-') {
        std::string minus = "-" + std::string(text.Data(), size);
        const FuzzText negated(minus.data(), minus.size());
        const int32_t back = ParseDuration(negated.Data(), negated.Length());
        // Negated, up to the clamp: the limits are one apart in size.
        FUZZ_CHECK((int64_t)back == -(int64_t)ms || (ms == INT32_MAX && back == INT32_MIN) ||
                   (ms == INT32_MIN && back == INT32_MAX));
    }
    return 0;
}
