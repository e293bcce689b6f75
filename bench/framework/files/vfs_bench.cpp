// Times reads through PWPath against the calls they stand on: ReadAll of a
// native file against ReadWholeFile of the same file, a read served by the
// prefetch cache against the same read with nothing cached, and an entry read
// inside a mounted tome against PWTomeVolume::ReadEntry of the same entry.
// Prints one BenchRow per pair (ours / reference above 1 is slower).
//   vfs_bench [bytes [repeats]]
#include <windows.h>

#include <stdlib.h>

#include "bench/bench_support.h"
#include "framework/core/PWObject.h"
#include "framework/files/PWFileStream.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWPath.h"
#include "framework/files/PWTome.h"

namespace {

PWString Sample(int size)
{
    PWString s;
    char *p = s.GetBuffer(size);
    uint32_t seed = 12345;
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = "tome entry folder path\n"[(seed >> 16) % 23];
    }
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    const int bytes = argc > 1 ? atoi(argv[1]) : 200000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 20;
    if (PWFileSystem::Create() != kPWNoErr)
        return 2;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    PWFileSpec folder, file, tomeFile;
    folder.SetFromWide(temp);
    folder.SetChild("vfs_bench", folder);
    folder.DeleteTree();
    folder.CreateFolder();
    file.SetChild("sample.txt", folder);
    tomeFile.SetChild("sample.pwtome", folder);
    const PWString data = Sample(bytes);
    WriteWholeFile(file, data.Text(), data.Length());
    printf("%d bytes, best of %d\n", bytes, repeats);

    PWPath path;
    path.SetFromFileSpec(file);
    PWString ours, reference;
    const double pathMs = BestMilliseconds(repeats, [&] { path.ReadAll(&ours); });
    const double wholeMs = BestMilliseconds(repeats, [&] { ReadWholeFile(file, &reference, -1); });
    BenchRow("PWPath::ReadAll vs ReadWholeFile", pathMs, wholeMs, ours.Equals(data.Text(), data.Length()) && reference.Equals(data.Text(), data.Length()));

    // Cached: the prefetched copy stays in the cache for its lifetime; the
    // uncached side drops it before every read.
    PWString cached, uncached;
    path.Prefetch(0);
    PWPrefetchEntry *entry = PWFileSystem::Get()->FindCached(path.Text(), true);
    if (entry)
        PWFileSystem::Get()->UnlockCache();
    const double cachedMs = BestMilliseconds(repeats, [&] { path.ReadAll(&cached); });
    const double uncachedMs = BestMilliseconds(repeats, [&] {
        path.Invalidate();
        path.ReadAll(&uncached);
    });
    BenchRow("cached vs uncached PWPath::ReadAll", cachedMs, uncachedMs,
             entry != nullptr && cached.Equals(data.Text(), data.Length()) && uncached.Equals(data.Text(), data.Length()));

    // One entry of a stored tome, through the file system (mounted once, on
    // the first read) and straight from a volume mounted on the same file.
    PWMemoryVolume volume(0);
    int32_t id = 0;
    volume.WalkPath(kPWRootItem, "d/entry.txt", -1, true, '/', &id);
    volume.WriteAll(id, data);
    PWTomeFileSource *target = new PWTomeFileSource(tomeFile);
    const PWErrorCode written = WriteTome(nullptr, &volume, kPWRootItem, false, target);
    delete target;
    PWPath inTome, folderPath;
    folderPath.SetFromFileSpec(folder);
    inTome.Set("sample.pwtome/d/entry.txt", -1, &folderPath);
    PWString entryData, direct;
    inTome.ReadAll(&entryData);
    PWTomeVolume tome;
    PWErrorCode mounted = tome.Mount(new PWTomeFileSource(tomeFile), 0, 0);
    int32_t entryId = 0;
    if (mounted == kPWNoErr)
        mounted = tome.FindPath(kPWRootItem, "d/entry.txt", -1, '/', &entryId);
    const double entryMs = BestMilliseconds(repeats, [&] { inTome.ReadRange(0, bytes, &entryData); });
    const double readEntryMs = BestMilliseconds(repeats, [&] { tome.ReadEntry(entryId, 0, bytes, &direct); });
    BenchRow("tome entry via PWPath vs ReadEntry", entryMs, readEntryMs,
             written == kPWNoErr && mounted == kPWNoErr && entryData.Equals(data.Text(), data.Length()) && direct.Equals(data.Text(), data.Length()));
    tome.Unmount();

    PWObject::DeleteShutdownObjects();
    folder.DeleteTree();
    return BenchExitCode();
}
