// PWNodePool: records of one size carved from blocks, one heap call per
// block instead of one per record. Records given back are reused first; the
// blocks go back to the heap when the pool is cleared or destroyed. Blocks
// start small and double, so a pool of a few records costs little. A pool
// whose records all came back can be recycled: its blocks are carved again
// from the first, so records taken in turn lie in turn in memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

class PWNodePool {
public:
    typedef void *(*AllocateFunction)(size_t bytes);

    // allocate null: the C heap. Blocks are always freed with free().
    explicit PWNodePool(size_t recordSize, AllocateFunction allocate = nullptr);
    PWNodePool(const PWNodePool &) = delete;
    PWNodePool &operator=(const PWNodePool &) = delete;
    ~PWNodePool() { Clear(); }

    // A record of unspecified bytes, or null when a new block was needed and
    // memory ran out (a later call tries again).
    void *Take()
    {
        if (void *record = fFree) {
            fFree = *static_cast<void **>(record);
            ++fLive;
            return record;
        }
        return TakeFromBlock();
    }
    // A record from this pool, for reuse.
    void Give(void *record)
    {
        *static_cast<void **>(record) = fFree;
        fFree = record;
        --fLive;
    }
    // Frees every block; records still taken become invalid.
    void Clear();
    // Keeps the blocks for the records to come; records still taken become
    // invalid.
    void Recycle();

    int32_t LiveCount() const { return fLive; }
    int32_t BlockCount() const { return fBlockCount; }

private:
    void *TakeFromBlock();

    void *fBlocks = nullptr;  // in use, newest first, linked through their first word
    void *fSpare = nullptr;   // recycled, oldest first
    void *fFree = nullptr;    // records given back, linked through their first word
    char *fNext = nullptr;    // the untouched rest of the newest block
    char *fEnd = nullptr;
    size_t fRecordSize;
    AllocateFunction fAllocate;
    int32_t fLive = 0;
    int32_t fBlockCount = 0;
    int32_t fNextBlockRecords = 8;
};
