#include "framework/core/PWTextHelpers.h"
#include "framework/core/PWTextCompare.h"

#include <math.h>
#include <string.h>

#include <charconv>
#include <limits>
#include <vector>

int PWCompareText(const char *a, int lengthA, const char *b, int lengthB, bool caseSensitive)
{
    lengthA = PWTextLength(a, lengthA);
    lengthB = PWTextLength(b, lengthB);
    // Hash tables compare mostly keys that turn out equal: one block compare.
    if (lengthA == lengthB && (lengthA == 0 || memcmp(a, b, (size_t)lengthA) == 0))
        return 0;
    return PWCompareCountedText(a, lengthA, b, lengthB, caseSensitive);
}

int PWCompareCText(const char *a, const char *b, bool caseSensitive)
{
    return PWCompareText(a, -1, b, -1, caseSensitive);
}

static bool BytesEqual(const unsigned char *a, const unsigned char *b, int n, bool caseSensitive)
{
    for (int i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        if (caseSensitive || PWFoldCase(a[i]) != PWFoldCase(b[i]))
            return false;
    }
    return true;
}

bool PWTextStartsWith(const char *prefix, bool caseSensitive, const char *text, int length)
{
    if (!prefix)
        return true;
    if (!text)
        return false;
    const int n = (int)strlen(prefix);
    if (PWTextLength(text, length) < n)
        return false;
    return BytesEqual((const unsigned char *)prefix, (const unsigned char *)text, n, caseSensitive);
}

bool PWTextEndsWith(const char *suffix, bool caseSensitive, const char *text, int length)
{
    const int n = suffix ? (int)strlen(suffix) : 0;
    length = PWTextLength(text, length);
    if (length < n)
        return false;
    return BytesEqual((const unsigned char *)suffix, (const unsigned char *)text + length - n, n, caseSensitive);
}

int PWFindChar(char c, int start, bool caseSensitive, const char *text, int length)
{
    length = PWTextLength(text, length);
    if (start < 0)
        start = 0;
    const unsigned char want = (unsigned char)c;
    const unsigned char folded = PWFoldCase(want);
    const bool letter = caseSensitive ? false : (folded >= 'A' && folded <= 'Z');
    const unsigned char *p = (const unsigned char *)text;
    for (int i = start; i < length; ++i) {
        if (p[i] == want || (letter && PWFoldCase(p[i]) == folded))
            return i + 1;
    }
    return 0;
}

int PWFindText(const char *pattern, int patternLength, int start, bool caseSensitive,
               const char *text, int length, bool wholeWord)
{
    patternLength = PWTextLength(pattern, patternLength);
    length = PWTextLength(text, length);
    if (patternLength <= 0)
        return 0;
    if (start < 0)
        start = 0;
    const unsigned char *t = (const unsigned char *)text;
    const unsigned char *pat = (const unsigned char *)pattern;
    const unsigned char first = pat[0];
    const unsigned char firstFolded = PWFoldCase(first);
    const bool letter = !caseSensitive && firstFolded >= 'A' && firstFolded <= 'Z';
    for (int i = start; i <= length - patternLength; ++i) {
        if (t[i] != first && !(letter && PWFoldCase(t[i]) == firstFolded))
            continue;
        if (!BytesEqual(pat, t + i, patternLength, caseSensitive))
            continue;
        if (wholeWord) {
            if (i > start && PWIsWordChar(t[i - 1]))
                continue;
            const int end = i + patternLength;
            if (end < length && PWIsWordChar(t[end]))
                continue;
        }
        return i + 1;
    }
    return 0;
}

uint32_t PWHashText(const char *text, int length, bool caseSensitive)
{
    return PWHashCountedText(text, PWTextLength(text, length), caseSensitive);
}

static int UnsignedToText(uint64_t magnitude, unsigned base, bool negative, char *buf)
{
    char digits[72];
    int n = 0;
    do {
        digits[n++] = (char)('0' + magnitude % base);
        magnitude /= base;
    } while (magnitude);
    int len = 0;
    if (negative)
        buf[len++] = '-';
    while (n)
        buf[len++] = digits[--n];
    buf[len] = 0;
    return len;
}

static uint64_t Magnitude(int64_t v) { return v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v; }

