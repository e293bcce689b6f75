// The framework's diagnostic writer: a line of text, optionally tagged with
// its source file and line, goes to the log file "Pellucidworks Log.txt" in
// the current folder, to standard output and to the registered text sink,
// as the flags choose.
#pragma once

#include <stdint.h>

#include "framework/core/PWString.h"

enum : uint32_t {
    kPWLogFile = 1,    // appended to the log file (opened and closed per call)
    kPWLogStdout = 2,  // standard output
    kPWLogSink = 4,    // the registered text sink (PWWriteToLogSink)
    kPWLogAll = 7
};

// The first write to the log file in a process puts a header line with the
// local date and time before it. The file has LF line ends.
void PWLog(const char *sourceFile, int line, uint32_t flags, const char *text);
// Formatted into at most 511 bytes (cut beyond), then PWLog.
void PWLogFormat(const char *sourceFile, int line, uint32_t flags, const char *format, ...) PW_PRINTF_FORMAT(4, 5);
// "*** assertion failed ***" to every output.
void PWAssertFailed(const char *sourceFile, int line);

// Nothing in the system names a folder: the file lies in the current one.
const char kPWLogFileName[] = "Pellucidworks Log.txt";

// The platform's part: append bytes to a file, creating it when missing.
// Returns null when the file cannot be opened.
void *PWOpenLogFile(const char *name);
void PWWriteLogFile(void *file, const char *bytes, int length);
void PWCloseLogFile(void *file);
