// Times DeflateString and InflateString against single raw zlib calls into a
// new buffer of the right size (compress2 and uncompress), which is the least
// any whole-buffer codec that returns new memory can cost; milliseconds per
// call.
//   codec_bench [megabytes [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <initializer_list>
#include <memory>

#include "bench/bench_support.h"
#include "framework/files/PWTomeCodec.h"

namespace {

// The same seed on every call, so equal arguments give equal data: cycling words cut short at
// size, or for random data one byte per step from bits 16 to 23, which deflate can barely shrink.
PWString Sample(bool text, int size)
{
    static const char *const kWords[] = {"tome ", "entry ", "index ", "folder\n", "0 ", "1520 ", "archive\t",
                                         "Resources/", "info.txt ", "Pellucidworks "};
    PWString s;
    // GetBuffer gives size writable bytes, which the loop below fills completely.
    char *p = s.GetBuffer(size);
    uint32_t seed = 12345;
    for (int i = 0; i < size;) {
        seed = seed * 1103515245u + 12345u;
        if (!text) {
            p[i++] = (char)(seed >> 16);
            continue;
        }
        for (const char *w = kWords[(seed >> 16) % 10]; *w && i < size; ++w)
            p[i++] = *w;
    }
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    const int megabytes = argc > 1 ? atoi(argv[1]) : 4;
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    const int size = megabytes << 20;
    printf("%d MB per buffer, best of %d\n", megabytes, repeats);

    // Two kinds of data times two levels, with three rows each, gives twelve rows.
    for (bool text : {true, false}) {
        const PWString data = Sample(text, size);
        for (int level : {6, 9}) {
            PWString packed;
            std::unique_ptr<Bytef[]> raw;
            uLongf rawLength = 0;
            const double codec = BestMilliseconds(repeats, [&] { DeflateString(data, &packed, level); });
            const double plain = BestMilliseconds(repeats, [&] {
                // compressBound is the worst-case output size, and compress2 then lowers rawLength
                // to the bytes written; allocating inside the pass charges a new buffer to the
                // reference, as DeflateString returns new memory.
                rawLength = compressBound(size);
                raw.reset(new Bytef[rawLength]);
                compress2(raw.get(), &rawLength, (const Bytef *)data.Text(), size, level);
            });
            char name[64];
            snprintf(name, sizeof name, "deflate %s level %d vs compress2", text ? "text" : "random", level);
            // Passes only if DeflateString's output is byte for byte the zlib stream that
            // compress2 made at the same level.
            BenchRow(name, codec, plain,
                   packed.Length() == (int)rawLength && !memcmp(packed.Text(), raw.get(), rawLength));

            std::unique_ptr<Bytef[]> back;
            uLongf backLength = 0;
            PWString out;
            const double rawInflate = BestMilliseconds(repeats, [&] {
                // Reset every pass because uncompress overwrites it with the length produced.
                backLength = (uLongf)size;
                back.reset(new Bytef[size]);
                uncompress(back.get(), &backLength, raw.get(), rawLength);
            });
            const bool rawSame = backLength == (uLongf)size && !memcmp(back.get(), data.Text(), size);
            // The same size is passed for both hint arguments, and the next row passes 0 for both;
            // both rows are checked against the original data and also need the raw round trip to
            // have matched.
            const double hinted = BestMilliseconds(repeats, [&] { InflateString(packed, &out, size, size); });
            snprintf(name, sizeof name, "inflate %s level %d, size hint, vs uncompress", text ? "text" : "random", level);
            BenchRow(name, hinted, rawInflate, rawSame && out.Equals(data.Text(), size));
            const double unhinted = BestMilliseconds(repeats, [&] { InflateString(packed, &out, 0, 0); });
            snprintf(name, sizeof name, "inflate %s level %d, no hint, vs uncompress", text ? "text" : "random", level);
            BenchRow(name, unhinted, rawInflate, rawSame && out.Equals(data.Text(), size));
        }
    }
    return BenchExitCode();
}
