// PWMemoryVolume: a whole volume tree held in memory. Items are found by id
// in one hash table and by name in their folder's name table; whole-contents
// writes share the caller's string.
#pragma once

#include <stdint.h>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWNodePool.h"
#include "framework/files/PWVolume.h"

// Volume flags.
constexpr uint32_t kPWMemoryDuplicateNames = 0x01;
constexpr uint32_t kPWMemoryCaseSensitive = 0x02;
constexpr uint32_t kPWMemoryKeepTimes = 0x04;

// The names of one folder. A name used once maps to its item id; a name used
// by several items maps to an owned inner table of their ids, marked by entry
// flag kMultiple. Entries, keys and first bucket arrays come from the
// volume's store.
class PWNameTable : public PWHashTable {
public:
    static constexpr uint32_t kMultiple = 0x01;

    PWNameTable(bool caseSensitive, PWHashStore *store) : PWHashTable(caseSensitive, store) {}

    // The hash the other operations take, so that a name is hashed once.
    uint32_t NameHash(const char *name, int length) const { return HashName(name, length); }
    // Enters the id under the name; returns the key string the name is held
    // in (shared by every item of that name), null when memory runs out.
    const PWString *AddName(const char *name, int length, uint32_t hash, int32_t id);
    void RemoveName(const PWString &name, int32_t id);
    // How many items carry the name; *id receives one of them (0: none).
    int32_t FindName(const char *name, int length, uint32_t hash, int32_t *id) const;
    // Every id in table order, while visit(id) returns true; false when a
    // visit stopped the walk.
    template <class F> bool ForEachId(F visit) const;
};

class PWMemoryVolumeNode : public PWObject {
public:
    PWMemoryVolumeNode(int32_t kind, int32_t parent, PWNameTable *children);
    // Deletes the attachment; the volume frees the name table.
    ~PWMemoryVolumeNode() override;

    int32_t fKind;
    int32_t fParent;            // 0 for the root
    PWString fContents;
    const PWString *fName;      // the key in the parent's name table; null for the root
    PWNameTable *fChildren;     // folders only
    PWObject *fAttachment;      // owned
    int64_t fCreated;
    int64_t fModified;
};

class PWMemoryVolume : public PWVolume {
public:
    explicit PWMemoryVolume(uint32_t volumeFlags);
    ~PWMemoryVolume() override;

    using PWVolume::Create;
    using PWVolume::LookupChild;

    uint32_t VolumeFlags() const { return fVolumeFlags; }
    // Items held, the root among them.
    int32_t ItemCount() const { return fItems.Count(); }

    PWErrorCode ListChildren(int32_t folder, PWIntList *files, PWIntList *folders, uint32_t flags) override;
    PWErrorCode LookupChild(int32_t folder, const char *name, int length, int32_t *outId) override;
    int32_t GetFlags(int32_t id, PWErrorCode *error) override;
    PWErrorCode SetFlags(int32_t id, int32_t flags) override;
    PWErrorCode GetInfo(int32_t id, PWFileInfo *info) override;
    PWErrorCode SetTimes(int32_t id, int64_t created, int64_t modified) override;
    PWErrorCode Rename(int32_t id, const PWString &newName) override;
    const PWString *GetNamePtr(int32_t id) override;
    PWErrorCode Read(int32_t id, int64_t offset, int32_t length, PWString *out) override;
    PWErrorCode Write(int32_t id, int64_t offset, const PWString &data, bool truncate, int32_t length) override;
    PWErrorCode Delete(int32_t id) override;
    PWErrorCode ClearFolder(int32_t folder) override;
    PWErrorCode Move(int32_t id, int32_t newFolder, bool replace) override;
    PWErrorCode GetParent(int32_t id, int32_t *outParent) override;
    PWErrorCode Create(int32_t folder, const char *name, int length, int32_t *outId, uint32_t flags) override;

    // The node takes the object, deleting the one it held; for a missing id
    // the object is deleted and kPWErrFileNotFound returned.
    PWErrorCode SetAttachment(int32_t id, PWObject *object);
    PWObject *GetAttachment(int32_t id) const;

    // The id of a child carrying the name, with kPWErrAlreadyExists; else a
    // new item as Create makes it. The name is hashed once for both.
    PWErrorCode FindOrCreate(int32_t folder, const char *name, int length, int32_t *outId, uint32_t flags);

    // The folder's children in ListChildren order, while visit(id) returns
    // true, with no list built; false for a missing item or a file.
    template <class F> bool ForEachChild(int32_t folder, F visit) const;

private:
    PWMemoryVolumeNode *Node(int32_t id) const
    {
        return static_cast<PWMemoryVolumeNode *>(fItems.GetValue((uint32_t)id));
    }
    bool KeepsTimes() const { return (fVolumeFlags & kPWMemoryKeepTimes) != 0; }
    bool IsInSubtree(int32_t id, int32_t top) const;
    // Before Create and Move: deletes a same-named child with replace,
    // refuses it on a unique-names volume otherwise.
    PWErrorCode ApplyNameRule(int32_t folder, const char *name, int length, bool replace, int32_t protect);
    // Removes the item and everything below it; keepName leaves the name in
    // the parent's table (the folder is being emptied).
    void DeleteItem(int32_t id, bool keepName);
    // Removes everything below the folder, leaving its own name table as it is.
    void DeleteBelow(const PWMemoryVolumeNode *folder);
    // The folder's node, the name made ready (null: the empty name); null
    // when the item is no folder.
    PWMemoryVolumeNode *FolderFor(int32_t folder, const char **name, int *length) const;
    // Create's work after the name rule, for a name already hashed.
    PWErrorCode AddChild(PWMemoryVolumeNode *parent, int32_t folder, const char *name, int length, uint32_t hash,
                         int32_t *outId, uint32_t flags);
    // Nodes and name tables live in the volume's pools; null when memory runs out.
    PWMemoryVolumeNode *NewNode(int32_t kind, int32_t parent);
    void DestroyNode(PWMemoryVolumeNode *node);
    // Out of the item table and destroyed.
    void RemoveNode(int32_t id);

    PWHashTable fItems;  // id -> node; the volume destroys the nodes
    int32_t fNextId;
    uint32_t fVolumeFlags;
    PWHashStore fNames;       // every name table's entries, key strings and first buckets
    PWNodePool fNodePool;     // PWMemoryVolumeNode records
    PWNodePool fTablePool;    // PWNameTable records
};

template <class F> bool PWNameTable::ForEachId(F visit) const
{
    PWHashCursor cursor;
    void *value = nullptr;
    for (bool more = Iterate(&cursor, &value, true); more; more = Iterate(&cursor, &value, false)) {
        if (!(cursor.node->flags & kMultiple)) {
            if (!visit((int32_t) reinterpret_cast<intptr_t>(value)))
                return false;
            continue;
        }
        const PWHashTable *ids = static_cast<const PWHashTable *>(value);
        PWHashCursor inner;
        void *id = nullptr;
        for (bool more2 = ids->Iterate(&inner, &id, true); more2; more2 = ids->Iterate(&inner, &id, false))
            if (!visit((int32_t) reinterpret_cast<intptr_t>(id)))
                return false;
    }
    return true;
}

template <class F> bool PWMemoryVolume::ForEachChild(int32_t folder, F visit) const
{
    const PWMemoryVolumeNode *node = Node(folder);
    if (!node || !node->fChildren)
        return false;
    node->fChildren->ForEachId(visit);
    return true;
}
