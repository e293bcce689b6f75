#include "framework/files/PWMemoryVolume.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWTextHelpers.h"

namespace {

void *IdValue(int32_t id) { return reinterpret_cast<void *>((intptr_t)id); }
int32_t ValueId(const void *value) { return (int32_t) reinterpret_cast<intptr_t>(value); }

}  // namespace

// ---- PWNameTable ----

const PWString *PWNameTable::AddName(const char *name, int length, int32_t id)
{
    PWString *key = nullptr;
    void *value = nullptr;
    const uint32_t found = GetByName(name, length, &key, &value);
    if (!found) {
        PutByName(name, length, &key, IdValue(id), false);
        return key;
    }
    if (found & kMultiple) {
        static_cast<PWHashTable *>(value)->Put((uint32_t)id, nullptr, IdValue(id), 0);
        return key;
    }
    PWHashTable *ids = new PWHashTable(true);
    ids->Put((uint32_t)ValueId(value), nullptr, value, 0);
    ids->Put((uint32_t)id, nullptr, IdValue(id), 0);
    // The same key object: the entry keeps its key string, which the
    // items of this name point at.
    Put(0, key, ids, kPWHashOwnsKey | kPWHashOwnsValue | kMultiple);
    return key;
}

void PWNameTable::RemoveName(const PWString &name, int32_t id)
{
    PWString *key = nullptr;
    void *value = nullptr;
    const uint32_t found = GetByName(name.Text(), name.Length(), &key, &value);
    if (!found)
        return;
    if (!(found & kMultiple)) {
        if (ValueId(value) == id)
            Remove(0, key);
        return;
    }
    PWHashTable *ids = static_cast<PWHashTable *>(value);
    ids->Remove((uint32_t)id, nullptr);
    if (ids->Count() == 1)
        Put(0, key, ids->GetFirst(), kPWHashOwnsKey);  // deletes the inner table
    else if (ids->Count() == 0)
        Remove(0, key);
}

int32_t PWNameTable::FindName(const char *name, int length, int32_t *id) const
{
    void *value = nullptr;
    const uint32_t found = GetByName(name, length, nullptr, &value);
    *id = 0;
    if (!found)
        return 0;
    if (!(found & kMultiple)) {
        *id = ValueId(value);
        return 1;
    }
    const PWHashTable *ids = static_cast<const PWHashTable *>(value);
    *id = ValueId(ids->GetFirst());
    return ids->Count();
}

template <class F> void PWNameTable::ForEachId(F visit) const
{
    PWHashCursor cursor;
    void *value = nullptr;
    for (bool more = Iterate(&cursor, &value, true); more; more = Iterate(&cursor, &value, false)) {
        if (!(cursor.node->flags & kMultiple)) {
            visit(ValueId(value));
            continue;
        }
        const PWHashTable *ids = static_cast<const PWHashTable *>(value);
        PWHashCursor inner;
        void *id = nullptr;
        for (bool more2 = ids->Iterate(&inner, &id, true); more2; more2 = ids->Iterate(&inner, &id, false))
            visit(ValueId(id));
    }
}

// ---- PWMemoryVolumeNode ----

PWMemoryVolumeNode::PWMemoryVolumeNode(int32_t kind, int32_t parent, bool caseSensitive)
    : fKind(kind),
      fParent(parent),
      fName(nullptr),
      fChildren((kind & kPWVolumeFolder) ? new PWNameTable(caseSensitive) : nullptr),
      fAttachment(nullptr),
      fCreated(kPWUnknownFileTime),
      fModified(kPWUnknownFileTime)
{
}

PWMemoryVolumeNode::~PWMemoryVolumeNode()
{
    delete fChildren;
    delete fAttachment;
}

// ---- PWMemoryVolume ----

PWMemoryVolume::PWMemoryVolume(uint32_t volumeFlags)
    : PWVolume(!(volumeFlags & kPWMemoryDuplicateNames)), fItems(true), fNextId(55), fVolumeFlags(volumeFlags)
{
    PWMemoryVolumeNode *root =
        new PWMemoryVolumeNode(kPWVolumeFolder, 0, (volumeFlags & kPWMemoryCaseSensitive) != 0);
    fItems.PutOwned(kPWRootItem, nullptr, root, 0);
}

PWMemoryVolume::~PWMemoryVolume()
{
    ClearFolder(kPWRootItem);
    fItems.RemoveAll();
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
        node->fChildren->ForEachId([&](int32_t id) { place(id); });
        return kPWNoErr;
    }
    // Depth first with a stack of our own: each folder's children right after
    // it, in name-table order, however deep the tree.
    std::vector<int32_t> pending;
    std::vector<int32_t> children;
    const auto pushChildren = [&](const PWMemoryVolumeNode *parent) {
        children.clear();
        parent->fChildren->ForEachId([&](int32_t id) { children.push_back(id); });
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
    const int32_t count = node->fChildren->FindName(name ? name : "", name ? length : 0, outId);
    if (count == 0)
        return kPWErrFileNotFound;
    return count == 1 ? kPWNoErr : kPWErrAmbiguousName;
}

int32_t PWMemoryVolume::GetFlags(int32_t id, PWErrorCode *error)
{
    const PWMemoryVolumeNode *node = Node(id);
    if (error)
        *error = node ? kPWNoErr : kPWErrFileNotFound;
    return node ? node->fKind : 0;
}

