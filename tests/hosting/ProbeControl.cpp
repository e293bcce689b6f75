/*
 * Finds files beside the test program, binds the probe library's control exports by name, and
 * splits the probe's in-memory log into lines for tests to search. Bind has to succeed before
 * Lines or LinesStartingWith, because both call through the log pointer. RunInSystemMessage
 * resizes a popup window of its own, so that the system delivers WM_SIZE while SetWindowPos is
 * running; the action is handed over through a file-level pointer.
 */
#include "tests/hosting/ProbeControl.h"

#include <sstream>

std::wstring TestProgramFolderFile(const wchar_t *name)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, n);
    // The folder part keeps its trailing separator; with no separator, npos + 1 wraps to 0 and
    // only name is returned.
    return exe.substr(0, exe.find_last_of(L"\\/") + 1) + name;
}

template <class T>
static bool BindOne(HMODULE module, const char *name, T *out)
{
    *out = reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return *out != nullptr;
}

bool ProbeControl::Bind(HMODULE module)
{
    // Stops at the first missing export: fields bound before it stay set, and later ones keep
    // null.
    return module && BindOne(module, "ProbeReset", &reset) && BindOne(module, "ProbeLog", &log) &&
           BindOne(module, "ProbeSetIdleDelays", &setIdleDelays) && BindOne(module, "ProbeSetAnswer", &setAnswer) &&
           BindOne(module, "ProbeCallHost", &callHost) && BindOne(module, "ProbeMisbehave", &misbehave);
}

std::vector<std::string> ProbeControl::Lines() const
{
    std::vector<std::string> lines;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> ProbeControl::LinesStartingWith(const char *prefix) const
{
    std::vector<std::string> found;
    for (const std::string &line : Lines()) {
        // Compares only prefix's length, so an empty prefix matches every line.
        if (line.compare(0, strlen(prefix), prefix) == 0)
            found.push_back(line);
    }
    return found;
}

namespace {

void (*gInSystemMessage)() = nullptr;

LRESULT CALLBACK SystemMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE && gInSystemMessage) {
        void (*action)() = gInSystemMessage;
        // Cleared before the call, so a nested WM_SIZE during action cannot run it twice.
        gInSystemMessage = nullptr;
        action();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool RunInSystemMessage(void (*action)())
{
    static HWND window = nullptr;
    // Grows by one on each call, so each SetWindowPos is a real change of size.
    static int width = 10;
    if (!window) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = SystemMessageProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PWTestSystemMessage";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, L"PWTestSystemMessage", L"", WS_POPUP, 0, 0, width, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    gInSystemMessage = action;
    SetWindowPos(window, nullptr, 0, 0, ++width, 10, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    // The window procedure nulls the pointer only when it ran the action.
    const bool ran = gInSystemMessage == nullptr;
    gInSystemMessage = nullptr;
    return ran;
}
