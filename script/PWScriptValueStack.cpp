/*
 * Out-of-line parts of the script value stack: the slow path that makes a cell's chunk on first
 * touch, bulk making of chunks below a top index, the reset walk for cells whose chunk may be
 * missing, growth of the frame list, and full or partial reset. All cells share one malloc'd block
 * sized for every cell. Chunks are constructed in it with placement new and recorded in fChunks,
 * so a made chunk's cells sit at fixed offsets in fCells. fHighestUsed and fDirtyTop bound which
 * cells a pop must reset, and Reset returns both to their starting values.
 */
#include "script/PWScriptValueStack.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>

PWScriptValueStack::PWScriptValueStack() : fCells(nullptr), fMadeTop(0), fFrameBase(0), fHighestUsed(-1), fDirtyTop(kPWScriptStackCells - 1), fFrameList(nullptr), fFrameCount(0), fFrameCapacity(0),
      fMaxFrames(kPWScriptStackCells)
{
    memset(fChunks, 0, sizeof fChunks);
}

PWScriptValueStack::~PWScriptValueStack() { Reset(true); }

PWScriptStackCell *PWScriptValueStack::MakeCell(int32_t index)
{
    // The unsigned sum turns a negative index into a huge value, so one comparison rejects both
    // ends; base 10 and index -11 give 0xFFFFFFFF.
    const uint32_t at = (uint32_t)fFrameBase + (uint32_t)index;
    if (at >= (uint32_t)kPWScriptStackCells)
        return nullptr;
    PWScriptStackCell *chunk = fChunks[at / kPWScriptStackChunk];
    if (!chunk && !(chunk = MakeChunk((int32_t)(at / kPWScriptStackChunk))))
        return nullptr;
    if ((int32_t)at > fHighestUsed)
        fHighestUsed = (int32_t)at;
    Dirtied((int32_t)at);
    return &chunk[at % kPWScriptStackChunk];
}

PWScriptStackCell *PWScriptValueStack::MakeChunk(int32_t chunk)
{
    if (!fCells) {
        // Address space only: the pages of cells never made stay untouched.
        fCells = static_cast<PWScriptStackCell *>(malloc(sizeof(PWScriptStackCell) * kPWScriptStackCells));
        if (!fCells)
            return nullptr;
    }
    PWScriptStackCell *cells = fCells + (ptrdiff_t)chunk * kPWScriptStackChunk;
    for (int32_t i = 0; i < kPWScriptStackChunk; ++i)
        new (&cells[i]) PWScriptStackCell();
    fChunks[chunk] = cells;
    return cells;
}

bool PWScriptValueStack::MakeCells(int32_t top)
{
    if (top > kPWScriptStackCells)
        return false;
    // Starts at the chunk holding fMadeTop, since every chunk below it is made; fMadeTop 32 and
    // top 40 check chunk 2 alone (cells 32 to 47).
    for (int32_t chunk = fMadeTop / kPWScriptStackChunk; chunk * kPWScriptStackChunk < top; ++chunk)
        if (!fChunks[chunk] && !MakeChunk(chunk))
            return false;
    // Rounds up to a whole chunk: top 40 gives 48. Reserve calls this when top exceeds fMadeTop,
    // so there it never lowers the mark.
    fMadeTop = (top + kPWScriptStackChunk - 1) / kPWScriptStackChunk * kPWScriptStackChunk;
    return true;
}

void PWScriptValueStack::ResetCells(int32_t first, int32_t last)
{
    for (int32_t i = first; i <= last; ++i) {
        // Cells of a chunk never made were never handed out and hold nothing, so they are skipped.
        if (PWScriptStackCell *chunk = fChunks[i / kPWScriptStackChunk]) {
            PWScriptStackCell &cell = chunk[i % kPWScriptStackChunk];
            cell.value = &cell.own;
            if (cell.own.buffer)
                cell.own.Reset();
        }
    }
}

bool PWScriptValueStack::GrowFrames()
{
    // Refuses a doubling that would pass INT32_MAX; capacity runs 64, 128, 256 and so on.
    if (fFrameCapacity > INT32_MAX / 2)
        return false;
    const int32_t capacity = fFrameCapacity ? fFrameCapacity * 2 : 64;
    Frame *list = (Frame *)realloc(fFrameList, (size_t)capacity * sizeof(Frame));
    if (!list)
        return false;
    fFrameList = list;
    fFrameCapacity = capacity;
    return true;
}

void PWScriptValueStack::Reset(bool freeCells)
{
    fFrameCount = 0;
    fFrameBase = 0;
    fHighestUsed = -1;
    fDirtyTop = kPWScriptStackCells - 1;
    // Without freeCells the made cells, their contents and the frame list's memory are kept; only
    // the frame bookkeeping returns to empty.
    if (!freeCells)
        return;
    free(fFrameList);
    fFrameList = nullptr;
    fFrameCapacity = 0;
    // Destructors run for every made chunk before the block is freed, pairing with the placement
    // construction in MakeChunk.
    for (int32_t i = 0; i < kChunks; ++i) {
        if (PWScriptStackCell *cells = fChunks[i])
            for (int32_t j = 0; j < kPWScriptStackChunk; ++j)
                cells[j].~PWScriptStackCell();
        fChunks[i] = nullptr;
    }
    free(fCells);
    fCells = nullptr;
    fMadeTop = 0;
}
