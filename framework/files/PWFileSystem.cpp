/*
 * Resolves portable path strings to one of four kinds: an item in the in-memory overlay volume, an
 * item inside a mounted archive, a URL, or a native file. It then sends reads, writes, listings
 * and info queries to that kind. Resolve leaves the matching archive mutex and overlay lock held
 * in the PWResolvedPath until Release. A prefetch cache sits beside this: Prefetch queues an entry
 * to a local or remote loader thread, which hands it to the decode thread; only the decode thread
 * publishes the result and signals readers. FindCached waits on that signal, a purge thread drops
 * expired entries about every 8 seconds, and Stop ends the threads and drains the cache. PWPath's
 * I/O methods forward to the single instance that Create makes.
 */
#include "framework/files/PWFileSystem.h"

#include <string.h>

#include <new>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWStringList.h"
#include "framework/core/PWTextHelpers.h"
#include "framework/files/PWFileStream.h"
#include "framework/files/PWURLReader.h"

// Set by Create and registered with the shutdown object together with its own address.
PWFileSystem *PWFileSystem::sInstance = nullptr;

// Drops one reference through the image hooks. Does nothing when there is no image or no hooks are
// installed.
static void ReleaseImage(PWImage *image)
{
    if (image && PWGetImageHooks())
        PWGetImageHooks()->asRefCounted(image)->Release();
}

// ---- archive sources ----

// An archive read through the file system (native file, URL or overlay
// item), bypassing the prefetch cache.
class PWPathTomeSource : public PWTomeSource {
public:
    PWPathTomeSource(PWFileSystem *fileSystem, const PWString &path) : fFileSystem(fileSystem), fPath(path) {}
    // Size comes from the file system's GetInfo on the archive's path. It is 0 whenever that
    // fails.
    PWErrorCode GetSize(int64_t *size) override
    {
        PWFileInfo info;
        const PWErrorCode err = fFileSystem->GetInfo(fPath, &info);
        *size = err == kPWNoErr ? info.size : 0;
        return err;
    }
    PWErrorCode ReadRange(int64_t offset, int32_t length, PWString *out) override
    {
        return fFileSystem->ReadRange(fPath, false, offset, length, out);
    }
    // Archives mounted through this source are read-only; writing the whole archive back is
    // refused.
    PWErrorCode WriteAll(const PWString &) override { return kPWErrUnimplemented; }

private:
    PWFileSystem *fFileSystem;
    PWString fPath;
};

// An archive stored in another mounted archive: reads take the outer
// archive's mutex directly, so a reader holding the inner one never waits
// for the tome-cache lock.
class PWNestedTomeSource : public PWTomeSource {
public:
    // fEntry addresses item id inside the outer holder's volume, so the outer holder must outlive
    // this source.
    PWNestedTomeSource(PWTomeHolder *outer, int32_t id) : fOuter(outer), fEntry(&outer->fVolume, id) {}
    PWErrorCode GetSize(int64_t *size) override
    {
        // Resolve takes the same mutex for paths inside the outer archive, so these reads are
        // serialized with theirs.
        fOuter->fMutex.Lock(kPWWaitForever);
        const PWErrorCode err = fEntry.GetSize(size);
        fOuter->fMutex.Unlock();
        return err;
    }
    PWErrorCode ReadRange(int64_t offset, int32_t length, PWString *out) override
    {
        fOuter->fMutex.Lock(kPWWaitForever);
        const PWErrorCode err = fEntry.ReadRange(offset, length, out);
        fOuter->fMutex.Unlock();
        return err;
    }
    PWErrorCode WriteAll(const PWString &) override { return kPWErrUnimplemented; }

private:
    PWTomeHolder *fOuter;
    PWTomeEntrySource fEntry;
};

PWTomeHolder::~PWTomeHolder() = default;

// Unlocks what Resolve took: the overlay lock and the archive mutex. Each pointer is reset, so a
// second call does nothing more.
void PWResolvedPath::Release()
{
    if (fOverlayLock) {
        fOverlayLock->Unlock();
        fOverlayLock = nullptr;
    }
    fOverlay = nullptr;
    fOverlayItem = 0;
    if (fTome) {
        fTome->fMutex.Unlock();
        fTome = nullptr;
    }
    fTomeItem = 0;
    // The URL string is allocated by Resolve and owned here.
    delete fURL;
    fURL = nullptr;
}

// ---- prefetch entries ----

PWPrefetchEntry::PWPrefetchEntry(PWFileSystem *fileSystem, const PWString &path, uint32_t kinds)
    : fFileSystem(fileSystem), fPath(path), fKinds(kinds), fDone(0, PWWorkQueue::kMaxQueued)
{
}

// The entry owns one reference on its decoded image.
PWPrefetchEntry::~PWPrefetchEntry() { ReleaseImage(fImage); }

// PurgeExpired compares this last-use time against fLifetime.
void PWPrefetchEntry::Touch() { fLastUse = fFileSystem->Now(); }

