// Drives a running Quorvane K-Rim from outside, as a person would, one action
// per run; prints key=value lines.
//   wait <seconds>            waits for the bar; its window rectangle
//   command <id>              a menu command (WM_COMMAND)
//   click <x> <y>             a left click with the cursor at x, y
//   endsession                the session ends (WM_ENDSESSION)
//   count                     bar windows open
//   pixels                    lit pixels of the bar read back from the screen
//   dialog <title> <check> <ok|cancel> <seconds>
//                             answers the dialog: the check box set or clear
//   kill                      ends the bar's process at once, and takes
//                             its space back from the shell, as Windows does
//                             for a window that is gone (Wine's shell keeps
//                             it)
//   prefs-path                the preferences file of the bar
//   modes <edge> <thickness> <w> <h> [<w> <h>...]
//                             changes the display mode to each size in turn,
//                             then back to the one it found; after each
//                             change the bar's rectangle once it lies docked
//                             at the edge of the new screen, as thick as it
//                             may be there (rect.N=, screen.N=, N from 1; the
//                             mode found last). Wine puts the mode back when
//                             the program that changed it ends.
//   resize <thickness>        the bar resized by its free side as a frame
//                             drag does: what WM_SIZING makes of the asked
//                             rectangle (sizing=), then the rectangle after
//                             the drag ends (WM_EXITSIZEMOVE)
//   hold <seconds>            holds the preferences file open without sharing
//                             (a file "<file>.held" shows it) until a file
//                             "<file>.release" appears or the time is up
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/tools/pwdisplaymode.h"
#include "tests/tools/pwpixels.h"
#include "tests/tools/pwhang.h"

