// What the Windows side of a process holds: the live blocks and bytes of all
// its heaps, and the private memory committed through the virtual memory
// calls (the heaps' regions among it). For tests and soaks that look for
// memory growing with frames; under Wine the Unix side's own allocations are
// not in either figure.
#pragma once

#include <windows.h>

struct PWMemoryUse {
    double blocks = 0;
    double bytes = 0;
    double committed = 0;
};

inline PWMemoryUse PWMeasureMemoryUse()
{
    PWMemoryUse use;
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    if (count > 256)
        count = 256;
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                use.blocks += 1;
                use.bytes += (double)entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    MEMORY_BASIC_INFORMATION region;
    for (const char *at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            use.committed += (double)region.RegionSize;
        const char *next = static_cast<const char *>(region.BaseAddress) + region.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return use;
}
