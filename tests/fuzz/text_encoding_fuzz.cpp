// Text encodings. The input is decoded as UTF-8 (with and without
// composition), Mac OS Roman and Windows-1252; read as UTF-16 units for the
// encoder; and appended to a string in every encoding. UTF-8 is compared with
// a reference decoder built on the table of well-formed byte sequences, the
// encoder with a reference encoder. Every decode must also count the same
// without an output, stop in exact-size blocks too small for it without
// writing past them, agree in the -1 form, and give the same units again
// after a trip through UTF-8; no ill-formed input may yield a path separator.
#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/PWString.h"
#include "framework/core/PWTextEncoding.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Units = std::vector<uint16_t>;

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The well-formed UTF-8 sequences by their first byte: the length and the
// range of the second byte (later bytes are plain continuations).
struct Lead {
    uint8_t first, last;
    int length;
    uint8_t low, high;
};
const Lead kLeads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// The length of the well-formed sequence at the front of p[0..n), 0 when the
// first byte starts none.
int WellFormedLength(const uint8_t *p, size_t n)
{
    if (p[0] < 0x80)
        return 1;
    for (const Lead &lead : kLeads) {
        if (p[0] < lead.first || p[0] > lead.last)
            continue;
        if (n < (size_t)lead.length || p[1] < lead.low || p[1] > lead.high)
            return 0;
        for (int k = 2; k < lead.length; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return 0;
        return lead.length;
    }
    return 0;
}

struct Reference {
    Units units;
    std::string kept;  // the bytes of the sequences that produced something
};

Reference ReferenceUTF8(const uint8_t *p, size_t n, bool compose)
{
    Reference r;
    for (size_t i = 0; i < n;) {
        const int length = WellFormedLength(p + i, n - i);
        if (!length) {
            ++i;
            continue;
        }
        uint32_t v = length == 1 ? p[i] : p[i] & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k)
            v = v << 6 | (p[i + k] & 0x3F);
        const std::string bytes((const char *)p + i, (size_t)length);
        i += (size_t)length;
        if (v == 0xFEFF)
            continue;
        r.kept += bytes;
        if (compose && v >= 0x300 && v <= 0x36F && !r.units.empty()) {
            if (const uint16_t composed = PWComposeMark(r.units.back(), (uint16_t)v)) {
                r.units.back() = composed;
                continue;
            }
        }
        if (v > 0xFFFF) {
            r.units.push_back((uint16_t)(0xD800 + ((v - 0x10000) >> 10)));
            r.units.push_back((uint16_t)(0xDC00 + (v & 0x3FF)));
        } else {
            r.units.push_back((uint16_t)v);
        }
    }
    return r;
}

