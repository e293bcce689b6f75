// Shared pieces of the timing programs.
#pragma once

#include <chrono>

// The fastest of `repeats` runs of fn, in milliseconds: the run least
// disturbed by the rest of the machine.
template <class Fn> double BestMilliseconds(int repeats, Fn fn)
{
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms < best)
            best = ms;
    }
    return best;
}
