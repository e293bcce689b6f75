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
