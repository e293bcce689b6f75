// Free functions over byte texts given as a pointer and a length; a negative
// length means the text ends at its NUL. They hold the system's one set of
// rules for ordering, case folding, hashing keys and number text.
#pragma once

#include <stdint.h>
#include <string.h>

// Case folding changes only a-z; every other byte is its own fold.
inline unsigned char PWFoldCase(unsigned char c) { return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 32) : c; }
// The value of a hex digit of either case, -1 for any other character.
inline int PWHexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
inline bool PWIsWordChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of a text: measured when negative (a null text is then empty).
inline int PWTextLength(const char *text, int length)
{
    if (length >= 0)
        return text ? length : 0;
    return text ? (int)strlen(text) : 0;
}

// Comparison. Bytes are taken as signed 8-bit values, so 0x80 and above sort
// before ASCII; a common prefix gives length A minus length B.
int PWCompareText(const char *a, int lengthA, const char *b, int lengthB, bool caseSensitive);
int PWCompareCText(const char *a, const char *b, bool caseSensitive);
bool PWTextStartsWith(const char *prefix, bool caseSensitive, const char *text, int length);
bool PWTextEndsWith(const char *suffix, bool caseSensitive, const char *text, int length);

// Search: 1-based positions, 0 for not found; start is 0-based.
int PWFindChar(char c, int start, bool caseSensitive, const char *text, int length);
int PWFindText(const char *pattern, int patternLength, int start, bool caseSensitive,
               const char *text, int length, bool wholeWord);

// Hash of keys (311 for an empty or null text).
uint32_t PWHashText(const char *text, int length, bool caseSensitive);

// Numbers to text: each writes into buf, NUL-terminates and returns the length.
// Buffers of 32 bytes hold every result except PWFloatToText's, which writes
// every digit of a large double and needs kPWFloatTextRoom.
constexpr int kPWFloatTextRoom = 320;
int PWInt64ToText(int64_t value, char *buf);
int PWInt64ToOctal(int64_t value, char *buf);
int PWFloatToText(double value, int decimals, char *buf);
int PWFourCCToText(uint32_t code, char *buf, bool lower);

// Text to numbers.
int32_t PWTextToInt(const char *text, int length);
int64_t PWTextToInt64(const char *text, int length);
// The nearest double (float) to the number text: infinite past the range,
// zero below it.
double PWTextToDouble(const char *text, int length);
float PWTextToFloat(const char *text, int length);
int64_t PWOctalToInt(const char *text, int length);
uint32_t PWFourCCFromLiteral(const char *text, int length);
uint32_t PWFourCCFromText(const char *text, int length, bool skipBlanks);

// 2147483647 minus a weighted edit distance: larger is more similar.
int32_t PWSimilarity(const char *candidate, int candidateLength, const char *query, int queryLength);
