/*
 * Mirrors a folder on disk into an in-memory tree (fTree), one folder at a time. ScanFolder makes
 * a tree item for each plain-named file and subfolder the disk lists, merges in the children of
 * the matching backing folder, and deletes subfolders that no longer turn up. Lookup,
 * ListChildren, FindByName and Create scan a folder that lacks the scanned mark before searching
 * or listing it. GetItemPath turns a tree id into a disk path (fRoot joined with the item's tree
 * path), and fBackingMap turns it into a backing id; reads and writes go to the backing volume
 * when that id is nonzero and to the disk otherwise. Attach sets the root: without one, paths come
 * back empty and the disk lists nothing.
 */
#include "framework/files/PWFolderVolume.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWStringList.h"
#include "framework/core/PWTextHelpers.h"

namespace {

// Tree ids travel through the hash tables as pointer-sized values; ValueId undoes IdValue, so a
// null value reads back as id 0.
void *IdValue(int32_t id) { return reinterpret_cast<void *>((intptr_t)id); }
int32_t ValueId(const void *value) { return (int32_t) reinterpret_cast<intptr_t>(value); }

bool IsFolderKind(int32_t flags) { return (flags & kPWVolumeFolder) != 0; }

}  // namespace

// fTree is built without kPWMemoryDuplicateNames, so names in a mirrored folder must be unique,
// matching the PWVolume(true) given here.
PWFolderVolume::PWFolderVolume() : PWVolume(true), fTree(0), fBacking(nullptr), fReplaceBacking(0), fBackingMap(true)
{
    // The root maps to the backing volume's root, so BackingId(kPWRootItem) names the backing
    // folder merged at the top.
    fBackingMap.Put(kPWRootItem, nullptr, IdValue(kPWRootItem), 0);
}

PWFolderVolume::~PWFolderVolume() = default;

PWErrorCode PWFolderVolume::Attach(const PWPath &root, PWVolume *backing, bool replaceBacking)
{
    // Checked first: a tree that outlived a failed attach would map its
    // items onto the wrong folder.
    if (!root.IsFolder())
        return kPWErrPathNotFound;
    fReplaceBacking = replaceBacking ? 1 : 0;
    fRoot = root;
    // Drops prefetch data cached below the new root before anything of it is read.
    fRoot.Invalidate();
    // Empties the tree: every item of the previous root goes, with its id.
    fTree.ClearFolder(kPWRootItem);
    // Clears whatever SetFlags put on the root, the scanned mark included, so the new root is
    // scanned on its first use.
    fTree.SetFlags(kPWRootItem, 0);
    // Also empties fBackingMap, whose ids belonged to the old tree.
    SetBacking(backing);
    return kPWNoErr;
}

PWErrorCode PWFolderVolume::AttachFileSpec(const PWFileSpec &root, PWVolume *backing, bool replaceBacking)
{
    PWPath path;
    // A spec that cannot become a path returns its error before anything is changed.
    const PWErrorCode err = path.SetFromFileSpec(root);
    if (err != kPWNoErr)
        return err;
    return Attach(path, backing, replaceBacking);
}

void PWFolderVolume::SetBacking(PWVolume *backing)
{
    fBacking = backing;
    // The tree is kept. Items merged from the old backing volume stay but lose their map entries,
    // so BackingId gives 0 for them and their reads and writes go to the disk path.
    fBackingMap.RemoveAll();
    fBackingMap.Put(kPWRootItem, nullptr, IdValue(kPWRootItem), 0);
}

int32_t PWFolderVolume::BackingId(int32_t id) const
{
    // 0 when there is no backing volume or the item has no map entry; callers take 0 as "not from
    // the backing volume".
    return fBacking ? ValueId(fBackingMap.GetValue((uint32_t)id)) : 0;
}

