// A cube of n x n x n bytes (n a power of two) with generators for
// procedural volume content, meant to be uploaded as a volume texture.
// Voxel (x, y, z) is byte (z x n + y) x n + x; operations that look at
// neighbours wrap around at the faces. An empty cube (size 0) ignores every
// operation, and so do operations on two cubes of different sizes.
#pragma once

#include <stdint.h>

#include "framework/core/PWRandom.h"
#include "framework/core/PWString.h"

// The largest edge: its cube still fits the byte store's 32-bit length.
constexpr int32_t kPWVolumeMaxSize = 1024;

class PWVolumeTexture {
public:
    PWVolumeTexture();
    virtual ~PWVolumeTexture();
    PWVolumeTexture(const PWVolumeTexture &) = delete;
    PWVolumeTexture &operator=(const PWVolumeTexture &) = delete;

    // Sizes that are no power of two, or above kPWVolumeMaxSize, empty the
    // cube; another power of two discards the contents.
    void SetSize(int32_t n);
    int32_t GetSize() const { return fSize; }
    uint8_t *GetVoxels() const { return fVoxels; }
    void SetSeed(uint32_t state) { fRandom.SetState(state); }

    void FillRandom(int32_t n);
    // Zero but for the main diagonal, rising from 127 towards 255.
    void FillDiagonalRamp(int32_t n);
    // Cells of n / cells voxels, 255 where the sum of the cell indices is odd;
    // cells outside 1..n change nothing.
    void FillChecker(int32_t n, int32_t cells);
    // Two bands three voxels wide along both diagonals of every z slice.
    void FillDiagonalBands(int32_t n);
    // level 0..1 (clamped) over the whole cube.
    void FillConstant(float level);
    // Scales the contents by a soft ball of the given radius (1 reaches the
    // faces) centred in the cube; cubes of 2 or less are left alone.
    void ApplySphereFalloff(float gain, float radius);
    // target = (centreWeight x voxel + its 14 face and corner neighbours) /
    // (centreWeight + 14); a weight of -14 changes nothing.
    void SmoothInto(PWVolumeTexture &target, int32_t centreWeight) const;
    // Voxels = other x otherWeight + own x ownWeight, at most 255.
    void Mix(const PWVolumeTexture &other, float otherWeight, float ownWeight);
    // Voxels = other x own / 256.
    void Multiply(const PWVolumeTexture &other);
    // target becomes twice the size, the new voxels the means of their
    // neighbours.
    void UpsampleInto(PWVolumeTexture &target) const;
    // Random bytes at startSize, upsampled and mixed with fresh random bytes
    // of half the last weight until the size reaches finalSize.
    void FillNoise(int32_t startSize, int32_t finalSize);
    virtual void ApplyContrastCurve();
    virtual void ApplyHardCurve();

private:
    void ApplyTable(const uint8_t *table);
    // Takes over other's voxels; other is left empty.
    void TakeVoxels(PWVolumeTexture &other);

    int32_t fSize;
    uint8_t *fVoxels;
    PWString fBuffer;
    PWRandom fRandom;
};

// x to the power n by repeated squaring; the reciprocal for negative n.
float PWPowInt(float x, int32_t n);
