#include "framework/core/PWTextSink.h"

#include <stdio.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A thread inside a sink's Write through the log.
struct LogWriter {
    PWTextSink *sink;
    std::thread::id thread;
    LogWriter *next;
};

// The registration and the writers inside sinks, under one lock. Made once
// and never destroyed: sinks may outlive the static objects of this file.
struct LogSinkState {
    std::mutex lock;
    std::condition_variable left;  // a writer has come out of a sink
    PWTextSink *sink = nullptr;
    LogWriter *writers = nullptr;
};

LogSinkState &LogSinks()
{
    static LogSinkState *state = new LogSinkState;
    return *state;
}

// Under the lock: returns once no other thread writes to sink. A thread that
// is itself inside the sink's Write returns at once: the others may be
// waiting for it (for a lock its Write holds, or in this same call), and it
// cannot delete the sink there anyway.
void WaitForWriters(LogSinkState &s, std::unique_lock<std::mutex> &hold, const PWTextSink *sink)
{
    const std::thread::id self = std::this_thread::get_id();
    for (const LogWriter *w = s.writers; w; w = w->next) {
        if (w->sink == sink && w->thread == self)
            return;
    }
    s.left.wait(hold, [&] {
        for (const LogWriter *w = s.writers; w; w = w->next) {
            if (w->sink == sink)
                return false;
        }
        return true;
    });
}

}  // namespace

PWTextSink::~PWTextSink()
{
    // A sink never stays registered after it is gone.
    PWRemoveLogSink(this);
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

void PWSetLogSink(PWTextSink *sink)
{
    LogSinkState &s = LogSinks();
    std::unique_lock<std::mutex> hold(s.lock);
    PWTextSink *old = s.sink;
    s.sink = sink;
    if (old && old != sink)
        WaitForWriters(s, hold, old);
}

void PWRemoveLogSink(PWTextSink *sink)
{
    LogSinkState &s = LogSinks();
    std::unique_lock<std::mutex> hold(s.lock);
    if (s.sink == sink)
        s.sink = nullptr;
    WaitForWriters(s, hold, sink);
}

PWTextSink *PWGetLogSink()
{
    LogSinkState &s = LogSinks();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.sink;
}

void PWWriteToLogSink(const char *text)
{
    LogSinkState &s = LogSinks();
    LogWriter self = {nullptr, std::this_thread::get_id(), nullptr};
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.sink)
            return;
        self.sink = s.sink;
        self.next = s.writers;
        s.writers = &self;
    }
    // Listed until it returns, even by an exception: the sink stays alive.
    struct Leave {
        LogSinkState &s;
        LogWriter *self;
        ~Leave()
        {
            {
                std::lock_guard<std::mutex> hold(s.lock);
                LogWriter **w = &s.writers;
                while (*w != self)
                    w = &(*w)->next;
                *w = self->next;
            }
            s.left.notify_all();
        }
    } leave{s, &self};
    self.sink->Write(text, -1, false);
}
