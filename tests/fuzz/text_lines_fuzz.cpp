// The line splitter of the text drawing. Input: a length byte (255: up to
// the NUL), then the text. Lines must tile the text: each starts where the
// previous break ended, holds no CR or LF, and the breaks are one or two
// bytes (a CR LF or LF CR pair).
#include "graphics/PWTextLines.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t limit = in.Byte();
    const FuzzText text = in.Text(0xFF);
    const int32_t length = limit == 255 ? -1 : limit;
    const char *bytes = length < 0 ? text.CText() : text.Data();
    if (length > text.Length())
        return 0;
    const int32_t span = PWTextSpan(bytes, length);
    FUZZ_CHECK(span >= 0 && span <= text.Length());
    for (int32_t i = 0; i < span; ++i)
        FUZZ_CHECK(bytes[i] != 0);
    int32_t start = 0, lines = 0;
    while (span > 0 && start >= 0) {
        int32_t next;
        const int32_t end = PWTextLineEnd(bytes, span, start, &next);
        FUZZ_CHECK(end >= start && end <= span);
        for (int32_t i = start; i < end; ++i)
            FUZZ_CHECK(bytes[i] != '\r' && bytes[i] != '\n');
        if (next >= 0) {
            FUZZ_CHECK(next == end + 1 || next == end + 2);
            FUZZ_CHECK(next <= span);
            if (next == end + 2)
                FUZZ_CHECK(bytes[end] != bytes[end + 1]);
        } else {
            FUZZ_CHECK(end == span);
        }
        FUZZ_CHECK(++lines <= span + 1);
        start = next;
    }
    return 0;
}
