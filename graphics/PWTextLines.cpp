#include "graphics/PWTextLines.h"

int32_t PWTextSpan(const char *text, int32_t length)
{
    if (!text)
        return 0;
    int32_t n = 0;
    while ((length < 0 || n < length) && text[n] && n < INT32_MAX)
        ++n;
    return n;
}

int32_t PWTextLineEnd(const char *text, int32_t length, int32_t start, int32_t *next)
{
    int32_t i = start < 0 ? 0 : start;
    while (i < length && text[i] != '\r' && text[i] != '\n')
        ++i;
    if (i >= length) {
        *next = -1;
        return length;
    }
    // The other half of a CR LF or LF CR pair belongs to the same break.
    const char other = text[i] == '\r' ? '\n' : '\r';
    *next = i + 1 < length && text[i + 1] == other ? i + 2 : i + 1;
    return i;
}
