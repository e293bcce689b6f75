/*
 * Reports decoder allocations to an optional watcher and makes standalone pixel maps for decoders.
 * The watcher is an atomic function pointer, so tests can swap it while decoding threads read it.
 */
#include "graphics/PWDecodeTarget.h"

#include <atomic>

namespace {

std::atomic<PWDecodeAllocationWatcher> gWatcher(nullptr);

}  // namespace

void PWWatchDecodeAllocations(PWDecodeAllocationWatcher watcher)
{
    gWatcher = watcher;
}

void PWNoteDecodeAllocation(uint64_t bytes)
{
    if (PWDecodeAllocationWatcher watcher = gWatcher.load())
        watcher(bytes);
}

PWErrorCode PWAllocateDecodeTarget(PWDecodeTarget *target, int32_t width, int32_t height, int32_t depth)
{
    if (width > 0 && height > 0 && depth > 0)
        PWNoteDecodeAllocation((uint64_t)width * (uint64_t)height * (uint64_t)depth / 8);
    return target->Allocate(width, height, depth);
}

PWErrorCode PWPixMapTarget::Allocate(int32_t width, int32_t height, int32_t depth)
{
    if ((int64_t)width * height > kPWMaxDecodedPixels)
        return kPWErrImageTooLarge;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return kPWErrUnsupportedMode;
    void *extra = nullptr;
    PWPixMap *map = NewPixMap(width, height, depth, depth == 8 ? &extra : nullptr, (int32_t)sizeof(PWPalette));
    if (!map)
        return kPWErrAllocationFailed;
    if (extra) {
        map->palette = static_cast<PWPalette *>(extra);
        map->palette->stamp = 0;
        PWSyncPalette(map, &PWDefaultPalette);
    }
    // The old map is freed only after the new one exists, so a failure keeps it.
    DisposePixMap(fMap);
    fMap = map;
    return kPWNoErr;
}
