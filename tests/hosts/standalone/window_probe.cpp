// Looks at another program's windows from the outside, as a person would.
//   window_probe window <class> <seconds> <out>: waits for a visible window of
//     the class, reads its client area back from the screen until a quarter
//     of it is lit and then until it changes, writes what it saw and closes
//     the window.
//   window_probe dialog <title> <seconds> <out>: waits for a message box with
//     the title, writes its text and presses its button.
//   window_probe key|click|close <class> <seconds> <out>: waits for a window of
//     the class, shown or hidden, and presses a key (A) in it, clicks in it or
//     closes it, through its message queue as input arrives there.
// The out file gets key=value lines.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/pwpixels.h"

namespace {

std::string UTF8(const wchar_t *text)
{
    char buffer[4096] = "";
    WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return buffer;
}

std::wstring Wide(const char *text)
{
    wchar_t buffer[1024] = L"";
    MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, 1024);
    return buffer;
}

// The client area's pixels as the screen shows them (0x00RRGGBB).
std::vector<uint32_t> Capture(HWND window, int *width, int *height)
{
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    *width = client.right;
    *height = client.bottom;
    return PWReadScreenPixels(origin.x, origin.y, *width, *height);
}

// The first window find() gives within the seconds, polled.
template <class Find> HWND Await(int seconds, Find find)
{
    HWND window = nullptr;
    for (int waited = 0; waited < seconds * 10 && !window; ++waited) {
        window = find();
        if (!window)
            Sleep(100);
    }
    return window;
}

int Window(const wchar_t *className, int seconds, FILE *out)
{
    HWND window = Await(seconds, [&] {
        HWND found = FindWindowW(className, nullptr);
        return found && IsWindowVisible(found) ? found : nullptr;
    });
    if (!window)
        window = FindWindowW(className, nullptr);
    if (!window) {
        fprintf(out, "found=0\n");
        return 0;
    }
    wchar_t title[256] = L"";
    GetWindowTextW(window, title, 256);
    fprintf(out, "found=1\ntitle=%s\nvisible=%d\n", UTF8(title).c_str(), IsWindowVisible(window) ? 1 : 0);
    if (IsWindowVisible(window)) {
        // Frames until the engine lights a quarter of the window, then until
        // the picture moves; the seconds only end a wait for frames that
        // never come.
        const DWORD start = GetTickCount(), guard = (DWORD)seconds * 1000;
        int width = 0, height = 0;
        std::vector<uint32_t> first, second;
        auto lit = [](const std::vector<uint32_t> &pixels) {
            return (size_t)std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0; });
        };
        for (;;) {
            first = Capture(window, &width, &height);
            if (lit(first) * 4 > first.size() || GetTickCount() - start >= guard)
                break;
            Sleep(50);
        }
        size_t changed = 0;
        do {
            Sleep(50);
            second = Capture(window, &width, &height);
            changed = 0;
            for (size_t i = 0; i < first.size() && i < second.size(); ++i)
                changed += first[i] != second[i];
        } while (!changed && GetTickCount() - start < guard);
        fprintf(out, "client=%dx%d\nnonblack=%zu\nchanged=%zu\n", width, height, lit(second), changed);
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

BOOL CALLBACK CollectText(HWND child, LPARAM param)
{
    wchar_t className[64] = L"", text[1024] = L"";
    GetClassNameW(child, className, 64);
    SendMessageW(child, WM_GETTEXT, 1024, (LPARAM)text);
    if (!_wcsicmp(className, L"Static") && text[0])
        *reinterpret_cast<std::string *>(param) += UTF8(text);
    return TRUE;
}

int Dialog(const wchar_t *title, int seconds, FILE *out)
{
    HWND box = Await(seconds, [&] { return FindWindowW(L"#32770", title); });
    if (!box) {
        fprintf(out, "found=0\n");
        return 0;
    }
    std::string text;
    EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
    fprintf(out, "found=1\ntext=%s\n", text.c_str());
    fflush(out);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

// A key press or click as the window's queue gets it from the keyboard or
// mouse (its thread translates the key into WM_CHAR), a resize as a user's,
// or WM_CLOSE.
int Post(const char *what, const wchar_t *className, int seconds, FILE *out)
{
    HWND window = Await(seconds, [&] { return FindWindowW(className, nullptr); });
    fprintf(out, "found=%d\n", window ? 1 : 0);
    if (!window)
        return 0;
    if (!strcmp(what, "key")) {
        const LPARAM press = 1 | (LPARAM)MapVirtualKeyW('A', MAPVK_VK_TO_VSC) << 16;
        PostMessageW(window, WM_KEYDOWN, 'A', press);
        PostMessageW(window, WM_KEYUP, 'A', press | 0xC0000000);
    } else if (!strcmp(what, "click")) {
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
    } else if (!strcmp(what, "size")) {
        SetWindowPos(window, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: window_probe window|dialog|key|click|size|close <class or title> <seconds> <out>\n");
        return 2;
    }
    FILE *out = fopen(argv[4], "wb");
    if (!out)
        return 3;
    const std::wstring name = Wide(argv[2]);
    const int seconds = atoi(argv[3]);
    int result = 2;
    if (!strcmp(argv[1], "window"))
        result = Window(name.c_str(), seconds, out);
    else if (!strcmp(argv[1], "dialog"))
        result = Dialog(name.c_str(), seconds, out);
    else if (!strcmp(argv[1], "key") || !strcmp(argv[1], "click") || !strcmp(argv[1], "size") ||
             !strcmp(argv[1], "close"))
        result = Post(argv[1], name.c_str(), seconds, out);
    fclose(out);
    return result;
}
