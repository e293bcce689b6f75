// PWVolume: a tree of named items (files with byte contents, and folders)
// addressed by 32-bit item ids. The root folder is always 1, 0 names
// nothing. Memory volumes, tome archives and mirrored disk folders all answer
// this interface; path walking, names, paths and tar import are shared here.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"

class PWIntList;
class PWTextReader;

constexpr int32_t kPWRootItem = 1;

// Kind flags as GetFlags returns them: bit 0 on every created item, bit 1 a
// folder, bit 3 the caller's mark given at creation, bits 8-15 the owner's.
constexpr int32_t kPWVolumeItem = 0x01;
constexpr int32_t kPWVolumeFolder = 0x02;
constexpr int32_t kPWVolumeMarked = 0x08;
constexpr int32_t kPWVolumeOwnerFlags = 0xFF00;

// Create flags.
constexpr uint32_t kPWCreateFolder = 0x02;
constexpr uint32_t kPWCreateMarked = 0x08;
constexpr uint32_t kPWCreateReplace = 0x10000;

// List flags: children of subfolders follow right after each subfolder.
constexpr uint32_t kPWListChildrenRecursive = 0x10;

// Time values of SetTimes: leave unchanged, or now.
constexpr int64_t kPWTimeNow = (int64_t)2147483646 << 32;

class PWVolume {
public:
    explicit PWVolume(bool uniqueNames) : fUniqueNames(uniqueNames ? 1 : 0) {}
    PWVolume(const PWVolume &) = delete;
    PWVolume &operator=(const PWVolume &) = delete;
    virtual ~PWVolume();

    bool HasUniqueNames() const { return fUniqueNames != 0; }

    // Either list may be null. Folders go to the folder list, everything
    // else to the file list.
    virtual PWErrorCode ListChildren(int32_t folder, PWIntList *files, PWIntList *folders, uint32_t flags) = 0;
    // length -1: NUL-terminated.
    virtual PWErrorCode LookupChild(int32_t folder, const char *name, int length, int32_t *outId) = 0;
    // The kind flags (0 for a missing item); error may be null.
    virtual int32_t GetFlags(int32_t id, PWErrorCode *error) = 0;
    virtual PWErrorCode SetFlags(int32_t id, int32_t flags) = 0;
    virtual PWErrorCode GetInfo(int32_t id, PWFileInfo *info) = 0;
    virtual PWErrorCode SetTimes(int32_t id, int64_t created, int64_t modified) = 0;
    // Fills the folder from a tar stream (PWTar.cpp).
    virtual PWErrorCode ImportTar(int32_t folder, PWTextReader *reader);
    virtual PWErrorCode Rename(int32_t id, const PWString &newName) = 0;
    // Null for the root or a missing item.
    virtual const PWString *GetNamePtr(int32_t id) = 0;
    virtual PWErrorCode GetName(int32_t id, PWString *out, bool withoutExtension);
    // The names below the root (or below stop) joined by the separator.
    virtual PWErrorCode GetPath(int32_t id, PWString *out, char separator, int32_t stop);
    virtual PWErrorCode Reserved(void *first, void *second, void *third);
    // length -1: to the end.
    virtual PWErrorCode Read(int32_t id, int64_t offset, int32_t length, PWString *out) = 0;
    // length -1 (or above the data's length): the whole data.
    virtual PWErrorCode Write(int32_t id, int64_t offset, const PWString &data, bool truncate, int32_t length) = 0;
    // "Untitled" or "Untitled Folder", numbered until the name is free.
    virtual PWErrorCode CreateUnique(int32_t folder, int32_t *outId, uint32_t flags);
    virtual PWErrorCode Delete(int32_t id) = 0;
    virtual PWErrorCode ClearFolder(int32_t folder) = 0;
    virtual PWErrorCode Move(int32_t id, int32_t newFolder, bool replace) = 0;
    virtual PWErrorCode GetParent(int32_t id, int32_t *outParent) = 0;
    virtual PWErrorCode Create(int32_t folder, const char *name, int length, int32_t *outId, uint32_t flags) = 0;