// Capacity is preferred over length because it is what the buffer occupies. Example: capacity
// 4096, length 3000 and 40000 pixel bytes give 44096.
int64_t PWPrefetchEntry::CachedSize() const
{
    int64_t size = fData.Capacity() > 0 ? fData.Capacity() : fData.Length();
    if (fImage && PWGetImageHooks())
        size += PWGetImageHooks()->pixelBytes(fImage);
    return size;
}

// Task 1 loads bytes on a loader thread and publishes nothing. Any other task value decodes when
// asked, then publishes fState and signals readers.
void PWPrefetchEntry::Process(int32_t task)
{
    if (task == 1) {
        if (fInvalid) {
            fLoadResult = kPWErrUserAborted;
            return;
        }
        fLoadTime = fLastUse = fFileSystem->Now();
        // Length -1 reads the whole item. A short range at the end is not a failure here, so
        // kPWErrUnexpectedEOF becomes success.
        fLoadResult = fFileSystem->ReadRange(fPath, false, 0, -1, &fData);
        if (fLoadResult == kPWErrUnexpectedEOF)
            fLoadResult = kPWNoErr;
        return;
    }
    // The decode task completes every entry, so a queued entry is never
    // complete (and never purged) while another worker still holds it.
    PWErrorCode result = fInvalid ? kPWErrUserAborted : fLoadResult;
    // An entry invalidated after loading publishes the abort without decoding.
    if (fInvalid) {
        fLoadResult = kPWErrUserAborted;
    } else if (result == kPWNoErr && (fKinds & kPWPrefetchImage)) {
        // Decoding runs only when the load succeeded and an image was asked for. Without image
        // hooks the entry completes as unimplemented.
        if (PWGetImageHooks())
            result = PWGetImageHooks()->decode(fData, (fKinds & kPWPrefetchGrey) != 0, &fImage, &fExtra);
        else
            result = kPWErrUnimplemented;
    }
    // The lifetime is set before fState is published, so PurgeExpired never sees a complete entry
    // with a stale lifetime.
    fLifetime = PWPrefetchLifetime(CachedSize());
    PWMutex &lock = fFileSystem->fCacheLock;
    // fState is written under the cache lock because FindCached and PurgeExpired test completion
    // under that lock.
    lock.Lock(kPWWaitForever);
    fState = result;
    lock.Unlock();
    // This wakes one waiter; each waiter in FindCached signals again to pass the wake-up on.
    fDone.Signal();
}

// ---- workers ----

class PWPrefetchWorker : public PWThread {
public:
    // task 1 loads and task 2 decodes. target is the next stage's queue, null for the decode
    // stage.
    PWPrefetchWorker(PWFileSystem *fileSystem, int32_t task, PWWorkQueue *source, PWWorkQueue *target)
        : fFileSystem(fileSystem), fTask(task), fSource(source), fTarget(target)
    {
    }

protected:
    void Run() override
    {
        while (!StopRequested()) {
            // A null item is the wake-up that Stop pushes. The stop check after the wait ends the
            // loop before touching it.
            void *item = PWWorkQueueTake(fSource, kPWWaitForever);
            if (StopRequested())
                break;
            if (!item)
                continue;
            PWPrefetchEntry *entry = static_cast<PWPrefetchEntry *>(item);
            entry->Process(fTask);
            // With the decode queue full the entry is completed here: left
            // pending, its readers would wait for ever.
            if (fTarget && fTarget->Push(entry) != kPWNoErr)
                entry->Process(2);
        }
    }

private:
    PWFileSystem *fFileSystem;
    int32_t fTask;
    PWWorkQueue *fSource;
    PWWorkQueue *fTarget;
};

// Runs PurgeExpired, then waits up to 8000 ms on the semaphore; Stop signals it to leave early.
class PWPurgeWorker : public PWThread {
public:
    PWPurgeWorker(PWFileSystem *fileSystem, PWSemaphore *wake) : fFileSystem(fileSystem), fWake(wake) {}

protected:
    void Run() override
    {
        while (!StopRequested()) {
            fFileSystem->PurgeExpired();
            fWake->Wait(8000);
        }
    }

private:
    PWFileSystem *fFileSystem;
    PWSemaphore *fWake;
};

// The semaphore counts pushed items. After a wait, the first item (index 1) is taken under the
// queue mutex. Returns null on timeout or when the pushed item was null.
void *PWWorkQueueTake(PWWorkQueue *queue, int32_t timeout)
{
    if (!queue->Semaphore().Wait(timeout))
        return nullptr;
    queue->Mutex().Lock(kPWWaitForever);
    void *item = queue->Get(1);
    // Stop empties the queues without lowering their semaphores, so a count can outlive its item.
    // This check keeps RemoveAt off an empty queue.
    if (queue->Count() > 0)
        queue->RemoveAt(1);
    queue->Mutex().Unlock();
    return item;
}

// ---- the file system ----

