// PWFramePacer: estimates how long to wait between frames to reach a target
// frame rate, from the measured rate and the smoothed work time per frame.
#pragma once

#include <stdint.h>

class PWFramePacer {
public:
    PWFramePacer();

    // Frames per second; 0.001 at the least.
    void SetTargetRate(float fps);
    // now and the last frame's work in ms. A gap of 1500 ms or more, no
    // work, or a gap shorter than the work only moves the last update time.
    void Update(int32_t now, int32_t work);

    // Milliseconds to wait before the next frame.
    int32_t Delay() const { return fDelay; }
    float MeasuredRate() const { return fMeasuredRate; }
    float TargetRate() const { return fTargetRate; }
    float SmoothedWork() const { return fSmoothedWork; }
    float Correction() const { return fCorrection; }

private:
    float fMeasuredRate;
    float fTargetRate;
    float fSmoothedWork;
    float fCorrection;
    int32_t fDelay;
    int32_t fLastUpdate;
};
