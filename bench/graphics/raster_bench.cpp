// Times the scaling blits, the halving and wide lines against plain code of
// the same job: a bilinear loop that works out every sample on its own,
// memcpy of the halving's source bytes (the halving's bytes checked once
// against the scalar rows first), and FillPixMapRect of as many pixels as the
// lines cover. Prints milliseconds per call and the ratio ours /
// reference (below 1 is faster than the reference).
//   raster_bench [repeats]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/bench_support.h"
#include "bench/graphics/bench_images.h"
#include "graphics/PWBlitRows.h"
#include "graphics/PWLineDrawing.h"
#include "graphics/PWStretchBlit.h"

namespace {

void Report(const char *name, double ours, double reference, bool same = true)
{
    BenchRow(name, ours, reference, same);
}

// One axis of samples, as plainly as it can be written.
void PlainPosition(int64_t i, int64_t n, int64_t w, int64_t *index, int64_t *next, uint32_t *fraction)
{
    const int64_t g = n < w ? 2048 - n * 2048 / w : 0;
    const int64_t position = g + i * ((w * 2048 - 2 * g - 2048) / (n - 1));
    *index = position >> 11;
    *next = *index + 1 < w ? *index + 1 : *index;
    *fraction = (uint32_t)(position & 0x7FF);
}

// 32-bit bilinear at full opacity, every sample found afresh.
void PlainBilinear(const PWPixMap &src, PWPixMap &dst)
{
    for (int y = 0; y < dst.height; ++y) {
        int64_t r0, r1;
        uint32_t fy;
        PlainPosition(y, dst.height, src.height, &r0, &r1, &fy);
        for (int x = 0; x < dst.width; ++x) {
            int64_t c0, c1;
            uint32_t fx;
            PlainPosition(x, dst.width, src.width, &c0, &c1, &fx);
            const uint8_t *p00 = src.PixelAddress((int32_t)c0, (int32_t)r0), *p01 = src.PixelAddress((int32_t)c1, (int32_t)r0);
            const uint8_t *p10 = src.PixelAddress((int32_t)c0, (int32_t)r1), *p11 = src.PixelAddress((int32_t)c1, (int32_t)r1);
            uint8_t *d = dst.PixelAddress(x, y);
            for (int k = 0; k < 4; ++k) {
                const uint32_t top = (2048 - fx) * p00[k] + fx * p01[k];
                const uint32_t bottom = (2048 - fx) * p10[k] + fx * p11[k];
                d[k] = (uint8_t)(((2048 - fy) * top + fy * bottom) >> 22);
            }
        }
    }
}

// The whole of src halved into dst by the scalar rows; at 8 bits, where
// there is no other set, by the plain average of each 2 x 2 block.
void ScalarHalve(const PWPixMap &src, PWPixMap &dst)
{
    for (int y = 0; y < dst.height; ++y) {
        const uint8_t *upper = src.RowAddress(2 * y), *lower = src.RowAddress(2 * y + 1);
        uint8_t *d = dst.RowAddress(y);
        if (src.depth == 24)
            kPWBlitScalarRows.halve24(upper, lower, d, dst.width);
        else if (src.depth == 32)
            kPWBlitScalarRows.halve32(upper, lower, d, dst.width);
        else
            for (int x = 0; x < dst.width; ++x)
                d[x] = (uint8_t)((upper[2 * x] + upper[2 * x + 1] + lower[2 * x] + lower[2 * x + 1]) >> 2);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? atoi(argv[1]) : 20;
    printf("best of %d\n", repeats);

    // Up: 320 x 200 to 1280 x 800, the same bytes both ways.
    {
        Image src(32, 320, 200), ours(32, 1280, 800), ref(32, 1280, 800);
        for (uint8_t &b : src.bytes)
            b = RandomByte();
        const double a = BestMilliseconds(repeats, [&] {
            StretchBlitPixMap(&src.map, &ours.map, nullptr, nullptr, kPWBlitCopy, 1.0f);
        });
        const double b = BestMilliseconds(repeats, [&] { PlainBilinear(src.map, ref.map); });
        Report("stretch 320x200 -> 1280x800 vs bilinear loop", a, b, ours.bytes == ref.bytes);
    }
    // Down: 1920 x 1080 to 256 x 144; ours halves first, so it reads every
    // source pixel where the loop skips most.
    {
        Image src(32, 1920, 1080), ours(32, 256, 144), ref(32, 256, 144);
        for (uint8_t &b : src.bytes)
            b = RandomByte();
        const double a = BestMilliseconds(repeats, [&] {
            StretchBlitPixMap(&src.map, &ours.map, nullptr, nullptr, kPWBlitCopy, 1.0f);
        });
        const double b = BestMilliseconds(repeats, [&] { PlainBilinear(src.map, ref.map); });
        Report("stretch 1920x1080 -> 256x144 vs bilinear loop", a, b);
    }
    // Halving against copying the bytes it reads, once checked against the
    // scalar rows (where SSE2 rows halve, they must give the same bytes).
    for (int depth : {8, 24, 32}) {
        Image src(depth, 1920, 1080), half(depth, 960, 540), scalar(depth, 960, 540);
        std::vector<uint8_t> copy(src.bytes.size());
        for (uint8_t &b : src.bytes)
            b = RandomByte();
        HalvePixMap(&src.map, &half.map, nullptr);
        ScalarHalve(src.map, scalar.map);
        const bool same = half.bytes == scalar.bytes;
        const double a = BestMilliseconds(repeats, [&] { HalvePixMap(&src.map, &half.map, nullptr); });
        const double b = BestMilliseconds(repeats, [&] { memcpy(copy.data(), src.bytes.data(), copy.size()); });
        char name[64];
        snprintf(name, sizeof name, "halve 1920x1080 at %d bits vs memcpy", depth);
        Report(name, a, b, same);
    }
    // Wide lines against filling the same number of pixels in rectangles.
    for (double width : {2.5, 8.0, 24.0}) {
        Image canvas(32, 1024, 768), filled(32, 1024, 768);
        std::vector<PWLineVertex> vertices;
        double area = 0;
        for (int i = 0; i < 64; ++i) {
            const double angle = i * 0.37;
            const int x0 = 512 + (int)(300 * cos(angle)), y0 = 384 + (int)(300 * sin(angle));
            const int x1 = 512 - (int)(300 * cos(angle)), y1 = 384 - (int)(300 * sin(angle));
            const PWColor32 c = {RandomByte(), RandomByte(), RandomByte(), 255};
            vertices.push_back({(int16_t)x0, (int16_t)y0, c, (uint16_t)(width * 256)});
            vertices.push_back({(int16_t)x1, (int16_t)y1, c, (uint16_t)(width * 256)});
            area += width * hypot(x1 - x0, y1 - y0);
        }
        const double a = BestMilliseconds(repeats, [&] {
            for (size_t i = 0; i < vertices.size(); i += 2)
                DrawWideLines(&canvas.map, nullptr, kPWLineRoundEnds, 2, &vertices[i], sizeof(PWLineVertex));
        });
        // Rectangles as wide as the lines are long, as many as make the area.
        const int rows = (int)(area / 600);
        const double b = BestMilliseconds(repeats, [&] {
            for (int i = 0; i < rows; ++i) {
                const PWColor32 c = {(uint8_t)i, 1, 2, 255};
                const PWRect r = {212, i % 768, 812, i % 768 + 1};
                FillPixMapRect(&filled.map, &c, &r);
            }
        });
        char name[64];
        snprintf(name, sizeof name, "64 lines %.1f px wide vs fill of their area", width);
        Report(name, a, b);
    }
    return BenchExitCode();
}
