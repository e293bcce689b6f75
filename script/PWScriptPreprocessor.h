// The two text-to-text stages before tokenizing: comment stripping (with
// line continuations) and the preprocessor proper (directive lines, macro
// substitution, white-space normalising and string joining).
#pragma once

#include <stdint.h>

#include <vector>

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

// Where the bytes of a stage's output came from. Each run of output bytes
// comes from a place in one file, byte for byte, or (a macro's body) all
// from one place: the macro's name where it was used.
class PWScriptOffsetMap {
public:
    void Clear() { fRuns.clear(); }
    // The output from position out on comes from offset at of file.
    void Add(int32_t out, int32_t file, int32_t at, bool linear = true);
    // The offset of an output position in its file (the position itself in
    // file 0 when nothing is mapped); end, when given, receives where the
    // run holding it ends (INT32_MAX for the last).
    int32_t Find(int32_t position, int32_t *file, int32_t *end = nullptr) const;
    // The text before end was replaced by length bytes from the start of file.
    void ReplacePrefix(int32_t end, int32_t length, int32_t file);

private:
    struct Run {
        int32_t out, file, at;
        bool linear;
    };
    std::vector<Run> fRuns;
};

// Where the preprocessed text came from: the files as written (the first,
// then each include in the order loaded) and the maps of the stages, so that
// a message can be shown at its cause's line and column.
class PWScriptSourceMap {
public:
    struct File {
        PWString name;  // as the #include named it (the first file's as given)
        PWString text;  // as written, comments and all
        PWScriptOffsetMap stripped;  // comment-free text to text; empty: the same
    };

    // The new file's index (the first is 0).
    int32_t AddFile(const PWString &name, const PWString &text);
    int32_t FileCount() const { return (int32_t)fFiles.size(); }
    // Null outside 0..FileCount - 1.
    File *FileAt(int32_t index) { return index >= 0 && index < FileCount() ? &fFiles[(size_t)index] : nullptr; }
    const File *FileAt(int32_t index) const { return const_cast<PWScriptSourceMap *>(this)->FileAt(index); }
    // The offset in a file as written of a position in its comment-free text.
    int32_t FromStripped(int32_t file, int32_t position) const;
    // The file and the offset in it as written of a position in the
    // preprocessed text.
    int32_t FromOutput(int32_t position, int32_t *file) const;

    // Filled by PWScriptPreprocessor::Process: its normalised output to the
    // lines and macro bodies it emitted, and those to the comment-free files.
    PWScriptOffsetMap normalised;
    PWScriptOffsetMap emitted;

private:
    std::vector<File> fFiles;
};

// Removes comments and line continuations, and a UTF-8 byte-order mark at
// the start; false after a message (6, 7 or 8), with the output holding what
// was copied so far. Message 6 reaches from where the scan began to the end
// of the "/*" that is not closed. offsets, when given, receives where each
// output byte lies in the input.
bool PWScriptStripComments(const PWString &input, PWString *output, PWScriptMessageList *messages,
                           PWScriptOffsetMap *offsets = nullptr);

class PWScriptPreprocessor {
public:
    PWScriptPreprocessor();
    PWScriptPreprocessor(const PWScriptPreprocessor &) = delete;
    PWScriptPreprocessor &operator=(const PWScriptPreprocessor &) = delete;
    virtual ~PWScriptPreprocessor();

    // True when no error was added. Macros persist between calls. map, when
    // given, learns where the output came from; its first file is the one
    // whose comment-free text input is (added, as input, when it has none).
    bool Process(const PWString &input, PWString *output, PWScriptMessageList *messages,
                 PWScriptIncludeLoader *loader, PWScriptSourceMap *map = nullptr);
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
