#include "script/PWScriptTokenizer.h"

#include <string.h>

#include <new>

#include "framework/core/PWTextHelpers.h"
#include "script/PWScriptMessages.h"

namespace {

struct Keyword {
    const char *text;
    int32_t kind;
};

// By length, so that a word is compared only with keywords of its size.
const Keyword kKeywords[] = {
    {"if", kPWTokenIf},           {"do", kPWTokenDo},           {"else", kPWTokenElse},
    {"case", kPWTokenCase},       {"default", kPWTokenDefault}, {"goto", kPWTokenGoto},
    {"while", kPWTokenWhile},     {"break", kPWTokenBreak},     {"switch", kPWTokenSwitch},
    {"return", kPWTokenReturn},   {"continue", kPWTokenContinue}, {"extern", kPWTokenExtern},
    {"inline", kPWTokenInline},   {"asm", kPWTokenAsm},         {"true", kPWTokenTrue},
    {"false", kPWTokenFalse},     {"void", kPWTokenVoid},       {"int", kPWTokenIntType},
    {"string", kPWTokenStringType}, {"float", kPWTokenFloatType},
};

int32_t KeywordKind(const char *word, int32_t length)
{
    // Every keyword is 2 to 8 lower-case letters long.
    if (length < 2 || length > 8 || word[0] < 'a' || word[0] > 'w')
        return 0;
    for (const Keyword &k : kKeywords)
        if (k.text[0] == word[0] && strncmp(k.text, word, (size_t)length) == 0 && k.text[length] == 0)
            return k.kind;
    return 0;
}

int32_t KeywordLength(int32_t kind)
{
    for (const Keyword &k : kKeywords)
        if (k.kind == kind)
            return (int32_t)strlen(k.text);
    return 0;
}

int32_t TwoCharKind(char a, char b)
{
    switch (a) {
    case '!': return b == '=' ? kPWTokenNotEqual : 0;
    case '&': return b == '&' ? kPWTokenAnd : 0;
    case ':': return b == ':' ? kPWTokenScope : 0;
    case '<': return b == '=' ? kPWTokenLessEqual : b == '<' ? kPWTokenShiftLeft : 0;
    case '=': return b == '=' ? kPWTokenEqual : 0;
    case '>': return b == '=' ? kPWTokenGreaterEqual : b == '>' ? kPWTokenShiftRight : 0;
    case '^': return b == '^' ? kPWTokenXor : 0;
    case '|': return b == '|' ? kPWTokenOr : 0;
    default: return 0;
    }
}

int32_t OneCharKind(char c)
{
    switch (c) {
    case '+': return kPWTokenPlus;
    case '-': return kPWTokenMinus;
    case '*': return kPWTokenStar;
    case '/': return kPWTokenSlash;
    case '\\': return kPWTokenBackslash;
    case '%': return kPWTokenPercent;
    case '=': return kPWTokenAssign;
    case '!': return kPWTokenNot;
    case '^': return kPWTokenCaret;
    case '&': return kPWTokenAmpersand;
    case '|': return kPWTokenBar;
    case '~': return kPWTokenTilde;
    case '<': return kPWTokenLess;
    case '>': return kPWTokenGreater;
    case '(': return kPWTokenOpenParen;
    case ')': return kPWTokenCloseParen;
    case '{': return kPWTokenOpenBrace;
    case '}': return kPWTokenCloseBrace;
    case '[': return kPWTokenOpenBracket;
    case ']': return kPWTokenCloseBracket;
    case ';': return kPWTokenSemicolon;
    case ':': return kPWTokenColon;
    case ',': return kPWTokenComma;
    default: return kPWTokenOther;
    }
}

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

uint32_t FloatBits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

int32_t PWScriptClosingQuote(const char *text, int32_t open, int32_t end)
{
    const char quote = text[open];
    for (int32_t i = open + 1; i < end; ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == quote)
            return i;
    }
    return end;
}

// ---- the token list ----