PWFileSystem::PWFileSystem()
    : fOverlay(4), fTomes(true), fLookup(true), fPurgeSemaphore(0, 1), fClock(NowSeconds)
{
    // kPWErrAlreadyExists is accepted. Any other failure leaves fOverlayRoot 0, which makes
    // Resolve skip the overlay entirely.
    PWErrorCode err = fOverlay.WalkPath(kPWRootItem, "/Volatile//RootOverlay/", -1, true, '/', &fOverlayRoot);
    if (err == kPWErrAlreadyExists)
        err = kPWNoErr;
    if (err != kPWNoErr)
        fOverlayRoot = 0;
    // On destruction the worker group waits up to 8000 ms, then kills threads that have not ended.
    fWorkers.SetDestroyTimeout(8000);
    fWorkers.SetKillOnDestroy(true);
}

PWFileSystem::~PWFileSystem()
{
    // Stop comes first, so no worker uses the tables after they are emptied.
    Stop();
    fLookup.RemoveAll();
    fEntries.RemoveAll();
    fTomes.RemoveAll();
}

PWErrorCode PWFileSystem::Create()
{
    // A second call returns without creating another instance.
    if (sInstance)
        return kPWNoErr;
    PWFileSystem *fileSystem = new PWFileSystem;
    sInstance = fileSystem;
    PWObject::AddShutdownObject(fileSystem, &sInstance);
    if (PWGetImageHooks() && PWGetImageHooks()->installSettings)
        PWGetImageHooks()->installSettings();
    return kPWNoErr;
}

// Looks up, or mounts, the archive named by the first archiveLength characters of path. On success
// the holder's mutex is left locked in out->fTome. When that name is a folder, isFolder is set and
// nothing is mounted.
PWErrorCode PWFileSystem::ResolveArchive(const PWString &path, int archiveLength, PWResolvedPath *out,
                                         bool *isFolder)
{
    *isFolder = false;
    const PWString archive(path.Text(), archiveLength);
    // fTomeLock is held from the lookup through the insert, so one archive path is mounted at most
    // once in the table.
    fTomeLock.Lock(kPWWaitForever);
    void *found = nullptr;
    fTomes.GetByName(archive.Text(), archive.Length(), nullptr, &found);
    PWTomeHolder *holder = static_cast<PWTomeHolder *>(found);
    if (!holder) {
        PWFileInfo info;
        PWErrorCode err = GetInfo(archive, &info);
        if (err != kPWNoErr || (info.kind & kPWPathFolder)) {
            fTomeLock.Unlock();
            *isFolder = err == kPWNoErr;
            return err;
        }
        PWTomeSource *source = nullptr;
        bool nested = false;
        // The archive lies inside another archive, so its bytes are read through the outer
        // archive's entry.
        if (PWFindArchivePart(archive.Text(), archive.Length(), true) > 0) {
            PWResolvedPath outer;
            if (Resolve(archive, &outer, true) == kPWNoErr && outer.fTome && !outer.fOverlay) {
                nested = true;
                source = new (std::nothrow) PWNestedTomeSource(outer.fTome, outer.fTomeItem);
            }
        }
        // Otherwise the archive's bytes come through the file system by path, which also covers
        // URLs and overlay items.
        if (!nested)
            source = new (std::nothrow) PWPathTomeSource(this, archive);
        // Running out of memory is an answer like any other, the lock let go.
        holder = source ? new (std::nothrow) PWTomeHolder : nullptr;
        if (!holder) {
            delete source;
            fTomeLock.Unlock();
            return kPWErrAllocationFailed;
        }
        // Mount failures other than running out of memory all become kPWErrTomeNotMounted.
        const PWErrorCode mounted = holder->fVolume.Mount(source, 0, 0);
        if (mounted != kPWNoErr) {
            delete holder;
            fTomeLock.Unlock();
            return mounted == kPWErrAllocationFailed ? mounted : kPWErrTomeNotMounted;
        }
        // A table that cannot keep the holder deletes it.
        PWString *key = nullptr;
        fTomes.PutByName(archive.Text(), archive.Length(), &key, holder, true);
        if (!key) {
            fTomeLock.Unlock();
            return kPWErrAllocationFailed;
        }
    }
    fTomeLock.Unlock();
    // The holder's mutex is taken only after fTomeLock is released, so a slow reader of one
    // archive never blocks mounting others.
    holder->fMutex.Lock(kPWWaitForever);
    out->fTome = holder;
    // Example: for "/x.pwtome/img.png" with archiveLength 9, path[9] is '/', so the inner path
    // searched is "img.png".
    int restStart = archiveLength;
    if (restStart < path.Length() && path[restStart] == '/')
        ++restStart;
    // The mutex stays held even when FindPath fails, which is why Resolve checks out->fTome and
    // not only the error.
    return holder->fVolume.FindPath(kPWRootItem, path.Text() + restStart, path.Length() - restStart, '/',
                                    &out->fTomeItem);
}

