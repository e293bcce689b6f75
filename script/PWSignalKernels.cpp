/*
 * Float versions of the one-dimensional convolution, the region overlap test and the separable
 * Gaussian blur, with FloatScratch supplying temporary buffers. The blur builds a kernel summing
 * to gain. In two dimensions it convolves every row into a scratch image and then every column of
 * that into the destination, so the whole source is read before any destination write. In one
 * dimension it convolves directly, unless PWRegionsOverlap finds that the arrays share bytes, in
 * which case it copies the source first. PWConvolve1DFloat does the filtering for every blur.
 */
#include "script/PWSignalKernels.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Scratch of up to this many bytes lives on the stack.
const size_t kStackScratchBytes = 4064;

// A float buffer on the stack when small, else from the heap.
class FloatScratch {
public:
    // Up to 1,016 floats (4064 / 4) use the member array; larger counts go to malloc, and Data is
    // null when that fails, which callers check.
    explicit FloatScratch(int64_t n)
        : fData(n <= (int64_t)(kStackScratchBytes / sizeof(float))
                    ? fStack
                    : static_cast<float *>(malloc((size_t)n * sizeof(float))))
    {
    }
    ~FloatScratch()
    {
        if (fData != fStack)
            free(fData);
    }
    FloatScratch(const FloatScratch &) = delete;
    FloatScratch &operator=(const FloatScratch &) = delete;
    float *Data() const { return fData; }

private:
    float fStack[kStackScratchBytes / sizeof(float)];
    float *fData;
};

// Step-scaled addressing in 64-bit arithmetic, so i * step stays exact for large or negative
// steps.
inline const float *At(const float *base, int64_t i, int32_t step) { return base + i * step; }
inline float *At(float *base, int64_t i, int32_t step) { return base + i * step; }

}  // namespace

void PWConvolve1DFloat(int32_t count, const float *kernel, int32_t kernelLength, int32_t flags,
                       const float *source, int32_t sourceStep, float *destination, int32_t destinationStep)
{
    if (count < 1 || !source || !destination)
        return;
    // Fewer than two taps, or no kernel, reduce to scaling by kernel[0] for one tap, else 1, which
    // is a strided copy.
    if (kernelLength < 2 || !kernel) {
        const float scale = (kernelLength == 1 && kernel) ? kernel[0] : 1.0f;
        for (int32_t i = 0; i < count; ++i)
            *At(destination, i, destinationStep) = scale * *At(source, i, sourceStep);
        return;
    }
    const bool closed = (flags & kPWConvolveClosedLoop) != 0, wrap = (flags & kPWConvolveWrap) != 0;
    // In a closed loop the last sample copies the first, so only count - 1 samples are filtered
    // and the last is written afterwards.
    const int32_t n = closed ? count - 1 : count;
    if (n < 1) {
        // A closed loop of one sample: the sample is its own first.
        *destination = *source;
        return;
    }
    // Five taps give h 2 and taps -2 to 2; four taps give h 2 and taps -2 to 1; both are centred
    // on kernel[2].
    const int32_t h = kernelLength / 2;
    // Taps run from -h to +h; an even kernel has no tap at +h (it reads as 0).
    const int32_t lastTap = (kernelLength & 1) ? h : h - 1;
    const float *centre = kernel + h;
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        // Interior samples, whose taps all land in 0 to n - 1, take the path without index checks.
        if (i >= h && i + lastTap < n) {
            const float *s = At(source, i, sourceStep);
            for (int32_t k = -h; k <= lastTap; ++k)
                sum += centre[k] * *At(s, k, sourceStep);
        } else if (wrap) {
            for (int32_t k = -h; k <= lastTap; ++k) {
                // The % result keeps the sign of the dividend, so a negative remainder is shifted
                // up: i 0, k -2 and n 10 give -2, then 8.
                int64_t j = ((int64_t)i + k) % n;
                if (j < 0)
                    j += n;
                sum += centre[k] * *At(source, j, sourceStep);
            }
        } else {
            // Taps falling outside are dropped and the sum is divided by the weights kept, so a
            // constant input stays constant at the ends.
            float weights = 0.0f;
            for (int32_t k = -h; k <= lastTap; ++k) {
                const int64_t j = (int64_t)i + k;
                if (j < 0 || j >= n)
                    continue;
                sum += centre[k] * *At(source, j, sourceStep);
                weights += centre[k];
            }
            sum /= weights;
        }
        *At(destination, i, destinationStep) = sum;
    }
    if (closed)
        *At(destination, n, destinationStep) = *destination;
}