PWErrorCode PWMemoryVolume::SetFlags(int32_t id, int32_t flags)
{
    PWMemoryVolumeNode *node = Node(id);
    if (!node)
        return kPWErrFileNotFound;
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
    if (HasUniqueNames() && parent->fChildren->FindName(newName.Text(), newName.Length(), &existing) > 0)
        return kPWErrAlreadyExists;
    // Copies first: the new name may be the node's own key, which goes.
    const PWString name(newName.Text(), newName.Length());
    const PWString oldName(node->fName ? node->fName->Text() : "", node->fName ? node->fName->Length() : 0);
    if (node->fName)
        parent->fChildren->RemoveName(oldName, id);
    node->fName = parent->fChildren->AddName(name.Text(), name.Length(), id);
    if (!node->fName) {
        node->fName = parent->fChildren->AddName(oldName.Text(), oldName.Length(), id);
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
    const int32_t n = (length < 0 || length > data.Length()) ? data.Length() : length;
    int64_t end = offset + n;
    const int32_t current = node->fContents.Length();
    if (!truncate && end < current)
        end = current;
    if (end >= ((int64_t)1 << 31))
        return kPWErrTooBig;
    if (offset == 0 && n == data.Length() && (truncate || n >= current)) {
        node->fContents.Assign(data);
    } else {
        if (truncate)
            node->fContents.Clear();
        const int32_t old = node->fContents.Length();
        if (old < end) {
            node->fContents.Put(nullptr, (int)(end - old), false);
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

void PWMemoryVolume::DeleteItem(int32_t id, bool keepName)
{
    PWMemoryVolumeNode *node = Node(id);
    if (!node)
        return;
    // Every item below, parents before children; removed in reverse so that
    // children go first. No recursion: a deep tree must not cost stack.
    std::vector<int32_t> order;
    for (size_t i = 0;; ++i) {
        const PWMemoryVolumeNode *at = i == 0 ? node : Node(order[i - 1]);
        if (at && at->fChildren)
            at->fChildren->ForEachId([&](int32_t child) { order.push_back(child); });
        if (i >= order.size())
            break;
    }
    for (size_t i = order.size(); i-- > 0;)
        fItems.Remove((uint32_t)order[i], nullptr);
    if (!keepName) {
        if (PWMemoryVolumeNode *parent = Node(node->fParent)) {
            if (parent->fChildren && node->fName)
                parent->fChildren->RemoveName(*node->fName, id);
            if (KeepsTimes())
                parent->fModified = NowSeconds();
        }
    }
    fItems.Remove((uint32_t)id, nullptr);
}

PWErrorCode PWMemoryVolume::Delete(int32_t id)
{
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
    std::vector<int32_t> children;
    node->fChildren->ForEachId([&](int32_t child) { children.push_back(child); });
    for (int32_t child : children)
        DeleteItem(child, true);
    node->fChildren->RemoveAll();
    if (KeepsTimes())
        node->fModified = NowSeconds();
    return kPWNoErr;
}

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
    if (found != kPWNoErr && found != kPWErrAmbiguousName)
        return kPWNoErr;
    if (replace) {
        // An item being moved is never deleted, nor anything holding it.
        if (protect && IsInSubtree(protect, existing))
            return kPWErrNotPermitted;
        Delete(existing);
        return kPWNoErr;
    }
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
    if (node->fParent == newFolder)
        return kPWNoErr;
    const PWString name(node->fName ? *node->fName : PWString());
    const PWErrorCode err = ApplyNameRule(newFolder, name.Text(), name.Length(), replace, id);
    if (err != kPWNoErr)
        return err;
    const PWString *key = target->fChildren->AddName(name.Text(), name.Length(), id);
    if (!key)
        return kPWErrAllocationFailed;
    PWMemoryVolumeNode *oldParent = Node(node->fParent);
    if (oldParent && oldParent->fChildren && node->fName)
        oldParent->fChildren->RemoveName(*node->fName, id);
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
    if (id == kPWRootItem)
        return kPWErrNotPermitted;
    *outParent = node->fParent;
    return kPWNoErr;
}

PWErrorCode PWMemoryVolume::Create(int32_t folder, const char *name, int length, int32_t *outId, uint32_t flags)
{
    *outId = 0;
    PWMemoryVolumeNode *parent = Node(folder);
    if (!parent || !parent->fChildren)
        return kPWErrNotAFolder;
    if (!name) {
        name = "";
        length = 0;
    }
    length = PWTextLength(name, length);
    const PWErrorCode err = ApplyNameRule(folder, name, length, (flags & kPWCreateReplace) != 0, 0);
    if (err != kPWNoErr) {
        if (err == kPWErrAlreadyExists)
            LookupChild(folder, name, length, outId);
        return err;
    }
    int32_t kind = (flags & kPWCreateFolder) ? (kPWVolumeItem | kPWVolumeFolder) : kPWVolumeItem;
    if (flags & kPWCreateMarked)
        kind |= kPWVolumeMarked;
    const int32_t id = fNextId++;
    PWMemoryVolumeNode *node = new PWMemoryVolumeNode(kind, folder, (fVolumeFlags & kPWMemoryCaseSensitive) != 0);
    node->fName = parent->fChildren->AddName(name, length, id);
    if (!node->fName) {
        delete node;
        return kPWErrAllocationFailed;
    }
    fItems.PutOwned((uint32_t)id, nullptr, node, 0);
    if (KeepsTimes())
        node->fModified = NowSeconds();
    *outId = id;
    return kPWNoErr;
}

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

PWObject *PWMemoryVolume::GetAttachment(int32_t id) const
{
    const PWMemoryVolumeNode *node = Node(id);
    return node ? node->fAttachment : nullptr;
}
