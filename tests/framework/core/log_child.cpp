// Child program for the log test. "lines" writes a fixed set of log calls
// with every flag; "guard" leaves a singleton registered so that the exit
// guard logs; "threads" logs from 8 threads at once with every flag. The
// registered text sink writes to standard error.
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/core/PWLog.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWTextSink.h"

namespace {

class StderrSink : public PWTextSink {
public:
    int Write(const char *text, int length, bool flush) override
    {
        if (text)
            fwrite(text, 1, length < 0 ? strlen(text) : (size_t)length, stderr);
        if (flush)
            fflush(stderr);
        return 0;
    }
};

PWObject *gSingleton = nullptr;

// As log_test.py expects.
constexpr int kLogThreads = 8;
constexpr int kLogEntries = 500;

}  // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    // Never deleted: the exit guard may still write to it.
    PWSetLogSink(new StderrSink);
    if (!strcmp(mode, "lines")) {
        PWLog(nullptr, 0, kPWLogFile, "first line");
        PWLog("C:\\work\\framework\\core\\PWThing.cpp", 42, kPWLogAll, "100% sure %d %s");
        PWLogFormat("framework/core/PWOther.cpp", 7, kPWLogFile | kPWLogSink, "%d-%s", 5, "x");
        PWAssertFailed("D:\\src\\assert.cpp", 99);
        const std::string longText(600, 'L');
        PWLogFormat(nullptr, 0, kPWLogFile, "%s", longText.c_str());
        PWLog(nullptr, 0, kPWLogStdout, "standard output only");
        PWLog(nullptr, 0, kPWLogSink, "sink only");
    } else if (!strcmp(mode, "threads")) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kLogThreads; ++t) {
            threads.emplace_back([t] {
                const std::string padding(100 + 10 * t, (char)('a' + t));
                for (int i = 0; i < kLogEntries; ++i)
                    PWLogFormat("threads.cpp", t, kPWLogAll, "entry %d %s", i, padding.c_str());
            });
        }
        for (std::thread &t : threads)
            t.join();
    } else if (!strcmp(mode, "guard")) {
        gSingleton = new PWObject;
        PWObject::AddShutdownObject(gSingleton, &gSingleton);
    } else {
        return 2;
    }
    fflush(stderr);
    return 0;
}
