// The source and destination maps of the raster probes, built from hex text:
// the source block holds exactly its rows (a read past them trips ASan), the
// destination sits between guard bytes that Answer checks.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "graphics/PWPixMap.h"
#include "tests/tools/pwprobe.h"

struct ProbeMaps {
    static const size_t kGuard = 16;
    PWPixMap src, dst;
    PWPalette palette;
    uint8_t *srcBlock;
    std::vector<uint8_t> dstBlock;
    size_t dstSize;

    // palHex is "-" or 256 little-endian words in hex.
    ProbeMaps(int sd, int sw, int sh, int srb, const char *srcHex, const char *palHex, int dd, int dw, int dh, int drb,
              const char *dstHex)
    {
        const std::vector<uint8_t> srcBytes = PWProbeFromHex(srcHex);
        srcBlock = (uint8_t *)malloc(srcBytes.size() + 1);
        memcpy(srcBlock, srcBytes.data(), srcBytes.size());
        const bool hasPalette = strcmp(palHex, "-") != 0;
        if (hasPalette) {
            const std::vector<uint8_t> p = PWProbeFromHex(palHex);
            memcpy(palette.entries, p.data(), sizeof palette.entries);
            palette.stamp = 77;
        }
        const std::vector<uint8_t> dstBytes = PWProbeFromHex(dstHex);
        dstSize = dstBytes.size();
        dstBlock.assign(dstSize + 2 * kGuard, 0xA5);
        memcpy(dstBlock.data() + kGuard, dstBytes.data(), dstSize);
        src = {sd, srb, sw, sh, srcBlock, hasPalette ? &palette : nullptr};
        dst = {dd, drb, dw, dh, dstBlock.data() + kGuard, nullptr};
    }
    ~ProbeMaps() { free(srcBlock); }

    // The destination bytes in hex ("-" for none), or "GUARD" when a write
    // strayed outside them.
    void Answer(FILE *out) const
    {
        for (size_t i = 0; i < kGuard; ++i) {
            if (dstBlock[i] != 0xA5 || dstBlock[kGuard + dstSize + i] != 0xA5) {
                fprintf(out, "GUARD");
                return;
            }
        }
        for (size_t i = 0; i < dstSize; ++i)
            fprintf(out, "%02x", dstBlock[kGuard + i]);
        if (dstSize == 0)
            fprintf(out, "-");
    }
};