namespace {

// Lowest and highest byte of a strided region.
void RegionBounds(int32_t width, int32_t height, int32_t elementSize, const void *base, int32_t xStep,
                  int32_t rowStep, int64_t *lowest, int64_t *highest)
{
    // Offset of the far corner per axis; a negative step puts the lowest byte below base. Width 3,
    // xStep -2, height 2, rowStep 10 and element 4 give x -4 and y 10, so the region spans base -
    // 16 to base + 43.
    const int64_t x = (int64_t)(width - 1) * xStep, y = (int64_t)(height - 1) * rowStep;
    const int64_t low = (x < 0 ? x : 0) + (y < 0 ? y : 0), high = (x > 0 ? x : 0) + (y > 0 ? y : 0);
    const int64_t b = (int64_t)(intptr_t)base;
    *lowest = b + low * elementSize;
    *highest = b + high * elementSize + elementSize - 1;
}

// With equal steps: does some element (a, b) of the lattice, |a| < width and
// |b| < height, start less than one element from the byte offset d?
bool LatticeHits(int64_t d, int32_t width, int32_t height, int32_t elementSize, int32_t xStep, int32_t rowStep)
{
    // Walk the shorter dimension, solve for the longer one.
    int64_t stepA = (int64_t)xStep * elementSize, stepB = (int64_t)rowStep * elementSize;
    int32_t spanA = width - 1, spanB = height - 1;
    // The swap makes the outer loop run over the shorter span, costing 2 * min(spans) + 1 rounds.
    if (spanB > spanA) {
        const int64_t t = stepA;
        stepA = stepB;
        stepB = t;
        const int32_t u = spanA;
        spanA = spanB;
        spanB = u;
    }
    for (int64_t b = -spanB; b <= spanB; ++b) {
        const int64_t r = d - b * stepB;
        // With no step along the long side, only r itself can be near zero.
        if (stepA == 0) {
            if (r > -elementSize && r < elementSize)
                return true;
            continue;
        }
        // Only the three multiples around the truncated quotient r / stepA are tried for each b.
        const int64_t guess = r / stepA;
        for (int64_t a = guess - 1; a <= guess + 1; ++a) {
            const int64_t rest = r - a * stepA;
            if (a >= -spanA && a <= spanA && rest > -elementSize && rest < elementSize)
                return true;
        }
    }
    return false;
}

}  // namespace

bool PWRegionsOverlap(int32_t width, int32_t height, int32_t elementSize,
                      const void *first, int32_t firstXStep, int32_t firstRowStep,
                      const void *second, int32_t secondXStep, int32_t secondRowStep)
{
    if (width < 1 || height < 1 || elementSize < 1)
        return false;
    // Same base means the first elements coincide, whatever the steps.
    if (first == second)
        return true;
    int64_t lowA, highA, lowB, highB;
    RegionBounds(width, height, elementSize, first, firstXStep, firstRowStep, &lowA, &highA);
    RegionBounds(width, height, elementSize, second, secondXStep, secondRowStep, &lowB, &highB);
    // Disjoint byte ranges cannot share a byte, so most separate buffers are rejected here.
    if (highA < lowB || highB < lowA)
        return false;
    // With different steps, overlapping ranges are reported as sharing, without a finer test.
    if (firstXStep != secondXStep || firstRowStep != secondRowStep)
        return true;
    // Same steps: interleaved regions (say two channels of one image) share
    // nothing unless an element of one lands on an element of the other.
    const int64_t d = (int64_t)(intptr_t)second - (int64_t)(intptr_t)first;
    // Two channels with xStep 3 and 4-byte elements have d 4 and stepA 12; the remainders 16, 4
    // and -8 all lie outside (-4, 4), so they do not overlap.
    return LatticeHits(d, width, height, elementSize, firstXStep, firstRowStep);
}