// reading goes to PWFindArchivePart and decides whether a path part counts as an archive. The
// overlay is checked last, so an overlay item takes precedence over native, URL and archive
// results.
PWErrorCode PWFileSystem::Resolve(const PWString &path, PWResolvedPath *out, bool reading)
{
    // Locks left from an earlier resolve are let go before out is reused.
    out->Release();
    out->fNative.Clear();
    if (path.IsEmpty())
        return kPWErrPathNotFound;
    PWErrorCode err = kPWNoErr;
    bool ordinary = true;
    const int archiveLength = PWFindArchivePart(path.Text(), path.Length(), reading);
    if (archiveLength > 0) {
        bool isFolder = false;
        err = ResolveArchive(path, archiveLength, out, &isFolder);
        // When the archive is mounted but the item is missing, the overlay is still consulted and
        // the item error returned.
        if (err != kPWNoErr && !out->fTome)
            return err;
        // A folder whose name looks like an archive is resolved as an ordinary path.
        ordinary = isFolder;
    }
    if (ordinary) {
        static const uint32_t file = SchemeCode("file://", -1);
        static const uint32_t smb = SchemeCode("smb://", -1);
        const uint32_t scheme = SchemeCode(path.Text(), path.Length());
        if (path[0] == '/' || scheme == file || scheme == smb)
            err = out->fNative.SetFromPortable(path);
        else
            out->fURL = new PWString(path);
    }
    // The overlay lock is kept only when the path is found there; Release lets it go.
    if (fOverlayRoot != 0) {
        fOverlayLock.Lock(kPWWaitForever);
        int32_t id = 0;
        if (fOverlay.FindPath(fOverlayRoot, path.Text(), path.Length(), '/', &id) == kPWNoErr) {
            out->fOverlay = &fOverlay;
            out->fOverlayLock = &fOverlayLock;
            out->fOverlayItem = id;
        } else {
            fOverlayLock.Unlock();
        }
    }
    return err;
}

// Precedence: overlay, then archive, then URL, then native file.
PWErrorCode PWFileSystem::ReadResolved(PWResolvedPath *resolved, int64_t offset, int32_t length, PWString *out)
{
    if (resolved->fOverlay)
        return resolved->fOverlay->Read(resolved->fOverlayItem, offset, length, out);
    if (resolved->fTome)
        return resolved->fTome->fVolume.Read(resolved->fTomeItem, offset, length, out);
    if (resolved->fURL)
        return ReadURL(*resolved->fURL, offset, length, out, &fStopping);
    return ReadFileRange(resolved->fNative, offset, length, out);
}

PWErrorCode PWFileSystem::ReadRange(const PWString &path, bool useCache, int64_t offset, int32_t length,
                                    PWString *out)
{
    // FindCached returns with the cache lock held, so the entry's bytes are copied before
    // UnlockCache.
    if (useCache) {
        PWPrefetchEntry *entry = FindCached(path, true);
        if (entry) {
            PWErrorCode err = entry->fState;
            if (err != kPWNoErr)
                out->Clear();
            else
                err = entry->fData.Substring(offset, length, out);
            UnlockCache();
            return err;
        }
    }
    PWResolvedPath resolved;
    PWErrorCode err = Resolve(path, &resolved, true);
    // An overlay hit is read even when the underlying path did not resolve.
    if (err == kPWNoErr || resolved.fOverlay)
        err = ReadResolved(&resolved, offset, length, out);
    return err;
}

// The native file's bytes before the offset, then the data: a truncating
// write at an offset keeps what lies before it.
static PWErrorCode WriteNativeTruncated(const PWFileSpec &spec, int64_t offset, const char *data, int32_t length)
{
    // Example: offset 10 into a 4-byte file reads those 4 bytes (with EOF), inserts 6 fill bytes,
    // appends the data and replaces the whole file.
    if (offset <= 0)
        return WriteWholeFile(spec, data, length);
    // The rebuilt contents must fit the int32 length WriteWholeFile takes.
    if (offset + length > 0x7FFFFFFF)
        return kPWErrTooBig;
    PWString whole;
    PWErrorCode err = ReadFileRange(spec, 0, offset, &whole);
    // A missing file starts empty and is filled up to the offset.
    if (err == kPWErrFileNotFound) {
        whole.Clear();
    } else if (err != kPWNoErr && err != kPWErrUnexpectedEOF) {
        return err;
    }
    if (whole.Length() < offset)
        whole.InsertFill(whole.Length(), 0, (int)(offset - whole.Length()));
    whole.Append(data, length);
    return WriteWholeFile(spec, whole.Text(), whole.Length());
}

PWErrorCode PWFileSystem::Write(const PWString &path, int64_t offset, const PWString &data, bool truncate,
                                int32_t length)
{
    PWResolvedPath resolved;
    PWErrorCode err = Resolve(path, &resolved, true);
    // The overlay takes the write even when Resolve failed for the underlying path.
    if (resolved.fOverlay)
        return resolved.fOverlay->Write(resolved.fOverlayItem, offset, data, truncate, length);
    if (err != kPWNoErr)
        return err;
    if (resolved.fTome)
        return resolved.fTome->fVolume.Write(resolved.fTomeItem, offset, data, truncate, length);
    if (resolved.fURL)
        return kPWErrUnimplemented;
    // A negative length, or one past the data, means all of data.
    if (length < 0 || length > data.Length())
        length = data.Length();
    if (truncate)
        return WriteNativeTruncated(resolved.fNative, offset, data.Text(), length);
    return WriteFileAt(resolved.fNative, offset, data.Text(), length);
}

