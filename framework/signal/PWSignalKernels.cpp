/*
 * Filters and shapes arrays of samples: 1-D convolution and separable Gaussian blur over floats,
 * 8-bit samples, packed four-channel 32-bit pixels and 32-bit integers, plus heap sorts,
 * resampling, statistics, normalising, a predictive smoother and seeded fractal value noise in one
 * and two dimensions. The strided routines take steps in elements, so rows, columns and
 * interleaved channels all go through At with the same code. Each blur builds a kernel from sigma,
 * converts it to 256ths for integer samples, and hands it to SeparableBlur, which filters rows
 * into a scratch image and then its columns into the destination. The integer convolutions share
 * ConvolveRun, which takes a sample kind that says how taps add up and how sums become outputs.
 * Scratch buffers sit on the stack when small and come from malloc otherwise; a failed allocation
 * makes the routine return without writing.
 */
#include "framework/signal/PWSignalKernels.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Scratch of up to this many bytes lives on the stack.
const size_t kStackScratchBytes = 4064;

// A buffer on the stack when small, else from the heap.
template <class T> class Scratch {
public:
    // Points fData at the built-in array when n elements fit in it (up to 1016 for float or
    // int32_t; zero and negative n fit too), else at n elements from malloc. A failed malloc
    // leaves Data() null, and each caller that uses the buffer checks for that.
    explicit Scratch(int64_t n)
        : fData(n <= (int64_t)(kStackScratchBytes / sizeof(T)) ? fStack
                                                                : static_cast<T *>(malloc((size_t)n * sizeof(T))))
    {
    }
    ~Scratch()
    {
        // Only heap memory is freed; the built-in array goes with the object.
        if (fData != fStack)
            free(fData);
    }
    // Not copyable: a copy's fData would still point into the original's built-in array.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    T *Data() const { return fData; }

private:
    // Always present, so every Scratch takes kStackScratchBytes of stack even when it uses the
    // heap.
    T fStack[kStackScratchBytes / sizeof(T)];
    T *fData;
};
using FloatScratch = Scratch<float>;

// The index is widened to 64 bits before the multiply, so a large index times a step does not wrap
// in 32 bits; steps may be zero or negative.
template <class T> inline T *At(T *base, int64_t i, int32_t step) { return base + i * step; }

// What every 1-D convolution derives from its count, kernel length and
// flags: the length used and the taps, -h to lastTap (an even kernel has no
// tap at +h; it reads as 0).
struct ConvolveShape {
    bool closed, wrap;
    int32_t n, h, lastTap;
    // With kPWConvolveClosedLoop the last sample repeats the first, so only count - 1 samples are
    // filtered and the last output is copied from the first. Kernel length 5 gives h 2 and taps
    // -2..2; length 4 gives h 2 and taps -2..1.
    ConvolveShape(int32_t count, int32_t kernelLength, int32_t flags)
        : closed((flags & kPWConvolveClosedLoop) != 0), wrap((flags & kPWConvolveWrap) != 0),
          n(closed ? count - 1 : count), h(kernelLength / 2), lastTap((kernelLength & 1) ? h : h - 1)
    {
    }
};

}  // namespace