PWScriptTokenList::PWScriptTokenList()
    : fWords(nullptr), fValues(nullptr), fCapacity(0), fInterned(true), fCount(0)
{
}

PWScriptTokenList::~PWScriptTokenList()
{
    delete[] fWords;
    delete[] fValues;
}

void PWScriptTokenList::Reset(int32_t sizeHint)
{
    if (sizeHint < 0)
        sizeHint = 1;
    // A unit's statements share most of their names; a table grown past any
    // one statement's needs starts again.
    if (fInterned.Count() > kInternedKept)
        fInterned.RemoveAll();
    fCount = 0;
    const int64_t words = (int64_t)sizeHint + 50;
    Reserve(words > kPWScriptMaxSource ? kPWScriptMaxSource : (int32_t)words);
    fInterned.Reserve(sizeHint / 5);
}

bool PWScriptTokenList::Reserve(int32_t capacity)
{
    if (capacity <= fCapacity)
        return true;
    uint32_t *words = new (std::nothrow) uint32_t[(size_t)capacity];
    uintptr_t *values = words ? new (std::nothrow) uintptr_t[(size_t)capacity] : nullptr;
    if (!values) {
        delete[] words;
        return false;
    }
    if (fCount > 0) {
        memcpy(words, fWords, (size_t)fCount * sizeof *words);
        memcpy(values, fValues, (size_t)fCount * sizeof *values);
    }
    delete[] fWords;
    delete[] fValues;
    fWords = words;
    fValues = values;
    fCapacity = capacity;
    return true;
}

void PWScriptTokenList::AddToken(int32_t kind, int32_t position, uintptr_t value)
{
    if (fCount >= fCapacity && !Reserve(fCount * 2 + 20))
        return;
    fValues[fCount] = value;
    fWords[fCount++] = ((uint32_t)position << 8) | (uint32_t)(kind & 0xFF);
}

void PWScriptTokenList::AddInt(int32_t position, int32_t value)
{
    AddToken(kPWTokenInt, position, (uintptr_t)(uint32_t)value);
}

void PWScriptTokenList::AddFloat(int32_t position, float value)
{
    AddToken(kPWTokenFloat, position, FloatBits(value));
}

void PWScriptTokenList::AddText(int32_t kind, int32_t position, const char *text, int32_t length)
{
    PWString *interned = nullptr;
    if (!fInterned.GetByName(text, length, &interned, nullptr))
        fInterned.PutByName(text, length, &interned, nullptr, false);
    AddToken(kind, position, reinterpret_cast<uintptr_t>(interned));
}

const PWString *PWScriptTokenList::StringOf(int32_t index) const
{
    const int32_t kind = Kind(index);
    if (kind != kPWTokenString && kind != kPWTokenIdentifier)
        return nullptr;
    return reinterpret_cast<const PWString *>(fValues[index]);
}

int32_t PWScriptTokenList::IntOf(int32_t index) const
{
    switch (Kind(index)) {
    case kPWTokenInt:
        return (int32_t)(uint32_t)fValues[index];
    case kPWTokenFloat: {
        const float f = FloatOf(index);
        // Out-of-range floats are clamped: the conversion itself is undefined there.
        if (!(f > -2147483648.0f))
            return f != f ? 0 : INT32_MIN;
        if (f >= 2147483648.0f)
            return INT32_MAX;
        return (int32_t)f;
    }
    default:
        return 0;
    }
}

float PWScriptTokenList::FloatOf(int32_t index) const
{
    switch (Kind(index)) {
    case kPWTokenFloat:
        return BitsFloat((uint32_t)fValues[index]);
    case kPWTokenInt:
        return (float)IntOf(index);
    default:
        return 0.0f;
    }
}

int32_t PWScriptTokenList::FindKind(int32_t from, int32_t kind, int32_t to) const
{
    if (to < 0 || to >= fCount)
        to = fCount - 1;
    for (int32_t i = from < 0 ? 0 : from; i <= to; ++i)
        if (Kind(i) == kind)
            return i;
    return -1;
}