PWErrorCode PWFileSystem::ListVolumeFolder(PWVolume *volume, int32_t folder, const PWString &path, uint32_t flags,
                                           PWStringList *files, PWStringList *folders)
{
    PWIntList fileIds;
    PWIntList folderIds;
    PWErrorCode err = volume->ListChildren(folder, &fileIds, &folderIds, 0);
    if (err != kPWNoErr)
        return err;
    // Pass 0 lists file ids and pass 1 folder ids. A file ending in ".pwtome" goes to folders, so
    // it can be listed into like one. A null list skips its names.
    for (int pass = 0; pass < 2; ++pass) {
        const PWIntList &ids = pass == 0 ? fileIds : folderIds;
        for (int32_t position = 1; position <= ids.Count(); ++position) {
            const PWString *name = volume->GetNamePtr(ids.Get(position));
            if (!name)
                continue;
            const bool tome = PWTextEndsWith(".pwtome", false, name->Text(), name->Length());
            PWStringList *list = (pass == 1 || tome) ? folders : files;
            if (!list)
                continue;
            if (flags & kPWPathListFullPaths) {
                PWString full(path);
                full.AppendChar('/');
                full.Append(*name);
                list->Add(full);
            } else {
                list->Add(*name);
            }
        }
    }
    return kPWNoErr;
}

PWErrorCode PWFileSystem::List(const PWString &path, uint32_t flags, PWStringList *files, PWStringList *folders)
{
    // Recursion is done by PWPath::List, one level per call, so it is refused here.
    if (flags & kPWPathListRecursive)
        return kPWErrParameter;
    PWResolvedPath resolved;
    PWErrorCode err = Resolve(path, &resolved, false);
    if (err == kPWNoErr) {
        if (resolved.fTome)
            err = ListVolumeFolder(&resolved.fTome->fVolume, resolved.fTomeItem, path, flags, files, folders);
        else if (resolved.fURL)
            err = kPWErrUnimplemented;
        else
            err = resolved.fNative.ListFolder(files, folders, flags & (kPWListPortable | kPWListHidden), true);
    }
    // An overlay folder adds its children to the same lists after the native ones, and its result
    // replaces err.
    if (resolved.fOverlay && (resolved.fOverlay->GetFlags(resolved.fOverlayItem, nullptr) & kPWVolumeFolder))
        err = ListVolumeFolder(resolved.fOverlay, resolved.fOverlayItem, path, flags, files, folders);
    return err;
}

PWErrorCode PWFileSystem::GetInfo(const PWString &path, PWFileInfo *info)
{
    PWResolvedPath resolved;
    PWErrorCode err = Resolve(path, &resolved, true);
    if (resolved.fOverlay) {
        err = resolved.fOverlay->GetInfo(resolved.fOverlayItem, info);
        // Overlay items keep only the folder bit, combined with the constant 10.
        info->kind = ((info->kind & kPWVolumeFolder) ? kPWPathFolder : 0) | 10;
    } else if (err != kPWNoErr) {
    } else if (resolved.fTome) {
        err = resolved.fTome->fVolume.GetInfo(resolved.fTomeItem, info);
        info->kind = ((info->kind & kPWVolumeFolder) ? kPWPathFolder : 0) | kPWPathArchiveOrURL;
    } else if (resolved.fURL) {
        // A URL's size is known only once the whole URL is fetched into the cache. Until then an
        // existing entry's state, or kPWErrPending, is returned.
        resolved.Release();
        err = Prefetch(path, 0);
        if (err == kPWNoErr) {
            PWPrefetchEntry *entry = FindCached(path, false);
            if (entry) {
                err = entry->fState;
                info->Reset();
                info->size = entry->fData.Length();
                info->kind = kPWPathArchiveOrURL;
                UnlockCache();
            } else {
                err = kPWErrPending;
            }
        }
    } else {
        err = resolved.fNative.GetInfo(info);
        info->kind = info->kind == kPWItemFolder ? kPWPathFolder : 0;
    }
    // Any failure leaves info all zero, so callers never read a partial result.
    if (err != kPWNoErr)
        memset(info, 0, sizeof *info);
    return err;
}

PWErrorCode PWFileSystem::GetNativeSpec(const PWString &path, PWFileSpec *out)
{
    PWResolvedPath resolved;
    PWErrorCode err = Resolve(path, &resolved, true);
    // Archive items and URLs have no native file.
    if (err == kPWNoErr && (resolved.fTome || resolved.fURL))
        err = kPWErrNoNativeFile;
    if (err == kPWNoErr)
        *out = resolved.fNative;
    else
        out->Clear();
    return err;
}

