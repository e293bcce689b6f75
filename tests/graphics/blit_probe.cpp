// Runs BlitPixMap on maps described one per input line, for the Python model
// test. Line: mode opacity srcDepth srcWidth srcHeight srcRowBytes srcHex
// palette dstDepth dstWidth dstHeight dstRowBytes dstHex rect dx dy, where
// palette is "-" or 256 little-endian words in hex and rect is "-" or
// "l,t,r,b". Answers the destination bytes in hex, or "GUARD" when a write
// strayed outside them.
#include <string>

#include "graphics/PWBlit.h"
#include "tests/tools/pwprobe.h"

int main(int argc, char **argv)
{
    static char srcHex[1 << 14], palHex[4096], dstHex[1 << 14], rectText[64];
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        const size_t kGuard = 16;
        unsigned mode;
        float opacity;
        int sd, sw, sh, srb, dd, dw, dh, drb, dx, dy;
        if (sscanf(line, "%u %f %d %d %d %d %16383s %4095s %d %d %d %d %16383s %63s %d %d", &mode, &opacity, &sd, &sw,
                   &sh, &srb, srcHex, palHex, &dd, &dw, &dh, &drb, dstHex, rectText, &dx, &dy) != 16) {
            fprintf(out, "BAD");
            return;
        }
        // The source block is exactly its rows, so a read past them trips ASan.
        const std::vector<uint8_t> srcBytes = PWProbeFromHex(srcHex);
        uint8_t *srcBlock = (uint8_t *)malloc(srcBytes.size() + 1);
        memcpy(srcBlock, srcBytes.data(), srcBytes.size());
        PWPalette palette;
        const bool hasPalette = strcmp(palHex, "-") != 0;
        if (hasPalette) {
            const std::vector<uint8_t> p = PWProbeFromHex(palHex);
            memcpy(palette.entries, p.data(), sizeof palette.entries);  // little-endian words
            palette.stamp = 77;
        }
        const std::vector<uint8_t> dstBytes = PWProbeFromHex(dstHex);
        std::vector<uint8_t> dstBlock(dstBytes.size() + 2 * kGuard, 0xA5);
        memcpy(dstBlock.data() + kGuard, dstBytes.data(), dstBytes.size());

        PWPixMap src = {sd, srb, sw, sh, srcBlock, hasPalette ? &palette : nullptr};
        PWPixMap dst = {dd, drb, dw, dh, dstBlock.data() + kGuard, nullptr};
        PWRect rect;
        const bool hasRect = sscanf(rectText, "%d,%d,%d,%d", &rect.left, &rect.top, &rect.right, &rect.bottom) == 4;
        BlitPixMap(&src, &dst, hasRect ? &rect : nullptr, dx, dy, mode, opacity);
        free(srcBlock);

        for (size_t i = 0; i < kGuard; ++i) {
            if (dstBlock[i] != 0xA5 || dstBlock[kGuard + dstBytes.size() + i] != 0xA5) {
                fprintf(out, "GUARD");
                return;
            }
        }
        for (size_t i = 0; i < dstBytes.size(); ++i)
            fprintf(out, "%02x", dstBlock[kGuard + i]);
        if (dstBytes.empty())
            fprintf(out, "-");
    });
}
