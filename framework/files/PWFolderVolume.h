// PWFolderVolume: a folder of the virtual file system seen as a volume. Its
// items are mirrored lazily into a memory tree (a folder when it is first
// listed or searched), contents are read through the file system on demand
// and writes go back to the files. A second, backing volume may be merged
// in: its items appear in the mirrored folders and their reads and writes go
// to it. Every item of the tree lies below the root, so every name that
// reaches it is a plain name (not empty, ".", "..", nor holding '/', '\',
// ':' or NUL).
#pragma once

#include <stdint.h>

#include "framework/core/PWHashTable.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWPath.h"
#include "framework/files/PWVolume.h"

// Tree flag of a folder once scanned, and of a file whose contents the tree
// holds.
constexpr int32_t kPWFolderScanned = 0x100;

// The byte cap of a whole read through the file system.
constexpr int32_t kPWFolderVolumeReadCap = kPWLargestWholeRead;

// FindByName flags.
constexpr uint32_t kPWFindRescan = 0x01;
constexpr uint32_t kPWFindInSubfolders = 0x02;

class PWFolderVolume : public PWVolume {
public:
    PWFolderVolume();
    ~PWFolderVolume() override;

    using PWVolume::Create;
    using PWVolume::LookupChild;

    // root must be a folder (kPWErrPathNotFound, nothing changed). The tree
    // starts afresh, the prefetch cache below the root is invalidated.
    // backing is not owned; replaceBacking: its files replace mirrored files
    // of the same name.
    PWErrorCode Attach(const PWPath &root, PWVolume *backing, bool replaceBacking);
    PWErrorCode AttachFileSpec(const PWFileSpec &root, PWVolume *backing, bool replaceBacking);
    // Changes only the backing volume and its map.
    void SetBacking(PWVolume *backing);

    const PWPath &Root() const { return fRoot; }

    PWErrorCode ListChildren(int32_t folder, PWIntList *files, PWIntList *folders, uint32_t flags) override;
    // Scans the folder when it has not been, and again when the name is
    // missing from the tree but present on disk.
    PWErrorCode LookupChild(int32_t folder, const char *name, int length, int32_t *outId) override;
    int32_t GetFlags(int32_t id, PWErrorCode *error) override;
    PWErrorCode SetFlags(int32_t id, int32_t flags) override;
    PWErrorCode GetInfo(int32_t id, PWFileInfo *info) override;
    PWErrorCode SetTimes(int32_t id, int64_t created, int64_t modified) override;
    PWErrorCode Rename(int32_t id, const PWString &newName) override;
    const PWString *GetNamePtr(int32_t id) override;
    // A whole read (offset 0, length -1) through the file system is capped
    // at kPWFolderVolumeReadCap bytes (kPWErrTruncated).
    PWErrorCode Read(int32_t id, int64_t offset, int32_t length, PWString *out) override;
    PWErrorCode Write(int32_t id, int64_t offset, const PWString &data, bool truncate, int32_t length) override;
    PWErrorCode Delete(int32_t id) override;
    PWErrorCode ClearFolder(int32_t folder) override;
    PWErrorCode Move(int32_t id, int32_t newFolder, bool replace) override;
    PWErrorCode GetParent(int32_t id, int32_t *outParent) override;
    // Writes an empty file for the item, or makes the folder on disk; an item
    // the disk refuses is not kept.
    PWErrorCode Create(int32_t folder, const char *name, int length, int32_t *outId, uint32_t flags) override;

    // The item's tree flags (0 when missing); out: the root joined with the
    // item's path below it.
    int32_t GetItemPath(int32_t id, PWPath *out);
    // Starts loading a file that is read through the file system.
    PWErrorCode PrefetchItem(int32_t id);
    void InvalidateItem(int32_t id);
    // The id of the named item in the folder, or of name + suffix (suffix
    // may be null); with kPWFindInSubfolders the subfolders are searched,
    // nearest level first. 0 when nothing has the name.
    int32_t FindByName(int32_t folder, const char *name, int length, const char *suffix, uint32_t flags);

private:
    // A scanned folder: with rescan, a name the tree lacks but the disk has
    // scans the folder again.
    PWErrorCode Lookup(int32_t folder, const char *name, int length, bool rescan, int32_t *outId);
    PWErrorCode ScanFolder(int32_t folder);
    PWErrorCode ScanSubtree(int32_t folder);
    // A folder of the tree made on disk, unless it is there.
    PWErrorCode MakeFolderOnDisk(int32_t id);
    void AddBackingChildren(int32_t folder, int32_t backingFolder, PWIntList *unseen);
    int32_t BackingId(int32_t id) const;
    // Folders that are links are listed but not entered by the deep walks:
    // they can lead back up the tree.
    bool IsLinkFolder(int32_t id);

    PWMemoryVolume fTree;
    PWPath fRoot;
    PWVolume *fBacking;
    int32_t fReplaceBacking;
    PWHashTable fBackingMap;  // tree id to backing id
};
