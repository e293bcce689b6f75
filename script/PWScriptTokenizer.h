// The compiler's view of source text: a flat list of 32-bit token words
// (kind in bits 0-7, byte position in bits 8-31) with side tables for literal
// values and interned strings; and the splitter that finds where the next
// top-level statement of raw text ends.
#pragma once

#include <stdint.h>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWString.h"

class PWScriptMessageList;

// Token kinds.
enum : int32_t {
    kPWTokenInt = 1,
    kPWTokenFloat = 3,
    kPWTokenString = 4,
    kPWTokenIdentifier = 5,
    kPWTokenIf = 6, kPWTokenDo, kPWTokenScope, kPWTokenElse, kPWTokenCase, kPWTokenDefault, kPWTokenGoto,
    kPWTokenWhile, kPWTokenBreak, kPWTokenSwitch, kPWTokenReturn, kPWTokenContinue, kPWTokenExtern,
    kPWTokenInline, kPWTokenAsm, kPWTokenTrue, kPWTokenFalse,  // 22
    kPWTokenPlus = 32, kPWTokenMinus, kPWTokenStar, kPWTokenSlash, kPWTokenBackslash, kPWTokenPercent,
    kPWTokenAssign, kPWTokenNot,  // 39
    kPWTokenCaret = 48, kPWTokenAmpersand, kPWTokenBar, kPWTokenTilde,  // 51
    kPWTokenLess = 65, kPWTokenGreater, kPWTokenLessEqual, kPWTokenGreaterEqual, kPWTokenEqual, kPWTokenNotEqual,
    kPWTokenAnd, kPWTokenOr, kPWTokenXor,  // 73
    kPWTokenShiftLeft = 81, kPWTokenShiftRight = 82,
    kPWTokenOpenParen = 96, kPWTokenCloseParen, kPWTokenOpenBrace, kPWTokenCloseBrace, kPWTokenOpenBracket,
    kPWTokenCloseBracket, kPWTokenSemicolon, kPWTokenColon, kPWTokenComma,  // 104
    kPWTokenVoid = 113, kPWTokenIntType, kPWTokenStringType, kPWTokenFloatType,  // 116
    kPWTokenOther = 255,
};

// Token positions are 24 bits: texts of this size or more are refused.
constexpr int32_t kPWScriptMaxSource = 0x1000000;

class PWScriptTokenList {
public:
    PWScriptTokenList();
    PWScriptTokenList(const PWScriptTokenList &) = delete;
    PWScriptTokenList &operator=(const PWScriptTokenList &) = delete;
    ~PWScriptTokenList();

    // Empties the list and reserves for about sizeHint tokens.
    void Reset(int32_t sizeHint);

    int32_t Count() const { return fCount; }
    uint32_t Word(int32_t index) const { return (uint32_t)index < (uint32_t)fCount ? fWords[index] : 0; }
    // 0 outside the list.
    int32_t Kind(int32_t index) const { return (int32_t)(Word(index) & 0xFF); }
    int32_t Position(int32_t index) const { return (int32_t)(Word(index) >> 8); }
    // The interned text of a string or identifier token, else null.
    const PWString *StringOf(int32_t index) const;
    int32_t IntOf(int32_t index) const;
    float FloatOf(int32_t index) const;
    // First token of the kind in [from, to] (to -1: the last), or -1.
    int32_t FindKind(int32_t from, int32_t kind, int32_t to = -1) const;
    // First token of kind a or b in [from, to] at bracket depth 0, counting
    // from the from token on, or -1.
    int32_t FindAtDepth(int32_t from, int32_t kindA, int32_t kindB, int32_t to = -1) const;
    // The closing partner of an opening bracket (-1 when missing); any other
    // token gives its own index.
    int32_t MatchingBracket(int32_t index, int32_t to = -1) const;
    // Source bytes the token covers, for message excerpts.
    int32_t SourceLength(int32_t index) const;

private:
    friend bool PWScriptTokenize(PWScriptTokenList *, const char *, int32_t, int32_t, PWScriptMessageList *, int32_t);
    friend class PWScriptTokenScanner;

    void AddToken(int32_t kind, int32_t position, uintptr_t value = 0)
    {
        if (fCount >= fCapacity && !Reserve(fCount * 2 + 20)) {
            fLost = true;
            return;
        }
        fValues[fCount] = value;
        fWords[fCount++] = ((uint32_t)position << 8) | (uint32_t)(kind & 0xFF);
    }
    void AddInt(int32_t position, int32_t value);
    void AddFloat(int32_t position, float value);
    // Interns the text and adds a string or identifier token; hash is
    // PWScriptInternHash of the text.
    void AddText(int32_t kind, int32_t position, const char *text, int32_t length, uint32_t hash);
    static constexpr int32_t kInternedKept = 4096;
    static constexpr int32_t kRecentSlots = 256;

    // Room for at least capacity tokens, keeping those there are.
    bool Reserve(int32_t capacity);
    // Pairs the bracket token just added with its partner; an opening one
    // waits on the stack of open brackets.
    void NoteBracket(int32_t kind);
    // Ends the pairing: brackets still open have no partner.
    void CloseBrackets();

    PWString fScratch;
    // Word and value of each token side by side: a value is the int or float
    // bits, or the interned string of a string or identifier token.
    uint32_t *fWords;
    uintptr_t *fValues;
    // For an opening bracket the index of its closing partner (-1: none);
    // while it is open, the index of the bracket open below it. Valid while
    // fNested: every closing bracket met the open bracket of its kind.
    int32_t *fPartners;
    int32_t fOpenTop;
    bool fNested;
    int32_t fCapacity;
    // text -> the one PWString of that text (the key). It outlives a Reset,
    // so that the names every statement repeats are made once.
    PWHashTable fInterned;
    int32_t fCount;
    bool fLost;  // a token was dropped for want of memory since the last Reset
    // Interned strings by a hash of their text, so that the names a statement
    // repeats skip the table's lookup; cleared with the table.
    PWString *fRecent[kRecentSlots];
};

// The closing quote of the quoted part that opens at text[open] (a
// backslash escapes exactly the next byte), or end when it is missing.
int32_t PWScriptClosingQuote(const char *text, int32_t open, int32_t end);

// Tokenizes text[start, end) (end -1: up to the NUL). plainNumberKind is the
// kind of a number without '.', exponent or suffix: 1 for programs, 3 for
// float expressions. False after a message.
bool PWScriptTokenize(PWScriptTokenList *tokens, const char *text, int32_t end, int32_t start,
                      PWScriptMessageList *messages, int32_t plainNumberKind);

// The position just after the statement that begins at start, or -1 after
// adding a message (11 or 17).
int32_t PWScriptSplitStatements(const char *text, int32_t length, int32_t start, PWScriptMessageList *messages);
