// PWTimer: a broadcaster that turns the clock ticks its owner feeds it into
// 'TmRs' messages each time a period has passed, optionally smoothing uneven
// frame steps. Times are milliseconds of any clock that only moves forward
// (a step backwards is replaced, not added).
#pragma once

#include <stdint.h>

#include "framework/core/PWBroadcaster.h"

// A timer period has elapsed: argument the elapsed milliseconds as an
// integer, sender null.
constexpr uint32_t kPWMessageTimer = 'TmRs';

class PWTimer : public PWBroadcaster {
public:
    PWTimer();
    ~PWTimer() override;

    // Returns whether 'TmRs' was sent.
    bool Tick(int32_t now);
    // Accumulated time and seconds to 0; the next tick is a first tick.
    virtual void Reset();
    // The weight of the old smoothed step halves every n ticks; 0 turns
    // smoothing off (negative n counts as 0).
    void SetSmoothing(int32_t n);
    bool IsSmoothing() const { return fSmoothingFactor < 1.0f; }

    // 0 or less: never fires (short of an overflow of the accumulated time).
    void SetPeriod(int32_t ms) { fPeriod = ms; }
    int32_t Period() const { return fPeriod; }
    // A step of at least the maximum counts as the fallback step.
    void SetFallbackStep(int32_t ms) { fFallbackStep = ms; }
    void SetMaxStep(int32_t ms) { fMaxStep = ms; }
    int32_t FallbackStep() const { return fFallbackStep; }
    int32_t MaxStep() const { return fMaxStep; }
    // Kept for owners; Tick does not use it.
    int32_t Interval() const { return fInterval; }
    void SetInterval(int32_t ms) { fInterval = ms; }

    // Milliseconds in the current period, and seconds of the periods that
    // have fired: the clock's time is the sum of both.
    int32_t Accumulated() const { return fAccumulated; }
    double TotalSeconds() const { return fTotalSeconds; }
    double Seconds() const { return fTotalSeconds + fAccumulated * 0.001; }

private:
    int32_t fInterval;
    int32_t fFallbackStep;
    int32_t fMaxStep;
    int32_t fAccumulated;
    int32_t fLastTick;
    int32_t fPeriod;
    float fSmoothingFactor;
    float fSmoothedStep;
    float fCarry;
    double fTotalSeconds;
    uint8_t fFirstTick;
};
