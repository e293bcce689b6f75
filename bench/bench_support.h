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
#include <time.h>

#include <chrono>

// Wall time in milliseconds, from an arbitrary start.
inline double WallMilliseconds()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread in milliseconds, from an arbitrary start: the
// clock of a reference that times itself in another process (Lua's os.clock),
// as the kernel counts both. Natively it counts nanoseconds; under Wine it
// steps in 10 ms ticks, so time it with BestMilliseconds' atLeast.
inline double CpuMilliseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The fastest of `repeats` samples of fn on a clock (by default wall time), in
// milliseconds a run: the sample least disturbed by the rest of the machine. A
// sample runs fn once, or as often as it takes to fill atLeast milliseconds,
// and takes the mean, so that a coarse clock still gives a fine figure.
template <class Fn>
double BestMilliseconds(int repeats, Fn fn, double (*clock)() = WallMilliseconds, double atLeast = 0)
{
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const double start = clock();
        int runs = 0;
        double ms;
        do {
            fn();
            ++runs;
            ms = clock() - start;
        } while (ms < atLeast);
        if (ms / runs < best)
            best = ms / runs;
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
