// pwscript: compiles, links and runs one script file, for the tests and for
// anyone learning or working on the language.
//   pwscript [--disasm] [--steps N] [--show NAME]... FILE
// Prints the compile and link messages as file:line:column with the line,
// then the run's status and exit value and every variable the program set,
// each with its type and shape, long arrays cut (--show narrows the list to
// the names given and prints each whole, row by row).
// #include "file" is looked for beside the file that includes it. A run stops
// after N instructions (10,000,000 unless --steps says otherwise).
// --disasm lists the linked code instead of running it.
// Exit code: 0 when the program ran to its exit, 1 for a failed compile or
// link, 2 for a run that ended otherwise, 3 for bad arguments or a file
// that cannot be read.
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptContext.h"
#include "script/PWScriptInstruction.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"
#include "tests/script/script_tool.h"

namespace {

// A line's text with white space runs made one space and the ends trimmed:
// what the preprocessor leaves of a line that holds no directive or macro.
std::string Normalised(const std::string &line)
{
    std::string out;
    bool space = false;
    for (char c : line) {
        if ((unsigned char)c <= 32) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

// A line of the user's files: the file, its number there and its text.
struct SourceLine {
    std::string file;
    int line;
    std::string text;
};

// True when the line is an #include directive that may have named the file.
bool IncludesName(const std::string &line, const std::string &name)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return false;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 4, "incl") != 0)
        return false;
    // A name made by a macro cannot be checked.
    return line.find('"') == std::string::npos || line.find("\"" + name + "\"") != std::string::npos;
}

// The text's lines with each include's lines after its directive, in the
// order the preprocessor read them: what the compiled text came from.
void Expand(const std::string &text, const std::string &file, int32_t depth,
            const std::vector<scripttool::IncludeLoader::Loaded> &loads, size_t *next, std::vector<SourceLine> *out)
{
    int number = 0;
    for (const std::string &line : Lines(text)) {
        out->push_back({file, ++number, line});
        if (*next < loads.size() && loads[*next].depth == depth && IncludesName(line, loads[*next].name)) {
            const scripttool::IncludeLoader::Loaded &load = loads[(*next)++];
            Expand(load.text, load.path, depth + 1, loads, next, out);
        }
    }
}

// Maps lines of the compiled (comment-free, preprocessed) text back to the
// user's files: each compiled line is matched, in order, with the next file
// line that reads the same once comments and spacing are gone; a line the
// preprocessor changed (a macro) takes the line after the last match.
class LineMap {
public:
    LineMap(const std::vector<SourceLine> &original, const std::string &compiled)
    {
        // Stripping per line keeps the line count; a block comment that
        // spans lines leaves those lines empty or partial.
        for (const SourceLine &source : original) {
            const std::string &line = source.text;
            PWString in(line.c_str(), (int)line.size()), out;
            PWScriptMessageList m;
            PWScriptStripComments(in, &out, &m);
            fOriginal.push_back(Normalised(std::string(out.Text(), (size_t)out.Length())));
            size_t indent = 0;
            while (indent < line.size() && (unsigned char)line[indent] <= 32)
                ++indent;
            fIndent.push_back((int)indent);
        }
        size_t next = 0;
        int last = 0;
        for (const std::string &line : Lines(compiled)) {
            const std::string want = Normalised(line);
            size_t found = next;
            while (found < fOriginal.size() && fOriginal[found] != want)
                ++found;
            if (found < fOriginal.size() && !want.empty()) {
                last = (int)found + 1;
                next = found + 1;
            } else if (last < (int)fOriginal.size()) {
                last = last + 1;
            }
            fMap.push_back(last ? last : 1);
        }
    }

    // The 1-based index of the source line.
    int SourceIndex(int compiledLine) const
    {
        if (compiledLine < 1 || fMap.empty())
            return compiledLine;
        return fMap[(size_t)(compiledLine - 1 < (int)fMap.size() ? compiledLine - 1 : (int)fMap.size() - 1)];
    }

    // The preprocessor drops a line's indentation.
    int Indent(int index) const
    {
        return index >= 1 && index <= (int)fIndent.size() ? fIndent[(size_t)index - 1] : 0;
    }

private:
    std::vector<std::string> fOriginal;
    std::vector<int> fIndent;
    std::vector<int> fMap;
};

// The names the program sets with setenv and a constant name, in order.
std::vector<std::string> NamesSet(const PWString &code)
{
    std::vector<std::string> names;
    PWScriptInstruction instruction;
    for (int32_t at = 0; at < code.Length(); at += instruction.length) {
        if (PWScriptDecode(code.Text(), code.Length(), at, &instruction) || instruction.length <= 0)
            break;
        if (instruction.opcode != kPWScriptOpSetenv || instruction.kinds[1] != kPWOperandString)
            continue;
        const std::string name(code.Text() + instruction.textAt[1], instruction.values[1]);
        bool seen = false;
        for (const std::string &n : names)
            seen = seen || n == name;
        if (!seen)
            names.push_back(name);
    }
    return names;
}

// Every variable the program left: those it names in setenv in the order
// of the code first, then the computed names in alphabetical order.
std::vector<std::string> VariablesLeft(PWScriptVM &vm, const PWString &code)
{
    std::vector<std::string> names;
    for (const std::string &name : NamesSet(code))
        if (vm.Variables().Find(name.c_str(), (int)name.size()))
            names.push_back(name);
    const size_t named = names.size();
    PWPtrArray variables;
    vm.Variables().GetVariables(&variables);
    for (int32_t i = 1; i <= variables.Count(); ++i) {
        const PWScriptVariable *v = static_cast<const PWScriptVariable *>(variables.Get(i));
        const std::string name(v->name.Text(), (size_t)v->name.Length());
        if (std::find(names.begin(), names.begin() + (ptrdiff_t)named, name) == names.begin() + (ptrdiff_t)named)
            names.push_back(name);
    }
    std::sort(names.begin() + (ptrdiff_t)named, names.end());
    return names;
}

