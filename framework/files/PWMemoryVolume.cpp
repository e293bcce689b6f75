/*
 * Keeps a whole volume in memory. Each item is a PWMemoryVolumeNode found by id in fItems, and
 * each folder node owns a PWNameTable mapping names to child ids. Nodes and tables are built in
 * place in two pools, and DestroyNode takes both apart. Ids come from fNextId, which only counts
 * up. A node's fName points at the key string in its parent's table, so Rename and Move go through
 * AddName and RemoveName on the tables involved. When duplicate names are allowed, PWNameTable
 * swaps a name's single id for a table of ids.
 */
#include "framework/files/PWMemoryVolume.h"

#include <stdint.h>
#include <string.h>

#include <new>
#include <vector>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWTextHelpers.h"

namespace {

void *IdValue(int32_t id) { return reinterpret_cast<void *>((intptr_t)id); }
int32_t ValueId(const void *value) { return (int32_t) reinterpret_cast<intptr_t>(value); }

}  // namespace

// ---- PWNameTable ----

const PWString *PWNameTable::AddName(const char *name, int length, uint32_t hash, int32_t id)
{
    PWHashNode **link = FindNameLink(name, length, hash);
    // No entry yet: a plain entry whose value is the id itself.
    if (!link) {
        void *replaced;
        return InsertName(name, length, hash, IdValue(id), 0, &replaced);
    }
    PWHashNode *entry = *link;
    const PWString *key = static_cast<const PWString *>(entry->key);
    // Already several ids: this one joins the inner table, and the shared key string is returned.
    if (entry->flags & kMultiple) {
        static_cast<PWHashTable *>(entry->value)->Put((uint32_t)id, nullptr, IdValue(id), 0);
        return key;
    }
    // A second id for the name turns the entry into a table of ids holding the old id and the new.
    // Example: "a" held 60, and adding 72 gives {60, 72}. A failed allocation returns null with
    // the entry unchanged; callers report kPWErrAllocationFailed.
    PWHashTable *ids = new (std::nothrow) PWHashTable(true, Store());
    if (!ids)
        return nullptr;
    ids->Put((uint32_t)ValueId(entry->value), nullptr, entry->value, 0);
    ids->Put((uint32_t)id, nullptr, IdValue(id), 0);
    // The entry keeps its key string, which the items of this name point at.
    entry->value = ids;
    // kMultiple marks the value as an ids table rather than an id.
    entry->flags = kPWHashOwnsKey | kPWHashOwnsValue | kMultiple;
    return key;
}

void PWNameTable::RemoveName(const PWString &name, int32_t id)
{
    // The name is usually the entry's own key: it goes with the entry.
    PWHashNode **link = FindNameLink(name.Text(), name.Length(), NameHash(name.Text(), name.Length()));
    if (!link)
        return;
    PWHashNode *entry = *link;
    // A single id is removed only when it is the one given; a name held by another item is left
    // alone.
    if (!(entry->flags & kMultiple)) {
        if (ValueId(entry->value) == id)
            Unlink(link);
        return;
    }
    PWHashTable *ids = static_cast<PWHashTable *>(entry->value);
    ids->Remove((uint32_t)id, nullptr);
    // With one id left, the entry holds it directly again, drops kPWHashOwnsValue because the
    // value is no longer an object, and frees the ids table. Example: {60, 72} minus 60 leaves 72
    // as a plain entry.
    if (ids->Count() == 1) {
        entry->value = ids->GetFirst();
        entry->flags = kPWHashOwnsKey;
        delete ids;
    } else if (ids->Count() == 0) {
        Unlink(link);
    }
}

// Returns how many ids carry the name and puts one of them in id; 0 with id 0 when none do. For
// several, the id given is the ids table's first.
int32_t PWNameTable::FindName(const char *name, int length, uint32_t hash, int32_t *id) const
{
    PWHashNode **link = FindNameLink(name, length, hash);
    *id = 0;
    if (!link)
        return 0;
    const PWHashNode *entry = *link;
    if (!(entry->flags & kMultiple)) {
        *id = ValueId(entry->value);
        return 1;
    }
    const PWHashTable *ids = static_cast<const PWHashTable *>(entry->value);
    *id = ValueId(ids->GetFirst());
    return ids->Count();
}

// ---- PWMemoryVolumeNode ----

