#include "script/PWScriptPreprocessor.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWTextHelpers.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptTokenizer.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return (unsigned char)c <= 32; }
bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Text built by many small appends (emitted lines, substituted macro
// bodies): the block doubles when full, so that appending stays linear.
class TextSink {
public:
    TextSink() : fData(nullptr), fLength(0), fCapacity(0) {}
    TextSink(const TextSink &) = delete;
    TextSink &operator=(const TextSink &) = delete;
    ~TextSink() { free(fData); }

    // False when memory runs out (nothing is then appended).
    bool Append(const char *text, int64_t length)
    {
        if (length <= 0)
            return true;
        if (fLength + length >= fCapacity && !Grow(fLength + length))
            return false;
        memcpy(fData + fLength, text, (size_t)length);
        fLength += length;
        return true;
    }
    // A line and the CR that ends it.
    bool AppendLine(const char *text, int64_t length)
    {
        if (fLength + length + 1 >= fCapacity && !Grow(fLength + length + 1))
            return false;
        memcpy(fData + fLength, text, (size_t)length);
        fLength += length;
        fData[fLength++] = '\r';
        return true;
    }
    const char *Text() const { return fData ? fData : ""; }
    // Writes a NUL after the text (there is always room for it).
    void Terminate()
    {
        if (fData)
            fData[fLength] = 0;
    }
    int64_t Length() const { return fLength; }
    void Truncate(int64_t length)
    {
        if (length < fLength)
            fLength = length;
    }

private:
    bool Grow(int64_t needed)
    {
        const int64_t capacity = needed * 2 + 256;
        if (capacity > INT32_MAX)
            return false;
        char *data = static_cast<char *>(realloc(fData, (size_t)capacity));
        if (!data)
            return false;
        fData = data;
        fCapacity = capacity;
        return true;
    }

    char *fData;
    int64_t fLength;
    int64_t fCapacity;
};

// ---- #if expressions: four left-associative levels, then operands ----

class Condition {
public:
    Condition(const char *text, int32_t length) : fText(text), fLength(length), fAt(0), fDepth(0) {}

    int32_t Parse() { return Level(1); }

private:
    enum Op { kNone, kAnd, kOr, kBitAnd, kBitOr, kEq, kNe, kLt, kLe, kGt, kGe, kAdd, kSub, kMul, kDiv, kRem };

    char Peek(int32_t ahead = 0) const { return fAt + ahead < fLength ? fText[fAt + ahead] : 0; }

    void SkipBlanks()
    {
        while (fAt < fLength && IsBlank(fText[fAt]))
            ++fAt;
    }

    // Operators are looked for past blanks and quoted parts.
    void SkipToOperator()
    {
        for (;;) {
            SkipBlanks();
            if (Peek() != '"' && Peek() != '\'')
                return;
            fAt = PWScriptClosingQuote(fText, fAt, fLength) + 1;
        }
    }

    Op MatchOperator(int level)
    {
        SkipToOperator();
        const char a = Peek(), b = Peek(1);
        Op op = kNone;
        int32_t width = 1;
        switch (level) {
        case 1:
            if (a == '&' && b == '&') op = kAnd, width = 2;
            else if (a == '|' && b == '|') op = kOr, width = 2;
            else if (a == '&') op = kBitAnd;
            else if (a == '|') op = kBitOr;
            break;
        case 2:
            if (a == '=' && b == '=') op = kEq, width = 2;
            else if (a == '!' && b == '=') op = kNe, width = 2;
            else if (a == '<' && b == '=') op = kLe, width = 2;
            else if (a == '>' && b == '=') op = kGe, width = 2;
            else if (a == '<') op = kLt;
            else if (a == '>') op = kGt;
            break;
        case 3:
            if (a == '+') op = kAdd;
            else if (a == '-') op = kSub;
            break;
        default:
            if (a == '*') op = kMul;
            else if (a == '/') op = kDiv;
            else if (a == '%') op = kRem;
            break;
        }
        if (op != kNone)
            fAt += width;
        return op;
    }

    static int32_t Apply(Op op, int32_t l, int32_t r)
    {
        // Wrapping 32-bit arithmetic; the quotient of 0 and of INT_MIN / -1
        // has no value and reads as 0.
        switch (op) {
        case kAnd: return (l != 0 && r != 0) ? 1 : 0;
        case kOr: return (l != 0 || r != 0) ? 1 : 0;
        case kBitAnd: return l & r;
        case kBitOr: return l | r;
        case kEq: return l == r;
        case kNe: return l != r;
        case kLt: return l < r;
        case kLe: return l <= r;
        case kGt: return l > r;
        case kGe: return l >= r;
        case kAdd: return (int32_t)((uint32_t)l + (uint32_t)r);
        case kSub: return (int32_t)((uint32_t)l - (uint32_t)r);
        case kMul: return (int32_t)((uint32_t)l * (uint32_t)r);
        case kDiv: return (r == 0 || (l == INT32_MIN && r == -1)) ? 0 : l / r;
        case kRem: return (r == 0 || (l == INT32_MIN && r == -1)) ? 0 : l % r;
        default: return 0;
        }
    }

    int32_t Level(int level)
    {
        if (level > 4)
            return Operand();
        int32_t value = Level(level + 1);
        for (;;) {
            const Op op = MatchOperator(level);
            if (op == kNone)
                return value;
            value = Apply(op, value, Level(level + 1));
        }
    }

    int32_t Number()
    {
        const int32_t start = fAt;
        if (Peek() == '-')
            ++fAt;
        if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            fAt += 2;
            while (fAt < fLength && PWHexDigitValue((unsigned char)fText[fAt]) >= 0)
                ++fAt;
        } else {
            while (fAt < fLength && fText[fAt] >= '0' && fText[fAt] <= '9')
                ++fAt;
        }
        return PWTextToInt(fText + start, fAt - start);
    }

    int32_t Operand()
    {
        SkipBlanks();
        if (fDepth >= PWScriptPreprocessor::kMaxExpressionDepth) {
            fAt = fLength;  // too deep to mean anything: the rest reads as 0
            return 0;
        }
        const char c = Peek();
        int32_t value = 0;
        ++fDepth;
        if (c == '(') {
            ++fAt;
            value = Level(1);
            SkipBlanks();
            if (Peek() == ')')
                ++fAt;
        } else if (c == '!') {
            ++fAt;
            value = Operand() == 0 ? 1 : 0;
        } else if (c == '-' && Peek(1) >= '0' && Peek(1) <= '9') {
            value = Number();
        } else if (c == '-') {
            ++fAt;
            value = (int32_t)(0u - (uint32_t)Operand());
        } else if (c >= '0' && c <= '9') {
            value = Number();
        } else if (IsIdentifierStart(c)) {
            while (fAt < fLength && PWIsWordChar((unsigned char)fText[fAt]))
                ++fAt;
        } else if (c == '"' || c == '\'') {
            fAt = PWScriptClosingQuote(fText, fAt, fLength) + 1;
        }
        --fDepth;
        return value;
    }

    const char *fText;
    int32_t fLength;
    int32_t fAt;
    int32_t fDepth;
};

