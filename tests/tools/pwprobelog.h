// Logging for the probe libraries that tests load in place of a peer (an
// engine, a plug-in): one line per event, appended to the file that an
// environment variable names, so that the test reads back what the peer saw.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// Nothing is written when the variable is not set.
inline void PWProbeLogV(const char *variable, const char *format, va_list args)
{
    const char *path = getenv(variable);
    FILE *file = path ? fopen(path, "ab") : nullptr;
    if (!file)
        return;
    vfprintf(file, format, args);
    fputc('\n', file);
    fclose(file);
}

// A four-character code as its four bytes.
inline std::string PWProbeCode(uint32_t code)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char)((code >> shift) & 255);
    return out;
}

inline std::string PWProbeHex(const void *data, size_t size)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        snprintf(two, sizeof two, "%02x", static_cast<const uint8_t *>(data)[i]);
        out += two;
    }
    return out;
}