int PWInt64ToText(int64_t value, char *buf) { return UnsignedToText(Magnitude(value), 10, value < 0, buf); }

int PWInt64ToOctal(int64_t value, char *buf) { return UnsignedToText(Magnitude(value), 8, value < 0, buf); }

// Every digit of a whole, finite double. From 2^64 up the magnitude is
// mantissa x 2^exponent, multiplied out exactly in base-10^9 limbs.
static int WholeToText(double whole, char *buf)
{
    const bool negative = whole < 0;
    const double magnitude = fabs(whole);
    if (magnitude < 18446744073709551616.0)
        return UnsignedToText((uint64_t)magnitude, 10, negative, buf);
    int exponent;
    uint64_t mantissa = (uint64_t)ldexp(frexp(magnitude, &exponent), 53);
    exponent -= 53;
    const uint32_t kLimb = 1000000000u;
    uint32_t limbs[36];  // least significant first; 10^324 exceeds every double
    int count = 0;
    for (; mantissa; mantissa /= kLimb)
        limbs[count++] = (uint32_t)(mantissa % kLimb);
    while (exponent > 0) {
        const int shift = exponent < 32 ? exponent : 32;
        exponent -= shift;
        uint64_t carry = 0;
        for (int i = 0; i < count; ++i) {
            const uint64_t v = ((uint64_t)limbs[i] << shift) + carry;
            limbs[i] = (uint32_t)(v % kLimb);
            carry = v / kLimb;
        }
        for (; carry; carry /= kLimb)
            limbs[count++] = (uint32_t)(carry % kLimb);
    }
    int len = UnsignedToText(limbs[count - 1], 10, negative, buf);
    for (int i = count - 2; i >= 0; --i) {
        uint32_t limb = limbs[i];
        for (int k = 8; k >= 0; --k, limb /= 10)
            buf[len + k] = (char)('0' + limb % 10);
        len += 9;
    }
    buf[len] = 0;
    return len;
}

int PWFloatToText(double value, int decimals, char *buf)
{
    // Beyond 32-bit integer parts the text is the true value: nan, inf,
    // -inf, and every digit of large numbers.
    if (value != value || isinf(value)) {
        const char *word = value != value ? "nan" : value > 0 ? "inf" : "-inf";
        strcpy(buf, word);
        return (int)strlen(word);
    }
    const double whole = trunc(value);
    int len = 0;
    if (whole >= 2147483648.0 || whole < -2147483648.0) {
        len = WholeToText(whole, buf);
    } else {
        const int32_t integer = (int32_t)whole;
        if (value < 0 && integer == 0)
            buf[len++] = '-';
        len += PWInt64ToText(integer, buf + len);
    }
    if (decimals > 9)
        decimals = 9;
    if (decimals <= 0)
        return len;
    const double fraction = fabs(value - whole);
    float scale = 1.0f;
    for (int i = 0; i < decimals; ++i)
        scale *= 10.0f;
    const double scaled = trunc((double)scale * fraction);
    if (!(scaled > 0))
        return len;
    int64_t c = (int64_t)scaled;
    char digits[24];
    int n = PWInt64ToText(c, digits);
    buf[len++] = '.';
    for (int i = n; i < decimals; ++i)
        buf[len++] = '0';
    while (n > 0 && digits[n - 1] == '0')
        --n;
    memcpy(buf + len, digits, n);
    len += n;
    buf[len] = 0;
    return len;
}

int PWFourCCToText(uint32_t code, char *buf, bool lower)
{
    int len = 0;
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = (unsigned char)(code >> shift);
        if (!started && c == 0)
            continue;
        started = true;
        if (lower && c >= 'A' && c <= 'Z')
            c = (unsigned char)(c + 32);
        buf[len++] = (char)c;
    }
    buf[len] = 0;
    return len;
}

// Reads up to n bytes, or to the NUL when n is negative.
namespace {
struct TextCursor {
    const unsigned char *p;
    int left;  // -1: up to the NUL
    TextCursor(const char *text, int length) : p((const unsigned char *)text), left(text ? length : 0) {}
    bool AtEnd() const { return left == 0 || (left < 0 && *p == 0); }
    unsigned char Peek() const { return *p; }
    void Next()
    {
        ++p;
        if (left > 0)
            --left;
    }
    void SkipBlanks()
    {
        while (!AtEnd() && Peek() <= 0x20)
            Next();
    }
};
}  // namespace