enum Directive { kUnknown, kDefine, kInclude, kUndef, kIf, kIfdef, kIfndef, kElif, kElse, kEndif };

// By the word's first four bytes, or the whole word when it is shorter.
Directive DirectiveOf(const char *word, int32_t length)
{
    static const struct {
        const char *name;
        Directive directive;
    } kDirectives[] = {{"define", kDefine}, {"include", kInclude}, {"undef", kUndef}, {"if", kIf},
                       {"ifdef", kIfdef},   {"ifndef", kIfndef},   {"elif", kElif},   {"else", kElse},
                       {"endif", kEndif}};
    const int32_t key = length < 4 ? length : 4;
    for (const auto &d : kDirectives) {
        const int32_t n = (int32_t)strlen(d.name);
        if ((n < 4 ? n : 4) == key && memcmp(d.name, word, (size_t)key) == 0)
            return d.directive;
    }
    return kUnknown;
}

// Condition states.
constexpr int32_t kSkipping = 1;
constexpr int32_t kActive = 2;
constexpr int32_t kDone = 3;

}  // namespace

// ---- where output bytes came from ----

void PWScriptOffsetMap::Add(int32_t out, int32_t file, int32_t at, bool linear)
{
    // A later run from the same output position on replaces the earlier.
    while (!fRuns.empty() && fRuns.back().out >= out)
        fRuns.pop_back();
    if (!fRuns.empty()) {
        const Run &last = fRuns.back();
        if (linear && last.linear && last.file == file && last.at + (out - last.out) == at)
            return;
    }
    fRuns.push_back({out, file, at, linear});
}

int32_t PWScriptOffsetMap::Find(int32_t position, int32_t *file, int32_t *end) const
{
    const auto next = std::upper_bound(fRuns.begin(), fRuns.end(), position,
                                       [](int32_t p, const Run &run) { return p < run.out; });
    if (end)
        *end = next == fRuns.end() ? INT32_MAX : next->out;
    if (next == fRuns.begin()) {
        *file = 0;
        return position;
    }
    const Run &run = *(next - 1);
    *file = run.file;
    return run.linear ? run.at + (position - run.out) : run.at;
}

