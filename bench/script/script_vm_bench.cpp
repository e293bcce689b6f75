// Times compiled scripts on the machine against the same work in Lua 5.4, one
// row each: an int loop of 10^7 iterations (against Lua's while, written as
// the script writes it, and against Lua's numeric for, as Lua is written),
// fib(27), tak(22, 16, 8), Collatz steps for 1 .. 30000, Mandelbrot iterations
// over a small grid, and compiling (through linking) a generated 50,000-line
// script against Lua loading the same program without running it.
//
// The programs are the files of bench/script/programs, embedded at build
// time: NAME.pws is a whole script whose exit value is the result, and each
// NAME*.lua returns the function that does the same work and returns the same
// value. Before either side is timed its result is checked against the value
// computed here in C++ (and so is every timed run's); a side that differs marks
// the row. Both sides time on the same clock, the CPU time of the thread that
// runs them (CpuMilliseconds; Lua's os.clock), in the same way: the best of
// `repeats` samples, each the mean of as many runs as fill 200 ms, which the
// 10 ms steps of that clock under Wine need. Lua is the machine's own lua5.4,
// also beside the Windows build under Wine (LuaReference).
//   script_vm_bench [--only NAME] [--ours] [repeats]
// --only runs the rows of one program (int_loop, fib, tak, collatz,
// mandelbrot, compile); --ours leaves Lua out. For a profile of one program:
//   valgrind --tool=callgrind script_vm_bench --only tak --ours 1
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "bench/bench_support.h"
#include "bench/script/lua_reference.h"
#include "framework/core/PWObject.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"
#include "script_vm_programs.h"

namespace {

int gRepeats = 3;
bool gLua = true;
const double kSampleMs = 200;

// Runs the function a program file returns once untimed, then times it as
// BestMilliseconds does, checking every run's value against the first; writes
// "ms value", or "error message".
//   lua5.4 driver.lua program.lua repeats sample-ms report
const char kLuaDriver[] =
    "local ok, report = pcall(function()\n"
    "  local run = assert(loadfile(arg[1]))()\n"
    "  local value = run()\n"
    "  local best = math.huge\n"
    "  for r = 1, tonumber(arg[2]) do\n"
    "    local start, runs, ms = os.clock(), 0\n"
    "    repeat\n"
    "      local again = run()\n"
    "      runs = runs + 1\n"
    "      if again ~= value then error('a timed run gave ' .. tostring(again)) end\n"
    "      ms = (os.clock() - start) * 1000\n"
    "    until ms >= tonumber(arg[3])\n"
    "    best = math.min(best, ms / runs)\n"
    "  end\n"
    "  return string.format('%.4f %d', best, value)\n"
    "end)\n"
    "local f = assert(io.open(arg[4] .. '.part', 'wb'))\n"
    "f:write(ok and report or 'error ' .. tostring(report)) f:close()\n"
    "assert(os.rename(arg[4] .. '.part', arg[4]))\n";

std::string ProgramFile(const char *name)
{
    for (const ScriptVMProgramFile &file : kScriptVMProgramFiles)
        if (!strcmp(file.name, name))
            return file.text;
    fprintf(stderr, "no program file %s\n", name);
    exit(2);
}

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

// One side's outcome: best milliseconds, and whether every run gave the
// expected value (for Lua also whether it ran at all).
struct Side {
    double ms = 0;
    bool same = false;
    bool ran = false;
    long long value = 0;
};

// Runs a compiled program once untimed, then `gRepeats` times timed.
Side RunOurs(const std::string &program, long long expected)
{
    Side side;
    PWString code;
    if (!Compile(program, &code))
        return side;
    auto run = [&]() {
        PWScriptVM vm;
        vm.Load(code);
        const bool exited = vm.Run() == kPWVMExited;
        return exited ? (long long)vm.Result() : -1;
    };
    side.ran = true;
    side.value = run();
    side.same = side.value == expected;
    side.ms = BestMilliseconds(
        gRepeats, [&]() { side.same = run() == expected && side.same; }, CpuMilliseconds, kSampleMs);
    return side;
}

Side RunLua(LuaReference *lua, const std::string &chunk, long long expected)
{
    Side side;
    if (!gLua || !lua->Usable() || !lua->Write("driver.lua", kLuaDriver) || !lua->Write("program.lua", chunk))
        return side;
    const std::string report =
        lua->Run("driver.lua", {"program.lua", std::to_string(gRepeats), std::to_string(kSampleMs), "report"},
                 "report");
    if (report.empty())
        return side;
    side.ran = true;
    if (sscanf(report.c_str(), "%lf %lld", &side.ms, &side.value) != 2) {
        fprintf(stderr, "lua5.4: %s\n", report.c_str());
        return side;
    }
    side.same = side.value == expected;
    return side;
}

void Row(const char *kernel, const Side &ours, const Side &lua, long long expected, const char *note = nullptr)
{
    char why[160] = "";
    if (!ours.same)
        snprintf(why, sizeof why, "ours gave %lld, expected %lld", ours.value, expected);
    else if (lua.ran && !lua.same)
        snprintf(why, sizeof why, "lua5.4 gave %lld, expected %lld", lua.value, expected);
    else if (!lua.ran)
        snprintf(why, sizeof why, "%s", gLua ? "lua5.4 did not run, no reference" : "reference left out");
    else if (note)
        snprintf(why, sizeof why, "%s", note);
    BenchRow(kernel, ours.ms, lua.ran ? lua.ms : 0, ours.same && (!lua.ran || lua.same), why);
}

// The values the programs compute, worked out here as the check of both sides.
long long IntLoop()
{
    long long s = 0;
    for (int i = 0; i < 10000000; ++i)
        s += i % 7;
    return s;
}

long long Fib(int n) { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }

long long Tak(int x, int y, int z) { return y >= x ? z : Tak(Tak(x - 1, y, z), Tak(y - 1, z, x), Tak(z - 1, x, y)); }

long long Collatz(int limit)
{
    long long steps = 0;
    for (long long n = 1; n <= limit; ++n)
        for (long long m = n; m != 1; ++steps)
            m = m % 2 == 0 ? m / 2 : 3 * m + 1;
    return steps;
}

// In 32-bit floats, as the script computes.
long long Mandelbrot(int passes)
{
    long long total = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < 48; ++y) {
            const float ci = -1.5f + 0.0625f * (float)y;
            for (int x = 0; x < 48; ++x) {
                const float cr = -2.0f + 0.0625f * (float)x;
                float zr = 0, zi = 0;
                int i = 0;
                for (; i < 150; ++i) {
                    const float t = zr * zr - zi * zi + cr;
                    zi = 2.0f * zr * zi + ci;
                    zr = t;
                    if (zr * zr + zi * zi > 4.0f)
                        break;
                }
                total += i;
            }
        }
    return total;
}

