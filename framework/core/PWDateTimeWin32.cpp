#include "framework/core/PWDateTime.h"

#include <windows.h>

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
