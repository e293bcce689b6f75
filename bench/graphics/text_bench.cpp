// Times the byte blur against a plain separable integer loop with the same
// kernel (the results must match), the fixed-point functions against the C
// library's float forms, and (Windows) a glowing DrawString against a plain
// opaque one of the same text.
//   text_bench [repeats]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "bench/bench_gaussian_kernel.h"
#include "bench/bench_support.h"
#include "framework/signal/PWSignalKernels.h"
#include "graphics/PWFixedPoint.h"

#if defined(_WIN32)
#include "graphics/PWDIBImage.h"
#include "graphics/PWFont.h"
#endif

namespace {

// Results of the timed loops are stored here, so the compiler cannot drop the loops as unused.
volatile int64_t gSink;

// Any value outside 0..255, negative ones included, becomes 255.
uint8_t Clamp(int64_t v) { return (uint8_t)(v < 0 || v > 255 ? 255 : v); }

// One pass, straightforward: every tap tested against the ends.
void PlainPass(const std::vector<int32_t> &k, int n, const uint8_t *s, int ss, uint8_t *d, int ds)
{
    // The kernel holds 2h + 1 taps centred on sample i.
    const int h = (int)k.size() / 2;
    for (int i = 0; i < n; ++i) {
        int32_t sum = 0, weights = 0;
        bool inside = true;
        for (int t = -h; t <= h; ++t) {
            const int j = i + t;
            if (j < 0 || j >= n) {
                inside = false;
                continue;
            }
            sum += k[t + h] * s[j * ss];
            weights += k[t + h];
        }
        // With every tap inside, the >> 8 treats the whole kernel as summing to 256. Near an end,
        // the taps that fall outside are skipped and the sum is divided by the weights that
        // remain. For a kernel {64, 128, 64} at i = 0, that is (128 * s0 + 64 * s1) / 192. A
        // negative edge sum gives 255, and a zero weight total gives 0.
        d[i * ds] = inside ? Clamp(sum >> 8) : weights ? (sum < 0 ? 255 : Clamp(sum / weights)) : 0;
    }
}

// Rows first from src into tmp, then columns from tmp into dst with stride w, so each output byte
// sees both passes.
void PlainBlur(const std::vector<int32_t> &k, int w, int h, const uint8_t *src, uint8_t *tmp, uint8_t *dst)
{
    for (int y = 0; y < h; ++y)
        PlainPass(k, w, src + y * w, 1, tmp + y * w, 1);
    for (int x = 0; x < w; ++x)
        PlainPass(k, h, tmp + x, w, dst + x, w);
}

void Ratio(const char *name, double ours, double reference, bool same = true) { BenchRow(name, ours, reference, same); }

}  // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? atoi(argv[1]) : 30;
    printf("best of %d\n", repeats);

    const int w = 512, h = 64;
    std::vector<uint8_t> coverage((size_t)w * h), ours(coverage.size()), plain(coverage.size()), tmp(coverage.size());
    uint32_t seed = 99;
    for (uint8_t &b : coverage) {
        seed = seed * 1103515245u + 12345u;
        // The top byte of each seed picks the value: below 100 gives 255, 100 to 159 gives the
        // next byte down, and the rest give 0. About 39% of the coverage is solid and 23% is
        // partial.
        b = (seed >> 24) < 100 ? 255 : (seed >> 24) < 160 ? (uint8_t)(seed >> 16) : 0;
    }
    const float sigmas[3] = {1.6f, 2.26f, 4.5f};
    for (float sigma : sigmas) {
        // The kernel is built from the same sigma, 1.3 and width that the PWGaussianBlur8 call
        // gets, so the two outputs can be compared byte for byte.
        const std::vector<int32_t> k = BenchGaussianKernel(sigma, 1.3f, w);
        const double a = BestMilliseconds(repeats, [&] {
            PWGaussianBlur8(sigma, 1.3f, w, h, 0, coverage.data(), 1, w, ours.data(), 1, w);
        });
        const double b = BestMilliseconds(repeats, [&] { PlainBlur(k, w, h, coverage.data(), tmp.data(), plain.data()); });
        char name[64];
        snprintf(name, sizeof name, "PWGaussianBlur8 512x64 sigma %.2f", sigma);
        Ratio(name, a, b, ours == plain);
    }

    const int n = 1 << 16;
    std::vector<int32_t> fixedIn(n);
    std::vector<float> floatIn(n);
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // seed >> 9 is at most 2^23 - 1, so the +1 keeps every input in 1..2^23 and positive for
        // the log. The float side gets the same values divided by 4096, about 0.000244 to 2048.
        fixedIn[i] = (int32_t)(seed >> 9) + 1;
        floatIn[i] = fixedIn[i] / 4096.0f;
    }
    struct Pair {
        const char *name;
        int32_t (*fixed)(int32_t);
        float (*real)(float);
    };
    const Pair pairs[] = {{"PWFixSin / sinf", PWFixSin, sinf},
                          {"PWFixSqrt / sqrtf", PWFixSqrt, sqrtf},
                          {"PWFixLog / logf", PWFixLog, logf}};
    for (const Pair &p : pairs) {
        const double a = BestMilliseconds(repeats, [&] {
            int64_t s = 0;
            for (int i = 0; i < n; ++i)
                s += p.fixed(fixedIn[i]);
            // Summing into gSink gives each call a used result.
            gSink = s;
        });
        const double b = BestMilliseconds(repeats, [&] {
            float s = 0;
            for (int i = 0; i < n; ++i)
                s += p.real(floatIn[i]);
            gSink = (int64_t)s;
        });
        Ratio(p.name, a, b);
    }

#if defined(_WIN32)
    PWDIBImage *image = new PWDIBImage();
    image->Allocate(640, 120, 32);
    image->SetDrawColor(PWColor32{0, 0, 0, 255});
    image->SelectFont(PWString("Tahoma"), 24, 0);
    PWDIBImage *scratch = new PWDIBImage();
    const PWString text("A glowing line of text, 24 pixels");
    const PWColor32 white = {255, 255, 255, 255};
    // Both requests draw the same text at the same spot with the same scratch image and colour;
    // only the glow flag differs, so the ratio is the cost of the glow.
    PWTextRequest glow = {&text, 20, 40, kPWTextBlend | kPWTextGlow, scratch, &white, nullptr};
    PWTextRequest opaque = {&text, 20, 40, kPWTextBlend, scratch, &white, nullptr};
    const double a = BestMilliseconds(repeats, [&] { image->DrawString(glow); });
    const double b = BestMilliseconds(repeats, [&] { image->DrawString(opaque); });
    Ratio("DrawString glow / opaque", a, b);
    scratch->Release();
    image->Release();
#endif
    return BenchExitCode();
}