int32_t PWScriptTokenList::FindAtDepth(int32_t from, int32_t kindA, int32_t kindB, int32_t to) const
{
    if (to < 0 || to >= fCount)
        to = fCount - 1;
    int32_t parens = 0, braces = 0, brackets = 0;
    for (int32_t i = from < 0 ? 0 : from; i <= to; ++i) {
        const int32_t kind = Kind(i);
        switch (kind) {
        case kPWTokenOpenParen: ++parens; break;
        case kPWTokenCloseParen: --parens; break;
        case kPWTokenOpenBrace: ++braces; break;
        case kPWTokenCloseBrace: --braces; break;
        case kPWTokenOpenBracket: ++brackets; break;
        case kPWTokenCloseBracket: --brackets; break;
        default: break;
        }
        if ((kind == kindA || kind == kindB) && parens == 0 && braces == 0 && brackets == 0)
            return i;
    }
    return -1;
}

int32_t PWScriptTokenList::MatchingBracket(int32_t index, int32_t to) const
{
    switch (Kind(index)) {
    case kPWTokenOpenParen: return FindAtDepth(index, kPWTokenCloseParen, kPWTokenCloseParen, to);
    case kPWTokenOpenBrace: return FindAtDepth(index, kPWTokenCloseBrace, kPWTokenCloseBrace, to);
    case kPWTokenOpenBracket: return FindAtDepth(index, kPWTokenCloseBracket, kPWTokenCloseBracket, to);
    default: return index;
    }
}

int32_t PWScriptTokenList::SourceLength(int32_t index) const
{
    const int32_t kind = Kind(index);
    if (kind == kPWTokenIdentifier) {
        const PWString *s = StringOf(index);
        return s ? s->Length() : 1;
    }
    if (kind == kPWTokenScope || (kind >= kPWTokenLessEqual && kind <= kPWTokenXor) || kind == kPWTokenShiftLeft ||
        kind == kPWTokenShiftRight)
        return 2;
    const int32_t keyword = KeywordLength(kind);
    return keyword > 0 ? keyword : 1;
}

// ---- tokenizing ----

