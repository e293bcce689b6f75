// The machine's own lua5.4 as the reference of a timing program, run natively
// by the native build and by the Windows build under Wine alike (there as a
// Unix program through drive Z:). A Unix program started from Wine runs
// detached from the console that started it, so the driver script reports
// through files in a scratch folder and renames its report into place last:
// the report's appearance ends the wait. PW_LUA names another interpreter (a
// Unix path under Wine).
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>
#if defined(_WIN32)
#include <direct.h>
#else
#include <unistd.h>
#endif

class LuaReference {
public:
    LuaReference()
    {
        char folder[] = "lua_reference.XXXXXX";
#if defined(_WIN32)
        mFolder = _mktemp(folder) && _mkdir(folder) == 0 ? folder : "";
#else
        mFolder = mkdtemp(folder) ? folder : "";
#endif
    }

    ~LuaReference()
    {
        for (const std::string &name : mWritten)
            remove(Local(name).c_str());
        if (!mFolder.empty()) {
#if defined(_WIN32)
            _rmdir(mFolder.c_str());
#else
            rmdir(mFolder.c_str());
#endif
        }
    }

    LuaReference(const LuaReference &) = delete;
    LuaReference &operator=(const LuaReference &) = delete;

    // False once the folder could not be made or a run failed: the rest of
    // the program then skips the reference instead of waiting for it again.
    bool Usable() const { return !mFolder.empty() && !mFailed; }

    bool Write(const std::string &name, const std::string &text)
    {
        FILE *f = fopen(Local(name).c_str(), "wb");
        if (!f)
            return false;
        Remember(name);
        const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        return fclose(f) == 0 && ok;
    }

    std::string Read(const std::string &name) const
    {
        std::string text;
        if (FILE *f = fopen(Local(name).c_str(), "rb")) {
            char buffer[65536];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
                text.append(buffer, n);
            fclose(f);
        }
        return text;
    }

    // The path of a file of the folder as Lua sees it.
    std::string LuaPath(const std::string &name) const
    {
#if defined(_WIN32)
        char full[4096];
        if (!_fullpath(full, Local(name).c_str(), sizeof full) || (full[0] != 'Z' && full[0] != 'z') ||
            full[1] != ':')
            return "";
        std::string path(full + 2);
        for (char &c : path)
            c = c == '\\' ? '/' : c;
        return path;
#else
        return Local(name);
#endif
    }

    // Runs the folder's script with the arguments (each a folder file's name
    // when it is one, else as given) and returns the text of the report it
    // renames into place as `report`; empty when it did not come within two
    // minutes.
    std::string Run(const std::string &script, const std::vector<std::string> &arguments, const std::string &report)
    {
        if (!Usable())
            return "";
        remove(Local(report).c_str());
        Remember(report);
        const char *lua = getenv("PW_LUA");
#if defined(_WIN32)
        std::string command = std::string("Z:") + (lua ? lua : "/usr/bin/lua5.4");
        for (char &c : command)
            c = c == '/' ? '\\' : c;
#else
        std::string command = lua ? lua : "lua5.4";
#endif
        command += " \"" + LuaPath(script) + "\"";
        for (const std::string &argument : arguments)
            command += " \"" + (Known(argument) ? LuaPath(argument) : argument) + "\"";
        if (system(command.c_str()) == 0) {
            for (int waited = 0; waited < 1200; ++waited) {
                const std::string text = Read(report);
                if (!text.empty())
                    return text;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        mFailed = true;
        return "";
    }

private:
    std::string Local(const std::string &name) const { return mFolder + "/" + name; }

    bool Known(const std::string &name) const
    {
        for (const std::string &written : mWritten)
            if (written == name)
                return true;
        return false;
    }

    void Remember(const std::string &name)
    {
        if (!Known(name))
            mWritten.push_back(name);
    }

    std::string mFolder;
    std::vector<std::string> mWritten;
    bool mFailed = false;
};
