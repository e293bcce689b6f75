// What a reader answers when memory runs out. A test program that links
// pwfailingnew.cpp gets a global operator new of its own (every form): it
// counts allocations and, while armed, refuses the n-th one and every later
// one, as a full address space would: the throwing forms throw
// std::bad_alloc, the nothrow forms answer null.
//
// Allocations through malloc and realloc are not counted here; natively under
// AddressSanitizer a test refuses large ones with the runtime's options
// allocator_may_return_null=1:max_allocation_size_mb=N.
#pragma once

#include <stdint.h>

#include <utility>

namespace pwtest {

// From now on the count-th allocation and every later one fail; 0 disarms.
void FailAllocationsFrom(int64_t count);
// Allocations refused since the last FailAllocationsFrom.
int64_t RefusedAllocations();
// Allocations made (and not refused) since the program started.
int64_t AllocationsMade();

// Runs body with the count-th allocation from its start and every later one
// failing, then disarms (so that the caller's assertions can allocate) and
// tells through refused whether any allocation was refused.
template <class Body> auto RunFailingFrom(int64_t count, bool *refused, Body &&body)
{
    struct Disarm {
        bool *refused;
        ~Disarm()
        {
            *refused = RefusedAllocations() > 0;
            FailAllocationsFrom(0);
        }
    } disarm{refused};
    FailAllocationsFrom(count);
    return std::forward<Body>(body)();
}

} // namespace pwtest
