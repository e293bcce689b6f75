/*
 * Interprets a small script language over pointer-and-length slices of one preprocessed text. Run
 * strips comments, preprocesses the text and hands it to ExecuteStatements, which runs statements
 * ending in ';' and if/else blocks. EvaluateExpression splits each expression at operators by
 * precedence class, EvaluateOperand removes parentheses, and EvaluatePrimary reads literals, unary
 * operators and calls; ApplyBinary, ApplyMath and CallFunction compute the results. PWCommandValue
 * holds none, an integer, a double, owned text or text borrowed from the script, so a borrowed
 * value lives only as long as that text. Each recursive step holds a Nesting, which counts depth
 * in fDepth.
 */
#include "script/PWCommandInterpreter.h"

#include <math.h>
#include <string.h>

#include <new>

#include "framework/core/PWRandom.h"
#include "framework/core/PWTextHelpers.h"

namespace {

// Any byte up to 32 is blank, so tabs, newlines and other control characters all count as blanks.
inline bool IsBlank(char c) { return (unsigned char)c <= 32; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Index just past the string opened by the quote at i (backslash escapes
// skipped), or length when it is not closed.
int SkipQuoted(const char *t, int length, int i)
{
    const char quote = t[i];
    for (++i; i < length; ++i) {
        // The quote that opened the string is the only one that closes it, and a backslash skips
        // the character after it, so an escaped quote stays inside.
        if (t[i] == '\\')
            ++i;
        else if (t[i] == quote)
            return i + 1;
    }
    return length;
}

// Index of the first c at or after i outside strings, or length.
int FindOutsideStrings(const char *t, int length, int i, char c)
{
    while (i < length) {
        if (t[i] == c)
            return i;
        if (t[i] == '"' || t[i] == '\'')
            i = SkipQuoted(t, length, i);
        else
            ++i;
    }
    return length;
}

// Index of the bracket closing the one at open (strings skipped), or length.
int FindClosing(const char *t, int length, int open)
{
    // Depth counts the bracket at open itself, so the match is where depth falls back to 0. For
    // example, "(a(b))" with open 0 returns 5.
    const char opening = t[open], closing = opening == '(' ? ')' : '}';
    int depth = 0;
    for (int i = open; i < length;) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            i = SkipQuoted(t, length, i);
            continue;
        }
        if (c == opening)
            ++depth;
        else if (c == closing && --depth == 0)
            return i;
        ++i;
    }
    return length;
}

// Index of the first position at or after i, outside strings and
// parentheses, where stop(index) holds; length when there is none. An
// unmatched ')' does not open a level below 0.
template <class Stop> int ScanAtDepthZero(const char *t, int length, int i, Stop stop)
{
    // Depth never goes below 0, so a stray ')' does not hide the operators that follow it.
    int depth = 0;
    while (i < length) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            i = SkipQuoted(t, length, i);
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')')
            depth -= depth > 0;
        else if (depth == 0 && stop(i))
            return i;
        ++i;
    }
    return length;
}

void Trim(const char **text, int *length)
{
    const char *t = *text;
    int n = *length;
    while (n > 0 && IsBlank(*t)) {
        ++t;
        --n;
    }
    while (n > 0 && IsBlank(t[n - 1]))
        --n;
    *text = t;
    *length = n;
}

// The class sits in the high 16 bits, and a higher class binds tighter: 1 for logical and bitwise,
// 2 for comparisons, 3 for additive, 4 for multiplicative and shifts, and 5 for '^'.
inline int32_t OperatorClass(int32_t op) { return op >> 16; }

// The binary operator starting at t[i], with its length, or 0.
int32_t OperatorAt(const char *t, int length, int i, int *opLength)
{
    const char c = t[i];
    // Past the end, d is 0, so an operator character at the end of the text reads as a
    // one-character operator.
    const char d = i + 1 < length ? t[i + 1] : 0;
    int32_t cls = 0;
    *opLength = 1;
    switch (c) {
    // A lone '!' or '=' is not a binary operator; the '!' then stays part of a unary operand.
    case '!':
        if (d != '=')
            return 0;
        cls = 2;
        *opLength = 2;
        break;
    case '=':
        if (d != '=')
            return 0;
        cls = 2;
        *opLength = 2;
        break;
    case '%': case '/':
        cls = 4;
        break;
    case '&': case '|':
        cls = 1;
        *opLength = d == c ? 2 : 1;
        break;
    case '*':
        cls = 4;
        *opLength = d == '*' ? 2 : 1;
        break;
    case '+': case '-':
        cls = 3;
        break;
    // A lone '<' is a comparison, '<<' is a shift in the multiplicative class, and '<=' is a
    // comparison.
    case '<': case '>':
        if (d == '=') {
            cls = 2;
            *opLength = 2;
        } else if (d == c) {
            cls = 4;
            *opLength = 2;
        } else {
            cls = 2;
        }
        break;
    case '^':
        cls = 5;
        break;
    default:
        return 0;
    }
    // The result packs the class with the one or two characters, high character first. For
    // example, '<=' gives 2 << 16 | '<' << 8 | '=', the same value as Op(2, '<=') in ApplyBinary.
    const int32_t chars = *opLength == 2 ? ((unsigned char)c << 8 | (unsigned char)d) : (unsigned char)c;
    return cls << 16 | chars;
}