int64_t PWTextToInt64(const char *text, int length)
{
    TextCursor t(text, length);
    t.SkipBlanks();
    int64_t sign = 1;
    if (!t.AtEnd() && (t.Peek() == '-' || t.Peek() == '+')) {
        if (t.Peek() == '-')
            sign = -1;
        t.Next();
    }
    uint64_t value = 0;
    while (!t.AtEnd()) {
        const unsigned char c = t.Peek();
        if (c >= '0' && c <= '9') {
            value = value * 10u + (uint64_t)(c - '0');
            t.Next();
        } else if (c == 'x') {
            t.Next();
            for (; !t.AtEnd(); t.Next())
                {
                // A character that is no hex digit counts as 0.
                const int digit = PWHexDigitValue(t.Peek());
                value = value * 16u + (uint64_t)(digit < 0 ? 0 : digit);
            }
        } else {
            break;
        }
    }
    return (int64_t)((uint64_t)sign * value);
}

int32_t PWTextToInt(const char *text, int length)
{
    // 32-bit wrapping is the low half of the 64-bit arithmetic.
    return (int32_t)(uint32_t)(uint64_t)PWTextToInt64(text, length);
}

namespace {

// Significant digits kept of a longer mantissa. Past them the digits decide
// only whether the value lies above a point halfway between two doubles
// (such a point has at most 767 significant digits), which one nonzero digit
// after the kept ones still says.
constexpr int kKeptDigits = 800;

// What the number grammar took, as a text that std::from_chars reads
// exactly: the significant digits and a decimal exponent ("15e-4").
struct ScannedNumber {
    bool negative = false;
    int length = 0;        // of text; 0 when there is none
    int64_t leading = 0;   // the value lies below 10^leading, at or above 10^(leading - 1)
    char text[kKeptDigits + 32];
};

// A value whose leading digit stands this far from the point is infinite or
// zero for every type read here.
constexpr int64_t kFarPower = 400;

void ScanNumber(const char *s, int length, ScannedNumber *n)
{
    TextCursor t(s, length);
    t.SkipBlanks();
    if (!t.AtEnd() && (t.Peek() == '-' || t.Peek() == '+')) {
        n->negative = t.Peek() == '-';
        t.Next();
    }
    // value = kept digits x 10^exponent, the dropped digits aside.
    int64_t exponent = 0;
    int kept = 0;
    bool fraction = false, droppedNonZero = false;
    for (; !t.AtEnd(); t.Next()) {
        const unsigned char c = t.Peek();
        if (c >= '0' && c <= '9') {
            if (kept == 0 && c == '0') {
                if (fraction)
                    --exponent;  // a leading zero
            } else if (kept < kKeptDigits) {
                n->text[kept++] = (char)c;
                if (fraction)
                    --exponent;
            } else {
                if (!fraction)
                    ++exponent;
                droppedNonZero |= c != '0';
            }
        } else if (c == '.') {
            fraction = true;  // a second '.' changes nothing
        } else if (c == 'e' || c == 'E') {
            t.Next();
            exponent += PWTextToInt((const char *)t.p, t.left);
            break;
        } else {
            break;
        }
    }
    if (kept == 0)
        return;
    if (droppedNonZero) {
        n->text[kept++] = '1';
        --exponent;
    }
    n->leading = exponent + kept;
    if (n->leading < -kFarPower || n->leading > kFarPower)
        return;  // infinite or zero as it stands
    n->text[kept++] = 'e';
    n->length = kept + PWInt64ToText(exponent, n->text + kept);
}

#if defined(__i386__) && !defined(__SSE2_MATH__)
// The x87 unit rounds at the precision its control word sets: 64 bits as
// MinGW starts a program, less in a host that lowered it. from_chars's short
// path multiplies the digits by a power of ten in one step, which rounds only
// once when products round at the precision of the result: 53 bits for a
// double; 64 for a float, whose products are then exact until the store
// rounds them.
class X87Precision {
public:
    explicit X87Precision(bool forDouble)
    {
        __asm__ __volatile__("fnstcw %0" : "=m"(fSaved));
        // Round to nearest; precision bits 10 (53) or 11 (64).
        const unsigned short word = (unsigned short)((fSaved & ~0x0F00u) | (forDouble ? 0x0200u : 0x0300u));
        __asm__ __volatile__("fldcw %0" : : "m"(word));
    }
    ~X87Precision() { __asm__ __volatile__("fldcw %0" : : "m"(fSaved)); }

private:
    unsigned short fSaved;
};
#endif

// The value nearest to the scanned number; past the range, infinity or zero.
template <typename T>
T NearestValue(const char *text, int length)
{
    ScannedNumber n;
    ScanNumber(text, length, &n);
    // Without a text, or out of range: infinity above the range, zero below.
    T value = n.leading > 0 ? std::numeric_limits<T>::infinity() : 0;
    if (n.length > 0) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
        const X87Precision precision(sizeof(T) == sizeof(double));
#endif
        T read;
        if (std::from_chars(n.text, n.text + n.length, read).ec != std::errc::result_out_of_range)
            value = read;
    }
    return n.negative ? -value : value;
}

}  // namespace

