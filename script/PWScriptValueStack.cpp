#include "script/PWScriptValueStack.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>

PWScriptValueStack::PWScriptValueStack() : fFrameBase(0), fHighestUsed(-1), fFrameList(nullptr), fFrameCount(0), fFrameCapacity(0),
      fMaxFrames(kPWScriptStackCells)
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

bool PWScriptValueStack::GrowFrames()
{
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
    if (!freeCells)
        return;
    free(fFrameList);
    fFrameList = nullptr;
    fFrameCapacity = 0;
    for (int32_t i = 0; i < kChunks; ++i) {
        delete[] fChunks[i];
        fChunks[i] = nullptr;
    }
}