PWErrorCode PWFileSystem::LoadImage(const PWString &path, bool grey, PWImage **outImage, PWString *extra)
{
    *outImage = nullptr;
    if (extra)
        extra->Clear();
    const uint32_t kinds = kPWPrefetchImage | (grey ? kPWPrefetchGrey : 0);
    PWString bytes;
    PWErrorCode err = kPWNoErr;
    bool haveBytes = false;
    // A cached entry decoded with the same kinds shares its image with one more reference. An
    // entry with other kinds lends its bytes, which are decoded anew here.
    PWPrefetchEntry *entry = FindCached(path, true);
    if (entry) {
        if (entry->fKinds == kinds) {
            err = entry->fState;
            if (err == kPWNoErr && entry->fImage) {
                PWGetImageHooks()->asRefCounted(entry->fImage)->AddRef();
                *outImage = entry->fImage;
                if (extra)
                    *extra = entry->fExtra;
            }
            UnlockCache();
            return err;
        }
        err = entry->fState;
        // The bytes are copied before the lock is released, since the entry may be purged after
        // it.
        bytes = entry->fData;
        haveBytes = true;
        UnlockCache();
        if (err != kPWNoErr)
            return err;
    }
    if (!haveBytes) {
        err = ReadRange(path, false, 0, -1, &bytes);
        if (err == kPWErrUnexpectedEOF)
            err = kPWNoErr;
        if (err != kPWNoErr)
            return err;
    }
    if (!PWGetImageHooks())
        return kPWErrUnimplemented;
    PWString discard;
    return PWGetImageHooks()->decode(bytes, grey, outImage, extra ? extra : &discard);
}

PWErrorCode PWFileSystem::LoadImageInto(const PWString &path, bool grey, PWImage *target, PWString *extra)
{
    PWImage *image = nullptr;
    PWErrorCode err = LoadImage(path, grey, &image, extra);
    if (err == kPWNoErr && image)
        err = PWGetImageHooks()->copyInto(image, target);
    ReleaseImage(image);
    return err;
}

// ---- prefetch cache ----

PWErrorCode PWFileSystem::Prefetch(const PWString &path, uint32_t kinds)
{
    // An existing entry returns its state whatever kinds it was made with; no second fetch is
    // queued.
    if (path.IsEmpty())
        return kPWErrPathNotFound;
    fCacheLock.Lock(kPWWaitForever);
    void *found = nullptr;
    fLookup.GetByName(path.Text(), path.Length(), nullptr, &found);
    if (found) {
        const PWErrorCode state = static_cast<PWPrefetchEntry *>(found)->fState;
        fCacheLock.Unlock();
        return state;
    }
    // After a stop nothing would ever complete the entry.
    if (fStopping || StartThreads() != kPWNoErr) {
        fCacheLock.Unlock();
        return kPWErrUserAborted;
    }
    PWPrefetchEntry *entry = new PWPrefetchEntry(this, path, kinds);
    entry->fLastUse = Now();
    const int32_t position = fEntries.Add(entry);
    fLookup.PutByName(path.Text(), path.Length(), nullptr, entry, false);
    PWPath asPath;
    asPath.Set(path);
    // An entry no worker will take is not kept: its readers would wait for
    // ever. They read the path themselves instead.
    const PWErrorCode queued = (asPath.IsLocal() ? fLocalQueue : fRemoteQueue).Push(entry);
    if (queued != kPWNoErr) {
        RemoveEntryAt(position);
        fCacheLock.Unlock();
        return queued;
    }
    fCacheLock.Unlock();
    // kPWErrPending tells the caller the entry is queued.
    return kPWErrPending;
}

// A non-null result comes back with fCacheLock held, and the caller must call UnlockCache. With
// wait, the wait happens without the lock; fWaiters keeps PurgeExpired and Stop from removing the
// entry meanwhile.
PWPrefetchEntry *PWFileSystem::FindCached(const PWString &path, bool wait)
{
    fCacheLock.Lock(kPWWaitForever);
    void *found = nullptr;
    fLookup.GetByName(path.Text(), path.Length(), nullptr, &found);
    PWPrefetchEntry *entry = static_cast<PWPrefetchEntry *>(found);
    if (!entry) {
        fCacheLock.Unlock();
        return nullptr;
    }
    if (wait && !entry->IsComplete()) {
        ++entry->fWaiters;
        fCacheLock.Unlock();
        entry->fDone.Wait(kPWWaitForever);
        entry->fDone.Signal();  // passes the wake-up on to the next waiter
        fCacheLock.Lock(kPWWaitForever);
        --entry->fWaiters;
        // Invalidated meanwhile, the entry answers "aborted" or bytes that
        // may be stale, though nobody stopped the read: the caller reads
        // the path itself.
        if (entry->fInvalid) {
            fCacheLock.Unlock();
            return nullptr;
        }
    }
    // Only a waiting lookup counts as a use and extends the entry's life.
    if (wait)
        entry->Touch();
    return entry;
}

// Marks every entry whose path starts with prefix and takes it out of the lookup, so the next
// Prefetch builds a fresh entry. The marked entry stays until PurgeExpired removes it.
void PWFileSystem::Invalidate(const char *prefix, int length)
{
    length = PWTextLength(prefix, length);
    fCacheLock.Lock(kPWWaitForever);
    for (int32_t position = 1; position <= fEntries.Count(); ++position) {
        PWPrefetchEntry *entry = static_cast<PWPrefetchEntry *>(fEntries.Get(position));
        if (entry->fInvalid || !PWTextStartsWith(PWString(prefix, length).Text(), false, entry->fPath.Text(),
                                                 entry->fPath.Length()))
            continue;
        entry->fInvalid = 1;
        void *current = nullptr;
        fLookup.GetByName(entry->fPath.Text(), entry->fPath.Length(), nullptr, &current);
        // The lookup may already map this path to a newer entry, which must stay.
        if (current == entry)
            fLookup.RemoveByName(entry->fPath.Text(), entry->fPath.Length());
    }
    fCacheLock.Unlock();
}

