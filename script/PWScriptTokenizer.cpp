/*
 * Turns script source into a token list that the statement parser reads by index, and separately
 * finds where one statement ends in raw text. The scanner classifies each byte through
 * compile-time tables. It then reads a word (a keyword found by first letter and length, or an
 * interned identifier), a number, a quoted literal, or a one- or two-byte operator, appending
 * tokens to three parallel arrays. Bracket partners are linked while tokens arrive, using a stack
 * threaded through the partner array; Reset must come before the first token and CloseBrackets
 * after the last. FindAtDepth and MatchingBracket let the parser skip nested brackets.
 */
#include "script/PWScriptTokenizer.h"

#include <string.h>

#include <new>

#include "framework/core/PWTextHelpers.h"
#include "script/PWScriptMessages.h"

namespace {

// A keyword's spelling and its token kind.
struct Keyword {
    const char *text;
    int32_t kind;
};

// By length, so that a word is compared only with keywords of its size.
constexpr Keyword kKeywords[] = {
    {"if", kPWTokenIf},           {"do", kPWTokenDo},           {"else", kPWTokenElse},
    {"case", kPWTokenCase},       {"default", kPWTokenDefault}, {"goto", kPWTokenGoto},
    {"while", kPWTokenWhile},     {"break", kPWTokenBreak},     {"switch", kPWTokenSwitch},
    {"return", kPWTokenReturn},   {"continue", kPWTokenContinue}, {"extern", kPWTokenExtern},
    {"inline", kPWTokenInline},   {"asm", kPWTokenAsm},         {"true", kPWTokenTrue},
    {"false", kPWTokenFalse},     {"void", kPWTokenVoid},       {"int", kPWTokenIntType},
    {"string", kPWTokenStringType}, {"float", kPWTokenFloatType},
};

// Keywords by first letter and length: at most two share both (switch and
// string, false and float).
struct KeywordIndex {
    uint8_t slot[26][9][2];  // 1 + index into kKeywords, 0: none
};

// Runs at compile time. Each keyword goes into the first free entry at [first letter][length]; for
// example "switch" and "string" share [s][6], in table order.
constexpr KeywordIndex MakeKeywordIndex()
{
    KeywordIndex index{};
    for (int k = 0; k < (int)(sizeof kKeywords / sizeof kKeywords[0]); ++k) {
        int length = 0;
        while (kKeywords[k].text[length])
            ++length;
        uint8_t *pair = index.slot[kKeywords[k].text[0] - 'a'][length];
        pair[pair[0] ? 1 : 0] = (uint8_t)(k + 1);
    }
    return index;
}

constexpr KeywordIndex kKeywordIndex = MakeKeywordIndex();

// Returns the keyword's kind, or 0 for an identifier. A first byte below 'a' wraps to a large
// unsigned value, so "If" or "_x" fails the range test at once.
int32_t KeywordKind(const char *word, int32_t length)
{
    // Every keyword is 2 to 8 lower-case letters long.
    const unsigned first = (unsigned char)word[0] - 'a';
    if (length < 2 || length > 8 || first >= 26)
        return 0;
    for (const uint8_t slot : kKeywordIndex.slot[first][length]) {
        // Entries fill in order, so an empty entry ends the search.
        if (!slot)
            return 0;
        const char *k = kKeywords[slot - 1].text;
        // The comparison starts at the second letter because the index has already matched the
        // first. For "else", only slot [e][4] is tried.
        int32_t j = 1;
        while (j < length && k[j] == word[j])
            ++j;
        if (j == length)
            return kKeywords[slot - 1].kind;
    }
    return 0;
}

// Linear search by kind, returning the spelling's length. Any kind that is not a keyword gives 0.
int32_t KeywordLength(int32_t kind)
{
    for (const Keyword &k : kKeywords)
        if (k.kind == kind)
            return (int32_t)strlen(k.text);
    return 0;
}

// Returns 0 when the pair is not an operator, so the caller falls back to a one-byte token. '<'
// then '<' gives kPWTokenShiftLeft, while '<' then 'x' gives 0.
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

// Any byte not listed here becomes kPWTokenOther.
constexpr int32_t OneCharKind(char c)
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

constexpr bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// What a byte begins, for the scanner's dispatch.
enum : uint8_t { kBeginsNothing, kBeginsWord, kBeginsNumber, kBeginsQuote, kBeginsOperator };

// Per-byte lookup tables, filled at compile time, that drive the scanner.
struct ByteClasses {
    uint8_t begins[256];
    bool word[256];     // letters, digits and '_'
    uint8_t single[256];  // the one-byte token kind
    bool pairs[256];      // the first byte of a two-byte operator
};

constexpr ByteClasses MakeByteClasses()
{
    ByteClasses classes{};
    for (int c = 0; c < 256; ++c) {
        const unsigned char b = (unsigned char)c;
        classes.word[c] = IsLetter(b) || IsDigit(b) || b == '_';
        classes.single[c] = (uint8_t)OneCharKind((char)b);
        classes.pairs[c] = b == '!' || b == '&' || b == ':' || b == '<' || b == '=' || b == '>' || b == '^' || b == '|';
        // Bytes 0 to 32 (space and control bytes) only separate tokens. '.' starts a number, so
        // ".5" is read as a number.
        if (b <= 32)
            classes.begins[c] = kBeginsNothing;
        else if (IsLetter(b) || b == '_')
            classes.begins[c] = kBeginsWord;
        else if (IsDigit(b) || b == '.')
            classes.begins[c] = kBeginsNumber;
        else if (b == '\'' || b == '"')
            classes.begins[c] = kBeginsQuote;
        else
            classes.begins[c] = kBeginsOperator;
    }
    return classes;
}

constexpr ByteClasses kClasses = MakeByteClasses();

// The intern cache's hash, one byte at a time (FNV-1a).
constexpr uint32_t kInternHashStart = 2166136261u;
inline uint32_t InternHashStep(uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }

// Produces the same value that the scanner builds byte by byte for words, so one text always
// hashes alike.
uint32_t InternHash(const char *text, int32_t length)
{
    uint32_t h = kInternHashStart;
    for (int32_t i = 0; i < length; ++i)
        h = InternHashStep(h, (unsigned char)text[i]);
    return h;
}

// memcpy copies the bits without the undefined behaviour of a pointer cast between float and
// integer.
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

// A backslash skips the byte after it, so an escaped quote does not close the literal. An
// unterminated literal returns end.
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
    : fWords(nullptr), fValues(nullptr), fPartners(nullptr), fOpenTop(-1), fNested(true), fCapacity(0),
      fInterned(true), fCount(0), fLost(false)
{
    // The recent-lookup cache starts with every slot empty.
    memset(fRecent, 0, sizeof fRecent);
}

PWScriptTokenList::~PWScriptTokenList()
{
    delete[] fWords;
    delete[] fValues;
    delete[] fPartners;
}

// Clears per-run state but keeps the interned table unless it holds more than kInternedKept names.
// fRecent points into that table, so it is cleared along with it. Capacity is the hint plus 50,
// capped at kPWScriptMaxSource; a 1000-byte source gives a hint of 500 and 550 token slots.
void PWScriptTokenList::Reset(int32_t sizeHint)
{
    if (sizeHint < 0)
        sizeHint = 1;
    // A unit's statements share most of their names; a table grown past any
    // one statement's needs starts again.
    if (fInterned.Count() > kInternedKept) {
        fInterned.RemoveAll();
        memset(fRecent, 0, sizeof fRecent);
    }
    fCount = 0;
    fLost = false;
    fOpenTop = -1;
    fNested = true;
    const int64_t words = (int64_t)sizeHint + 50;
    Reserve(words > kPWScriptMaxSource ? kPWScriptMaxSource : (int32_t)words);
    fInterned.Reserve(sizeHint / 5);
}

// All or nothing: the three arrays are allocated without throwing, and if any allocation fails,
// the old arrays stay and false is returned. The capacity never shrinks, and only the first fCount
// entries are copied.
bool PWScriptTokenList::Reserve(int32_t capacity)
{
    if (capacity <= fCapacity)
        return true;
    uint32_t *words = new (std::nothrow) uint32_t[(size_t)capacity];
    uintptr_t *values = words ? new (std::nothrow) uintptr_t[(size_t)capacity] : nullptr;
    int32_t *partners = values ? new (std::nothrow) int32_t[(size_t)capacity] : nullptr;
    if (!partners) {
        delete[] words;
        delete[] values;
        return false;
    }
    if (fCount > 0) {
        memcpy(words, fWords, (size_t)fCount * sizeof *words);
        memcpy(values, fValues, (size_t)fCount * sizeof *values);
        memcpy(partners, fPartners, (size_t)fCount * sizeof *partners);
    }
    delete[] fWords;
    delete[] fValues;
    delete[] fPartners;
    fWords = words;
    fValues = values;
    fPartners = partners;
    fCapacity = capacity;
    return true;
}

// The int is stored as its 32-bit pattern. IntOf casts back through uint32_t to recover it.
void PWScriptTokenList::AddInt(int32_t position, int32_t value)
{
    AddToken(kPWTokenInt, position, (uintptr_t)(uint32_t)value);
}

void PWScriptTokenList::AddFloat(int32_t position, float value)
{
    AddToken(kPWTokenFloat, position, FloatBits(value));
}

// Identifiers and strings store a pointer to one shared interned PWString. A direct-mapped cache
// of recent hits is tried before the table. If the table cannot supply an entry, fLost is set and
// the token is dropped.
void PWScriptTokenList::AddText(int32_t kind, int32_t position, const char *text, int32_t length, uint32_t hash)
{
    // Folds the hash's high half into the low bits before masking, so both halves choose the slot.
    PWString **recent = &fRecent[(hash ^ (hash >> 16)) & (kRecentSlots - 1)];
    PWString *interned = *recent;
    if (!interned || interned->Length() != length || memcmp(interned->Text(), text, (size_t)length) != 0) {
        interned = nullptr;
        if (!fInterned.GetByName(text, length, &interned, nullptr))
            fInterned.PutByName(text, length, &interned, nullptr, false);
        if (!interned) {
            fLost = true;
            return;
        }
        *recent = interned;
    }
    AddToken(kind, position, reinterpret_cast<uintptr_t>(interned));
}

// An opening bracket is pushed onto a stack whose links live in fPartners. A closing bracket whose
// kind is one past the top's kind pops it, and the opening bracket's entry becomes the closer's
// index. Any mismatch, as in "( ]", clears fNested, and MatchingBracket then falls back to
// scanning.
void PWScriptTokenList::NoteBracket(int32_t kind)
{
    const int32_t index = fCount - 1;
    if (index < 0 || Kind(index) != kind)
        return;  // not added: memory ran out
    if (kind == kPWTokenOpenParen || kind == kPWTokenOpenBrace || kind == kPWTokenOpenBracket) {
        fPartners[index] = fOpenTop;
        fOpenTop = index;
    } else if (fOpenTop >= 0 && Kind(fOpenTop) == kind - 1) {
        const int32_t below = fPartners[fOpenTop];
        fPartners[fOpenTop] = index;
        fOpenTop = below;
    } else {
        fNested = false;
    }
}

// Opening brackets left unclosed get -1 as their partner, which MatchingBracket returns as "not
// found".
void PWScriptTokenList::CloseBrackets()
{
    while (fOpenTop >= 0) {
        const int32_t below = fPartners[fOpenTop];
        fPartners[fOpenTop] = -1;
        fOpenTop = below;
    }
}

// Returns nullptr for any kind other than string or identifier.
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
        // An int token is widened through IntOf, so FloatOf works on either numeric kind.
        return (float)IntOf(index);
    default:
        return 0.0f;
    }
}

