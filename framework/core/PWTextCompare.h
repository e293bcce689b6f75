// The comparison under PWCompareText, inline for the loops that compare
// many times (sorted lookups); lengths are already measured.
#pragma once

#include <stdint.h>
#include <string.h>

#include "framework/core/PWTextHelpers.h"

inline int PWSignedByte(unsigned char c) { return (int)(signed char)c; }

inline int PWCompareCountedText(const char *a, int lengthA, const char *b, int lengthB, bool caseSensitive)
{
    const int common = lengthA < lengthB ? lengthA : lengthB;
    const unsigned char *pa = (const unsigned char *)a, *pb = (const unsigned char *)b;
    int i = 0;
    for (;;) {
        // Equal words are equal in any case; bytes are looked at only from
        // the first word that differs.
        while (i + 8 <= common) {
            uint64_t wa, wb;
            memcpy(&wa, pa + i, 8);
            memcpy(&wb, pb + i, 8);
            if (wa == wb) {
                i += 8;
                continue;
            }
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            if (caseSensitive) {
                // The lowest differing bit lies in the first differing byte.
                const int at = i + __builtin_ctzll(wa ^ wb) / 8;
                return PWSignedByte(pa[at]) - PWSignedByte(pb[at]);
            }
#endif
            break;
        }
        const int end = i + 8 < common ? i + 8 : common;
        if (i == end)
            return lengthA - lengthB;
        for (; i < end; ++i) {
            unsigned char ca = pa[i], cb = pb[i];
            if (ca == cb)
                continue;
            if (!caseSensitive) {
                ca = PWFoldCase(ca);
                cb = PWFoldCase(cb);
                if (ca == cb)
                    continue;
            }
            return PWSignedByte(ca) - PWSignedByte(cb);
        }
    }
}

// PWHashText of a measured text, inline for the hash tables' key objects.
template <bool kFold> inline uint32_t PWHashBytes(const unsigned char *p, int length)
{
    auto byte = [p](int i) -> uint32_t { return kFold ? PWFoldCase(p[i]) : p[i]; };
    uint32_t h = 311;
    int i = 0;
    for (; i + 4 <= length; i += 4)
        h = h * 1011839u + byte(i) + 23u * byte(i + 1) + 943u * byte(i + 2) + 27347u * byte(i + 3);
    switch (length - i) {
    case 3:
        h = h * 39u + byte(i + 2);
        h = h * 31u + byte(i + 1);
        h = h * 23u + byte(i);
        break;
    case 2:
        h = h * 31u + byte(i + 1);
        h = h * 23u + byte(i);
        break;
    case 1:
        h = h * 23u + byte(i);
        break;
    }
    return h;
}

inline uint32_t PWHashCountedText(const char *text, int length, bool caseSensitive)
{
    if (!text || length < 1)
        return 311;
    const unsigned char *p = (const unsigned char *)text;
    return caseSensitive ? PWHashBytes<false>(p, length) : PWHashBytes<true>(p, length);
}
