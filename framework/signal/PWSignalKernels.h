// Signal kernels: free functions over strided arrays of samples. An array is
// a base pointer, a count and a step in elements; a two-dimensional one adds
// a height and a row step. They keep no state between calls and allocate
// only scratch memory.
#pragma once

#include <stdint.h>

// Convolution and blur flags.
constexpr int32_t kPWConvolveWrap = 1;        // indices are taken modulo the length
constexpr int32_t kPWConvolveClosedLoop = 2;  // the last sample repeats the first

// Convolves count samples with a kernel of kernelLength taps centred on its
// middle; near the ends without wrapping, only the taps that fall inside
// count and the sum is divided by their weights. Source and destination must
// not share samples.
void PWConvolve1DFloat(int32_t count, const float *kernel, int32_t kernelLength, int32_t flags,
                       const float *source, int32_t sourceStep, float *destination, int32_t destinationStep);

// True when the two regions (same width, height and element size) share a
// byte; an empty region shares nothing.
bool PWRegionsOverlap(int32_t width, int32_t height, int32_t elementSize,
                      const void *first, int32_t firstXStep, int32_t firstRowStep,
                      const void *second, int32_t secondXStep, int32_t secondRowStep);

// Separable Gaussian blur whose kernel sums to gain; source and destination
// may be the same samples.
void PWGaussianBlurFloat(float sigma, float gain, int32_t width, int32_t height, int32_t flags,
                         const float *source, int32_t sourceXStep, int32_t sourceRowStep,
                         float *destination, int32_t destinationXStep, int32_t destinationRowStep);
// One row with gain 1.
void PWGaussianBlurFloats(float sigma, int32_t count, int32_t flags, const float *source, int32_t sourceStep,
                          float *destination, int32_t destinationStep);
// In place over consecutive floats.
void PWGaussianBlurFloatArray(float sigma, int32_t count, int32_t flags, float *data);

// ---- 32-bit pixels and integers ----
// As PWConvolve1DBytes, channel by channel: each of the four 8-bit channels
// of a pixel is clamped to 255 on its own.
void PWConvolve1DPixels(int32_t count, const int32_t *kernel, int32_t kernelLength, int32_t flags,
                        const uint32_t *source, int32_t sourceStep, uint32_t *destination, int32_t destinationStep);
// Unsigned 32-bit samples with a kernel scaled by 256: the inner and wrapped
// results are sum >> 8, the unwrapped edge results the low 24 bits of
// sum / the used taps' sum (0 when they sum to 0). Sums run modulo 2^64.
void PWConvolve1DInt(int32_t count, const int32_t *kernel, int32_t kernelLength, int32_t flags,
                     const uint32_t *source, int32_t sourceStep, uint32_t *destination, int32_t destinationStep);
// The Gaussian blur over pixels and over integers, with the float weights
// truncated x 256; source and destination may be the same samples.
void PWGaussianBlurPixels(float sigma, float gain, int32_t width, int32_t height, int32_t flags,
                          const uint32_t *source, int32_t sourceXStep, int32_t sourceRowStep,
                          uint32_t *destination, int32_t destinationXStep, int32_t destinationRowStep);
void PWGaussianBlurInt(float sigma, float gain, int32_t width, int32_t height, int32_t flags,
                       const uint32_t *source, int32_t sourceXStep, int32_t sourceRowStep,
                       uint32_t *destination, int32_t destinationXStep, int32_t destinationRowStep);

// ---- float arrays ----
// Resamples sourceCount values into destinationCount bucket means; buckets
// share their border sample. Unless keepOrder, the values are sorted first.
void PWResampleFloats(int32_t sourceCount, const float *source, int32_t destinationCount, float *destination,
                      bool keepOrder);
// Sum (in extended precision), minimum and maximum in one pass; each output
// may be null. The minimum starts at 1e30, the maximum at -1e30.
void PWFloatStats(const float *values, int32_t count, double *sum, float *minimum, float *maximum);
constexpr int32_t kPWNormalizeMaximum = 1;  // scale so that the maximum becomes the target
constexpr int32_t kPWNormalizeSum = 2;      // ... the sum
constexpr int32_t kPWNormalizeMean = 3;     // ... the mean; any other mode scales by the target
// Scales the values in place; the factor is clamped to -1e30..1e30.
void PWNormalizeFloats(float *values, int32_t count, float target, int32_t mode);
// Each value becomes (1 - a) x value + a x the value predicted from the last
// output, its slope and the slope's change; in place.
void PWPredictiveSmooth(float coefficient, int32_t count, float *values);

// Heap sorts in place; fewer than 2 values are left alone.
void PWSortFloatsUp(float *values, int32_t count);
void PWSortFloatsDown(float *values, int32_t count);
void PWSortDoublesUp(double *values, int32_t count);
void PWSortDoublesDown(double *values, int32_t count);
void PWSortIntsUp(int32_t *values, int32_t count);
void PWSortIntsDown(int32_t *values, int32_t count);

// A small linear congruential generator: 16-bit draws from the state's top.
class PWSimpleRandom {
public:
    explicit PWSimpleRandom(uint32_t seed = 0) : fState(seed) {}
    void SetSeed(uint32_t seed) { fState = seed; }
    uint32_t State() const { return fState; }
    // 0..65535.
    uint32_t Next()
    {
        fState = fState * 1103515245u + 12345u;
        return fState >> 16;
    }

private:
    uint32_t fState;
};

// ---- 8-bit samples ----
// As PWConvolve1DFloat with a kernel scaled by 256: the inner result is
// sum >> 8, the edge result sum / the used taps' sum (0 when they sum to 0),
// each clamped to 255 (a negative result counts as large).
void PWConvolve1DBytes(int32_t count, const int32_t *kernel, int32_t kernelLength, int32_t flags,
                       const uint8_t *source, int32_t sourceStep, uint8_t *destination, int32_t destinationStep);
// The Gaussian blur over bytes, with the float weights truncated x 256.
void PWGaussianBlur8(float sigma, float gain, int32_t width, int32_t height, int32_t flags, const uint8_t *source,
                     int32_t sourceXStep, int32_t sourceRowStep, uint8_t *destination, int32_t destinationXStep,
                     int32_t destinationRowStep);

// ---- fractal value noise ----
// Octaves of linear segments between random targets, each half as long as
// the next, summed with halving weights over a fresh draw per sample; the
// draws come from the linear congruential recurrence started at seed, so a
// seed always gives the same noise. Closed noise repeats its first sample at
// the end (a count below 2 writes nothing).
void PWFractalNoise1D(float *out, int32_t octaves, float amplitude, uint32_t seed, bool closed, int32_t count,
                      int32_t step);
// As the 1-D noise along every row, the segment targets taken from a
// lattice shared by the rows, so that neighbouring rows agree; closed noise
// also repeats the first row as the last.
void PWFractalNoise2D(float *out, int32_t octaves, float amplitude, uint32_t seed, bool closed, int32_t width,
                      int32_t height, int32_t xStep, int32_t rowStep);