constexpr int32_t Op(int32_t cls, int32_t chars) { return cls << 16 | chars; }

// A number's text: a double when it holds a '.', else an integer (decimal,
// or hexadecimal after an 'x').
void ReadNumber(const char *t, int n, bool negate, PWCommandValue *value)
{
    // Any '.' makes a double, so "1." and ".5" are doubles. The integer path negates in unsigned
    // arithmetic, so it wraps instead of overflowing.
    if (memchr(t, '.', (size_t)n)) {
        const double d = PWTextToDouble(t, n);
        value->SetDouble(negate ? -d : d);
    } else {
        const uint32_t v = (uint32_t)PWTextToInt(t, n);
        value->SetInt((int32_t)(negate ? 0u - v : v));
    }
}

// Letters are packed high byte first to match the multi-character codes in IsMathFunction.
// EvaluatePrimary passes 4 for names of 4 or 5 letters, so "floor" becomes 'floo' and "round"
// becomes 'roun'.
PWCommandMathCode PackName(const char *name, int letters)
{
    uint32_t code = 0;
    for (int i = 0; i < letters; ++i)
        code = code << 8 | (unsigned char)name[i];
    return (PWCommandMathCode)code;
}

bool NameIs(const char *name, int length, const char *expected)
{
    return (size_t)length == strlen(expected) && !memcmp(name, expected, (size_t)length);
}

}  // namespace

// ---------------------------------------------------------------- values

PWCommandValue::~PWCommandValue() = default;

// Only owned text holds a string to clear; every other kind just changes its tag.
void PWCommandValue::SetNone()
{
    if (fKind == kText)
        fString.Clear();
    fKind = kNone;
}

void PWCommandValue::SetInt(int32_t value)
{
    SetNone();
    fKind = kInteger;
    fInt = value;
}

void PWCommandValue::SetDouble(double value)
{
    SetNone();
    fKind = kDouble;
    fDouble = value;
}

void PWCommandValue::SetText(const char *text, int length)
{
    fKind = kText;
    fString.Set(text, length);
}

// Existing owned text is kept so that the caller can append to it, as '+' in ApplyBinary does. Any
// other kind starts from an empty string.
PWString *PWCommandValue::SetOwnedText()
{
    if (fKind != kText) {
        fString.Clear();
        fKind = kText;
    }
    return &fString;
}

// Only the pointer and the length are kept, with fInt reused for the length, so the text must
// outlive the value.
void PWCommandValue::SetBorrowed(const char *text, int length)
{
    SetNone();
    fKind = kBorrowedText;
    fBorrowed = text;
    fInt = length;
}

void PWCommandValue::MoveFrom(PWCommandValue *other)
{
    // Without this guard, SetNone would clear the source before its fields are copied.
    if (other == this)
        return;
    SetNone();
    fKind = other->fKind;
    fBorrowed = other->fBorrowed;
    fInt = other->fInt;
    fDouble = other->fDouble;
    if (fKind == kText)
        fString.Assign(other->fString);
    other->SetNone();
}

// NaN (fDouble != fDouble), text and none all give 0. Doubles saturate at the int32 limits and
// otherwise truncate toward zero, so -2.7 gives -2.
int32_t PWCommandValue::AsInt() const
{
    if (fKind == kInteger)
        return fInt;
    if (fKind != kDouble || fDouble != fDouble)
        return 0;
    if (fDouble >= 2147483647.0)
        return INT32_MAX;
    if (fDouble <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)fDouble;
}

// Integers widen exactly, while text and none give 0.0.
double PWCommandValue::AsDouble() const
{
    if (fKind == kInteger)
        return fInt;
    return fKind == kDouble ? fDouble : 0.0;
}

bool PWCommandValue::GetText(const char **text, int *length) const
{
    if (fKind == kText) {
        *text = fString.Text();
        *length = fString.Length();
        return true;
    }
    if (fKind == kBorrowedText) {
        *text = fBorrowed;
        *length = fInt;
        return true;
    }
    *text = nullptr;
    *length = 0;
    return false;
}

