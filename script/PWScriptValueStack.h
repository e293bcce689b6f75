// The virtual machine's register file: 4,800 value cells made in chunks of
// 16 on first touch, addressed relative to a frame base that calls move.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"
#include "script/PWScriptValue.h"

class PWScriptStackCell : public PWObject {
public:
    PWScriptStackCell() : value(&own) {}

    // Points back at the cell's own value and empties it.
    void Reset()
    {
        value = &own;
        own.Reset();
    }

    PWScriptValue own;
    PWScriptValue *value;  // the own value, or another cell's after an alias move
};

constexpr int32_t kPWScriptStackCells = 4800;
constexpr int32_t kPWScriptStackChunk = 16;
constexpr int32_t kPWScriptNoFrame = 12;

class PWScriptValueStack : public PWObject {
public:
    PWScriptValueStack();
    ~PWScriptValueStack() override;

    // The cell at frame base + index, or null beyond the last cell; it counts
    // as used and may be written (see Dirtied). Inline for the machine's
    // operand fetch; a chunk not yet made goes the long way.
    PWScriptStackCell *Cell(int32_t index)
    {
        const uint32_t at = (uint32_t)fFrameBase + (uint32_t)index;
        if (at < (uint32_t)kPWScriptStackCells) {
            if (PWScriptStackCell *chunk = fChunks[at / kPWScriptStackChunk]) {
                if ((int32_t)at > fHighestUsed)
                    fHighestUsed = (int32_t)at;
                Dirtied((int32_t)at);
                return &chunk[at % kPWScriptStackChunk];
            }
        }
        return MakeCell(index);
    }
    // 1, or 0 (nothing changed) when the frame would reach past the last
    // cell, the size is negative or the frame depth limit is reached.
    // Inline: every script call and return goes through these.
    int32_t PushFrame(int32_t frameSize, int32_t returnPosition)
    {
        // An unbounded recursion must end in a refused call, not in cells
        // that silently stop existing.
        if ((uint32_t)frameSize > (uint32_t)(kPWScriptStackCells - fFrameBase) || fFrameCount >= fMaxFrames)
            return 0;
        if (fFrameCount == fFrameCapacity && !GrowFrames())
            return 0;
        Frame &frame = fFrameList[fFrameCount++];
        frame.base = fFrameBase;
        frame.returnPosition = returnPosition;
        fFrameBase += frameSize;
        return 1;
    }
    // 1, or kPWScriptNoFrame when no frame was pushed. The popped frame's
    // cells lose their aliases and stored values.
    int32_t PopFrame(int32_t *returnPosition)
    {
        if (fFrameCount == 0)
            return kPWScriptNoFrame;
        // Cells above fDirtyTop hold nothing to reset; neither index passes
        // the last cell.
        const int32_t base = fFrameBase;
        const int32_t last = fHighestUsed < fDirtyTop ? fHighestUsed : fDirtyTop;
        if (base <= last) {
            if (last < fMadeTop) {
                // Below fMadeTop every cell is made: a straight walk.
                PWScriptStackCell *cell = fCells + base;
                PWScriptStackCell *const stop = fCells + last;
                do {
                    cell->value = &cell->own;
                    if (cell->own.buffer)
                        cell->own.Reset();
                } while (++cell <= stop);
            } else {
                ResetCells(base, last);
            }
        }
        fHighestUsed = base - 1;
#if defined(__GNUC__)
        // The usual case: a frame's own cells were dirtied.
        if (__builtin_expect(fDirtyTop > fHighestUsed, 1))
#else
        if (fDirtyTop > fHighestUsed)
#endif
            fDirtyTop = fHighestUsed;
        const Frame &frame = fFrameList[--fFrameCount];
        if (returnPosition)
            *returnPosition = frame.returnPosition;
        fFrameBase = frame.base;
        return 1;
    }
    void Reset(bool freeCells);

    // The cells of the current frame from index 0 to count - 1, made when
    // missing and counted as used (so that popping resets them), for reads
    // without checks by a caller that marks what it leaves needing a reset;
    // null when they would reach past the last cell.
    PWScriptStackCell *Reserve(int32_t count)
    {
        const int32_t top = fFrameBase + count;
        if (top > fMadeTop && !MakeCells(top))
            return nullptr;
        if (top - 1 > fHighestUsed)
            fHighestUsed = top - 1;
        return fCells + fFrameBase;
    }

    // What may leave a cell needing a reset (an alias, storage) marks it, so
    // that popping a frame skips the clean cells above the highest mark.
    // Whoever writes cells without saying which marks them all.
    void Dirtied(int32_t index)
    {
        if (index > fDirtyTop)
            fDirtyTop = index;
    }
    void DirtiedAll() { fDirtyTop = kPWScriptStackCells - 1; }

    int32_t FrameBase() const { return fFrameBase; }
    int32_t HighestUsed() const { return fHighestUsed; }
    int32_t FrameDepth() const { return fFrameCount; }
    // Most frames that may be open at once (default 4,800).
    void SetMaxFrames(int32_t frames) { fMaxFrames = frames < 0 ? 0 : frames; }

private:
    PWScriptStackCell *MakeCell(int32_t index);
    // Makes every missing chunk below the cell index top; false beyond the last cell.
    bool MakeCells(int32_t top);
    PWScriptStackCell *MakeChunk(int32_t chunk);
    // Resets the made cells from first to last.
    void ResetCells(int32_t first, int32_t last);
    bool GrowFrames();

    struct Frame {
        int32_t base;  // the caller's frame base
        int32_t returnPosition;
    };

    static const int32_t kChunks = kPWScriptStackCells / kPWScriptStackChunk;

    // One block with room for every cell; a chunk's cells are constructed in
    // it on first touch, so that a frame's cells lie side by side.
    PWScriptStackCell *fCells;
    PWScriptStackCell *fChunks[kChunks];
    int32_t fMadeTop;  // every chunk below this cell index is made
    int32_t fFrameBase;
    int32_t fHighestUsed;
    int32_t fDirtyTop;  // every cell above it points at its own value, which holds no storage
    Frame *fFrameList;
    int32_t fFrameCount;
    int32_t fFrameCapacity;
    int32_t fMaxFrames;
};
