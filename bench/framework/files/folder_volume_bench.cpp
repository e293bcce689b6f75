// Times the first listing of a folder of 5,000 files through a folder volume
// (attach, scan, list) against a bare FindFirstFileW / FindNextFileW loop
// collecting the same names. Prints one BenchRow (ours / reference above 1
// is slower).
//   folder_volume_bench [files [repeats]]
#include <windows.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/files/PWFileStream.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWFolderVolume.h"

namespace {

// Collects the names of entries without the directory attribute, which leaves out "." and ".." and
// any subfolders; a folder that cannot be opened yields an empty list.
std::vector<std::wstring> FindLoop(const std::wstring &folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

std::wstring Wide(const PWString &text)
{
    // Each UTF-8 byte gives at most one UTF-16 unit, so Length() units are enough room; n is the
    // count written, and a 0 on failure leaves the result empty.
    std::wstring out((size_t)text.Length(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.Text(), text.Length(), &out[0], (int)out.size());
    out.resize((size_t)(n > 0 ? n : 0));
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? atoi(argv[1]) : 5000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 10;
    // Exit code 2 marks a failed setup, before any row is printed.
    if (PWFileSystem::Create() != kPWNoErr)
        return 2;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    PWFileSpec folder, file;
    folder.SetFromWide(temp);
    folder.SetChild("folder_volume_bench", folder);
    // Any tree left by an earlier run is removed so the folder holds exactly count files.
    folder.DeleteTree();
    folder.CreateFolder();
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Five-digit padding keeps the names distinct for any count up to 100000.
        snprintf(name, sizeof name, "file %05d.dat", i);
        file.SetChild(name, folder);
        // Each file gets 4 bytes, the start of its name.
        WriteWholeFile(file, name, 4);
    }
    PWPath root;
    root.SetFromFileSpec(folder);
    PWString folderText;
    folder.GetPathText(&folderText);
    const std::wstring wideFolder = Wide(folderText);
    printf("%d files, best of %d\n", count, repeats);

    // Each run lists a new volume, the first listing being the one that
    // scans; the volumes are destroyed after the timing.
    std::vector<std::unique_ptr<PWFolderVolume>> volumes;
    std::vector<std::wstring> ours, reference;
    PWErrorCode err = kPWNoErr;
    int32_t listed = 0;
    const double oursMs = BestMilliseconds(repeats, [&] {
        // A new volume per pass, so every timed listing is that volume's first.
        volumes.emplace_back(new PWFolderVolume);
        PWIntList files;
        err = volumes.back()->Attach(root, nullptr, false);
        if (err == kPWNoErr)
            err = volumes.back()->ListChildren(kPWRootItem, &files, nullptr, 0);
        // Kept from the last pass for the check below.
        listed = files.Count();
    });
    const double referenceMs = BestMilliseconds(repeats, [&] { reference = FindLoop(wideFolder); });
    PWIntList files;
    // Listed again on the last volume, whose scan is already done, so the names can be copied out
    // as wide strings before clear destroys the volumes.
    volumes.back()->ListChildren(kPWRootItem, &files, nullptr, 0);
    for (int32_t i = 1; i <= files.Count(); ++i)
        ours.push_back(Wide(*volumes.back()->GetNamePtr(files.Get(i))));
    volumes.clear();
    // Sorted because neither listing's order is relied on.
    std::sort(ours.begin(), ours.end());
    std::sort(reference.begin(), reference.end());
    // Passes only with no error, exactly count files listed, and the same set of names both ways.
    BenchRow("first folder-volume listing vs FindFirstFileW loop", oursMs, referenceMs,
             err == kPWNoErr && listed == count && ours == reference);

    PWObject::DeleteShutdownObjects();
    folder.DeleteTree();
    return BenchExitCode();
}