void PWCommandValue::AppendTo(PWString *out) const
{
    const char *text;
    int length;
    // A none value appends nothing.
    if (fKind == kInteger)
        out->AppendInt64(fInt);
    else if (fKind == kDouble)
        out->AppendFloat(fDouble, 4);
    else if (GetText(&text, &length))
        out->Append(text, length);
}

// ---------------------------------------------------------------- arguments

PWCommandArgs::~PWCommandArgs() = default;

// If fValues does not accept the value, it is deleted and the caller gets null.
PWCommandValue *PWCommandArgs::AddValue()
{
    PWCommandValue *value = new PWCommandValue;
    if (!fValues.Add(value)) {
        delete value;
        return nullptr;
    }
    return value;
}

const PWCommandValue *PWCommandArgs::Value(int32_t position) const
{
    return static_cast<const PWCommandValue *>(fValues.GetObject(position));
}

// Int, Double, Text and AppendText treat a position without a value as absent: they give 0, 0.0,
// false with a null text and length 0, or append nothing.
int32_t PWCommandArgs::Int(int32_t position) const
{
    const PWCommandValue *v = Value(position);
    return v ? v->AsInt() : 0;
}

double PWCommandArgs::Double(int32_t position) const
{
    const PWCommandValue *v = Value(position);
    return v ? v->AsDouble() : 0.0;
}

bool PWCommandArgs::Text(int32_t position, const char **text, int *length) const
{
    if (const PWCommandValue *v = Value(position))
        return v->GetText(text, length);
    *text = nullptr;
    *length = 0;
    return false;
}

void PWCommandArgs::AppendText(int32_t position, PWString *out) const
{
    if (const PWCommandValue *v = Value(position))
        v->AppendTo(out);
}

bool PWCommandArgs::IsText(int32_t position) const
{
    const PWCommandValue *v = Value(position);
    return v && v->IsText();
}

PWCommandOutput::~PWCommandOutput() = default;

// Growth is done here before the write is passed on: capacity at least doubles, or grows to
// exactly what is needed (old length + written length + 1). For example, capacity 100, length 90
// and a write of 20 need 111, so room becomes 200. The first write, and sizes near INT32_MAX, are
// left to PWStringWriter.
int PWCommandOutput::GrowingWriter::Write(const void *data, int length)
{
    const int old = fString.Length();
    const int64_t need = (int64_t)old + (length > 0 ? length : 0) + 1;
    if (old > 0 && need > fString.Capacity()) {
        int64_t room = 2 * (int64_t)fString.Capacity();
        if (room < need)
            room = need;
        if (room < INT32_MAX - 64 && fString.ResizeBuffer((int)room))
            fString.Chop((int)room - old);
    }
    return PWStringWriter::Write(data, length);
}

// ---------------------------------------------------------------- interpreter

// Counts one level of nesting for as long as it lives.
class PWCommandInterpreter::Nesting {
public:
    explicit Nesting(PWCommandInterpreter *owner) : fOwner(owner) { ++owner->fDepth; }
    ~Nesting() { --fOwner->fDepth; }
    // The check runs after the increment, so it includes this level. The destructor undoes the
    // increment on every return, including when bad_alloc unwinds.
    bool TooDeep() const { return fOwner->fDepth > kMaxNesting; }

private:
    PWCommandInterpreter *fOwner;
};

PWCommandInterpreter::PWCommandInterpreter()
{
    PWString ignored;
    // Registers true and false as macros, so later scripts see them as 1 and 0; the output of this
    // call is discarded.
    fPreprocessor.Process(PWString("#define true 1\n#define false 0\n"), &ignored, nullptr, nullptr);
}

PWCommandInterpreter::~PWCommandInterpreter() = default;

