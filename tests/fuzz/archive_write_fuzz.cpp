// A random tree written as a tome and as a tar, then read back. The input is
// a list of items, each a control byte, a name up to 0xFF and, for a file,
// contents up to 0xFF. Control bits: 0x01 a folder, 0x0E picks the parent
// among the folders made so far (0: the top), 0x10 repeats the contents 64
// times (so that they compress), 0x20 makes the name 300 bytes longer. The
// source volume takes any bytes as a name; the first control byte also picks
// its flags: 0x40 allows duplicate names, 0x80 folds letter case.
// Either writer refuses (and leaves nothing written), or what it wrote reads
// back into a volume of those flags as the same names and bytes. A tree of
// safe item names, no two of which the volume takes for one, always exports
// as a tar.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWTar.h"
#include "framework/files/PWTome.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

typedef std::multimap<std::string, std::string> Tree;

PWErrorCode AddItem(void *context, int32_t id, int32_t flags, const PWString &path)
{
    auto *walk = static_cast<std::pair<PWVolume *, Tree> *>(context);
    PWString contents;
    if (!(flags & kPWVolumeFolder)) {
        const PWErrorCode err = walk->first->ReadAll(id, &contents);
        if (err != kPWNoErr)
            return err;
    }
    walk->second.emplace(std::string(path.Text(), path.Length()), std::string(contents.Text(), contents.Length()));
    return kPWNoErr;
}

Tree TreeOf(PWVolume &volume)
{
    std::pair<PWVolume *, Tree> walk(&volume, Tree());
    FUZZ_CHECK(PWWalkVolumeTree(&volume, kPWRootItem, false, AddItem, &walk) == kPWNoErr);
    return walk.second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t first = size ? data[0] : 0;
    const uint32_t flags =
        ((first & 0x40) ? kPWMemoryDuplicateNames : 0) | ((first & 0x80) ? 0 : kPWMemoryCaseSensitive);
    PWMemoryVolume source(flags);
    std::vector<int32_t> folders{kPWRootItem};
    bool safeNames = true, twins = false;
    for (int items = 0; items < 64; ++items) {
        const uint8_t control = in.Byte();
        const FuzzText nameText = in.Text(0xFF);
        if (control == 0 && nameText.Length() == 0)
            break;
        std::string name(nameText.Data(), (size_t)nameText.Length());
        if (control & 0x20)
            name.append(300, 'L');
        const int32_t parent = folders[((control >> 1) & 7) % folders.size()];
        const bool folder = (control & 1) != 0;
        int32_t id = 0;
        const bool named = source.LookupChild(parent, name.data(), (int)name.size(), &id) != kPWErrFileNotFound;
        if (source.Create(parent, name.data(), (int)name.size(), &id, folder ? kPWCreateFolder : 0) != kPWNoErr)
            continue;
        twins = twins || named;
        safeNames = safeNames && PWIsSafeItemName(name.data(), (int)name.size());
        if (folder) {
            folders.push_back(id);
            continue;
        }
        const FuzzText piece = in.Text(0xFF);
        PWString contents;
        for (int i = (control & 0x10) ? 64 : 1; i > 0; --i)
            contents.Append(piece.Data(), piece.Length());
        FUZZ_CHECK(source.WriteAll(id, contents) == kPWNoErr);
    }
    const Tree tree = TreeOf(source);

    PWTomeMemorySource target(PWString("old"));
    if (WriteTome(nullptr, &source, kPWRootItem, false, &target) != kPWNoErr) {
        FUZZ_CHECK(target.Bytes().Equals("old"));
    } else {
        PWTomeVolume tome;
        FUZZ_CHECK(tome.Mount(new PWTomeMemorySource(target.Bytes()), 0, 0) == kPWNoErr);
        FUZZ_CHECK(TreeOf(tome) == tree);
    }

    PWString tar;
    if (ExportTarText(&source, kPWRootItem, false, &tar) != kPWNoErr) {
        FUZZ_CHECK(tar.IsEmpty());
        bool shortPaths = true;
        for (const auto &item : tree)
            shortPaths = shortPaths && item.first.size() <= (size_t)kPWMaxArchivePath;
        FUZZ_CHECK(!(safeNames && shortPaths && !twins));
    } else {
        PWMemoryVolume back(flags);
        FUZZ_CHECK(ImportTarText(&back, kPWRootItem, tar) == kPWNoErr);
        FUZZ_CHECK(TreeOf(back) == tree);
    }
    return 0;
}
