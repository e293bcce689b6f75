#include "bar/PWSampleBlock.h"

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
    int16_t *room = count >= 0 && count <= 0x3FFFFFFF ? (int16_t *)fBuffer.GetBuffer(count * 2 + 2) : nullptr;
    Use(room, nullptr, 1.0f / 32768.0f, room ? count : 0, rate, false);
    return room;
}

float *PWSampleBlock::AllocFloat(int32_t count, int32_t rate)
{
    float *room = count >= 0 && count <= 0x1FFFFFFF ? (float *)fBuffer.GetBuffer(count * 4 + 4) : nullptr;
    Use(nullptr, room, 1.0f, room ? count : 0, rate, false);
    return room;
}

void PWSampleBlock::Halve()
{
    const int32_t n = fCount / 2;
    if (fInt16) {
        const int16_t *from = fInt16;
        int16_t *to = fInt16;
        if (fBorrowed) {
            // A private copy: the caller's samples stay untouched.
            to = (int16_t *)fBuffer.GetBuffer((n + 16) * 2);
            if (!to) {
                // Out of memory: an empty block at the lower rate, so that
                // callers halving down to a rate still get there.
                fCount = 0;
                fRate /= 2;
                return;
            }
        }
        for (int32_t i = 0; i < n; ++i)
            to[i] = (int16_t)(((int32_t)from[2 * i] + from[2 * i + 1]) >> 1);
        fInt16 = to;
    } else if (fFloat) {
        const float *from = fFloat;
        float *to = fFloat;
        if (fBorrowed) {
            to = (float *)fBuffer.GetBuffer((n + 16) * 4);
            if (!to) {
                // Out of memory: an empty block at the lower rate, so that
                // callers halving down to a rate still get there.
                fCount = 0;
                fRate /= 2;
                return;
            }
        }
        for (int32_t i = 0; i < n; ++i)
            to[i] = from[2 * i] + from[2 * i + 1];
        fFloat = to;
        fScale *= 0.5f;
    }
    fBorrowed = false;
    fCount = n;
    fRate /= 2;
}
