// Times BlitPixMap against the plainest code that gives the same bytes:
// memcpy for a straight 32-bit copy, and simple per-pixel loops for palette
// expansion, blending and adding; in the optimised native build also against
// pixman's OVER and ADD on the same buffers. Milliseconds per call.
//   blit_bench [width height [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "bench/bench_support.h"
#include "bench/graphics/bench_images.h"
#include "graphics/PWBlit.h"

#if defined(PW_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

void Report(const char *name, double blit, double reference, const Image &a, const Image &b)
{
    BenchRow(name, blit, reference, a.bytes == b.bytes);
}

// The plain loops of the two modes, one pass over every pixel.
void PlainBlend(const Image &src, Image &dst, uint32_t s)
{
    const uint8_t *p = src.bytes.data();
    uint8_t *d = dst.bytes.data();
    const size_t pixels = src.bytes.size() / 4;
    for (size_t i = 0; i < pixels; ++i, p += 4, d += 4) {
        if (!p[3])
            continue;
        const uint32_t m = s * (p[3] + 1u), n = 65536 - m;
        d[0] = (uint8_t)((m * p[0] + n * d[0]) >> 16);
        d[1] = (uint8_t)((m * p[1] + n * d[1]) >> 16);
        d[2] = (uint8_t)((m * p[2] + n * d[2]) >> 16);
        d[3] = 255;
    }
}

void PlainAdd(const Image &src, Image &dst, uint32_t s)
{
    const uint8_t *p = src.bytes.data();
    uint8_t *d = dst.bytes.data();
    const size_t pixels = src.bytes.size() / 4;
    for (size_t i = 0; i < pixels; ++i, p += 4, d += 4) {
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = d[c] + ((s * p[c]) >> 8);
            d[c] = (uint8_t)(v > 255 ? 255 : v);
        }
    }
}

#if defined(PW_HAVE_PIXMAN)
pixman_image_t *PixmanImage(Image &img)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, img.map.width, img.map.height, (uint32_t *)img.bytes.data(),
                                    img.map.rowBytes);
}

// pixman composites premultiplied colour and also adds or blends alpha; the
// bytes differ from ours, the work per pixel is alike.
double PixmanTime(int repeats, pixman_op_t op, Image &src, Image &dst, float opacity)
{
    pixman_image_t *s = PixmanImage(src), *d = PixmanImage(dst), *mask = nullptr;
    if (opacity < 1.0f) {
        const pixman_color_t alpha = {0, 0, 0, (uint16_t)(opacity * 65535.0f)};
        mask = pixman_image_create_solid_fill(&alpha);
    }
    const int width = src.map.width, height = src.map.height;
    const double ms =
        BestMilliseconds(repeats, [&] { pixman_image_composite32(op, s, mask, d, 0, 0, 0, 0, 0, 0, width, height); });
    pixman_image_unref(s);
    pixman_image_unref(d);
    if (mask)
        pixman_image_unref(mask);
    return ms;
}
#endif

}  // namespace

int main(int argc, char **argv)
{
    const int width = argc > 2 ? atoi(argv[1]) : 1024, height = argc > 2 ? atoi(argv[2]) : 768;
    const int repeats = argc > 3 ? atoi(argv[3]) : 30;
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
    Image base(32, width, height);
    for (uint8_t &b : base.bytes)
        b = RandomByte();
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
            for (int x = 0; x < width; ++x)
                memcpy(d + 4 * x, &palette.entries[s[x]], 4);
        }
    });
    Report("copy 8 -> 32 (palette) vs loop", blit, plain, out, ref);

    // Blend and add: both sides start from the same destination and run the
    // same number of times, so their results must match.
    auto reset = [&](Image &img) { memcpy(img.bytes.data(), base.bytes.data(), base.bytes.size()); };
    struct Mode {
        const char *name;
        uint32_t mode;
        void (*plain)(const Image &, Image &, uint32_t);
#if defined(PW_HAVE_PIXMAN)
        pixman_op_t op;
        const char *opName, *difference;
#endif
    } modes[] = {
#if defined(PW_HAVE_PIXMAN)
        {"blend", kPWBlitBlend, PlainBlend, PIXMAN_OP_OVER, "OVER", "pixman: premultiplied, blends alpha"},
        {"add", kPWBlitAdd, PlainAdd, PIXMAN_OP_ADD, "ADD", "pixman: adds alpha too, scales by /255"},
#else
        {"blend", kPWBlitBlend, PlainBlend},
        {"add", kPWBlitAdd, PlainAdd},
#endif
    };
    for (float opacity : {1.0f, 0.5f}) {
        const uint32_t s = (uint32_t)PWOpacityToScale(opacity);
        for (const Mode &m : modes) {
            char name[96];
            reset(out);
            reset(ref);
            blit = BestMilliseconds(repeats, [&] { BlitPixMap(&src32.map, &out.map, nullptr, 0, 0, m.mode, opacity); });
            plain = BestMilliseconds(repeats, [&] { m.plain(src32, ref, s); });
            snprintf(name, sizeof name, "%s 32 -> 32 at %.1f vs loop", m.name, opacity);
            Report(name, blit, plain, out, ref);
#if defined(PW_HAVE_PIXMAN)
            reset(ref);
            plain = PixmanTime(repeats, m.op, src32, ref, opacity);
            snprintf(name, sizeof name, "%s 32 -> 32 at %.1f vs pixman %s", m.name, opacity, m.opName);
            BenchRow(name, blit, plain, true, m.difference);
#endif
        }
    }
    return BenchExitCode();
}
