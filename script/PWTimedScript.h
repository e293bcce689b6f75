// A script text in which time stamps (minutes and seconds, as in 1:30 or
// 0:05.5) mark when each following piece is due; the pieces are handed out
// one by one as a clock reaches their times.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "framework/core/PWTimer.h"

class PWCommandInterpreter;

class PWTimedScript : public PWObject {
public:
    PWTimedScript() = default;
    PWTimedScript(const PWTimedScript &) = delete;
    PWTimedScript &operator=(const PWTimedScript &) = delete;
    ~PWTimedScript() override;

    // Preprocesses the text with the interpreter; a text that fails to
    // preprocess leaves nothing to run. The object is no longer finished.
    void SetText(const PWString &text, PWCommandInterpreter *interpreter);
    // Restarts the clock and the scan at the given time; the first piece is
    // due at once.
    void Start(int32_t nowMs);
    // False when finished or while the next piece is not yet due; otherwise
    // hands out that piece and arms the time of the one after it.
    bool Poll(int32_t nowMs, PWString *out);
    // The text from the scan position up to the next time stamp (the stamp
    // itself is skipped); the rest of the text, finishing the object, when
    // no stamp follows.
    void NextSegment(PWString *out);

    void Finish() { fFinished = true; }
    bool IsFinished() const { return fFinished; }
    int32_t NextTime() const { return fNextTime; }
    int32_t ScanPosition() const { return fScan; }
    const PWString &Text() const { return fText; }

private:
    int32_t fNextTime = 0;
    PWTimer fClock;
    PWString fText;
    bool fFinished = true;
    int32_t fScan = 0;
};