int32_t PWFolderVolume::GetItemPath(int32_t id, PWPath *out)
{
    PWErrorCode err = kPWNoErr;
    // A missing item leaves err set, so its tree path is not asked for.
    const int32_t flags = fTree.GetFlags(id, &err);
    PWString below;
    if (err == kPWNoErr)
        err = fTree.GetPath(id, &below, '/', kPWRootItem);
    // With no root attached, the item's flags are still returned with an empty path; a missing
    // item gives 0.
    if (err != kPWNoErr || fRoot.IsEmpty()) {
        out->Clear();
        return err == kPWNoErr ? flags : 0;
    }
    // below is the item's path under the tree root with '/' between names; it is joined onto
    // fRoot.
    out->Set(below, &fRoot);
    return flags;
}

bool PWFolderVolume::IsLinkFolder(int32_t id)
{
    PWPath path;
    PWFileSpec native;
    GetItemPath(id, &path);
    // An item whose native spec cannot be had counts as no link, so the deep walks enter it.
    return path.GetNativeSpec(&native) == kPWNoErr && native.IsLink();
}

// ---- scanning ----

void PWFolderVolume::AddBackingChildren(int32_t folder, int32_t backingFolder, PWIntList *seen)
{
    PWIntList files;
    PWIntList folders;
    // A backing folder that cannot be listed adds nothing and marks no id as seen.
    if (fBacking->ListChildren(backingFolder, &files, &folders, 0) != kPWNoErr)
        return;
    // Files first, then folders, with kPWCreateFolder only on the second pass.
    for (int pass = 0; pass < 2; ++pass) {
        const PWIntList &children = pass == 0 ? files : folders;
        for (int32_t position = 1; position <= children.Count(); ++position) {
            const int32_t child = children.Get(position);
            const PWString *name = fBacking->GetNamePtr(child);
            // A backing volume may hold any name; only plain ones may turn
            // into paths below the root.
            if (!name || !PWIsSafeItemName(name->Text(), name->Length()))
                continue;
            // A same-named tree child that maps to another backing id, or to none, falls through
            // to Create below.
            int32_t id = 0;
            const PWErrorCode found = fTree.LookupChild(folder, *name, &id);
            if (found == kPWNoErr && BackingId(id) == child) {
                seen->Add(id);  // merged on an earlier scan: keeps its id
                continue;
            }
            // Only files take kPWCreateReplace, and only when fReplaceBacking is set: the mirrored
            // disk file of that name is deleted from the tree, and a new item with a new id maps
            // to the backing file. Without it, the existing tree item wins and Create reports
            // kPWErrAlreadyExists.
            uint32_t create = pass == 1 ? kPWCreateFolder : 0;
            if (pass == 0 && fReplaceBacking)
                create |= kPWCreateReplace;
            const PWErrorCode err = fTree.Create(folder, *name, &id, create);
            // Only a newly made item is mapped. An existing one (kPWErrAlreadyExists) is kept as
            // seen but stays a disk item, so a disk folder sharing a backing folder's name does
            // not get that backing folder's children merged below it.
            if (err == kPWNoErr)
                fBackingMap.Put((uint32_t)id, nullptr, IdValue(child), 0);
            if (err == kPWNoErr || err == kPWErrAlreadyExists)
                seen->Add(id);
        }
    }
}