bool PWCommandInterpreter::Run(const PWString &script, PWCommandOutput *output, int32_t flags)
{
    PWString work;
    bool ok = true;
    if (flags & kRunPreprocessed) {
        work.Assign(script);
    } else {
        PWString stripped;
        ok = PWScriptStripComments(script, &stripped, nullptr);
        // Process runs even when stripping failed, and either failure makes the result false. The
        // script still runs on whatever work holds. No include loader is passed here, unlike in
        // Preprocess.
        ok = fPreprocessor.Process(stripped, &work, nullptr, nullptr) && ok;
    }
    // The previous output comes back after the run, also after bad_alloc, because the catch sits
    // before the restore.
    PWCommandOutput *const saved = fOutput;
    fOutput = output;
    // Values and arguments are made with a throwing new: a run that runs out
    // of memory stops there and says so, and its host goes on.
    try {
        ExecuteStatements(work.Text(), work.Length());
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    fOutput = saved;
    return ok;
}

bool PWCommandInterpreter::Preprocess(const PWString &text, PWString *out)
{
    if (!PWScriptStripComments(text, out, nullptr))
        return false;
    // Process reads a copy of the stripped text, so its input is kept apart from out, which it
    // writes.
    const PWString stripped(*out);
    return fPreprocessor.Process(stripped, out, nullptr, fIncludeLoader);
}

bool PWCommandInterpreter::Evaluate(const PWString &text, PWCommandValue *out)
{
    PWString work;
    if (!Preprocess(text, &work))
        return false;
    try {
        EvaluateExpression(work.Text(), work.Length(), out);
    } catch (const std::bad_alloc &) {
        out->SetNone();
        return false;
    }
    // A borrowed text would point into the work string, which dies here.
    const char *borrowed;
    int length;
    if (out->GetKind() == PWCommandValue::kBorrowedText && out->GetText(&borrowed, &length))
        out->SetText(borrowed, length);
    return true;
}

// A statement runs only when its ';' is reached, so text after the last ';' is not evaluated. Each
// statement is evaluated for its effects, and its value is thrown away. An 'i' followed by 'f'
// starts an if: ExecuteIf gets the text after those two letters and returns how much of it it
// used.
void PWCommandInterpreter::ExecuteStatements(const char *text, int length)
{
    Nesting nesting(this);
    if (nesting.TooDeep())
        return;
    PWCommandValue scratch;
    int start = 0;
    for (int i = 0; i < length;) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = SkipQuoted(text, length, i);
        } else if (c == ';') {
            EvaluateExpression(text + start, i - start, &scratch);
            scratch.SetNone();
            start = ++i;
        } else if (c == 'i' && i + 1 < length && text[i + 1] == 'f') {
            i += 2;
            i += ExecuteIf(text + i, length - i);
            start = i;
        } else {
            ++i;
        }
    }
}

int PWCommandInterpreter::ExecuteIf(const char *text, int length)
{
    Nesting nesting(this);
    // When the nesting is too deep, the text is still parsed so that the caller gets a correct
    // length, but neither the condition nor any block runs.
    const bool run = !nesting.TooDeep();
    const int open = FindOutsideStrings(text, length, 0, '(');
    const int close = open < length ? FindClosing(text, length, open) : length;
    // If the condition has no closing ')', the rest of the text is consumed.
    if (close >= length)
        return length;
    int32_t condition = 0;
    if (run) {
        PWCommandValue value;
        EvaluateExpression(text + open + 1, close - open - 1, &value);
        condition = value.AsInt();
    }
    // Finds the next '{' from the position given, runs its body if asked, and returns the position
    // past the '}', an optional ';' and any blanks. With no '{' left, the whole rest of the text
    // is used.
    const auto block = [&](int from, bool execute) {
        const int brace = FindOutsideStrings(text, length, from, '{');
        if (brace >= length)
            return length;
        const int end = FindClosing(text, length, brace);
        if (execute && run)
            ExecuteStatements(text + brace + 1, end - brace - 1);
        int p = end < length ? end + 1 : length;
        while (p < length && IsBlank(text[p]))
            ++p;
        if (p < length && text[p] == ';')
            ++p;
        while (p < length && IsBlank(text[p]))
            ++p;
        return p;
    };
    int p = block(close + 1, condition != 0);
    // Because the blanks were skipped, an else must start right at p. Its block runs when the
    // condition is 0, so in "if (x) { a; } else { b; }" b runs for x equal to 0.
    if (length - p >= 4 && !memcmp(text + p, "else", 4))
        p = block(p + 4, condition == 0);
    return p;
}

void PWCommandInterpreter::EvaluateExpression(const char *text, int length, PWCommandValue *value)
{
    // Empty text gives an empty borrowed text, not none.
    if (length <= 0) {
        value->SetBorrowed(text, 0);
        return;
    }
    Nesting nesting(this);
    if (nesting.TooDeep()) {
        value->SetNone();
        return;
    }
    Trim(&text, &length);
    // Operands wait here with the operator after each until an operator of
    // no higher class follows; classes rise strictly from the bottom, so six
    // entries hold the five classes and the newest operand.
    PWCommandValue operands[6];
    int32_t ops[6];
    int count = 0;
    int p = 0;
    for (;;) {
        const int start = p;
        while (p < length && IsBlank(text[p]))
            ++p;
        // A leading minus is skipped so that it is not taken as a binary operator; in "-3+4" the
        // scan stops at '+'. The operand text still begins at start, so it includes the minus.
        if (p < length && text[p] == '-') {
            ++p;
            while (p < length && IsBlank(text[p]))
                ++p;
        }
        int opLength = 0;
        int32_t op = 0;
        p = ScanAtDepthZero(text, length, p, [&](int i) { return (op = OperatorAt(text, length, i, &opLength)) != 0; });
        // wholeText holds only when this operand spans the whole trimmed expression.
        EvaluateOperand(text + start, p - start, start == 0 && p == length, &operands[count]);
        ops[count++] = op;
        // Apply every operator whose neighbours do not bind tighter.
        for (int k = 0; k < count - 1;) {
            const int32_t cls = OperatorClass(ops[k]);
            if ((k == 0 || OperatorClass(ops[k - 1]) < cls) && OperatorClass(ops[k + 1]) <= cls) {
                ApplyBinary(&operands[k], operands[k + 1], ops[k]);
                ops[k] = ops[k + 1];
                for (int j = k + 1; j < count - 1; ++j) {
                    operands[j].MoveFrom(&operands[j + 1]);
                    ops[j] = ops[j + 1];
                }
                // The freed last slot is cleared, and k steps back because its left neighbour may
                // now be reducible.
                operands[--count].SetNone();
                if (k > 0)
                    --k;
            } else {
                ++k;
            }
        }
        // An op of 0 means the scan reached the end; otherwise the operator's characters are
        // skipped before the next operand is read.
        if (!op)
            break;
        p += opLength;
    }
    value->MoveFrom(&operands[0]);
}

