// Helpers of the image tests: an owned reference and 32-bit pixel words.
#pragma once

#include <string.h>

#include "graphics/PWImage.h"

// Owns the one reference a new image starts with.
template <class T> struct PWTestImageRef {
    T *image = new T;
    ~PWTestImageRef() { image->Release(); }
    T *operator->() const { return image; }
};
using ImageRef = PWTestImageRef<PWMemoryImage>;

inline uint32_t Word(const PWImage *img, int x, int y)
{
    uint32_t w;
    memcpy(&w, img->PixelAddress(x, y), 4);
    return w;
}
inline void SetWord(PWImage *img, int x, int y, uint32_t w) { memcpy(img->PixelAddress(x, y), &w, 4); }