PWMemoryVolumeNode::PWMemoryVolumeNode(int32_t kind, int32_t parent, PWNameTable *children)
    : fKind(kind),
      fParent(parent),
      fName(nullptr),
      fChildren(children),
      fAttachment(nullptr),
      fCreated(kPWUnknownFileTime),
      fModified(kPWUnknownFileTime)
{
}

PWMemoryVolumeNode::~PWMemoryVolumeNode() { delete fAttachment; }

// ---- PWMemoryVolume ----

PWMemoryVolume::PWMemoryVolume(uint32_t volumeFlags)
    : PWVolume(!(volumeFlags & kPWMemoryDuplicateNames)),
      fItems(true),
      fNextId(55),
      fVolumeFlags(volumeFlags),
      fNodePool(sizeof(PWMemoryVolumeNode)),
      fTablePool(sizeof(PWNameTable))
{
    // The root is a folder with parent 0 under kPWRootItem. If fItems could not take it, the node
    // goes back to its pools, and calls on kPWRootItem then find no item.
    if (PWMemoryVolumeNode *root = NewNode(kPWVolumeFolder, 0)) {
        fItems.Put(kPWRootItem, nullptr, root, 0);
        if (!Node(kPWRootItem))
            DestroyNode(root);
    }
}

PWMemoryVolume::~PWMemoryVolume()
{
    // Everything goes: no name is unlinked and no id searched, and the pools
    // free their records block by block.
    PWHashCursor cursor;
    void *node = nullptr;
    for (bool more = fItems.Iterate(&cursor, &node, true); more; more = fItems.Iterate(&cursor, &node, false))
        DestroyNode(static_cast<PWMemoryVolumeNode *>(node));
    fItems.RemoveAll();
}

// Builds a node in a pool record; a folder also gets a name table of its own in a second record,
// sharing fNames. Returns null when either record cannot be had, with nothing kept.
PWMemoryVolumeNode *PWMemoryVolume::NewNode(int32_t kind, int32_t parent)
{
    PWNameTable *children = nullptr;
    if (kind & kPWVolumeFolder) {
        void *record = fTablePool.Take();
        if (!record)
            return nullptr;
        children = new (record) PWNameTable((fVolumeFlags & kPWMemoryCaseSensitive) != 0, &fNames);
    }
    void *record = fNodePool.Take();
    if (!record) {
        // The folder's table was built with placement new, so its destructor and Give are the only
        // way it goes back.
        if (children) {
            children->~PWNameTable();
            fTablePool.Give(children);
        }
        return nullptr;
    }
    return new (record) PWMemoryVolumeNode(kind, parent, children);
}

// Counterpart of NewNode: destructors are called by hand because the records came from the pools.
// fItems and the parent's name table are left as they are.
void PWMemoryVolume::DestroyNode(PWMemoryVolumeNode *node)
{
    if (PWNameTable *children = node->fChildren) {
        node->fChildren = nullptr;
        children->~PWNameTable();
        fTablePool.Give(children);
    }
    node->~PWMemoryVolumeNode();
    fNodePool.Give(node);
}

void PWMemoryVolume::RemoveNode(int32_t id)
{
    // The parent's name table still holds the name, so callers unlink it first or empty the whole
    // table.
    if (void *node = fItems.Remove((uint32_t)id, nullptr))
        DestroyNode(static_cast<PWMemoryVolumeNode *>(node));
}

