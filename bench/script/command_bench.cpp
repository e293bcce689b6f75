// Times the command interpreter running a script of printf statements
// (preprocessing included) against lua5.4 loading and running the same
// statements written as string.format calls into a table; both produce the
// same text, which is compared. Both sides time on the same clock, the CPU
// time of the thread that runs them (CpuMilliseconds; Lua's os.clock, so its
// process start is not counted): the best of `repeats` samples, each the mean
// of as many runs as fill 200 ms. Lua is the machine's own lua5.4, also
// beside the Windows build under Wine (LuaReference).
//   command_bench [statements [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench/bench_support.h"
#include "bench/script/lua_reference.h"
#include "script/PWCommandInterpreter.h"

namespace {

const double kSampleMs = 200;

// The Lua side: reads the script, times load and run as BestMilliseconds
// does, writes the output, then the time as the report.
//   lua5.4 driver.lua script.lua output repeats sample-ms report
const char kLuaDriver[] =
    "local f = assert(io.open(arg[1], 'rb')) local src = f:read('a') f:close()\n"
    "local best = math.huge local text\n"
    "for r = 1, tonumber(arg[3]) do\n"
    "  local start, runs, ms = os.clock(), 0\n"
    "  repeat\n"
    "    local out = assert(load(src))()\n"
    "    text = table.concat(out)\n"
    "    runs = runs + 1\n"
    "    ms = (os.clock() - start) * 1000\n"
    "  until ms >= tonumber(arg[4])\n"
    "  best = math.min(best, ms / runs)\n"
    "end\n"
    "local g = assert(io.open(arg[2], 'wb')) g:write(text) g:close()\n"
    "local t = assert(io.open(arg[5] .. '.part', 'wb')) t:write(string.format('%.4f', best)) t:close()\n"
    "assert(os.rename(arg[5] .. '.part', arg[5]))\n";

}  // namespace

int main(int argc, char **argv)
{
    const int statements = argc > 1 ? atoi(argv[1]) : 100000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 3;

    std::string ours, lua = "local out = {}\nlocal n = 0\n";
    for (int i = 0; i < statements; ++i) {
        const std::string count = std::to_string(i % 1000), level = std::to_string(i % 97) + ".25";
        ours += "printf(\"%d items, level %f of %s\\n\", " + count + ", " + level + ", \"gain\");\n";
        lua += "n = n + 1 out[n] = string.format(\"%d items, level %s of %s\\n\", " + count + ", " + level +
               ", \"gain\")\n";
    }
    lua += "return out\n";
    printf("%d printf statements (%zu bytes), best of %d\n", statements, ours.size(), repeats);

    const PWString script(ours.data(), (int)ours.size());
    PWString output;
    const double oursMs = BestMilliseconds(
        repeats,
        [&] {
            PWCommandInterpreter interpreter;
            PWCommandOutput holder;
            interpreter.Run(script, &holder, 0);
            output = holder.Text();
        },
        CpuMilliseconds, kSampleMs);

    LuaReference reference;
    double luaMs = -1;
    std::string luaOutput;
    if (reference.Write("driver.lua", kLuaDriver) && reference.Write("script.lua", lua) &&
        reference.Write("lua.out", "")) {
        const std::string report = reference.Run(
            "driver.lua", {"script.lua", "lua.out", std::to_string(repeats), std::to_string(kSampleMs), "report"},
            "report");
        if (!report.empty()) {
            luaMs = atof(report.c_str());
            luaOutput = reference.Read("lua.out");
        }
    }
    if (luaMs < 0) {
        printf("lua5.4 did not run; the reference is missing\n");
        BenchRow("command interpreter 100k printf vs lua5.4", oursMs, 0, false, "lua5.4 did not run");
        return BenchExitCode();
    }
    const bool same = luaOutput.size() == (size_t)output.Length() && !memcmp(luaOutput.data(), output.Text(),
                                                                              luaOutput.size());
    BenchRow("command interpreter 100k printf vs lua5.4", oursMs, luaMs, same);
    return BenchExitCode();
}
