// What pwscript and pwcmd show alike: numbers, values, statuses and
// framework errors in words, script files read with a reason when they
// cannot be, and #include resolved relative to the including file.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"
#include "script/PWScriptValue.h"

namespace scripttool {

// "nan", "inf" and "-inf" on every build; an int in decimal; a float in
// the fewest digits that the language reads back as the same float, plain
// below 1e16 and with ".0" when whole ("10.0", "0.001", "0.000025"), so that
// 3.0 and 3 are told apart; with an exponent from 1e16 up ("1e16").
std::string NumberText(double x, int type);

// A value as "type = elements": "int = 55", "float = 3.0",
// "string = \"sum\"", "float 1000 x 1 = 0.0 1.0 ... 1000 x 1, 992 more";
// rows are separated by "; ". With whole, every element, each row on a
// line of its own indented by two spaces.
std::string ValueText(const PWScriptValue &v, bool whole = false);

// "stack overflow (20)"; a status without a name reads "unknown (n)".
std::string StatusText(int32_t status);
// "file not found (-55027)"; a code without a name reads "error n".
std::string ErrorText(PWErrorCode code);

// Reads a script file: 0, or the error with the reason in words
// ("file not found (-55027)").
PWErrorCode ReadScript(const std::string &path, PWString *text, int32_t cap, std::string *reason);

// Serves #include "name" from the file system: a relative name is looked
// for in the folder of the file whose directive names it, an absolute one
// as it stands. The first file lies in the current folder when its path has
// no folder (standard input included).
class IncludeLoader : public PWScriptIncludeLoader {
public:
    explicit IncludeLoader(const std::string &firstFile);
    PWErrorCode Load(const char *name, int length, PWString *text, int32_t *kind) override;
    PWErrorCode LoadNested(int32_t depth, const char *name, int length, PWString *text, int32_t *kind) override;
    // Why the last include failed, for instance
    // cannot include "x.pws" (looked for dir/x.pws): file not found (-55027); empty when none did.
    const std::string &Failure() const { return fFailure; }
    // Why includes nested too deep: the file that includes itself, and the limit.
    std::string DepthText() const;

    // Every file served, in the order the preprocessor asked for them.
    struct Loaded {
        int32_t depth;  // of the directive: 0 in the first file
        std::string name, path, text;
    };
    const std::vector<Loaded> &Loads() const { return fLoads; }

private:
    std::vector<Loaded> fLoads;
    std::vector<std::string> fOpen;  // the first file, then each open include
    std::string fFailure;
};

// Line and column (1-based) of a byte position in text.
void Locate(const std::string &text, int32_t position, int *line, int *column);

// Lines and columns of many positions in one text: the line starts are
// found once, each position then by a binary search over them, so that
// placing every message of a compile costs time linear in the text and
// the messages. It answers as Locate does.
class LineIndex {
public:
    explicit LineIndex(const std::string &text);
    void Locate(int32_t position, int *line, int *column) const;

private:
    const std::string &fText;
    std::vector<int32_t> fStarts;  // of every line but the first, past its line end
};

// Where a message lies in the user's files, as written: the file (the first
// one is shown as firstFile, an include by the path it was read from), the
// line and column (a tab counts one) and that line as the excerpt. stage is
// where the source stopped: below 3, positions lie in the text the excerpt
// names (as written for the stripping messages 6-8, else comment-free); from
// 3 on, in the preprocessed text. The map comes from those stages.
struct Place {
    std::string file;
    int line = 1, column = 1;
    std::string excerpt;  // named by the file; empty when the message has none
    const std::string *text = nullptr;  // of that file as written, held by the Places that made it
};

// The places of one compile's messages; each file's text and line starts
// are made once, on its first message.
class Places {
public:
    Places(int32_t stage, const PWScriptSourceMap &map, const std::string &firstFile, const IncludeLoader &loader);
    Places(const Places &) = delete;
    Places &operator=(const Places &) = delete;
    Place Of(const PWScriptMessage &m);

private:
    struct File {
        explicit File(std::string written) : text(std::move(written)), lines(text) {}
        std::string text;
        LineIndex lines;
    };
    const File &FileOf(int32_t file);

    int32_t fStage;
    const PWScriptSourceMap &fMap;
    std::string fFirstFile;
    const IncludeLoader &fLoader;
    std::vector<std::unique_ptr<File>> fFiles;  // by the map's file number, made when first asked for
};

// A message's text with what a newcomer needs to act on it: the include
// that failed and why, the limits that were passed, where an unclosed
// comment opened (found in text, which holds the message's position).
std::string MessageText(const PWScriptMessage &m, const IncludeLoader &loader, const std::string &text);

}  // namespace scripttool
