#include "framework/core/PWDateTime.h"

#include <windows.h>

#include <atomic>

namespace {
// The second read last and until when, on the millisecond counter, it
// certainly lasts; shared by every thread under a sequence count that is
// odd while one of them writes.
std::atomic<uint32_t> gClockSequence{0};
std::atomic<int64_t> gClockSeconds{0};
std::atomic<uint64_t> gClockUntil{0};
}  // namespace

// Every read of the system clock is a call into the system (under Wine a
// system call each), and every session message is stamped; the millisecond
// counter is read in user space. It may lag by one step of at most 16 ms; a
// clock set by hand shows within a second.
int64_t PWReadUTCClock()
{
    const ULONGLONG kMarginMs = 32;
    const ULONGLONG tick = GetTickCount64();
    const uint32_t sequence = gClockSequence.load(std::memory_order_acquire);
    if (!(sequence & 1)) {
        const int64_t seconds = gClockSeconds.load(std::memory_order_relaxed);
        const uint64_t until = gClockUntil.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (tick < until && gClockSequence.load(std::memory_order_relaxed) == sequence)
            return seconds;
    }
    FILETIME utc;
    GetSystemTimeAsFileTime(&utc);
    const uint64_t now = ((uint64_t)utc.dwHighDateTime << 32) | utc.dwLowDateTime;
    const int64_t seconds = FileTimeToSeconds1970(now);
    const uint64_t leftMs = (10000000 - now % 10000000) / 10000;  // of this second, from 100 ns steps
    uint32_t expected = sequence;
    // A thread that finds another one writing leaves the cache to it.
    if (!(sequence & 1) &&
        gClockSequence.compare_exchange_strong(expected, sequence + 1, std::memory_order_relaxed)) {
        std::atomic_thread_fence(std::memory_order_release);
        gClockSeconds.store(seconds, std::memory_order_relaxed);
        gClockUntil.store(leftMs > kMarginMs ? tick + (leftMs - kMarginMs) : 0, std::memory_order_relaxed);
        gClockSequence.store(sequence + 2, std::memory_order_release);
    }
    return seconds;
}

// The local wall clock from the system's time-zone settings, not the C run
// time's: that one reads a TZ variable in its own format and misreads the
// zone names a Unix environment hands to Wine.
void PWReadClock(int64_t *utcSeconds, int64_t *localSeconds)
{
    FILETIME utc, local;
    GetSystemTimeAsFileTime(&utc);
    if (!FileTimeToLocalFileTime(&utc, &local))
        local = utc;
    *utcSeconds = FileTimeToSeconds1970(((uint64_t)utc.dwHighDateTime << 32) | utc.dwLowDateTime);
    *localSeconds = FileTimeToSeconds1970(((uint64_t)local.dwHighDateTime << 32) | local.dwLowDateTime);
}
