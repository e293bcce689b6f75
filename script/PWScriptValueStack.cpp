#include "script/PWScriptValueStack.h"

#include <stdint.h>
#include <string.h>

#include <new>

PWScriptValueStack::PWScriptValueStack() : fFrameBase(0), fHighestUsed(-1), fMaxFrames(kPWScriptStackCells)
{
    memset(fChunks, 0, sizeof fChunks);
}

PWScriptValueStack::~PWScriptValueStack() { Reset(true); }

PWScriptStackCell *PWScriptValueStack::MakeCell(int32_t index)
{
    const uint32_t at = (uint32_t)fFrameBase + (uint32_t)index;
    if (at >= (uint32_t)kPWScriptStackCells)
        return nullptr;
    PWScriptStackCell *&chunk = fChunks[at / kPWScriptStackChunk];
    if (!chunk) {
        chunk = new (std::nothrow) PWScriptStackCell[kPWScriptStackChunk];
        if (!chunk)
            return nullptr;
    }
    if ((int32_t)at > fHighestUsed)
        fHighestUsed = (int32_t)at;
    return &chunk[at % kPWScriptStackChunk];
}

int32_t PWScriptValueStack::PushFrame(int32_t frameSize, int32_t returnPosition)
{
    // An unbounded recursion must end in a refused call, not in cells that
    // silently stop existing.
    if (frameSize < 0 || frameSize > kPWScriptStackCells - fFrameBase || FrameDepth() >= fMaxFrames)
        return 0;
    if (!fFrames.Add((void *)(intptr_t)fFrameBase))
        return 0;
    if (!fFrames.Add((void *)(intptr_t)returnPosition)) {
        fFrames.RemoveLast();
        return 0;
    }
    fFrameBase += frameSize;
    return 1;
}

int32_t PWScriptValueStack::PopFrame(int32_t *returnPosition)
{
    const int32_t n = fFrames.Count();
    if (n < 2)
        return kPWScriptNoFrame;
    for (int32_t i = fFrameBase; i <= fHighestUsed && i < kPWScriptStackCells; ++i) {
        PWScriptStackCell *chunk = fChunks[i / kPWScriptStackChunk];
        if (chunk)
            chunk[i % kPWScriptStackChunk].Reset();
    }
    fHighestUsed = fFrameBase - 1;
    if (returnPosition)
        *returnPosition = (int32_t)(intptr_t)fFrames.Get(n);
    fFrameBase = (int32_t)(intptr_t)fFrames.Get(n - 1);
    fFrames.RemoveLast();
    fFrames.RemoveLast();
    return 1;
}

void PWScriptValueStack::Reset(bool freeCells)
{
    fFrames.RemoveAll();
    fFrameBase = 0;
    fHighestUsed = -1;
    if (!freeCells)
        return;
    for (int32_t i = 0; i < kChunks; ++i) {
        delete[] fChunks[i];
        fChunks[i] = nullptr;
    }
}
