// Times the pixel and 32-bit integer Gaussian blurs of a 1920 x 1080 image
// against a plain separable convolution in C with the same kernel, the one
// every tap of which is tested against the ends (the results must match).
//   signal_bench [repeats]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "bench/bench_gaussian_kernel.h"
#include "bench/bench_support.h"
#include "framework/signal/PWSignalKernels.h"

namespace {

// Any value below 0 or above 255 becomes 255, so -3 and 300 both give 255; only 0..255 pass
// through unchanged.
uint32_t Clamp(int32_t v) { return (uint32_t)(v < 0 || v > 255 ? 255 : v); }

// One pass of the separable blur over n pixels, read at stride ss and written at stride ds,
// weighting each of the four 8-bit channels on its own. Where every tap lands inside, the sum is
// divided by 256 with a shift. Near an end, the outside taps are skipped and the sum is divided by
// the weights that remain. A negative sum gives 255, and zero remaining weight gives 0.
void PlainPixelPass(const std::vector<int32_t> &k, int n, const uint32_t *s, int ss, uint32_t *d, int ds)
{
    // h is the half width: with 7 taps h is 3, and t runs -3..3 with k[t + h] as the matching
    // weight.
    const int h = (int)k.size() / 2;
    for (int i = 0; i < n; ++i) {
        int32_t sum[4] = {0, 0, 0, 0}, weights = 0;
        bool inside = true;
        for (int t = -h; t <= h; ++t) {
            const int j = i + t;
            if (j < 0 || j >= n) {
                inside = false;
                continue;
            }
            const uint32_t p = s[j * ss];
            for (int c = 0; c < 4; ++c)
                sum[c] += k[t + h] * (int32_t)(p >> (8 * c) & 0xFF);
            weights += k[t + h];
        }
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= (inside ? Clamp(sum[c] >> 8) : weights ? (sum[c] < 0 ? 255 : Clamp(sum[c] / weights)) : 0)
                   << (8 * c);
        d[i * ds] = out;
    }
}

// Like PlainPixelPass, but each whole 32-bit value is weighted as one number in a 64-bit sum
// instead of by channel.
void PlainIntPass(const std::vector<int32_t> &k, int n, const uint32_t *s, int ss, uint32_t *d, int ds)
{
    const int h = (int)k.size() / 2;
    for (int i = 0; i < n; ++i) {
        int64_t sum = 0, weights = 0;
        bool inside = true;
        for (int t = -h; t <= h; ++t) {
            const int j = i + t;
            if (j < 0 || j >= n) {
                inside = false;
                continue;
            }
            sum += (int64_t)k[t + h] * s[j * ss];
            weights += k[t + h];
        }
        // An edge result keeps only its low 24 bits, while a fully inside one is the shifted sum
        // as is.
        d[i * ds] = inside ? (uint32_t)(sum >> 8) : weights ? (uint32_t)(sum / weights) & 0xFFFFFF : 0;
    }
}

// Rows go from src into tmp, then columns from tmp into dst; a column's pixels lie w apart, hence
// the stride w.
template <class Pass>
void PlainBlur(Pass pass, const std::vector<int32_t> &k, int w, int h, const uint32_t *src, uint32_t *tmp,
               uint32_t *dst)
{
    for (int y = 0; y < h; ++y)
        pass(k, w, src + y * w, 1, tmp + y * w, 1);
    for (int x = 0; x < w; ++x)
        pass(k, h, tmp + x, w, dst + x, w);
}

}  // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? atoi(argv[1]) : 5;
    const int w = 1920, h = 1080;
    const size_t n = (size_t)w * h;
    std::vector<uint32_t> image(n), ours(n), plain(n), tmp(n);
    uint32_t seed = 77;
    for (uint32_t &p : image) {
        // A linear congruential step; the xor with the value shifted right by 13 folds high bits
        // into the low ones, so every byte of the image varies.
        seed = seed * 1103515245u + 12345u;
        p = seed ^ (seed >> 13);
    }
    const float gain = 1.0f;
    typedef void (*Blur)(float, float, int32_t, int32_t, int32_t, const uint32_t *, int32_t, int32_t, uint32_t *,
                         int32_t, int32_t);
    typedef void (*Pass)(const std::vector<int32_t> &, int, const uint32_t *, int, uint32_t *, int);
    const struct {
        const char *name;
        Blur blur;
        Pass pass;
    } kinds[] = {{"PWGaussianBlurPixels", PWGaussianBlurPixels, PlainPixelPass},
                 {"PWGaussianBlurInt", PWGaussianBlurInt, PlainIntPass}};
    for (float sigma : {1.0f, 2.26f, 4.5f}) {
        // One kernel per sigma, shared by both blurs' plain references.
        const std::vector<int32_t> k = BenchGaussianKernel(sigma, gain, w);
        for (const auto &kind : kinds) {
            const double a = BestMilliseconds(repeats, [&] {
                kind.blur(sigma, gain, w, h, 0, image.data(), 1, w, ours.data(), 1, w);
            });
            const double b =
                BestMilliseconds(repeats, [&] { PlainBlur(kind.pass, k, w, h, image.data(), tmp.data(), plain.data()); });
            char name[96];
            snprintf(name, sizeof name, "%s 1920x1080 sigma %.2f vs plain C", kind.name, sigma);
            // The row counts as matching only if the whole blurred image equals the plain one,
            // pixel for pixel.
            BenchRow(name, a, b, ours == plain);
        }
    }
    return BenchExitCode();
}
