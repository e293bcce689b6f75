// Child program for the log test. "lines" writes a fixed set of log calls
// with every flag; "guard" leaves a singleton registered so that the exit
// guard logs. The registered text sink writes to standard error.
#include <stdio.h>
#include <string.h>

#include <string>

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
    } else if (!strcmp(mode, "guard")) {
        gSingleton = new PWObject;
        PWObject::AddShutdownObject(gSingleton, &gSingleton);
    } else {
        return 2;
    }
    fflush(stderr);
    return 0;
}
