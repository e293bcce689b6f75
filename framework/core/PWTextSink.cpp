#include "framework/core/PWTextSink.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

namespace {
std::atomic<PWTextSink *> gLogSink{nullptr};
}

PWTextSink::~PWTextSink()
{
    // A sink never stays registered after it is gone.
    PWTextSink *self = this;
    gLogSink.compare_exchange_strong(self, nullptr);
}

bool PWTextSink::IsInteractive() const { return false; }

int PWTextSink::Draw(PWImage *image, PWRect *area) { return kPWErrUnimplemented; }

int PWTextSink::GetExtent(PWRect *extent) { return kPWErrUnimplemented; }

int PWTextSink::Write(const PWString *string)
{
    return string ? Write(string->Text(), string->Length(), false) : 0;
}

int PWTextSink::WriteAndFlush(const PWString *string)
{
    return string ? Write(string->Text(), string->Length(), true) : Flush();
}

int PWTextSink::Printf(const char *format, ...)
{
    char local[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (n < 0)
        return kPWErrParameter;
    if (n < (int)sizeof local)
        return Write(local, n, false);
    // Too long for the local block: once more into a heap block of the size
    // the run time asked for.
    char *heap = (char *)malloc((size_t)n + 1);
    if (!heap)
        return kPWErrAllocationFailed;
    va_start(args, format);
    n = vsnprintf(heap, (size_t)n + 1, format, args);
    va_end(args);
    const int result = n < 0 ? kPWErrParameter : Write(heap, n, false);
    free(heap);
    return result;
}

void PWSetLogSink(PWTextSink *sink) { gLogSink.store(sink); }

PWTextSink *PWGetLogSink() { return gLogSink.load(); }

void PWWriteToLogSink(const char *text)
{
    if (PWTextSink *sink = gLogSink.load())
        sink->Write(text, -1, false);
}
