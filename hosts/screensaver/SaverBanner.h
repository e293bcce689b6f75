// The scrolling line that the run-mode saver shows when the engine cannot be
// loaded: the text moves 2 pixels left a tick and comes back in from the right
// once it has left the screen.
#pragma once

// The position before the first tick.
const int kSaverBannerStart = 99999;

struct SaverBannerStep {
    bool clear;  // the first tick: the whole area is filled black first
    int x;       // where the text is drawn this tick
};

// One tick: *x is the process's banner position, moved on for the next tick.
SaverBannerStep StepSaverBanner(int *x, int areaWidth, int textWidth);
