// pwscript: compiles, links and runs one script file, for the tests and for
// anyone working on the language.
//   pwscript [--disasm] [--steps N] [--show NAME]... FILE
// Prints the compile and link messages as file:line:column with the line,
// then "status S", "exit V" and the variables the program sets with setenv
// (or those asked for with --show). --disasm lists the linked code instead of running it.
// Exit code: 0 when the program ran to its exit, 1 for a failed compile or
// link, 2 for a run that ended otherwise, 3 for bad arguments or a file
// that cannot be read.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "framework/core/PWObject.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptInstruction.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"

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

// Maps lines of the compiled (comment-free, preprocessed) text back to the
// user's file: each compiled line is matched, in order, with the next file
// line that reads the same once comments and spacing are gone; a line the
// preprocessor changed (a macro) takes the line after the last match.
class LineMap {
public:
    LineMap(const std::string &original, const std::string &compiled)
    {
        PWString stripped;
        PWScriptMessageList ignored;
        // Stripping per line keeps the line count; a block comment that
        // spans lines leaves those lines empty or partial.
        for (const std::string &line : Lines(original)) {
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

    int FileLine(int compiledLine) const
    {
        if (compiledLine < 1 || fMap.empty())
            return compiledLine;
        return fMap[(size_t)(compiledLine - 1 < (int)fMap.size() ? compiledLine - 1 : (int)fMap.size() - 1)];
    }

    // The preprocessor drops a line's indentation.
    int Indent(int fileLine) const
    {
        return fileLine >= 1 && fileLine <= (int)fIndent.size() ? fIndent[(size_t)fileLine - 1] : 0;
    }

private:
    std::vector<std::string> fOriginal;
    std::vector<int> fIndent;
    std::vector<int> fMap;
};

// Line and column (1-based) of a byte position in text.
void Locate(const std::string &text, int32_t position, int *line, int *column)
{
    *line = 1;
    *column = 1;
    for (int32_t i = 0; i < position && i < (int32_t)text.size(); ++i) {
        const char c = text[(size_t)i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < position && text[(size_t)i + 1] == '\n')
                ++i;
            ++*line;
            *column = 1;
        } else {
            ++*column;
        }
    }
}

void PrintValue(const char *name, const PWScriptValue &v)
{
    PWString text;
    if (v.ElementType() == 's') {
        v.GetElementText(0, 0, &text);
        printf("%s = \"%s\"\n", name, text.Text());
    } else if (v.columns == 1 && v.rows == 1) {
        printf(v.ElementType() == 'i' ? "%s = %.0f\n" : "%s = %.9g\n", name, v.GetElement(0, 0));
    } else {
        printf("%s = %c[%d x %d]", name, v.ElementType(), v.columns, v.rows);
        for (int32_t r = 0; r < v.rows && r < 4; ++r)
            for (int32_t c = 0; c < v.columns && c < 8; ++c)
                printf(" %.9g", v.GetElement(c, r));
        printf("\n");
    }
}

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

int Usage()
{
    fprintf(stderr, "usage: pwscript [--disasm] [--steps N] [--show NAME]... FILE\n");
    return 3;
}

}  // namespace

int main(int argc, char **argv)
{
    bool disassemble = false;
    int64_t steps = kPWScriptDefaultStepLimit;
    std::vector<std::string> shown;
    const char *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--disasm"))
            disassemble = true;
        else if (!strcmp(argv[i], "--steps") && i + 1 < argc)
            steps = strtoll(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--show") && i + 1 < argc)
            shown.push_back(argv[++i]);
        else if (argv[i][0] == '-' || file)
            return Usage();
        else
            file = argv[i];
    }
    if (!file)
        return Usage();

    PWFileSpec spec;
    spec.SetPathText(file);
    PWString text;
    const PWErrorCode read = ReadWholeFile(spec, &text, kPWScriptSourceCap);
    if (read != 0) {
        fprintf(stderr, "%s: cannot read the file (error %d)\n", file, (int)read);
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
    if (PWScriptCompile(&source, nullptr, nullptr, &messages, &linker))
        linker.Link(&code, &messages);

    // Positions are in the text of the stage that reported them: the file
    // itself for stage 1, the comment-free text for stage 2, the
    // preprocessed text afterwards.
    const std::string original(text.Text(), (size_t)text.Length());
    const std::string compiled(source.text.Text(), (size_t)source.text.Length());
    const LineMap map(original, compiled);
    for (int32_t i = 1; i <= messages.MessageCount(); ++i) {
        const PWScriptMessage *m = messages.Message(i);
        if (m->position < 0) {
            printf("%s: %s\n", file, m->text.Text());
            continue;
        }
        int line = 1, column = 1;
        if (source.stage == 3) {
            Locate(compiled, m->position, &line, &column);
            line = map.FileLine(line);
            column += map.Indent(line);
        } else {
            Locate(original, m->position, &line, &column);
        }
        printf("%s:%d:%d: %s\n", file, line, column, m->text.Text());
        if (!m->excerpt.IsEmpty())
            printf("   %s\n", m->excerpt.Text());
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
        printf("status %d\n", (int)status);
        if (status == kPWVMBadCode)
            printf("refused: %s\n", vm.LoadError().Text());
        printf("exit %d\n", (int)vm.Result());
        if (shown.empty())
            shown = NamesSet(code);
        for (const std::string &name : shown) {
            const PWScriptValue *v = vm.Variables().Find(name.c_str());
            if (v)
                PrintValue(name.c_str(), *v);
            else
                printf("%s is not set\n", name.c_str());
        }
        result = status == kPWVMExited ? 0 : 2;
    }
    fflush(stdout);
    PWObject::DeleteShutdownObjects();
    return result;
}