void PWCommandInterpreter::EvaluateOperand(const char *text, int length, bool wholeText, PWCommandValue *value)
{
    const char *t = text;
    int n = length;
    Trim(&t, &n);
    bool negate = false;
    // A minus before '(' is removed here and applied after the group is evaluated. A minus in any
    // other position stays in the text for EvaluatePrimary.
    if (n > 0 && t[0] == '-') {
        int r = 1;
        while (r < n && IsBlank(t[r]))
            ++r;
        if (r < n && t[r] == '(') {
            negate = true;
            t += r;
            n -= r;
        }
    }
    if (n == 0 || t[0] != '(') {
        EvaluatePrimary(text, length, value);
        return;
    }
    // A parenthesised group loses one level of parentheses. One that is not
    // closed at the end and is the whole text is no group: evaluating it
    // again as an expression would never end.
    if (t[n - 1] == ')')
        EvaluateExpression(t + 1, n - 2, value);
    else if (wholeText && !negate)
        EvaluatePrimary(t, n, value);
    else
        EvaluateExpression(t, n, value);
    // Negation wraps integers and flips doubles; it leaves text and none unchanged.
    if (negate)
        ApplyMath(value, '-');
}

void PWCommandInterpreter::EvaluatePrimary(const char *text, int length, PWCommandValue *value)
{
    Nesting nesting(this);
    if (nesting.TooDeep()) {
        value->SetNone();
        return;
    }
    Trim(&text, &length);
    // Empty text leaves value as it was.
    if (length == 0)
        return;
    const char first = text[0];
    if (first == '-' || first == '!') {
        int r = 1;
        while (r < length && IsBlank(text[r]))
            ++r;
        // A minus before a digit or '.' is a negative literal that ReadNumber negates. Any other
        // '-' or '!' applies to the primary that follows, so "!x" gives 1 when x is 0.
        if (first == '-' && r < length && (IsDigit(text[r]) || text[r] == '.')) {
            ReadNumber(text + r, length - r, true, value);
            return;
        }
        EvaluatePrimary(text + 1, length - 1, value);
        ApplyMath(value, first);
        return;
    }
    if (IsDigit(first) || first == '.') {
        ReadNumber(text, length, false, value);
        return;
    }
    // Without a ')' at the end, only string and character literals are read. Any other text, such
    // as a bare name, leaves value untouched.
    if (text[length - 1] != ')') {
        if (first == '"') {
            // Between the outer quotes; escapes and inner quotes need a copy.
            const char *body = text + 1;
            int n = length - 1;
            if (n > 0 && body[n - 1] == '"')
                --n;
            // With no backslash and no inner quote, the value points straight into the script
            // text.
            if (!memchr(body, '\\', (size_t)n) && !memchr(body, '"', (size_t)n)) {
                value->SetBorrowed(body, n);
                return;
            }
            PWString *s = value->SetOwnedText();
            s->Clear(n);
            for (int i = 0; i < n; ++i) {
                char c = body[i];
                // Adjacent pieces are joined: the body ab" "cd gives abcd, because the loop skips
                // from the closing quote to the next opening one.
                if (c == '"') {
                    // The piece ends; the next one starts after the next quote.
                    while (++i < n && body[i] != '"') {
                    }
                    continue;
                }
                if (c == '\\' && i + 1 < n) {
                    switch (body[i + 1]) {
                    case '"': case '\'': case '\\': c = body[i + 1]; break;
                    case '0': c = 0; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    // An unknown escape keeps its backslash, so \q stays \q. A backslash as the
                    // last character is copied as it is.
                    default: s->AppendChar('\\'); c = body[i + 1]; break;
                    }
                    ++i;
                }
                s->AppendChar(c);
            }
        } else if (first == '\'') {
            int n = length - 1;
            if (n > 0 && text[length - 1] == '\'')
                --n;
            value->SetInt((int32_t)PWFourCCFromLiteral(text + 1, n));
        }
        return;
    }
    // A call: the name runs up to the first '(' or blank.
    const char *open = static_cast<const char *>(memchr(text, '(', (size_t)length));
    if (!open)
        return;
    int nameLength = 0;
    while (text + nameLength < open && !IsBlank(text[nameLength]))
        ++nameLength;
    const char *inside = open + 1;
    const int insideLength = (int)(text + length - 1 - inside);
    // Text that starts with '(' is evaluated as the expression between the first '(' and the final
    // ')'.
    if (nameLength == 0) {
        EvaluateExpression(inside, insideLength, value);
        return;
    }
    // Names of 3 to 5 characters are checked as math codes, where the whole inside is one
    // expression. For example, "max(1,2)" packs to 'max', which is no math code, so its arguments
    // are split and passed to CallFunction.
    if (nameLength >= 3 && nameLength <= 5) {
        const PWCommandMathCode code = PackName(text, nameLength == 3 ? 3 : 4);
        if (IsMathFunction(code)) {
            EvaluateExpression(inside, insideLength, value);
            ApplyMath(value, code);
            return;
        }
    }
    PWCommandArgs args;
    SplitArguments(inside, insideLength, &args);
    // An unknown name makes CallFunction return 0, and value stays as it was.
    CallFunction(text, nameLength, &args, value);
}

