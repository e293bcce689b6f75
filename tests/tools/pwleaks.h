// Whether anything the program took is no longer reachable, asked at any
// point rather than only at exit, so that a test can name the step that
// lost it. Natively under AddressSanitizer the leak checker answers (and
// prints what it found); elsewhere there is no checker and the answer is no.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PW_CHECKS_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PW_CHECKS_LEAKS 1
#endif
#endif
#if defined(PW_CHECKS_LEAKS)
#include <sanitizer/lsan_interface.h>
#endif

namespace pwtest {

// A leak once seen is seen again by every later call.
inline bool Leaked()
{
#if defined(PW_CHECKS_LEAKS)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

}  // namespace pwtest
