// Operation sequences on two volume textures of small sizes (and sizes that
// are refused). After each step a cube is empty or a power of two with
// voxels; mixing by weights 1 and 0 copies the other cube, and smoothing a
// cube into itself gives what smoothing it into another cube gives.
#include <string.h>

#include "script/PWVolumeTexture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const int32_t kSizes[] = {1, 2, 4, 8, 16, 0, 3, 12, -8, 2048};
// Noise grows up to these; kept small so that runs stay quick.
const int32_t kFinalSizes[] = {1, 2, 4, 8, 16, 32, 5, 0, -1};

float Weight(uint8_t b) { return ((int)b - 64) / 32.0f; }

bool Same(const PWVolumeTexture &a, const PWVolumeTexture &b)
{
    const size_t n = (size_t)a.GetSize();
    return a.GetSize() == b.GetSize() && (!n || !memcmp(a.GetVoxels(), b.GetVoxels(), n * n * n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    PWVolumeTexture cubes[2];
    cubes[0].SetSeed(in.Byte());
    cubes[1].SetSeed(in.Byte());
    for (int step = 0; step < 24; ++step) {
        const uint8_t op = in.Byte(), arg = in.Byte();
        PWVolumeTexture &a = cubes[op >> 7], &b = cubes[(op >> 7) ^ 1];
        const int32_t n = kSizes[arg % 10];
        switch (op % 18) {
        case 0: a.SetSize(n); break;
        case 1: a.FillRandom(n); break;
        case 2: a.FillDiagonalRamp(n); break;
        case 3: a.FillChecker(n, (int32_t)in.Byte() - 8); break;
        case 4: a.FillDiagonalBands(n); break;
        case 5: a.FillConstant(Weight(arg)); break;
        case 6: a.ApplySphereFalloff(Weight(arg), Weight(in.Byte())); break;
        case 7: a.SmoothInto(b, (int32_t)arg - 20); break;
        case 8: {
            PWVolumeTexture other;
            a.SmoothInto(other, (int32_t)arg - 20);
            a.SmoothInto(a, (int32_t)arg - 20);
            FUZZ_CHECK(!other.GetSize() || Same(a, other));
            break;
        }
        case 9:
            if (a.GetSize() <= 16)
                a.UpsampleInto(b);
            break;
        case 10:
            if (a.GetSize() <= 16)
                a.UpsampleInto(a);
            break;
        case 11: a.Mix(b, Weight(arg), Weight(in.Byte())); break;
        case 12:
            a.Mix(b, 1.0f, 0.0f);
            FUZZ_CHECK(a.GetSize() != b.GetSize() || Same(a, b));
            break;
        case 13: a.Multiply(b); break;
        case 14: a.FillNoise(kSizes[arg % 10], kFinalSizes[in.Byte() % 9]); break;
        case 15: a.ApplyContrastCurve(); break;
        case 16: a.ApplyHardCurve(); break;
        default: a.SetSeed(arg); break;
        }
        for (const PWVolumeTexture &c : cubes) {
            const int32_t s = c.GetSize();
            FUZZ_CHECK(s == 0 ? c.GetVoxels() == nullptr : c.GetVoxels() != nullptr && (s & (s - 1)) == 0 && s <= 32);
        }
    }
    return 0;
}