void PWScriptOffsetMap::ReplacePrefix(int32_t end, int32_t length, int32_t file)
{
    PWScriptOffsetMap replaced;
    replaced.Add(0, file, 0);
    int32_t restFile = 0;
    const int32_t restAt = Find(end, &restFile);
    replaced.Add(length, restFile, restAt);
    for (const Run &run : fRuns)
        if (run.out > end)
            replaced.Add(run.out - end + length, run.file, run.at, run.linear);
    fRuns.swap(replaced.fRuns);
}

int32_t PWScriptSourceMap::AddFile(const PWString &name, const PWString &text)
{
    fFiles.emplace_back();
    fFiles.back().name = name;
    fFiles.back().text = text;
    return FileCount() - 1;
}

int32_t PWScriptSourceMap::FromStripped(int32_t file, int32_t position) const
{
    const File *f = FileAt(file);
    int32_t ignored = 0;
    return f ? f->stripped.Find(position, &ignored) : position;
}

int32_t PWScriptSourceMap::FromOutput(int32_t position, int32_t *file) const
{
    int32_t ignored = 0;
    const int32_t at = emitted.Find(normalised.Find(position, &ignored), file);
    return FromStripped(*file, at);
}

// ---- comment stripping ----

namespace {

// Bytes a scanning loop stops at. NUL is always one: the texts scanned
// are strings, whose terminating NUL then ends the loop without a bounds test.
struct StopBytes {
    bool stop[256];
};

constexpr StopBytes MakeStops(const char *bytes)
{
    StopBytes stops{};
    stops.stop[0] = true;
    for (; *bytes; ++bytes)
        stops.stop[(unsigned char)*bytes] = true;
    return stops;
}

// What comment stripping must look at outside quotes.
constexpr StopBytes kStripStops = MakeStops("\\\"'/");
// What ends or may extend a line: line ends and quotes.
constexpr StopBytes kLineStops = MakeStops("\r\n\"'");

}  // namespace

namespace {

bool StripComments(const PWString &input, PWString *output, PWScriptMessageList *messages, PWScriptOffsetMap *offsets)
{
    const char *in = input.Text();
    const int32_t n = input.Length();
    output->Clear(n + 1);
    if (offsets)
        offsets->Clear();
    int32_t copyFrom = 0;
    // An output short of what was copied into it is a lost text, not an
    // empty program: it fails the stripping.
    bool lost = false;
    const auto flush = [&](int32_t upto) {
        if (offsets && upto > copyFrom)
            offsets->Add(output->Length(), 0, copyFrom);
        const int32_t before = output->Length();
        output->Append(in + copyFrom, upto - copyFrom);
        if (upto > copyFrom && output->Length() != before + (upto - copyFrom))
            lost = true;
        copyFrom = upto;
    };
    const auto fail = [&]() {
        if (messages)
            messages->AddAllocationFailure();
        return false;
    };
    char quote = 0;
    int32_t quoteAt = 0;
    int32_t afterRemoval = 0;
    int32_t i = 0;
    // Editors may start a UTF-8 file with a byte-order mark; it is no text.
    if (n >= 3 && memcmp(in, "\xEF\xBB\xBF", 3) == 0)
        i = copyFrom = afterRemoval = 3;
    while (i < n) {
        if (lost)
            return fail();
        // Most bytes end nothing: they are passed over in a tight loop.
        if (!quote) {
            while (!kStripStops.stop[(unsigned char)in[i]])
                ++i;
            if (i >= n)
                break;
        }
        const char c = in[i];
        if (c == 0) {
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= n) {
                flush(i);
                copyFrom = n;  // a backslash at the very end is dropped
                break;
            }
            const char d = in[i + 1];
            if (IsLineEnd(d)) {
                // A line continuation, inside quotes too: CR, LF, CR LF or LF CR.
                flush(i);
                int32_t j = i + 2;
                if (j < n && IsLineEnd(in[j]) && in[j] != d)
                    ++j;
                i = copyFrom = j;
                continue;
            }
            // A double backslash stays and escapes nothing; inside quotes a
            // backslash keeps the next byte from closing them.
            i += (d == '\\' || quote) ? 2 : 1;
            continue;
        }
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (quote == '\'' && IsLineEnd(c)) {
                flush(i);
                if (messages)
                    messages->Add(8, quoteAt, 1);
                return false;
            }
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            quoteAt = i++;
            continue;
        }
        if (c == '/' && i + 1 < n && in[i + 1] == '/') {
            flush(i);
            int32_t j = i + 2;
            while (j < n && !IsLineEnd(in[j]))
                ++j;
            i = copyFrom = afterRemoval = j;
            continue;
        }
        if (c == '/' && i + 1 < n && in[i + 1] == '*') {
            flush(i);
            // From the opening star on: "/*/" is a whole comment.
            int32_t j = i + 1;
            while (j + 1 < n && !(in[j] == '*' && in[j + 1] == '/'))
                ++j;
            if (j + 1 >= n) {
                // Up to the unclosed opening, so that it can be shown too.
                if (messages)
                    messages->Add(6, afterRemoval, i + 2 - afterRemoval);
                return false;
            }
            i = copyFrom = afterRemoval = j + 2;
            continue;
        }
        ++i;
    }
    flush(copyFrom > n ? copyFrom : n);
    if (lost)
        return fail();
    // The end of the output is the end of the input, past a last comment too.
    if (offsets)
        offsets->Add(output->Length(), 0, n);
    if (quote) {
        if (messages)
            messages->Add(quote == '"' ? 7 : 8, quoteAt, 1);
        return false;
    }
    return true;
}

}  // namespace

