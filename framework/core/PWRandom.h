// The framework's pseudo-random generator: a 32-bit linear-congruential state
// with a tempered output. Sequences from a given seed are part of stored data
// (archive keys, noise tables), so the arithmetic must never change.
#pragma once

#include <stdint.h>

class PWRandom {
public:
    PWRandom() { Seed(); }

    // Seeds from the clock, the process and this object's address; returns the seed.
    uint32_t Seed();
    void SetSeed(uint32_t value);
    void SetState(uint32_t state) { fState = state; }
    uint32_t State() const { return fState; }

    uint32_t Next();
    // Bits 16..31 of a plain (untempered) step.
    uint32_t Next16();
    // lo..hi inclusive; lo when lo >= hi.
    int32_t NextInRange(int32_t lo, int32_t hi);
    // 0..n for n > 0, n..0 for n < 0.
    int32_t NextUpTo(int32_t n);
    void FillBytes(void *buffer, int count);

private:
    uint32_t fState;
};

// The generator's steps on a state held elsewhere (ciphers, script values).
uint32_t PWRandomNext(uint32_t *state);
inline uint32_t PWRandomStep(uint32_t state) { return state * 1103515245u + 12345u; }

// Fills table with 0..n-1 and shuffles it with plain steps of *state.
void PWShuffleIndices(uint32_t *state, int n, uint16_t *table);
