#include "framework/core/PWNodePool.h"

#include <stdlib.h>

namespace {

// Records and the block header stay aligned for pointers and 64-bit fields.
const size_t kAlign = 8;
const size_t kHeadBytes = kAlign;
const int32_t kMostBlockRecords = 1024;

size_t Rounded(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

PWNodePool::PWNodePool(size_t recordSize, AllocateFunction allocate)
    : fRecordSize(Rounded(recordSize < sizeof(void *) ? sizeof(void *) : recordSize)),
      fAllocate(allocate ? allocate : malloc)
{
}

void *PWNodePool::TakeFromBlock()
{
    if (fNext == fEnd) {
        const int32_t records = fNextBlockRecords;
        char *block = static_cast<char *>(fAllocate(kHeadBytes + fRecordSize * (size_t)records));
        if (!block)
            return nullptr;
        *reinterpret_cast<void **>(block) = fBlocks;
        fBlocks = block;
        ++fBlockCount;
        fNext = block + kHeadBytes;
        fEnd = fNext + fRecordSize * (size_t)records;
        if (fNextBlockRecords < kMostBlockRecords)
            fNextBlockRecords *= 2;
    }
    void *record = fNext;
    fNext += fRecordSize;
    ++fLive;
    return record;
}

void PWNodePool::Clear()
{
    while (void *block = fBlocks) {
        fBlocks = *static_cast<void **>(block);
        free(block);
    }
    fFree = nullptr;
    fNext = fEnd = nullptr;
    fLive = 0;
    fBlockCount = 0;
    fNextBlockRecords = 8;
}
