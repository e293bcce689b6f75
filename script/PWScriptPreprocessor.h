// The two text-to-text stages before tokenizing: comment stripping (with
// line continuations) and the preprocessor proper (directive lines, macro
// substitution, white-space normalising and string joining).
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWHashTable.h"
#include "framework/core/PWString.h"

class PWScriptMessageList;

// Kinds of loaded include text.
constexpr int32_t kPWIncludeWithComments = 1;
constexpr int32_t kPWIncludeStripped = 2;

// Serves the files that #include names.
class PWScriptIncludeLoader {
public:
    virtual ~PWScriptIncludeLoader() = default;
    // 0 or a framework error code; kind is kPWIncludeWithComments or
    // kPWIncludeStripped.
    virtual PWErrorCode Load(const char *name, int length, PWString *text, int32_t *kind) = 0;
    // What the preprocessor calls: depth counts the included texts around the
    // directive (0 in the text given to Process), so that a loader can find a
    // name relative to the file that includes it.
    virtual PWErrorCode LoadNested(int32_t depth, const char *name, int length, PWString *text, int32_t *kind)
    {
        (void)depth;
        return Load(name, length, text, kind);
    }
};

// Removes comments and line continuations, and a UTF-8 byte-order mark at
// the start; false after a message (6, 7 or 8), with the output holding what
// was copied so far. Message 6 reaches from where the scan began to the end
// of the "/*" that is not closed.
bool PWScriptStripComments(const PWString &input, PWString *output, PWScriptMessageList *messages);

class PWScriptPreprocessor {
public:
    PWScriptPreprocessor();
    PWScriptPreprocessor(const PWScriptPreprocessor &) = delete;
    PWScriptPreprocessor &operator=(const PWScriptPreprocessor &) = delete;
    virtual ~PWScriptPreprocessor();

    // True when no error was added. Macros persist between calls.
    bool Process(const PWString &input, PWString *output, PWScriptMessageList *messages,
                 PWScriptIncludeLoader *loader);
    void Clear() { fMacros.RemoveAll(); }

    // Body of a macro, or null.
    const PWString *Macro(const char *name, int length = -1) const { return fMacros.GetByName(name, length); }
    void Define(const char *name, const char *body) { fMacros.SetByName(name, -1, body, -1); }

    // Limits that keep hostile sources finite.
    static constexpr int32_t kMaxOutput = 0x1000000;  // bytes of preprocessed text
    static constexpr int32_t kMaxIncludeDepth = 64;
    static constexpr int32_t kMaxIncludes = 1024;  // files included in one run
    static constexpr int32_t kMaxMacroDepth = 256;      // macros being expanded inside one another
    static constexpr int32_t kMaxExpressionDepth = 256; // nested operands of #if

    // The value of an #if expression (already macro-substituted).
    static int32_t EvaluateCondition(const char *text, int length);

private:
    class Run;
    friend class Run;

    PWStringMap fMacros;
};