// A negative or too-large to means the last token, and a negative from starts at 0. Returns -1
// when the kind is absent.
int32_t PWScriptTokenList::FindKind(int32_t from, int32_t kind, int32_t to) const
{
    if (to < 0 || to >= fCount)
        to = fCount - 1;
    for (int32_t i = from < 0 ? 0 : from; i <= to; ++i)
        if (Kind(i) == kind)
            return i;
    return -1;
}

// Depths are counted from from, and a token's own bracket is counted before the match test.
// Searching for ')' from an open parenthesis therefore finds its partner: in "( a ( b ) )", the
// inner ')' leaves parens at 1, and only the outer one brings all three depths back to 0.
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
    const int32_t kind = Kind(index);
    if (fNested && (kind == kPWTokenOpenParen || kind == kPWTokenOpenBrace || kind == kPWTokenOpenBracket)) {
        // Where brackets nest, a bracket's partner is the first token at
        // which all three depths return to 0: the scan would find it.
        if (to < 0 || to >= fCount)
            to = fCount - 1;
        const int32_t partner = fPartners[index];
        // A partner past to, or the -1 left by CloseBrackets, gives -1.
        return partner <= to ? partner : -1;
    }
    switch (kind) {
    case kPWTokenOpenParen: return FindAtDepth(index, kPWTokenCloseParen, kPWTokenCloseParen, to);
    case kPWTokenOpenBrace: return FindAtDepth(index, kPWTokenCloseBrace, kPWTokenCloseBrace, to);
    case kPWTokenOpenBracket: return FindAtDepth(index, kPWTokenCloseBracket, kPWTokenCloseBracket, to);
    // A token that is not an opening bracket is returned as its own match.
    default: return index;
    }
}

