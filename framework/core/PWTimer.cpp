/*
 * Turns the clock values passed to Tick into per-call steps and adds them up. When the sum passes
 * fPeriod, or overflows to a negative value, it broadcasts kPWMessageTimer with that sum and
 * starts again from zero. SetSmoothing controls whether steps are blended into a running average,
 * and Reset makes the next Tick count as the first.
 */
#include "framework/core/PWTimer.h"

#include <math.h>

#include "framework/core/PWVariant.h"

PWTimer::PWTimer()
    : fInterval(10), fFallbackStep(0), fMaxStep(2147483647), fAccumulated(0), fLastTick(0), fPeriod(0),
      fSmoothingFactor(1.0f), fSmoothedStep(20.0f), fCarry(0.0f), fTotalSeconds(0.0), fFirstTick(1)
{
}

PWTimer::~PWTimer() = default;

// Wrapping arithmetic: a clock that wraps gives the right step, and an
// accumulated time that overflows turns negative (which fires the timer).
static int32_t WrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t WrapSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

bool PWTimer::Tick(int32_t now)
{
    // On the first tick the last time is set to now, so the first step is 0.
    if (fFirstTick) {
        fLastTick = now;
        fFirstTick = 0;
    }
    int32_t step = WrapSub(now, fLastTick);
    fLastTick = now;
    // If the clock runs backwards, the rounded smoothed step is used; a step at or above fMaxStep
    // is replaced by fFallbackStep.
    if (step < 0)
        step = PWTruncateToInt32(fSmoothedStep + 0.5f);
    else if (step >= fMaxStep)
        step = fFallbackStep;

    if (fSmoothingFactor < 1.0f) {
        fSmoothedStep = (1.0f - fSmoothingFactor) * (float)step + fSmoothingFactor * fSmoothedStep;
        // Once more than 2000 ms have built up, the smoothed step is used and its fraction is
        // carried forward. For example, 16.7 gives 16 with a carry of 0.7, and the next 16.7 gives
        // 17 with a carry of 0.4.
        if (fAccumulated > 2000) {
            const float total = fSmoothedStep + fCarry;
            const float whole = floorf(total);
            step = PWTruncateToInt32(whole);
            fCarry = total - whole;
        }
    }

    const int32_t sum = WrapAdd(fAccumulated, step);
    fAccumulated = sum;
    if (sum < 0 || (fPeriod > 0 && sum > fPeriod)) {
        fTotalSeconds += sum * 0.001;
        fAccumulated = 0;
        Broadcast(kPWMessageTimer, reinterpret_cast<void *>((intptr_t)sum), nullptr);
        return true;
    }
    return false;
}

void PWTimer::Reset()
{
    fAccumulated = 0;
    fLastTick = 0;
    fTotalSeconds = 0.0;
    fFirstTick = 1;
}

void PWTimer::SetSmoothing(int32_t n)
{
    if (n < 0)
        n = 0;
    fCarry = 0.0f;
    fSmoothedStep = 20.0f;
    // The factor is chosen so that the old average's weight halves after n ticks: n=1 gives 0.5,
    // and n=2 gives about 0.707.
    fSmoothingFactor = n == 0 ? 1.0f : powf(0.5f, 1.0f / (float)n);
}
