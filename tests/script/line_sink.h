// A text sink that keeps every write as one line, for checking what code
// reports.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "framework/core/PWTextSink.h"

class LineSink : public PWTextSink {
public:
    int Write(const char *text, int length, bool) override
    {
        if (text)
            lines.push_back(std::string(text, length < 0 ? strlen(text) : (size_t)length));
        return 0;
    }
    std::vector<std::string> lines;
};
