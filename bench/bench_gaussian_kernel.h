// The integer Gaussian kernel of the signal kernels' blurs, written again
// from its definition for the plain reference loops of the timing programs:
// float weights, truncated x 256.
#pragma once

#include <math.h>
#include <stdint.h>

#include <vector>

inline std::vector<int32_t> BenchGaussianKernel(float sigma, float gain, int larger)
{
    int m = (int)(sigma * 7.6);
    if (m < 2)
        m = 1;
    if (m > 4 * larger)
        m = 4 * larger;
    if (m % 2 == 0)
        ++m;
    const int h = m / 2;
    std::vector<float> f(m);
    float side = 0;
    for (int k = 1; k <= h; ++k) {
        f[h + k] = f[h - k] = (float)(gain / (sigma * 2.5066283) * exp(-(double)k * k / (2.0 * sigma * sigma)));
        side += f[h + k];
    }
    f[h] = gain - 2.0f * side;
    std::vector<int32_t> k(m);
    for (int i = 0; i < m; ++i)
        k[i] = (int32_t)(f[i] * 256.0f);
    return k;
}