PWErrorCode PWFolderVolume::ScanFolder(int32_t folder)
{
    PWErrorCode err = kPWNoErr;
    const int32_t flags = fTree.GetFlags(folder, &err);
    if (err != kPWNoErr)
        return kPWErrFileNotFound;
    if (!IsFolderKind(flags))
        return kPWErrNotAFolder;
    PWIntList before;
    // before holds only subfolders, so only folders can be pruned below; no file item is deleted
    // by a scan.
    fTree.ListChildren(folder, nullptr, &before, 0);
    PWIntList seen;

    PWPath path;
    GetItemPath(folder, &path);
    PWStringList files;
    PWStringList folders;
    // A folder that is not (or no longer) on disk lists nothing.
    if (!path.IsEmpty() && path.List(&files, &folders, 0) == kPWNoErr) {
        for (int pass = 0; pass < 2; ++pass) {
            const PWStringList &names = pass == 0 ? files : folders;
            const uint32_t create = pass == 0 ? 0 : kPWCreateFolder;
            for (int32_t position = 1; position <= names.Count(); ++position) {
                const PWString &name = *names.Get(position);
                if (!PWIsSafeItemName(name.Text(), name.Length()))
                    continue;
                int32_t id = 0;
                // Create on a name the tree already has returns kPWErrAlreadyExists with the old
                // id, so items found again keep their ids. Only folders are recorded in seen,
                // because only folders are in before.
                const PWErrorCode created = fTree.Create(folder, name, &id, create);
                if (pass == 1 && (created == kPWNoErr || created == kPWErrAlreadyExists))
                    seen.Add(id);
            }
        }
    }
    // Backing children are added after the disk's, so they meet disk items of the same name: a
    // file is replaced when fReplaceBacking is set, and the disk item is kept otherwise.
    const int32_t backingFolder = BackingId(folder);
    if (backingFolder != 0)
        AddBackingChildren(folder, backingFolder, &seen);

    if (before.Count() > 0) {
        // seenIds turns the seen list into a table, so each old subfolder costs one lookup.
        PWHashTable seenIds(true);
        for (int32_t position = 1; position <= seen.Count(); ++position)
            seenIds.Put((uint32_t)seen.Get(position), nullptr, IdValue(1), 0);
        // A subfolder found neither on disk nor in the backing folder is deleted from the tree
        // with everything below it.
        for (int32_t position = before.Count(); position >= 1; --position) {
            const int32_t id = before.Get(position);
            if (!seenIds.GetValue((uint32_t)id))
                fTree.Delete(id);
        }
    }
    // The tree's SetFlags replaces only owner bits, so the folder's kind bits stay; the scanned
    // mark stops Lookup and ListChildren from scanning again.
    fTree.SetFlags(folder, (flags & kPWVolumeOwnerFlags) | kPWFolderScanned);
    return kPWNoErr;
}

PWErrorCode PWFolderVolume::ScanSubtree(int32_t folder)
{
    PWErrorCode err = kPWNoErr;
    const int32_t flags = fTree.GetFlags(folder, &err);
    // The error codes differ from ScanFolder's: a missing item gives kPWErrNotAFolder and a file
    // gives kPWErrIsFile.
    if (err != kPWNoErr)
        return kPWErrNotAFolder;
    if (!IsFolderKind(flags))
        return kPWErrIsFile;
    // A heap stack of folders still to visit, so a deep tree costs no call stack.
    std::vector<int32_t> pending(1, folder);
    while (!pending.empty()) {
        const int32_t item = pending.back();
        pending.pop_back();
        // Only folders not yet scanned are scanned. A ScanFolder error stops the walk, and the
        // folders already scanned stay as they are.
        if (!(fTree.GetFlags(item, nullptr) & kPWFolderScanned)) {
            err = ScanFolder(item);
            if (err != kPWNoErr)
                return err;
        }
        PWIntList subfolders;
        fTree.ListChildren(item, nullptr, &subfolders, 0);
        // Pushed last to first so the first listed subfolder is popped first. Example: subfolders
        // [p, q] push q then p, so p and all below it are visited before q.
        for (int32_t position = subfolders.Count(); position >= 1; --position) {
            const int32_t sub = subfolders.Get(position);
            if (!IsLinkFolder(sub))
                pending.push_back(sub);
        }
    }
    return kPWNoErr;
}

