/*
 * A 32-bit linear-congruential generator whose tempered output is written back as the next state.
 * PWRandomStep advances a state by one plain step, and PWRandomNext tempers that step and stores
 * the result. PWRandom wraps one such state word. Seed mixes the clock, the process id, the
 * object's address and the previous seed, which are held in file-scope atomics. The range, byte
 * and shuffle helpers draw either tempered values (Next) or the upper half of plain steps (Next16,
 * the trailing bytes of FillBytes, PWShuffleIndices).
 */
#include "framework/core/PWRandom.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

namespace {

// Seeding is racy by design (a race only changes which seed is drawn); the
// atomics only keep each word whole.
std::atomic<uint32_t> gSeedBase{0};
// Chains every seed to the one before, so two objects seeded in the same millisecond still get
// different seeds.
std::atomic<uint32_t> gLastSeed{0};

uint32_t MillisecondClock()
{
    using namespace std::chrono;
    // The count is truncated to 32 bits and wraps about every 49.7 days; only its changing low
    // bits matter for seeding.
    return (uint32_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The multiply scrambles the word, and the xor folds its high bits back into the low ones, which a
// plain step leaves weak.
inline uint32_t Temper(uint32_t x) { return (x * 663608941u) ^ (x >> 14); }

}  // namespace

uint32_t PWRandomNext(uint32_t *state)
{
    // The tempered value itself becomes the state, so the next call steps from it and not from the
    // raw step result.
    const uint32_t t = Temper(PWRandomStep(*state));
    *state = t;
    return t;
}

uint32_t PWRandom::Seed()
{
    const uint32_t t = MillisecondClock();
    uint32_t base = gSeedBase.load(std::memory_order_relaxed);
    // The base is drawn once per process; if it happens to come out 0 it is drawn again on the
    // next call.
    if (base == 0) {
        base = (uint32_t)getpid() * 10613u + t * 50651u + (uint32_t)(uintptr_t)this * 201107u + 925241u;
        gSeedBase.store(base, std::memory_order_relaxed);
    }
    fState = t * 13u + base + gLastSeed.load(std::memory_order_relaxed) * 9040553u;
    gLastSeed.store(fState, std::memory_order_relaxed);
    return fState;
}

void PWRandom::SetSeed(uint32_t value)
{
    // Rotates left by value % 31. For example, value 33 gives shift 2 and the state 132. A
    // multiple of 31 gives shift 0 and is stored as is, which also avoids shifting by 32.
    const unsigned shift = value % 31;
    fState = shift ? (value << shift) | (value >> (32 - shift)) : value;
}

uint32_t PWRandom::Next() { return PWRandomNext(&fState); }

uint32_t PWRandom::Next16()
{
    // Uses a plain step, not a tempered one, and returns its top 16 bits, because the low bits of
    // a linear-congruential step cycle quickly.
    fState = PWRandomStep(fState);
    return fState >> 16;
}

int32_t PWRandom::NextInRange(int32_t lo, int32_t hi)
{
    if (lo >= hi)
        return lo;
    // Unsigned throughout: the span of INT32_MIN..INT32_MAX is 2^32, which
    // wraps to 0 and then means "any value".
    const uint32_t span = (uint32_t)hi - (uint32_t)lo + 1u;
    const uint32_t t = Next();
    // For example, lo = -2 and hi = 2 give span 5, so t % 5 lies in 0..4 and the result in -2..2.
    // A span of 0 means the full int32 range, so t is used whole.
    return (int32_t)((uint32_t)lo + (span ? t % span : t));
}

int32_t PWRandom::NextUpTo(int32_t n)
{
    if (n == 0)
        return 0;
    // The mask clears the sign bit, so t lies in 0..2^31-1 before the modulo.
    const uint32_t t = Next() & 0x7FFFFFFFu;
    if (n > 0)
        return (int32_t)(t % ((uint32_t)n + 1u));
    // 1u - (uint32_t)n is |n| + 1. For example, n = -3 gives t % 4 in 0..3, and negated that is
    // -3..0. For INT32_MIN it is 2^31 + 1 and does not overflow.
    return -(int32_t)(t % (1u - (uint32_t)n));
}

void PWRandom::FillBytes(void *buffer, int count)
{
    unsigned char *p = (unsigned char *)buffer;
    if (!p || count <= 0)
        return;
    // Whole words come from tempered Next values, stored low byte first. For example, count 6
    // fills 4 bytes from one word, and the last 2 bytes come from two plain steps, as bits 16..23
    // of each.
    const int words = count / 4;
    for (int i = 0; i < words; ++i, p += 4) {
        // Little-endian, as the archive keys were always written.
        const uint32_t t = Next();
        p[0] = (unsigned char)t;
        p[1] = (unsigned char)(t >> 8);
        p[2] = (unsigned char)(t >> 16);
        p[3] = (unsigned char)(t >> 24);
    }
    for (int i = words * 4; i < count; ++i) {
        fState = PWRandomStep(fState);
        *p++ = (unsigned char)(fState >> 16);
    }
}

void PWShuffleIndices(uint32_t *state, int n, uint16_t *table)
{
    if (n <= 0)
        return;
    // table must hold n entries; indices are stored as uint16_t.
    for (int i = 0; i < n; ++i)
        table[i] = (uint16_t)i;
    // Each position i is swapped with a j drawn over the whole table, 0..n-1, from the top half of
    // a plain step.
    for (int i = 0; i < n; ++i) {
        *state = PWRandomStep(*state);
        const int j = (int)((*state >> 16) % (uint32_t)n);
        const uint16_t swap = table[i];
        table[i] = table[j];
        table[j] = swap;
    }
}
