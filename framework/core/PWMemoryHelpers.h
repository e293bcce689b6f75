// Byte helpers of the raster, renderer and sorting code. Counts and sizes of
// 0 or less do nothing.
#pragma once

#include <stdint.h>

// Copy of ranges that do not overlap.
void PWCopyBytes(void *destination, const void *source, int32_t count);
// Copy that allows the ranges to overlap.
void PWMoveBytes(void *destination, const void *source, int32_t count);
// Exchanges two ranges that do not overlap.
void PWSwapBytes(void *a, void *b, int32_t count);
void PWZeroBytes(void *buffer, int32_t count);
// Copies count elements of elementSize bytes that lie a step apart (in bytes,
// either sign) in each buffer.
void PWCopyStrided(void *destination, int32_t destinationStep, const void *source, int32_t sourceStep,
                   int32_t elementSize, int32_t count);
