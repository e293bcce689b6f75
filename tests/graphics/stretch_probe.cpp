// Runs the scaling operations on maps described one per input line, for the
// Python model test. Line: op mode opacity srcDepth srcWidth srcHeight
// srcRowBytes srcHex palette dstDepth dstWidth dstHeight dstRowBytes dstHex
// srcRect dstRect, where op is stretch, stretchf, halve or flip, palette is
// "-" or 256 little-endian words in hex, and each rect is "-" or "l,t,r,b"
// (for stretchf the two corners "x1,y1,x2,y2" in floats). halve writes src
// into dst; flip works on dst with dstRect. Answers the result code and the
// destination bytes in hex, or "GUARD" when a write strayed outside them.
#include "graphics/PWStretchBlit.h"
#include "tests/graphics/probe_maps.h"

int main(int argc, char **argv)
{
    static char op[16], srcHex[1 << 16], palHex[4096], dstHex[1 << 16], srcRectText[64], dstRectText[128];
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        unsigned mode;
        float opacity;
        int sd, sw, sh, srb, dd, dw, dh, drb;
        if (sscanf(line, "%15s %u %f %d %d %d %d %65535s %4095s %d %d %d %d %65535s %63s %127s", op, &mode, &opacity,
                   &sd, &sw, &sh, &srb, srcHex, palHex, &dd, &dw, &dh, &drb, dstHex, srcRectText, dstRectText) != 16) {
            fprintf(out, "BAD");
            return;
        }
        ProbeMaps maps(sd, sw, sh, srb, srcHex, palHex, dd, dw, dh, drb, dstHex);
        PWPixMap &src = maps.src, &dst = maps.dst;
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
        fprintf(out, "%d ", result);
        maps.Answer(out);
    });
}
