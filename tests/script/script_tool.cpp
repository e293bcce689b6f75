/*
 * Turns script values, numbers, statuses and messages into the text that the script tools print,
 * reads script files and serves #include requests. IncludeLoader keeps a stack of open file paths
 * and a record of each load in order. Places uses those records to name the file a message lies
 * in, and DepthText uses the stack to find a file that includes itself. Places maps a message
 * position back through the source map (stage 3 and up) or through the stripped text of the file
 * named by the excerpt (earlier stages). It then turns that position into a line and column with a
 * LineIndex cached per file. MessageText adds explanations to a few message codes, using the
 * loader and the text the message lies in.
 */
#include "tests/script/script_tool.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>

#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"
#include "script/PWScriptExpression.h"
#include "script/PWScriptTokenizer.h"
#include "script/PWScriptVM.h"

namespace scripttool {

namespace {

// Shortest digits laid out as the language reads them back, which knows no
// signed exponent: plainly below 1e16 ("10.0", "0.001", "0.000015"), with an
// exponent from there up ("1e16", "3.4028235e38"). scientific is one
// to_chars text ("1.5e-05").
std::string LaidOut(const char *scientific)
{
    // Example: to_chars gives "1.5e-05", so sign is empty, digits is "15" and exponent is -5, and
    // the exponent < 0 branch yields "0." plus four zeros plus "15", that is "0.000015".
    std::string sign, digits;
    const char *p = scientific;
    if (*p == '-')
        sign = *p++;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            digits += *p;
    const int exponent = *p ? atoi(p + 1) : 0;
    // Trailing zeros go, but one digit always stays, so zero keeps its "0".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int n = (int)digits.size();
    // Example: "3.4028235e+38" gives digits "34028235" and exponent 38, so "3.4028235e38"; atoi
    // also reads the "+" that to_chars writes.
    if (exponent >= 16)
        return sign + digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + "e" + std::to_string(exponent);
    if (exponent < 0)
        return sign + "0." + std::string((size_t)(-exponent - 1), '0') + digits;
    // Whole numbers are padded and get ".0": "1e+01" gives "1" + "0" + ".0" = "10.0"; otherwise
    // the point goes after exponent+1 digits, so "1.25e+00" gives "1.25".
    if (exponent + 1 >= n)
        return sign + digits + std::string((size_t)(exponent + 1 - n), '0') + ".0";
    return sign + digits.substr(0, (size_t)exponent + 1) + "." + digits.substr((size_t)exponent + 1);
}

const char *TypeName(int type)
{
    switch (type) {
    case 'i': return "int";
    case 'f': return "float";
    case 's': return "string";
    // Any element type other than i, f or s is named "void".
    default: return "void";
    }
}

std::string ElementText(const PWScriptValue &v, int32_t column, int32_t row)
{
    if (v.ElementType() != 's')
        return NumberText(v.GetElement(column, row), v.ElementType());
    PWString text;
    v.GetElementText(column, row, &text);
    // The string is quoted with its bytes as they are, nothing escaped.
    return "\"" + std::string(text.Text(), (size_t)text.Length()) + "\"";
}

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    // The folder keeps its trailing separator so that a name can be appended straight on; a bare
    // name gives an empty folder, so the name stays relative to the current folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsAbsolute(const std::string &name)
{
    // A leading slash or backslash, or a drive form such as "C:", counts as absolute.
    return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || (name.size() > 1 && name[1] == ':');
}

}  // namespace

std::string NumberText(double x, int type)
{
    // x != x holds only for NaN.
    if (x != x)
        return "nan";
    if (isinf(x))
        return x > 0 ? "inf" : "-inf";
    char buffer[64];
    if (type == 'i') {
        snprintf(buffer, sizeof buffer, "%.0f", x);
        return buffer;
    }
    // Floats are narrowed first, so a double beyond float range prints as inf, and the digits are
    // the fewest that identify the float, not the double.
    const float f = (float)x;
    if (isinf(f))
        return f > 0 ? "inf" : "-inf";
    // The fewest digits that read back as f.
    *std::to_chars(buffer, buffer + sizeof buffer - 1, f, std::chars_format::scientific).ptr = 0;
    return LaidOut(buffer);
}

std::string ValueText(const PWScriptValue &v, bool whole)
{
    const int32_t kShown = 8;
    std::string s = TypeName(v.ElementType());
    // An empty value prints only its shape, e.g. "int 0 x 3 (empty)".
    if (v.columns < 1 || v.rows < 1)
        return s + " " + std::to_string(v.columns) + " x " + std::to_string(v.rows) + " (empty)";
    if (v.columns == 1 && v.rows == 1)
        return s + " = " + ElementText(v, 0, 0);
    const std::string shape = std::to_string(v.columns) + " x " + std::to_string(v.rows);
    s += " " + shape + " =";
    int64_t shown = 0;
    // When not whole, rows are joined by ";" and the listing stops after kShown elements: a 3 x 4
    // value shows rows 0 and 1 and two elements of row 2, then " ... 3 x 4, 4 more".
    for (int32_t r = 0; r < v.rows && (whole || shown < kShown); ++r) {
        s += whole ? "\n " : r > 0 ? ";" : "";
        for (int32_t c = 0; c < v.columns && (whole || shown < kShown); ++c, ++shown)
            s += " " + ElementText(v, c, r);
    }
    const int64_t total = (int64_t)v.columns * v.rows;
    if (shown < total)
        s += " ... " + shape + ", " + std::to_string(total - shown) + " more";
    return s;
}

std::string StatusText(int32_t status)
{
    // A status that PWScriptStatusName does not name reads "unknown (n)".
    const char *name = PWScriptStatusName(status);
    return std::string(name ? name : "unknown") + " (" + std::to_string(status) + ")";
}

std::string ErrorText(PWErrorCode code)
{
    const char *name = PWErrorName(code);
    if (!name)
        return "error " + std::to_string(code);
    return std::string(name) + " (" + std::to_string(code) + ")";
}

PWErrorCode ReadScript(const std::string &path, PWString *text, int32_t cap, std::string *reason)
{
    PWFileSpec spec;
    spec.SetPathText(path.c_str());
    const PWErrorCode rc = ReadWholeFile(spec, text, cap);
    if (rc != 0)
        *reason = ErrorText(rc);
    return rc;
}

IncludeLoader::IncludeLoader(const std::string &firstFile) : fOpen(1, firstFile) {}

PWErrorCode IncludeLoader::Load(const char *name, int length, PWString *text, int32_t *kind)
{
    return LoadNested(0, name, length, text, kind);
}

PWErrorCode IncludeLoader::LoadNested(int32_t depth, const char *name, int length, PWString *text,
                                      int32_t *kind)
{
    // Includes that ended since the last call leave the stack here.
    const size_t open = depth < 0 ? 1 : (size_t)depth + 1;
    if (fOpen.size() > open)
        fOpen.resize(open);
    const std::string wanted(name, (size_t)length);
    // A relative name is resolved beside the file on top of the stack, the one doing the
    // including.
    const std::string path = IsAbsolute(wanted) ? wanted : FolderOf(fOpen.back()) + wanted;
    std::string reason = "no file name in quotes";
    const PWErrorCode rc = wanted.empty() ? kPWErrParameter : ReadScript(path, text, -1, &reason);
    if (rc != 0) {
        // The failure text is kept so that MessageText can report it in place of the
        // preprocessor's code-1 message.
        fFailure = "cannot include \"" + wanted + "\" (looked for " + path + "): " + reason;
        return rc;
    }
    fOpen.push_back(path);
    // Loads are recorded in the order they were served, with depth, the name as written, the
    // resolved path and the text; Places relies on that order.
    fLoads.push_back({depth, wanted, path, std::string(text->Text(), (size_t)text->Length())});
    *kind = kPWIncludeWithComments;
    return 0;
}

std::string IncludeLoader::DepthText() const
{
    // The chain open at the refusal is the one of the last load.
    std::string self;
    // The first path found twice on the stack is the file that included itself.
    for (size_t i = 0; i < fOpen.size() && self.empty(); ++i)
        for (size_t j = i + 1; j < fOpen.size() && self.empty(); ++j)
            if (fOpen[i] == fOpen[j])
                self = fOpen[i];
    const std::string limit =
        "includes nest at most " + std::to_string(PWScriptPreprocessor::kMaxIncludeDepth) + " deep";
    return self.empty() ? limit : self + " includes itself; " + limit;
}

void Locate(const std::string &text, int32_t position, int *line, int *column)
{
    LineIndex(text).Locate(position, line, column);
}

// Each line start is recorded as the offset after a line end; "\r\n" counts as one end, and a lone
// "\r" or "\n" as one each, so "a\r\nb\nc" gives starts 3 and 5.
LineIndex::LineIndex(const std::string &text) : fText(text)
{
    const int32_t size = (int32_t)text.size();
    for (int32_t i = 0; i < size; ++i) {
        const char c = text[(size_t)i];
        if (c == '\r' && i + 1 < size && text[(size_t)i + 1] == '\n')
            ++i;
        if (c == '\r' || c == '\n')
            fStarts.push_back(i + 1);
    }
}

void LineIndex::Locate(int32_t position, int *line, int *column) const
{
    const int32_t size = (int32_t)fText.size();
    const int32_t at = position < 0 ? 0 : position > size ? size : position;
    // A position between the two bytes of "\r\n" counts its line as ended.
    if (at > 0 && at < size && fText[(size_t)at] == '\n' && fText[(size_t)at - 1] == '\r') {
        const size_t ended = (size_t)(std::upper_bound(fStarts.begin(), fStarts.end(), at) - fStarts.begin());
        *line = (int)ended + 2;
        *column = 1;
        return;
    }
    const size_t before = (size_t)(std::upper_bound(fStarts.begin(), fStarts.end(), at) - fStarts.begin());
    *line = (int)before + 1;
    *column = at - (before ? fStarts[before - 1] : 0) + 1;
}

Places::Places(int32_t stage, const PWScriptSourceMap &map, const std::string &firstFile,
               const IncludeLoader &loader)
    : fStage(stage), fMap(map), fFirstFile(firstFile), fLoader(loader)
{
}

const Places::File &Places::FileOf(int32_t file)
{
    // One past the map's files stands for a file the map does not know: no text.
    const int32_t count = fMap.FileCount();
    // Entries are made on first use and held through pointers, so a File returned earlier stays in
    // place when the vector grows.
    const size_t at = (size_t)(file >= 0 && file < count ? file : count);
    if (fFiles.size() <= at)
        fFiles.resize(at + 1);
    if (!fFiles[at]) {
        const PWScriptSourceMap::File *source = fMap.FileAt(file);
        fFiles[at].reset(new File(source ? std::string(source->text.Text(), (size_t)source->text.Length())
                                         : std::string()));
    }
    return *fFiles[at];
}

Place Places::Of(const PWScriptMessage &m)
{
    int32_t file = 0, at = m.position;
    // From stage 3 on, positions lie in the preprocessor's output, and the map gives back the file
    // and the offset in it.
    if (fStage >= 3) {
        at = fMap.FromOutput(m.position, &file);
    } else {
        // The excerpt names the first file or an include: the last one of
        // that name is the one that was open when the stage stopped.
        const std::string excerpt(m.excerpt.Text(), (size_t)m.excerpt.Length());
        // An excerpt that starts with the first file's name, or with no included file's name,
        // leaves file at 0.
        if (excerpt.compare(0, fFirstFile.size() + 2, fFirstFile + ": ") != 0)
            for (int32_t i = fMap.FileCount() - 1; i > 0; --i) {
                const std::string name = std::string(fMap.FileAt(i)->name.Text()) + ": ";
                if (excerpt.compare(0, name.size(), name) == 0) {
                    file = i;
                    break;
                }
            }
        // Codes 6 to 8 keep their position as given; all others are led back from the stripped
        // text to the file's text.
        if (m.code < 6 || m.code > 8)
            at = fMap.FromStripped(file, m.position);
    }
    Place place;
    const PWScriptSourceMap::File *source = fMap.FileAt(file);
    const std::vector<IncludeLoader::Loaded> &loads = fLoader.Loads();
    // The loader served the includes in the order the map lists them.
    place.file = file == 0 ? fFirstFile
                 : file <= (int32_t)loads.size() ? loads[(size_t)file - 1].path
                 : std::string(source->name.Text());
    const File &text = FileOf(file);
    place.text = &text.text;
    at = at < 0 ? 0 : at > (int32_t)text.text.size() ? (int32_t)text.text.size() : at;
    text.lines.Locate(at, &place.line, &place.column);
    // The excerpt comes from a one-message list whose source is this file's text under the
    // resolved name, so it has the same form as the list's own excerpts.
    if (!m.excerpt.IsEmpty() && source) {
        PWScriptSourceRecord record;
        record.text = source->text;
        record.name = place.file.c_str();
        PWScriptMessageList lines;
        lines.PushSource(&record);
        lines.Add(0, at, 1);
        place.excerpt.assign(lines.Message(1)->excerpt.Text(), (size_t)lines.Message(1)->excerpt.Length());
    }
    return place;
}

namespace {

// Whether the message covers more than one token of the text.
bool SpansTokens(const PWScriptMessage &m, const std::string &text)
{
    // A message with no position, or one byte long, cannot cover two tokens.
    if (m.position < 0 || m.length <= 1)
        return false;
    PWScriptTokenList tokens;
    const int32_t end = m.position + m.length;
    // Only the covered bytes are tokenized, in plain mode and with no messages; text that fails to
    // tokenize counts as not spanning.
    return end <= (int32_t)text.size() && PWScriptTokenize(&tokens, text.c_str(), end, m.position, nullptr, 1) &&
           tokens.Count() > 1;
}

}  // namespace

std::string MessageText(const PWScriptMessage &m, const IncludeLoader &loader, const std::string &text)
{
    std::string s(m.text.Text(), (size_t)m.text.Length());
    switch (m.code) {
    case 1:
        // A loader failure takes precedence; failing that, a quota-exceeded text is reported as
        // the include depth limit.
        if (!loader.Failure().empty())
            return loader.Failure();
        if (m.text.Equals(GetErrorText(kPWErrQuotaExceeded)))
            return loader.DepthText();
        return s;
    case 6: {
        // The message lies where the scan began and reaches to the "/*".
        int line, column;
        Locate(text, m.position + m.length - 2, &line, &column);
        return s + " (the /* at line " + std::to_string(line) + " is never closed)";
    }
    case 9:
        return s + " (a text with its includes and macros holds at most " +
               std::to_string(PWScriptPreprocessor::kMaxOutput) + " bytes, from at most " +
               std::to_string(PWScriptPreprocessor::kMaxIncludes) + " included files)";
    case 3:
    case 18:
        // Nesting too deep covers more than one token.
        if (SpansTokens(m, text))
            return s + (m.code == 3 ? " (blocks and statements nest at most " : " (expressions nest at most ") +
                   std::to_string(kPWScriptMaxNesting) +
                   (m.code == 3 ? " deep)" : " deep: each bracket, call and prefix operator opens a level)");
        return s;
    case 65:
        // The register slots of a frame run out.
        return s + " (a function holds at most " + std::to_string(kPWScriptSlotCount) +
               " values at once: its variables still to be used, and the parts and call arguments that a statement"
               " has computed but not yet used; split the function or the statement)";
    case 29:
        if (m.text.Equals("Link Error: function 'main@v(v)' is undefined"))
            return s + " (no main function: a program starts at void main())";
        return s;
    default:
        return s;
    }
}

}  // namespace scripttool