namespace {

const wchar_t kClass[] = L"Pellucidworks K-Rim - Quorvane";
const wchar_t kTitle[] = L"Quorvane K-Rim";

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

HWND FindBar(int seconds)
{
    for (int i = 0; i <= seconds * 20; ++i) {
        HWND window = FindWindowW(kClass, kTitle);
        if (window && IsWindowVisible(window))
            return window;
        Sleep(50);
    }
    return nullptr;
}

void PrintRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    printf("rect=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
    printf("screen=%d,%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

BOOL CALLBACK CountBar(HWND window, LPARAM count)
{
    wchar_t name[128] = L"";
    GetClassNameW(window, name, 128);
    if (!wcscmp(name, kClass))
        ++*reinterpret_cast<int *>(count);
    return TRUE;
}

std::wstring PrefsPath()
{
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path) != S_OK)
        return std::wstring();
    return std::wstring(path) + L"\\Pellucidworks\\Quorvane K-Rim\\K-Rim Preferences.txt";
}

// Whether the bar lies docked at its edge of the screen, as thick as it may
// be there (at most half the screen across the edge). Space that Wine's shell
// keeps for another bar may shorten it or push it inwards: each side less
// than a quarter of the screen from where it would be without that space.
bool DockedOnScreen(HWND window, int edge, int thickness)
{
    RECT r = {};
    GetWindowRect(window, &r);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    const int across = edge == 0 || edge == 2 ? w : h;
    const int t = thickness < across / 2 ? thickness : across / 2;
    const RECT want[4] = {{0, 0, t, h}, {0, 0, w, t}, {w - t, 0, w, h}, {0, h - t, w, h}};
    const RECT &d = want[edge & 3];
    const bool close = abs(r.left - d.left) < w / 4 && abs(r.right - d.right) < w / 4 &&
                       abs(r.top - d.top) < h / 4 && abs(r.bottom - d.bottom) < h / 4;
    const int got = edge == 0 || edge == 2 ? r.right - r.left : r.bottom - r.top;
    return got == t && close && r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h;
}

void PrintDocked(HWND window, int edge, int thickness, int n)
{
    // A guard only: a bar that does not follow prints where it stays.
    const DWORD start = GetTickCount();
    while (!DockedOnScreen(window, edge, thickness) && GetTickCount() - start < kPWHangGuardMs)
        Sleep(20);
    RECT r = {};
    GetWindowRect(window, &r);
    printf("rect.%d=%ld,%ld,%ld,%ld\n", n, r.left, r.top, r.right, r.bottom);
    printf("screen.%d=%d,%d\n", n, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    fflush(stdout);
}

bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main(int argc, char **argv)
{
    // Each line as it is known: a driver the wineserver kills while it ends
    // has still told what it did.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return 2;
    const std::string action = argv[1];
    if (action == "prefs-path") {
        const std::wstring path = PrefsPath();
        if (path.empty())
            return 1;
        printf("path=%s\n", UTF8(path.c_str()).c_str());
        return 0;
    }
    if (action == "hold" && argc > 2) {
        const std::wstring path = PrefsPath();
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 1;
        HANDLE held = CreateFileW((path + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(held);
        for (int i = 0; i <= atoi(argv[2]) * 20 && !Exists(path + L".release"); ++i)
            Sleep(50);
        CloseHandle(file);
        return 0;
    }
    if (action == "count") {
        int count = 0;
        EnumWindows(CountBar, reinterpret_cast<LPARAM>(&count));
        printf("count=%d\n", count);
        return 0;
    }
    if (action == "dialog" && argc >= 6) {
        const std::wstring title = Wide(argv[2]);
        for (int i = 0; i <= atoi(argv[5]) * 20; ++i) {
            HWND box = FindWindowW(L"#32770", title.c_str());
            // Shown only once its items are filled in.
            if (box && IsWindowVisible(box)) {
                wchar_t text[2048] = L"";
                if (!GetDlgItemTextW(box, 101, text, 2048))
                    GetDlgItemTextW(box, 0xFFFF, text, 2048);
                printf("found=1\n");
                printf("text=%s\n", UTF8(text).c_str());
                wchar_t check[256] = L"";
                GetDlgItemTextW(box, 100, check, 256);
                printf("check=%s\n", UTF8(check).c_str());
                printf("checked=%d\n", IsDlgButtonChecked(box, 100) == BST_CHECKED ? 1 : 0);
                SendDlgItemMessageW(box, 100, BM_SETCHECK, atoi(argv[3]) ? BST_CHECKED : BST_UNCHECKED, 0);
                PostMessageW(box, WM_COMMAND, strcmp(argv[4], "ok") ? IDCANCEL : IDOK, 0);
                return 0;
            }
            Sleep(50);
        }
        printf("found=0\n");
        return 0;
    }
    HWND bar = FindBar(action == "wait" && argc > 2 ? atoi(argv[2]) : 10);
    printf("found=%d\n", bar ? 1 : 0);
    if (!bar)
        return 0;
    if (action == "wait") {
        PrintRect(bar);
    } else if (action == "command" && argc > 2) {
        // Applied (docked, laid out, saved) before the message comes back.
        SendMessageW(bar, WM_COMMAND, (WPARAM)atoi(argv[2]), 0);
        PrintRect(bar);
    } else if (action == "click" && argc > 3) {
        const int x = atoi(argv[2]), y = atoi(argv[3]);
        // The bar reads the cursor when the button goes up: motion it has not
        // yet taken from the display could put the cursor back, so the move
        // is made again once it has had time to.
        SetCursorPos(x, y);
        Sleep(200);
        SetCursorPos(x, y);
        POINT client = {x, y};
        ScreenToClient(bar, &client);
        const LPARAM at = MAKELPARAM(client.x, client.y);
        SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(bar, WM_LBUTTONUP, 0, at);
        PrintRect(bar);
    } else if (action == "modes" && argc > 3) {
        const SIZE found = PWDisplaySize();
        const int edge = atoi(argv[2]), thickness = atoi(argv[3]);
        int n = 0;
        for (int i = 4; i + 1 < argc; i += 2) {
            const LONG result = PWChangeDisplaySize(atoi(argv[i]), atoi(argv[i + 1]));
            printf("result.%d=%ld\n", ++n, result);
            PrintDocked(bar, edge, thickness, n);
        }
        const LONG result = PWChangeDisplaySize(found.cx, found.cy);
        printf("result.%d=%ld\n", ++n, result);
        PrintDocked(bar, edge, thickness, n);
    } else if (action == "resize" && argc > 2) {
        const int thickness = atoi(argv[2]);
        RECT r = {};
        GetWindowRect(bar, &r);
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        // The free side is the one away from the bar's edge, the edge being
        // the screen's side nearer to the bar (space the shell keeps for
        // another bar may shorten it or push it inwards).
        WPARAM side = WMSZ_BOTTOM;
        const bool upright = r.bottom - r.top > r.right - r.left;
        if (upright && w - r.right < r.left)
            side = WMSZ_LEFT, r.left = r.right - thickness;
        else if (upright)
            side = WMSZ_RIGHT, r.right = r.left + thickness;
        else if (h - r.bottom < r.top)
            side = WMSZ_TOP, r.top = r.bottom - thickness;
        else
            r.bottom = r.top + thickness;
        SendMessageW(bar, WM_ENTERSIZEMOVE, 0, 0);
        SendMessageW(bar, WM_SIZING, side, reinterpret_cast<LPARAM>(&r));
        printf("sizing=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
        MoveWindow(bar, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        // Docked again before the message comes back.
        SendMessageW(bar, WM_EXITSIZEMOVE, 0, 0);
        PrintRect(bar);
    } else if (action == "kill") {
        DWORD id = 0;
        GetWindowThreadProcessId(bar, &id);
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        printf("killed=%d\n", process && TerminateProcess(process, 9) ? 1 : 0);
        if (process) {
            WaitForSingleObject(process, kPWHangGuardMs);
            CloseHandle(process);
        }
        APPBARDATA data = {};
        data.cbSize = sizeof data;
        data.hWnd = bar;
        SHAppBarMessage(ABM_REMOVE, &data);
    } else if (action == "endsession") {
        SendMessageW(bar, WM_ENDSESSION, TRUE, 0);
    } else if (action == "pixels") {
        RECT r = {};
        GetClientRect(bar, &r);
        HDC dc = GetDC(bar);
        const std::vector<uint32_t> pixels = PWReadPixels(dc, 0, 0, r.right, r.bottom);
        ReleaseDC(bar, dc);
        int lit = 0;
        for (uint32_t p : pixels)
            lit += (p & 0xFFFFFF) != 0;
        printf("lit=%d\narea=%d\n", lit, (int)pixels.size());
    }
    return 0;
}
