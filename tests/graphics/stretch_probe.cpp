// Runs the scaling operations on maps described one per input line, for the
// Python model test. Line: op mode opacity srcDepth srcWidth srcHeight
// srcRowBytes srcHex palette dstDepth dstWidth dstHeight dstRowBytes dstHex
// srcRect dstRect, where op is stretch, stretchf, halve or flip, palette is
// "-" or 256 little-endian words in hex, and each rect is "-" or "l,t,r,b"
// (for stretchf the two corners "x1,y1,x2,y2" in floats). halve writes src
// into dst; flip works on dst with dstRect. Answers the result code and the
// destination bytes in hex, or "GUARD" when a write strayed outside them.
#include <string>

#include "graphics/PWStretchBlit.h"
#include "tests/tools/pwprobe.h"

int main(int argc, char **argv)
{
    static char op[16], srcHex[1 << 16], palHex[4096], dstHex[1 << 16], srcRectText[64], dstRectText[128];
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        const size_t kGuard = 16;
        unsigned mode;
        float opacity;
        int sd, sw, sh, srb, dd, dw, dh, drb;
        if (sscanf(line, "%15s %u %f %d %d %d %d %65535s %4095s %d %d %d %d %65535s %63s %127s", op, &mode, &opacity,
                   &sd, &sw, &sh, &srb, srcHex, palHex, &dd, &dw, &dh, &drb, dstHex, srcRectText, dstRectText) != 16) {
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
            memcpy(palette.entries, p.data(), sizeof palette.entries);
            palette.stamp = 77;
        }
        const std::vector<uint8_t> dstBytes = PWProbeFromHex(dstHex);
        std::vector<uint8_t> dstBlock(dstBytes.size() + 2 * kGuard, 0xA5);
        memcpy(dstBlock.data() + kGuard, dstBytes.data(), dstBytes.size());

        PWPixMap src = {sd, srb, sw, sh, srcBlock, hasPalette ? &palette : nullptr};
        PWPixMap dst = {dd, drb, dw, dh, dstBlock.data() + kGuard, nullptr};
        PWRect srcRect, dstRect;
        const bool hasSrcRect = sscanf(srcRectText, "%d,%d,%d,%d", &srcRect.left, &srcRect.top, &srcRect.right,
                                       &srcRect.bottom) == 4;
        const bool hasDstRect = sscanf(dstRectText, "%d,%d,%d,%d", &dstRect.left, &dstRect.top, &dstRect.right,
                                       &dstRect.bottom) == 4;
        int result = 0;
        if (!strcmp(op, "stretch")) {
            StretchBlitPixMap(&src, &dst, hasSrcRect ? &srcRect : nullptr, hasDstRect ? &dstRect : nullptr, mode,
                              opacity);
        } else if (!strcmp(op, "stretchf")) {
            PWFloatPoint a, b;
            sscanf(dstRectText, "%f,%f,%f,%f", &a.x, &a.y, &b.x, &b.y);
            StretchBlitPixMapF(&src, &dst, hasSrcRect ? &srcRect : nullptr, a, b, mode, opacity);
        } else if (!strcmp(op, "halve")) {
            HalvePixMap(&src, &dst, hasSrcRect ? &srcRect : nullptr);
        } else if (!strcmp(op, "flip")) {
            result = FlipPixMapVertically(&dst, hasDstRect ? &dstRect : nullptr);
        }
        free(srcBlock);

        for (size_t i = 0; i < kGuard; ++i) {
            if (dstBlock[i] != 0xA5 || dstBlock[kGuard + dstBytes.size() + i] != 0xA5) {
                fprintf(out, "GUARD");
                return;
            }
        }
        fprintf(out, "%d ", result);
        for (size_t i = 0; i < dstBytes.size(); ++i)
            fprintf(out, "%02x", dstBlock[kGuard + i]);
        if (dstBytes.empty())
            fprintf(out, "-");
    });
}
