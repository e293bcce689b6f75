#include "framework/core/PWLog.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWTextSink.h"

namespace {

std::atomic<bool> gFirstWrite{true};
// One thread at a time appends to the file: Wine's appends are not atomic,
// so two at once can land at the same end and overwrite each other.
std::mutex gFileLock;

}  // namespace

void PWLog(const char *sourceFile, int line, uint32_t flags, const char *text)
{
    if (!text)
        text = "";
    // The source is named by its last component after a backslash.
    char prefix[256] = "";
    if (sourceFile) {
        const char *name = strrchr(sourceFile, '\\');
        snprintf(prefix, sizeof prefix, "[%s:%d] ", name ? name + 1 : sourceFile, line);
    }

    // Every output ends the entry with a line end, standard output too:
    // without one, consecutive entries and the exit guard's line run together
    // there and no longer match the lines of the file and the sink. Each
    // output gets the entry in one write, so that entries of threads logging
    // at once never merge.
    const size_t prefixLength = strlen(prefix), textLength = strlen(text);
    const size_t length = prefixLength + textLength + 1;
    char local[1024];
    char *entry = length < sizeof local ? local : static_cast<char *>(malloc(length + 1));
    if (!entry)
        return;
    memcpy(entry, prefix, prefixLength);
    memcpy(entry + prefixLength, text, textLength);
    entry[length - 1] = '\n';
    entry[length] = 0;
    if (flags & kPWLogStdout) {
        fwrite(entry, 1, length, stdout);
        fflush(stdout);
    }
    if (flags & kPWLogSink)
        PWWriteToLogSink(entry);
    if (flags & kPWLogFile) {
        std::lock_guard<std::mutex> hold(gFileLock);
        if (void *file = PWOpenLogFile(kPWLogFileName)) {
            if (gFirstWrite.exchange(false)) {
                char date[kPWDateTimeTextSize], header[kPWDateTimeTextSize + 16];
                FormatDateTime(date, sizeof date);
                const int n = snprintf(header, sizeof header, "===== %s =====\n", date);
                PWWriteLogFile(file, header, n);
            }
            PWWriteLogFile(file, entry, (int)length);
            PWCloseLogFile(file);
        }
    }
    if (entry != local)
        free(entry);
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
