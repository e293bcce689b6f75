// Shared pieces of the timing programs.
//
// Every program measures kernels side by side with a reference in one run and
// reports each with BenchRow, which prints one line that scripts/bench
// collects from every program it finds:
//   @row<TAB>kernel<TAB>ours ms<TAB>reference ms<TAB>note
// The kernel names what is timed and against what; the note is empty, or
// says where the two sides differ (the row prints "RESULTS DIFFER" there when
// they should compute the same bytes and do not). Any other output is for a
// reader and is ignored. A program exits with BenchExitCode(): 1 when a
// result differed.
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

inline int &BenchMismatches()
{
    static int count = 0;
    return count;
}

// One table row. same: whether both sides produced what they should (false
// marks the row and fails the program); note: null or a remark of a few words.
inline void BenchRow(const char *kernel, double ours, double reference, bool same, const char *note = nullptr)
{
    if (!same)
        ++BenchMismatches();
    printf("@row\t%s\t%.4f\t%.4f\t%s%s%s\n", kernel, ours, reference, same ? "" : "RESULTS DIFFER",
           (!same && note && *note) ? "; " : "", note ? note : "");
    fflush(stdout);
}

inline int BenchExitCode() { return BenchMismatches() ? 1 : 0; }