PWErrorCode PWFolderVolume::Lookup(int32_t folder, const char *name, int length, bool rescan, int32_t *outId)
{
    *outId = 0;
    PWErrorCode err = kPWNoErr;
    const int32_t flags = fTree.GetFlags(folder, &err);
    if (err != kPWNoErr)
        return kPWErrPathNotFound;
    if (!name)
        name = "";
    length = PWTextLength(name, length);
    // An unscanned folder is scanned first; for a file, ScanFolder returns kPWErrNotAFolder, which
    // is passed on.
    if (!(flags & kPWFolderScanned) || !IsFolderKind(flags)) {
        err = ScanFolder(folder);
        if (err != kPWNoErr)
            return err;
        return fTree.LookupChild(folder, name, length, outId);
    }
    err = fTree.LookupChild(folder, name, length, outId);
    // A second scan is tried only when the name was missing, rescan was asked for and the name is
    // plain.
    if (err != kPWErrFileNotFound || !rescan || !PWIsSafeItemName(name, length))
        return err;
    PWPath base;
    PWPath child;
    GetItemPath(folder, &base);
    child.Set(name, length, &base);
    PWFileInfo info;
    // The name must also exist on disk now, so a name only the backing volume has never triggers
    // the scan. Example: a file made on disk after the last scan is found by the LookupChild that
    // follows.
    if (base.IsEmpty() || child.GetInfo(&info) != kPWNoErr)
        return err;
    err = ScanFolder(folder);
    if (err != kPWNoErr)
        return err;
    return fTree.LookupChild(folder, name, length, outId);
}

// ---- PWVolume operations ----

PWErrorCode PWFolderVolume::ListChildren(int32_t folder, PWIntList *files, PWIntList *folders, uint32_t flags)
{
    PWErrorCode err = kPWNoErr;
    const int32_t kind = fTree.GetFlags(folder, &err);
    if (err != kPWNoErr)
        return kPWErrFileNotFound;
    if (!IsFolderKind(kind))
        return kPWErrNotAFolder;
    // A recursive list first scans every unscanned folder below, except inside link folders, which
    // keep only what earlier scans gave them.
    if (flags & kPWListChildrenRecursive)
        err = ScanSubtree(folder);
    else if (!(kind & kPWFolderScanned))
        err = ScanFolder(folder);
    if (err != kPWNoErr)
        return err;
    return fTree.ListChildren(folder, files, folders, flags);
}

PWErrorCode PWFolderVolume::LookupChild(int32_t folder, const char *name, int length, int32_t *outId)
{
    return Lookup(folder, name, length, true, outId);
}

int32_t PWFolderVolume::GetFlags(int32_t id, PWErrorCode *error) { return fTree.GetFlags(id, error); }

const PWString *PWFolderVolume::GetNamePtr(int32_t id) { return fTree.GetNamePtr(id); }

PWErrorCode PWFolderVolume::GetParent(int32_t id, int32_t *outParent) { return fTree.GetParent(id, outParent); }

PWErrorCode PWFolderVolume::GetInfo(int32_t id, PWFileInfo *info)
{
    if (!info)
        return kPWErrParameter;
    PWErrorCode err = kPWNoErr;
    const int32_t flags = fTree.GetFlags(id, &err);
    if (err != kPWNoErr) {
        memset(info, 0, sizeof *info);
        return err;
    }
    // The root is the mirrored folder itself, whatever it maps to.
    const int32_t backing = id == kPWRootItem ? 0 : BackingId(id);
    // A backing item takes size and times from the backing volume; every other item takes them
    // from the disk.
    if (backing != 0) {
        err = fBacking->GetInfo(backing, info);
    } else {
        PWPath path;
        GetItemPath(id, &path);
        if (path.IsEmpty()) {
            memset(info, 0, sizeof *info);
            // An item with no path (no root attached) cannot be asked about on disk.
            err = kPWErrInternal;
        } else {
            err = path.GetInfo(info);
        }
    }
    // kind reports the tree's flags whichever volume filled the rest.
    info->kind = flags;
    return err;
}

