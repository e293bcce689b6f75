// How long a test waits for what should come before it takes it for hung: a
// guard sized for a loaded 2-core machine under Wine, never a speed check
// (HANG_GUARD in pwtest.py is the same for programs the Python tests run).
#pragma once

constexpr unsigned long kPWHangGuardMs = 300000;
