#include "framework/core/PWLog.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWTextSink.h"

namespace {

std::atomic<bool> gFirstWrite{true};

}  // namespace

void PWLog(const char *sourceFile, int line, uint32_t flags, const char *text)
{
    if (!text)
        text = "";
    void *file = (flags & kPWLogFile) ? PWOpenLogFile(kPWLogFileName) : nullptr;
    if (file && gFirstWrite.exchange(false)) {
        char date[kPWDateTimeTextSize], header[kPWDateTimeTextSize + 16];
        FormatDateTime(date, sizeof date);
        const int n = snprintf(header, sizeof header, "===== %s =====\n", date);
        PWWriteLogFile(file, header, n);
    }

    // The source is named by its last component after a backslash.
    char prefix[256] = "";
    if (sourceFile) {
        const char *name = strrchr(sourceFile, '\\');
        snprintf(prefix, sizeof prefix, "[%s:%d] ", name ? name + 1 : sourceFile, line);
    }

    // Every output ends the entry with a line end, standard output too:
    // without one, consecutive entries and the exit guard's line run together
    // there and no longer match the lines of the file and the sink.
    if (flags & kPWLogStdout) {
        fputs(prefix, stdout);
        fputs(text, stdout);
        fputc('\n', stdout);
        fflush(stdout);
    }
    if (flags & kPWLogSink) {
        if (prefix[0])
            PWWriteToLogSink(prefix);
        PWWriteToLogSink(text);
        PWWriteToLogSink("\n");
    }
    if (file) {
        PWWriteLogFile(file, prefix, (int)strlen(prefix));
        PWWriteLogFile(file, text, (int)strlen(text));
        PWWriteLogFile(file, "\n", 1);
        PWCloseLogFile(file);
    }
}

void PWLogFormat(const char *sourceFile, int line, uint32_t flags, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = 0;
    va_end(args);
    PWLog(sourceFile, line, flags, text);
}

void PWAssertFailed(const char *sourceFile, int line)
{
    PWLog(sourceFile, line, kPWLogAll, "*** assertion failed ***");
}

#ifndef _WIN32
// The native flavour writes through stdio, in binary mode.
void *PWOpenLogFile(const char *name) { return fopen(name, "ab"); }

void PWWriteLogFile(void *file, const char *bytes, int length)
{
    if (length > 0)
        fwrite(bytes, 1, (size_t)length, (FILE *)file);
}

void PWCloseLogFile(void *file) { fclose((FILE *)file); }
#endif
