// Times BlitPixMap against the plainest code that gives the same bytes:
// memcpy for a straight 32-bit copy, and simple per-pixel loops for palette
// expansion, blending and adding. Prints milliseconds per call and the ratio
// blit / reference (below 1 is faster than the reference).
//   blit_bench [width height [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/bench_support.h"
#include "bench/graphics/bench_images.h"
#include "graphics/PWBlit.h"

namespace {

// Counts the reports whose results differed; any nonzero count makes the exit code 1.
int gMismatches = 0;

// Compares the whole byte vectors, so both images must have the same depth and size. A ratio below
// 1 means the blit was faster.
void Report(const char *name, double blit, double reference, const Image &a, const Image &b)
{
    const bool same = a.bytes == b.bytes;
    gMismatches += !same;
    printf("%-34s blit %8.3f ms   reference %8.3f ms   ratio %5.2f%s\n", name, blit, reference, blit / reference,
           same ? "" : "   RESULTS DIFFER");
}

}  // namespace

int main(int argc, char **argv)
{
    // Width and height are read only when both are given; a lone width argument is ignored.
    const int width = argc > 2 ? atoi(argv[1]) : 1024, height = argc > 2 ? atoi(argv[2]) : 768;
    const int repeats = argc > 3 ? atoi(argv[3]) : 30;
    // The blend and add loops below walk each buffer as one run of pixels at 4 bytes each.
    const int pixels = width * height;
    printf("%d x %d pixels, best of %d\n", width, height, repeats);

    Image src32(32, width, height), src8(8, width, height);
    for (uint8_t &b : src32.bytes)
        b = RandomByte();
    for (uint8_t &b : src8.bytes)
        b = RandomByte();
    PWPalette palette;
    for (int i = 0; i < 256; ++i)
        palette.entries[i] = (uint32_t)RandomByte() << 24 | (uint32_t)RandomByte() << 16 | RandomByte() << 8 | RandomByte();
    palette.stamp = PWNewPaletteStamp();
    src8.map.palette = &palette;
    // The fixed starting destination that blend and add restore before every run, on both sides.
    Image base(32, width, height);
    for (uint8_t &b : base.bytes)
        b = RandomByte();
    // out receives the blit results and ref the reference results; Report compares the two.
    Image out(32, width, height), ref(32, width, height);

    // 32 to 32, full opacity: a row copy.
    double blit = BestMilliseconds(repeats, [&] { BlitPixMap(&src32.map, &out.map, nullptr, 0, 0, kPWBlitCopy, 1.0f); });
    double plain = BestMilliseconds(repeats, [&] { memcpy(ref.bytes.data(), src32.bytes.data(), ref.bytes.size()); });
    Report("copy 32 -> 32 vs memcpy", blit, plain, out, ref);

    // 8 to 32 through the palette.
    blit = BestMilliseconds(repeats, [&] { BlitPixMap(&src8.map, &out.map, nullptr, 0, 0, kPWBlitCopy, 1.0f); });
    plain = BestMilliseconds(repeats, [&] {
        for (int y = 0; y < height; ++y) {
            const uint8_t *s = src8.map.RowAddress(y);
            uint8_t *d = ref.map.RowAddress(y);
            // Each 8-bit index selects a palette entry, whose 4 bytes are copied in memory order.
            for (int x = 0; x < width; ++x)
                memcpy(d + 4 * x, &palette.entries[s[x]], 4);
        }
    });
    Report("copy 8 -> 32 (palette) vs loop", blit, plain, out, ref);

    // Blend and add start from the same destination each time; the copy back
    // is timed on both sides alike.
    auto reset = [&](Image &img) { memcpy(img.bytes.data(), base.bytes.data(), base.bytes.size()); };
    for (float opacity : {1.0f, 0.5f}) {
        // The scale s feeds both reference loops, so they apply the same opacity as the blit.
        const uint32_t s = (uint32_t)PWOpacityToScale(opacity);
        blit = BestMilliseconds(repeats, [&] {
            reset(out);
            BlitPixMap(&src32.map, &out.map, nullptr, 0, 0, kPWBlitBlend, opacity);
        });
        plain = BestMilliseconds(repeats, [&] {
            reset(ref);
            const uint8_t *p = src32.bytes.data();
            uint8_t *d = ref.bytes.data();
            for (int i = 0; i < pixels; ++i, p += 4, d += 4) {
                // Fully transparent source pixels leave the destination untouched, alpha included;
                // every other pixel ends with alpha 255.
                if (!p[3])
                    continue;
                // The weights m and n sum to 65536, so the shift by 16 gives a weighted mean; with
                // m at 32768, source 200 over destination 100 gives 150.
                const uint32_t m = s * (p[3] + 1u), n = 65536 - m;
                d[0] = (uint8_t)((m * p[0] + n * d[0]) >> 16);
                d[1] = (uint8_t)((m * p[1] + n * d[1]) >> 16);
                d[2] = (uint8_t)((m * p[2] + n * d[2]) >> 16);
                d[3] = 255;
            }
        });
        char name[64];
        snprintf(name, sizeof name, "blend 32 -> 32 at %.1f vs loop", opacity);
        Report(name, blit, plain, out, ref);

        blit = BestMilliseconds(repeats, [&] {
            reset(out);
            BlitPixMap(&src32.map, &out.map, nullptr, 0, 0, kPWBlitAdd, opacity);
        });
        plain = BestMilliseconds(repeats, [&] {
            reset(ref);
            const uint8_t *p = src32.bytes.data();
            uint8_t *d = ref.bytes.data();
            for (int i = 0; i < pixels; ++i, p += 4, d += 4) {
                for (int c = 0; c < 3; ++c) {
                    // The source channel is scaled by s / 256 and the sum clamped: a scaled 100
                    // plus a destination of 200 gives 300, stored as 255. The alpha byte (c = 3)
                    // is left alone.
                    const uint32_t v = d[c] + ((s * p[c]) >> 8);
                    d[c] = (uint8_t)(v > 255 ? 255 : v);
                }
            }
        });
        snprintf(name, sizeof name, "add 32 -> 32 at %.1f vs loop", opacity);
        Report(name, blit, plain, out, ref);
    }
    // Fails the run if any blit differed from its reference, whatever the timings.
    return gMismatches ? 1 : 0;
}
