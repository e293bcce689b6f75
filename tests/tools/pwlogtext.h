// A log sink that keeps everything written to it, for tests that check what
// was logged and how often.
#pragma once

#include <string.h>

#include <string>

#include "framework/core/PWTextSink.h"

class PWLogText : public PWTextSink {
public:
    std::string text;
    using PWTextSink::Write;
    int Write(const char *t, int length, bool) override
    {
        if (t)
            text.append(t, length < 0 ? strlen(t) : (size_t)length);
        return 0;
    }

    size_t Occurrences(const std::string &what) const
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};
