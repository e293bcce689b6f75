/*
 * Tests the float Gaussian blur and 1-D convolution against double-precision references built from
 * their definitions, and PWRegionsOverlap against a table of cases and a brute-force search.
 * Kernel gives the taps, and Convolve applies them under the wrap and closed-loop rules. A
 * two-dimensional reference is a row pass followed by a column pass over Convolve. ExpectNear
 * compares each reference value with samples read at a given step, with a tolerance that grows
 * with the value's size.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <random>
#include <vector>

#include "framework/signal/PWSignalKernels.h"

namespace {

// The Gaussian kernel from its definition: side weights from the normal
// density, the centre taking the rest of the gain.
std::vector<double> Kernel(double sigma, double gain, int width, int height)
{
    // The tap count is sigma times 7.6, truncated: sigma 1.2 gives 9.12, so 9 taps, and sigma 0.5
    // gives 3.
    int m = (int)(sigma * 7.6);
    // Counts of 0 or 1 become a single tap, so sigma 0.1 (0.76 truncates to 0) gives a one-tap
    // kernel.
    if (m < 2)
        m = 1;
    const int larger = width > height ? width : height;
    // The kernel is capped at four times the longer side: sigma 40 on n = 1 gives 304, which is
    // capped to 4 and then made 5 below.
    if (m > 4 * larger)
        m = 4 * larger;
    // An even count is raised by one so the centre sits at m / 2 with h taps on each side.
    if (m % 2 == 0)
        ++m;
    const int h = m / 2;
    std::vector<double> k(m);
    double side = 0;
    for (int i = 1; i <= h; ++i) {
        // Each side tap is the normal density at distance i, scaled by the gain, and is mirrored
        // to both sides.
        k[h + i] = k[h - i] = gain / (sigma * sqrt(2 * 3.14159265358979323846)) * exp(-(double)i * i / (2 * sigma * sigma));
        side += k[h + i];
    }
    // The centre takes whatever is left so the taps sum exactly to the gain. With one tap, h is 0,
    // the loop never runs, and the centre equals the gain.
    k[h] = gain - 2 * side;
    return k;
}

// Straight from the rules: a tap outside the signal either wraps or drops
// out, and then the sum is divided by the weights that stayed.
std::vector<double> Convolve(const std::vector<double> &k, int flags, const std::vector<double> &x)
{
    const int count = (int)x.size();
    // In a closed loop the last sample repeats the first, so only count − 1 distinct samples are
    // convolved. A closed loop of one sample, or an empty signal, leaves n below 1.
    const int n = (flags & kPWConvolveClosedLoop) ? count - 1 : count;
    if (n < 1)
        return x;  // a closed loop of one sample is its own first
    const int h = (int)k.size() / 2;
    std::vector<double> out(count);
    for (int i = 0; i < n; ++i) {
        double sum = 0, weights = 0;
        bool outside = false;
        for (int t = -h; t <= h; ++t) {
            int j = i + t;
            if (j < 0 || j >= n) {
                outside = true;
                if (!(flags & kPWConvolveWrap))
                    continue;
                // Double modulo wraps negative indices as well: j = −1 with n = 5 gives 4. Taps
                // wider than the signal wrap around more than once.
                j = ((j % n) + n) % n;
            }
            sum += k[t + h] * x[j];
            weights += k[t + h];
        }
        // Without wrapping, a sample near an edge is divided by the weight of the taps that landed
        // inside, which keeps a constant signal constant. With wrapping every tap lands somewhere,
        // so the sum is left as is.
        out[i] = (outside && !(flags & kPWConvolveWrap)) ? sum / weights : sum;
    }
    // The repeated last sample copies the first output so the loop stays closed.
    if (flags & kPWConvolveClosedLoop)
        out[n] = out[0];
    return out;
}

std::vector<double> RandomSignal(std::mt19937 &rng, int n)
{
    std::vector<double> x(n);
    // Values run from −100 to 100 in steps of 0.1.
    for (double &v : x)
        v = (double)(rng() % 2001) / 10.0 - 100.0;
    return x;
}

std::vector<float> ToFloats(const std::vector<double> &x) { return std::vector<float>(x.begin(), x.end()); }

void ExpectNear(const std::vector<double> &expected, const float *actual, int step, const char *what)
{
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i * step], 2e-4 * (1 + fabs(expected[i]))) << what << " at " << i;
}

TEST(GaussianBlur, OneDimensionMatchesTheDefinition)
{
    std::mt19937 rng(1);
    for (int flags : {0, kPWConvolveWrap, kPWConvolveClosedLoop, kPWConvolveWrap | kPWConvolveClosedLoop}) {
        for (int n : {1, 2, 3, 5, 16, 64}) {
            for (double sigma : {0.1, 0.5, 1.0, 1.2, 3.0, 40.0}) {
                std::vector<double> x = RandomSignal(rng, n);
                // A closed-loop input must already repeat its first sample at the end, as the
                // reference assumes.
                if (flags & kPWConvolveClosedLoop)
                    x[n - 1] = x[0];
                const std::vector<double> expected = Convolve(Kernel(sigma, 1.0, n, 1), flags, x);
                std::vector<float> data = ToFloats(x);
                // The array form blurs in place and is compared with a reference built with a gain
                // of 1.
                PWGaussianBlurFloatArray((float)sigma, n, flags, data.data());
                char what[64];
                snprintf(what, sizeof what, "flags %d n %d sigma %g", flags, n, sigma);
                ExpectNear(expected, data.data(), 1, what);
            }
        }
    }
}

TEST(GaussianBlur, ImpulseShowsTheKernel)
{
    // sigma 1.2: int(9.12) = 9 taps, four on each side.
    std::vector<float> x(41, 0.0f), out(41, -1.0f);
    x[20] = 1.0f;
    // An impulse in the middle of the signal reproduces the kernel itself, and the outputs sum to
    // the gain.
    PWGaussianBlurFloats(1.2f, 41, 0, x.data(), 1, out.data(), 1);
    const std::vector<double> k = Kernel(1.2, 1.0, 41, 1);
    ASSERT_EQ(9u, k.size());
    for (int i = 0; i < 41; ++i) {
        const int t = i - 20;
        EXPECT_NEAR(t >= -4 && t <= 4 ? k[t + 4] : 0.0, out[i], 1e-6) << i;
    }
    double sum = 0;
    for (float v : out)
        sum += v;
    EXPECT_NEAR(1.0, sum, 1e-5);
    // sigma 1: int(7.6) = 7 taps.
    PWGaussianBlurFloats(1.0f, 41, 0, x.data(), 1, out.data(), 1);
    // Seven taps reach three samples to each side of index 20: index 23 is reached and index 24 is
    // not.
    EXPECT_NE(0.0f, out[23]);
    EXPECT_EQ(0.0f, out[24]);
}

TEST(GaussianBlur, TinySigmaScalesByTheGain)
{
    // A one-tap kernel: once per pass.
    std::vector<float> row = {1, 2, 3, 4}, out(4);
    // A single-row image gets one pass, so each sample is scaled by 3. The 3×2 image gets a row
    // pass and a column pass, 3 × 3 = 9.
    PWGaussianBlurFloat(0.1f, 3.0f, 4, 1, 0, row.data(), 1, 4, out.data(), 1, 4);
    EXPECT_EQ((std::vector<float>{3, 6, 9, 12}), out);
    std::vector<float> image = {1, 2, 3, 4, 5, 6}, out2(6);
    PWGaussianBlurFloat(0.1f, 3.0f, 3, 2, 0, image.data(), 1, 3, out2.data(), 1, 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(9.0f * image[i], out2[i]);
    // Zero, negative or not-a-number sigmas give the same single tap.
    for (float sigma : {0.0f, -2.0f, NAN}) {
        std::vector<float> copy = row;
        // The array form leaves the data unchanged for these sigmas, which matches one tap of gain
        // 1.
        PWGaussianBlurFloatArray(sigma, 4, 0, copy.data());
        EXPECT_EQ(row, copy);
    }
}

TEST(GaussianBlur, ConstantSignals)
{
    std::vector<float> flat(30, 5.0f), out(30);
    PWGaussianBlurFloats(2.5f, 30, 0, flat.data(), 1, out.data(), 1);
    for (float v : out)
        EXPECT_NEAR(5.0f, v, 1e-4);  // the edges divide by the taps that fell inside
    // With wrapping the full kernel sums to the gain of 2, so 5 becomes 10.
    PWGaussianBlurFloat(2.5f, 2.0f, 30, 1, kPWConvolveWrap, flat.data(), 1, 30, out.data(), 1, 30);
    for (float v : out)
        EXPECT_NEAR(10.0f, v, 1e-4);  // wrapped, the whole kernel sums to the gain
}

TEST(GaussianBlur, TwoDimensionsAreRowsThenColumns)
{
    std::mt19937 rng(2);
    for (int flags : {0, kPWConvolveWrap}) {
        for (int w : {2, 5, 17}) {
            for (int h : {2, 3, 12}) {
                const double sigma = 1.3, gain = 1.5;
                std::vector<double> image = RandomSignal(rng, w * h);
                const std::vector<double> k = Kernel(sigma, gain, w, h);
                std::vector<double> mid(w * h), expected(w * h);
                for (int y = 0; y < h; ++y) {
                    const std::vector<double> row(image.begin() + y * w, image.begin() + (y + 1) * w);
                    const std::vector<double> r = Convolve(k, flags, row);
                    std::copy(r.begin(), r.end(), mid.begin() + y * w);
                }
                for (int x = 0; x < w; ++x) {
                    std::vector<double> column(h);
                    for (int y = 0; y < h; ++y)
                        column[y] = mid[y * w + x];
                    const std::vector<double> c = Convolve(k, flags, column);
                    for (int y = 0; y < h; ++y)
                        expected[y * w + x] = c[y];
                }
                // Source rows padded to 20 floats; destination samples two apart.
                std::vector<float> source(20 * h, 0.0f), destination(2 * w * h, -7.0f);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        source[y * 20 + x] = (float)image[y * w + x];
                // The source is read with x step 1 and row step 20. The destination is written
                // with x step 2 and row step 2w, so only the even floats should change.
                PWGaussianBlurFloat((float)sigma, (float)gain, w, h, flags, source.data(), 1, 20,
                                    destination.data(), 2, 2 * w);
                char what[64];
                snprintf(what, sizeof what, "flags %d %dx%d", flags, w, h);
                ExpectNear(expected, destination.data(), 2, what);
                for (int i = 0; i < w * h; ++i)
                    EXPECT_EQ(-7.0f, destination[2 * i + 1]);  // the other channel untouched

                // In place gives the same.
                std::vector<float> inPlace = ToFloats(image);
                // Identical source and destination regions must give the same result as separate
                // buffers.
                PWGaussianBlurFloat((float)sigma, (float)gain, w, h, flags, inPlace.data(), 1, w, inPlace.data(), 1, w);
                ExpectNear(expected, inPlace.data(), 1, what);
            }
        }
    }
}

TEST(GaussianBlur, ClosedLoopImageRepeatsItsFirstRowAndColumn)
{
    std::mt19937 rng(4);
    const int w = 9, h = 7;
    std::vector<float> image = ToFloats(RandomSignal(rng, w * h)), out(w * h), inner(w * h);
    // With a closed loop the blur covers the inner (w−1)×(h−1) image with wrapping, then copies
    // the first row and column into the last.
    PWGaussianBlurFloat(1.1f, 1.0f, w, h, kPWConvolveClosedLoop | kPWConvolveWrap, image.data(), 1, w, out.data(), 1, w);
    // The image without its last row and column, blurred with wrapping.
    PWGaussianBlurFloat(1.1f, 1.0f, w - 1, h - 1, kPWConvolveWrap, image.data(), 1, w, inner.data(), 1, w);
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x)
            EXPECT_FLOAT_EQ(inner[y * w + x], out[y * w + x]);
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(out[x], out[(h - 1) * w + x]);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(out[y * w], out[y * w + w - 1]);
}

TEST(GaussianBlur, SingleSampleIsWrittenToItsDestination)
{
    float source = 6.0f, destination = -1.0f;
    // Without wrapping, every tap except the centre falls outside and is divided out, so the
    // result is 6 at any gain. With wrapping, all taps land on the one sample, giving 2 × 6 = 12.
    PWGaussianBlurFloat(3.0f, 1.0f, 1, 1, 0, &source, 1, 1, &destination, 1, 1);
    EXPECT_FLOAT_EQ(6.0f, destination);
    destination = -1.0f;
    PWGaussianBlurFloat(3.0f, 2.0f, 1, 1, kPWConvolveWrap, &source, 1, 1, &destination, 1, 1);
    EXPECT_FLOAT_EQ(12.0f, destination);
    // A column: the long side is the height.
    std::vector<float> column = {1, 0, 0, 0, 0}, expected = column;
    // A width of 1 and a row step of 1 walk the vector one float per row. The longer side of 5
    // allows all 7 taps for sigma 1.
    PWGaussianBlurFloat(1.0f, 1.0f, 1, 5, 0, column.data(), 3, 1, column.data(), 3, 1);
    const std::vector<double> e = Convolve(Kernel(1.0, 1.0, 1, 5), 0, {1, 0, 0, 0, 0});
    ExpectNear(e, column.data(), 1, "column");
}

TEST(Convolve, ShortAndEvenKernels)
{
    const std::vector<float> x = {1, 2, 3, 4, 5, 6};
    std::vector<float> out(6, 0.0f);
    const float one[] = {2.0f};
    PWConvolve1DFloat(6, one, 1, 0, x.data(), 1, out.data(), 1);
    EXPECT_EQ((std::vector<float>{2, 4, 6, 8, 10, 12}), out);
    PWConvolve1DFloat(6, nullptr, 0, 0, x.data(), 1, out.data(), 1);
    EXPECT_EQ(x, out);
    // Four taps run from -2 to +1: no tap reads past the kernel (the vector
    // holds exactly four, so the sanitizer would see it).
    const std::vector<float> even = {1.0f, 10.0f, 100.0f, 1000.0f};
    // An even kernel of four taps runs from −2 to +1, so out[2] = 1·x0 + 10·x1 + 100·x2 + 1000·x3.
    // At out[1] the −2 tap drops and the rest are divided by 1110. At out[5] the +1 tap drops,
    // leaving 111.
    PWConvolve1DFloat(6, even.data(), 4, 0, x.data(), 1, out.data(), 1);
    EXPECT_FLOAT_EQ(1 * 1 + 10 * 2 + 100 * 3 + 1000 * 4, out[2]);
    EXPECT_FLOAT_EQ(1 * 3 + 10 * 4 + 100 * 5 + 1000 * 6, out[4]);
    EXPECT_FLOAT_EQ((10 * 1 + 100 * 2 + 1000 * 3) / 1110.0f, out[1]);
    EXPECT_FLOAT_EQ((1 * 4 + 10 * 5 + 100 * 6) / 111.0f, out[5]);
}

TEST(RegionsOverlap, Cases)
{
    float buffer[400];
    struct Case {
        const char *name;
        int width, height, firstOffset, firstX, firstRow, secondOffset, secondX, secondRow;
        bool expected;
    };
    // The fields are the region size, then for each region an offset into the buffer, an x step
    // and a row step. Elements are 4 bytes.
    const Case cases[] = {
        {"identical", 4, 3, 0, 1, 4, 0, 1, 4, true},
        {"empty", 0, 3, 0, 1, 4, 0, 1, 4, false},
        {"disjoint ranges", 4, 1, 0, 1, 4, 4, 1, 4, false},
        {"two x steps apart, short rows", 2, 1, 0, 1, 2, 2, 1, 2, false},
        {"one x step apart", 4, 1, 0, 1, 4, 1, 1, 4, true},
        {"one row step apart", 4, 3, 0, 1, 4, 4, 1, 4, true},
        {"two x steps apart, long rows", 5, 1, 0, 1, 5, 2, 1, 5, true},
        {"three rows down", 4, 5, 0, 1, 4, 12, 1, 4, true},
        {"interleaved channels", 8, 2, 0, 2, 16, 1, 2, 16, false},
        {"interleaved rows", 4, 3, 0, 1, 8, 4, 1, 8, false},
        {"different steps", 4, 2, 0, 1, 4, 3, 2, 8, true},
        {"negative steps", 4, 2, 100, -1, -4, 97, 1, 4, true},
        {"negative steps, apart", 4, 2, 100, -1, -4, 101, 1, 4, false},
    };
    for (const Case &c : cases) {
        // Overlap must not depend on which region is passed first.
        const bool forward = PWRegionsOverlap(c.width, c.height, 4, buffer + c.firstOffset, c.firstX, c.firstRow,
                                              buffer + c.secondOffset, c.secondX, c.secondRow);
        const bool backward = PWRegionsOverlap(c.width, c.height, 4, buffer + c.secondOffset, c.secondX,
                                               c.secondRow, buffer + c.firstOffset, c.firstX, c.firstRow);
        EXPECT_EQ(c.expected, forward) << c.name;
        EXPECT_EQ(c.expected, backward) << c.name;
    }
    // Brute force on shared bytes for equal steps.
    std::mt19937 rng(9);
    for (int trial = 0; trial < 2000; ++trial) {
        // Row steps may be negative, or shorter than a row, so a region can fold over itself.
        const int w = 1 + rng() % 5, h = 1 + rng() % 4, xs = 1 + rng() % 3, rs = (int)(rng() % 12) - 3;
        const int offset = (int)(rng() % 40) - 20;
        std::vector<int> a, b;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                a.push_back(200 + x * xs + y * rs);
                b.push_back(200 + offset + x * xs + y * rs);
            }
        // The expected answer is whether any element index of one region equals any element index
        // of the other.
        bool shared = false;
        for (int p : a)
            for (int q : b)
                shared |= p == q;
        EXPECT_EQ(shared, PWRegionsOverlap(w, h, 4, buffer + 200, xs, rs, buffer + 200 + offset, xs, rs))
            << w << "x" << h << " steps " << xs << "," << rs << " offset " << offset;
    }
}

}  // namespace
