// Comparison, search, hashing and similarity on two texts cut from the input.
// Input: a flags byte (1 case-sensitive, 2 whole word), a signed start byte,
// then text A, a newline, text B (up to a second newline).
// Each result is compared with a plain reference built on the standard
// algorithms, and the length and -1 forms must agree.
#include <algorithm>
#include <string>

#include "framework/core/PWTextHelpers.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 32) : c; }
bool IsLetter(unsigned char c) { return Fold(c) >= 'A' && Fold(c) <= 'Z'; }
bool IsWord(unsigned char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

std::string Bytes(const FuzzText &t) { return std::string(t.Data(), t.Length()); }

std::string Folded(std::string s)
{
    for (char &c : s)
        c = (char)Fold(c);
    return s;
}

bool SameBytes(const char *a, const char *b, int n, bool caseSensitive)
{
    return std::equal(a, a + n, b, [=](char x, char y) {
        return caseSensitive ? x == y : Fold(x) == Fold(y);
    });
}

void CheckCompare(const FuzzText &a, const FuzzText &b, bool cs)
{
    const int la = a.Length(), lb = b.Length();
    const int ab = PWCompareText(a.Data(), la, b.Data(), lb, cs);
    FUZZ_CHECK(ab == -PWCompareText(b.Data(), lb, a.Data(), la, cs));

    const std::string fa = cs ? Bytes(a) : Folded(Bytes(a));
    const std::string fb = cs ? Bytes(b) : Folded(Bytes(b));
    const size_t common = std::min(fa.size(), fb.size());
    const auto diff = std::mismatch(fa.begin(), fa.begin() + common, fb.begin());
    if (diff.first == fa.begin() + common)
        FUZZ_CHECK(ab == la - lb);
    else
        FUZZ_CHECK(ab == (signed char)*diff.first - (signed char)*diff.second);

    if (!a.HasNul() && !b.HasNul()) {
        FUZZ_CHECK(PWCompareCText(a.CText(), b.CText(), cs) == ab);
        FUZZ_CHECK(PWCompareText(a.CText(), -1, b.CText(), -1, cs) == ab);
    }

    // A as prefix and suffix of B (the prefix and suffix are NUL-terminated).
    if (a.HasNul())
        return;
    const bool starts = la <= lb && SameBytes(a.Data(), b.Data(), la, cs);
    const bool ends = la <= lb && SameBytes(a.Data(), b.Data() + lb - la, la, cs);
    FUZZ_CHECK(PWTextStartsWith(a.CText(), cs, b.Data(), lb) == starts);
    FUZZ_CHECK(PWTextEndsWith(a.CText(), cs, b.Data(), lb) == ends);
    if (!b.HasNul()) {
        FUZZ_CHECK(PWTextStartsWith(a.CText(), cs, b.CText(), -1) == starts);
        FUZZ_CHECK(PWTextEndsWith(a.CText(), cs, b.CText(), -1) == ends);
    }
}

void CheckSearch(const FuzzText &a, const FuzzText &b, int start, bool cs, bool whole)
{
    const int la = a.Length(), lb = b.Length();
    const int from = std::max(start, 0);
    const char *bBegin = b.Data(), *bEnd = bBegin + lb;

    const char c = la ? a.Data()[0] : 'a';
    int expected = 0;
    if (from < lb) {
        const char *hit = std::find_if(bBegin + from, bEnd, [=](char x) {
            return x == c || (!cs && IsLetter(c) && Fold(x) == Fold(c));
        });
        expected = hit == bEnd ? 0 : (int)(hit - bBegin) + 1;
    }
    FUZZ_CHECK(PWFindChar(c, start, cs, b.Data(), lb) == expected);
    if (!b.HasNul())
        FUZZ_CHECK(PWFindChar(c, start, cs, b.CText(), -1) == expected);

    expected = 0;
    for (int i = from; la > 0 && i < lb && !expected; ++i) {
        const char *hit = std::search(bBegin + i, bEnd, a.Data(), a.Data() + la, [=](char x, char y) {
            return cs ? x == y : Fold(x) == Fold(y);
        });
        if (hit == bEnd)
            break;
        i = (int)(hit - bBegin);
        const int end = i + la;
        // The byte before the start position is not looked at.
        if (!whole || ((i == from || !IsWord(bBegin[i - 1])) && (end == lb || !IsWord(bBegin[end]))))
            expected = i + 1;
    }
    FUZZ_CHECK(PWFindText(a.Data(), la, start, cs, b.Data(), lb, whole) == expected);
    if (!a.HasNul() && !b.HasNul())
        FUZZ_CHECK(PWFindText(a.CText(), -1, start, cs, b.CText(), -1, whole) == expected);
}

// The hash in its second documented form, one group of four at a time.
uint32_t ReferenceHash(const std::string &s)
{
    if (s.empty())
        return 311;
    const unsigned char *p = (const unsigned char *)s.data();
    uint32_t h = 311;
    size_t i = 0;
    for (; i + 4 <= s.size(); i += 4)
        h = (((p[i + 3] + h * 37) * 29 + p[i + 2]) * 41 + p[i + 1]) * 23 + p[i];
    const size_t tail = s.size() - i;
    if (tail == 3)
        h = h * 39 + p[i + 2];
    if (tail >= 2)
        h = h * 31 + p[i + 1];
    if (tail >= 1)
        h = h * 23 + p[i];
    return h;
}

void CheckHash(const FuzzText &a, bool cs)
{
    const uint32_t expected = ReferenceHash(cs ? Bytes(a) : Folded(Bytes(a)));
    FUZZ_CHECK(PWHashText(a.Data(), a.Length(), cs) == expected);
    if (!a.HasNul())
        FUZZ_CHECK(PWHashText(a.CText(), -1, cs) == expected);
}

void CheckSimilarity(const FuzzText &a, const FuzzText &b)
{
    const int la = a.Length(), lb = b.Length();
    if (la > 300 || lb > 300)
        return;  // quadratic: long texts only slow the search down
    const int64_t distance = 2147483647 - (int64_t)PWSimilarity(a.Data(), la, b.Data(), lb);
    // Never more than dropping every byte of both.
    FUZZ_CHECK(distance >= 0 && distance <= 16 * la + lb);
    if (!a.HasNul() && !b.HasNul())
        FUZZ_CHECK(PWSimilarity(a.CText(), -1, b.CText(), -1) == 2147483647 - distance);
    FUZZ_CHECK(PWSimilarity(a.Data(), la, a.Data(), la) == 2147483647);

    // Swapping the case of letters costs at most 1 per letter, and something
    // whenever a letter changed.
    std::string swapped = Bytes(a);
    int letters = 0;
    for (char &c : swapped) {
        if (IsLetter(c)) {
            c = (char)(c ^ 0x20);
            ++letters;
        }
    }
    const FuzzText other(swapped.data(), swapped.size());
    const int64_t caseDistance = 2147483647 - (int64_t)PWSimilarity(a.Data(), la, other.Data(), la);
    FUZZ_CHECK(caseDistance <= letters);
    FUZZ_CHECK((caseDistance == 0) == (letters == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const int start = (int8_t)in.Byte();
    const bool cs = flags & 1, whole = flags & 2;
    const FuzzText a = in.Text('\n');
    const FuzzText b = in.Text('\n');

    CheckCompare(a, b, cs);
    CheckSearch(a, b, start, cs, whole);
    CheckHash(a, cs);
    CheckSimilarity(a, b);
    return 0;
}
