/*
 * Paces frames from timed updates. Each Update folds the gap since the last call and the frame's
 * work time into moving averages, then derives the wait before the next frame from the target
 * period.
 */
#include "framework/core/PWFramePacer.h"

#include <math.h>

#include "framework/core/PWVariant.h"

PWFramePacer::PWFramePacer()
    : fMeasuredRate(30.0f), fTargetRate(30.0f), fSmoothedWork(20.0f), fCorrection(0.0f), fDelay(5), fLastUpdate(0)
{
}

void PWFramePacer::SetTargetRate(float fps)
{
    fTargetRate = fps > 0.001f ? fps : 0.001f;
}

void PWFramePacer::Update(int32_t now, int32_t work)
{
    // Unsigned subtraction keeps the gap right across counter wrap: going from INT32_MAX - 9 to
    // INT32_MIN + 10 gives 20.
    const int32_t dt = (int32_t)((uint32_t)now - (uint32_t)fLastUpdate);
    fLastUpdate = now;
    if (work <= 0 || dt < work || dt >= 1500)
        return;

    const float rate = 0.03f * (1000.0f / (float)dt) + 0.97f * fMeasuredRate;
    fMeasuredRate = rate > 0.001f ? rate : 0.001f;

    float sample = (float)work;
    if (sample > fSmoothedWork + 100.0f)
        sample = fSmoothedWork + 100.0f;
    else if (sample < fSmoothedWork - 100.0f)
        sample = fSmoothedWork - 100.0f;
    fSmoothedWork = 0.9f * fSmoothedWork + 0.1f * sample;

    const float period = 1000.0f / fTargetRate;
    const float spare = period - fSmoothedWork;
    if (spare < 1.0f) {
        fDelay = 0;
        return;
    }
    const float frame = 1000.0f / fMeasuredRate;
    const float corrected = fCorrection + (period - frame) * 0.3f / fMeasuredRate;
    fCorrection = corrected < frame ? corrected : frame;
    fDelay = PWTruncateToInt32(floorf(spare + fCorrection + 0.5f));
    // A negative delay resets the correction to -spare, so the next delay restarts near zero.
    if (fDelay < 0) {
        fDelay = 0;
        fCorrection = -spare;
    }
}
