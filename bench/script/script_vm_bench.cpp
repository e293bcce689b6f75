// Times compiled scripts on the machine against the same programs in Lua
// 5.4, run side by side: an int arithmetic loop of 10^7 iterations,
// recursive fib(27), and compiling (through linking) a generated
// 50,000-line script against Lua loading the same program without running
// it. The Lua side runs the interpreter named by PW_LUA (default "lua5.4")
// and reads its own clock; when it cannot be started the reference is 0.
//   script_vm_bench [repeats]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "bench/bench_support.h"
#include "framework/core/PWObject.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"

namespace {

int gRepeats = 3;

bool Compile(const std::string &text, PWString *code)
{
    PWScriptSourceRecord source;
    source.stage = 1;
    source.text.Set(text.c_str(), (int)text.size());
    PWScriptMessageList messages;
    PWScriptLinker linker;
    if (PWScriptCompile(&source, nullptr, nullptr, &messages, &linker))
        linker.Link(code, &messages);
    if (messages.HasErrors()) {
        for (int32_t i = 1; i <= messages.MessageCount(); ++i)
            fprintf(stderr, "%s\n", messages.Message(i)->text.Text());
        return false;
    }
    return true;
}

// Best milliseconds of running the program; its exit value in *result.
double RunOurs(const std::string &program, int32_t *result)
{
    PWString code;
    if (!Compile(program, &code))
        return 0;
    return BestMilliseconds(gRepeats, [&]() {
        PWScriptVM vm;
        vm.Load(code);
        vm.Run();
        *result = vm.Result();
    });
}

// Runs a Lua chunk that prints "<milliseconds> <value>"; false when Lua
// could not be run.
bool RunLua(const std::string &chunk, double *ms, long long *value)
{
    const char *lua = getenv("PW_LUA");
    std::string path = "script_vm_bench_lua.lua";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
    const std::string command = std::string(lua ? lua : "lua5.4") + " " + path + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    bool ok = false;
    if (pipe) {
        ok = fscanf(pipe, "%lf %lld", ms, value) == 2;
        pclose(pipe);
    }
    remove(path.c_str());
    return ok;
}

std::string LuaTimed(const std::string &setup, const std::string &body)
{
    char repeats[16];
    snprintf(repeats, sizeof repeats, "%d", gRepeats);
    return setup + "\nlocal best, value = 1e30, 0\nfor r = 1, " + repeats +
           " do\n  local t = os.clock()\n" + body + "\n  local dt = (os.clock() - t) * 1000\n"
           "  if dt < best then best = dt end\nend\nprint(string.format('%.4f %d', best, value))\n";
}

void Row(const char *name, double ours, const std::string &luaChunk, long long ourValue)
{
    double luaMs = 0;
    long long luaValue = 0;
    if (!RunLua(luaChunk, &luaMs, &luaValue)) {
        BenchRow(name, ours, 0, true, "lua5.4 not available");
        return;
    }
    BenchRow(name, ours, luaMs, luaValue == ourValue);
}

// A script of many small functions, in both languages.
void MakeScripts(int lines, std::string *ours, std::string *lua)
{
    for (int f = 0; f * 11 < lines; ++f) {  // eleven lines a function
        const std::string n = std::to_string(f);
        *ours += "int f" + n + "(int a, int b)\n{\n    int c = a * 3 + b;\n    if (c > 10) {\n"
                 "        c = c - 7;\n    }\n    while (c > 100) {\n        c = c / 2;\n    }\n"
                 "    return c + a;\n}\n";
        *lua += "function f" + n + "(a, b)\n  local c = a * 3 + b\n  if c > 10 then\n    c = c - 7\n  end\n"
                "  while c > 100 do\n    c = c // 2\n  end\n  return c + a\nend\n";
    }
    *ours += "void main() { exit(f0(1, 2)); }\n";
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        gRepeats = atoi(argv[1]) > 0 ? atoi(argv[1]) : 3;
    PWScriptInit();

    int32_t result = 0;
    double ours = RunOurs("void main() { int i = 0; int s = 0;"
                          " while (i < 10000000) { s = s + i % 7; i = i + 1; } exit(s); }",
                          &result);
    Row("int loop 10^7 / lua5.4", ours,
        LuaTimed("", "  local i, s = 0, 0\n  while i < 10000000 do s = s + i % 7; i = i + 1 end\n  value = s"), result);

    ours = RunOurs("int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }"
                   " void main() { exit(fib(27)); }",
                   &result);
    Row("fib(27) / lua5.4", ours,
        LuaTimed("local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end",
                 "  value = fib(27)"),
        result);

    std::string script, luaScript;
    MakeScripts(50000, &script, &luaScript);
    const int lines = (int)std::count(script.begin(), script.end(), '\n');
    PWString code;
    bool compiled = true;
    ours = BestMilliseconds(gRepeats, [&]() { compiled = Compile(script, &code) && compiled; });
    // Lua compiles the same text, held in a long string, without running it.
    std::string quoted = "local text = [==[\n" + luaScript + "]==]";
    double luaMs = 0;
    long long luaValue = 0;
    const bool luaOk = RunLua(LuaTimed(quoted, "  local chunk = load(text)\n  value = chunk and 1 or 0"), &luaMs,
                              &luaValue);
    char note[96];
    snprintf(note, sizeof note, "%d lines: %.0f lines/s ours, %.0f lines/s lua", lines,
             ours > 0 ? lines / ours * 1000 : 0.0, luaMs > 0 ? lines / luaMs * 1000 : 0.0);
    if (luaOk)
        BenchRow("compile 50,000 lines / lua5.4 load", ours, luaMs, compiled && luaValue == 1, note);
    else
        BenchRow("compile 50,000 lines / lua5.4 load", ours, 0, compiled, "lua5.4 not available");
    PWObject::DeleteShutdownObjects();
    return BenchExitCode();
}
