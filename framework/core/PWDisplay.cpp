/*
 * Reads and writes display-mode text such as "640x480x32 60 Hz": ReadNumbers collects up to four
 * digit runs, and Parse assigns them by position, letting the third number's value decide whether
 * it is a depth or a rate. Format writes the fields back in the same order.
 */
#include "framework/core/PWDisplay.h"

#include <stdint.h>
#include <string.h>

#include "framework/core/PWString.h"

namespace {

// The digit runs of the text, at most four, each saturating at INT32_MAX.
int ReadNumbers(const char *text, int length, int64_t numbers[4])
{
    int found = 0;
    bool inNumber = false;
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (!inNumber) {
                if (found == 4)
                    break;
                numbers[found++] = 0;
                inNumber = true;
            }
            int64_t &n = numbers[found - 1];
            n = n * 10 + (c - '0');
            // Capping each number at INT32_MAX as digits arrive keeps n * 10 far inside int64_t.
            if (n > INT32_MAX)
                n = INT32_MAX;
        } else {
            inNumber = false;
        }
    }
    return found;
}

int16_t Short(int64_t n)
{
    return n > INT16_MAX ? INT16_MAX : (int16_t)n;
}

}  // namespace

bool PWDisplayMode::Parse(const char *text, int length, PWDisplayMode *out)
{
    if (!out)
        return false;
    // Zeroing first means a failed parse leaves an all-zero mode.
    memset(out, 0, sizeof *out);
    if (!text)
        return false;
    if (length < 0)
        length = (int)strlen(text);
    int64_t numbers[4];
    const int found = ReadNumbers(text, length, numbers);
    if (found < 2)
        return false;
    out->width = (int32_t)numbers[0];
    out->height = (int32_t)numbers[1];
    if (found >= 3) {
        const int64_t third = numbers[2];
        // Only these four values count as a depth: '1024x768 75' sets rate 75, while
        // '800x600x16x60' sets depth 16 and rate 60.
        if (third == 8 || third == 16 || third == 24 || third == 32) {
            out->depth = (int16_t)third;
            if (found >= 4)
                out->rate = Short(numbers[3]);
        } else {
            out->rate = Short(third);
        }
    }
    return true;
}

void PWDisplayMode::Format(const PWDisplayMode &mode, PWString *out)
{
    if (!out)
        return;
    out->AppendFormat("%dx%d", (int)mode.width, (int)mode.height);
    if (mode.depth)
        out->AppendFormat("x%d", (int)mode.depth);
    if (mode.rate)
        out->AppendFormat(" %d Hz", (int)mode.rate);
}
