// Random tokens: text of radix-64 characters from random bytes scrambled
// with the archive entry cipher under a key made from this machine's user
// folder, the clock and a process-wide counter.
#pragma once

#include "framework/core/PWString.h"

// n characters into out (replaced); empty for n <= 0.
void PWMakeRandomToken(int n, PWString *out);
