/*
 * Builds, stores and prints compile messages. A numbered code becomes its table text with $1 and
 * $2 filled in, and gets a severity from a fixed set of warning codes. When a source is on the
 * source stack, the message also gets an excerpt of the line it points into and a caret column.
 * MakeMessage never throws: it falls back to one reserved message, which Replenish refills after
 * every add, so a lack of memory can still be reported. The error count is kept apart from the
 * stored messages, so errors whose message could not be made or stored still count; Append and
 * DropAfter keep that count in step when messages move or are taken back.
 */
#include "script/PWScriptMessages.h"

#include <new>

#include "framework/core/PWTextSink.h"

namespace {

// Indexed by code; code 1 takes its text from the framework error.
const char *const kTexts[kPWScriptLastMessageCode + 1] = {
    "",
    "",
    "Error: internal error",
    "Error: use of unimplemented feature",
    "Error: global variable '$1' not initialized",
    "Error: global variable initialization cannot depend on a global variable.",
    "Error: unterminated comment",
    "Error: unterminated string",
    "Error: unterminated integer constant",
    "Error: Source size exceeds limit",
    "Error: '$1' is an invalid numeral character",
    "Error: unexpected end of file",
    "Error: unknown directive",
    "Error: missing preceding #if/#elif",
    "Error: unsupported inline struct",
    "Error: illegal inline struct",
    "Error: unexpected token",
    "Error: $1 expected",
    "Error: expression syntax error",
    "Error: expression expected",
    "Error: type expected",
    "Error: identifier expected",
    "Error: inline integer expected",
    "Error: label expected",
    "Error: unterminated code block",
    "Error: unterminated expression",
    "Error: unterminated statement",
    "Error: undefined identifier",
    "Link Error: symbol '$1' is multiply defined",
    "Link Error: function '$1' is undefined",
    "Link Error: global variable '$1' is undefined",
    "Link Error: symbol '$1' not found",
    "Error: illegal overloading of global variable or function",
    "Error: illegal type overloading",
    "Error: illegal overloading of built-in function",
    "Error: undefined function '$1'",
    "Error: invocation of function/operator does not match its prototype(s)",
    "Error: ambigous invocation of overloaded function/operator",
    "Error: illegal/unsupported operand type(s) for the specified operator",
    "Error: illegal use of unary operator",
    "Error: illegal use of binary operator",
    "Error: illegal/unsupported implicit type conversion",
    "Error: '$1' not inititalized before being used",
    "Error: function argument must be passed by reference",
    "Error: label '$1' not found",
    "Error: return value expected",
    "Warning: operation has no side effect",
    "Warning: assignment has no side effect",
    "Warning: '$1' is not used in function",
    "Warning: illegal assignment on non lvalue",
    "Warning: possible unwanted assignment",
    "Error: illegal use of 'break'",
    "Error: illegal use of 'continue'",
    "Error: inline value expected",
    "Error: case inline type does match the switch expression type",
    "Error: duplicate case label",
    "Error: illegal typecast",
    "Error: return value expected",
    "Error: illegal return value for void function",
    "Warning: higher-scope variable hidden by local variable declaration",
    "Error: '$1' redeclared",
    "Error: label '$1' redeclared",
    "Warning: converting float to int",
    "Warning: converting int to float",
    "Error: branch offset out of bounds",
    "Error: stack pointer offset out of bounds",
    "Error: program counter out of bounds",
};

// The code's text with each "$1" and "$2" replaced (an absent argument is empty).
void FillText(const char *pattern, const char *first, const char *second, PWString *out)
{
    // A '$' followed by anything but 1 or 2 is copied as it stands; "'$1' redeclared" with first
    // "x" gives "'x' redeclared".
    for (const char *p = pattern; *p; ++p) {
        if (p[0] == '$' && (p[1] == '1' || p[1] == '2')) {
            const char *argument = p[1] == '1' ? first : second;
            if (argument)
                out->Append(argument);
            // Steps over the marker's digit; with the loop's own ++p both bytes of "$1" are
            // consumed.
            ++p;
            continue;
        }
        out->AppendChar(*p);
    }
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The line around position, at most 100 bytes to each side of it.
void MakeExcerpt(const PWScriptSourceRecord *source, PWScriptMessage *message)
{
    const int32_t position = message->position;
    const char *text = source->text.Text();
    const int32_t length = source->text.Length();
    // A position outside the text has no line to show.
    if (position < 0 || position > length)
        return;
    // The window starts 100 bytes before position (0 at least), then moves up to just after the
    // nearest line end inside it: for position 250 with a newline at 230, start becomes 231.
    int32_t start = position - 100 < 0 ? 0 : position - 100;
    for (int32_t i = position - 1; i >= start; --i) {
        if (IsLineEnd(text[i])) {
            start = i + 1;
            break;
        }
    }
    // For position 250 in a 1000-byte text the limit is 351, so the line is cut at the first line
    // end before 351 or at 351 itself; near the text's end the limit is the length.
    const int32_t limit = length - position > 101 ? position + 101 : length;
    int32_t end = position;
    while (end < limit && !IsLineEnd(text[end]))
        ++end;
    // Assign replaces any earlier excerpt, so a message given to this twice shows only the last
    // source.
    message->excerpt.Assign(source->name);
    message->excerpt.Append(": ");
    // The column counts the name and ": " prefix, so it indexes the whole excerpt: name "a.pws" (5
    // bytes) plus 2 plus position - start of 20 gives 27.
    message->caretColumn = message->excerpt.Length() + (position - start);
    message->excerpt.Append(text + start, end - start);
}

}  // namespace

const char *PWScriptMessageText(int32_t code)
{
    // Codes outside 0..66 read as empty text, as do codes 0 and 1, whose entries are empty.
    return code >= 0 && code <= kPWScriptLastMessageCode ? kTexts[code] : "";
}

int32_t PWScriptSeverity(int32_t code)
{
    // Exactly the codes whose table texts begin with "Warning"; every other code, unknown ones
    // too, is an error.
    switch (code) {
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 59:
    case 62:
    case 63:
        return kPWScriptWarning;
    default:
        return kPWScriptError;
    }
}

PWScriptMessageList::PWScriptMessageList() : fErrorCount(0), fReserve(nullptr)
{
    // The null bottom entry makes CurrentSource return null while no source is pushed; Replenish
    // then sets up the reserve before the first message.
    fSources.Add(nullptr);
    Replenish();
}

PWScriptMessageList::~PWScriptMessageList() { delete fReserve; }

void PWScriptMessageList::Replenish()
{
    // A failed new leaves the reserve null; the next Replenish, after each add or clear, tries
    // again.
    if (!fReserve)
        fReserve = new (std::nothrow) PWScriptMessage();
    // The reserve also needs a free slot among the messages.
    if (fMessages.Capacity() <= fMessages.Count())
        fMessages.Reserve(fMessages.Count() + 1);
}

PWScriptMessage *PWScriptMessageList::MakeMessage(int32_t code)
{
    PWScriptMessage *message = new (std::nothrow) PWScriptMessage();
    if (!message && fReserve) {
        // What the message would have said is lost with the memory.
        message = fReserve;
        fReserve = nullptr;
        code = 1;
        message->text.Borrow(GetErrorText(kPWErrAllocationFailed), -1);
    }
    // Null only when both the new and the reserve are gone; the callers then count the error
    // themselves.
    if (message) {
        message->code = code;
        message->severity = PWScriptSeverity(code);
    }
    return message;
}

void PWScriptMessageList::PushSource(const PWScriptSourceRecord *source)
{
    // Only the pointer is kept, so the record must stay alive until popped; the preprocessor
    // pushes a local record and pops it before it goes out of scope.
    fSources.Add(const_cast<PWScriptSourceRecord *>(source));
}

void PWScriptMessageList::PopSource()
{
    // The bottom null entry stays: "no source" is always answerable.
    if (fSources.Count() > 1)
        fSources.RemoveLast();
}

int32_t PWScriptMessageList::AddMessage(PWScriptMessage *message)
{
    const PWScriptSourceRecord *source = CurrentSource();
    // Without a current source the message keeps sourceId 0 and an empty excerpt.
    if (source) {
        message->sourceId = source->stage;
        MakeExcerpt(source, message);
    }
    if (message->severity == kPWScriptError)
        ++fErrorCount;
    if (!fMessages.Add(message))
        delete message;  // counted all the same
    // Runs after every add, so a reserve this message used is replaced at once when memory allows.
    Replenish();
    return 1;
}

int32_t PWScriptMessageList::Add(int32_t code, int32_t position, int32_t length, const char *first,
                                 const char *second)
{
    PWScriptMessage *message = MakeMessage(code);
    // Even with no message the requested code's severity decides whether the count rises, so
    // HasErrors still sees the failure; every path returns 1.
    if (!message) {
        if (PWScriptSeverity(code) == kPWScriptError)
            ++fErrorCount;
        return 1;
    }
    message->position = position;
    message->length = length;
    // After the reserve fallback the code is 1 and the text already says allocation failed, so the
    // requested code's pattern is not filled in.
    if (message->code == code)
        FillText(PWScriptMessageText(code), first, second, &message->text);
    return AddMessage(message);
}

int32_t PWScriptMessageList::AddFrameworkError(PWErrorCode error, int32_t position, int32_t length)
{
    // Code 1 has an empty table entry; the text comes from the framework error below.
    PWScriptMessage *message = MakeMessage(1);
    if (!message) {
        // Code 1 is an error, so a message that cannot be made still raises the count.
        ++fErrorCount;
        return 1;
    }
    message->position = position;
    message->length = length;
    // A message from the reserve already carries the allocation-failure text; only a fresh message
    // gets the requested error's text.
    if (message->text.IsEmpty())
        AppendErrorText(error, &message->text);
    return AddMessage(message);
}

int32_t PWScriptMessageList::AddAllocationFailure(int32_t position)
{
    return AddFrameworkError(kPWErrAllocationFailed, position, 0);
}

int32_t PWScriptMessageList::Count(int32_t mask) const
{
    // Mask 7 counts stored messages only, while mask 1 returns the counter, which also holds
    // errors that never got a stored message; other masks test stored severity bits, so mask 2
    // counts warnings.
    if (mask == 7)
        return fMessages.Count();
    if (mask == 1)
        return fErrorCount;
    int32_t n = 0;
    for (int32_t i = 1; i <= fMessages.Count(); ++i)
        if (Message(i)->severity & mask)
            ++n;
    return n;
}

void PWScriptMessageList::Print(PWTextSink *sink, bool withExcerpt, int32_t severityMask, const char *indent) const
{
    if (!sink)
        return;
    // Messages are 1-based; each passing the mask prints its text and, when asked and present, its
    // excerpt on a second line three spaces further in.
    for (int32_t i = 1; i <= fMessages.Count(); ++i) {
        const PWScriptMessage *message = Message(i);
        if (!(message->severity & severityMask))
            continue;
        PWString line(indent);
        line.Append(message->text);
        sink->WriteAndFlush(&line);
        if (withExcerpt && !message->excerpt.IsEmpty()) {
            line = indent;
            line.Append("   ");
            line.Append(message->excerpt);
            sink->WriteAndFlush(&line);
        }
    }
}

void PWScriptMessageList::Append(PWScriptMessageList *other, bool copy)
{
    if (!other || other == this)
        return;
    // Only the other list's stored errors are counted here, one per message even if its copy
    // fails; its errors without a message stay counted only there.
    if (copy) {
        for (int32_t i = 1; i <= other->fMessages.Count(); ++i) {
            const PWScriptMessage *message = other->Message(i);
            PWScriptMessage *added = new (std::nothrow) PWScriptMessage(*message);
            if (added && !fMessages.Add(added))
                delete added;
            if (message->severity == kPWScriptError)
                ++fErrorCount;
        }
        return;
    }
    // Moved in order until this list cannot grow; the rest stay where they
    // are held, with their errors counted there.
    int32_t moved = 0;
    // Takes from the front, so the order is kept; the first failed Add stops the move.
    while (moved < other->fMessages.Count() && fMessages.Add(other->fMessages.GetObject(moved + 1)))
        ++moved;
    // Taken out without deleting: they belong here now.
    other->fMessages.RemoveRange(1, moved);
    // With 5 errors counted in other, 3 of them stored, and 2 of those moved: this list gains 5 -
    // 1 = 4 and other keeps 1.
    int32_t keptErrors = 0;
    for (int32_t i = 1; i <= other->fMessages.Count(); ++i)
        if (other->Message(i)->severity == kPWScriptError)
            ++keptErrors;
    // Errors counted without a message (memory ran out) go with the move.
    fErrorCount += other->fErrorCount - keptErrors;
    other->fErrorCount = keptErrors;
    // The moves may have filled the array; the reserve needs its free slot again.
    Replenish();
}

void PWScriptMessageList::DropAfter(int32_t count, int32_t errors)
{
    while (fMessages.Count() > count)
        fMessages.RemoveLast();
    // Set as given, not recomputed: pass the ErrorCount saved together with the message count.
    fErrorCount = errors;
}

void PWScriptMessageList::Clear()
{
    fMessages.RemoveAll();
    fErrorCount = 0;
    // Drops every pushed source, then restores the null bottom entry so CurrentSource still
    // answers.
    fSources.RemoveAll();
    fSources.Add(nullptr);
    Replenish();
}