double PWTextToDouble(const char *text, int length) { return NearestValue<double>(text, length); }

float PWTextToFloat(const char *text, int length) { return NearestValue<float>(text, length); }

int64_t PWOctalToInt(const char *text, int length)
{
    TextCursor t(text, length);
    t.SkipBlanks();
    bool negative = false;
    if (!t.AtEnd() && (t.Peek() == '-' || t.Peek() == '+')) {
        negative = t.Peek() == '-';
        t.Next();
    }
    uint64_t value = 0;
    for (; !t.AtEnd() && t.Peek() >= '0' && t.Peek() <= '7'; t.Next())
        value = value * 8u + (uint64_t)(t.Peek() - '0');
    return negative ? (int64_t)(0 - value) : (int64_t)value;
}

uint32_t PWFourCCFromLiteral(const char *text, int length)
{
    TextCursor t(text, length);
    uint32_t code = 0;
    for (int count = 0; count < 4 && !t.AtEnd(); ++count) {
        unsigned char c = t.Peek();
        t.Next();
        if (c == '\\' && !t.AtEnd()) {
            const unsigned char e = t.Peek();
            t.Next();
            switch (e) {
            case '"': case '\'': case '\\': c = e; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            default: c = 0; break;
            }
        }
        code = (code << 8) | c;
    }
    return code;
}

uint32_t PWFourCCFromText(const char *text, int length, bool skipBlanks)
{
    TextCursor t(text, length);
    if (skipBlanks)
        t.SkipBlanks();
    uint32_t code = 0;
    for (; !t.AtEnd(); t.Next())
        code = code * 256u + t.Peek();
    return code;
}

int32_t PWSimilarity(const char *candidate, int candidateLength, const char *query, int queryLength)
{
    const int m = PWTextLength(candidate, candidateLength);
    const int n = PWTextLength(query, queryLength);
    const unsigned char *cand = (const unsigned char *)candidate;
    const unsigned char *q = (const unsigned char *)query;

    int32_t stackRow[50];
    std::vector<int32_t> heapRow;
    int32_t *d = stackRow;
    if (m + 1 > 50) {
        heapRow.resize(m + 1);
        d = heapRow.data();
    }
    for (int j = 0; j <= m; ++j)
        d[j] = 16 * j;

    unsigned char previous = 0;  // folded previous query byte
    for (int i = 0; i < n; ++i) {
        const unsigned char qc = q[i];
        const unsigned char qf = PWFoldCase(qc);
        int32_t diag = d[0];
        d[0] += 1;
        for (int j = 1; j <= m; ++j) {
            unsigned char c = cand[j - 1];
            int32_t cost = 0;
            if (c != qc) {
                c = PWFoldCase(c);
                cost = (c == qf) ? 1 : 17;
            }
            const int32_t above = d[j];
            int32_t best = d[j - 1] + 16;
            const int32_t fromAbove = above + 1 + (c == previous ? 1 : 0);
            if (fromAbove < best)
                best = fromAbove;
            if (diag + cost < best)
                best = diag + cost;
            d[j] = best;
            diag = above;
        }
        previous = qf;
    }
    const int32_t distance = d[m];
    return distance < 0 ? 0 : 2147483647 - distance;
}
