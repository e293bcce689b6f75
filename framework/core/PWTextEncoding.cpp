/*
 * Converts between byte encodings and UTF-16. UTF-8 and two single-byte code pages decode into
 * UTF-16 units, UTF-16 encodes back to UTF-8, and PWString gets appenders built on both
 * directions. The file-local templates DecodeUTF8, DecodeCodePage and Encode do the work for
 * either unit type (uint16_t, and wchar_t on Windows), and the exported functions only forward to
 * them. All of them share one output rule: room 0 counts without writing, so AppendUnits can size
 * the string in one pass and fill it in a second. AppendEncoded first resolves and strips
 * byte-order marks, then sends each encoding down its own path.
 */
#include "framework/core/PWTextEncoding.h"

#include <string.h>

#include "framework/core/PWString.h"

namespace {

// Bytes 0x80-0xFF of Mac OS Roman, the published table in its current form
// (0xDB is the euro sign, 0xF0 the Apple logo in the private use area).
const uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Bytes 0x80-0xFF of Windows-1252, the published table; the five bytes it
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the code points of the
// same value.
const uint16_t kWindows1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// The composition table: for each combining mark the base letters that
// combine with it and, in the same order, their canonical compositions.
struct Composition {
    // The combining mark this row serves; each mark has exactly one row, and PWComposeMark stops
    // at the first row that matches.
    uint16_t mark;
    // Base letters as a C string, so strchr can search it; a letter's position here indexes
    // composed.
    const char *bases;
    // Sized by the longest bases string, which is the 18 letters of the U+0301 row; shorter rows
    // leave their trailing entries zero.
    uint16_t composed[18];
};

const Composition kCompositions[] = {
    {0x0300, "AaEeIiOoUuNn", {0x00C0, 0x00E0, 0x00C8, 0x00E8, 0x00CC, 0x00EC, 0x00D2, 0x00F2, 0x00D9, 0x00F9,
                              0x01F8, 0x01F9}},
    {0x0301, "AaEeIiOoUuYyCcSsNn", {0x00C1, 0x00E1, 0x00C9, 0x00E9, 0x00CD, 0x00ED, 0x00D3, 0x00F3, 0x00DA,
                                    0x00FA, 0x00DD, 0x00FD, 0x0106, 0x0107, 0x015A, 0x015B, 0x0143, 0x0144}},
    {0x0302, "AaEeIiOoUuYyCcSs", {0x00C2, 0x00E2, 0x00CA, 0x00EA, 0x00CE, 0x00EE, 0x00D4, 0x00F4, 0x00DB, 0x00FB,
                                  0x0176, 0x0177, 0x0108, 0x0109, 0x015C, 0x015D}},
    {0x0303, "AaIiOoUuNn", {0x00C3, 0x00E3, 0x0128, 0x0129, 0x00D5, 0x00F5, 0x0168, 0x0169, 0x00D1, 0x00F1}},
    {0x0304, "AaEeIiOoUuYy", {0x0100, 0x0101, 0x0112, 0x0113, 0x012A, 0x012B, 0x014C, 0x014D, 0x016A, 0x016B,
                              0x0232, 0x0233}},
    {0x0306, "AaEeIiOoUu", {0x0102, 0x0103, 0x0114, 0x0115, 0x012C, 0x012D, 0x014E, 0x014F, 0x016C, 0x016D}},
    {0x0307, "AaEeIOoCc", {0x0226, 0x0227, 0x0116, 0x0117, 0x0130, 0x022E, 0x022F, 0x010A, 0x010B}},
    {0x0308, "AaEeIiOoUuYy", {0x00C4, 0x00E4, 0x00CB, 0x00EB, 0x00CF, 0x00EF, 0x00D6, 0x00F6, 0x00DC, 0x00FC,
                              0x0178, 0x00FF}},
    {0x030A, "AaUu", {0x00C5, 0x00E5, 0x016E, 0x016F}},
    {0x030C, "AaEeIiOoUuCcSsNn", {0x01CD, 0x01CE, 0x011A, 0x011B, 0x01CF, 0x01D0, 0x01D1, 0x01D2, 0x01D3, 0x01D4,
                                  0x010C, 0x010D, 0x0160, 0x0161, 0x0147, 0x0148}},
    {0x0327, "EeCcSsNn", {0x0228, 0x0229, 0x00C7, 0x00E7, 0x015E, 0x015F, 0x0145, 0x0146}},
};

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// A template so the same loop writes uint16_t or wchar_t. previous holds the last unit produced,
// so a following combining mark can be folded into it.
template <typename Unit>
int DecodeUTF8(const unsigned char *p, int n, Unit *out, int room, bool compose)
{
    int produced = 0;
    uint16_t previous = 0;
    int i = 0;
    for (;;) {
        if (n >= 0 ? i >= n : p[i] == 0)
            break;
        const unsigned char c = p[i];
        uint32_t v;
        if (c < 0x80) {
            v = c;
            ++i;
        } else {
            // Continuation bytes that start nothing, and F5-FF, are skipped.
            if (c < 0xC0 || c > 0xF4) {
                ++i;
                continue;
            }
            // The lead byte sets how many continuation bytes follow: C0-DF takes 1, E0-EF takes 2,
            // F0-F4 takes 3.
            const int need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
            // Keeps only the payload bits of the lead byte. E2 82 AC, for example, starts from
            // 0x2, becomes 0x82 after the first continuation and 0x20AC after the second.
            v = c & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
            bool valid = true;
            // Byte by byte: with count -1 nothing past the NUL is read.
            for (int k = 1; k <= need; ++k) {
                if ((n >= 0 && i + k >= n) || !IsContinuation(p[i + k])) {
                    valid = false;
                    break;
                }
                v = (v << 6) | (p[i + k] & 0x3F);
            }
            if (valid) {
                // Over-long forms, encoded surrogates and values past U+10FFFF
                // are invalid like any other bad sequence.
                if (need == 1)
                    valid = v >= 0x80;
                else if (need == 2)
                    valid = v >= 0x800 && (v < 0xD800 || v > 0xDFFF);
                else
                    valid = v >= 0x10000 && v <= 0x10FFFF;
            }
            if (!valid) {
                // Only the lead byte is skipped, so the bytes after it are read again. E2 41
                // yields 'A', and C0 AF yields nothing because AF is then a stray continuation
                // byte.
                ++i;
                continue;
            }
            i += need + 1;
        }
        // previous is left unchanged, so a mark after U+FEFF still folds into the unit before it.
        if (v == 0xFEFF)
            continue;
        // produced > 0 guarantees that out[produced - 1] exists. A composed result is never folded
        // again because PWComposeMark rejects bases of 0x80 and above.
        if (compose && v >= 0x300 && v <= 0x36F && produced > 0) {
            const uint16_t composed = PWComposeMark(previous, (uint16_t)v);
            if (composed) {
                previous = composed;
                // In counting mode nothing is written, but produced is not incremented either, so
                // the count matches what a writing pass would return.
                if (room > 0)
                    out[produced - 1] = (Unit)composed;
                continue;
            }
        }
        if (v > 0xFFFF) {
            // With a positive room, break ends the whole decode and not just this character, so
            // the result always equals the units actually written.
            if (room > 0 && produced + 2 > room)
                break;
            // U+1F600 gives high 0xD800 + (0xF600 >> 10) = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
            const uint16_t high = (uint16_t)(0xD800 + ((v - 0x10000) >> 10));
            const uint16_t low = (uint16_t)(0xDC00 + (v & 0x3FF));
            if (room > 0) {
                out[produced] = (Unit)high;
                out[produced + 1] = (Unit)low;
            }
            produced += 2;
            // A low surrogate is 0x80 or above, so a mark that follows a supplementary character
            // is never folded.
            previous = low;
        } else {
            if (room > 0 && produced + 1 > room)
                break;
            if (room > 0)
                out[produced] = (Unit)v;
            ++produced;
            previous = (uint16_t)v;
        }
    }
    return produced;
}

// Bytes below 0x80 pass through unchanged, and higher bytes index table at c - 0x80. Each byte
// yields exactly one unit, so the loop can stop as soon as produced reaches room.
template <typename Unit>
int DecodeCodePage(const unsigned char *p, int n, const uint16_t *table, Unit *out, int room)
{
    int produced = 0;
    for (int i = 0; n >= 0 ? i < n : p[i] != 0; ++i) {
        if (room > 0 && produced >= room)
            break;
        const unsigned char c = p[i];
        if (room > 0)
            out[produced] = (Unit)(c < 0x80 ? c : table[c - 0x80]);
        ++produced;
    }
    return produced;
}

// Checks the output contract and the byte pointer once, then dispatches on the encoding. Any
// encoding other than the three decodable ones gives 0.
template <typename Unit>
int Decode(const void *bytes, int count, int encoding, Unit *out, int room, bool compose)
{
    if (room < 0 || (!out && room > 0) || !bytes)
        return 0;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    switch (encoding) {
    case kPWEncodingUTF8: return DecodeUTF8(p, count, out, room, compose);
    case kPWEncodingMacRoman: return DecodeCodePage(p, count, kMacRoman, out, room);
    case kPWEncodingWindows1252: return DecodeCodePage(p, count, kWindows1252, out, room);
    default: return 0;
    }
}

// Writes bytes while the room lasts; with room 0 only counts.
struct ByteSink {
    // Destination, which is only touched while room is positive.
    char *out;
    int room;
    // Bytes accepted so far; when room is positive it stops at room, because Put refuses further
    // bytes.
    int total;
    // False once a positive room is full.
    bool Put(unsigned char b)
    {
        if (room > 0) {
            if (total >= room)
                return false;
            out[total] = (char)b;
        }
        ++total;
        return true;
    }
};

// A template so uint16_t and wchar_t input share one path. The Put chains stop at the first byte
// that does not fit, and the loop then ends.
template <typename Unit>
int Encode(const Unit *units, int count, char *out, int room, bool mark)
{
    if (room < 0 || (!out && room > 0))
        return 0;
    ByteSink sink{out, room, 0};
    // The mark is written before anything else, and a room below 3 ends the call with just the
    // mark bytes that fit.
    if (mark && !(sink.Put(0xEF) && sink.Put(0xBB) && sink.Put(0xBF)))
        return sink.total;
    // A null units pointer is not an error: the result is the mark alone, or 0 without it.
    if (!units)
        return sink.total;
    // With a count of -1, a zero unit ends the text, and so does the unit after a high surrogate
    // when ended(i + 1) is checked.
    auto ended = [&](int i) { return count >= 0 ? i >= count : units[i] == 0; };
    for (int i = 0; !ended(i); ++i) {
        // Going through uint16_t gives a wchar_t unit the same value as a uint16_t one.
        const uint32_t u = (uint16_t)units[i];
        uint32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (ended(i + 1))
                break;
            const uint32_t low = (uint16_t)units[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                continue;  // dropped; the next unit is converted on its own
            // 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as
            // F0 9F 98 80.
            cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            // Consumes the low surrogate that was just paired.
            ++i;
        }
        bool ok;
        if (cp < 0x80) {
            ok = sink.Put((unsigned char)cp);
        } else if (cp < 0x800) {
            ok = sink.Put((unsigned char)(0xC0 | (cp >> 6))) && sink.Put((unsigned char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            ok = sink.Put((unsigned char)(0xE0 | (cp >> 12))) && sink.Put((unsigned char)(0x80 | ((cp >> 6) & 0x3F))) &&
                 sink.Put((unsigned char)(0x80 | (cp & 0x3F)));
        } else {
            ok = sink.Put((unsigned char)(0xF0 | (cp >> 18))) && sink.Put((unsigned char)(0x80 | ((cp >> 12) & 0x3F))) &&
                 sink.Put((unsigned char)(0x80 | ((cp >> 6) & 0x3F))) && sink.Put((unsigned char)(0x80 | (cp & 0x3F)));
        }
        if (!ok)
            break;
    }
    return sink.total;
}

// Takes two passes over the same units: a counting pass sizes the string, then the real pass
// encodes straight into the new tail.
template <typename Unit>
int AppendUnits(PWString *s, const Unit *units, int count)
{
    const int n = Encode(units, count, nullptr, 0, false);
    if (n <= 0)
        return 0;
    const int old = s->Length();
    s->Put(nullptr, n, false);  // a private block with n more bytes
    // If the string did not grow by exactly n, nothing is encoded and 0 is returned.
    if (s->Length() != old + n)
        return 0;
    // room is exactly n here, so this pass writes the n bytes just counted.
    Encode(units, count, s->GetWritableText() + old, n, false);
    return n;
}

}  // namespace

// Only ASCII bases can compose, so a character that is already precomposed never folds a second
// mark.
uint16_t PWComposeMark(uint16_t base, uint16_t mark)
{
    if (base >= 0x80)
        return 0;
    for (const Composition &c : kCompositions) {
        if (c.mark != mark)
            continue;
        const char *hit = strchr(c.bases, (char)base);
        // strchr also finds the terminating NUL, so base 0 would match one past the last letter;
        // the base check returns 0 in that case. For 'e' with U+0301, hit is index 3 of
        // "AaEeIi...", which gives 0x00E9.
        return (hit && base) ? c.composed[hit - c.bases] : 0;
    }
    return 0;
}

int PWDecodeText(const void *bytes, int count, int encoding, uint16_t *out, int room, bool compose)
{
    return Decode(bytes, count, encoding, out, room, compose);
}

int PWEncodeUTF8(const uint16_t *units, int count, char *out, int room, bool mark)
{
    return Encode(units, count, out, room, mark);
}

#if defined(_WIN32)
// The Windows overloads take wchar_t and run the same templates as the uint16_t versions.
int PWDecodeText(const void *bytes, int count, int encoding, wchar_t *out, int room, bool compose)
{
    return Decode(bytes, count, encoding, out, room, compose);
}

int PWEncodeUTF8(const wchar_t *units, int count, char *out, int room, bool mark)
{
    return Encode(units, count, out, room, mark);
}

int PWString::AppendUTF16(const wchar_t *units, int count) { return AppendUnits(this, units, count); }
#endif

int PWString::AppendUTF16(const uint16_t *units, int count) { return AppendUnits(this, units, count); }

// Returns the units written, not counting the terminating zero.
int PWString::CopyToUTF16(uint16_t *buffer, int n) const
{
    if (!buffer || n <= 0)
        return 0;
    // A room of 0 would only count.
    const int units = n > 1 ? PWDecodeText(Text(), Length(), kPWEncodingUTF8, buffer, n - 1, true) : 0;
    // units is at most n - 1, so the terminator always fits; with n = 1 the buffer receives only
    // the terminator.
    buffer[units] = 0;
    return units;
}

void PWString::AppendEncoded(const void *bytes, int n, int encoding)
{
    if (!bytes || n <= 0)
        return;
    // A byte pointer lets the marks be tested and stepped past.
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    // 1. Detection by the byte-order mark.
    if (encoding == kPWEncodingDetect || encoding == kPWEncodingDetectUTF16) {
        // The UTF-8 mark is only tried for kPWEncodingDetect. After that, FF FE is checked before
        // FE FF, and anything else falls back to little-endian without a mark.
        if (encoding == kPWEncodingDetect && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
            encoding = kPWEncodingUTF8;
        else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE)
            encoding = kPWEncodingUTF16LEWithMark;
        else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF)
            encoding = kPWEncodingUTF16BE;
        else
            encoding = kPWEncodingUTF16LE;
    }
    // 2. Marks are dropped.
    if (encoding == kPWEncodingUTF8 && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        // Marks are removed for explicitly named encodings too, not only for detected ones.
        p += 3;
        n -= 3;
    } else if ((encoding == kPWEncodingUTF16LE || encoding == kPWEncodingUTF16LEWithMark) && n >= 2 &&
               p[0] == 0xFF && p[1] == 0xFE) {
        p += 2;
        n -= 2;
    } else if (encoding == kPWEncodingUTF16BE && n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        p += 2;
        n -= 2;
    }
    switch (encoding) {
    case kPWEncodingUTF8:
        // UTF-8 bytes go to Append as they are, with no decoding on this path.
        Append(reinterpret_cast<const char *>(p), n);
        break;
    case kPWEncodingMacRoman:
    case kPWEncodingWindows1252: {
        // One unit per byte, in chunks of up to 256 units.
        uint16_t chunk[256] = {};
        // Each chunk of up to 256 bytes yields exactly that many units. Composition is off,
        // because no combining marks arise from these tables.
        for (int at = 0; at < n; at += 256) {
            const int k = n - at < 256 ? n - at : 256;
            const int units = PWDecodeText(p + at, k, encoding, chunk, 256, false);
            AppendUTF16(chunk, units);
        }
        break;
    }
    case kPWEncodingUTF16LE:
    case kPWEncodingUTF16BE:
    case kPWEncodingUTF16LEWithMark: {
        // The units are assembled from the bytes, which holds for any
        // alignment and byte order (big-endian pairs are swapped on the way),
        // and appended in chunks; a high surrogate that ends a chunk is
        // carried into the next one, so pairs convert as in one piece.
        const int count = n / 2;
        const bool big = encoding == kPWEncodingUTF16BE;
        // Holds 128 assembled units plus one spare slot, since the fill stops at 128.
        uint16_t units[129] = {};
        int have = 0;
        for (int k = 0; k < count;) {
            while (have < 128 && k < count) {
                const unsigned a = p[2 * k], b = p[2 * k + 1];
                units[have++] = (uint16_t)(big ? (a << 8) | b : (b << 8) | a);
                ++k;
            }
            // There is only something to carry if more units follow. A high surrogate in the last
            // unit of all is passed on, and Encode then ends the conversion there.
            const bool carry = k < count && units[have - 1] >= 0xD800 && units[have - 1] <= 0xDBFF;
            AppendUTF16(units, carry ? have - 1 : have);
            // The held high surrogate moves to the front, so the next chunk starts with it. With
            // 200 units and a high surrogate at index 127, for example, 127 units are appended
            // first and 73 after that.
            if (carry)
                units[0] = units[have - 1];
            have = carry ? 1 : 0;
        }
        break;
    }
    default:
        break;  // 13-19 and any others append nothing
    }
}
