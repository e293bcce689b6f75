// Where the image decoders put their pixels: sized once by the decoder, then
// written row by row through the pixel map. Images are targets through
// PWImageTarget; PWPixMapTarget keeps a heap pixel map of its own (tools,
// benchmarks, fuzzing).
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWPixMap.h"

// The pixel limit of every decoded image.
constexpr int64_t kPWMaxDecodedPixels = 100000000;

// Told the size of every block the PNG and JPEG decoders ask for: the
// target's pixels, their own row buffers and the blocks of libpng and
// libjpeg. A seam for tests (null: nobody is told); it may be called on any
// decoding thread.
typedef void (*PWDecodeAllocationWatcher)(uint64_t bytes);
void PWWatchDecodeAllocations(PWDecodeAllocationWatcher watcher);
void PWNoteDecodeAllocation(uint64_t bytes);

class PWDecodeTarget {
public:
    virtual ~PWDecodeTarget() = default;
    // New pixels of unspecified contents; an 8-bit map starts with the grey
    // palette.
    virtual PWErrorCode Allocate(int32_t width, int32_t height, int32_t depth) = 0;
    // The pixels of the last allocation.
    virtual PWPixMap *PixMap() = 0;
};

// target->Allocate, after telling the watcher the size of the pixels.
PWErrorCode PWAllocateDecodeTarget(PWDecodeTarget *target, int32_t width, int32_t height, int32_t depth);

class PWPixMapTarget : public PWDecodeTarget {
public:
    PWPixMapTarget() : fMap(nullptr) {}
    ~PWPixMapTarget() override { DisposePixMap(fMap); }
    PWPixMapTarget(const PWPixMapTarget &) = delete;
    PWPixMapTarget &operator=(const PWPixMapTarget &) = delete;

    // kPWErrImageTooLarge past the pixel limit, kPWErrUnsupportedMode for a
    // depth other than 8, 16, 24 or 32, kPWErrAllocationFailed without memory.
    PWErrorCode Allocate(int32_t width, int32_t height, int32_t depth) override;
    PWPixMap *PixMap() override { return fMap; }

private:
    PWPixMap *fMap;
};
