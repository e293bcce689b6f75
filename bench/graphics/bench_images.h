// Pixel maps over owned, heap-aligned rows and a repeatable byte source, for
// the graphics timing programs.
#pragma once

#include <stdint.h>

#include <vector>

#include "graphics/PWPixMap.h"

struct Image {
    std::vector<uint8_t> bytes;
    PWPixMap map;
    Image(int depth, int width, int height)
    {
        const int rowBytes = PWAlignedRowBytes(depth, width);
        bytes.resize((size_t)rowBytes * height);
        map = {depth, rowBytes, width, height, bytes.data(), nullptr};
    }
};

inline uint8_t RandomByte()
{
    static uint32_t seed = 12345;
    seed = seed * 1103515245u + 12345u;
    return (uint8_t)(seed >> 16);
}