PWErrorCode PWMemoryVolume::ListChildren(int32_t folder, PWIntList *files, PWIntList *folders, uint32_t flags)
{
    const PWMemoryVolumeNode *node = Node(folder);
    if (!node || !node->fChildren)
        return kPWErrNotAFolder;
    // Each child goes to its list; the node back for the walk below.
    const auto place = [&](int32_t id) -> const PWMemoryVolumeNode * {
        const PWMemoryVolumeNode *child = Node(id);
        if (!child)
            return nullptr;
        if (child->fKind & kPWVolumeFolder) {
            if (folders)
                folders->Add(id);
        } else if (files) {
            files->Add(id);
        }
        return child;
    };
    if (!(flags & kPWListChildrenRecursive)) {
        // One level needs no stack: the children in name-table order.
        node->fChildren->ForEachId([&](int32_t id) {
            place(id);
            return true;
        });
        return kPWNoErr;
    }
    // Depth first with a stack of our own: each folder's children right after
    // it, in name-table order, however deep the tree.
    std::vector<int32_t> pending;
    std::vector<int32_t> children;
    const auto pushChildren = [&](const PWMemoryVolumeNode *parent) {
        children.clear();
        parent->fChildren->ForEachId([&](int32_t id) {
            children.push_back(id);
            return true;
        });
        // Reversed so the first child in table order is popped first. Example: a folder with
        // children X (holding Y) and Z lists X, Y, Z.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    };
    pushChildren(node);
    while (!pending.empty()) {
        const int32_t id = pending.back();
        pending.pop_back();
        const PWMemoryVolumeNode *child = place(id);
        if (child && (child->fKind & kPWVolumeFolder) && child->fChildren)
            pushChildren(child);
    }
    return kPWNoErr;
}

PWErrorCode PWMemoryVolume::LookupChild(int32_t folder, const char *name, int length, int32_t *outId)
{
    *outId = 0;
    const PWMemoryVolumeNode *node = Node(folder);
    if (!node || !node->fChildren)
        return kPWErrNotAFolder;
    if (!name) {
        name = "";
        length = 0;
    }
    const int32_t count = node->fChildren->FindName(name, length, node->fChildren->NameHash(name, length), outId);
    if (count == 0)
        return kPWErrFileNotFound;
    // Several items of the name give kPWErrAmbiguousName, with one of their ids in outId.
    return count == 1 ? kPWNoErr : kPWErrAmbiguousName;
}

int32_t PWMemoryVolume::GetFlags(int32_t id, PWErrorCode *error)
{
    const PWMemoryVolumeNode *node = Node(id);
    // error may be null; a missing item returns flags 0.
    if (error)
        *error = node ? kPWNoErr : kPWErrFileNotFound;
    return node ? node->fKind : 0;
}

PWErrorCode PWMemoryVolume::SetFlags(int32_t id, int32_t flags)
{
    PWMemoryVolumeNode *node = Node(id);
    if (!node)
        return kPWErrFileNotFound;
    // Only the bits in kPWVolumeOwnerFlags change, taken from flags; every other bit of the node's
    // kind is kept.
    node->fKind = (node->fKind & ~kPWVolumeOwnerFlags) | (flags & kPWVolumeOwnerFlags);
    return kPWNoErr;
}

PWErrorCode PWMemoryVolume::GetInfo(int32_t id, PWFileInfo *info)
{
    if (!info)
        return kPWErrParameter;
    const PWMemoryVolumeNode *node = Node(id);
    if (!node) {
        memset(info, 0, sizeof *info);
        return kPWErrFileNotFound;
    }
    // Size is the length of the stored contents.
    info->size = node->fContents.Length();
    info->created = node->fCreated;
    info->modified = node->fModified;
    info->kind = node->fKind;
    return kPWNoErr;
}

PWErrorCode PWMemoryVolume::SetTimes(int32_t id, int64_t created, int64_t modified)
{
    PWMemoryVolumeNode *node = Node(id);
    if (!node)
        return kPWErrFileNotFound;
    PWApplyItemTimes(&node->fCreated, &node->fModified, created, modified);
    return kPWNoErr;
}

PWErrorCode PWMemoryVolume::Rename(int32_t id, const PWString &newName)
{
    PWMemoryVolumeNode *node = Node(id);
    PWMemoryVolumeNode *parent = node ? Node(node->fParent) : nullptr;
    if (!parent || !parent->fChildren)
        return kPWErrFileNotFound;
    int32_t existing = 0;
    PWNameTable *names = parent->fChildren;
    const uint32_t hash = names->NameHash(newName.Text(), newName.Length());
    // With unique names, any item already of the new name blocks the rename, the item itself
    // included.
    if (HasUniqueNames() && names->FindName(newName.Text(), newName.Length(), hash, &existing) > 0)
        return kPWErrAlreadyExists;
    // Copies first: the new name may be the node's own key, which goes.
    const PWString name(newName.Text(), newName.Length());
    const PWString oldName(node->fName ? node->fName->Text() : "", node->fName ? node->fName->Length() : 0);
    if (node->fName)
        names->RemoveName(oldName, id);
    node->fName = names->AddName(name.Text(), name.Length(), hash, id);
    // The new name could not be added, so the old one is put back and the item keeps its entry.
    if (!node->fName) {
        node->fName = names->AddName(oldName.Text(), oldName.Length(),
                                     names->NameHash(oldName.Text(), oldName.Length()), id);
        return kPWErrAllocationFailed;
    }
    return kPWNoErr;
}

const PWString *PWMemoryVolume::GetNamePtr(int32_t id)
{
    const PWMemoryVolumeNode *node = Node(id);
    return node ? node->fName : nullptr;
}

PWErrorCode PWMemoryVolume::Read(int32_t id, int64_t offset, int32_t length, PWString *out)
{
    if (!out)
        return kPWErrParameter;
    const PWMemoryVolumeNode *node = Node(id);
    if (!node) {
        out->Clear();
        return kPWErrFileNotFound;
    }
    return node->fContents.Substring(offset, length, out);
}

PWErrorCode PWMemoryVolume::Write(int32_t id, int64_t offset, const PWString &data, bool truncate, int32_t length)
{
    if (offset < 0)
        return kPWErrIllegalSeek;
    PWMemoryVolumeNode *node = Node(id);
    if (!node)
        return kPWErrFileNotFound;
    // n is the byte count to copy: all of data when length is negative or larger than data.
    const int32_t n = (length < 0 || length > data.Length()) ? data.Length() : length;
    int64_t end = offset + n;
    const int32_t current = node->fContents.Length();
    // Without truncate the contents never shrink, and end is the final length. Example: with 10
    // bytes held and 4 written at offset 20, end is 24.
    if (!truncate && end < current)
        end = current;
    // Lengths are int32_t, so an end of 2^31 or more is refused before anything changes.
    if (end >= ((int64_t)1 << 31))
        return kPWErrTooBig;
    // A write of all of data at offset 0 that truncates or covers the old contents is a plain
    // copy.
    if (offset == 0 && n == data.Length() && (truncate || n >= current)) {
        node->fContents.Assign(data);
    } else {
        // Truncation with an offset leaves zeros before it. Example: truncate, offset 5 and data
        // "ab" give five zero bytes, then "ab".
        if (truncate)
            node->fContents.Clear();
        const int32_t old = node->fContents.Length();
        // Growth is zero-filled from the old end. In the 10-byte example, bytes 10 to 19 become
        // zeros and bytes 20 to 23 take the data.
        if (old < end) {
            node->fContents.Put(nullptr, (int)(end - old), false);
            // A length short of end after Put is how a failed grow shows.
            if (node->fContents.Length() != end)
                return kPWErrAllocationFailed;
            memset(node->fContents.GetWritableText() + old, 0, (size_t)(end - old));
        }
        if (n > 0)
            memcpy(node->fContents.GetWritableText() + offset, data.Text(), (size_t)n);
    }
    if (KeepsTimes())
        node->fModified = NowSeconds();
    return kPWNoErr;
}

void PWMemoryVolume::DeleteBelow(const PWMemoryVolumeNode *folder)
{
    // Children go before their folder. The pending items form a stack linked
    // through their parent fields, which they no longer need: deleting takes
    // no memory (it runs when memory has run out) and no recursion (a deep
    // tree must not cost stack).
    int32_t top = 0;
    const auto push = [&](int32_t id) {
        if (PWMemoryVolumeNode *node = Node(id)) {
            node->fParent = top;
            top = id;
        }
        return true;
    };
    // The starting folder's own table still names its children afterward; callers empty it or
    // remove the folder.
    folder->fChildren->ForEachId(push);
    // Example: folder F holds A, which holds B. A is pushed. A has children, so B goes on top and
    // A's table is emptied. B is removed, then A, met again with an empty table.
    while (top != 0) {
        PWMemoryVolumeNode *node = Node(top);
        if (node->fChildren && node->fChildren->Count() > 0) {
            // Its children above it; its emptied table lets it go when next met.
            node->fChildren->ForEachId(push);
            node->fChildren->RemoveAll();
            continue;
        }
        const int32_t id = top;
        top = node->fParent;
        RemoveNode(id);
    }
}

void PWMemoryVolume::DeleteItem(int32_t id, bool keepName)
{
    PWMemoryVolumeNode *node = Node(id);
    if (!node)
        return;
    if (node->fChildren && node->fChildren->Count() > 0)
        DeleteBelow(node);
    // keepName leaves the parent's name entry and modified time as they are. Without it, the name
    // is unlinked while fName still points into the table, then the node is freed.
    if (!keepName) {
        if (PWMemoryVolumeNode *parent = Node(node->fParent)) {
            if (parent->fChildren && node->fName)
                parent->fChildren->RemoveName(*node->fName, id);
            if (KeepsTimes())
                parent->fModified = NowSeconds();
        }
    }
    RemoveNode(id);
}

PWErrorCode PWMemoryVolume::Delete(int32_t id)
{
    // The root cannot be deleted; ClearFolder empties it instead.
    if (id == kPWRootItem)
        return kPWErrNotPermitted;
    if (!Node(id))
        return kPWErrFileNotFound;
    DeleteItem(id, false);
    return kPWNoErr;
}

PWErrorCode PWMemoryVolume::ClearFolder(int32_t folder)
{
    PWMemoryVolumeNode *node = Node(folder);
    if (!node || !node->fChildren)
        return kPWErrNotAFolder;
    // The whole folder empties: its children's names are not unlinked one
    // by one but go with the table.
    if (node->fChildren->Count() > 0)
        DeleteBelow(node);
    node->fChildren->RemoveAll();
    if (KeepsTimes())
        node->fModified = NowSeconds();
    return kPWNoErr;
}

// Walks id's parent chain until parent 0 and is true when top is met, id itself included. Example:
// with B in A, IsInSubtree(B, A) is true and IsInSubtree(A, B) is false.
bool PWMemoryVolume::IsInSubtree(int32_t id, int32_t top) const
{
    for (int32_t at = id; at != 0;) {
        if (at == top)
            return true;
        const PWMemoryVolumeNode *node = Node(at);
        at = node ? node->fParent : 0;
    }
    return false;
}

PWErrorCode PWMemoryVolume::ApplyNameRule(int32_t folder, const char *name, int length, bool replace,
                                          int32_t protect)
{
    int32_t existing = 0;
    const PWErrorCode found = LookupChild(folder, name, length, &existing);
    // Any result but a match lets the caller go on.
    if (found != kPWNoErr && found != kPWErrAmbiguousName)
        return kPWNoErr;
    // With several items of the name, only the id LookupChild returned is deleted.
    if (replace) {
        // An item being moved is never deleted, nor anything holding it.
        if (protect && IsInSubtree(protect, existing))
            return kPWErrNotPermitted;
        Delete(existing);
        return kPWNoErr;
    }
    // Without replace, a taken name blocks only on a unique-names volume.
    return HasUniqueNames() ? kPWErrAlreadyExists : kPWNoErr;
}

PWErrorCode PWMemoryVolume::Move(int32_t id, int32_t newFolder, bool replace)
{
    PWMemoryVolumeNode *target = Node(newFolder);
    if (!target || !target->fChildren)
        return kPWErrNotAFolder;
    PWMemoryVolumeNode *node = Node(id);
    if (!node)
        return kPWErrFileNotFound;
    // The root has nowhere to go, and a folder cannot hold itself.
    if (id == kPWRootItem || IsInSubtree(newFolder, id))
        return kPWErrNotPermitted;
    // Already there: nothing changes, whether or not replace is set.
    if (node->fParent == newFolder)
        return kPWNoErr;
    const PWString name(node->fName ? *node->fName : PWString());
    const PWErrorCode err = ApplyNameRule(newFolder, name.Text(), name.Length(), replace, id);
    if (err != kPWNoErr)
        return err;
    PWNameTable *names = target->fChildren;
    // The new entry is made before the old one goes, so a failed allocation leaves the item where
    // it was.
    const PWString *key = names->AddName(name.Text(), name.Length(), names->NameHash(name.Text(), name.Length()), id);
    if (!key)
        return kPWErrAllocationFailed;
    PWMemoryVolumeNode *oldParent = Node(node->fParent);
    if (oldParent && oldParent->fChildren && node->fName)
        oldParent->fChildren->RemoveName(*node->fName, id);
    // fName now points at the key in the new folder's table.
    node->fName = key;
    node->fParent = newFolder;
    if (KeepsTimes()) {
        const int64_t now = NowSeconds();
        target->fModified = now;
        if (oldParent)
            oldParent->fModified = now;
    }
    return kPWNoErr;
}

PWErrorCode PWMemoryVolume::GetParent(int32_t id, int32_t *outParent)
{
    *outParent = 0;
    const PWMemoryVolumeNode *node = Node(id);
    if (!node)
        return kPWErrFileNotFound;
    // The root has no parent to give: kPWErrNotPermitted, with outParent 0.
    if (id == kPWRootItem)
        return kPWErrNotPermitted;
    *outParent = node->fParent;
    return kPWNoErr;
}

PWMemoryVolumeNode *PWMemoryVolume::FolderFor(int32_t folder, const char **name, int *length) const
{
    PWMemoryVolumeNode *parent = Node(folder);
    if (!parent || !parent->fChildren)
        return nullptr;
    // Resolves a null name to the empty one for Create and FindOrCreate.
    if (!*name) {
        *name = "";
        *length = 0;
    }
    *length = PWTextLength(*name, *length);
    return parent;
}

PWErrorCode PWMemoryVolume::Create(int32_t folder, const char *name, int length, int32_t *outId, uint32_t flags)
{
    *outId = 0;
    PWMemoryVolumeNode *parent = FolderFor(folder, &name, &length);
    if (!parent)
        return kPWErrNotAFolder;
    // The name rule and the new entry share one hash of the name.
    PWNameTable *names = parent->fChildren;
    const uint32_t hash = names->NameHash(name, length);
    int32_t existing = 0;
    if (names->FindName(name, length, hash, &existing) > 0) {
        // With kPWCreateReplace, the item already of the name is deleted, children and all,
        // whatever the name rule; with several of that name, only one goes.
        if (flags & kPWCreateReplace) {
            Delete(existing);
        } else if (HasUniqueNames()) {
            *outId = existing;
            return kPWErrAlreadyExists;
        }
    }
    // With duplicate names allowed and no replace, a taken name gets one more item beside the old.
    return AddChild(parent, folder, name, length, hash, outId, flags);
}

PWErrorCode PWMemoryVolume::FindOrCreate(int32_t folder, const char *name, int length, int32_t *outId,
                                         uint32_t flags)
{
    *outId = 0;
    PWMemoryVolumeNode *parent = FolderFor(folder, &name, &length);
    if (!parent)
        return kPWErrNotAFolder;
    const uint32_t hash = parent->fChildren->NameHash(name, length);
    // Any item of the name is returned with kPWErrAlreadyExists, whatever the name rule, and
    // nothing is made.
    if (parent->fChildren->FindName(name, length, hash, outId) > 0)
        return kPWErrAlreadyExists;
    return AddChild(parent, folder, name, length, hash, outId, flags);
}

PWErrorCode PWMemoryVolume::AddChild(PWMemoryVolumeNode *parent, int32_t folder, const char *name, int length,
                                     uint32_t hash, int32_t *outId, uint32_t flags)
{
    // Every item carries kPWVolumeItem; folders add kPWVolumeFolder, and kPWCreateMarked adds
    // kPWVolumeMarked.
    int32_t kind = (flags & kPWCreateFolder) ? (kPWVolumeItem | kPWVolumeFolder) : kPWVolumeItem;
    if (flags & kPWCreateMarked)
        kind |= kPWVolumeMarked;
    // The id is taken before anything can fail, so a failed add still uses one up.
    const int32_t id = fNextId++;
    PWMemoryVolumeNode *node = NewNode(kind, folder);
    if (!node)
        return kPWErrAllocationFailed;
    PWNameTable *names = parent->fChildren;
    node->fName = names->AddName(name, length, hash, id);
    // The count before and after Put shows whether fItems took the node.
    const int32_t items = fItems.Count();
    if (node->fName)
        fItems.Put((uint32_t)id, nullptr, node, 0);
    // Either step failing undoes the other: the name is unlinked and the node freed.
    if (fItems.Count() == items) {
        if (node->fName)
            names->RemoveName(*node->fName, id);
        DestroyNode(node);
        return kPWErrAllocationFailed;
    }
    if (KeepsTimes())
        node->fModified = NowSeconds();
    *outId = id;
    return kPWNoErr;
}

// Takes ownership of object: it is deleted when the item is missing, and otherwise it replaces and
// deletes any earlier attachment, then goes with the node. Passing the current attachment again
// keeps it.
PWErrorCode PWMemoryVolume::SetAttachment(int32_t id, PWObject *object)
{
    PWMemoryVolumeNode *node = Node(id);
    if (!node) {
        delete object;
        return kPWErrFileNotFound;
    }
    if (node->fAttachment != object) {
        delete node->fAttachment;
        node->fAttachment = object;
    }
    return kPWNoErr;
}

// Ownership stays with the node; the pointer holds until the attachment is replaced or the item is
// removed.
PWObject *PWMemoryVolume::GetAttachment(int32_t id) const
{
    const PWMemoryVolumeNode *node = Node(id);
    return node ? node->fAttachment : nullptr;
}
