// Answers display and monitor queries for the Python test, one line each:
//   ddraw                  loads DirectDraw (the helpers only use a loaded one)
//   single on|off          behave as a system without multi-monitor calls
//   monitors               ListDisplayMonitors: the handles in hex
//   byindex <i>            GetMonitorByIndex
//   index <handle>         GetMonitorIndex
//   guid <handle>          GetMonitorDirectDrawGUID: found, zero GUID or not, description
//   name <handle>          GetMonitorDeviceName: result and name
//   rect <handle>          GetMonitorRect: found and the rectangle
//   size <handle>          GetMonitorSize
//   desktop                GetDesktopBounds
//   point <x> <y>          GetMonitorAtPoint
//   window <x> <y> <w> <h> a window there: GetMonitorOfWindow, and of its DC
//   enummonitors           the platform's own list: handle, rectangle, device
//   raw <device|->         the platform's display settings: index width height depth rate
//   modes <handle> <depth> ListDisplayModes: widthxheight each
//   records <handle> <depth> <room|null>  the record form: available, count, modes
//   find <device|-> <w> <h> <depth> <rate>  FindDisplayModeIndex
//   dcbits screen|none     GetDCBitsPerPixel
//   rowbytes <w> <bits>|none  GetDCBitmapRowBytes of a DIB section of that width
//   saver                  IsScreenSaverActive
//   flipsaver              SetScreenSaverActive to the opposite of IsScreenSaverActive:
//                          result, then IsScreenSaverActive
// Handles are written and read as hexadecimal numbers; "-" is null.
#include <windows.h>

#include <stdlib.h>

#include <string>

#include "framework/core/PWDisplay.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWRect.h"
#include "framework/core/PWString.h"
#include "tests/tools/pwprobe.h"