// Each of n outputs is a weighted sum of the samples around it: taps wholly inside use the kernel
// as it is, edge outputs either wrap around the n samples or are renormalised by the weights of
// the taps that fall inside. Outputs read samples up to h places behind the one being written, so
// a destination sharing samples with the source would feed filtered values back in; SeparableBlur
// passes a copy in that case.
void PWConvolve1DFloat(int32_t count, const float *kernel, int32_t kernelLength, int32_t flags,
                       const float *source, int32_t sourceStep, float *destination, int32_t destinationStep)
{
    if (count < 1 || !source || !destination)
        return;
    // Fewer than two taps or no kernel: a single tap scales each sample, otherwise the data is
    // copied with scale 1.
    if (kernelLength < 2 || !kernel) {
        const float scale = (kernelLength == 1 && kernel) ? kernel[0] : 1.0f;
        for (int32_t i = 0; i < count; ++i)
            *At(destination, i, destinationStep) = scale * *At(source, i, sourceStep);
        return;
    }
    const ConvolveShape shape(count, kernelLength, flags);
    const bool closed = shape.closed, wrap = shape.wrap;
    const int32_t n = shape.n, h = shape.h, lastTap = shape.lastTap;
    if (n < 1) {
        // A closed loop of one sample: the sample is its own first.
        *destination = *source;
        return;
    }
    // centre[k] weighs the sample k places from the output, k from -h to lastTap.
    const float *centre = kernel + h;
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        // Every tap lands inside 0..n-1: with n 10, h 2 and lastTap 2 this covers outputs 2 to 7.
        if (i >= h && i + lastTap < n) {
            const float *s = At(source, i, sourceStep);
            for (int32_t k = -h; k <= lastTap; ++k)
                sum += centre[k] * *At(s, k, sourceStep);
        } else if (wrap) {
            for (int32_t k = -h; k <= lastTap; ++k) {
                // The index is taken modulo n and lifted into 0..n-1, so output 0 with h 2 reads
                // samples n - 2 and n - 1.
                int64_t j = ((int64_t)i + k) % n;
                if (j < 0)
                    j += n;
                sum += centre[k] * *At(source, j, sourceStep);
            }
        } else {
            // Only the taps inside count, and the sum is divided by their weights: kernel {0.25,
            // 0.5, 0.25} at output 0 uses 0.5 and 0.25, weights 0.75, so a flat signal of 4 gives
            // 3 / 0.75 = 4.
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
    // The extra last sample of a closed loop repeats the first output.
    if (closed)
        *At(destination, n, destinationStep) = *destination;
}

namespace {

// Lowest and highest byte of a strided region.
void RegionBounds(int32_t width, int32_t height, int32_t elementSize, const void *base, int32_t xStep,
                  int32_t rowStep, int64_t *lowest, int64_t *highest)
{
    // x and y are the offsets, in elements, of the far column and the far row; a negative step
    // moves the low end instead of the high one. Width 3 with xStep -1 gives x -2, so the region
    // starts two elements before base.
    const int64_t x = (int64_t)(width - 1) * xStep, y = (int64_t)(height - 1) * rowStep;
    const int64_t low = (x < 0 ? x : 0) + (y < 0 ? y : 0), high = (x > 0 ? x : 0) + (y > 0 ? y : 0);
    // Addresses become integers so the extremes of two regions can be compared; highest is the
    // last byte of the far element.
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
    // Steps are turned into bytes; after the swap the A pair belongs to the longer span, so the
    // outer loop runs 2 x min(width, height) - 1 times.
    int32_t spanA = width - 1, spanB = height - 1;
    if (spanB > spanA) {
        const int64_t t = stepA;
        stepA = stepB;
        stepB = t;
        const int32_t u = spanA;
        spanA = spanB;
        spanB = u;
    }
    // a and b are differences of column and row indices between an element of the second region
    // and one of the first, so each ranges over -span..span.
    for (int64_t b = -spanB; b <= spanB; ++b) {
        const int64_t r = d - b * stepB;
        // With a zero step along the longer span a changes nothing: only the remainder after b
        // rows decides.
        if (stepA == 0) {
            if (r > -elementSize && r < elementSize)
                return true;
            continue;
        }
        // The quotient truncates toward zero, so the candidates around it are checked. Two float
        // channels interleaved with xStep 2 and d 4 give stepA 8; with b 0 the rests for a 0 and 1
        // are 4 and -4, neither within 4 bytes, so they do not meet there.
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
    // The same start shares its first element whatever the steps.
    if (first == second)
        return true;
    int64_t lowA, highA, lowB, highB;
    RegionBounds(width, height, elementSize, first, firstXStep, firstRowStep, &lowA, &highA);
    RegionBounds(width, height, elementSize, second, secondXStep, secondRowStep, &lowB, &highB);
    // Disjoint byte ranges cannot share an element.
    if (highA < lowB || highB < lowA)
        return false;
    // Different steps within overlapping ranges answer true without a search; the blur then just
    // takes its copying path.
    if (firstXStep != secondXStep || firstRowStep != secondRowStep)
        return true;
    // Same steps: interleaved regions (say two channels of one image) share
    // nothing unless an element of one lands on an element of the other.
    const int64_t d = (int64_t)(intptr_t)second - (int64_t)(intptr_t)first;
    return LatticeHits(d, width, height, elementSize, firstXStep, firstRowStep);
}

namespace {

// Length of the blurs' Gaussian kernel: seven and a half sigmas, never more
// than four times the data, odd.
int32_t GaussianKernelLength(float sigma, int32_t width, int32_t height)
{
    const int64_t larger = width > height ? width : height;
    const double raw = (double)sigma * 7.6;
    // Sigma 1 gives raw 7.6 and length 7; sigma 2 gives 15. Sigma below about 0.26 gives raw under
    // 2 and a single tap, which the convolutions treat as a plain scale, as do a NaN or negative
    // sigma, since they fail the test. For a 3 x 1 image and sigma 10 the cap of 12 applies and
    // the length becomes 13.
    int64_t m = 1;
    if (raw >= 2.0)
        m = raw > (double)(4 * larger) ? 4 * larger : (int64_t)raw;
    // Even lengths are raised to odd so the kernel has a centre tap.
    if (m % 2 == 0)
        ++m;
    return (int32_t)m;
}

// The centre takes what the sides leave, so that the kernel sums to gain.
void FillGaussianKernel(float sigma, float gain, int32_t length, float *kernel)
{
    const int32_t h = length / 2;
    float side = 0.0f;
    for (int32_t k = 1; k <= h; ++k) {
        // Side weights follow exp(-k^2 / (2 sigma^2)), scaled by gain and divided by sigma times a
        // fixed factor, mirrored around h.
        const double w = gain / (sigma * 2.5066283) * exp(-(double)k * k / (2.0 * sigma * sigma));
        kernel[h + k] = kernel[h - k] = (float)w;
        side += (float)w;
    }
    // For length 1 there are no sides and the centre is gain itself; otherwise the total returns
    // to gain up to float rounding.
    kernel[h] = gain - 2.0f * side;
}

// Rows into a scratch image, its columns into the destination (both
// dimensions at least 2), or one pass along the long side, through a copy
// when source and destination overlap. Convolve has PWConvolve1DFloat's shape.
template <class Sample, class Weight, class Convolve>
void SeparableBlur(const Weight *kernel, int32_t length, int32_t width, int32_t height, int32_t flags,
                   const Sample *source, int32_t sourceXStep, int32_t sourceRowStep, Sample *destination,
                   int32_t destinationXStep, int32_t destinationRowStep, Convolve convolve)
{
    // Both passes go through scratch, so source and destination may overlap here: the row pass
    // only reads the source, and only the column pass writes the destination.
    if (width >= 2 && height >= 2) {
        int32_t w = width, ht = height, passFlags = flags;
        // A closed loop blurs just the w x ht interior as an open (or wrapped) image, then copies
        // the first column and row into the extra last ones.
        if (flags & kPWConvolveClosedLoop) {
            --w;
            --ht;
            passFlags &= ~kPWConvolveClosedLoop;
        }
        // Scratch holds the row-filtered image with unit x step and rows w apart.
        Scratch<Sample> scratchStore((int64_t)w * ht);
        Sample *scratch = scratchStore.Data();
        if (!scratch)
            return;
        for (int32_t y = 0; y < ht; ++y)
            convolve(w, kernel, length, passFlags, At(source, y, sourceRowStep), sourceXStep,
                     scratch + (int64_t)y * w, 1);
        // Column x of scratch starts at scratch + x and steps by w.
        for (int32_t x = 0; x < w; ++x)
            convolve(ht, kernel, length, passFlags, scratch + x, w, At(destination, x, destinationXStep),
                     destinationRowStep);
        if (flags & kPWConvolveClosedLoop) {
            for (int32_t x = 0; x < w; ++x) {
                Sample *column = At(destination, x, destinationXStep);
                *At(column, ht, destinationRowStep) = *column;
            }
            // y reaches ht so that the extra bottom row, just copied from the top, also gets its
            // last element, making that corner equal the first sample.
            for (int32_t y = 0; y <= ht; ++y) {
                Sample *row = At(destination, y, destinationRowStep);
                *At(row, w, destinationXStep) = *row;
            }
        }
        return;
    }

    // At least one dimension is 1: filter along the longer one, with the closed-loop flag left for
    // the convolution itself; a 1 x 1 image runs along x with n 1.
    const bool alongX = width >= height;
    const int32_t n = alongX ? width : height;
    const int32_t sourceStep = alongX ? sourceXStep : sourceRowStep;
    const int32_t destinationStep = alongX ? destinationXStep : destinationRowStep;
    // The 1-D convolution reads samples behind the one it writes, so it works in place only on
    // disjoint regions; otherwise the source line is first gathered into a contiguous copy.
    if (!PWRegionsOverlap(width, height, (int32_t)sizeof(Sample), source, sourceXStep, sourceRowStep, destination,
                          destinationXStep, destinationRowStep)) {
        convolve(n, kernel, length, flags, source, sourceStep, destination, destinationStep);
        return;
    }
    Scratch<Sample> copyStore(n);
    Sample *copy = copyStore.Data();
    if (!copy)
        return;
    for (int32_t i = 0; i < n; ++i)
        copy[i] = *At(source, i, sourceStep);
    convolve(n, kernel, length, flags, copy, 1, destination, destinationStep);
}

}  // namespace

void PWGaussianBlurFloat(float sigma, float gain, int32_t width, int32_t height, int32_t flags,
                         const float *source, int32_t sourceXStep, int32_t sourceRowStep,
                         float *destination, int32_t destinationXStep, int32_t destinationRowStep)
{
    if (width < 1 || height < 1 || !source || !destination)
        return;
    // One odd-length kernel serves every row and column pass.
    const int32_t length = GaussianKernelLength(sigma, width, height);
    FloatScratch kernelStore(length);
    float *kernel = kernelStore.Data();
    if (!kernel)
        return;
    FillGaussianKernel(sigma, gain, length, kernel);
    SeparableBlur(kernel, length, width, height, flags, source, sourceXStep, sourceRowStep, destination,
                  destinationXStep, destinationRowStep, PWConvolve1DFloat);
}

void PWGaussianBlurFloats(float sigma, int32_t count, int32_t flags, const float *source, int32_t sourceStep,
                          float *destination, int32_t destinationStep)
{
    // A single row: height 1 with row steps 0, so the blur runs once along count.
    PWGaussianBlurFloat(sigma, 1.0f, count, 1, flags, source, sourceStep, 0, destination, destinationStep, 0);
}

void PWGaussianBlurFloatArray(float sigma, int32_t count, int32_t flags, float *data)
{
    // In place: the overlap test sees equal pointers, so the blur filters from a copy.
    PWGaussianBlurFloats(sigma, count, flags, data, 1, data, 1);
}

// ---- integer samples: bytes, pixels and 32-bit integers -----------------------

namespace {

// A byte from a kernel result; a negative result, read unsigned, is large.
inline uint8_t ClampByte(int64_t v) { return (uint8_t)(v < 0 || v > 255 ? 255 : v); }

// A float weight times 256, truncated; kept to 24 bits so that no tap sum
// over any length can leave 64 bits.
inline int32_t ByteWeight(float w)
{
    const float scaled = w * 256.0f;
    const float limit = (float)(1 << 23);
    // The negated test also catches NaN, which maps to 0, while values at or below -2^23 clamp
    // there; 0.4 becomes 102.4 and truncates to 102.
    if (!(scaled > -limit))
        return scaled != scaled ? 0 : -(1 << 23);
    return scaled < limit ? (int32_t)scaled : 1 << 23;
}

// How a sample kind adds up taps and turns the sums into an output: Inner
// for sums that need no division (the middle, and wrapped edges), Edge for
// the unwrapped ends, divided by the used taps' weights (never 0 here). Sum
// is int32_t when no tap sum of the kernel can leave it.
template <class Sum> struct ByteSamples {
    using Sample = uint8_t;
    struct Acc {
        Sum s;
    };
    // Weights are in 256ths of a unit.
    static void Add(Acc &a, int32_t w, uint8_t x) { a.s += (Sum)w * x; }
    // Dropping eight bits undoes the 256ths: kernel {64, 128, 64} over a flat 100 sums to 25600
    // and outputs 100.
    static uint8_t Inner(const Acc &a) { return ClampByte(a.s >> 8); }
    // Dividing by the used weights cancels the 256ths: output 0 of that kernel, unwrapped, gives
    // (128 + 64) x 100 / 192 = 100. A negative sum gives 255.
    static uint8_t Edge(const Acc &a, int64_t weights) { return a.s < 0 ? 255 : ClampByte(a.s / weights); }
};

template <class Sum> struct PixelSamples {
    using Sample = uint32_t;
    struct Acc {
        Sum c[4];
    };
    // Four 8-bit channels packed low byte first, each summed on its own.
    static void Add(Acc &a, int32_t w, uint32_t x)
    {
        a.c[0] += (Sum)w * (int32_t)(x & 0xFF);
        a.c[1] += (Sum)w * (int32_t)(x >> 8 & 0xFF);
        a.c[2] += (Sum)w * (int32_t)(x >> 16 & 0xFF);
        a.c[3] += (Sum)w * (int32_t)(x >> 24);
    }
    static uint32_t Inner(const Acc &a)
    {
        return (uint32_t)ClampByte(a.c[0] >> 8) | (uint32_t)ClampByte(a.c[1] >> 8) << 8 |
               (uint32_t)ClampByte(a.c[2] >> 8) << 16 | (uint32_t)ClampByte(a.c[3] >> 8) << 24;
    }
    // Each channel is divided on its own; a negative channel sum gives 255 there.
    static uint32_t Edge(const Acc &a, int64_t weights)
    {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= (uint32_t)(a.c[c] < 0 ? 255 : ClampByte(a.c[c] / weights)) << (8 * c);
        return out;
    }
};

// Sums modulo 2^64: the bits the results keep (8..39 of the sum) are exact
// whatever the kernel.
struct IntSamples {
    using Sample = uint32_t;
    struct Acc {
        uint64_t s;
    };
    // The signed weight is widened and reinterpreted, so a negative weight subtracts modulo 2^64.
    static void Add(Acc &a, int32_t w, uint32_t x) { a.s += (uint64_t)(int64_t)w * x; }
    // Keeps bits 8..39 of the sum, undoing the 256ths.
    static uint32_t Inner(const Acc &a) { return (uint32_t)(a.s >> 8); }
    static uint32_t Edge(const Acc &a, int64_t weights)
    {
        // The one quotient that traps is the lowest sum by -1.
        const uint64_t q = weights == -1 ? 0 - a.s : (uint64_t)((int64_t)a.s / weights);
        // Edge results keep the low 24 bits of the quotient, where Inner keeps 32.
        return (uint32_t)q & 0xFFFFFF;
    }
};

template <class Kind>
void ConvolveRun(int32_t n, const int32_t *kernel, int32_t h, int32_t lastTap, bool wrap,
                 const typename Kind::Sample *source, int32_t sourceStep, typename Kind::Sample *destination,
                 int32_t destinationStep)
{
    using Acc = typename Kind::Acc;
    using Sample = typename Kind::Sample;
    const int32_t *centre = kernel + h;
    // taps equals the kernel length for odd (2h + 1) and even (2h) lengths alike.
    const int32_t taps = h + lastTap + 1;
    const ptrdiff_t step = sourceStep;
    // Near the ends: wrapped, or weighed by the taps that fall inside.
    auto edge = [&](int32_t i) {
        Acc acc{};
        int64_t weights = 0;
        for (int32_t k = -h; k <= lastTap; ++k) {
            int64_t j = (int64_t)i + k;
            if (wrap) {
                j %= n;
                if (j < 0)
                    j += n;
            } else if (j < 0 || j >= n) {
                continue;
            }
            Kind::Add(acc, centre[k], *At(source, j, sourceStep));
            weights += centre[k];
        }
        // A wrapped edge used every tap, so like the middle it needs no division.
        Sample v;
        if (wrap)
            v = Kind::Inner(acc);
        else if (weights == 0)
            v = 0;  // every tap inside truncated to nothing
        else
            v = Kind::Edge(acc, weights);
        *At(destination, i, destinationStep) = v;
    };
    // With n 3, h 2 and lastTap 2, headEnd is 2 and middleEnd 1: the middle loop never runs and
    // all three outputs go through edge.
    const int32_t middleEnd = n - lastTap;  // first output whose taps leave the data
    const int32_t headEnd = h < n ? h : n;
    int32_t i = 0;
    for (; i < headEnd; ++i)
        edge(i);
    for (; i < middleEnd; ++i) {
        // s points at the first tap's sample, i - h, so kernel[k] pairs with s[k * step].
        const Sample *s = At(source, (int64_t)i - h, sourceStep);
        Acc acc{};
        int32_t k = 0;
        // Four taps per pass, then any remainder one at a time.
        for (; k + 4 <= taps; k += 4) {
            const Sample *t = s + k * step;
            Kind::Add(acc, kernel[k], t[0]);
            Kind::Add(acc, kernel[k + 1], t[step]);
            Kind::Add(acc, kernel[k + 2], t[2 * step]);
            Kind::Add(acc, kernel[k + 3], t[3 * step]);
        }
        for (; k < taps; ++k)
            Kind::Add(acc, kernel[k], s[k * step]);
        *At(destination, i, destinationStep) = Kind::Inner(acc);
    }
    for (; i < n; ++i)
        edge(i);
}

// The integer convolutions' frame: a kernel of one tap scales, none copies;
// Narrow sums in 32 bits where the kernel allows it, Wide in 64.
template <class Narrow, class Wide>
void ConvolveIntegers(int32_t count, const int32_t *kernel, int32_t kernelLength, int32_t flags,
                      const typename Wide::Sample *source, int32_t sourceStep, typename Wide::Sample *destination,
                      int32_t destinationStep)
{
    if (count < 1 || !source || !destination)
        return;
    // A single tap scales through the wide kind's Inner, so a tap of 256 keeps each sample; no
    // kernel copies the samples.
    if (kernelLength < 2 || !kernel) {
        const bool scale = kernelLength == 1 && kernel;
        for (int32_t i = 0; i < count; ++i) {
            typename Wide::Sample s = *At(source, i, sourceStep);
            if (scale) {
                typename Wide::Acc acc{};
                Wide::Add(acc, kernel[0], s);
                s = Wide::Inner(acc);
            }
            *At(destination, i, destinationStep) = s;
        }
        return;
    }
    const ConvolveShape shape(count, kernelLength, flags);
    const int32_t n = shape.n, h = shape.h, lastTap = shape.lastTap;
    if (n < 1) {
        *destination = *source;
        return;
    }
    int64_t magnitude = 0;
    for (int32_t k = 0; k < kernelLength; ++k)
        magnitude += kernel[k] < 0 ? -(int64_t)kernel[k] : kernel[k];
    // A byte or channel is at most 255, so no byte or pixel tap sum can exceed magnitude x 255 in
    // size; when that fits 31 bits the 32-bit kind is used. Seven taps of 2^20 give 7 x 2^20 x
    // 255, over the limit, so those sums run in 64 bits.
    if (magnitude * 255 <= 0x7FFFFFFF)
        ConvolveRun<Narrow>(n, kernel, h, lastTap, shape.wrap, source, sourceStep, destination, destinationStep);
    else
        ConvolveRun<Wide>(n, kernel, h, lastTap, shape.wrap, source, sourceStep, destination, destinationStep);
    if (shape.closed)
        *At(destination, n, destinationStep) = *destination;
}

// The Gaussian blur over integer samples: float weights truncated x 256.
template <class Sample, class Convolve>
void IntegerGaussianBlur(float sigma, float gain, int32_t width, int32_t height, int32_t flags,
                         const Sample *source, int32_t sourceXStep, int32_t sourceRowStep, Sample *destination,
                         int32_t destinationXStep, int32_t destinationRowStep, Convolve convolve)
{
    if (width < 1 || height < 1 || !source || !destination)
        return;
    const int32_t length = GaussianKernelLength(sigma, width, height);
    // Both buffers share the length; the float kernel is only a step towards the 256ths.
    FloatScratch weights(length);
    Scratch<int32_t> kernelStore(length);
    int32_t *kernel = kernelStore.Data();
    if (!weights.Data() || !kernel)
        return;
    FillGaussianKernel(sigma, gain, length, weights.Data());
    // Each weight truncates toward zero, so the integer kernel can sum a little below 256 x gain
    // and a flat area can come out slightly lower.
    for (int32_t k = 0; k < length; ++k)
        kernel[k] = ByteWeight(weights.Data()[k]);
    SeparableBlur(kernel, length, width, height, flags, source, sourceXStep, sourceRowStep, destination,
                  destinationXStep, destinationRowStep, convolve);
}

}  // namespace

void PWConvolve1DPixels(int32_t count, const int32_t *kernel, int32_t kernelLength, int32_t flags,
                        const uint32_t *source, int32_t sourceStep, uint32_t *destination, int32_t destinationStep)
{
    // Pixel channels sum in 32 bits when the kernel allows, else in 64.
    ConvolveIntegers<PixelSamples<int32_t>, PixelSamples<int64_t>>(count, kernel, kernelLength, flags, source,
                                                                    sourceStep, destination, destinationStep);
}

void PWConvolve1DInt(int32_t count, const int32_t *kernel, int32_t kernelLength, int32_t flags,
                     const uint32_t *source, int32_t sourceStep, uint32_t *destination, int32_t destinationStep)
{
    // Integers always sum in 64 bits modulo 2^64.
    ConvolveIntegers<IntSamples, IntSamples>(count, kernel, kernelLength, flags, source, sourceStep, destination,
                                             destinationStep);
}

void PWGaussianBlurPixels(float sigma, float gain, int32_t width, int32_t height, int32_t flags,
                          const uint32_t *source, int32_t sourceXStep, int32_t sourceRowStep,
                          uint32_t *destination, int32_t destinationXStep, int32_t destinationRowStep)
{
    // The kernel is converted to 256ths, then every row and column goes through the pixel
    // convolution.
    IntegerGaussianBlur(sigma, gain, width, height, flags, source, sourceXStep, sourceRowStep, destination,
                        destinationXStep, destinationRowStep, PWConvolve1DPixels);
}

void PWGaussianBlurInt(float sigma, float gain, int32_t width, int32_t height, int32_t flags,
                       const uint32_t *source, int32_t sourceXStep, int32_t sourceRowStep,
                       uint32_t *destination, int32_t destinationXStep, int32_t destinationRowStep)
{
    IntegerGaussianBlur(sigma, gain, width, height, flags, source, sourceXStep, sourceRowStep, destination,
                        destinationXStep, destinationRowStep, PWConvolve1DInt);
}

// ---- float arrays ----------------------------------------------------------

namespace {

// The bottom-up heap sort: the hole left at the root sinks along the larger
// children to a leaf, and the displaced last value climbs back from there,
// which takes about half the comparisons of sifting it down. Before (a, b)
// is true when a must sort before b.
template <class T, class Before> void HeapSortValues(T *values, int32_t count, Before before)
{
    if (!values || count < 2)
        return;
    // place drops value into the subtree at root within the first n elements: the hole sinks to a
    // leaf along the child that sorts later, then value climbs back while its parent sorts before
    // it.
    auto place = [&](int32_t root, int32_t n, T value) {
        int32_t hole = root;
        for (int32_t child = 2 * hole + 1; child < n; child = 2 * hole + 1) {
            if (child + 1 < n && before(values[child], values[child + 1]))
                ++child;
            values[hole] = values[child];
            hole = child;
        }
        while (hole > root) {
            const int32_t parent = (hole - 1) / 2;
            if (!before(values[parent], value))
                break;
            values[hole] = values[parent];
            hole = parent;
        }
        values[hole] = value;
    };
    // Builds the heap from the last parent, count / 2 - 1, up to the root; value is passed by copy
    // because its slot is overwritten as the hole moves.
    for (int32_t root = count / 2 - 1; root >= 0; --root)
        place(root, count, values[root]);
    // Each round moves the root, the element that sorts last among the first end + 1, to position
    // end, and places the displaced one from the root.
    for (int32_t end = count - 1; end > 0; --end) {
        const T last = values[end];
        values[end] = values[0];
        place(0, end, last);
    }
}

template <class T> bool Ascending(T a, T b) { return a < b; }
template <class T> bool Descending(T a, T b) { return b < a; }

}  // namespace

void PWSortFloatsUp(float *values, int32_t count) { HeapSortValues(values, count, Ascending<float>); }
void PWSortFloatsDown(float *values, int32_t count) { HeapSortValues(values, count, Descending<float>); }
void PWSortDoublesUp(double *values, int32_t count) { HeapSortValues(values, count, Ascending<double>); }
void PWSortDoublesDown(double *values, int32_t count) { HeapSortValues(values, count, Descending<double>); }
void PWSortIntsUp(int32_t *values, int32_t count) { HeapSortValues(values, count, Ascending<int32_t>); }
void PWSortIntsDown(int32_t *values, int32_t count) { HeapSortValues(values, count, Descending<int32_t>); }

void PWResampleFloats(int32_t sourceCount, const float *source, int32_t destinationCount, float *destination,
                      bool keepOrder)
{
    if (sourceCount < 1 || destinationCount < 1 || !source || !destination)
        return;
    // A bucket reads up to the next one's first sample: work from a copy
    // when the destination lies over the source.
    const float *from = source;
    const bool overlap = destination < source + sourceCount && source < destination + destinationCount;
    // The copy is sized 0, and stays on the stack, when neither sorting nor overlap needs it.
    FloatScratch copyStore(!keepOrder || overlap ? sourceCount : 0);
    if (!keepOrder || overlap) {
        float *copy = copyStore.Data();
        if (!copy)
            return;
        memcpy(copy, source, (size_t)sourceCount * sizeof(float));
        // Without keepOrder the buckets average the values in ascending order instead of source
        // order.
        if (!keepOrder)
            PWSortFloatsUp(copy, sourceCount);
        from = copy;
    }
    int32_t first = 0;
    for (int32_t i = 0; i < destinationCount; ++i) {
        // Bucket i ends at the source index nearest (sourceCount - 1)(i + 1) / destinationCount
        // and starts where the previous one ended, so neighbouring buckets share a sample: 5
        // samples into 2 give last 2 then 4, averaging samples 0..2 and 2..4.
        const int32_t last =
            (int32_t)floor((double)(sourceCount - 1) * (double)(i + 1) / (double)destinationCount + 0.5);
        double sum = 0.0;
        for (int32_t j = first; j <= last; ++j)
            sum += from[j];
        destination[i] = (float)(sum / (double)(last - first + 1));
        first = last;
    }
}

void PWFloatStats(const float *values, int32_t count, double *sum, float *minimum, float *maximum)
{
    // Sums in long double. With no values or count below 1 the sum is 0 and the minimum and
    // maximum stay at 1e30 and -1e30.
    long double total = 0.0L;
    float low = 1e30f, high = -1e30f;
    for (int32_t i = 0; values && i < count; ++i) {
        const float v = values[i];
        total += v;
        if (v < low)
            low = v;
        if (v > high)
            high = v;
    }
    if (sum)
        *sum = (double)total;
    if (minimum)
        *minimum = low;
    if (maximum)
        *maximum = high;
}

void PWNormalizeFloats(float *values, int32_t count, float target, int32_t mode)
{
    if (!values || count < 1)
        return;
    double sum = 0.0;
    float high = 0.0f;
    PWFloatStats(values, count, &sum, nullptr, &high);
    // Any other mode multiplies by target itself.
    double factor = target;
    // Maximum mode with target 1 and largest value 4 gives factor 0.25.
    if (mode == kPWNormalizeMaximum)
        factor = (double)target / (double)high;
    else if (mode == kPWNormalizeSum)
        factor = (double)target / sum;
    else if (mode == kPWNormalizeMean)
        factor = (double)target / (sum / (double)count);
    // NaN is caught by its inequality to itself; an infinite factor from a zero divisor clamps to
    // plus or minus 1e30.
    if (factor != factor)
        factor = 0.0;  // 0 / 0: nothing to scale towards
    else if (factor > 1e30)
        factor = 1e30;
    else if (factor < -1e30)
        factor = -1e30;
    for (int32_t i = 0; i < count; ++i)
        values[i] = (float)((double)values[i] * factor);
}

void PWPredictiveSmooth(float coefficient, int32_t count, float *values)
{
    // Coefficient 0 returns the values unchanged; larger ones lean more on the prediction.
    const float a = coefficient, keep = 1.0f - coefficient;
    float y = 0.0f, d1 = 0.0f, d2 = 0.0f;
    for (int32_t i = 0; values && i < count; ++i) {
        // The prediction extends the previous output by its last slope d1 and change of slope d2,
        // so a straight line the output already follows is kept exactly. The state starts at zero,
        // which pulls the first outputs towards 0.
        const float out = keep * values[i] + a * (y + d1 + d2);
        const float slope = out - y;
        d2 = slope - d1;
        d1 = slope;
        y = out;
        values[i] = out;
    }
}

// ---- 8-bit samples ----------------------------------------------------------

void PWConvolve1DBytes(int32_t count, const int32_t *kernel, int32_t kernelLength, int32_t flags,
                       const uint8_t *source, int32_t sourceStep, uint8_t *destination, int32_t destinationStep)
{
    // Bytes sum in 32 bits when the kernel allows, else in 64.
    ConvolveIntegers<ByteSamples<int32_t>, ByteSamples<int64_t>>(count, kernel, kernelLength, flags, source,
                                                                  sourceStep, destination, destinationStep);
}

void PWGaussianBlur8(float sigma, float gain, int32_t width, int32_t height, int32_t flags, const uint8_t *source,
                     int32_t sourceXStep, int32_t sourceRowStep, uint8_t *destination, int32_t destinationXStep,
                     int32_t destinationRowStep)
{
    // The kernel is converted to 256ths, then every row and column goes through the byte
    // convolution.
    IntegerGaussianBlur(sigma, gain, width, height, flags, source, sourceXStep, sourceRowStep, destination,
                        destinationXStep, destinationRowStep, PWConvolve1DBytes);
}

// ---- fractal value noise ----

namespace {

// Two fixed permutations of 0..255; changing either changes every seed's noise.
const uint8_t kNoiseValues[256] = {
    36, 111, 141, 98, 147, 194, 67, 238, 245, 40, 104, 236, 158, 126, 15, 85,
    203, 222, 140, 112, 168, 17, 148, 175, 81, 211, 92, 107, 41, 143, 97, 186,
    227, 84, 18, 249, 116, 162, 37, 228, 153, 192, 225, 188, 50, 119, 28, 137,
    88, 90, 121, 212, 135, 185, 232, 39, 13, 74, 173, 197, 217, 250, 12, 51,
    253, 72, 239, 19, 103, 234, 61, 64, 159, 139, 179, 83, 187, 68, 93, 20,
    21, 172, 38, 216, 164, 109, 14, 255, 31, 35, 161, 58, 214, 10, 9, 87,
    4, 32, 213, 152, 23, 195, 122, 163, 220, 29, 165, 77, 202, 43, 151, 254,
    80, 70, 207, 229, 167, 240, 46, 106, 170, 181, 65, 209, 71, 198, 47, 114,
    62, 154, 124, 55, 53, 33, 100, 1, 226, 196, 91, 205, 134, 191, 246, 215,
    52, 3, 223, 184, 149, 44, 157, 79, 11, 244, 208, 128, 95, 174, 136, 42,
    27, 133, 204, 22, 96, 144, 94, 45, 193, 105, 63, 125, 8, 177, 102, 182,
    130, 155, 73, 78, 49, 176, 132, 224, 131, 86, 248, 76, 166, 48, 25, 169,
    146, 108, 235, 75, 120, 241, 178, 230, 89, 60, 145, 247, 115, 231, 57, 138,
    219, 190, 110, 56, 180, 242, 2, 142, 243, 6, 5, 237, 82, 26, 156, 59,
    252, 189, 69, 117, 183, 0, 201, 251, 160, 113, 101, 218, 233, 7, 127, 24,
    54, 206, 99, 171, 123, 118, 199, 129, 30, 66, 16, 200, 210, 221, 150, 34,
};
// Indexed by octave and column in PWFractalNoise2D's lattice; the entry offsets the row before the
// value lookup.
const uint8_t kNoiseRowHash[256] = {
    226, 149, 163, 62, 155, 180, 227, 219, 118, 164, 159, 191, 106, 152, 99, 37,
    52, 184, 17, 137, 165, 138, 238, 228, 187, 174, 24, 234, 166, 121, 74, 216,
    30, 68, 25, 77, 168, 235, 141, 232, 75, 66, 197, 177, 108, 230, 73, 29,
    206, 205, 116, 170, 110, 181, 215, 162, 242, 35, 147, 1, 240, 26, 38, 207,
    169, 255, 61, 55, 18, 185, 86, 50, 102, 193, 83, 85, 13, 233, 11, 28,
    208, 104, 51, 33, 97, 157, 71, 57, 39, 113, 200, 246, 36, 127, 81, 241,
    203, 100, 124, 154, 182, 112, 76, 49, 0, 89, 67, 250, 95, 20, 151, 16,
    32, 47, 142, 145, 5, 231, 8, 251, 10, 3, 87, 31, 22, 122, 195, 218,
    4, 214, 92, 186, 213, 139, 148, 63, 161, 202, 134, 223, 58, 70, 12, 15,
    27, 48, 2, 88, 19, 190, 243, 179, 53, 237, 105, 156, 133, 196, 130, 78,
    80, 123, 220, 160, 244, 204, 56, 125, 172, 143, 146, 90, 183, 117, 173, 188,
    198, 252, 128, 72, 126, 64, 136, 171, 119, 103, 41, 194, 199, 91, 153, 253,
    212, 245, 107, 115, 46, 210, 176, 132, 248, 201, 225, 34, 44, 84, 229, 6,
    59, 60, 45, 144, 42, 135, 109, 98, 82, 120, 94, 7, 236, 69, 129, 114,
    140, 96, 131, 254, 189, 209, 101, 167, 111, 40, 178, 150, 9, 239, 54, 158,
    65, 79, 222, 175, 211, 192, 43, 217, 93, 21, 23, 14, 221, 247, 224, 249,
};

const float kNoiseDrawUnit = 1.5259022e-05f;  // 65537 / 2^32: draws of 0..65535 land in 0..1

float NoiseDraw(uint32_t *state)
{
    *state = *state * 1103515245u + 12345u;
    // The state steps modulo 2^32; only its top 16 bits feed the result.
    return (float)(*state >> 16) * kNoiseDrawUnit;
}

// 1 plus the halvings of n that stay above 3, at most 16.
int32_t NoiseOctaveLimit(int32_t n)
{
    // n 100 halves to 50, 25, 12, 6 and stops at 3, giving 6.
    int32_t limit = 1;
    for (int32_t t = n; t > 3 && limit < 16; t /= 2)
        ++limit;
    return limit;
}

int32_t NoiseOctaves(int32_t asked, int32_t n)
{
    // Fewer than two asked means one octave of plain draws.
    if (asked < 2)
        return 1;
    const int32_t limit = NoiseOctaveLimit(n);
    return asked < limit ? asked : limit;
}

struct NoiseOctave {
    int32_t length;     // samples per segment
    int32_t lastStart;  // where the segment back to the start begins
    // Samples since the segment began; reaching length starts the next one.
    int32_t counter;
    // Value at the current sample, moved by slope after each use.
    float value;
    // Change per sample along the current segment.
    float slope;
    // Value the octave starts at and returns to in its last segment.
    float first;
};

// Bounds the per-octave arrays; NoiseOctaveLimit never goes above it.
const int32_t kMaxNoiseOctaves = 16;

int32_t NoiseMax(int32_t a, int32_t b) { return a > b ? a : b; }

// One row of n samples: each octave below the last runs along its segments
// (nextTarget (i) gives octave i's next target; the last segment runs back
// to its first value and lasts to the end), the octaves summed with halving
// weights over a fresh draw.
template <class NextTarget>
void NoiseRow(float *out, int32_t step, int32_t n, NoiseOctave *oct, int32_t octaves, float amplitude,
              uint32_t *state, NextTarget nextTarget)
{
    for (int32_t p = 0; p < n; ++p) {
        // w halves per octave: with three octaves a sample is amplitude x (0.25 d + 0.375 v0 +
        // 0.375 v1), so weights sum to 1 and values in 0..1 give outputs in 0..amplitude.
        float w = 1.0f, sum = 0.0f;
        for (int32_t i = 0; i + 1 < octaves; ++i) {
            NoiseOctave &o = oct[i];
            // A segment has ended: aim at a fresh target, or from lastStart on run the closing
            // segment back to first, which also takes any remainder of n.
            if (o.counter == o.length) {
                if (p < o.lastStart) {
                    o.counter = 0;
                    // Length 4 from value 0.4 towards 0.8 gives slope 0.1 per sample.
                    o.slope = (nextTarget(i) - o.value) / (float)o.length;
                } else {
                    // The counter runs on past the length: this segment lasts to the end.
                    o.slope = (o.first - o.value) / (float)(n - o.lastStart);
                }
            }
            ++o.counter;
            // The value is used before the slope is added, so a segment's first sample is the
            // previous target.
            sum = (1.0f - w) * sum + w * o.value;
            o.value += o.slope;
            w *= 0.5f;
        }
        // The last octave is a fresh draw per sample.
        const float d = NoiseDraw(state);
        out[(ptrdiff_t)p * step] = amplitude * (d * w + (1.0f - w) * sum);
    }
}

}  // namespace

void PWFractalNoise1D(float *out, int32_t octaves, float amplitude, uint32_t seed, bool closed, int32_t count,
                      int32_t step)
{
    const int32_t n = closed ? count - 1 : count;
    if (!out || n < 1)
        return;
    uint32_t state = seed;
    octaves = NoiseOctaves(octaves, n);
    NoiseOctave oct[kMaxNoiseOctaves];
    for (int32_t i = 0; i < octaves; ++i) {
        // Octave i has n >> (octaves - 1 - i) segments, at least one, so octave 0 is the coarsest.
        // n 100 with three octaves gives lengths 4, 2 and 1 and lastStart 96, 98 and 99.
        const int32_t segments = NoiseMax(n >> (octaves - 1 - i), 1);
        oct[i].length = n / segments;
        oct[i].lastStart = oct[i].length * (segments - 1);
        // counter starts at length so the first sample opens a segment; with one segment lastStart
        // is 0 and the octave stays flat at first.
        oct[i].counter = oct[i].length;
        // One octave is plain draws: no segment values to start from.
        oct[i].first = oct[i].value = octaves > 1 ? NoiseDraw(&state) : 0.0f;
        // Every octave draws here, the last included, before the first sample's draw.
        oct[i].slope = 0.0f;
    }
    // Targets are the next draws from the shared state, interleaved with the per-sample draws.
    NoiseRow(out, step, n, oct, octaves, amplitude, &state, [&](int32_t) { return NoiseDraw(&state); });
    // The segments already close on each octave's first value; the extra sample repeats the first
    // output.
    if (closed)
        out[(ptrdiff_t)n * step] = out[0];
}

void PWFractalNoise2D(float *out, int32_t octaves, float amplitude, uint32_t seed, bool closed, int32_t width,
                      int32_t height, int32_t xStep, int32_t rowStep)
{
    // The extra last row and column are filled as copies at the end.
    if (closed) {
        --width;
        --height;
    }
    if (!out || width < 1 || height < 1)
        return;
    uint32_t state = seed;
    // The octave count follows the larger dimension.
    octaves = NoiseOctaves(octaves, NoiseMax(width, height));
    float table[256];
    // The fixed values are scaled into 0..1, then each slot is swapped with one picked from bits
    // 16..23 of the seeded state, so the seed decides which value sits at each lattice point.
    for (int32_t k = 0; k < 256; ++k)
        table[k] = (float)kNoiseValues[k] / 255.0f;
    for (int32_t k = 0; k < 256; ++k) {
        state = state * 1103515245u + 12345u;
        const int32_t other = (int32_t)((state >> 16) & 0xFF);
        const float t = table[k];
        table[k] = table[other];
        table[other] = t;
    }
    struct Cells {
        int32_t columns, rows, width, height, lastColumn;
    } cells[kMaxNoiseOctaves];
    // Columns and rows per octave follow the 1-D segment rule along each axis; the last column and
    // row cells take the remainder.
    for (int32_t i = 0; i < octaves; ++i) {
        Cells &c = cells[i];
        c.columns = NoiseMax(width >> (octaves - 1 - i), 1);
        c.rows = NoiseMax(height >> (octaves - 1 - i), 1);
        c.width = width / c.columns;
        c.height = height / c.rows;
        c.lastColumn = c.width * (c.columns - 1);
    }
    // Octave state is rebuilt for each row, but the draw state runs on across rows.
    for (int32_t y = 0; y < height; ++y) {
        float *row = out + (ptrdiff_t)y * rowStep;
        NoiseOctave oct[kMaxNoiseOctaves];
        int32_t r0[kMaxNoiseOctaves], r1[kMaxNoiseOctaves], column[kMaxNoiseOctaves];
        float fy[kMaxNoiseOctaves];
        // Lattice value of octave i at column c and row r; the masks make it repeat every 256
        // columns and rows.
        const auto lattice = [&](int32_t i, int32_t c, int32_t r) {
            return table[(r + kNoiseRowHash[(kNoiseValues[i] + c) & 0xFF]) & 0xFF];
        };
        // Interpolates between lattice rows r0 and r1 by fy.
        const auto between = [&](int32_t i, int32_t c) {
            const float a = lattice(i, c, r0[i]);
            return a + (lattice(i, c, r1[i]) - a) * fy[i];
        };
        for (int32_t i = 0; i + 1 < octaves; ++i) {
            const Cells &c = cells[i];
            int32_t cellHeight = c.height;
            // Rows above the last cell interpolate to the next lattice row; the last cell
            // stretches to the bottom and returns to row 0. Height 10 with two rows of height 5
            // puts y 7 between rows 1 and 0 with fy 0.4.
            if (y < c.height * (c.rows - 1)) {
                r0[i] = y / c.height;
                r1[i] = r0[i] + 1;
            } else {
                r0[i] = c.rows - 1;
                r1[i] = 0;
                cellHeight = height - r0[i] * c.height;
            }
            fy[i] = (float)(y - r0[i] * c.height) / (float)cellHeight;
            column[i] = 0;
            // Along x each octave runs a chain of segments starting from column 0's value.
            oct[i].length = c.width;
            oct[i].lastStart = c.lastColumn;
            oct[i].counter = c.width;
            oct[i].first = oct[i].value = between(i, 0);
            oct[i].slope = 0.0f;
        }
        // Targets step through the next lattice columns; the closing segment returns to column 0's
        // value.
        NoiseRow(row, xStep, width, oct, octaves, amplitude, &state,
                 [&](int32_t i) { return between(i, ++column[i]); });
        if (closed)
            row[(ptrdiff_t)width * xStep] = row[0];
    }
    // The extra bottom row copies the top one, its last element included.
    if (closed) {
        float *last = out + (ptrdiff_t)height * rowStep;
        for (int32_t x = 0; x <= width; ++x)
            last[(ptrdiff_t)x * xStep] = out[(ptrdiff_t)x * xStep];
    }
}
