// Times mounting a tome, importing a tar and filling a memory volume whose
// names all share one text hash (as a hostile archive's may), against the
// same with as many ordinary names of the same length. Milliseconds; the
// ratio shows what the crafted names cost beyond ordinary ones.
//   name_table_bench [names [repeats]]
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "framework/core/PWPtrArray.h"
#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWTar.h"
#include "framework/files/PWTome.h"

namespace {

// Groups of four bytes, "Ab" or "Xa" then "Ab" or "^a": one hash for all.
std::string CollidingName(int32_t i, int bits)
{
    std::string name;
    for (int bit = 0; bit < bits; ++bit)
        name += !((i >> bit) & 1) ? "Ab" : (bit % 2 ? "^a" : "Xa");
    return name;
}

// As long, and spread as names usually are.
std::string OrdinaryName(int32_t i, int bits)
{
    char head[16];
    snprintf(head, sizeof head, "file%07d", i);
    std::string name = head;
    name.resize((size_t)bits * 2, 'x');
    return name;
}

struct Timings {
    double mount, import, fill;
    bool ok;
};

Timings Measure(const std::vector<std::string> &names, int repeats)
{
    Timings t = {0, 0, 0, true};
    std::vector<std::unique_ptr<PWMemoryVolume>> kept;  // freed after the timing
    t.fill = BestMilliseconds(repeats, [&] {
        kept.emplace_back(new PWMemoryVolume(0));
        for (const std::string &name : names) {
            int32_t id = 0;
            if (kept.back()->Create(kPWRootItem, name.c_str(), -1, &id, 0) != 0)
                t.ok = false;
        }
    });
    PWMemoryVolume &volume = *kept.back();
    PWTomeMemorySource target(PWString(""));
    if (WriteTome(nullptr, &volume, kPWRootItem, false, &target) != 0)
        t.ok = false;
    PWString tar;
    if (ExportTarText(&volume, kPWRootItem, false, &tar) != 0)
        t.ok = false;
    kept.clear();
    std::vector<std::unique_ptr<PWTomeVolume>> tomes;
    t.mount = BestMilliseconds(repeats, [&] {
        tomes.emplace_back(new PWTomeVolume);
        if (tomes.back()->Mount(new PWTomeMemorySource(target.Bytes()), 0, 0) != 0)
            t.ok = false;
    });
    PWIntList files;
    tomes.back()->ListChildren(kPWRootItem, &files, nullptr, 0);
    t.ok = t.ok && files.Count() == (int32_t)names.size();
    tomes.clear();
    t.import = BestMilliseconds(repeats, [&] {
        kept.emplace_back(new PWMemoryVolume(0));
        if (ImportTarText(kept.back().get(), kPWRootItem, tar) != 0)
            t.ok = false;
    });
    return t;
}

}  // namespace

int main(int argc, char **argv)
{
    const int32_t n = argc > 1 ? atoi(argv[1]) : 65536;
    const int repeats = argc > 2 ? atoi(argv[2]) : 3;
    int bits = 1;
    while ((1 << bits) < n)
        ++bits;
    bits += bits % 2;  // whole groups of four bytes
    std::vector<std::string> colliding, ordinary;
    for (int32_t i = 0; i < n; ++i) {
        colliding.push_back(CollidingName(i, bits));
        ordinary.push_back(OrdinaryName(i, bits));
    }
    Measure(ordinary, 1);  // the heap warmed up for both sides
    const Timings crafted = Measure(colliding, repeats), plain = Measure(ordinary, repeats);
    const bool ok = crafted.ok && plain.ok;
    char kernel[96];
    snprintf(kernel, sizeof kernel, "tome mount %dk names of one hash vs ordinary", (int)(n / 1024));
    BenchRow(kernel, crafted.mount, plain.mount, ok);
    snprintf(kernel, sizeof kernel, "tar import %dk names of one hash vs ordinary", (int)(n / 1024));
    BenchRow(kernel, crafted.import, plain.import, ok);
    snprintf(kernel, sizeof kernel, "memory volume fill %dk names of one hash vs ordinary", (int)(n / 1024));
    BenchRow(kernel, crafted.fill, plain.fill, ok);
    return BenchExitCode();
}
