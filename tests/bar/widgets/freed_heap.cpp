// A page-heap style guard for the widget tests, which run under Wine where
// no sanitizer is at hand: every block freed through operator delete is
// filled with 0x7F bytes and held back for a while before it goes back to
// malloc. A pointer read from a deleted widget is then non-canonical and
// faults at once, and a count read from it is huge, so a loop over a deleted
// list walks into the poison instead of quietly ending.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

namespace {

constexpr size_t kHeader = 16;  // keeps malloc's 16-byte alignment
constexpr size_t kHeldBlocks = 1 << 16;
constexpr size_t kHeldBytes = 96u << 20;

struct Held {
    void *block;
    size_t size;
};

Held gHeld[kHeldBlocks];  // first in, first out
size_t gHeldFirst = 0, gHeldCount = 0, gHeldTotal = 0;
std::atomic_flag gLock = ATOMIC_FLAG_INIT;

void *Take(size_t size)
{
    uint8_t *block = static_cast<uint8_t *>(malloc(size + kHeader));
    if (!block)
        throw std::bad_alloc();
    memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void Give(void *p)
{
    if (!p)
        return;
    uint8_t *block = static_cast<uint8_t *>(p) - kHeader;
    size_t size;
    memcpy(&size, block, sizeof size);
    memset(p, 0x7F, size);
    while (gLock.test_and_set(std::memory_order_acquire)) {
    }
    while (gHeldCount > 0 && (gHeldCount == kHeldBlocks || gHeldTotal + size > kHeldBytes)) {
        Held &oldest = gHeld[gHeldFirst];
        free(oldest.block);
        gHeldTotal -= oldest.size;
        gHeldFirst = (gHeldFirst + 1) % kHeldBlocks;
        --gHeldCount;
    }
    gHeld[(gHeldFirst + gHeldCount) % kHeldBlocks] = {block, size};
    ++gHeldCount;
    gHeldTotal += size;
    gLock.clear(std::memory_order_release);
}

}  // namespace

void *operator new(size_t size) { return Take(size); }
void *operator new[](size_t size) { return Take(size); }
void operator delete(void *p) noexcept { Give(p); }
void operator delete[](void *p) noexcept { Give(p); }
void operator delete(void *p, size_t) noexcept { Give(p); }
void operator delete[](void *p, size_t) noexcept { Give(p); }
