#include "bar/PWSampleBlock.h"

namespace {

// Bytes for count samples of the given size and spare ones after them,
// worked out in 64 bits; 0 when a buffer's int size cannot hold them.
int BufferBytes(int32_t count, int32_t spare, int32_t each)
{
    const int64_t bytes = ((int64_t)count + spare) * each;
    return count >= 0 && bytes < INT32_MAX ? (int)bytes : 0;
}

}  // namespace

PWSampleBlock::PWSampleBlock()
    : fInt16(nullptr), fFloat(nullptr), fCount(0), fRate(0), fScale(1.0f / 32768.0f), fBorrowed(false)
{
}

PWSampleBlock::~PWSampleBlock() = default;

void PWSampleBlock::Use(int16_t *int16, float *floats, float scale, int32_t count, int32_t rate, bool borrowed)
{
    fInt16 = int16;
    fFloat = floats;
    fScale = scale;
    fCount = (int16 || floats) && count > 0 ? count : 0;
    fRate = rate > 0 ? rate : 0;
    fBorrowed = borrowed;
}

// The borrowed forms only read through the pointer; the flag keeps Halve off it.
void PWSampleBlock::SetInt16(const int16_t *samples, float scale, int32_t count, int32_t rate)
{
    Use(const_cast<int16_t *>(samples), nullptr, scale / 32768.0f, count, rate, true);
}

void PWSampleBlock::SetInt16Writable(int16_t *samples, float scale, int32_t count, int32_t rate)
{
    Use(samples, nullptr, scale / 32768.0f, count, rate, false);
}

void PWSampleBlock::SetFloat(const float *samples, float scale, int32_t count, int32_t rate)
{
    Use(nullptr, const_cast<float *>(samples), scale, count, rate, true);
}

void PWSampleBlock::SetFloatWritable(float *samples, float scale, int32_t count, int32_t rate)
{
    Use(nullptr, samples, scale, count, rate, false);
}

int16_t *PWSampleBlock::AllocInt16(int32_t count, int32_t rate)
{
    const int bytes = BufferBytes(count, 1, 2);
    int16_t *room = bytes ? (int16_t *)fBuffer.GetBuffer(bytes) : nullptr;
    Use(room, nullptr, 1.0f / 32768.0f, room ? count : 0, rate, false);
    return room;
}

float *PWSampleBlock::AllocFloat(int32_t count, int32_t rate)
{
    const int bytes = BufferBytes(count, 1, 4);
    float *room = bytes ? (float *)fBuffer.GetBuffer(bytes) : nullptr;
    Use(nullptr, room, 1.0f, room ? count : 0, rate, false);
    return room;
}

void PWSampleBlock::Halve()
{
    const int32_t n = fCount / 2;
    char *copy = nullptr;
    if (fBorrowed && (fInt16 || fFloat)) {
        // A private copy: the caller's samples stay untouched.
        const int bytes = BufferBytes(n, 16, fInt16 ? 2 : 4);
        copy = bytes ? fBuffer.GetBuffer(bytes) : nullptr;
        if (!copy) {
            // Out of memory, or more than a buffer holds: an empty block at
            // the lower rate, so that callers halving down to a rate still
            // get there.
            fCount = 0;
            fRate /= 2;
            return;
        }
    }
    if (fInt16) {
        const int16_t *from = fInt16;
        int16_t *to = copy ? (int16_t *)copy : fInt16;
        for (int32_t i = 0; i < n; ++i)
            to[i] = (int16_t)(((int32_t)from[2 * i] + from[2 * i + 1]) >> 1);
        fInt16 = to;
    } else if (fFloat) {
        const float *from = fFloat;
        float *to = copy ? (float *)copy : fFloat;
        for (int32_t i = 0; i < n; ++i)
            to[i] = from[2 * i] + from[2 * i + 1];
        fFloat = to;
        fScale *= 0.5f;
    }
    fBorrowed = false;
    fCount = n;
    fRate /= 2;
}
