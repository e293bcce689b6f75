#include "framework/core/PWMemoryHelpers.h"

#include <string.h>

// Copies and fills go to the C library, which picks the widest moves the
// processor has; only the exchange and the strided copy are done here.

void PWCopyBytes(void *destination, const void *source, int32_t count)
{
    if (count > 0)
        memcpy(destination, source, (size_t)count);
}

void PWMoveBytes(void *destination, const void *source, int32_t count)
{
    if (count > 0)
        memmove(destination, source, (size_t)count);
}

void PWZeroBytes(void *buffer, int32_t count)
{
    if (count > 0)
        memset(buffer, 0, (size_t)count);
}

void PWSwapBytes(void *a, void *b, int32_t count)
{
    uint8_t *x = (uint8_t *)a, *y = (uint8_t *)b;
    // Eight bytes at a time through memcpy: plain loads and stores at any
    // alignment, without breaking the aliasing rules.
    for (; count >= 8; count -= 8, x += 8, y += 8) {
        uint64_t p, q;
        memcpy(&p, x, 8);
        memcpy(&q, y, 8);
        memcpy(x, &q, 8);
        memcpy(y, &p, 8);
    }
    for (; count > 0; --count, ++x, ++y) {
        const uint8_t t = *x;
        *x = *y;
        *y = t;
    }
}

namespace {

// Element sizes known at compile time become a few word moves.
template <int kSize> void CopyElements(uint8_t *d, int32_t dStep, const uint8_t *s, int32_t sStep, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        memcpy(d + (intptr_t)i * dStep, s + (intptr_t)i * sStep, kSize);
}

}  // namespace

void PWCopyStrided(void *destination, int32_t destinationStep, const void *source, int32_t sourceStep,
                   int32_t elementSize, int32_t count)
{
    uint8_t *d = (uint8_t *)destination;
    const uint8_t *s = (const uint8_t *)source;
    if (count <= 0 || elementSize <= 0)
        return;
    if (destinationStep == elementSize && sourceStep == elementSize) {
        memcpy(d, s, (size_t)elementSize * (size_t)count);
        return;
    }
    switch (elementSize) {
    case 16: CopyElements<16>(d, destinationStep, s, sourceStep, count); return;
    case 12: CopyElements<12>(d, destinationStep, s, sourceStep, count); return;
    case 8: CopyElements<8>(d, destinationStep, s, sourceStep, count); return;
    case 4: CopyElements<4>(d, destinationStep, s, sourceStep, count); return;
    default: break;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t *de = d + (intptr_t)i * destinationStep;
        const uint8_t *se = s + (intptr_t)i * sourceStep;
        if (elementSize > 23) {
            memcpy(de, se, (size_t)elementSize);
        } else {
            for (int32_t b = 0; b < elementSize; ++b)
                de[b] = se[b];
        }
    }
}