// Identifiers use the interned text's length, two-byte operators give 2, and keywords give their
// spelling's length. Every other token, numbers and strings included, gives 1.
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
    // A negative end means the text's length is measured.
    if (end < 0)
        end = PWTextLength(text, -1);
    if (start < 0)
        start = 0;
    // Reset runs before the size check, so a rejected source still leaves an empty list. The hint
    // is half the byte count.
    tokens->Reset((end - start) / 2);
    if (end >= kPWScriptMaxSource) {
        if (messages)
            messages->Add(9, 0, 1);
        return false;
    }
    int32_t i = start;
    while (i < end) {
        const unsigned char c = (unsigned char)text[i];
        const uint8_t begins = kClasses.begins[c];
        if (begins == kBeginsNothing) {
            ++i;
            continue;
        }
        const int32_t at = i;
        if (begins == kBeginsWord) {
            // The hash is built while the word is scanned, so interning needs no second pass over
            // it.
            uint32_t hash = InternHashStep(kInternHashStart, c);
            for (++i; i < end && kClasses.word[(unsigned char)text[i]]; ++i)
                hash = InternHashStep(hash, (unsigned char)text[i]);
            const int32_t keyword = KeywordKind(text + at, i - at);
            if (keyword)
                tokens->AddToken(keyword, at);
            else
                tokens->AddText(kPWTokenIdentifier, at, text + at, i - at, hash);
            continue;
        }
        if (begins == kBeginsNumber) {
            // plainNumberKind applies to numbers with no '.', exponent or suffix.
            int32_t kind = plainNumberKind;
            int32_t textEnd = -1;  // set when a suffix ends the token's text early
            // Digits continue the number. '.', 'e' or 'E' make it a float. An 'f' or 'd' suffix
            // ends a float; 'l' or 'u' forces an int, and one more 'l' is skipped, as in "10UL".
            // "0x" right after a leading '0' reads hex digits. Any other letter is an error.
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
                    // textEnd marks where the suffix starts, and i moves past the suffix.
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
                // The bracket links are closed before returning, so the partial list's partners
                // stay consistent.
                tokens->CloseBrackets();
                return false;
            }
            if (textEnd < 0)
                textEnd = i;
            // "1.5f" reaches PWTextToFloat as "1.5", because textEnd stops before the suffix.
            if (kind == kPWTokenFloat) {
                tokens->AddFloat(at, PWTextToFloat(text + at, textEnd - at));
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
        if (begins == kBeginsQuote) {
            const int32_t close = PWScriptClosingQuote(text, at, end);
            const char *content = text + at + 1;
            const int32_t length = close - at - 1;
            if (c == '\'') {
                // A single-quoted literal becomes an int token through PWFourCCFromLiteral.
                tokens->AddInt(at, (int32_t)PWFourCCFromLiteral(content, length));
            } else {
                // Room first: unescaping only shrinks the text, so that it
                // then goes in whole.
                if (!tokens->fScratch.GetBuffer(length + 1))
                    tokens->fLost = true;
                // fScratch is reused for each string literal. AddText interns a copy, so the next
                // literal may overwrite it.
                tokens->fScratch.Clear(length);
                tokens->fScratch.AppendUnescaped(content, length, false);
                tokens->AddText(kPWTokenString, at, tokens->fScratch.Text(), tokens->fScratch.Length(),
                                InternHash(tokens->fScratch.Text(), tokens->fScratch.Length()));
            }
            // An unterminated quote consumes the rest of the text.
            i = close < end ? close + 1 : end;
            continue;
        }
        // A two-byte operator is tried only when a next byte exists within end.
        if (kClasses.pairs[c] && i + 1 < end) {
            const int32_t two = TwoCharKind((char)c, text[i + 1]);
            if (two) {
                tokens->AddToken(two, at);
                i += 2;
                continue;
            }
        }
        const int32_t kind = kClasses.single[c];
        tokens->AddToken(kind, at);
        // Only bracket kinds from kPWTokenOpenParen to kPWTokenCloseBracket are linked to
        // partners.
        if (kind >= kPWTokenOpenParen && kind <= kPWTokenCloseBracket)
            tokens->NoteBracket(kind);
        ++i;
    }
    tokens->CloseBrackets();
    if (tokens->fLost) {
        // A list with tokens missing would compile another program.
        if (messages)
            messages->AddAllocationFailure(start);
        return false;
    }
    return true;
}

