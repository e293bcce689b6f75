// The display mode's text form. The input is parsed in the length and -1
// forms and compared with a reference that reads the digit runs with
// strtoll; every parsed mode, and a mode made of the input's first twelve
// bytes, is written (checked against snprintf) and read back.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/PWDisplay.h"
#include "framework/core/PWString.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsDepth(int64_t n) { return n == 8 || n == 16 || n == 32 || n == 24; }

bool ReferenceParse(const std::string &text, PWDisplayMode *mode)
{
    std::vector<int64_t> numbers;
    for (size_t i = 0; i < text.size() && numbers.size() < 4;) {
        const size_t from = text.find_first_of("0123456789", i);
        if (from == std::string::npos)
            break;
        size_t to = text.find_first_not_of("0123456789", from);
        if (to == std::string::npos)
            to = text.size();
        // Leading zeros do not count against the saturation.
        const size_t first = std::min(text.find_first_not_of('0', from), to);
        const std::string digits = text.substr(first, to - first);
        const int64_t n = digits.size() > 10 ? INT32_MAX : strtoll(("0" + digits).c_str(), nullptr, 10);
        numbers.push_back(std::min<int64_t>(n, INT32_MAX));
        i = to;
    }
    *mode = PWDisplayMode{0, 0, 0, 0};
    if (numbers.size() < 2)
        return false;
    mode->width = (int32_t)numbers[0];
    mode->height = (int32_t)numbers[1];
    auto rate = [](int64_t n) { return (int16_t)std::min<int64_t>(n, INT16_MAX); };
    if (numbers.size() >= 3 && IsDepth(numbers[2])) {
        mode->depth = (int16_t)numbers[2];
        if (numbers.size() == 4)
            mode->rate = rate(numbers[3]);
    } else if (numbers.size() >= 3) {
        mode->rate = rate(numbers[2]);
    }
    return true;
}

bool Same(const PWDisplayMode &a, const PWDisplayMode &b)
{
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.rate == b.rate;
}

// Parse with a record full of junk first: every field must be set.
bool Parse(const char *text, int length, PWDisplayMode *mode)
{
    memset(mode, 0xA5, sizeof *mode);
    return PWDisplayMode::Parse(text, length, mode);
}

// The written form reads back as the same mode when no field is negative
// and the depth is a depth. A rate of 8, 16, 24 or 32 Hz without a depth
// reads back as that depth: the text does not tell them apart.
bool ReadsBack(const PWDisplayMode &m)
{
    return m.width >= 0 && m.height >= 0 && m.rate >= 0 && (m.depth == 0 || IsDepth(m.depth)) &&
           !(m.depth == 0 && IsDepth(m.rate));
}

void CheckFormat(const PWDisplayMode &mode)
{
    char expected[80];
    int n = snprintf(expected, sizeof expected, "mode %dx%d", (int)mode.width, (int)mode.height);
    if (mode.depth)
        n += snprintf(expected + n, sizeof expected - (size_t)n, "x%d", (int)mode.depth);
    if (mode.rate)
        snprintf(expected + n, sizeof expected - (size_t)n, " %d Hz", (int)mode.rate);
    PWString text("mode ");
    PWDisplayMode::Format(mode, &text);
    FUZZ_CHECK(strcmp(text.Text(), expected) == 0);
    PWDisplayMode::Format(mode, nullptr);

    PWDisplayMode back;
    FUZZ_CHECK(Parse(text.Text(), text.Length(), &back));
    if (ReadsBack(mode))
        FUZZ_CHECK(Same(back, mode));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const FuzzText text(data, size);
    PWDisplayMode mode, expected;
    const bool ok = Parse(text.Data(), text.Length(), &mode);
    FUZZ_CHECK(ok == ReferenceParse(std::string(text.Data(), size), &expected));
    FUZZ_CHECK(Same(mode, expected));

    // The -1 form reads up to the first NUL.
    PWDisplayMode c;
    const bool okC = Parse(text.CText(), -1, &c);
    FUZZ_CHECK(okC == ReferenceParse(std::string(text.CText()), &expected) && Same(c, expected));
    FUZZ_CHECK(!PWDisplayMode::Parse(text.Data(), text.Length(), nullptr));

    if (ok)
        CheckFormat(mode);
    PWDisplayMode raw = {0, 0, 0, 0};
    memcpy(&raw.width, data, std::min<size_t>(size, 4));
    if (size > 4)
        memcpy(&raw.height, data + 4, std::min<size_t>(size - 4, 4));
    if (size > 8)
        memcpy(&raw.depth, data + 8, std::min<size_t>(size - 8, 2));
    if (size > 10)
        memcpy(&raw.rate, data + 10, std::min<size_t>(size - 10, 2));
    CheckFormat(raw);
    return 0;
}