// UTF-16 to UTF-8 by the documented rules: pairs join, a high surrogate at the
// end ends the text, one followed by anything else is dropped, any other unit
// (a lone low surrogate too) is written by the plain rule.
std::string ReferenceEncode(const uint16_t *u, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = u[i];
        if (IsHigh(cp)) {
            if (i + 1 == n)
                break;
            if (!IsLow(u[i + 1]))
                continue;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[++i] - 0xDC00u);
        }
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | cp >> 6);
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | cp >> 12);
            out += (char)(0x80 | (cp >> 6 & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | cp >> 18);
            out += (char)(0x80 | (cp >> 12 & 0x3F));
            out += (char)(0x80 | (cp >> 6 & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The units that survive encoding and decoding again: joined pairs, and
// every other unit except surrogates and U+FEFF.
Units Survivors(const uint16_t *u, size_t n)
{
    Units out;
    for (size_t i = 0; i < n; ++i) {
        if (IsHigh(u[i])) {
            if (i + 1 < n && IsLow(u[i + 1])) {
                out.push_back(u[i]);
                out.push_back(u[++i]);
            }
        } else if (!IsLow(u[i]) && u[i] != 0xFEFF) {
            out.push_back(u[i]);
        }
    }
    return out;
}

// One decode into an exact-size heap block of `room` units (room 0 gives a
// zero-size block: nothing may be written).
Units DecodeInto(const void *bytes, int count, int encoding, bool compose, int room)
{
    std::unique_ptr<uint16_t[]> block(new uint16_t[(size_t)room]);
    const int n = PWDecodeText(bytes, count, encoding, block.get(), room, compose);
    FUZZ_CHECK(n >= 0 && (room == 0 || n <= room));
    return room ? Units(block.get(), block.get() + n) : Units((size_t)n, 0);
}

Units DecodeAll(const void *bytes, int count, int encoding, bool compose)
{
    const int n = PWDecodeText(bytes, count, encoding, nullptr, 0, compose);
    const Units units = DecodeInto(bytes, count, encoding, compose, n);
    FUZZ_CHECK((int)units.size() == n);
    return units;
}

std::string EncodeAll(const uint16_t *units, int count, bool mark)
{
    const int n = PWEncodeUTF8(units, count, nullptr, 0, mark);
    FUZZ_CHECK(n >= 0);
    std::unique_ptr<char[]> block(new char[(size_t)n]);
    FUZZ_CHECK(PWEncodeUTF8(units, count, block.get(), n, mark) == n);
    return std::string(block.get(), (size_t)n);
}

size_t CountOf(const Units &units, uint16_t u) { return (size_t)std::count(units.begin(), units.end(), u); }

void CheckDecode(const FuzzText &text, int encoding, bool compose, uint8_t roomChoice)
{
    const uint8_t *p = (const uint8_t *)text.Data();
    const int n = text.Length();
    const Units all = DecodeAll(p, n, encoding, compose);
    const int count = (int)all.size();

    std::unique_ptr<uint16_t[]> none(new uint16_t[0]);
    FUZZ_CHECK(PWDecodeText(p, n, encoding, none.get(), 0, compose) == count);
    FUZZ_CHECK(PWDecodeText(p, n, encoding, none.get(), -1, compose) == 0);
    FUZZ_CHECK(PWDecodeText(p, n, encoding, nullptr, 1, compose) == 0);

    if (encoding == kPWEncodingUTF8) {
        const Reference reference = ReferenceUTF8(p, (size_t)n, compose);
        FUZZ_CHECK(all == reference.units);
        if (!compose)
            FUZZ_CHECK(EncodeAll(all.data(), count, false) == reference.kept);
    } else {
        // One unit a byte; ASCII stays itself, nothing above it becomes ASCII.
        FUZZ_CHECK(count == n);
        for (int i = 0; i < n; ++i)
            FUZZ_CHECK(p[i] < 0x80 ? all[i] == p[i] : all[i] >= 0x80);
    }
    // Separators (and NULs) come only from the bytes themselves, never from
    // an over-long form, a surrogate or a table entry.
    for (const uint8_t c : {(uint8_t)'/', (uint8_t)'\\', (uint8_t)0, (uint8_t)'.', (uint8_t)':'})
        FUZZ_CHECK(CountOf(all, c) == (size_t)std::count(p, p + n, c));

    // The -1 form reads up to the first NUL and not a byte further.
    const int toNul = (int)(std::find(p, p + n, 0) - p);
    FUZZ_CHECK(DecodeAll(text.CText(), -1, encoding, compose) == DecodeAll(p, toNul, encoding, compose));

    // Too little room: the front of the whole result, cut before a pair
    // that no longer fits whole.
    if (count >= 2) {
        const int room = 1 + roomChoice % (count - 1);
        const Units cut = DecodeInto(p, n, encoding, compose, room);
        const int k = (int)cut.size();
        FUZZ_CHECK(k == room || (k == room - 1 && IsHigh(all[(size_t)room - 1])));
        FUZZ_CHECK(std::equal(cut.begin(), cut.end(), all.begin()));
    }

    // Through UTF-8 and back: the same units.
    const std::string utf8 = EncodeAll(all.data(), count, false);
    const FuzzText again(utf8.data(), utf8.size());
    FUZZ_CHECK(DecodeAll(again.Data(), again.Length(), kPWEncodingUTF8, compose) == all);
}

void CheckEncode(const Units &input, uint8_t roomChoice, bool mark)
{
    // An exact-size copy of the units with a zero unit after them.
    const size_t n = input.size();
    std::unique_ptr<uint16_t[]> units(new uint16_t[n + 1]);
    std::copy(input.begin(), input.end(), units.get());
    units[n] = 0;

    const std::string expected = (mark ? std::string("\xEF\xBB\xBF") : std::string()) + ReferenceEncode(units.get(), n);
    const int size = (int)expected.size();
    FUZZ_CHECK(PWEncodeUTF8(units.get(), (int)n, nullptr, 0, mark) == size);
    std::unique_ptr<char[]> none(new char[0]);
    FUZZ_CHECK(PWEncodeUTF8(units.get(), (int)n, none.get(), 0, mark) == size);
    FUZZ_CHECK(PWEncodeUTF8(units.get(), (int)n, none.get(), -1, mark) == 0);
    FUZZ_CHECK(PWEncodeUTF8(units.get(), (int)n, nullptr, 1, mark) == 0);
    FUZZ_CHECK(EncodeAll(units.get(), (int)n, mark) == expected);

    // Too little room: the room is filled with the front of the whole text.
    if (size >= 2) {
        const int room = 1 + roomChoice % (size - 1);
        std::unique_ptr<char[]> block(new char[(size_t)room]);
        FUZZ_CHECK(PWEncodeUTF8(units.get(), (int)n, block.get(), room, mark) == room);
        FUZZ_CHECK(memcmp(block.get(), expected.data(), (size_t)room) == 0);
    }

    const size_t toZero = (size_t)(std::find(units.get(), units.get() + n, 0) - units.get());
    FUZZ_CHECK(EncodeAll(units.get(), -1, false) == ReferenceEncode(units.get(), toZero));

    const std::string plain = mark ? expected.substr(3) : expected;
    const FuzzText bytes(plain.data(), plain.size());
    FUZZ_CHECK(DecodeAll(bytes.Data(), bytes.Length(), kPWEncodingUTF8, false) == Survivors(units.get(), n));
}

Units UnitsOf(const uint8_t *p, size_t n, bool bigEndian)
{
    Units units;
    for (size_t i = 0; i + 1 < n; i += 2)
        units.push_back((uint16_t)(bigEndian ? p[i] << 8 | p[i + 1] : p[i + 1] << 8 | p[i]));
    return units;
}

bool StartsWith(const uint8_t *p, size_t n, const char *mark)
{
    const size_t m = strlen(mark);
    return n >= m && memcmp(p, mark, m) == 0;
}

// What AppendEncoded appends: the mark decides, is dropped, and the rest is
// converted whole.
std::string ReferenceAppend(const uint8_t *p, size_t n, int encoding)
{
    if (encoding == kPWEncodingDetect || encoding == kPWEncodingDetectUTF16) {
        if (encoding == kPWEncodingDetect && StartsWith(p, n, "\xEF\xBB\xBF"))
            encoding = kPWEncodingUTF8;
        else if (StartsWith(p, n, "\xFF\xFE"))
            encoding = kPWEncodingUTF16LEWithMark;
        else if (StartsWith(p, n, "\xFE\xFF"))
            encoding = kPWEncodingUTF16BE;
        else
            encoding = kPWEncodingUTF16LE;
    }
    switch (encoding) {
    case kPWEncodingUTF8:
        if (StartsWith(p, n, "\xEF\xBB\xBF"))
            p += 3, n -= 3;
        return std::string((const char *)p, n);
    case kPWEncodingMacRoman:
    case kPWEncodingWindows1252: {
        const Units units = DecodeAll(p, (int)n, encoding, false);
        return ReferenceEncode(units.data(), units.size());
    }
    case kPWEncodingUTF16LE:
    case kPWEncodingUTF16LEWithMark:
    case kPWEncodingUTF16BE: {
        const bool big = encoding == kPWEncodingUTF16BE;
        if (StartsWith(p, n, big ? "\xFE\xFF" : "\xFF\xFE"))
            p += 2, n -= 2;
        const Units units = UnitsOf(p, n, big);
        return ReferenceEncode(units.data(), units.size());
    }
    default:
        return std::string();
    }
}

void CheckAppendEncoded(const FuzzText &text)
{
    const uint8_t *p = (const uint8_t *)text.Data();
    for (const int encoding : {1, 2, 10, 11, 12, 13, 20, 21, 22, 0, -1}) {
        PWString s("kept ");
        s.AppendEncoded(p, text.Length(), encoding);
        const std::string expected = "kept " + ReferenceAppend(p, (size_t)text.Length(), encoding);
        FUZZ_CHECK(std::string(s.Text(), (size_t)s.Length()) == expected);
        FUZZ_CHECK(s.Text()[s.Length()] == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const FuzzText text(data, size);
    const uint8_t roomChoice = size ? data[0] : 0;
    for (const bool compose : {false, true})
        CheckDecode(text, kPWEncodingUTF8, compose, roomChoice);
    CheckDecode(text, kPWEncodingMacRoman, false, roomChoice);
    CheckDecode(text, kPWEncodingWindows1252, true, roomChoice);

    // Other codes decode nothing.
    for (const int encoding : {0, 1, 2, 13, 20, 21, 22})
        FUZZ_CHECK(PWDecodeText(data, (int)size, encoding, nullptr, 0, true) == 0);

    for (const bool big : {false, true})
        CheckEncode(UnitsOf(data, size, big), roomChoice, big);

    CheckAppendEncoded(text);
    return 0;
}
