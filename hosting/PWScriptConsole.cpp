/*
 * Collects text from writers and from session replies and pairs into a list of lines under one
 * lock, each line with an expiry stamp, and draws the newest lines that fit onto a DIB image.
 * Write splits text into lines and stamps them, ExpireLines later drops the oldest expired ones
 * and RefreshLines renews every stamp, while GetExtent and Draw read the same list under the lock.
 * SendText and OnReply keep the count of replies still owed on channel '+'.
 */
#include "hosting/PWScriptConsole.h"

#include <string.h>

#include "framework/core/PWRect.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWFont.h"

// Each line lives 20 seconds unless changed, and the console is set as the log sink from
// construction on.
PWScriptConsole::PWScriptConsole(PWTimer *clock, void *replyContext, PWVisualCallback replyCallback)
    : fLineLife(20), fClock(clock), fVisible(1), fShowNames(0), fReplyContext(replyContext),
      fReplyCallback(replyCallback), fPending(0)
{
    PWSetLogSink(this);
}

PWScriptConsole::~PWScriptConsole()
{
    // Before anything a writer on another thread would use is gone.
    PWRemoveLogSink(this);
}

int PWScriptConsole::Write(const char *text, int length, bool flush)
{
    // Null text writes nothing, a negative length runs to the text's NUL, and a given length is
    // cut at the first NUL inside it.
    if (!text) {
        length = 0;
    } else if (length < 0) {
        length = (int)strlen(text);
    } else if (const void *nul = memchr(text, 0, (size_t)length)) {
        length = (int)(static_cast<const char *>(nul) - text);
    }
    fLock.Lock(kPWWaitForever);
    // The line list is 1-based and is never empty past this point, so the loop always has a last
    // line to append to.
    if (fLines.Count() == 0)
        fLines.Add("", 0);
    // The stamp is the clock's time plus the life times 1000, added as unsigned so that a large
    // clock value wraps instead of overflowing.
    const int32_t expiry = (int32_t)((uint32_t)Now() + (uint32_t)fLineLife * 1000u);
    int p = 0;
    // Example: "a\r\nb" appends "a", starts a line at the CR and another at the LF, then appends
    // "b", leaving the lines "a", "" and "b".
    while (p < length) {
        int end = p;
        while (end < length && text[end] != '\r' && text[end] != '\n')
            end++;
        const int32_t current = fLines.Count();
        fLines.Get(current)->Append(text + p, end - p);
        *fExpiry.At(current - 1) = expiry;
        if (end == length)
            break;
        fLines.Add("", 0);
        p = end + 1;
    }
    // Flushing starts an empty line, so the next Write does not continue this one.
    if (flush)
        fLines.Add("", 0);
    // Only a non-empty write marks the console changed.
    if (length > 0)
        Changed();
    fLock.Unlock();
    return 0;
}

int PWScriptConsole::GetExtent(PWRect *extent)
{
    fLock.Lock(kPWWaitForever);
    const int32_t n = fLines.Count();
    int32_t widest = 0;
    for (int32_t i = 1; i <= n; i++) {
        if (fLines.Get(i)->Length() > widest)
            widest = fLines.Get(i)->Length();
    }
    fLock.Unlock();
    // The width allows 7 pixels per character of the longest line: 3 lines whose longest has 10
    // characters give {0, 0, 74, 39}.
    if (n > 0 && widest > 0)
        *extent = PWRect{0, 0, 7 * widest + 4, kRowHeight * n + 3};
    else
        *extent = PWRect{0, 0, 0, 0};
    return 0;
}

int PWScriptConsole::Draw(PWImage *image, PWRect *area)
{
    PWDIBImage *dib = dynamic_cast<PWDIBImage *>(image);
    if (!fVisible || !dib || !fLock.Lock(kPWWaitForever))
        return 0;
    const int32_t n = fLines.Count();
    if (n == 0) {
        fLock.Unlock();
        return 0;
    }
    dib->SelectDefaultFont();
    const int32_t rows = dib->GetPixMap()->height / kRowHeight;
    const int32_t first = rows < n ? n - rows + 1 : 1;
    int32_t widest = 0;
    for (int32_t i = first; i <= n; i++) {
        const PWString *line = fLines.Get(i);
        PWTextRequest request = {line, 4, 3 + kRowHeight * (i - first), kPWTextBlend | kPWTextLeft,
                                 nullptr, nullptr, nullptr};
        dib->DrawString(request);
        if (area) {
            int32_t width = 0, height = 0;
            dib->MeasureString(*line, &width, &height);
            if (width > widest)
                widest = width;
        }
    }
    // The area grows to cover the drawn rows, with widths measured in pixels here rather than
    // estimated per character as in GetExtent.
    if (area) {
        const PWRect drawn = {0, 0, widest + 6, kRowHeight * (n - first + 1)};
        PWRect joined;
        PWUnionRects(area, &drawn, &joined);
        *area = joined;
    }
    fLock.Unlock();
    return 0;
}