bool PWScriptTokenize(PWScriptTokenList *tokens, const char *text, int32_t end, int32_t start,
                      PWScriptMessageList *messages, int32_t plainNumberKind)
{
    if (end < 0)
        end = PWTextLength(text, -1);
    if (start < 0)
        start = 0;
    tokens->Reset((end - start) / 2);
    if (end >= kPWScriptMaxSource) {
        if (messages)
            messages->Add(9, 0, 1);
        return false;
    }
    int32_t i = start;
    while (i < end) {
        const unsigned char c = (unsigned char)text[i];
        if (c <= 32) {
            ++i;
            continue;
        }
        const int32_t at = i;
        if (IsLetter(c) || c == '_') {
            while (i < end && PWIsWordChar((unsigned char)text[i]))
                ++i;
            const int32_t keyword = KeywordKind(text + at, i - at);
            if (keyword)
                tokens->AddToken(keyword, at);
            else
                tokens->AddText(kPWTokenIdentifier, at, text + at, i - at);
            continue;
        }
        if (IsDigit(c) || c == '.') {
            int32_t kind = plainNumberKind;
            int32_t textEnd = -1;  // set when a suffix ends the token's text early
            for (; i < end; ++i) {
                const unsigned char d = (unsigned char)text[i];
                if (IsDigit(d))
                    continue;
                if (d == '.') {
                    kind = kPWTokenFloat;
                    continue;
                }
                if (!IsLetter(d))
                    break;
                if (d == 'e' || d == 'E') {
                    kind = kPWTokenFloat;
                    continue;
                }
                if (d == 'f' || d == 'F' || d == 'd' || d == 'D') {
                    kind = kPWTokenFloat;
                    textEnd = i++;
                    break;
                }
                if (d == 'l' || d == 'L' || d == 'u' || d == 'U') {
                    kind = kPWTokenInt;
                    textEnd = i++;
                    if (i < end && (text[i] == 'l' || text[i] == 'L'))
                        ++i;
                    break;
                }
                if ((d == 'x' || d == 'X') && i == at + 1 && c == '0') {
                    ++i;
                    while (i < end && PWHexDigitValue((unsigned char)text[i]) >= 0)
                        ++i;
                    kind = kPWTokenInt;
                    break;
                }
                if (messages) {
                    const char bad[2] = {(char)d, 0};
                    messages->Add(10, i, 1, bad);
                }
                return false;
            }
            if (textEnd < 0)
                textEnd = i;
            if (kind == kPWTokenFloat) {
                tokens->AddFloat(at, (float)PWTextToDouble(text + at, textEnd - at));
            } else if (textEnd - at >= 2 && text[at + 1] == 'X') {
                // The number reader knows only the lower-case prefix.
                tokens->fScratch.Set(text + at, textEnd - at);
                tokens->fScratch.SetAt(1, 'x');
                tokens->AddInt(at, PWTextToInt(tokens->fScratch.Text(), tokens->fScratch.Length()));
            } else {
                tokens->AddInt(at, PWTextToInt(text + at, textEnd - at));
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            const int32_t close = PWScriptClosingQuote(text, at, end);
            const char *content = text + at + 1;
            const int32_t length = close - at - 1;
            if (c == '\'') {
                tokens->AddInt(at, (int32_t)PWFourCCFromLiteral(content, length));
            } else {
                tokens->fScratch.Clear();
                tokens->fScratch.AppendUnescaped(content, length, false);
                tokens->AddText(kPWTokenString, at, tokens->fScratch.Text(), tokens->fScratch.Length());
            }
            i = close < end ? close + 1 : end;
            continue;
        }
        if (i + 1 < end) {
            const int32_t two = TwoCharKind((char)c, text[i + 1]);
            if (two) {
                tokens->AddToken(two, at);
                i += 2;
                continue;
            }
        }
        tokens->AddToken(OneCharKind((char)c), at);
        ++i;
    }
    return true;
}

// ---- statement splitting ----

int32_t PWScriptSplitStatements(const char *text, int32_t length, int32_t start, PWScriptMessageList *messages)
{
    if (length < 0)
        length = PWTextLength(text, -1);
    int32_t parens = 0, brackets = 0, braces = 0;
    // Only errors stop the scan: a warning already in the list must not.
    for (int32_t i = start < 0 ? 0 : start; i < length; ++i) {
        if (messages && messages->HasErrors())
            return -1;
        const char c = text[i];
        const char *expected = nullptr;
        switch (c) {
        case '"':
        case '\'':
            i = PWScriptClosingQuote(text, i, length);
            continue;
        case '(': ++parens; continue;
        case '[': ++brackets; continue;
        case '{': ++braces; continue;
        case ')':
            if (--parens < 0)
                expected = "'('";
            break;
        case ']':
            if (--brackets < 0)
                expected = "'['";
            break;
        case '}':
            if (--braces < 0)
                expected = "'{'";
            break;
        case ';':
            if (parens > 0)
                expected = "')'";
            else if (brackets > 0)
                expected = "']'";
            break;
        default:
            continue;
        }
        if (expected) {
            if (messages)
                messages->Add(17, i, 1, expected);
            return -1;
        }
        if ((c == ';' || c == '}') && parens == 0 && brackets == 0 && braces == 0) {
            // Empty statements that follow belong to this one.
            int32_t after = i + 1;
            for (int32_t j = after; j < length && ((unsigned char)text[j] <= 32 || text[j] == ';'); ++j)
                if (text[j] == ';')
                    after = j + 1;
            return after;
        }
    }
    if (messages)
        messages->Add(11, length > 0 ? length - 1 : 0, 1);
    return -1;
}