void PWCommandInterpreter::SplitArguments(const char *text, int length, PWCommandArgs *args)
{
    const char *t = text;
    int n = length;
    Trim(&t, &n);
    // All-blank text gives no arguments, so "f()" has none.
    if (n == 0)
        return;
    // The loop runs while start <= length, so "a," yields "a" and then an empty argument, which
    // evaluates to empty borrowed text.
    for (int start = 0; start <= length;) {
        const int comma = ScanAtDepthZero(text, length, start, [&](int i) { return text[i] == ','; });
        if (PWCommandValue *v = args->AddValue())
            EvaluateExpression(text + start, comma - start, v);
        start = comma + 1;
    }
}

void PWCommandInterpreter::ApplyBinary(PWCommandValue *left, const PWCommandValue &right, int32_t op)
{
    // Both sides are converted up front. Arithmetic and comparisons use the double forms, while %,
    // bitwise, shift and logical operators use the int forms.
    const int32_t li = left->AsInt(), ri = right.AsInt();
    const double ld = left->AsDouble(), rd = right.AsDouble();
    switch (op) {
    case Op(3, '+'): {
        // With a none left, '+' leaves none.
        if (left->GetKind() == PWCommandValue::kNone)
            return;
        // For a numeric left, '+' adds doubles, so 2+3 gives 5.0 and a text right counts as 0.
        if (!left->IsText()) {
            left->SetDouble(ld + rd);
            return;
        }
        // A borrowed left first becomes owned so that it can be appended to. A number on the right
        // appends nothing because GetText fails, so "ab"+1 stays "ab".
        if (left->GetKind() == PWCommandValue::kBorrowedText) {
            const char *text;
            int length;
            left->GetText(&text, &length);
            left->SetText(text, length);
        }
        const char *text;
        int length;
        if (right.GetText(&text, &length))
            left->SetOwnedText()->Append(text, length);
        return;
    }
    case Op(3, '-'): left->SetDouble(ld - rd); return;
    case Op(4, '*'): case Op(4, '**'): left->SetDouble(ld * rd); return;
    case Op(4, '/'): left->SetDouble(ld / rd); return;
    case Op(5, '^'): left->SetDouble(pow(ld, rd)); return;
    // INT_MIN % -1 traps on x86: its remainder is 0 anyway.
    case Op(4, '%'): left->SetInt(ri == 0 || ri == -1 ? 0 : li % ri); return;
    case Op(1, '&'): left->SetInt(li & ri); return;
    case Op(1, '|'): left->SetInt(li | ri); return;
    // Shift counts are masked to 0..31, and a left shift goes through unsigned arithmetic so that
    // it wraps.
    case Op(4, '<<'): left->SetInt((int32_t)((uint32_t)li << (ri & 31))); return;
    case Op(4, '>>'): left->SetInt(li >> (ri & 31)); return;
    case Op(2, '<'): left->SetInt(ld < rd); return;
    case Op(2, '>'): left->SetInt(ld > rd); return;
    case Op(2, '<='): left->SetInt(ld <= rd); return;
    case Op(2, '>='): left->SetInt(ld >= rd); return;
    case Op(2, '=='): left->SetInt(ld == rd); return;
    case Op(2, '!='): left->SetInt(ld != rd); return;
    // Both operands were already evaluated, so && and || do not short-circuit; the result is 0 or
    // 1.
    case Op(1, '&&'): left->SetInt(li && ri); return;
    case Op(1, '||'): left->SetInt(li || ri); return;
    // An operator not handled here leaves none.
    default: left->SetNone(); return;
    }
}

