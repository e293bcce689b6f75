// Times tar import and export of 1,000 files against memcpy of the same bytes
// (the least any copy of them costs), and reading every entry of a tome
// against bare InflateString and TomeEntryDecipher of the same stored bytes
// (what any reader of those entries must do). Prints milliseconds and the
// ratio ours / reference (above 1 is slower than the reference).
//   archive_bench [files [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "framework/core/PWPtrArray.h"
#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWTar.h"
#include "framework/files/PWTome.h"
#include "framework/files/PWTomeCodec.h"

namespace {

void Report(const char *name, double ours, double reference, bool same = true)
{
    BenchRow(name, ours, reference, same);
}

PWString Sample(int size, uint32_t seed)
{
    static const char *const kWords[] = {"tome ", "entry ", "index ", "folder\n", "0 ", "1520 ", "archive\t",
                                         "Resources/", "info.txt ", "Pellucidworks "};
    PWString s;
    char *p = s.GetBuffer(size);
    for (int i = 0; i < size;) {
        seed = seed * 1103515245u + 12345u;
        for (const char *w = kWords[(seed >> 16) % 10]; *w && i < size; ++w)
            p[i++] = *w;
    }
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    const int files = argc > 1 ? atoi(argv[1]) : 1000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    PWMemoryVolume volume(0);
    std::vector<PWString> contents;
    int64_t total = 0;
    for (int i = 0; i < files; ++i) {
        char path[64];
        snprintf(path, sizeof path, "folder%d/file%d.txt", i % 10, i);
        int32_t id = 0;
        volume.WalkPath(kPWRootItem, path, -1, true, '/', &id);
        contents.push_back(Sample(1000 + (i * 7919) % 15000, (uint32_t)i));
        volume.WriteAll(id, contents.back());
        total += contents.back().Length();
    }
    printf("%d files, %lld bytes, best of %d\n", files, (long long)total, repeats);

    PWString tar;
    std::vector<char> copy((size_t)total + 1);
    const double exportMs = BestMilliseconds(repeats, [&] { ExportTarText(&volume, kPWRootItem, false, &tar); });
    const double copyFiles = BestMilliseconds(repeats, [&] {
        char *at = copy.data();
        for (const PWString &c : contents) {
            memcpy(at, c.Text(), (size_t)c.Length());
            at += c.Length();
        }
    });
    Report("tar export", exportMs, copyFiles);
    // The same copy into new memory each time, as an export must write.
    std::vector<std::unique_ptr<char[]>> copies;  // so that the copies are made at all
    const double copyFresh = BestMilliseconds(repeats, [&] {
        copies.emplace_back(new char[(size_t)total]);
        char *at = copies.back().get();
        for (const PWString &c : contents) {
            memcpy(at, c.Text(), (size_t)c.Length());
            at += c.Length();
        }
    });
    copies.clear();
    Report("tar export (fresh-buffer copy)", exportMs, copyFresh);
    std::vector<char> tarCopy((size_t)tar.Length());
    // The volumes are kept until after the timing: only the import counts.
    std::vector<std::unique_ptr<PWMemoryVolume>> targets;
    bool imported = true;
    const double importMs = BestMilliseconds(repeats, [&] {
        targets.emplace_back(new PWMemoryVolume(0));
        if (ImportTarText(targets.back().get(), kPWRootItem, tar) != 0)
            imported = false;
    });
    targets.clear();
    const double copyTar = BestMilliseconds(repeats, [&] { memcpy(tarCopy.data(), tar.Text(), tarCopy.size()); });
    Report("tar import", importMs, copyTar, imported);
    std::vector<std::unique_ptr<char[]>> kept;  // so that the copies are made at all
    const double copyTarFresh = BestMilliseconds(repeats, [&] {
        kept.emplace_back(new char[tarCopy.size()]);
        memcpy(kept.back().get(), tar.Text(), tarCopy.size());
    });
    kept.clear();
    Report("tar import (fresh-buffer copy)", importMs, copyTarFresh, imported);

    // The same stored bytes the writer makes: compressed, then enciphered
    // with the check value after them.
    PWTomeMemorySource target(PWString(""));
    WriteTome(nullptr, &volume, kPWRootItem, false, &target);
    const uint32_t seed = 0x5EED;
    std::vector<PWString> stored;
    for (const PWString &c : contents) {
        PWString packed;
        DeflateString(c, &packed, 9);
        char *p = packed.GetWritableText();
        TomeEntryEncipher(p, p, packed.Length(), seed);
        packed.Append("\0\0\0\0", 4);
        stored.push_back(packed);
    }
    PWTomeVolume tome;
    if (tome.Mount(new PWTomeMemorySource(target.Bytes()), 0, 0) != 0)
        printf("mount failed\n");
    PWIntList ids;
    tome.ListChildren(kPWRootItem, &ids, nullptr, kPWListChildrenRecursive);
    int64_t read = 0;
    const double readMs = BestMilliseconds(repeats, [&] {
        read = 0;
        PWString out;
        for (int32_t i = 1; i <= ids.Count(); ++i) {
            tome.ReadAll(ids.Get(i), &out);
            read += out.Length();
        }
    });
    const double bare = BestMilliseconds(repeats, [&] {
        PWString data;
        for (size_t i = 0; i < stored.size(); ++i) {
            data.Set(stored[i].Text(), stored[i].Length());
            char *p = data.GetWritableText();
            TomeEntryDecipher(p, p, data.Length() - 4, seed);
            data.Chop(4);
            InflateString(data, &data, contents[i].Length(), contents[i].Length());
        }
    });
    if (read != total)
        printf("tome read %lld of %lld bytes\n", (long long)read, (long long)total);
    // The goal is at least 0.9 of bare decoding's throughput: a ratio up to 1.11.
    BenchRow("tome read every entry vs bare decoding", readMs, bare, read == total, "goal: ratio up to 1.11");
    return BenchExitCode();
}
