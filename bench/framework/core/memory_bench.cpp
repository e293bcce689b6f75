// Times the byte helpers against the C library's memcpy, memset and memmove
// and against a plain element loop for the strided copy, in milliseconds per
// pass.
//   memory_bench [bytes [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/bench_support.h"
#include "framework/core/PWMemoryHelpers.h"

int main(int argc, char **argv)
{
    // 8 << 20 is 8 MiB per buffer.
    const int bytes = argc > 1 ? atoi(argv[1]) : 8 << 20;
    const int repeats = argc > 2 ? atoi(argv[2]) : 20;
    printf("%d bytes, best of %d\n", bytes, repeats);
    // a takes the helpers' output and b the C library's; tmp is the scratch block for the
    // reference swap.
    std::vector<uint8_t> src((size_t)bytes), a((size_t)bytes), b((size_t)bytes), tmp((size_t)bytes);
    uint32_t seed = 1;
    for (uint8_t &v : src)
        v = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);

    double h = BestMilliseconds(repeats, [&] { PWCopyBytes(a.data(), src.data(), bytes); });
    double r = BestMilliseconds(repeats, [&] { memcpy(b.data(), src.data(), (size_t)bytes); });
    // Both a and b start zeroed and get the same operations in the same order, so each a == b
    // check covers every step so far, not just this one.
    BenchRow("byte copy, aligned, vs memcpy", h, r, a == b);

    // Offsetting the destination by one byte misaligns it against the source; the last source byte
    // is not copied.
    h = BestMilliseconds(repeats, [&] { PWCopyBytes(a.data() + 1, src.data(), bytes - 1); });
    r = BestMilliseconds(repeats, [&] { memcpy(b.data() + 1, src.data(), (size_t)bytes - 1); });
    BenchRow("byte copy, unaligned, vs memcpy", h, r, a == b);

    h = BestMilliseconds(repeats, [&] { PWZeroBytes(a.data() + 1, bytes - 1); });
    r = BestMilliseconds(repeats, [&] { memset(b.data() + 1, 0, (size_t)bytes - 1); });
    BenchRow("zero bytes vs memset", h, r, a == b);

    // The destination is three bytes past the source in the same buffer, so a plain forward copy
    // would overwrite bytes before reading them; each pass shifts again, so the sides match only
    // after equal numbers of passes.
    h = BestMilliseconds(repeats, [&] { PWMoveBytes(a.data() + 3, a.data(), bytes - 3); });
    r = BestMilliseconds(repeats, [&] { memmove(b.data() + 3, b.data(), (size_t)bytes - 3); });
    BenchRow("overlapping move vs memmove", h, r, a == b);

    // Swap against three memcpy through a scratch block.
    memcpy(a.data(), src.data(), (size_t)bytes);
    memcpy(b.data(), src.data(), (size_t)bytes);
    // c is the source reversed and d a copy of c, so a swap exchanges differing content.
    std::vector<uint8_t> c(a.rbegin(), a.rend()), d = c;
    h = BestMilliseconds(repeats, [&] { PWSwapBytes(a.data(), c.data(), bytes); });
    r = BestMilliseconds(repeats, [&] {
        memcpy(tmp.data(), b.data(), (size_t)bytes);
        memcpy(b.data(), d.data(), (size_t)bytes);
        memcpy(d.data(), tmp.data(), (size_t)bytes);
    });
    BenchRow("swap vs three memcpy", h, r, a == b && c == d);

    // 12 of every 16 bytes, as vertex data is packed.
    const int count = bytes / 16;
    // Record i's first 12 bytes at src + 16 i go to a + 12 i: record 2 reads bytes 32 to 43 into
    // bytes 24 to 35.
    h = BestMilliseconds(repeats, [&] { PWCopyStrided(a.data(), 12, src.data(), 16, 12, count); });
    r = BestMilliseconds(repeats, [&] {
        for (int i = 0; i < count; ++i)
            memcpy(b.data() + 12 * i, src.data() + 16 * i, 12);
    });
    BenchRow("strided copy 12 of 16 vs memcpy loop", h, r, a == b);
    return BenchExitCode();
}
