// The virtual machine's register file: 4,800 value cells made in chunks of
// 16 on first touch, addressed relative to a frame base that calls move.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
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

    // The cell at frame base + index, or null beyond the last cell. Inline
    // for the machine's operand fetch; a chunk not yet made goes the long way.
    PWScriptStackCell *Cell(int32_t index)
    {
        const uint32_t at = (uint32_t)fFrameBase + (uint32_t)index;
        if (at < (uint32_t)kPWScriptStackCells) {
            if (PWScriptStackCell *chunk = fChunks[at / kPWScriptStackChunk]) {
                if ((int32_t)at > fHighestUsed)
                    fHighestUsed = (int32_t)at;
                return &chunk[at % kPWScriptStackChunk];
            }
        }
        return MakeCell(index);
    }
    // 1, or 0 (nothing changed) when the frame would reach past the last
    // cell, the size is negative or the frame depth limit is reached.
    int32_t PushFrame(int32_t frameSize, int32_t returnPosition);
    // 1, or kPWScriptNoFrame when no frame was pushed.
    int32_t PopFrame(int32_t *returnPosition);
    void Reset(bool freeCells);

    int32_t FrameBase() const { return fFrameBase; }
    int32_t HighestUsed() const { return fHighestUsed; }
    int32_t FrameDepth() const { return fFrames.Count() / 2; }
    // Most frames that may be open at once (default 4,800).
    void SetMaxFrames(int32_t frames) { fMaxFrames = frames < 0 ? 0 : frames; }

private:
    PWScriptStackCell *MakeCell(int32_t index);

    static const int32_t kChunks = kPWScriptStackCells / kPWScriptStackChunk;

    PWScriptStackCell *fChunks[kChunks];
    int32_t fFrameBase;
    int32_t fHighestUsed;
    PWPtrArray fFrames;  // (saved frame base, return position) pairs
    int32_t fMaxFrames;
};
