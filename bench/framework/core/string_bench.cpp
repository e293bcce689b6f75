// Times building one long PWString by appending against std::string doing
// the same, in milliseconds per whole text: byte by byte (AppendChar against
// push_back) and in 8 KB pieces (Append against append).
//   string_bench [megabytes [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench/bench_support.h"
#include "framework/core/PWString.h"

int main(int argc, char **argv)
{
    const int megabytes = argc > 1 ? atoi(argv[1]) : 16;
    const int repeats = argc > 2 ? atoi(argv[2]) : 3;
    const int size = megabytes << 20;
    printf("%d MB per text, best of %d\n", megabytes, repeats);

    std::string piece(8192, 0);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = (char)('a' + i % 26);

    PWString ours;
    std::string reference;
    double o = BestMilliseconds(repeats, [&] {
        ours = PWString();
        for (int i = 0; i < size; ++i)
            ours.AppendChar(piece[(size_t)i % piece.size()]);
    });
    // Each run starts from a new std::string: assigning an empty one would
    // keep the grown block, and the runs after the first would not grow.
    double r = BestMilliseconds(repeats, [&] {
        std::string fresh;
        for (int i = 0; i < size; ++i)
            fresh.push_back(piece[(size_t)i % piece.size()]);
        reference.swap(fresh);
    });
    char name[64];
    snprintf(name, sizeof name, "append %d MB in 1-byte pieces vs std::string", megabytes);
    BenchRow(name, o, r, ours.Equals(reference.data(), (int)reference.size()));

    o = BestMilliseconds(repeats, [&] {
        ours = PWString();
        for (int i = 0; i < size; i += (int)piece.size())
            ours.Append(piece.data(), (int)piece.size());
    });
    r = BestMilliseconds(repeats, [&] {
        std::string fresh;
        for (int i = 0; i < size; i += (int)piece.size())
            fresh.append(piece);
        reference.swap(fresh);
    });
    snprintf(name, sizeof name, "append %d MB in 8 KB pieces vs std::string", megabytes);
    BenchRow(name, o, r, ours.Equals(reference.data(), (int)reference.size()));
    return BenchExitCode();
}
