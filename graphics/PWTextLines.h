// Splitting text into lines for drawing: a line ends at a carriage return, a
// line feed or either pair of them (CR LF or LF CR, one break), and the text
// ends at its length or its first NUL. Neutral so that it can be tested and
// fuzzed away from GDI.
#pragma once

#include <stdint.h>

// The bytes of text up to its first NUL, never more than length (-1: no limit).
int32_t PWTextSpan(const char *text, int32_t length);

// The line starting at start of a span of length bytes ends before the
// returned index; *next receives the start of the following line, or -1
// when this line is the last. An empty span has no lines: the caller stops
// before calling; a break at the very end leaves one empty last line.
int32_t PWTextLineEnd(const char *text, int32_t length, int32_t start, int32_t *next);