// A positive whole number of instructions, or false.
bool ParseSteps(const char *text, int64_t *steps)
{
    int64_t n = 0;
    if (!*text)
        return false;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || n > (INT64_MAX - 9) / 10)
            return false;
        n = n * 10 + (*p - '0');
    }
    *steps = n;
    return n > 0;
}

int Usage()
{
    fprintf(stderr, "usage: pwscript [--disasm] [--steps N] [--show NAME]... FILE\n");
    return 3;
}

}  // namespace

int main(int argc, char **argv)
{
    bool disassemble = false;
    // A script context's budget: an endless loop ends within a second or two.
    int64_t steps = kPWScriptContextStepLimit;
    std::vector<std::string> shown;
    const char *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--disasm"))
            disassemble = true;
        else if (!strcmp(argv[i], "--steps") && i + 1 < argc) {
            if (!ParseSteps(argv[++i], &steps)) {
                fprintf(stderr, "pwscript: --steps wants a positive whole number of instructions, not \"%s\"\n",
                        argv[i]);
                return 3;
            }
        }
        else if (!strcmp(argv[i], "--show") && i + 1 < argc)
            shown.push_back(argv[++i]);
        else if (argv[i][0] == '-' || file)
            return Usage();
        else
            file = argv[i];
    }
    if (!file)
        return Usage();

    PWString text;
    std::string reason;
    if (scripttool::ReadScript(file, &text, kPWScriptSourceCap, &reason) != 0) {
        if (text.Length() >= kPWScriptSourceCap)
            reason += "; a script holds at most " + std::to_string(kPWScriptSourceCap) + " bytes";
        fprintf(stderr, "%s: cannot read the file: %s\n", file, reason.c_str());
        return 3;
    }
    PWScriptInit();
    PWScriptSourceRecord source;
    source.stage = 1;
    source.text = text;
    source.name = file;
    PWScriptMessageList messages;
    PWScriptLinker linker;
    PWString code;
    scripttool::IncludeLoader includes(file);
    if (PWScriptCompile(&source, nullptr, &includes, &messages, &linker))
        linker.Link(&code, &messages);

    // Positions are in the text of the stage that reported them: the file
    // itself for stage 1, the comment-free text for stage 2, the
    // preprocessed text afterwards.
    const std::string original(text.Text(), (size_t)text.Length());
    const std::string compiled(source.text.Text(), (size_t)source.text.Length());
    std::vector<SourceLine> lines;
    size_t next = 0;
    Expand(original, file, 0, includes.Loads(), &next, &lines);
    const LineMap map(lines, compiled);
    for (int32_t i = 1; i <= messages.MessageCount(); ++i) {
        const PWScriptMessage *m = messages.Message(i);
        const std::string said = scripttool::MessageText(*m, includes, compiled);
        if (m->position < 0) {
            printf("%s: %s\n", file, said.c_str());
            continue;
        }
        if (source.stage < 3) {
            // Stripping or preprocessing stopped: in the file or an include.
            const scripttool::Place place = scripttool::PlaceOf(*m, file, compiled, includes);
            printf("%s:%d:%d: %s\n", place.file.c_str(), place.line, place.column,
                   scripttool::MessageText(*m, includes, place.text).c_str());
            if (!place.excerpt.empty())
                printf("   %s\n", place.excerpt.c_str());
            continue;
        }
        std::string where = file;
        std::string excerpt(m->excerpt.Text(), (size_t)m->excerpt.Length());
        int line = 1, column = 1;
        scripttool::Locate(compiled, m->position, &line, &column);
        const int index = map.SourceIndex(line);
        column += map.Indent(index);
        if (index >= 1 && index <= (int)lines.size()) {
            where = lines[(size_t)index - 1].file;
            line = lines[(size_t)index - 1].line;
        }
        // The excerpt names the compiled file; a line from an include names the include.
        const std::string named = std::string(file) + ": ";
        if (where != file && excerpt.compare(0, named.size(), named) == 0)
            excerpt = where + ": " + excerpt.substr(named.size());
        printf("%s:%d:%d: %s\n", where.c_str(), line, column, said.c_str());
        if (!excerpt.empty())
            printf("   %s\n", excerpt.c_str());
    }
    int result = 0;
    if (messages.HasErrors()) {
        result = 1;
    } else if (disassemble) {
        PWString listing;
        PWScriptDisassemble(code.Text(), code.Length(), &listing);
        fputs(listing.Text(), stdout);
    } else {
        PWScriptVM vm;
        vm.SetStepLimit(steps);
        vm.Load(code);
        const int32_t status = vm.Run();
        printf("status %s\n", scripttool::StatusText(status).c_str());
        if (status == kPWVMBadCode)
            printf("refused: %s\n", vm.LoadError().Text());
        if (status == kPWVMStepLimit)
            printf("stopped after %lld instructions (an endless loop?); --steps N allows more\n", (long long)steps);
        printf("exit %d\n", (int)vm.Result());
        const bool whole = !shown.empty();
        if (shown.empty())
            shown = VariablesLeft(vm, code);
        for (const std::string &name : shown) {
            const PWScriptValue *v = vm.Variables().Find(name.c_str(), (int)name.size());
            if (v)
                printf("%s: %s\n", name.c_str(), scripttool::ValueText(*v, whole).c_str());
            else
                printf("%s is not set\n", name.c_str());
        }
        result = status == kPWVMExited ? 0 : 2;
    }
    fflush(stdout);
    PWObject::DeleteShutdownObjects();
    return result;
}
