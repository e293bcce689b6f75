// The process-wide file system behind PWPath: resolves portable paths to
// overlay items, archive items, URLs or native files, keeps mounted archives,
// and reads and decodes prefetched items on worker threads into a cache.
//
// Lock order: the prefetch-cache lock (never held while a path is resolved,
// nor while waiting for a pending entry), then the tome-cache lock (only
// while an archive is looked up or mounted), then a mounted archive's mutex
// (an archive nested in another one takes its own before the outer one's),
// then the overlay mutex.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWHashTable.h"
#include "framework/core/PWMutex.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "framework/core/PWThread.h"
#include "framework/core/PWWorkQueue.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWPath.h"
#include "framework/files/PWTome.h"

// The largest resource the file system reads whole (the folder volume's cap
// on its reads): a whole read of anything larger fails with kPWErrTooBig
// rather than holding it all in memory.
constexpr int32_t kPWLargestWholeRead = 50000000;

class PWFileSystem;
class PWImage;
class PWRefCounted;
class PWStringList;

// Image support, installed by the graphics side (the files library sits
// below the image codecs). Without it image loads give kPWErrUnimplemented.
struct PWImageHooks {
    // A new image holding the decoded bytes, with one reference, or null
    // with the decoder's error.
    PWErrorCode (*decode)(const PWString &bytes, bool grey, PWImage **outImage, PWString *extra);
    PWRefCounted *(*asRefCounted)(PWImage *image);
    // Row bytes times height.
    int64_t (*pixelBytes)(const PWImage *image);
    PWErrorCode (*copyInto)(const PWImage *source, PWImage *target);
    void (*installSettings)();
};
void PWInstallImageHooks(const PWImageHooks *hooks);
const PWImageHooks *PWGetImageHooks();

// Lifetime in seconds after the last use, by cached size in bytes.
int32_t PWPrefetchLifetime(int64_t size);

// The cache clock, in seconds; tests put in their own.
typedef int64_t (*PWClockFunction)();

class PWTomeHolder : public PWObject {
public:
    PWTomeHolder() = default;
    ~PWTomeHolder() override;

    PWTomeVolume fVolume;
    PWMutex fMutex;
};

class PWResolvedPath {
public:
    PWResolvedPath() = default;
    PWResolvedPath(const PWResolvedPath &) = delete;
    PWResolvedPath &operator=(const PWResolvedPath &) = delete;
    ~PWResolvedPath() { Release(); }
    // The overlay lock, then the archive's, then the URL text.
    void Release();

    PWTomeHolder *fTome = nullptr;  // its mutex is held while set
    int32_t fTomeItem = 0;
    PWFileSpec fNative;
    PWMemoryVolume *fOverlay = nullptr;
    PWMutex *fOverlayLock = nullptr;  // held while set
    int32_t fOverlayItem = 0;
    PWString *fURL = nullptr;
};

class PWPrefetchEntry : public PWObject {
public:
    PWPrefetchEntry(PWFileSystem *fileSystem, const PWString &path, uint32_t kinds);
    ~PWPrefetchEntry() override;

    // 1 load, 2 decode.
    void Process(int32_t task);
    void Touch();
    bool IsComplete() const { return fState != kPWErrPending; }
    int64_t CachedSize() const;

    PWFileSystem *fFileSystem;
    int64_t fLoadTime = 0;
    int64_t fLastUse = 0;
    int32_t fState = kPWErrPending;
    int32_t fLifetime = 15;
    uint8_t fInvalid = 0;
    PWString fPath;
    uint32_t fKinds;
    PWString fData;
    PWImage *fImage = nullptr;
    PWString fExtra;
    int32_t fLoadResult = kPWErrPending;

    // Readers waiting for the entry wait here, without the cache lock; the
    // count (under the cache lock) keeps the entry alive for them.
    PWSemaphore fDone;
    int32_t fWaiters = 0;
};

class PWFileSystem : public PWObject {
public:
    PWFileSystem();
    ~PWFileSystem() override;