namespace {

HMONITOR Handle(const char *text)
{
    return !strcmp(text, "-") ? nullptr : reinterpret_cast<HMONITOR>((uintptr_t)strtoull(text, nullptr, 16));
}

void PrintHandle(FILE *out, HMONITOR monitor)
{
    fprintf(out, "%llx", (unsigned long long)(uintptr_t)monitor);
}

void PrintRect(FILE *out, const PWRect &r)
{
    fprintf(out, "%d %d %d %d", (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
}

BOOL CALLBACK PrintMonitor(HMONITOR monitor, HDC, LPRECT r, LPARAM data)
{
    FILE *out = reinterpret_cast<FILE *>(data);
    MONITORINFOEXA info;
    info.cbSize = sizeof info;
    GetMonitorInfoA(monitor, &info);
    PrintHandle(out, monitor);
    fprintf(out, " %ld %ld %ld %ld %s;", r->left, r->top, r->right, r->bottom, info.szDevice);
    return TRUE;
}

void Answer(const char *line, FILE *out)
{
    char op[32] = {}, a[64] = {}, b[64] = {};
    int x, y, w, h, rate;
    sscanf(line, "%31s %63s %63s", op, a, b);
    const std::string verb = op;
    if (verb == "ddraw") {
        fprintf(out, "%d", LoadLibraryA("ddraw.dll") != nullptr);
    } else if (verb == "single") {
        PWDisplaySetSingleScreen(!strcmp(a, "on"));
        fprintf(out, "ok");
    } else if (verb == "monitors") {
        PWIntList list;
        ListDisplayMonitors(&list);
        for (int i = 1; i <= list.Count(); ++i)
            fprintf(out, "%s%llx", i > 1 ? " " : "", (unsigned long long)(uint32_t)list.Get(i));
    } else if (verb == "byindex") {
        PrintHandle(out, GetMonitorByIndex(atoi(a)));
    } else if (verb == "index") {
        fprintf(out, "%d", GetMonitorIndex(Handle(a)));
    } else if (verb == "guid") {
        GUID guid;
        memset(&guid, 0xEE, sizeof guid);
        PWString description("stale");
        const bool found = GetMonitorDirectDrawGUID(Handle(a), &guid, &description);
        const GUID zero = {};
        fprintf(out, "%d %s [%s]", found, memcmp(&guid, &zero, sizeof guid) ? "guid" : "zero", description.Text());
    } else if (verb == "name") {
        PWString name("stale");
        const int result = GetMonitorDeviceName(Handle(a), &name);
        fprintf(out, "%d %s", result, name.Text());
    } else if (verb == "rect") {
        PWRect r = {1, 2, 3, 4};
        const bool found = GetMonitorRect(Handle(a), &r);
        fprintf(out, "%d ", found);
        PrintRect(out, r);
    } else if (verb == "size") {
        int32_t width = -1, height = -1;
        const bool found = GetMonitorSize(Handle(a), &width, &height);
        fprintf(out, "%d %d %d", found, (int)width, (int)height);
    } else if (verb == "desktop") {
        PWRect r;
        GetDesktopBounds(&r);
        PrintRect(out, r);
    } else if (sscanf(line, "point %d %d", &x, &y) == 2) {
        PrintHandle(out, GetMonitorAtPoint(x, y));
    } else if (sscanf(line, "window %d %d %d %d", &x, &y, &w, &h) == 4) {
        HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                      nullptr, nullptr);
        PrintHandle(out, GetMonitorOfWindow(window));
        HDC dc = GetDC(window);
        fputc(' ', out);
        PrintHandle(out, GetMonitorOfDC(dc));
        ReleaseDC(window, dc);
        DestroyWindow(window);
        fputc(' ', out);
        PrintHandle(out, GetMonitorOfWindow(nullptr));
    } else if (verb == "enummonitors") {
        EnumDisplayMonitors(nullptr, nullptr, PrintMonitor, reinterpret_cast<LPARAM>(out));
    } else if (verb == "raw") {
        DEVMODEA mode;
        for (DWORD i = 0;; ++i) {
            memset(&mode, 0, sizeof mode);
            mode.dmSize = sizeof mode;
            if (!EnumDisplaySettingsA(strcmp(a, "-") ? a : nullptr, i, &mode))
                break;
            fprintf(out, "%lu %lu %lu %lu %lu;", i, mode.dmPelsWidth, mode.dmPelsHeight, mode.dmBitsPerPel,
                    mode.dmDisplayFrequency);
        }
    } else if (verb == "modes") {
        PWIntList list;
        ListDisplayModes(Handle(a), atoi(b), &list);
        fprintf(out, "%d", (int)list.Array().SortMode());
        for (int i = 1; i <= list.Count(); ++i)
            fprintf(out, " %dx%d", (int)((uint32_t)list.Get(i) >> 16), (int)(list.Get(i) & 0xFFFF));
    } else if (verb == "records") {
        char room[16] = {};
        sscanf(line, "%*s %*s %*s %15s", room);
        PWDisplayMode modes[64];
        memset(modes, 0x55, sizeof modes);
        const bool none = !strcmp(room, "null");
        int count = none ? -1 : atoi(room);
        const int available = ListDisplayModes(Handle(a), atoi(b), none ? nullptr : modes, &count);
        fprintf(out, "%d %d", available, count);
        for (int i = 0; !none && i < count + 1 && i < 64; ++i) {
            PWString text;
            PWDisplayMode::Format(modes[i], &text);
            fprintf(out, " [%s]", i < count ? text.Text() : (modes[i].width == 0x55555555 ? "untouched" : "written"));
        }
    } else if (sscanf(line, "find %63s %d %d %d %d", a, &w, &h, &x, &rate) == 5) {
        const PWDisplayMode mode = {w, h, (int16_t)x, (int16_t)rate};
        fprintf(out, "%d", FindDisplayModeIndex(strcmp(a, "-") ? a : nullptr, mode));
    } else if (verb == "dcbits") {
        HDC dc = !strcmp(a, "screen") ? GetDC(nullptr) : nullptr;
        fprintf(out, "%d", GetDCBitsPerPixel(dc));
        if (dc)
            ReleaseDC(nullptr, dc);
    } else if (verb == "rowbytes") {
        if (!strcmp(a, "none")) {
            fprintf(out, "%d", GetDCBitmapRowBytes(nullptr));
        } else {
            HDC dc = CreateCompatibleDC(nullptr);
            BITMAPINFO info = {};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = atoi(a);
            info.bmiHeader.biHeight = 4;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = (WORD)atoi(b);
            void *bits;
            HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            HGDIOBJ old = SelectObject(dc, bitmap);
            fprintf(out, "%d", GetDCBitmapRowBytes(dc));
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
    } else if (verb == "saver") {
        fprintf(out, "%d", IsScreenSaverActive());
    } else if (verb == "flipsaver") {
        const int result = SetScreenSaverActive(!IsScreenSaverActive());
        fprintf(out, "%d %d", result, IsScreenSaverActive());
    } else {
        fprintf(out, "unknown query");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, Answer);
}