    PWErrorCode LookupChild(int32_t folder, const PWString &name, int32_t *outId)
    {
        return LookupChild(folder, name.Text(), name.Length(), outId);
    }
    PWErrorCode Create(int32_t folder, const PWString &name, int32_t *outId, uint32_t flags)
    {
        return Create(folder, name.Text(), name.Length(), outId, flags);
    }
    PWErrorCode ReadAll(int32_t id, PWString *out) { return Read(id, 0, -1, out); }
    // The item holds exactly the data afterwards.
    PWErrorCode WriteAll(int32_t id, const PWString &data) { return Write(id, 0, data, true, -1); }
    // ExtensionCode of the item's name; 0 for a missing item.
    uint32_t ExtensionCodeOf(int32_t id);

    // Walks a separator-joined path from start (a trailing separator asks for
    // a folder), creating what is missing when create is set. A walk that
    // ends on an existing item gives kPWErrAlreadyExists, or
    // kPWErrNotAFolderPath when a folder was asked for and a file found; the
    // out id is the item either way.
    PWErrorCode WalkPath(int32_t start, const char *path, int length, bool create, char separator, int32_t *outId);
    // WalkPath without creating: an existing item gives 0.
    PWErrorCode FindPath(int32_t start, const char *path, int length, char separator, int32_t *outId);
    // Removes the ids of missing items and of items that are neither folders
    // nor files holding bytes; returns how many were removed.
    int32_t PruneEmptyItems(PWIntList *ids);

private:
    uint8_t fUniqueNames;
};

// SetTimes' rule on a pair of stored times: kPWUnknownFileTime leaves a time
// unchanged, kPWTimeNow sets it from one reading of the clock.
void PWApplyItemTimes(int64_t *created, int64_t *modified, int64_t newCreated, int64_t newModified);

// Archive entry paths: relative, '/'-separated, every component a plain name
// (not empty, not "." or "..", no '\', ':' or NUL), so that nothing an
// archive holds can climb out of the folder it is unpacked into.
bool PWIsSafeItemPath(const char *path, int length);
// One such component: a name that stays inside its folder.
bool PWIsSafeItemName(const char *name, int length);

// The longest path an archive holds, a folder's trailing '/' included: a
// tar's long-name entry takes it with its NUL.
constexpr int kPWMaxArchivePath = 65535;
// The rule of names for what a tome or a tar may hold, so that it reads back
// as written: the item's own name a safe item name, its path below the
// written top at most kPWMaxArchivePath bytes. kPWErrIllegalName or
// kPWErrNameTooLong when the item cannot be written. (A tome's index adds
// its own bounds: see WriteTome.)
PWErrorCode PWCheckArchiveName(const PWString *name, const PWString &path);
// The rule of twins for an archive read back into a volume like the one it
// was written from: the item's folder finds it under its name and nothing
// else there. kPWErrAlreadyExists for an item that shares its name (exactly,
// or in letter case where the volume folds it) with another in a volume that
// allows duplicate names: the reader would make the two one item.
PWErrorCode PWCheckArchiveTwins(PWVolume *volume, int32_t id);

// Visits the item and everything below it: each folder before its children,
// the children in creation (id) order, however deep. path is the item's path
// below the top (the top's name included), with '/' after a folder. The root,
// and a top folder when includeSelf is false, are passed through without a
// visit. A missing item gives kPWErrFileNotFound; the first error ends the
// walk.
typedef PWErrorCode (*PWVolumeTreeVisit)(void *context, int32_t id, int32_t flags, const PWString &path);
PWErrorCode PWWalkVolumeTree(PWVolume *volume, int32_t id, bool includeSelf, PWVolumeTreeVisit visit,
                             void *context);