struct Program {
    const char *name;  // NAME.pws
    long long (*expected)();
    struct {
        const char *file;
        const char *kernel;
    } rows[2];  // one per Lua reference
};

const Program kPrograms[] = {
    {"int_loop",
     IntLoop,
     {{"int_loop_while.lua", "int loop 10^7 / lua5.4 while"}, {"int_loop_for.lua", "int loop 10^7 / lua5.4 for"}}},
    {"fib", [] { return Fib(27); }, {{"fib.lua", "fib(27) / lua5.4"}}},
    {"tak", [] { return Tak(22, 16, 8); }, {{"tak.lua", "tak(22,16,8) / lua5.4"}}},
    {"collatz", [] { return Collatz(30000); }, {{"collatz.lua", "collatz steps 1..30000 / lua5.4"}}},
    {"mandelbrot", [] { return Mandelbrot(10); }, {{"mandelbrot.lua", "mandelbrot 48x48 x10 / lua5.4"}}},
};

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

void CompileRow(LuaReference *lua)
{
    std::string script, luaScript;
    MakeScripts(50000, &script, &luaScript);
    const int lines = (int)std::count(script.begin(), script.end(), '\n');
    PWString code;
    Side ours;
    ours.same = Compile(script, &code);
    ours.value = ours.same;
    ours.ran = true;
    ours.ms = BestMilliseconds(
        gRepeats, [&]() { ours.same = Compile(script, &code) && ours.same; }, CpuMilliseconds, kSampleMs);
    // Lua compiles the same text, held in a long string, without running it.
    const Side luaSide = RunLua(
        lua, "local text = [==[\n" + luaScript + "]==]\nreturn function() return load(text) and 1 or 0 end\n", 1);
    char note[96];
    snprintf(note, sizeof note, "%d lines: %.0f lines/s ours, %.0f lines/s lua", lines,
             ours.ms > 0 ? lines / ours.ms * 1000 : 0.0, luaSide.ms > 0 ? lines / luaSide.ms * 1000 : 0.0);
    Row("compile 50,000 lines / lua5.4 load", ours, luaSide, 1, note);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!strcmp(argv[i], "--ours"))
            gLua = false;
        else if (atoi(argv[i]) > 0)
            gRepeats = atoi(argv[i]);
        else {
            fprintf(stderr, "usage: script_vm_bench [--only NAME] [--ours] [repeats]\n");
            return 2;
        }
    }
    PWScriptInit();
    LuaReference lua;
    bool matched = false;
    for (const Program &program : kPrograms) {
        if (only && strcmp(only, program.name))
            continue;
        matched = true;
        const long long expected = program.expected();
        const Side ours = RunOurs(ProgramFile((std::string(program.name) + ".pws").c_str()), expected);
        for (const auto &row : program.rows)
            if (row.file)
                Row(row.kernel, ours, RunLua(&lua, ProgramFile(row.file), expected), expected);
    }
    if (!only || !strcmp(only, "compile")) {
        matched = true;
        CompileRow(&lua);
    }
    PWObject::DeleteShutdownObjects();
    if (!matched) {
        fprintf(stderr, "no program %s\n", only);
        return 2;
    }
    return BenchExitCode();
}
