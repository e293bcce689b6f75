/*
 * Builds PWVolume's name and path operations on its per-item calls (GetNamePtr, GetParent,
 * LookupChild, Create, GetFlags, GetInfo, ListChildren), and adds free helpers for item times,
 * archive name checks and a tree walk. GetPath follows parent links upward and joins the names.
 * WalkPath resolves a path one component at a time, creating folders on the way when asked.
 * GetPath and PWWalkVolumeTree keep their own vectors instead of recursing, so depth costs heap,
 * not stack.
 */
#include "framework/files/PWVolume.h"

#include <stddef.h>
#include <string.h>

#include <vector>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWTextHelpers.h"

PWVolume::~PWVolume() = default;

PWErrorCode PWVolume::GetName(int32_t id, PWString *out, bool withoutExtension)
{
    const PWString *name = GetNamePtr(id);
    if (!name) {
        // An unknown id clears out rather than leaving its old text.
        out->Clear();
        return kPWErrFileNotFound;
    }
    if (withoutExtension)
        SplitExtension(*name, '/', out, nullptr);
    else
        out->Assign(*name);
    return kPWNoErr;
}

// Neither stop nor the root is part of the path, and out is cleared even on failure. Example: c
// inside b inside a inside the root, with stop the root, collects c, b, a and joins them as
// "a/b/c". When id equals stop, the path is empty.
PWErrorCode PWVolume::GetPath(int32_t id, PWString *out, char separator, int32_t stop)
{
    // Collected bottom-up and joined afterwards: a deep tree must not cost
    // stack per level.
    std::vector<const PWString *> names;
    PWErrorCode err = kPWNoErr;
    for (int32_t item = id; item != stop && item != kPWRootItem;) {
        const PWString *name = GetNamePtr(item);
        if (!name) {
            err = kPWErrFileNotFound;
            break;
        }
        names.push_back(name);
        err = GetParent(item, &item);
        if (err != kPWNoErr)
            break;
        // A parent of 0 means the chain broke before reaching stop or the root.
        if (item == 0) {
            err = kPWErrFileNotFound;
            break;
        }
    }
    out->Clear();
    if (err != kPWNoErr)
        return err;
    for (size_t i = names.size(); i-- > 0;) {
        out->Append(*names[i]);
        if (i)
            out->AppendChar(separator);
    }
    return kPWNoErr;
}

PWErrorCode PWVolume::Reserved(void *, void *, void *) { return kPWErrUnimplemented; }

// A taken name is found by lookup, and an ambiguous answer also counts as taken. Example:
// "Untitled" and "Untitled 1" exist. n=1 finds "Untitled" and tries "Untitled 1", n=2 finds that
// and tries "Untitled 2", and n=3 finds that free, so "Untitled 2" is created.
PWErrorCode PWVolume::CreateUnique(int32_t folder, int32_t *outId, uint32_t flags)
{
    if (!HasUniqueNames() || (flags & kPWCreateReplace))
        return Create(folder, "", 0, outId, flags);
    const PWString base((flags & kPWCreateFolder) ? "Untitled Folder" : "Untitled");
    PWString name(base);
    for (int n = 1;; ++n) {
        int32_t existing = 0;
        const PWErrorCode err = LookupChild(folder, name, &existing);
        if (err == kPWErrFileNotFound)
            break;
        if (err != kPWNoErr && err != kPWErrAmbiguousName) {
            *outId = 0;
            return err;
        }
        name.Assign(base);
        name.AppendChar(' ');
        name.AppendInt64(n);
    }
    return Create(folder, name, outId, flags);
}

uint32_t PWVolume::ExtensionCodeOf(int32_t id)
{
    const PWString *name = GetNamePtr(id);
    return name ? ExtensionCode(name->Text(), '\\') : 0;
}

// A trailing separator asks for a folder and is dropped, and one leading separator is skipped. An
// empty path leaves outId at start and only checks its kind.
PWErrorCode PWVolume::WalkPath(int32_t start, const char *path, int length, bool create, char separator,
                               int32_t *outId)
{
    length = path ? PWTextLength(path, length) : 0;
    const bool wantFolder = length > 0 && path[length - 1] == separator;
    if (wantFolder)
        --length;
    if (length > 0 && path[0] == separator) {
        ++path;
        --length;
    }
    int32_t item = start;
    bool created = false;
    // Because the loop runs while at <= length, the last component, which has no separator after
    // it, is still handled. A doubled separator looks up a component of length 0.
    for (int at = 0; length > 0 && at <= length;) {
        int end = at;
        while (end < length && path[end] != separator)
            ++end;
        const bool last = end >= length;
        int32_t child = 0;
        PWErrorCode err = LookupChild(item, path + at, end - at, &child);
        created = false;
        if (err == kPWErrFileNotFound && create) {
            // Missing intermediate components always become folders, and the last one becomes a
            // folder only when a trailing separator asked for it.
            const uint32_t kind = (!last || wantFolder) ? kPWCreateFolder : 0;
            err = Create(item, path + at, end - at, &child, kind);
            created = err == kPWNoErr;
        }
        if (err != kPWNoErr) {
            *outId = 0;
            return err;
        }
        item = child;
        at = end + 1;
    }
    *outId = item;
    // kPWNoErr only when the last component was just created. A found item gives
    // kPWErrAlreadyExists, or kPWErrNotAFolderPath when a folder was asked for and a non-folder
    // was found.
    if (created)
        return kPWNoErr;
    const bool isFolder = (GetFlags(item, nullptr) & kPWVolumeFolder) != 0;
    if (!wantFolder || isFolder)
        return kPWErrAlreadyExists;
    return kPWErrNotAFolderPath;
}

