// Stands in for "Quorvane Screen Saver.exe" in a package folder: writes its
// command line (UTF-8) as the first line of the file named by
// PW_FAKE_SAVER_LOG, stays until the file named by PW_FAKE_SAVER_RELEASE
// exists, then adds the line "done".
#include <windows.h>

#include <stdio.h>

#include <string>

static std::wstring Variable(const wchar_t *name)
{
    wchar_t value[1024];
    DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n && n < 1024 ? std::wstring(value, n) : std::wstring();
}

static void Append(const std::wstring &path, const std::string &line)
{
    FILE *file = _wfopen(path.c_str(), L"ab");
    if (!file)
        return;
    fwrite(line.data(), 1, line.size(), file);
    fputc('\n', file);
    fclose(file);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::wstring log = Variable(L"PW_FAKE_SAVER_LOG");
    std::wstring release = Variable(L"PW_FAKE_SAVER_RELEASE");
    const wchar_t *command = GetCommandLineW();
    char utf8[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, command, -1, utf8, sizeof utf8, nullptr, nullptr);
    Append(log, n > 0 ? std::string(utf8) : std::string("?"));
    // Bounded, so that a failed test leaves nothing running.
    for (int i = 0; i < 1200 && !release.empty() && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    Append(log, "done");
    return 0;
}
