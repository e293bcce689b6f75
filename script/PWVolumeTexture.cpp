/*
 * Builds and transforms cubes of byte voxels held in one PWString buffer, with fVoxels pointing
 * into it and fSize as the edge. Generators first call SetSize, which returns at once when the
 * size is unchanged and otherwise allocates or empties the buffer, then write every voxel in
 * x-fastest order. In-place filters such as FillConstant, ApplySphereFalloff and the curves keep
 * the current size. SmoothInto and UpsampleInto write into a second cube; when that cube is the
 * same object, they build into a temporary and move it back with TakeVoxels. FillNoise chains
 * FillRandom, UpsampleInto and Mix across doubling sizes.
 */
#include "script/PWVolumeTexture.h"

#include <math.h>
#include <string.h>

namespace {

const double kPi = 3.14159265358979323846;

// Offset of (x, y, z) with x fastest. VoxelIndex(n, 0, 0, n) is n x n x n, the voxel count, which
// the code uses as the buffer length. size_t keeps n = 1024 (2^30) from overflowing the products.
inline size_t VoxelIndex(int32_t n, int32_t x, int32_t y, int32_t z)
{
    return ((size_t)z * (size_t)n + (size_t)y) * (size_t)n + (size_t)x;
}

// Folds a coordinate one step past either face back inside. Callers pass only i - 1 or i + 1, so
// one correction is enough: with n = 8, Wrap(-1, 8) is 7 and Wrap(8, 8) is 0.
inline int32_t Wrap(int32_t i, int32_t n) { return i < 0 ? i + n : i >= n ? i - n : i; }

// Sums built from negative weights can fall below zero or exceed 255; both are pinned to the byte
// range.
inline uint8_t ClampToByte(int64_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// A mixing weight in 256ths; wild weights are held where the sums stay exact.
int64_t MixWeight(float w)
{
    // 256.49 turns 1.0 into 256 and 0.5 into 128 (128.245 truncated). Results are held within plus
    // or minus 2^24, so a x 255 + b x 255 fits int64 with room. NaN fails both comparisons and
    // gives 0.
    const double scaled = (double)w * 256.49;
    const double limit = 16777216.0;
    if (!(scaled > -limit))
        return scaled != scaled ? 0 : -(int64_t)limit;
    return scaled < limit ? (int64_t)scaled : (int64_t)limit;
}

uint8_t CurveEntry(double y)
{
    // NaN fails y > 0 and becomes 0. 255.49 maps 1.0 to 255 after truncation.
    if (!(y > 0.0))
        y = 0.0;
    else if (y > 1.0)
        y = 1.0;
    return (uint8_t)(int)(y * 255.49);
}

}  // namespace

float PWPowInt(float x, int32_t n)
{
    // The magnitude is taken as unsigned so that n = INT32_MIN does not overflow on negation.
    // Example: x = 2, n = 5 (binary 101) gives result 2 and base 4; bit 1 is clear, so base
    // becomes 16; then result 32.
    uint32_t e = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
    float result = 1.0f, base = x;
    while (e) {
        if (e & 1)
            result *= base;
        e >>= 1;
        // Squaring only while bits remain skips one extra multiply, which could overflow to
        // infinity even when the result does not.
        if (e)
            base *= base;
    }
    return n < 0 ? 1.0f / result : result;
}

PWVolumeTexture::PWVolumeTexture() : fSize(0), fVoxels(nullptr) {}

PWVolumeTexture::~PWVolumeTexture() {}

void PWVolumeTexture::SetSize(int32_t n)
{
    // The same size returns with the voxels as they were, so a generator run twice at one size
    // writes over the existing buffer. SetSize(0) on an empty cube is a no-op.
    if (n == fSize)
        return;
    // n & (n - 1) clears the lowest set bit, leaving zero only for a single bit: 8 passes, while
    // 12 does not (12 & 11 = 8).
    const bool powerOfTwo = n > 0 && (n & (n - 1)) == 0;
    if (powerOfTwo && n <= kPWVolumeMaxSize) {
        // 1024^3 = 2^30 bytes is the largest request, within int32.
        char *bytes = fBuffer.GetBuffer(n * n * n);
        if (bytes) {
            fSize = n;
            fVoxels = reinterpret_cast<uint8_t *>(bytes);
            return;
        }
    }
    // A refused size or a failed allocation leaves a consistent empty cube, which every operation
    // then ignores.
    fBuffer.Clear();
    fSize = 0;
    fVoxels = nullptr;
}

void PWVolumeTexture::TakeVoxels(PWVolumeTexture &other)
{
    // The string is taken over and other is emptied before fVoxels is derived again from this
    // object's own writable text, so the pointer refers to this buffer.
    fBuffer = other.fBuffer;
    fSize = other.fSize;
    other.fBuffer.Clear();
    other.fSize = 0;
    other.fVoxels = nullptr;
    // The only holder now: no copy is made.
    fVoxels = fSize ? reinterpret_cast<uint8_t *>(fBuffer.GetWritableText()) : nullptr;
}

void PWVolumeTexture::FillRandom(int32_t n)
{
    SetSize(n);
    if (fSize)
        fRandom.FillBytes(fVoxels, fSize * fSize * fSize);
}

void PWVolumeTexture::FillDiagonalRamp(int32_t n)
{
    SetSize(n);
    if (!fSize)
        return;
    // All n^3 voxels are zeroed, then one voxel per diagonal step is set. With n = 4, i = 3 gives
    // (0.375 + 0.5) x 255 = 223.125, stored as 223, so 255 is never reached.
    memset(fVoxels, 0, VoxelIndex(fSize, 0, 0, fSize));
    for (int32_t i = 0; i < fSize; ++i)
        fVoxels[VoxelIndex(fSize, i, i, i)] = (uint8_t)(int)(((double)i / fSize * 0.5 + 0.5) * 255.0);
}

void PWVolumeTexture::FillChecker(int32_t n, int32_t cells)
{
    // Checked before SetSize, so a rejected count leaves both size and contents untouched.
    if (cells < 1 || cells > n)
        return;  // cells of no voxels
    SetSize(n);
    if (!fSize)
        return;
    // The cell width rounds down: n = 8 with cells = 3 gives c = 2 and four cells per edge. With c
    // = 4, voxel (5, 0, 0) has an index sum of 1, which is odd, so it is 255.
    const int32_t c = fSize / cells;
    uint8_t *v = fVoxels;
    for (int32_t z = 0; z < fSize; ++z)
        for (int32_t y = 0; y < fSize; ++y)
            for (int32_t x = 0; x < fSize; ++x)
                *v++ = ((x / c + y / c + z / c) & 1) ? 255 : 0;
}

void PWVolumeTexture::FillDiagonalBands(int32_t n)
{
    SetSize(n);
    if (!fSize)
        return;
    const int32_t s = fSize;
    uint8_t *v = fVoxels;
    for (int32_t z = 0; z < s; ++z)
        for (int32_t y = 0; y < s; ++y)
            for (int32_t x = 0; x < s; ++x) {
                // Within one voxel of x = y.
                const bool rising = y == x || y == x + 1 || x == y + 1;
                // x + y is s - 1, s or s + 1; with s = 8, voxel (3, 5) sums to 8 and is lit.
                const bool falling = x == s - y || x == s - y + 1 || x + 1 == s - y;
                *v++ = rising || falling ? 255 : 0;
            }
}

void PWVolumeTexture::FillConstant(float level)
{
    if (!fSize)
        return;
    // NaN fails level > 0 and becomes 0.
    if (!(level > 0.0f))
        level = 0.0f;
    else if (level > 1.0f)
        level = 1.0f;
    // 255.9 lets 1.0 reach 255, while 0.5 gives 127 after truncation.
    memset(fVoxels, (int)(level * 255.9), VoxelIndex(fSize, 0, 0, fSize));
}

void PWVolumeTexture::ApplySphereFalloff(float gain, float radius)
{
    // Coordinates run from -1 in steps of 1 / c; below 4 voxels there is no step.
    const int32_t c = fSize / 2 - 1;
    if (c < 1)
        return;
    // With n = 8, c = 3 and step = 1/3, so indices 0..7 map to -1 .. 4/3 and coordinate 0 falls on
    // index 3.
    const double step = 1.0 / c, radius2 = (double)radius * radius, a = gain;
    uint8_t *v = fVoxels;
    for (int32_t z = 0; z < fSize; ++z) {
        const double cz = -1.0 + z * step;
        for (int32_t y = 0; y < fSize; ++y) {
            const double cy = -1.0 + y * step;
            for (int32_t x = 0; x < fSize; ++x, ++v) {
                const double cx = -1.0 + x * step;
                // t is the squared distance over the squared radius, so no square root is taken.
                const double t = (cx * cx + cy * cy + cz * cz) / radius2;
                double u = 0.0;
                // The cubic in t is 1 at t = 0 and (9 - 22 + 17 - 4) / 9 = 0 at t = 1, so the
                // falloff meets zero at the radius; beyond it, u stays 0.
                if (t < 1.0)
                    u = a * (1.0 - 22.0 / 9.0 * t + 17.0 / 9.0 * t * t - 4.0 / 9.0 * t * t * t);
                // A gain above 1 can push u past 1; it is clamped so no voxel grows, and NaN falls
                // to 0. Example: gain 2 at the centre gives u = 2, held to 1, so the voxel is
                // unchanged.
                if (u > 1.0)
                    u = 1.0;
                else if (!(u > 0.0))
                    u = 0.0;
                *v = (uint8_t)(int)(*v * u + 0.5);
            }
        }
    }
}

void PWVolumeTexture::SmoothInto(PWVolumeTexture &target, int32_t centreWeight) const
{
    // Computed in 64 bits so a weight near INT32_MAX cannot overflow. A zero divisor (weight -14)
    // returns with the target untouched.
    const int64_t divisor = (int64_t)centreWeight + 14;
    if (!fSize || divisor == 0)
        return;
    // Reading and writing the same voxels would feed smoothed values into later neighbours, so the
    // result is built apart and moved in.
    if (&target == this) {
        PWVolumeTexture smoothed;
        SmoothInto(smoothed, centreWeight);
        target.TakeVoxels(smoothed);
        return;
    }
    target.SetSize(fSize);
    // SetSize failed and emptied the target.
    if (target.fSize != fSize)
        return;
    const int32_t n = fSize;
    const uint8_t *s = fVoxels;
    uint8_t *out = target.fVoxels;
    for (int32_t z = 0; z < n; ++z) {
        const int32_t z0 = Wrap(z - 1, n), z1 = Wrap(z + 1, n);
        for (int32_t y = 0; y < n; ++y) {
            const int32_t y0 = Wrap(y - 1, n), y1 = Wrap(y + 1, n);
            for (int32_t x = 0; x < n; ++x) {
                const int32_t x0 = Wrap(x - 1, n), x1 = Wrap(x + 1, n);
                // Six face neighbours here and eight corners below; edge neighbours are not
                // counted, giving 14. A uniform 100 with centreWeight 2 sums to 1400 + 200 = 1600,
                // and dividing by 16 gives 100 again.
                int64_t sum = s[VoxelIndex(n, x0, y, z)] + s[VoxelIndex(n, x1, y, z)] + s[VoxelIndex(n, x, y0, z)] +
                              s[VoxelIndex(n, x, y1, z)] + s[VoxelIndex(n, x, y, z0)] + s[VoxelIndex(n, x, y, z1)];
                const int32_t zs[2] = {z0, z1}, ys[2] = {y0, y1};
                for (int32_t cz : zs)
                    for (int32_t cy : ys)
                        sum += s[VoxelIndex(n, x0, cy, cz)] + s[VoxelIndex(n, x1, cy, cz)];
                sum += (int64_t)centreWeight * s[VoxelIndex(n, x, y, z)];
                // Negative weights can make the sum negative or larger than 255 x divisor. The
                // division truncates toward zero, and ClampToByte pins the result.
                out[VoxelIndex(n, x, y, z)] = ClampToByte(sum / divisor);
            }
        }
    }
}

void PWVolumeTexture::Mix(const PWVolumeTexture &other, float otherWeight, float ownWeight)
{
    if (!fSize || other.fSize != fSize)
        return;
    // a and b are in 256ths. Weights 0.5 and 0.5 give 128 each, so 200 and 100 mix to (25600 +
    // 12800) >> 8 = 150. Weights 1 and 1 give 300, clamped to 255.
    const int64_t a = MixWeight(otherWeight), b = MixWeight(ownWeight);
    const size_t count = VoxelIndex(fSize, 0, 0, fSize);
    for (size_t i = 0; i < count; ++i)
        fVoxels[i] = ClampToByte((a * other.fVoxels[i] + b * fVoxels[i]) >> 8);
}

void PWVolumeTexture::Multiply(const PWVolumeTexture &other)
{
    if (!fSize || other.fSize != fSize)
        return;
    const size_t count = VoxelIndex(fSize, 0, 0, fSize);
    // The product is at most 65025, so >> 8 gives at most 254: 255 x 255 becomes 254.
    for (size_t i = 0; i < count; ++i)
        fVoxels[i] = (uint8_t)((other.fVoxels[i] * fVoxels[i]) >> 8);
}

void PWVolumeTexture::UpsampleInto(PWVolumeTexture &target) const
{
    if (!fSize)
        return;
    if (&target == this) {
        PWVolumeTexture larger;
        UpsampleInto(larger);
        // An empty result means the doubled size was refused, and the source is kept as it was.
        if (larger.fSize)
            target.TakeVoxels(larger);
        return;
    }
    target.SetSize(2 * fSize);
    // Doubling past kPWVolumeMaxSize makes SetSize empty the target, and nothing is written.
    if (target.fSize != 2 * fSize)
        return;
    const int32_t n = fSize, m = 2 * fSize;
    const uint8_t *s = fVoxels;
    uint8_t *t = target.fVoxels;
    for (int32_t z = 0; z < n; ++z) {
        const int32_t z1 = Wrap(z + 1, n);
        for (int32_t y = 0; y < n; ++y) {
            const int32_t y1 = Wrap(y + 1, n);
            for (int32_t x = 0; x < n; ++x) {
                const int32_t x1 = Wrap(x + 1, n);
                // The cell's eight corners, bit 0 x, bit 1 y, bit 2 z.
                const int c[8] = {s[VoxelIndex(n, x, y, z)],   s[VoxelIndex(n, x1, y, z)],
                                  s[VoxelIndex(n, x, y1, z)],  s[VoxelIndex(n, x1, y1, z)],
                                  s[VoxelIndex(n, x, y, z1)],  s[VoxelIndex(n, x1, y, z1)],
                                  s[VoxelIndex(n, x, y1, z1)], s[VoxelIndex(n, x1, y1, z1)]};
                // Each source cell fills the 2 x 2 x 2 block at twice its coordinates. The even
                // voxel copies corner 0, and the rest average the corners they lie between,
                // truncating: c[0] = 10 and c[1] = 21 give 15. Wrapped corners make the last block
                // blend with the first.
                const int32_t X = 2 * x, Y = 2 * y, Z = 2 * z;
                t[VoxelIndex(m, X, Y, Z)] = (uint8_t)c[0];
                t[VoxelIndex(m, X + 1, Y, Z)] = (uint8_t)((c[0] + c[1]) / 2);
                t[VoxelIndex(m, X, Y + 1, Z)] = (uint8_t)((c[0] + c[2]) / 2);
                t[VoxelIndex(m, X, Y, Z + 1)] = (uint8_t)((c[0] + c[4]) / 2);
                t[VoxelIndex(m, X + 1, Y + 1, Z)] = (uint8_t)((c[0] + c[1] + c[2] + c[3]) / 4);
                t[VoxelIndex(m, X + 1, Y, Z + 1)] = (uint8_t)((c[0] + c[1] + c[4] + c[5]) / 4);
                t[VoxelIndex(m, X, Y + 1, Z + 1)] = (uint8_t)((c[0] + c[2] + c[4] + c[6]) / 4);
                t[VoxelIndex(m, X + 1, Y + 1, Z + 1)] =
                    (uint8_t)((c[0] + c[1] + c[2] + c[3] + c[4] + c[5] + c[6] + c[7]) / 8);
            }
        }
    }
}

void PWVolumeTexture::FillNoise(int32_t startSize, int32_t finalSize)
{
    // An invalid startSize leaves the cube empty, and the loop never runs.
    FillRandom(startSize);
    float w = 1.0f;
    PWVolumeTexture coarse;
    // Doubles until the size reaches or passes finalSize: starting at 4 with a finalSize of 12, it
    // stops at 16.
    while (fSize && fSize < finalSize) {
        // coarse holds the current noise doubled. FillRandom then replaces this cube's own voxels
        // with fresh random bytes at that size.
        UpsampleInto(coarse);
        if (coarse.fSize != 2 * fSize)
            return;  // the next size is refused
        w *= 0.5f;
        FillRandom(coarse.fSize);
        // Weights go 0.5/0.5, then 0.75/0.25 (192 and 64 in 256ths), so each finer layer adds
        // less.
        Mix(coarse, 1.0f - w, w);
    }
}

void PWVolumeTexture::ApplyTable(const uint8_t *table)
{
    // table needs 256 entries, since any byte value indexes it.
    const size_t count = fSize ? VoxelIndex(fSize, 0, 0, fSize) : 0;
    for (size_t i = 0; i < count; ++i)
        fVoxels[i] = table[fVoxels[i]];
}

void PWVolumeTexture::ApplyContrastCurve()
{
    uint8_t table[256];
    for (int k = 0; k < 256; ++k) {
        const double x = k / 255.0;
        // x = 0 gives cos(pi) + 1 = 0, so the entry is 0. x = 1 gives 1.02^0.8, about 1.016, which
        // CurveEntry clamps to 255; the 0.51 factor lets the top end saturate.
        table[k] = CurveEntry(pow((cos((1.0 - pow(x, 1.3)) * kPi) + 1.0) * 0.51, 0.8));
    }
    ApplyTable(table);
}

void PWVolumeTexture::ApplyHardCurve()
{
    uint8_t table[256];
    for (int k = 0; k < 256; ++k) {
        const double x = k / 255.0;
        // v falls from 1 at x = 0 to 0 at x = 1, so 1 - v^5 rises from 0 to 1. Near x = 0.5, v is
        // about 0.854, v^5 is about 0.453, and the entry is about 139.
        const double v = (cos(x * x * kPi) + 1.0) * 0.5;
        table[k] = CurveEntry(1.0 - (double)PWPowInt((float)v, 5));
    }
    ApplyTable(table);
}
