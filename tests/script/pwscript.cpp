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
    PWScriptSourceMap map;
    if (PWScriptCompile(&source, nullptr, &includes, &messages, &linker, &map))
        linker.Link(&code, &messages);

    // Positions lie in the text of the stage that reported them; the map
    // leads them back to the files as written.
    const std::string compiled(source.text.Text(), (size_t)source.text.Length());
    scripttool::Places places(source.stage, map, file, includes);
    for (int32_t i = 1; i <= messages.MessageCount(); ++i) {
        const PWScriptMessage *m = messages.Message(i);
        if (m->position < 0) {
            printf("%s: %s\n", file, scripttool::MessageText(*m, includes, compiled).c_str());
            continue;
        }
        const scripttool::Place place = places.Of(*m);
        // An unclosed comment is shown in the file, a nesting too deep in the compiled text.
        const std::string &text = source.stage < 3 ? *place.text : compiled;
        printf("%s:%d:%d: %s\n", place.file.c_str(), place.line, place.column,
               scripttool::MessageText(*m, includes, text).c_str());
        if (!place.excerpt.empty())
            printf("   %s\n", place.excerpt.c_str());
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
