// The 8-bit convolution and blur on guarded buffers. Input: a mode byte
// (bit 0: blur, else convolution), flag, size and step bytes, a kernel or a
// sigma and gain, then the samples. Writes must stay inside the
// destination's span and the guards must survive.
#include <string.h>

#include <vector>

#include "framework/signal/PWSignalKernels.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const size_t kGuard = 32;
const uint8_t kGuardByte = 0xC3;

float FloatFrom(FuzzInput *in)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = bits << 8 | in->Byte();
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const int32_t flags = in.Byte() & 3;
    const int32_t width = in.Byte() % 40, height = (mode & 1) ? in.Byte() % 40 : 1;
    const int32_t sx = 1 + in.Byte() % 4, dx = 1 + in.Byte() % 4;
    const int32_t srow = sx * width + in.Byte() % 4, drow = dx * width + in.Byte() % 4;
    const size_t sourceSpan = (size_t)(width ? (width - 1) * sx : 0) + (size_t)(height ? (height - 1) * srow : 0) + 1;
    const size_t destSpan = (size_t)(width ? (width - 1) * dx : 0) + (size_t)(height ? (height - 1) * drow : 0) + 1;
    // Blurs may overlap source and destination: both in one block.
    const size_t shift = (mode & 2) ? in.Byte() % (sourceSpan + 1) : sourceSpan;
    const size_t span = shift + destSpan > sourceSpan ? shift + destSpan : sourceSpan;
    std::vector<uint8_t> block(span + 2 * kGuard, kGuardByte);
    uint8_t *base = block.data() + kGuard;

    if (mode & 1) {
        const float sigma = FloatFrom(&in), gain = FloatFrom(&in);
        for (size_t i = 0; i < span; ++i)
            base[i] = in.Byte();
        // Keep runs quick: the kernel grows with sigma up to four times the data.
        PWGaussianBlur8(sigma, gain, width, height, flags, base, sx, srow, base + shift, dx, drow);
    } else {
        const int32_t length = in.Byte() % 64;
        std::vector<int32_t> kernel((size_t)length + 1);
        for (int32_t k = 0; k < length; ++k) {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v = v << 8 | in.Byte();
            kernel[(size_t)k] = (in.Byte() & 1) ? (int32_t)v : (int32_t)(v % 512) - 100;
        }
        for (size_t i = 0; i < span; ++i)
            base[i] = in.Byte();
        // The convolution's source and destination must not share samples.
        std::vector<uint8_t> source(base, base + sourceSpan);
        std::vector<uint8_t> exact(source);  // exact size: a read past it is caught
        PWConvolve1DBytes(width, length ? kernel.data() : nullptr, length, flags, exact.data(), sx, base + shift, dx);
        FUZZ_CHECK(exact == source);
    }
    for (size_t i = 0; i < kGuard; ++i)
        FUZZ_CHECK(block[i] == kGuardByte && block[kGuard + span + i] == kGuardByte);
    return 0;
}
