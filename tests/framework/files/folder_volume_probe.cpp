// Drives a folder volume for the Python folder test. Fields are separated by
// tabs; folders and files are native paths in UTF-8.
//   walk folder                       recursive listing of the volume, sorted:
//                                     "rc|path size hex|folder/|..."
//   create folder parent name hex     Create (parent: a path below the root,
//                                     "" for the root) and write the bytes:
//                                     "createRc writeRc"
//   tar folder tarFile                ImportTar of the file into the root: "rc"
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/PWPtrArray.h"
#include "framework/files/PWFileStream.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWFolderVolume.h"
#include "framework/files/PWTar.h"
#include "tests/tools/pwprobe.h"

namespace {

// Splits one input line at tabs, stopping at its end or at a line break. The result always has at
// least one field, and two tabs in a row give an empty field, as the root parent "" needs.
std::vector<std::string> Fields(const char *line)
{
    std::vector<std::string> fields(1);
    for (const char *p = line; *p && *p != '\n' && *p != '\r'; ++p) {
        if (*p == '\t')
            fields.emplace_back();
        else
            fields.back() += *p;
    }
    return fields;
}

// Lists the whole volume and returns the `ListChildren` code followed by one '|'-joined entry per
// item. Errors from `GetPath`, `GetInfo` and `ReadAll` are not checked; their outputs are used as
// they stand.
std::string Walk(PWFolderVolume *volume)
{
    PWIntList files, folders;
    const PWErrorCode err = volume->ListChildren(kPWRootItem, &files, &folders, kPWListChildrenRecursive);
    std::vector<std::string> entries;
    for (int32_t i = 1; i <= files.Count(); ++i) {
        PWString path, data;
        // Paths are relative to the root and joined with '/', whatever the native separator is.
        volume->GetPath(files.Get(i), &path, '/', kPWRootItem);
        PWFileInfo info;
        volume->GetInfo(files.Get(i), &info);
        volume->ReadAll(files.Get(i), &data);
        entries.push_back(std::string(path.Text(), path.Length()) + " " + std::to_string(info.size) + " " +
                          PWProbeToHex(data.Text(), data.Length()));
    }
    for (int32_t i = 1; i <= folders.Count(); ++i) {
        PWString path;
        volume->GetPath(folders.Get(i), &path, '/', kPWRootItem);
        // A trailing '/' is what tells folders from files once the two lists are mixed.
        entries.push_back(std::string(path.Text(), path.Length()) + "/");
    }
    // Sorting makes the reply independent of the order the volume lists items in.
    std::sort(entries.begin(), entries.end());
    std::string out = std::to_string(err);
    for (const std::string &entry : entries)
        out += "|" + entry;
    return out;
}

// Each command attaches a fresh volume to `f[1]`, so nothing carries over from one line to the
// next, and an attach failure is reported with its code.
std::string Answer(const std::vector<std::string> &f)
{
    if (f.size() < 2)
        return "BAD";
    PWFileSpec root;
    root.SetPathText(f[1].c_str());
    PWFolderVolume volume;
    const PWErrorCode attached = volume.AttachFileSpec(root, nullptr, false);
    if (attached != kPWNoErr)
        return "attach " + std::to_string(attached);
    if (f[0] == "walk")
        return Walk(&volume);
    if (f[0] == "create" && f.size() == 5) {
        int32_t parent = kPWRootItem;
        // An empty parent field means the root; otherwise the parent is found by its '/' path.
        if (!f[2].empty() && volume.FindPath(kPWRootItem, f[2].c_str(), -1, '/', &parent) != kPWNoErr)
            return "no parent";
        int32_t id = 0;
        const PWErrorCode created = volume.Create(parent, f[3].data(), (int)f[3].size(), &id, 0);
        // `written` keeps `kPWErrBadState` when `Create` failed, so the reply still has both
        // codes.
        PWErrorCode written = kPWErrBadState;
        if (created == kPWNoErr) {
            const std::vector<uint8_t> bytes = PWProbeFromHex(f[4].c_str());
            written = volume.WriteAll(id, PWString((const char *)bytes.data(), (int)bytes.size()));
        }
        return std::to_string(created) + " " + std::to_string(written);
    }
    if (f[0] == "tar" && f.size() == 3) {
        PWFileSpec file;
        file.SetPathText(f[2].c_str());
        PWString tar;
        const PWErrorCode err = ReadWholeFile(file, &tar, -1);
        if (err != kPWNoErr)
            return "read " + std::to_string(err);
        // The reply is the import's code alone; its effects are seen with a later walk.
        return std::to_string(ImportTarText(&volume, kPWRootItem, tar));
    }
    return "BAD";
}

}  // namespace

int main(int argc, char **argv)
{
    // The file system is created before any command runs, and the probe exits with 2 if that
    // fails.
    if (PWFileSystem::Create() != kPWNoErr)
        return 2;
    const int rc = PWProbeMain(argc, argv, [](const char *line, FILE *out) { fputs(Answer(Fields(line)).c_str(), out); });
    // Shutdown objects are deleted only after the command loop has ended.
    PWObject::DeleteShutdownObjects();
    return rc;
}