bool PWScriptStripComments(const PWString &input, PWString *output, PWScriptMessageList *messages,
                           PWScriptOffsetMap *offsets)
{
    // The offset map grows with a throwing container.
    try {
        return StripComments(input, output, messages, offsets);
    } catch (const std::bad_alloc &) {
        if (messages)
            messages->AddAllocationFailure();
        return false;
    }
}

// ---- the preprocessor ----

// One call of Process: the working text, the condition stack and the
// emitted lines.
class PWScriptPreprocessor::Run {
public:
    Run(PWScriptPreprocessor *owner, PWScriptMessageList *messages, PWScriptIncludeLoader *loader,
        PWScriptSourceMap *map)
        : fOwner(owner), fMessages(messages), fLoader(loader), fMap(map), fInputLength(0), fOverflow(false),
          fOutOfMemory(false), fLoadedBytes(0), fIncludes(0)
    {
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    ~Run()
    {
        while (fIncludeEnds.Count() > 0)
            CloseInclude();
    }

    void Process(const PWString &input)
    {
        memset(fInitials, 0, sizeof fInitials);
        PWHashCursor cursor;
        void *value = nullptr;
        for (bool more = fOwner->fMacros.Iterate(&cursor, &value, true); more;
             more = fOwner->fMacros.Iterate(&cursor, &value, false)) {
            const PWString *name = static_cast<const PWString *>(cursor.node->key);
            if (name && name->Length() > 0)
                fInitials[(unsigned char)(*name)[0]] = 1;
        }
        fWorking = input;
        fInputLength = input.Length();
        if (fMap) {
            if (fMap->FileCount() == 0)
                fMap->AddFile(PWString(), input);
            fMap->emitted.Clear();
            fWorkingMap.Add(0, 0, 0);
        }
        int32_t pos = 0;
        for (;;) {
            const char *w = fWorking.Text();
            const int32_t n = fWorking.Length();
            while (pos < n && IsBlank(w[pos]))
                ++pos;
            while (fIncludeEnds.Count() > 0 && pos >= fIncludeEnds.Get(fIncludeEnds.Count()))
                CloseInclude();
            if (pos >= n)
                break;
            const int32_t lineStart = pos;
            for (;;) {
                while (!kLineStops.stop[(unsigned char)w[pos]])
                    ++pos;
                if (pos >= n || IsLineEnd(w[pos]))
                    break;
                if (w[pos] == 0) {
                    ++pos;
                    continue;
                }
                pos = PWScriptClosingQuote(w, pos, n);
                if (pos < n)
                    ++pos;
            }
            if (w[lineStart] == '#') {
                if (Directive(lineStart, pos))
                    pos = 0;  // an include replaced what came before: scan it next
            } else if (IsActive()) {
                if (fOwner->fMacros.Count() == 0) {
                    // The CR stands for the line end at pos.
                    if (fMap)
                        Note(lineStart, pos - lineStart + 1, true);
                    if (!fEmitted.AppendLine(w + lineStart, pos - lineStart))
                        OutOfMemory();
                } else {
                    Substitute(w + lineStart, pos - lineStart, &fEmitted, 0, lineStart);
                    if (fMap)
                        Note(pos, 1, true);
                    if (!fEmitted.Append("\r", 1))
                        OutOfMemory();
                }
            }
            if (fOverflow || fEmitted.Length() > kMaxOutput) {
                if (fOutOfMemory)
                    AddAt(1, lineStart, 1, kPWErrAllocationFailed);
                else
                    AddAt(9, lineStart, 1);
                fEmitted.Truncate(kMaxOutput);
                break;
            }
            if (fMessages->HasErrors())
                break;
        }
    }

    TextSink &Emitted() { return fEmitted; }

private:
    // A message at a position of the working text, placed in the text that
    // holds it: the innermost open include (made the current source for
    // it) or the input. What came before that position is gone from the
    // working text, but each open text's rest is where that text ends.
    void AddAt(int32_t code, int32_t at, int32_t length, PWErrorCode error = 0)
    {
        const int32_t open = fIncludeEnds.Count();
        const PWScriptSourceRecord *source =
            open > 0 ? static_cast<const PWScriptSourceRecord *>(fOpen.Get(open)) : nullptr;
        if (source) {
            at = source->text.Length() - (fIncludeEnds.Get(open) - at);
            fMessages->PushSource(source);
        } else {
            at = fInputLength - (fWorking.Length() - at);
        }
        if (error != 0)
            fMessages->AddFrameworkError(error, at, length);
        else
            fMessages->Add(code, at, length);
        if (source)
            fMessages->PopSource();
    }

    void CloseInclude()
    {
        fIncludeEnds.RemoveAt(fIncludeEnds.Count());
        delete static_cast<PWScriptSourceRecord *>(fOpen.Get(fOpen.Count()));
        fOpen.RemoveLast();
    }

    bool IsActive() const
    {
        if (fConditions.Count() == 0)
            return true;
        for (int32_t k = 1; k <= fConditions.Count(); ++k)
            if (fConditions.Get(k) != kActive)
                return false;
        return true;
    }

    bool IsActiveMacro(const char *name, int32_t length) const
    {
        for (int32_t k = 1; k <= fExpanding.Count(); k += 2)
            if ((int32_t)(intptr_t)fExpanding.Get(k + 1) == length &&
                memcmp(fExpanding.Get(k), name, (size_t)length) == 0)
                return true;
        return false;
    }

    // Appends text with its macros replaced by their bodies, which are
    // expanded in turn; a macro is not expanded again inside its own body.
    // origin is where text starts in the working text, or inside a body
    // (depth above 0) where the outermost macro's name stands.
    void Substitute(const char *text, int32_t length, TextSink *out, int32_t depth, int32_t origin)
    {
        if (fOwner->fMacros.Count() == 0) {
            Emit(out, text, length, depth, origin);
            return;
        }
        int32_t copyFrom = 0, i = 0;
        while (i < length && !fOverflow) {
            const char c = text[i];
            if (c == '"' || c == '\'') {
                i = PWScriptClosingQuote(text, i, length) + 1;
                continue;
            }
            if (!IsIdentifierStart(c)) {
                ++i;
                continue;
            }
            int32_t j = i + 1;
            while (j < length && PWIsWordChar((unsigned char)text[j]))
                ++j;
            // Most words start with no macro's first letter: no lookup for them.
            const PWString *body =
                fInitials[(unsigned char)c] ? fOwner->fMacros.GetByName(text + i, j - i) : nullptr;
            if (body && depth < kMaxMacroDepth && !IsActiveMacro(text + i, j - i)) {
                Emit(out, text + copyFrom, i - copyFrom, depth, depth == 0 ? origin + copyFrom : origin);
                fExpanding.Add(const_cast<char *>(text + i));
                fExpanding.Add((void *)(intptr_t)(j - i));
                // The body is shared, so a redefinition cannot move it under us.
                const PWString keep(*body);
                Substitute(keep.Text(), keep.Length(), out, depth + 1, depth == 0 ? origin + i : origin);
                fExpanding.RemoveLast();
                fExpanding.RemoveLast();
                copyFrom = j;
                if (out->Length() > kMaxOutput)
                    fOverflow = true;
            }
            i = j;
        }
        if (!fOverflow && copyFrom < length)
            Emit(out, text + copyFrom, length - copyFrom, depth, depth == 0 ? origin + copyFrom : origin);
    }

    // Running out of memory ends the run as a too large output does. Text
    // of the working text (depth 0) maps byte for byte, a body to origin.
    void Emit(TextSink *out, const char *text, int32_t length, int32_t depth, int32_t origin)
    {
        if (fMap && out == &fEmitted)
            Note(origin, length, depth == 0);
        if (!out->Append(text, length))
            OutOfMemory();
    }

    // Ends the run: what follows would be built on a text with a hole in it.
    void OutOfMemory()
    {
        fOverflow = true;
        fOutOfMemory = true;
    }

    // Maps the next length emitted bytes to the working text from at on
    // (each byte to at when not linear), through the file each part lies in.
    // Only with a map.
    void Note(int32_t at, int32_t length, bool linear)
    {
        if (length <= 0)
            return;
        int32_t emitted = (int32_t)fEmitted.Length();
        int32_t file = 0, end = 0;
        if (!linear) {
            const int32_t from = fWorkingMap.Find(at, &file);
            fMap->emitted.Add(emitted, file, from, false);
            return;
        }
        // A line may run past the end of an include (a quote left open).
        while (length > 0) {
            const int32_t from = fWorkingMap.Find(at, &file, &end);
            fMap->emitted.Add(emitted, file, from);
            const int32_t part = end - at < length ? end - at : length;
            emitted += part;
            at += part;
            length -= part;
        }
    }

    // Handles the directive line [start, end); true when an include
    // replaced the working text up to it.
    bool Directive(int32_t start, int32_t end)
    {
        const char *w = fWorking.Text();
        int32_t p = start + 1;
        while (p < end && IsBlank(w[p]))
            ++p;
        const int32_t word = p;
        while (p < end && !IsBlank(w[p]))
            ++p;
        const int32_t wordLength = p - word;
        const int32_t restStart = p;
        while (p < end && IsBlank(w[p]))
            ++p;
        const int32_t argument = p;
        while (p < end && !IsBlank(w[p]))
            ++p;
        const int32_t argumentLength = p - argument;
        const int32_t messageAt = word;
        const int32_t messageLength = wordLength > 0 ? wordLength : 1;

        const ::Directive directive = DirectiveOf(w + word, wordLength);
        const bool active = IsActive();
        const int32_t depth = fConditions.Count();
        const int32_t top = depth > 0 ? fConditions.Get(depth) : 0;
        switch (directive) {
        case kDefine:
            if (active && argumentLength > 0) {
                int32_t bodyStart = p, bodyEnd = end;
                while (bodyStart < bodyEnd && IsBlank(w[bodyStart]))
                    ++bodyStart;
                while (bodyEnd > bodyStart && IsBlank(w[bodyEnd - 1]))
                    --bodyEnd;
                const PWString *body =
                    fOwner->fMacros.SetByName(w + argument, argumentLength, w + bodyStart, bodyEnd - bodyStart);
                if (!body || body->Length() != bodyEnd - bodyStart)
                    OutOfMemory();
                fInitials[(unsigned char)w[argument]] = 1;
            }
            return false;
        case kUndef:
            if (active && argumentLength > 0)
                fOwner->fMacros.RemoveByName(w + argument, argumentLength);
            return false;
        case kInclude:
            return active && Include(restStart, end, messageAt, messageLength);
        case kIf:
            Push(Evaluate(restStart, end) ? kActive : kSkipping);
            return false;
        case kIfdef:
        case kIfndef: {
            const bool defined = argumentLength > 0 && fOwner->fMacros.GetByName(w + argument, argumentLength);
            Push(defined == (directive == kIfdef) ? kActive : kSkipping);
            return false;
        }
        case kElif:
        case kElse: {
            int32_t state = top;
            if (top == kActive)
                state = kDone;
            else if (top != kDone)
                state = directive == kElse ? kActive : (Evaluate(restStart, end) ? kActive : kSkipping);
            if (depth == 0)
                Push(state);
            else
                *fConditions.At(depth - 1) = state;
            return false;
        }
        case kEndif:
            if (depth == 0)
                AddAt(13, messageAt, messageLength);
            else
                fConditions.RemoveAt(depth);
            return false;
        default:
            AddAt(12, messageAt, messageLength);
            return false;
        }
    }

    void Push(int32_t state)
    {
        if (!fConditions.Add(state))
            OutOfMemory();
    }

    int32_t Evaluate(int32_t start, int32_t end)
    {
        TextSink expression;
        Substitute(fWorking.Text() + start, end - start, &expression, 0, start);
        return EvaluateCondition(expression.Text(), (int32_t)expression.Length());
    }

    bool Include(int32_t restStart, int32_t end, int32_t messageAt, int32_t messageLength)
    {
        if (!fLoader)
            return false;
        TextSink rest;
        Substitute(fWorking.Text() + restStart, end - restStart, &rest, 0, restStart);
        if (fOverflow)
            return false;  // reported at this line, in the text as it stands
        PWString name;
        const char *open = static_cast<const char *>(memchr(rest.Text(), '"', (size_t)rest.Length()));
        if (open) {
            const int32_t at = (int32_t)(open - rest.Text());
            const int32_t close = PWScriptClosingQuote(rest.Text(), at, (int32_t)rest.Length());
            name.AppendUnescaped(rest.Text() + at + 1, close - at - 1, false);
        }
        if (fIncludeEnds.Count() >= kMaxIncludeDepth) {
            AddAt(1, messageAt, messageLength, kPWErrQuotaExceeded);
            return false;
        }
        // Files that include others twice double the text at each level: the
        // count of includes ends that long before the bytes would.
        if (++fIncludes > kMaxIncludes) {
            AddAt(9, messageAt, messageLength);
            return false;
        }
        PWString loaded;
        int32_t kind = 0;
        PWErrorCode err = fLoader->LoadNested(fIncludeEnds.Count(), name.Text(), name.Length(), &loaded, &kind);
        if (err == 0 && kind != kPWIncludeWithComments && kind != kPWIncludeStripped)
            err = kPWErrInternal;
        if (err != 0) {
            AddAt(1, messageAt, messageLength, err);
            return false;
        }
        PWString text;
        const int32_t file = fMap ? fMap->AddFile(name, loaded) : 0;
        if (kind == kPWIncludeWithComments) {
            PWScriptSourceRecord source;
            source.text = loaded;
            source.name = name;
            fMessages->PushSource(&source);
            const bool stripped =
                PWScriptStripComments(loaded, &text, fMessages, fMap ? &fMap->FileAt(file)->stripped : nullptr);
            fMessages->PopSource();
            if (!stripped)
                return false;
        } else {
            text = loaded;
        }
        // Every byte loaded is scanned: a total past the output limit is refused.
        fLoadedBytes += text.Length();
        if (fLoadedBytes > kMaxOutput) {
            AddAt(9, messageAt, messageLength);
            return false;
        }
        if (text.IsEmpty())
            return false;
        // The include's end and its source go on their stacks together, or neither.
        PWScriptSourceRecord *source = new (std::nothrow) PWScriptSourceRecord;
        if (!source || !fOpen.Add(source)) {
            delete source;
            OutOfMemory();
            return false;
        }
        if (!fIncludeEnds.Add(text.Length())) {
            fOpen.RemoveLast();
            delete source;
            OutOfMemory();
            return false;
        }
        const int32_t shift = text.Length() - end;
        for (int32_t k = 1; k < fIncludeEnds.Count(); ++k)
            *fIncludeEnds.At(k - 1) += shift;
        if (fMap)
            fWorkingMap.ReplacePrefix(end, text.Length(), file);
        source->stage = 2;
        source->text = text;
        source->name = name;
        const int32_t joined = text.Length() + (fWorking.Length() - end);
        text.Append(fWorking.Text() + end, fWorking.Length() - end);
        if (text.Length() != joined) {
            OutOfMemory();
            return false;
        }
        fWorking = text;
        return true;
    }

    PWScriptPreprocessor *fOwner;
    PWScriptMessageList *fMessages;
    PWScriptIncludeLoader *fLoader;
    PWScriptSourceMap *fMap;
    PWString fWorking;
    PWScriptOffsetMap fWorkingMap;  // the working text to the files' comment-free texts
    TextSink fEmitted;
    PWIntList fConditions;
    PWIntList fIncludeEnds;  // where each included text ends, innermost last
    PWPtrArray fOpen;        // the comment-free text of each open include, as a source record
    int32_t fInputLength;
    PWPtrArray fExpanding;   // (name, length) pairs of the macros being expanded
    bool fOverflow;
    bool fOutOfMemory;  // why the run overflowed: memory, not the output limit
    int64_t fLoadedBytes;
    int32_t fIncludes;
    uint8_t fInitials[256];  // first bytes of the macro names
};

namespace {

// How normalising treats a byte outside quotes.
enum : uint8_t { kKeep, kQuote, kLineEnd, kBlank };

struct NormaliseClasses {
    uint8_t of[256];
};

constexpr NormaliseClasses MakeNormaliseClasses()
{
    NormaliseClasses classes{};
    for (int c = 0; c <= 32; ++c)
        classes.of[c] = kBlank;
    classes.of[(unsigned char)'\r'] = kLineEnd;
    classes.of[(unsigned char)'\n'] = kLineEnd;
    classes.of[(unsigned char)'"'] = kQuote;
    classes.of[(unsigned char)'\''] = kQuote;
    return classes;
}

constexpr NormaliseClasses kNormalise = MakeNormaliseClasses();

// The output byte at out stands for the input from from up to to, and what
// follows it continues the input at to.
void NoteSkip(PWScriptOffsetMap *offsets, intptr_t out, intptr_t from, intptr_t to)
{
    if (!offsets)
        return;
    offsets->Add((int32_t)out, 0, (int32_t)from);
    offsets->Add((int32_t)out + 1, 0, (int32_t)to);
}

// Outside quotes, runs of blanks become one space and runs of line ends one
// CR; a string followed, past blanks only, by another of the same quote is
// joined with it. in[n] must be NUL. offsets, when given, receives where each
// output byte lies in the input. False when memory runs out.
bool Normalise(const char *in, int32_t n, PWString *output, PWScriptOffsetMap *offsets)
{
    if (offsets) {
        offsets->Clear();
        offsets->Add(0, 0, 0);
    }
    // Never longer than the input: runs only shrink and joins only drop quotes.
    char *out = output->GetBuffer(n);
    if (!out) {
        output->Clear();
        return false;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in);
    const unsigned char *const end = p + n;
    char *o = out;
    for (;;) {
        // Tokens are short: a byte at a time beats a copy call per run. A
        // lone space before a kept byte stays as it is, in the same loop; the
        // NUL after the text is a blank and ends the run.
        unsigned char c = *p;
        for (;;) {
            if (kNormalise.of[c] == kKeep || (c == ' ' && kNormalise.of[p[1]] == kKeep)) {
                *o++ = (char)c;
                c = *++p;
                continue;
            }
            break;
        }
        if (p >= end)
            break;
        const uint8_t kind = kNormalise.of[c];
        const unsigned char *const run = p;
        if (kind == kBlank) {
            while (p < end && kNormalise.of[*p] == kBlank)
                ++p;
            NoteSkip(offsets, o - out, run - reinterpret_cast<const unsigned char *>(in),
                     p - reinterpret_cast<const unsigned char *>(in));
            *o++ = ' ';
            continue;
        }
        if (kind == kLineEnd) {
            while (p < end && kNormalise.of[*p] == kLineEnd)
                ++p;
            NoteSkip(offsets, o - out, run - reinterpret_cast<const unsigned char *>(in),
                     p - reinterpret_cast<const unsigned char *>(in));
            *o++ = '\r';
            continue;
        }
        // A quoted part, joined with the next one of the same quote.
        *o++ = (char)c;
        int32_t from = (int32_t)(p - reinterpret_cast<const unsigned char *>(in)) + 1;
        for (;;) {
            const int32_t close = PWScriptClosingQuote(in, from - 1, n);
            memcpy(o, in + from, (size_t)(close - from));
            o += close - from;
            if (close >= n) {
                p = end;
                break;
            }
            int32_t next = close + 1;
            while (next < n && IsBlank(in[next]))
                ++next;
            if (next < n && in[next] == (char)c) {
                // The next string's content continues this one's.
                from = next + 1;
                if (offsets)
                    offsets->Add((int32_t)(o - out), 0, from);
                continue;
            }
            *o++ = (char)c;
            p = reinterpret_cast<const unsigned char *>(in) + close + 1;
            break;
        }
    }
    const int32_t used = (int32_t)(o - out);
    output->Chop(n - used);
    return true;
}

}  // namespace

PWScriptPreprocessor::PWScriptPreprocessor() : fMacros(true) {}

PWScriptPreprocessor::~PWScriptPreprocessor() = default;

int32_t PWScriptPreprocessor::EvaluateCondition(const char *text, int length)
{
    length = PWTextLength(text, length);
    return Condition(text, length).Parse();
}

bool PWScriptPreprocessor::Process(const PWString &input, PWString *output, PWScriptMessageList *messages,
                                   PWScriptIncludeLoader *loader, PWScriptSourceMap *map)
{
    PWScriptMessageList scratch;
    if (!messages)
        messages = &scratch;
    const int32_t errorsBefore = messages->ErrorCount();
    const int32_t depth = messages->SourceDepth();
    // Included sources and the offset maps are made with a throwing new.
    try {
        Run run(this, messages, loader, map);
        run.Process(input);
        run.Emitted().Terminate();
        if (!Normalise(run.Emitted().Text(), (int32_t)run.Emitted().Length(), output,
                       map ? &map->normalised : nullptr))
            messages->AddAllocationFailure();
    } catch (const std::bad_alloc &) {
        messages->PopSourcesTo(depth);
        output->Clear();
        messages->AddAllocationFailure();
    }
    return messages->ErrorCount() == errorsBefore;
}