bool PWCommandInterpreter::IsMathFunction(PWCommandMathCode code)
{
    switch (code) {
    case 'abs': case 'atn': case 'atan': case 'clip': case 'cos': case 'exp': case 'floo': case 'flor':
    case 'len': case 'log': case 'pos': case 'rnd': case 'roun': case 'seed': case 'sgn': case 'sin':
    case 'sqr': case 'sqrt': case 'sqwv': case 'str': case 'tan': case 'trnc': case 'trun': case 'trwv':
    case 'val': case 'wrap':
        return true;
    default:
        return false;
    }
}

int32_t PWCommandInterpreter::NextRandom()
{
    fRandomState = PWRandomStep(fRandomState);
    // Keeps bits 16 to 30 of the state, so the result ranges from 0 to 32767.
    return (int32_t)((fRandomState >> 16) & 0x7FFF);
}

void PWCommandInterpreter::ApplyMath(PWCommandValue *value, PWCommandMathCode code)
{
    const char *text;
    int length;
    // Except for '!', '-', len and str, text is first parsed as a number, so sqrt("16") works on
    // 16.
    if (code != '!' && code != '-' && code != 'len' && code != 'str' && value->GetText(&text, &length))
        ReadNumber(text, length, false, value);
    const int kind = value->GetKind();
    const double d = value->AsDouble();
    switch (code) {
    case '!': value->SetInt(value->AsInt() == 0); return;
    case '-':
        // Negation goes through unsigned arithmetic, so INT32_MIN stays INT32_MIN.
        if (kind == PWCommandValue::kInteger)
            value->SetInt((int32_t)(0u - (uint32_t)value->AsInt()));
        else if (kind == PWCommandValue::kDouble)
            value->SetDouble(-d);
        return;
    case 'abs': case 'pos':
        // Integers stay integers: pos turns a negative into 0, and abs wraps INT32_MIN to itself.
        // Doubles use fabs or clamp at 0.
        if (kind == PWCommandValue::kInteger) {
            const int32_t i = value->AsInt();
            if (i < 0)
                value->SetInt(code == 'pos' ? 0 : (int32_t)(0u - (uint32_t)i));
        } else {
            value->SetDouble(code == 'pos' ? (d < 0 ? 0.0 : d) : fabs(d));
        }
        return;
    case 'atn': case 'atan': value->SetDouble(atan(d)); return;
    case 'cos': value->SetDouble(cos(d)); return;
    case 'sin': value->SetDouble(sin(d)); return;
    case 'tan': value->SetDouble(tan(d)); return;
    case 'exp': value->SetDouble(exp(d)); return;
    case 'log': value->SetDouble(log(d)); return;
    case 'sqrt': value->SetDouble(sqrt(d)); return;
    case 'sqr': value->SetDouble(d * d); return;
    // sgn gives 1.0 for 0.
    case 'sgn': value->SetDouble(d < 0 ? -1.0 : 1.0); return;
    // Scales a draw from 0 to 32767 to the range 0 to d.
    case 'rnd': value->SetDouble(NextRandom() * d / 32767.0); return;
    case 'clip': value->SetDouble(d < 0 ? 0.0 : d > 1 ? 1.0 : d); return;
    // Keeps the fractional part, so -0.25 gives 0.75.
    case 'wrap': value->SetDouble(d - floor(d)); return;
    // floor rounds toward negative infinity, so -1.5 gives -2.0 under every one of these names.
    case 'floo': case 'flor': case 'trnc': case 'trun': value->SetDouble(floor(d)); return;
    // 2.5 gives 3.0, and -2.5 gives -2.0.
    case 'roun': value->SetDouble(floor(d + 0.5)); return;
    case 'sqwv': value->SetDouble(d >= -1 && d <= 1 ? 1.0 : 0.0); return;
    case 'trwv': {
        // A triangle wave of period 2: it is 0 at even d and 1 at odd d. For example, d 1.5 gives
        // g 0.75, t 1.5, folded to 0.5.
        const double g = fabs(d * 0.5);
        const double t = (g - floor(g)) * 2;
        value->SetDouble(t > 1 ? 2 - t : t);
        return;
    }
    case 'seed':
        // An integer sets the state directly. A double takes the low 32 bits of its representation
        // and combines them by shifts derived from w % 31. None leaves the state as it is, and the
        // value itself is returned unchanged.
        if (kind == PWCommandValue::kInteger) {
            fRandomState = (uint32_t)value->AsInt();
        } else if (kind == PWCommandValue::kDouble) {
            uint64_t bits;
            memcpy(&bits, &d, sizeof bits);
            const int32_t w = (int32_t)(uint32_t)bits;
            const int32_t k = w % 31;
            fRandomState = (uint32_t)(w >> ((32 - k) & 31)) | ((uint32_t)w << (k & 31));
        }
        return;
    case 'len': {
        // Text gives its length and numbers give 0, since len skips the number conversion.
        const bool isText = value->GetText(&text, &length);
        value->SetInt(isText ? length : 0);
        return;
    }
    case 'str':
        // Numbers become their AppendTo text, borrowed text becomes owned, and owned text stays as
        // it is.
        if (!value->IsText()) {
            PWString s;
            value->AppendTo(&s);
            value->SetText(s.Text(), s.Length());
        } else if (value->GetKind() == PWCommandValue::kBorrowedText) {
            value->GetText(&text, &length);
            value->SetText(text, length);
        }
        return;
    default:  // val: the converted number itself
        return;
    }
}