bool PWScriptConsole::ExpireLines()
{
    // A flood of lines costs the lock one pass over the expiry times and one
    // shift of the rest; the expired strings are deleted after it is released
    // (when this array goes), so the console keeps answering meanwhile.
    PWOwningPtrArray expired;
    fLock.Lock(kPWWaitForever);
    const int32_t now = Now();
    const int32_t count = fLines.Count();
    int32_t n = 0;
    // Counts a run of expired lines from the front; the bound stops before the last line, so the
    // line that Write appends to is never removed.
    while (n + 1 < count && fExpiry.Get(n + 1) < now)
        n++;
    if (n > 0) {
        fLines.RemoveRange(1, n, &expired);
        fExpiry.RemoveRange(1, n);
        Changed(n);
    }
    fLock.Unlock();
    return n > 0;
}

void PWScriptConsole::RefreshLines()
{
    fLock.Lock(kPWWaitForever);
    // Every stamp gets the same expiry, computed as in Write.
    const int32_t expiry = (int32_t)((uint32_t)Now() + (uint32_t)fLineLife * 1000u);
    for (int32_t i = 0; i < fExpiry.Count(); i++)
        *fExpiry.At(i) = expiry;
    fLock.Unlock();
}

bool PWScriptConsole::SetVisible(bool visible)
{
    // Changed runs only when the flag really changes, and before it flips.
    if ((fVisible != 0) != visible) {
        Changed();
        fVisible = visible ? 1 : 0;
    }
    return visible;
}

PWErrorCode PWScriptConsole::SendText(const char *text, int32_t length, uint8_t channel, const uint8_t *tag,
                                      uint32_t *outNumber)
{
    uint32_t local = 0;
    const bool counted = channel == '+';
    // Counted before it goes: its reply may come back inside the send.
    if (counted) {
        fPending++;
        // A counted text always gives the base a place for its number, even when the caller wants
        // none.
        if (!outNumber)
            outNumber = &local;
    }
    const PWErrorCode result = PWSession::SendText(text, length, channel, tag, outNumber);
    // A refused text gets no reply.
    if (counted && result != 0)
        fPending--;
    return result;
}

PWErrorCode PWScriptConsole::OnReply(const PWSessionBytes &text, uint8_t channel, const uint8_t *, uint32_t number)
{
    // Every reply is printed; only replies on '*' also go to the host callback, with the number as
    // its first argument and a copy of the bytes as its second, and the callback's result is
    // returned.
    if (channel == '+')
        fPending--;
    const int written = Write(text.data, text.length, false);
    if (channel != '*')
        return written;
    if (!fReplyCallback)
        return 0;
    PWSessionBytes reply = text;
    return fReplyCallback(fReplyContext, kPWConsoleReply, reinterpret_cast<void *>((uintptr_t)number), &reply);
}

PWErrorCode PWScriptConsole::OnPair(const PWSessionPairRecord &pair, uint8_t)
{
    // Ids 256 and 270 print only while names are shown; an unlisted id such as 7 with value "x"
    // prints "[7] x" and ends the line.
    switch (pair.id) {
    case 99:
        WriteSpan(pair.value, pair.valueLength);
        break;
    case 100:
        WriteSpanAndFlush(pair.value, pair.valueLength);
        break;
    case 256:
        if (fShowNames) {
            WriteSpan(pair.key, pair.keyLength);
            WriteSpan("=", 1);
            WriteSpanAndFlush(pair.value, pair.valueLength);
        }
        break;
    case 270:
        // Up to its NUL, but never past the key's bytes.
        if (fShowNames)
            WriteSpanAndFlush(pair.key, (int)strnlen(pair.key, (size_t)pair.keyLength));
        break;
    case 101: case 250: case 253: case 254: case 255: case 268: case 269:
        break;
    default:
        fScratch = "[";
        fScratch.AppendInt64(pair.id);
        fScratch.Append("] ");
        Write(&fScratch);
        WriteSpanAndFlush(pair.value, pair.valueLength);
        break;
    }
    return 0;
}
