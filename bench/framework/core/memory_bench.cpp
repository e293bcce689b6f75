// Times the byte helpers against the C library's memcpy, memset and memmove
// and against a plain element loop for the strided copy. Prints milliseconds
// per pass and the ratio helper / reference (below 1 is faster).
//   memory_bench [bytes [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/bench_support.h"
#include "framework/core/PWMemoryHelpers.h"

namespace {

int gMismatches = 0;

void Report(const char *name, double helper, double reference, bool same)
{
    gMismatches += !same;
    printf("%-30s helper %8.3f ms   reference %8.3f ms   ratio %5.2f%s\n", name, helper, reference,
           helper / reference, same ? "" : "   RESULTS DIFFER");
}

}  // namespace

int main(int argc, char **argv)
{
    const int bytes = argc > 1 ? atoi(argv[1]) : 8 << 20;
    const int repeats = argc > 2 ? atoi(argv[2]) : 20;
    printf("%d bytes, best of %d\n", bytes, repeats);
    std::vector<uint8_t> src((size_t)bytes), a((size_t)bytes), b((size_t)bytes), tmp((size_t)bytes);
    uint32_t seed = 1;
    for (uint8_t &v : src)
        v = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);

    double h = BestMilliseconds(repeats, [&] { PWCopyBytes(a.data(), src.data(), bytes); });
    double r = BestMilliseconds(repeats, [&] { memcpy(b.data(), src.data(), (size_t)bytes); });
    Report("copy (aligned)", h, r, a == b);

    h = BestMilliseconds(repeats, [&] { PWCopyBytes(a.data() + 1, src.data(), bytes - 1); });
    r = BestMilliseconds(repeats, [&] { memcpy(b.data() + 1, src.data(), (size_t)bytes - 1); });
    Report("copy (unaligned)", h, r, a == b);

    h = BestMilliseconds(repeats, [&] { PWZeroBytes(a.data() + 1, bytes - 1); });
    r = BestMilliseconds(repeats, [&] { memset(b.data() + 1, 0, (size_t)bytes - 1); });
    Report("zero", h, r, a == b);

    h = BestMilliseconds(repeats, [&] { PWMoveBytes(a.data() + 3, a.data(), bytes - 3); });
    r = BestMilliseconds(repeats, [&] { memmove(b.data() + 3, b.data(), (size_t)bytes - 3); });
    Report("move (overlapping)", h, r, a == b);

    // Swap against three memcpy through a scratch block.
    memcpy(a.data(), src.data(), (size_t)bytes);
    memcpy(b.data(), src.data(), (size_t)bytes);
    std::vector<uint8_t> c(a.rbegin(), a.rend()), d = c;
    h = BestMilliseconds(repeats, [&] { PWSwapBytes(a.data(), c.data(), bytes); });
    r = BestMilliseconds(repeats, [&] {
        memcpy(tmp.data(), b.data(), (size_t)bytes);
        memcpy(b.data(), d.data(), (size_t)bytes);
        memcpy(d.data(), tmp.data(), (size_t)bytes);
    });
    Report("swap", h, r, a == b && c == d);

    // 12 of every 16 bytes, as vertex data is packed.
    const int count = bytes / 16;
    h = BestMilliseconds(repeats, [&] { PWCopyStrided(a.data(), 12, src.data(), 16, 12, count); });
    r = BestMilliseconds(repeats, [&] {
        for (int i = 0; i < count; ++i)
            memcpy(b.data() + 12 * i, src.data() + 16 * i, 12);
    });
    Report("strided 12 of 16", h, r, a == b);
    return gMismatches ? 1 : 0;
}