// Removes the entry from fEntries. Its lookup name is dropped only if it still points to this
// entry.
void PWFileSystem::RemoveEntryAt(int32_t position)
{
    PWPrefetchEntry *entry = static_cast<PWPrefetchEntry *>(fEntries.Get(position));
    void *current = nullptr;
    fLookup.GetByName(entry->fPath.Text(), entry->fPath.Length(), nullptr, &current);
    if (current == entry)
        fLookup.RemoveByName(entry->fPath.Text(), entry->fPath.Length());
    fEntries.RemoveAt(position);
}

void PWFileSystem::PurgeExpired()
{
    fCacheLock.Lock(kPWWaitForever);
    const int64_t now = Now();
    fLastPurge = now;
    // Iterates backwards so RemoveAt does not shift entries not yet visited. Example: lifetime 60,
    // last use 100, now 161 gives 61 > 60, so the entry goes.
    for (int32_t position = fEntries.Count(); position >= 1; --position) {
        PWPrefetchEntry *entry = static_cast<PWPrefetchEntry *>(fEntries.Get(position));
        // Pending entries and entries with waiters are never removed.
        if (!entry->IsComplete() || entry->fWaiters > 0)
            continue;
        if (entry->fInvalid || now - entry->fLastUse > entry->fLifetime)
            RemoveEntryAt(position);
    }
    fCacheLock.Unlock();
}

PWErrorCode PWFileSystem::StartThreads()
{
    fCacheLock.Lock(kPWWaitForever);
    // Workers start once: three loaders, one decoder and the purge thread. Once started, a later
    // call reports success even after a stop.
    if (!fWorkersStarted && !fStopping) {
        fWorkersStarted = 1;
        PWThread *workers[] = {
            new PWPrefetchWorker(this, 1, &fLocalQueue, &fDecodeQueue),
            new PWPrefetchWorker(this, 1, &fRemoteQueue, &fDecodeQueue),
            new PWPrefetchWorker(this, 1, &fRemoteQueue, &fDecodeQueue),
            new PWPrefetchWorker(this, 2, &fDecodeQueue, nullptr),
            new PWPurgeWorker(this, &fPurgeSemaphore),
        };
        for (PWThread *worker : workers) {
            worker->Start(&fWorkers);
            worker->Release();  // the group keeps it
        }
    }
    const PWErrorCode err = fWorkersStarted ? kPWNoErr : kPWErrUserAborted;
    fCacheLock.Unlock();
    return err;
}

void PWFileSystem::Stop()
{
    fCacheLock.Lock(kPWWaitForever);
    // fStopping is set under the cache lock, so Prefetch can't queue after the check.
    fStopping = 1;
    const bool started = fWorkersStarted != 0;
    fCacheLock.Unlock();
    if (!started)
        return;
    // The workers may be waiting for the locks a pending entry's readers
    // hold, so they are waited for without the cache lock.
    fWorkers.RequestStopAll();
    // A wake-up refused by a full queue is not needed: its items wake the
    // workers as well.
    fLocalQueue.Push(nullptr);
    // One null per worker on each queue: the remote queue has two workers.
    fRemoteQueue.Push(nullptr);
    fRemoteQueue.Push(nullptr);
    fDecodeQueue.Push(nullptr);
    fPurgeSemaphore.Signal();
    // Workers that have not ended within 8000 ms are passed to the group's wait with true, then
    // reaped.
    fWorkers.WaitAll(8000, true);
    fWorkers.Reap();
    PWWorkQueue *queues[] = {&fLocalQueue, &fRemoteQueue, &fDecodeQueue};
    for (PWWorkQueue *queue : queues) {
        queue->Mutex().Lock(kPWWaitForever);
        queue->RemoveAll();
        queue->Mutex().Unlock();
    }
    // Entries left pending now never complete: their readers are woken with
    // the abort, and each entry goes once its last reader has left.
    fCacheLock.Lock(kPWWaitForever);
    // One signal per pending entry is enough; FindCached's waiters pass it on.
    for (int32_t position = 1; position <= fEntries.Count(); ++position) {
        PWPrefetchEntry *entry = static_cast<PWPrefetchEntry *>(fEntries.Get(position));
        if (!entry->IsComplete()) {
            entry->fState = kPWErrUserAborted;
            entry->fDone.Signal();
        }
    }
    // Emptying the lookup keeps new FindCached calls from reaching entries being removed.
    fLookup.RemoveAll();
    // Entries with waiters stay until they leave. The lock is dropped while sleeping 10 ms so
    // waiters can lower fWaiters.
    for (;;) {
        for (int32_t position = fEntries.Count(); position >= 1; --position) {
            if (static_cast<PWPrefetchEntry *>(fEntries.Get(position))->fWaiters == 0)
                fEntries.RemoveAt(position);
        }
        if (fEntries.Count() == 0)
            break;
        fCacheLock.Unlock();
        PWSleep(10);
        fCacheLock.Lock(kPWWaitForever);
    }
    fCacheLock.Unlock();
}