int PWCommandInterpreter::CallFunction(const char *name, int nameLength, PWCommandArgs *args, PWCommandValue *value)
{
    const char *text;
    int length;
    // Returns 1 for a built-in name and 0 otherwise. print and stdout write argument 1 only when
    // it is text and their output is set, and they do not change value.
    if (NameIs(name, nameLength, "print")) {
        if (fOutput && args->Text(1, &text, &length))
            fOutput->Writer().Write(text, length);
    } else if (NameIs(name, nameLength, "printf")) {
        if (fOutput)
            FormatPrintf(*args, &fOutput->Writer());
    } else if (NameIs(name, nameLength, "sprintf")) {
        PWStringWriter writer;
        FormatPrintf(*args, &writer);
        value->SetText(writer.String().Text(), writer.String().Length());
    } else if (NameIs(name, nameLength, "stdout")) {
        if (fStandardOutput && args->Text(1, &text, &length))
            fStandardOutput->Write(text, length);
    } else if (NameIs(name, nameLength, "strlen")) {
        // A non-text argument reads as length 0.
        args->Text(1, &text, &length);
        value->SetInt(length);
    } else if (NameIs(name, nameLength, "max")) {
        // Both results are doubles compared through Double, so text counts as 0.
        value->SetDouble(args->Double(1) > args->Double(2) ? args->Double(1) : args->Double(2));
    } else if (NameIs(name, nameLength, "min")) {
        value->SetDouble(args->Double(1) < args->Double(2) ? args->Double(1) : args->Double(2));
    } else {
        return 0;
    }
    return 1;
}

void PWCommandInterpreter::FormatPrintf(const PWCommandArgs &args, PWStringWriter *writer)
{
    const char *format;
    int length;
    if (!writer || !args.Text(1, &format, &length))
        return;
    // Arguments start at position 2, after the format at 1. A missing argument gives 0, or nothing
    // for %s.
    int next = 2;
    // literal marks the start of pending plain text, which is written before each directive and
    // once at the end.
    int literal = 0;
    // A '%' as the last character is left for the final write as plain text.
    for (int i = 0; i < length - 1;) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        if (i > literal)
            writer->Write(format + literal, i - literal);
        // Only the single character after '%' is read: in "%5d" the 5 matches no case and is
        // dropped, and d is copied as text.
        const char c = format[i + 1];
        switch (c) {
        case '%': writer->AppendChar('%'); break;
        case 'd': case 'i': case 'u': writer->AppendInt(args.Int(next++)); break;
        case 'c': writer->AppendChar((char)args.Int(next++)); break;
        case 'e': case 'E': case 'f': case 'g': case 'G': writer->AppendFloat(args.Double(next++), 6); break;
        case 's': {
            const char *text;
            int n;
            // Text arguments are written as they are, while numbers go through AppendTo.
            if (args.Text(next, &text, &n)) {
                writer->Write(text, n);
            } else {
                PWString s;
                args.AppendText(next, &s);
                writer->Write(s.Text(), s.Length());
            }
            ++next;
            break;
        }
        // x, X and o are written back unchanged and use no argument, so later directives still
        // take their arguments in order.
        case 'x': case 'X': case 'o': writer->AppendChar('%'); writer->AppendChar(c); break;
        default: break;
        }
        i += 2;
        literal = i;
    }
    if (length > literal)
        writer->Write(format + literal, length - literal);
}