void PWGaussianBlurFloat(float sigma, float gain, int32_t width, int32_t height, int32_t flags,
                         const float *source, int32_t sourceXStep, int32_t sourceRowStep,
                         float *destination, int32_t destinationXStep, int32_t destinationRowStep)
{
    if (width < 1 || height < 1 || !source || !destination)
        return;

    // Seven and a half sigmas of kernel, never more than four times the data.
    const int64_t larger = width > height ? width : height;
    const double raw = (double)sigma * 7.6;
    // sigma 2 gives raw 15.2, so 15 taps and h 7; raw below 2 keeps one tap, which then carries
    // the whole gain. An even length is made odd so that the kernel has a centre.
    int64_t m = 1;
    if (raw >= 2.0)
        m = raw > (double)(4 * larger) ? 4 * larger : (int64_t)raw;
    if (m % 2 == 0)
        ++m;
    const int32_t h = (int32_t)(m / 2);
    FloatScratch kernelStore(m);
    float *kernel = kernelStore.Data();
    if (!kernel)
        return;
    float side = 0.0f;
    for (int32_t k = 1; k <= h; ++k) {
        // Each side tap is the Gaussian at distance k, scaled by gain; both sides get the same
        // weight.
        const double w = gain / (sigma * 2.5066283) * exp(-(double)k * k / (2.0 * sigma * sigma));
        kernel[h + k] = kernel[h - k] = (float)w;
        side += (float)w;
    }
    // The centre takes the rest, so the kernel sums to the gain.
    kernel[h] = gain - 2.0f * side;
    const int32_t length = (int32_t)m;

    if (width >= 2 && height >= 2) {
        int32_t w = width, ht = height, passFlags = flags;
        // The last row and column repeat the first, so the passes cover one fewer in each
        // direction without the flag, and the repeats are copied in afterwards.
        if (flags & kPWConvolveClosedLoop) {
            --w;
            --ht;
            passFlags &= ~kPWConvolveClosedLoop;
        }
        FloatScratch scratchStore((int64_t)w * ht);
        float *scratch = scratchStore.Data();
        if (!scratch)
            return;
        // Rows go from source to scratch, and columns go from scratch to destination, so source
        // and destination may coincide.
        for (int32_t y = 0; y < ht; ++y)
            PWConvolve1DFloat(w, kernel, length, passFlags, At(source, y, sourceRowStep), sourceXStep,
                              scratch + (int64_t)y * w, 1);
        for (int32_t x = 0; x < w; ++x)
            PWConvolve1DFloat(ht, kernel, length, passFlags, scratch + x, w, At(destination, x, destinationXStep),
                              destinationRowStep);
        if (flags & kPWConvolveClosedLoop) {
            for (int32_t x = 0; x < w; ++x) {
                float *column = At(destination, x, destinationXStep);
                *At(column, ht, destinationRowStep) = *column;
            }
            // Running to ht inclusive lets the corner take the first element of the repeated row.
            for (int32_t y = 0; y <= ht; ++y) {
                float *row = At(destination, y, destinationRowStep);
                *At(row, w, destinationXStep) = *row;
            }
        }
        return;
    }

    // One dimension: a single pass along the long side.
    const bool alongX = width >= height;
    const int32_t n = alongX ? width : height;
    const int32_t sourceStep = alongX ? sourceXStep : sourceRowStep;
    const int32_t destinationStep = alongX ? destinationXStep : destinationRowStep;
    // A single pass reads and writes the caller's arrays directly, so overlap must be ruled out;
    // the two-pass path always goes through scratch.
    if (!PWRegionsOverlap(width, height, (int32_t)sizeof(float), source, sourceXStep, sourceRowStep, destination,
                          destinationXStep, destinationRowStep)) {
        PWConvolve1DFloat(n, kernel, length, flags, source, sourceStep, destination, destinationStep);
        return;
    }
    FloatScratch copyStore(n);
    float *copy = copyStore.Data();
    if (!copy)
        return;
    for (int32_t i = 0; i < n; ++i)
        copy[i] = *At(source, i, sourceStep);
    PWConvolve1DFloat(n, kernel, length, flags, copy, 1, destination, destinationStep);
}

void PWGaussianBlurFloats(float sigma, int32_t count, int32_t flags, const float *source, int32_t sourceStep,
                          float *destination, int32_t destinationStep)
{
    // Height 1 and zero row steps send this down the one-dimensional path.
    PWGaussianBlurFloat(sigma, 1.0f, count, 1, flags, source, sourceStep, 0, destination, destinationStep, 0);
}

void PWGaussianBlurFloatArray(float sigma, int32_t count, int32_t flags, float *data)
{
    PWGaussianBlurFloats(sigma, count, flags, data, 1, data, 1);
}