int32_t PWFileSystem::CachedEntryCount()
{
    fCacheLock.Lock(kPWWaitForever);
    const int32_t count = fEntries.Count();
    fCacheLock.Unlock();
    return count;
}

int32_t PWFileSystem::MountCount()
{
    fTomeLock.Lock(kPWWaitForever);
    const int32_t count = fTomes.Count();
    fTomeLock.Unlock();
    return count;
}

// ---- PWPath's I/O ----

static PWFileSystem *FileSystem() { return PWFileSystem::Get(); }

// PWPath reads go through the prefetch cache, waiting for a pending entry.
PWErrorCode PWPath::ReadRange(int64_t offset, int32_t length, PWString *out) const
{
    if (!FileSystem())
        return kPWErrBadState;
    return FileSystem()->ReadRange(fPath, true, offset, length, out);
}

PWErrorCode PWPath::ReadAll(PWString *out, int32_t cap) const
{
    // One byte past cap is asked for, to tell a longer file. With cap 100 and 250 bytes, 101 are
    // read, one is chopped and kPWErrTruncated returned. With 80 bytes, EOF gives 80 and success.
    // 0x7FFFFFFF reads all, since cap + 1 would overflow.
    const int32_t length = (cap < 0 || cap == 0x7FFFFFFF) ? -1 : cap + 1;
    PWErrorCode err = ReadRange(0, length, out);
    if (err == kPWErrUnexpectedEOF)
        err = kPWNoErr;
    if (err == kPWNoErr && cap >= 0 && out->Length() > cap) {
        out->Chop(out->Length() - cap);
        err = kPWErrTruncated;
    }
    return err;
}

PWErrorCode PWPath::Write(int64_t offset, const PWString &data, bool truncate, int32_t length) const
{
    if (!FileSystem())
        return kPWErrBadState;
    return FileSystem()->Write(fPath, offset, data, truncate, length);
}

PWErrorCode PWPath::List(PWStringList *files, PWStringList *folders, uint32_t flags) const
{
    if (!FileSystem())
        return kPWErrBadState;
    if (!(flags & kPWPathListRecursive))
        return FileSystem()->List(fPath, flags, files, folders);
    PWStringList children;
    // Subfolders are gathered into children first. Each one is added to folders, then listed in
    // turn.
    PWErrorCode err = FileSystem()->List(fPath, flags & ~kPWPathListRecursive, files, &children);
    for (int32_t position = 1; err == kPWNoErr && position <= children.Count(); ++position) {
        const PWString &name = *children.Get(position);
        if (folders)
            folders->Add(name);
        PWPath child;
        // Full-path names are used as they are; other names are set relative to this path.
        if (flags & kPWPathListFullPaths)
            child.Set(name);
        else
            child.Set(name, this);
        // Links and junctions are listed but not entered: they can lead
        // back up the tree.
        PWFileSpec native;
        if (child.GetNativeSpec(&native) == kPWNoErr && native.IsLink())
            continue;
        // The first error stops the walk.
        err = child.List(files, folders, flags);
    }
    return err;
}

PWErrorCode PWPath::GetInfo(PWFileInfo *info) const
{
    if (!FileSystem()) {
        memset(info, 0, sizeof *info);
        return kPWErrBadState;
    }
    return FileSystem()->GetInfo(fPath, info);
}

// Any error gives false, so IsFolder and IsFile can both be false.
bool PWPath::IsFolder() const
{
    PWFileInfo info;
    return GetInfo(&info) == kPWNoErr && (info.kind & kPWPathFolder) != 0;
}

bool PWPath::IsFile() const
{
    PWFileInfo info;
    return GetInfo(&info) == kPWNoErr && (info.kind & kPWPathFolder) == 0;
}

PWErrorCode PWPath::GetNativeSpec(PWFileSpec *out) const
{
    if (!FileSystem()) {
        out->Clear();
        return kPWErrBadState;
    }
    return FileSystem()->GetNativeSpec(fPath, out);
}

PWErrorCode PWPath::Prefetch(uint32_t kinds) const
{
    if (!FileSystem())
        return kPWErrBadState;
    return FileSystem()->Prefetch(fPath, kinds);
}

// This path is used as a prefix, so cached entries below it are invalidated too.
void PWPath::Invalidate() const
{
    if (FileSystem())
        FileSystem()->Invalidate(fPath.Text(), fPath.Length());
}

// *outImage is cleared even when there is no file system.
PWErrorCode PWPath::LoadImage(bool grey, PWImage **outImage, PWString *extra) const
{
    *outImage = nullptr;
    if (!FileSystem())
        return kPWErrBadState;
    return FileSystem()->LoadImage(fPath, grey, outImage, extra);
}

PWErrorCode PWPath::LoadImageInto(bool grey, PWImage *target, PWString *extra) const
{
    if (!FileSystem())
        return kPWErrBadState;
    return FileSystem()->LoadImageInto(fPath, grey, target, extra);
}
