// The abstract destination of human-readable text (the script console is
// one), and the one process-wide sink that the log writes to.
#pragma once

#include <stdint.h>

#include "framework/core/PWString.h"

class PWImage;
struct PWRect;

class PWTextSink {
public:
    PWTextSink() = default;
    virtual ~PWTextSink();

    // No sink in the system answers true.
    virtual bool IsInteractive() const;
    // Draws the sink's current text into the image and reports the area it
    // covers; the default has nothing to draw (kPWErrUnimplemented).
    virtual int Draw(PWImage *image, PWRect *area);
    // The pixel size of that text (kPWErrUnimplemented by default).
    virtual int GetExtent(PWRect *extent);
    // length -1: up to the NUL. A null text with the flush flag only flushes.
    // (A subclass brings the other Write form back with using PWTextSink::Write.)
    virtual int Write(const char *text, int length, bool flush) = 0;

    int WriteText(const char *text) { return Write(text, -1, false); }
    // A null string writes nothing.
    int Write(const PWString *string);
    // A null string only flushes.
    int WriteAndFlush(const PWString *string);
    int Flush() { return Write(nullptr, 0, true); }
    int WriteSpan(const char *text, int length) { return Write(text, length, false); }
    int WriteTextAndFlush(const char *text) { return Write(text, -1, true); }
    int WriteSpanAndFlush(const char *text, int length) { return Write(text, length, true); }
    // Formatted text of any length, written without flushing.
    int Printf(const char *format, ...) PW_PRINTF_FORMAT(2, 3);

    // Raised by one whenever the text a sink draws changes; a port redraws a
    // console overlay only when the stamp differs from the one it showed.
    int32_t ChangeStamp() const { return fChangeStamp; }

protected:
    // Raised once for each of that many changes (wrapping, as a stamp may).
    void Changed(int32_t times = 1) { fChangeStamp = (int32_t)((uint32_t)fChangeStamp + (uint32_t)times); }

private:
    int32_t fChangeStamp = 1;
};

// The sink that the log's flag 4 writes to: null by default; the script
// console registers itself when created. Other threads may be writing to a
// sink while it is replaced: PWSetLogSink and PWRemoveLogSink return only
// once no other thread is inside the old sink's Write, so that the caller
// may delete it. Called from inside that sink's own Write (reached through
// the log), they replace it and return at once, without that wait: other
// writers may be waiting for this one. The sink stays in use until they have
// all left; its destructor's PWRemoveLogSink waits for them. A Write that
// replaces another sink waits for that sink's writers as any caller does, so
// they must not in turn wait for it. A sink that writers may reach calls
// PWRemoveLogSink first thing in its own destructor (the base destructor
// also does, but by then the derived parts a writer would use are gone).
void PWSetLogSink(PWTextSink *sink);
// Clears the registration when it is this sink, and waits as above.
void PWRemoveLogSink(PWTextSink *sink);
PWTextSink *PWGetLogSink();
// Writes NUL-terminated text to the registered sink, when there is one; the
// sink is kept from going away until the write returns.
void PWWriteToLogSink(const char *text);