// ---- statement splitting ----

namespace {

// The bytes the statement splitter must look at.
struct SplitStops {
    bool stop[256];
};

constexpr SplitStops MakeSplitStops()
{
    SplitStops stops{};
    for (const char *c = "\"'()[]{};"; *c; ++c)
        stops.stop[(unsigned char)*c] = true;
    return stops;
}

constexpr SplitStops kSplitStops = MakeSplitStops();

}  // namespace

// Returns the index just past the statement starting at start: the first ';' or '}' where all
// three depths are zero, plus any whitespace and ';' bytes after it. For "{x;} y" it returns 4,
// and for "a=1; ;b" it returns 6. Returns -1 with a message on a bracket error or missing end. It
// also returns -1 without a message when messages already holds errors.
int32_t PWScriptSplitStatements(const char *text, int32_t length, int32_t start, PWScriptMessageList *messages)
{
    if (length < 0)
        length = PWTextLength(text, -1);
    int32_t parens = 0, brackets = 0, braces = 0;
    int32_t i = start < 0 ? 0 : start;
    // Only errors stop the scan: a warning already in the list must not. The
    // scan adds a message only as it returns, so one look suffices.
    if (i < length && messages && messages->HasErrors())
        return -1;
    for (; i < length; ++i) {
        // Bytes that cannot change depth or begin a quote are passed over in this inner loop.
        while (!kSplitStops.stop[(unsigned char)text[i]])
            if (++i >= length)
                goto reachedEnd;
        const char c = text[i];
        const char *expected = nullptr;
        switch (c) {
        case '"':
        case '\'':
            // Continuing the loop then steps past the closing quote. An unterminated quote sets i
            // to length, so the scan ends at reachedEnd.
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
        // A ';' inside parentheses or brackets is an error, but inside braces it is allowed, so
        // "{a;b;}" is split only at its '}'.
        default:  // ';'
            if (parens > 0)
                expected = "')'";
            else if (brackets > 0)
                expected = "']'";
            break;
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
reachedEnd:
    // No depth-0 ';' or '}' ends the statement. The message points at the last byte, or at 0 for
    // empty text.
    if (messages)
        messages->Add(11, length > 0 ? length - 1 : 0, 1);
    return -1;
}
