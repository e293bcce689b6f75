#include "pwfailingnew.h"

#include <stdlib.h>

#include <atomic>
#include <new>

// Only the ordinary forms are replaced; the over-aligned ones keep the
// runtime's pair of new and delete. Every replaced new takes from malloc, so
// every replaced delete gives back with free.
namespace {
std::atomic<int64_t> gMade{0};
std::atomic<int64_t> gGranted{0}; // still granted while armed
std::atomic<bool> gArmed{false};
std::atomic<int64_t> gRefused{0};

void *Take(size_t bytes)
{
    if (gArmed.load(std::memory_order_relaxed) && gGranted.fetch_sub(1, std::memory_order_relaxed) <= 0) {
        gRefused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    gMade.fetch_add(1, std::memory_order_relaxed);
    return malloc(bytes ? bytes : 1);
}

void *TakeOrThrow(size_t bytes)
{
    if (void *p = Take(bytes))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace pwtest {
void FailAllocationsFrom(int64_t count)
{
    gArmed.store(false);
    gRefused.store(0);
    gGranted.store(count - 1);
    gArmed.store(count > 0);
}

int64_t RefusedAllocations() { return gRefused.load(); }
int64_t AllocationsMade() { return gMade.load(); }
} // namespace pwtest

void *operator new(size_t bytes) { return TakeOrThrow(bytes); }
void *operator new[](size_t bytes) { return TakeOrThrow(bytes); }
void *operator new(size_t bytes, const std::nothrow_t &) noexcept { return Take(bytes); }
void *operator new[](size_t bytes, const std::nothrow_t &) noexcept { return Take(bytes); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
