// Shared pieces of the timing programs.
#pragma once

#include <stdio.h>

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

// One line of a side-by-side timing: both times in milliseconds, the ratio
// ours / reference and a mark when the results differ. Returns 1 when they
// differ, so that callers can count the failures.
inline int PWBenchReport(const char *name, const char *oursLabel, double ours, const char *referenceLabel,
                         double reference, bool same)
{
    printf("%-34s %s %9.3f ms   %s %9.3f ms   ratio %5.2f%s\n", name, oursLabel, ours, referenceLabel, reference,
           ours / reference, same ? "" : "   RESULTS DIFFER");
    return same ? 0 : 1;
}
