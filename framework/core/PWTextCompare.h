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
