// Runs BlitPixMap on maps described one per input line, for the Python model
// test. Line: mode opacity srcDepth srcWidth srcHeight srcRowBytes srcHex
// palette dstDepth dstWidth dstHeight dstRowBytes dstHex rect dx dy, where
// palette is "-" or 256 little-endian words in hex and rect is "-" or
// "l,t,r,b". Answers the destination bytes in hex, or "GUARD" when a write
// strayed outside them.
#include "graphics/PWBlit.h"
#include "tests/graphics/probe_maps.h"

int main(int argc, char **argv)
{
    static char srcHex[1 << 14], palHex[4096], dstHex[1 << 14], rectText[64];
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        unsigned mode;
        float opacity;
        int sd, sw, sh, srb, dd, dw, dh, drb, dx, dy;
        if (sscanf(line, "%u %f %d %d %d %d %16383s %4095s %d %d %d %d %16383s %63s %d %d", &mode, &opacity, &sd, &sw,
                   &sh, &srb, srcHex, palHex, &dd, &dw, &dh, &drb, dstHex, rectText, &dx, &dy) != 16) {
            fprintf(out, "BAD");
            return;
        }
        ProbeMaps maps(sd, sw, sh, srb, srcHex, palHex, dd, dw, dh, drb, dstHex);
        PWRect rect;
        const bool hasRect = sscanf(rectText, "%d,%d,%d,%d", &rect.left, &rect.top, &rect.right, &rect.bottom) == 4;
        BlitPixMap(&maps.src, &maps.dst, hasRect ? &rect : nullptr, dx, dy, mode, opacity);
        maps.Answer(out);
    });
}
