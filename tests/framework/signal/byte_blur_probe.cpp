// Runs the 8-bit convolution and blur on one byte buffer per input line, so
// that source and destination may overlap, for the Python model test:
// "conv count flags sourceStep destinationStep sourceOffset destinationOffset
// k0,k1,...|- hex" or "blur sigma gain width height flags sourceXStep
// sourceRowStep destinationXStep destinationRowStep sourceOffset
// destinationOffset hex". Answers the buffer in hex, or "GUARD" when a write
// strayed outside it.
#include <string.h>

#include <string>

#include "framework/signal/PWSignalKernels.h"
#include "tests/tools/pwprobe.h"

int main(int argc, char **argv)
{
    static char hex[1 << 20], kernelText[1 << 16];
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        const size_t kGuard = 64;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> block;
        auto prepare = [&]() {
            bytes = PWProbeFromHex(hex);
            block.assign(bytes.size() + 2 * kGuard, 0x5A);
            memcpy(block.data() + kGuard, bytes.data(), bytes.size());
            return block.data() + kGuard;
        };
        int count, flags, a, b, c, d, e, f, w, h;
        float sigma, gain;
        if (sscanf(line, "conv %d %d %d %d %d %d %65535s %1048575s", &count, &flags, &a, &b, &c, &d, kernelText,
                   hex) == 8) {
            std::vector<int32_t> kernel;
            for (char *p = kernelText; strcmp(kernelText, "-") && *p;) {
                kernel.push_back((int32_t)strtol(p, &p, 10));
                if (*p == ',')
                    ++p;
            }
            uint8_t *base = prepare();
            PWConvolve1DBytes(count, kernel.empty() ? nullptr : kernel.data(), (int32_t)kernel.size(), flags,
                              base + c, a, base + d, b);
        } else if (sscanf(line, "blur %f %f %d %d %d %d %d %d %d %d %d %1048575s", &sigma, &gain, &w, &h, &flags, &a,
                          &b, &c, &d, &e, &f, hex) == 12) {
            uint8_t *base = prepare();
            PWGaussianBlur8(sigma, gain, w, h, flags, base + e, a, b, base + f, c, d);
        } else {
            fprintf(out, "BAD");
            return;
        }
        for (size_t i = 0; i < kGuard; ++i)
            if (block[i] != 0x5A || block[kGuard + bytes.size() + i] != 0x5A) {
                fprintf(out, "GUARD");
                return;
            }
        for (size_t i = 0; i < bytes.size(); ++i)
            fprintf(out, "%02x", block[kGuard + i]);
    });
}