    // Makes the global instance once; it lives on the shutdown list.
    static PWErrorCode Create();
    static PWFileSystem *Get() { return sInstance; }

    PWErrorCode Resolve(const PWString &path, PWResolvedPath *out, bool reading);
    PWErrorCode ReadRange(const PWString &path, bool useCache, int64_t offset, int32_t length, PWString *out);
    PWErrorCode Write(const PWString &path, int64_t offset, const PWString &data, bool truncate, int32_t length);
    PWErrorCode List(const PWString &path, uint32_t flags, PWStringList *files, PWStringList *folders);
    PWErrorCode GetInfo(const PWString &path, PWFileInfo *info);
    PWErrorCode GetNativeSpec(const PWString &path, PWFileSpec *out);
    PWErrorCode LoadImage(const PWString &path, bool grey, PWImage **outImage, PWString *extra);
    PWErrorCode LoadImageInto(const PWString &path, bool grey, PWImage *target, PWString *extra);

    // ---- prefetch cache ----
    // kPWErrPending for a new entry, the state of one already cached, or the
    // queue's refusal (kPWErrQuotaExceeded: 32,767 items wait already), with
    // nothing cached then.
    PWErrorCode Prefetch(const PWString &path, uint32_t kinds);
    // Returns the entry with the cache lock held (the caller unlocks), or
    // null without it. With wait, a pending entry is waited for first; one
    // invalidated meanwhile gives null, so the caller reads the path itself.
    PWPrefetchEntry *FindCached(const PWString &path, bool wait);
    void UnlockCache() { fCacheLock.Unlock(); }
    void Invalidate(const char *prefix, int length);
    void PurgeExpired();
    PWErrorCode StartThreads();
    void Stop();
    // Wakes the purge worker now.
    void WakePurge() { fPurgeSemaphore.Signal(); }

    // The overlay: items under its root folder shadow the same paths
    // elsewhere. Take its lock while changing it.
    PWMemoryVolume *Overlay() { return &fOverlay; }
    PWMutex &OverlayLock() { return fOverlayLock; }
    int32_t OverlayRoot() const { return fOverlayRoot; }

    void SetClock(PWClockFunction clock) { fClock = clock; }
    int64_t Now() const { return fClock(); }
    const volatile uint8_t *StoppingFlag() const { return &fStopping; }
    int32_t CachedEntryCount();
    int32_t MountCount();
    int32_t RunningWorkerCount() { return fWorkers.Count(); }

private:
    friend class PWPrefetchWorker;
    friend class PWPrefetchEntry;
    PWErrorCode ResolveArchive(const PWString &path, int archiveLength, PWResolvedPath *out, bool *isFolder);
    PWErrorCode ReadResolved(PWResolvedPath *resolved, int64_t offset, int32_t length, PWString *out);
    PWErrorCode ListVolumeFolder(PWVolume *volume, int32_t folder, const PWString &path, uint32_t flags,
                                 PWStringList *files, PWStringList *folders);
    void RemoveEntryAt(int32_t position);

    static PWFileSystem *sInstance;

    PWWorkQueue fLocalQueue;
    PWWorkQueue fRemoteQueue;
    PWWorkQueue fDecodeQueue;
    PWThreadGroup fWorkers;
    PWMemoryVolume fOverlay;
    PWMutex fOverlayLock;
    int32_t fOverlayRoot = 0;
    PWHashTable fTomes;
    PWMutex fTomeLock;
    PWOwningPtrArray fEntries;
    PWHashTable fLookup;
    PWMutex fCacheLock;
    PWSemaphore fPurgeSemaphore;
    uint8_t fWorkersStarted = 0;
    volatile uint8_t fStopping = 0;
    int64_t fLastPurge = 0;
    PWClockFunction fClock;
};

// Waits on the queue's semaphore up to the timeout, then takes its first
// item; null when the wait timed out.
void *PWWorkQueueTake(PWWorkQueue *queue, int32_t timeout);
