/*
 * Plays out a preprocessed script piece by piece over time: the text is split at duration markers,
 * and each Poll that finds the clock has reached the last marker's time hands back the next piece.
 * Start rewinds the clock and the scan position fScan; SetText replaces the text and clears
 * fFinished but leaves fScan where it is. Once the text is used up, fFinished makes Poll return
 * false.
 */
#include "script/PWTimedScript.h"

#include "framework/core/PWDateTime.h"
#include "script/PWCommandInterpreter.h"

PWTimedScript::~PWTimedScript() = default;

void PWTimedScript::SetText(const PWString &text, PWCommandInterpreter *interpreter)
{
    // A missing interpreter or failed preprocessing leaves the text empty, so after Start the
    // first due poll returns an empty piece and finishes.
    if (!interpreter || !interpreter->Preprocess(text, &fText))
        fText.Clear();
    fFinished = false;
}

void PWTimedScript::Start(int32_t nowMs)
{
    fClock.Reset();
    fClock.Tick(nowMs);
    // A jump of ten seconds or more (a paused or stepped clock) counts as no
    // time at all, so that a late poll does not release every piece at once.
    fClock.SetMaxStep(10000);
    fClock.SetFallbackStep(0);
    // With fNextTime 0, the first piece is due as soon as the accumulated time reaches 0.
    fNextTime = 0;
    fFinished = false;
    fScan = 0;
}

bool PWTimedScript::Poll(int32_t nowMs, PWString *out)
{
    if (fFinished)
        return false;
    fClock.Tick(nowMs);
    // Nothing is handed out until the time parsed from the previous marker has accumulated.
    if (fClock.Accumulated() < fNextTime)
        return false;
    NextSegment(out);
    return true;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void PWTimedScript::NextSegment(PWString *out)
{
    out->Clear(400);
    const char *text = fText.Text();
    const int32_t length = fText.Length();
    int32_t depth = 0;
    bool quoted = false;
    // Quoted strings and parenthesised text are skipped, so a colon inside them never splits.
    for (int32_t i = fScan; i < length; i++) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && text[i - 1] != '\\')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            depth--;
        } else if (c == ':' && depth == 0 && i > 0 && length - i > 2 && IsDigit(text[i - 1]) &&
                   IsDigit(text[i + 1]) && IsDigit(text[i + 2])) {
            int32_t start = i - 1;
            while (start > fScan && IsDigit(text[start - 1]))
                start--;
            int32_t end = i + 1;
            while (end < length && (IsDigit(text[end]) || text[end] == '.' || text[end] == ':'))
                end++;
            // The piece is the text before the marker's first digit; the marker itself is consumed
            // and not output.
            out->Append(text + fScan, start - fScan);
            fNextTime = ParseDuration(text + start, end - start);
            fScan = end;
            return;
        }
    }
    if (fScan < length)
        out->Append(text + fScan, length - fScan);
    fScan = length;
    fFinished = true;
}
