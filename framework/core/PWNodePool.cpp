/*
 * Hands out fixed-size records carved one after another from heap blocks, and links records given
 * back through their first word. Take pops that free list and falls back to TakeFromBlock, which
 * moves into a spare or new block once the current one runs out. Blocks in use and spare blocks
 * form two lists, each chained through the block's header. Recycle moves every block to the spare
 * list, so they are carved again. Clear frees both lists.
 */
#include "framework/core/PWNodePool.h"

#include <stdlib.h>

#include <initializer_list>

namespace {

// Records and the block header stay aligned for pointers and 64-bit fields.
const size_t kAlign = 8;
// Block sizes double from 8 records (8, 16, … 512, 1024) and then stay at 1024.
const int32_t kMostBlockRecords = 1024;

struct BlockHead {
    void *next;
    int32_t records;
};
// The header is rounded up to a multiple of 8, so the first record after it keeps the alignment of
// the block.
const size_t kHeadBytes = (sizeof(BlockHead) + kAlign - 1) & ~(kAlign - 1);

size_t Rounded(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

// A free record stores the free-list link in its first word, so a record is at least a pointer
// wide; the size is then rounded up to 8, e.g. 3 becomes 8 and 12 becomes 16.
PWNodePool::PWNodePool(size_t recordSize, AllocateFunction allocate)
    : fRecordSize(Rounded(recordSize < sizeof(void *) ? sizeof(void *) : recordSize)),
      fAllocate(allocate ? allocate : malloc)
{
}

void *PWNodePool::TakeFromBlock()
{
    // Only the untouched tail of the current block is checked here; Take has already tried the
    // records given back.
    if (fNext == fEnd) {
        BlockHead *head;
        // A spare block keeps the record count it was allocated with, and it is not counted again
        // in fBlockCount.
        if (fSpare) {
            head = static_cast<BlockHead *>(fSpare);
            fSpare = head->next;
        } else {
            const int32_t records = fNextBlockRecords;
            head = static_cast<BlockHead *>(fAllocate(kHeadBytes + fRecordSize * (size_t)records));
            // fNext still equals fEnd here, so the next call makes the same attempt again.
            if (!head)
                return nullptr;
            head->records = records;
            ++fBlockCount;
            if (fNextBlockRecords < kMostBlockRecords)
                fNextBlockRecords *= 2;
        }
        head->next = fBlocks;
        fBlocks = head;
        fNext = reinterpret_cast<char *>(head) + kHeadBytes;
        fEnd = fNext + fRecordSize * (size_t)head->records;
    }
    void *record = fNext;
    fNext += fRecordSize;
    ++fLive;
    return record;
}

// Pushing each block onto fSpare reverses the order of the list, which is why the oldest block
// ends up first.
void PWNodePool::Recycle()
{
    // The blocks in use, newest first, join the spares oldest first.
    while (void *block = fBlocks) {
        BlockHead *head = static_cast<BlockHead *>(block);
        fBlocks = head->next;
        head->next = fSpare;
        fSpare = head;
    }
    fFree = nullptr;
    fNext = fEnd = nullptr;
    fLive = 0;
}

void PWNodePool::Clear()
{
    // Blocks are freed with free() whatever function allocated them.
    for (void **list : {&fBlocks, &fSpare}) {
        while (void *block = *list) {
            *list = static_cast<BlockHead *>(block)->next;
            free(block);
        }
    }
    fFree = nullptr;
    fNext = fEnd = nullptr;
    fLive = 0;
    fBlockCount = 0;
    // After a Clear, block sizes start again from 8 records.
    fNextBlockRecords = 8;
}
