// Times the command interpreter running a script of printf statements
// (preprocessing included) against lua5.4 loading and running the same
// statements written as string.format calls into a table; both produce the
// same text, which is compared. Lua times itself with os.clock, so its
// process start is not counted.
//   command_bench [statements [repeats]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#if defined(_WIN32)
#include <direct.h>
#else
#include <unistd.h>
#endif

#include "bench/bench_support.h"
#include "script/PWCommandInterpreter.h"

namespace {

// The Lua side: reads the script, times load and run, writes the output.
const char kLuaDriver[] =
    "local f = assert(io.open(arg[1], 'rb')) local src = f:read('a') f:close()\n"
    "local best = math.huge local text\n"
    "for r = 1, tonumber(arg[3]) do\n"
    "  local t0 = os.clock()\n"
    "  local out = assert(load(src))()\n"
    "  text = table.concat(out)\n"
    "  best = math.min(best, os.clock() - t0)\n"
    "end\n"
    "local g = assert(io.open(arg[2], 'wb')) g:write(text) g:close()\n"
    "local t = assert(io.open(arg[2] .. '.part', 'wb')) t:write(string.format('%.4f', best * 1000)) t:close()\n"
    "assert(os.rename(arg[2] .. '.part', arg[2] .. '.ms'))\n";

bool WriteFile(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

std::string ReadFile(const std::string &path)
{
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        fclose(f);
    }
    return text;
}

// Runs lua5.4 on the driver; its best time in ms, or a negative value.
// Under Wine a Unix program runs detached from the console that started it,
// so the time is read from the file that the driver renames into place last.
double RunLua(const std::string &folder, int repeats)
{
#if defined(_WIN32)
    // The machine's own lua5.4 runs as a Unix program, with Unix paths: drive
    // Z: is the Unix root.
    char full[4096];
    if (!_fullpath(full, folder.c_str(), sizeof full) || (full[0] != 'Z' && full[0] != 'z') || full[1] != ':')
        return -1;
    std::string unixPath(full + 2);
    for (char &c : unixPath)
        c = c == '\\' ? '/' : c;
    const std::string command = "Z:\\usr\\bin\\lua5.4 \"" + unixPath + "/driver.lua\" \"" + unixPath +
                                "/script.lua\" \"" + unixPath + "/lua.out\" " + std::to_string(repeats);
#else
    const std::string command = "lua5.4 '" + folder + "/driver.lua' '" + folder + "/script.lua' '" + folder +
                                "/lua.out' " + std::to_string(repeats);
#endif
    if (system(command.c_str()) != 0)
        return -1;
    const std::string timeFile = folder + "/lua.out.ms";
    for (int waited = 0; waited < 1200; ++waited) {
        const std::string text = ReadFile(timeFile);
        if (!text.empty())
            return atof(text.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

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
    const double oursMs = BestMilliseconds(repeats, [&] {
        PWCommandInterpreter interpreter;
        PWCommandOutput holder;
        interpreter.Run(script, &holder, 0);
        output = holder.Text();
    });

    char folder[] = "command_bench.XXXXXX";
#if defined(_WIN32)
    const std::string dir = std::string(_mktemp(folder));
    const bool made = _mkdir(dir.c_str()) == 0;
#else
    const char *made_dir = mkdtemp(folder);
    const std::string dir = made_dir ? made_dir : "";
    const bool made = made_dir != nullptr;
#endif
    double luaMs = -1;
    std::string luaOutput;
    if (made && WriteFile(dir + "/driver.lua", kLuaDriver) && WriteFile(dir + "/script.lua", lua)) {
        luaMs = RunLua(dir, repeats);
        luaOutput = ReadFile(dir + "/lua.out");
    }
    remove((dir + "/driver.lua").c_str());
    remove((dir + "/script.lua").c_str());
    remove((dir + "/lua.out").c_str());
    remove((dir + "/lua.out.ms").c_str());
#if defined(_WIN32)
    if (made)
        _rmdir(dir.c_str());
#else
    if (made)
        rmdir(dir.c_str());
#endif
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