PWErrorCode PWFolderVolume::Read(int32_t id, int64_t offset, int32_t length, PWString *out)
{
    if (!out)
        return kPWErrParameter;
    PWErrorCode err = kPWNoErr;
    const int32_t flags = fTree.GetFlags(id, &err);
    if (err != kPWNoErr || IsFolderKind(flags)) {
        out->Clear();
        // A missing item reports kPWErrFileNotFound and a folder reports kPWErrIsDirectory, both
        // with out emptied.
        return err != kPWNoErr ? kPWErrFileNotFound : kPWErrIsDirectory;
    }
    const int32_t backing = BackingId(id);
    if (backing != 0) {
        err = fBacking->Read(backing, offset, length, out);
        // Gone from the backing volume since: the disk may still have it.
        if (err != kPWErrFileNotFound)
            return err;
    }
    // A file marked scanned holds its contents in the tree itself.
    if (flags & kPWFolderScanned)
        return fTree.Read(id, offset, length, out);
    PWPath path;
    GetItemPath(id, &path);
    // Only a whole read (offset 0, negative length) goes through ReadAll and its cap; any other
    // range is read as asked.
    if (offset == 0 && length < 0)
        return path.ReadAll(out, kPWFolderVolumeReadCap);
    return path.ReadRange(offset, length, out);
}

PWErrorCode PWFolderVolume::Write(int32_t id, int64_t offset, const PWString &data, bool truncate, int32_t length)
{
    PWErrorCode err = kPWNoErr;
    const int32_t flags = fTree.GetFlags(id, &err);
    if (err != kPWNoErr)
        return kPWErrFileNotFound;
    if (IsFolderKind(flags))
        return kPWErrIsDirectory;
    PWPath path;
    GetItemPath(id, &path);
    // The item's prefetch data is dropped before either kind of write, so a later read does not
    // get the old cached bytes.
    path.Invalidate();
    const int32_t backing = BackingId(id);
    // Unlike Read, a backing item's write never falls back to the disk.
    if (backing != 0)
        return fBacking->Write(backing, offset, data, truncate, length);
    return path.Write(offset, data, truncate, length);
}

PWErrorCode PWFolderVolume::Create(int32_t folder, const char *name, int length, int32_t *outId, uint32_t flags)
{
    *outId = 0;
    length = name ? PWTextLength(name, length) : 0;
    // The name becomes part of a path on disk.
    if (!PWIsSafeItemName(name, length))
        return kPWErrParameter;
    int32_t id = 0;
    PWErrorCode err = kPWNoErr;
    if (!(flags & kPWCreateReplace)) {
        // Our own lookup, which scans the folder first: the tree alone does
        // not know the files of an unscanned folder, and the empty file
        // written below would wipe one.
        err = Lookup(folder, name, length, true, &id);
        if (err == kPWNoErr || err == kPWErrAmbiguousName) {
            *outId = id;
            return kPWErrAlreadyExists;
        }
        if (err != kPWErrFileNotFound)
            return err;
    }
    // kPWCreateReplace is added because the lookup above has already settled whether the name may
    // be taken. With the caller's own kPWCreateReplace, the tree item of that name is deleted and
    // a new id is made.
    err = fTree.Create(folder, name, length, &id, flags | kPWCreateReplace);
    if (err != kPWNoErr) {
        *outId = id;
        return err;
    }
    // The disk gets the item too: files written below a folder made only in
    // the tree would have nowhere to go.
    err = (flags & kPWCreateFolder) ? MakeFolderOnDisk(id) : Write(id, 0, PWString(), true, -1);
    if (err != kPWNoErr) {
        // An item the disk refused is not left behind in the tree.
        fTree.Delete(id);
        return err;
    }
    *outId = id;
    return kPWNoErr;
}

