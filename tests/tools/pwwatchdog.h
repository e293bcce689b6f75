// Runs what must not hang on a thread of its own and ends the whole test
// program, naming it, when it has not returned within the hang guard: a
// deadlock fails the run at once rather than when CTest stops it.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/tools/pwhang.h"

namespace pwtest {

inline void EndsOrFails(const char *what, const std::function<void()> &body)
{
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread runner([&] {
        body();
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        ended.notify_all();
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        if (!ended.wait_for(hold, std::chrono::milliseconds(kPWHangGuardMs), [&] { return done; })) {
            // The hung threads cannot be joined: nothing else can run.
            fprintf(stderr, "hung: %s\n", what);
            fflush(stderr);
            _Exit(1);
        }
    }
    runner.join();
}

}  // namespace pwtest