PWErrorCode PWVolume::FindPath(int32_t start, const char *path, int length, char separator, int32_t *outId)
{
    const PWErrorCode err = WalkPath(start, path, length, false, separator, outId);
    // Without creation, WalkPath never returns kPWNoErr, so an existing item means success.
    return err == kPWErrAlreadyExists ? kPWNoErr : err;
}

int32_t PWVolume::PruneEmptyItems(PWIntList *ids)
{
    int32_t removed = 0;
    // Walked from the last position down, so RemoveAt never shifts a position still to be visited.
    // Folders stay, and other ids stay only as items of size above 0. Ids whose info fails are
    // removed.
    for (int32_t position = ids->Count(); position >= 1; --position) {
        PWFileInfo info;
        info.Reset();
        bool keep = GetInfo(ids->Get(position), &info) == kPWNoErr;
        if (keep && !(info.kind & kPWVolumeFolder))
            keep = (info.kind & kPWVolumeItem) && info.size > 0;
        if (!keep) {
            ids->RemoveAt(position);
            ++removed;
        }
    }
    return removed;
}

void PWApplyItemTimes(int64_t *created, int64_t *modified, int64_t newCreated, int64_t newModified)
{
    // NowSeconds is read once, so kPWTimeNow on both fields gives both the same value.
    const int64_t now = (newCreated == kPWTimeNow || newModified == kPWTimeNow) ? NowSeconds() : 0;
    if (newCreated != kPWUnknownFileTime)
        *created = newCreated == kPWTimeNow ? now : newCreated;
    if (newModified != kPWUnknownFileTime)
        *modified = newModified == kPWTimeNow ? now : newModified;
}

bool PWIsSafeItemPath(const char *path, int length)
{
    if (length <= 0)
        return false;
    // Running while at <= length also checks the empty component after a trailing '/'. Example:
    // "a/b/", "/a", "a//b" and "a/../b" all fail.
    for (int at = 0; at <= length;) {
        int end = at;
        while (end < length && path[end] != '/')
            ++end;
        const int n = end - at;
        if (n == 0 || (n == 1 && path[at] == '.') || (n == 2 && path[at] == '.' && path[at + 1] == '.'))
            return false;
        for (int i = at; i < end; ++i)
            if (path[i] == '\\' || path[i] == ':' || path[i] == 0)
                return false;
        at = end + 1;
    }
    return true;
}

bool PWIsSafeItemName(const char *name, int length)
{
    return length > 0 && !memchr(name, '/', (size_t)length) && PWIsSafeItemPath(name, length);
}

PWErrorCode PWCheckArchiveName(const PWString *name, const PWString &path)
{
    if (!name || !PWIsSafeItemName(name->Text(), name->Length()))
        return kPWErrIllegalName;
    return path.Length() > kPWMaxArchivePath ? kPWErrNameTooLong : kPWNoErr;
}

PWErrorCode PWCheckArchiveTwins(PWVolume *volume, int32_t id)
{
    const PWString *name = volume->GetNamePtr(id);
    int32_t parent = 0, found = 0;
    PWErrorCode err = name ? volume->GetParent(id, &parent) : kPWErrFileNotFound;
    if (err == kPWNoErr)
        err = volume->LookupChild(parent, name->Text(), name->Length(), &found);
    // An ambiguous lookup, or one that finds another id under the same name, means a twin exists.
    // Other lookup errors are passed through.
    if (err == kPWErrAmbiguousName || (err == kPWNoErr && found != id))
        return kPWErrAlreadyExists;
    return err;
}

// A pre-order walk with children pushed in reverse, so they are visited in list order. A folder's
// path ends in '/'. The root, and a starting folder when includeSelf is false, are not visited and
// give their children an empty prefix. A start that is no folder is visited regardless. Any error
// stops the walk and is returned.
PWErrorCode PWWalkVolumeTree(PWVolume *volume, int32_t id, bool includeSelf, PWVolumeTreeVisit visit, void *context)
{
    struct Pending {
        int32_t id;
        PWString prefix;
    };
    // A stack of our own instead of recursion.
    std::vector<Pending> pending;
    pending.push_back(Pending{id, PWString()});
    bool top = true;
    PWString path;
    while (!pending.empty()) {
        // Copied before pop_back, which destroys the element.
        const Pending item = pending.back();
        pending.pop_back();
        PWErrorCode err = kPWNoErr;
        const int32_t flags = volume->GetFlags(item.id, &err);
        if (err != kPWNoErr)
            return err;
        const bool folder = (flags & kPWVolumeFolder) != 0;
        if (folder && (item.id == kPWRootItem || (top && !includeSelf))) {
            path.Clear();
        } else {
            const PWString *name = volume->GetNamePtr(item.id);
            if (!name)
                return kPWErrFileNotFound;
            path.Assign(item.prefix);
            path.Append(*name);
            if (folder)
                path.AppendChar('/');
            err = visit(context, item.id, flags, path);
            if (err != kPWNoErr)
                return err;
        }
        top = false;
        if (!folder)
            continue;
        PWIntList children(kPWArraySorted);
        err = volume->ListChildren(item.id, &children, &children, 0);
        if (err != kPWNoErr)
            return err;
        for (int32_t i = children.Count(); i >= 1; --i)
            pending.push_back(Pending{children.Get(i), path});
    }
    return kPWNoErr;
}