PWErrorCode PWFolderVolume::MakeFolderOnDisk(int32_t id)
{
    PWPath path;
    PWFileSpec native;
    GetItemPath(id, &path);
    path.Invalidate();
    // Without a root there is no place on disk, which gives kPWErrInternal.
    PWErrorCode err = path.IsEmpty() ? kPWErrInternal : path.GetNativeSpec(&native);
    // One that is there already (replaced in the tree only) is kept.
    if (err == kPWNoErr && native.GetKind() != kPWItemFolder)
        err = native.CreateFolder();
    return err;
}

// Renaming, deleting, moving, clearing and setting flags or times are not offered by this volume:
// each reports kPWErrUnimplemented and changes nothing.
PWErrorCode PWFolderVolume::SetFlags(int32_t, int32_t) { return kPWErrUnimplemented; }
PWErrorCode PWFolderVolume::SetTimes(int32_t, int64_t, int64_t) { return kPWErrUnimplemented; }
PWErrorCode PWFolderVolume::Rename(int32_t, const PWString &) { return kPWErrUnimplemented; }
PWErrorCode PWFolderVolume::Delete(int32_t) { return kPWErrUnimplemented; }
PWErrorCode PWFolderVolume::ClearFolder(int32_t) { return kPWErrUnimplemented; }
PWErrorCode PWFolderVolume::Move(int32_t, int32_t, bool) { return kPWErrUnimplemented; }

// ---- beyond PWVolume ----

PWErrorCode PWFolderVolume::PrefetchItem(int32_t id)
{
    PWPath path;
    const int32_t flags = GetItemPath(id, &path);
    // Flags of 0 mean GetItemPath found no item.
    if (flags == 0)
        return kPWErrFileNotFound;
    if (IsFolderKind(flags))
        return kPWErrIsDirectory;
    // Items read from the tree or the backing volume never use the cache.
    if ((flags & kPWFolderScanned) || BackingId(id) != 0)
        return kPWNoErr;
    return path.Prefetch(0);
}

void PWFolderVolume::InvalidateItem(int32_t id)
{
    PWPath path;
    // Nothing happens for a missing item.
    if (GetItemPath(id, &path) != 0)
        path.Invalidate();
}

int32_t PWFolderVolume::FindByName(int32_t folder, const char *name, int length, const char *suffix, uint32_t flags)
{
    // name may be null; Lookup then looks for the empty name.
    length = name ? PWTextLength(name, length) : 0;
    const bool rescan = (flags & kPWFindRescan) != 0;
    int32_t id = 0;
    PWErrorCode err = Lookup(folder, name, length, rescan, &id);
    // An ambiguous name still gives one of its ids.
    if (err == kPWNoErr || err == kPWErrAmbiguousName)
        return id;
    if (err != kPWErrFileNotFound)
        return 0;  // not a folder
    // Example: name "readme" with suffix ".txt" tries "readme", then "readme.txt", in this folder.
    if (suffix) {
        PWString withSuffix(name, length);
        withSuffix.Append(suffix);
        err = Lookup(folder, withSuffix.Text(), withSuffix.Length(), rescan, &id);
        if (err == kPWNoErr || err == kPWErrAmbiguousName)
            return id;
    }
    if (!(flags & kPWFindInSubfolders))
        return 0;
    PWIntList subfolders;
    // Lookup has scanned this folder by now, so the tree lists its current subfolders.
    fTree.ListChildren(folder, nullptr, &subfolders, 0);
    // First each subfolder's own items, link folders included, with kPWFindInSubfolders dropped so
    // this pass goes only one level deep.
    for (int32_t position = 1; position <= subfolders.Count(); ++position) {
        id = FindByName(subfolders.Get(position), name, length, suffix, flags & ~kPWFindInSubfolders);
        if (id != 0)
            return id;
    }
    // Then each non-link subfolder is searched in full, depth first, with the same flags.
    for (int32_t position = 1; position <= subfolders.Count(); ++position) {
        const int32_t sub = subfolders.Get(position);
        if (IsLinkFolder(sub))
            continue;
        id = FindByName(sub, name, length, suffix, flags);
        if (id != 0)
            return id;
    }
    return 0;
}
