// Monitors through the platform's multi-monitor calls (looked up at run time,
// so that a system without them sees one whole-screen monitor), DirectDraw
// devices through an already loaded DirectDraw, display modes through
// EnumDisplaySettings.
#include <windows.h>

#include <ddraw.h>
#include <string.h>

#include <atomic>

#include "framework/core/PWDisplay.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWRect.h"
#include "framework/core/PWString.h"
#include "framework/core/PWTextEncoding.h"
#include "framework/core/PWTextHelpers.h"

namespace {

typedef HMONITOR(WINAPI *MonitorFromPointProc)(POINT, DWORD);
typedef BOOL(WINAPI *GetMonitorInfoProc)(HMONITOR, LPMONITORINFO);
typedef BOOL(WINAPI *EnumDisplayMonitorsProc)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);

// Calls answers null unless all three calls are found, so callers never test each pointer.
struct MonitorCalls {
    MonitorFromPointProc fromPoint;
    GetMonitorInfoProc getInfo;  // the wide form, for the device name
    EnumDisplayMonitorsProc enumerate;
};

// Calls checks this on every call rather than caching it, so PWDisplaySetSingleScreen takes effect
// at once.
std::atomic<bool> gSingleScreen{false};

template <class Proc> Proc Bind(HMODULE module, const char *name)
{
    return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// The multi-monitor calls; null when the platform lacks them.
const MonitorCalls *Calls()
{
    // The lookup runs once; GetModuleHandleW only finds user32 if it is already loaded and never
    // loads it.
    static const MonitorCalls calls = [] {
        MonitorCalls c = {};
        if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
            c.fromPoint = Bind<MonitorFromPointProc>(user, "MonitorFromPoint");
            c.getInfo = Bind<GetMonitorInfoProc>(user, "GetMonitorInfoW");
            c.enumerate = Bind<EnumDisplayMonitorsProc>(user, "EnumDisplayMonitors");
        }
        return c;
    }();
    if (gSingleScreen.load() || !calls.fromPoint || !calls.getInfo || !calls.enumerate)
        return nullptr;
    return &calls;
}

HMONITOR PseudoMonitor()
{
    return reinterpret_cast<HMONITOR>(kPWPrimaryMonitorPseudoHandle);
}

HMONITOR MonitorFromPointAny(POINT point, DWORD flags)
{
    const MonitorCalls *calls = Calls();
    return calls ? calls->fromPoint(point, flags) : PseudoMonitor();
}

// The monitor's information (the primary's for null); without the platform's
// calls only the pseudo-handle's, with the whole screen and no device name.
bool MonitorInfo(HMONITOR monitor, MONITORINFOEXW *info)
{
    // cbSize must name the extended structure so that GetMonitorInfoW also fills szDevice.
    memset(info, 0, sizeof *info);
    info->cbSize = sizeof *info;
    const MonitorCalls *calls = Calls();
    if (!calls) {
        // Without the platform's calls, only a null handle or the pseudo-handle describes a
        // monitor.
        if (monitor && monitor != PseudoMonitor())
            return false;
        SetRect(&info->rcMonitor, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        info->dwFlags = MONITORINFOF_PRIMARY;
        return true;
    }
    // A null handle becomes the monitor at (0, 0), which is the primary monitor's origin in
    // virtual-screen coordinates.
    if (!monitor)
        monitor = calls->fromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    return monitor && calls->getInfo(monitor, info);
}

// ---- DirectDraw devices ------------------------------------------------------

struct Device {
    HMONITOR monitor;
    // hasGUID is false when DirectDraw reports no GUID, as it does for the primary display driver;
    // guid is zeroed then.
    bool hasGUID;
    GUID guid;
    char description[128];
    char driver[128];
};

// Enough for every monitor a machine of the product's time could carry.
const int kMaxDevices = 16;

// Built on the stack and filled again on every query, so each call enumerates DirectDraw afresh.
struct DeviceList {
    int count;
    Device items[kMaxDevices];
};

void CopyName(char *to, size_t room, const char *from)
{
    to[0] = 0;
    if (from) {
        // strncpy may leave no terminator when the source is long, so the last byte is set; names
        // are cut to 127 characters.
        strncpy(to, from, room - 1);
        to[room - 1] = 0;
    }
}

BOOL WINAPI CollectDevice(GUID *guid, LPSTR description, LPSTR driver, LPVOID context, HMONITOR monitor)
{
    DeviceList *list = static_cast<DeviceList *>(context);
    // Devices whose driver name lacks "display" are passed over while enumeration goes on.
    if (!driver || !PWFindText("display", 7, 0, false, driver, -1, false))
        return TRUE;
    // Answering FALSE once the list is full stops the enumeration at 16 devices.
    if (list->count == kMaxDevices)
        return FALSE;
    Device &d = list->items[list->count++];
    d.monitor = monitor;
    d.hasGUID = guid != nullptr;
    if (guid)
        d.guid = *guid;
    else
        memset(&d.guid, 0, sizeof d.guid);
    CopyName(d.description, sizeof d.description, description);
    CopyName(d.driver, sizeof d.driver, driver);
    return TRUE;
}

// The counted devices of the loaded DirectDraw; none when it is not loaded.
void ListDevices(DeviceList *list)
{
    list->count = 0;
    // GetModuleHandleA never loads DirectDraw, so the list stays empty until something else has
    // loaded it.
    HMODULE ddraw = GetModuleHandleA("DDRAW");
    if (!ddraw)
        return;
    auto enumerate = Bind<LPDIRECTDRAWENUMERATEEXA>(ddraw, "DirectDrawEnumerateExA");
    if (enumerate)
        enumerate(CollectDevice, list, DDENUM_ATTACHEDSECONDARYDEVICES);
}

// When several devices share the monitor, the first one wins.
const Device *FindDevice(const DeviceList &list, HMONITOR monitor)
{
    for (int i = 0; i < list.count; ++i) {
        if (list.items[i].monitor == monitor)
            return &list.items[i];
    }
    return nullptr;
}

bool ToWide(const char *text, wchar_t *out, int room)
{
    // Decodes at most room - 1 characters and terminates the result, then measures the full
    // decoded length; true only when nothing was cut, so a room of 64 holds up to 63.
    const int n = PWDecodeText(text, -1, kPWEncodingUTF8, out, room - 1, true);
    out[n] = 0;
    return n == PWDecodeText(text, -1, kPWEncodingUTF8, nullptr, 0, true);
}

// Each display setting of a device (null: the current one) until visit
// answers false; false when the device lists none.
template <class Visit> bool EachSetting(const char *device, Visit visit)
{
    wchar_t wide[64];
    if (device && !ToWide(device, wide, 64))
        return false;
    DEVMODEW mode;
    DWORD i = 0;
    for (;; ++i) {
        // The structure is cleared and dmSize set before each call, as EnumDisplaySettingsW
        // requires.
        memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        if (!EnumDisplaySettingsW(device ? wide : nullptr, i, &mode))
            break;
        if (!visit(i, mode))
            break;
    }
    return i > 0;
}

BOOL CALLBACK FirstMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    *reinterpret_cast<HMONITOR *>(data) = monitor;
    // FALSE ends the enumeration after the first monitor.
    return FALSE;
}

BOOL CALLBACK UniteMonitor(HMONITOR, HDC, LPRECT rect, LPARAM data)
{
    PWRect *bounds = reinterpret_cast<PWRect *>(data);
    const PWRect r = {rect->left, rect->top, rect->right, rect->bottom};
    // The first rectangle with area seeds the bounds; later ones are united into it.
    if (PWRectHasArea(bounds))
        PWUnionRects(bounds, &r, bounds);
    else
        *bounds = r;
    return TRUE;
}

}  // namespace

void PWDisplaySetSingleScreen(bool on)
{
    gSingleScreen = on;
}

int GetDCBitsPerPixel(HDC dc)
{
    if (!dc)
        return -2;
    // Bits per pixel times planes gives the full colour depth.
    return GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
}

int GetDCBitmapRowBytes(HDC dc)
{
    HGDIOBJ bitmap = dc ? GetCurrentObject(dc, OBJ_BITMAP) : nullptr;
    BITMAP info;
    // GetObjectW must return exactly the size of BITMAP before the row length is read.
    if (!bitmap || GetObjectW(bitmap, sizeof info, &info) != (int)sizeof info)
        return 0;
    return info.bmWidthBytes;
}

void ListDisplayMonitors(PWIntList *list)
{
    if (!list)
        return;
    list->RemoveAll();
    list->SetSortMode(kPWArrayOrdered);
    DeviceList devices;
    ListDevices(&devices);
    // Monitor handles are 32-bit values on both targets; they are kept as such.
    for (int i = 0; i < devices.count; ++i)
        list->Add((int32_t)(intptr_t)devices.items[i].monitor);
    // With no devices the list holds a single 0, the null handle that means the primary monitor.
    if (devices.count == 0)
        list->Add(0);
}

HMONITOR GetMonitorByIndex(int index)
{
    DeviceList devices;
    ListDevices(&devices);
    return index >= 0 && index < devices.count ? devices.items[index].monitor : nullptr;
}

int GetMonitorIndex(HMONITOR monitor)
{
    DeviceList devices;
    ListDevices(&devices);
    const Device *d = FindDevice(devices, monitor);
    // The index is the device's position in the array; a monitor that is not found also gives 0,
    // the same answer as for the first device.
    return d ? (int)(d - devices.items) : 0;
}

bool GetMonitorDirectDrawGUID(HMONITOR monitor, GUID *guid, PWString *description)
{
    DeviceList devices;
    ListDevices(&devices);
    const Device *d = FindDevice(devices, monitor);
    if (description)
        description->Clear();
    if (!d)
        return false;
    if (guid)
        *guid = d->guid;
    if (description)
        description->Append(d->description);
    return true;
}

int GetMonitorDeviceName(HMONITOR monitor, PWString *name)
{
    if (!name)
        return kPWErrParameter;
    name->Clear();
    MONITORINFOEXW info;
    // Only the platform's calls yield a device name; the whole-screen fallback has none.
    if (!Calls() || !MonitorInfo(monitor, &info) || !info.szDevice[0])
        return kPWErrFailed;
    name->AppendUTF16(info.szDevice, -1);
    return kPWNoErr;
}

HMONITOR GetMonitorOfDC(HDC dc)
{
    // Without a DC this is the first DirectDraw device's monitor, which is null when DirectDraw is
    // not loaded.
    if (!dc)
        return GetMonitorByIndex(0);
    const MonitorCalls *calls = Calls();
    if (!calls)
        return PseudoMonitor();
    HMONITOR found = nullptr;
    // found stays null when the DC's area covers no monitor.
    calls->enumerate(dc, nullptr, FirstMonitor, reinterpret_cast<LPARAM>(&found));
    return found;
}

HMONITOR GetMonitorOfWindow(HWND window)
{
    RECT r;
    if (!window || !GetWindowRect(window, &r))
        return nullptr;
    // The centre is the left edge plus half the width, so a window from 100 to 300 gives 200; the
    // nearest monitor is taken, so an off-screen window still gets one.
    return MonitorFromPointAny(POINT{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2},
                               MONITOR_DEFAULTTONEAREST);
}

HMONITOR GetMonitorAtPoint(int32_t x, int32_t y)
{
    return MonitorFromPointAny(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
}

bool GetMonitorRect(HMONITOR monitor, PWRect *out)
{
    if (!out)
        return false;
    MONITORINFOEXW info;
    if (!MonitorInfo(monitor, &info)) {
        PWSetRect(out, 0, 0, 0, 0);
        return false;
    }
    PWSetRect(out, info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom);
    return true;
}

bool GetMonitorSize(HMONITOR monitor, int32_t *width, int32_t *height)
{
    PWRect r;
    // On failure GetMonitorRect zeroes r, so both sizes come out 0.
    const bool found = GetMonitorRect(monitor, &r);
    if (width)
        *width = r.right - r.left;
    if (height)
        *height = r.bottom - r.top;
    return found;
}

void GetDesktopBounds(PWRect *out)
{
    if (!out)
        return;
    PWSetRect(out, 0, 0, 0, 0);
    const MonitorCalls *calls = Calls();
    if (calls)
        calls->enumerate(nullptr, nullptr, UniteMonitor, reinterpret_cast<LPARAM>(out));
    // Without the platform's calls, or when no monitor has area, the primary's rectangle is used.
    if (!PWRectHasArea(out))
        GetMonitorRect(nullptr, out);
}

bool IsScreenSaverActive()
{
    BOOL active = FALSE;
    // True only when both the call succeeds and the flag is set.
    return SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0) && active;
}

int SetScreenSaverActive(bool active)
{
    if (!SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, active ? TRUE : FALSE, nullptr, 0))
        return PWErrorFromPlatform((int32_t)GetLastError(), kPWPlatformWin32);
    return kPWNoErr;
}

int FindDisplayModeIndex(const char *deviceName, const PWDisplayMode &mode)
{
    int found = -1;
    // The callback answers false at the first match to stop the walk; a rate of 0 matches any
    // frequency, while the depth must match exactly.
    EachSetting(deviceName, [&](DWORD i, const DEVMODEW &setting) {
        if ((int)setting.dmBitsPerPel == mode.depth && (int)setting.dmPelsWidth == mode.width &&
            (int)setting.dmPelsHeight == mode.height &&
            (mode.rate == 0 || (int)setting.dmDisplayFrequency == mode.rate)) {
            found = (int)i;
            return false;
        }
        return true;
    });
    return found;
}

void ListDisplayModes(HMONITOR monitor, int depth, PWIntList *list)
{
    if (!list)
        return;
    list->RemoveAll();
    list->SetSortMode(kPWArraySorted);
    // 24 and 32 are folded together on both sides: asking for 24 looks for 32, and a 24-bit
    // setting counts as 32.
    const int wanted = depth == 24 ? 32 : depth;
    auto add = [&](DWORD, const DEVMODEW &setting) {
        const int bits = setting.dmBitsPerPel == 24 ? 32 : (int)setting.dmBitsPerPel;
        const int32_t key = PWDisplayModeKey((int32_t)setting.dmPelsWidth, (int32_t)setting.dmPelsHeight);
        // Find before Add keeps a size reported by several settings or devices to one entry.
        if (bits == wanted && !list->Find(key))
            list->Add(key);
        return true;
    };
    DeviceList devices;
    ListDevices(&devices);
    const Device *d = FindDevice(devices, monitor);
    // The fallback runs only when the monitor has no device or its driver lists no settings; the
    // current device and the three named ones then all add to the same list.
    if (d && EachSetting(d->driver, add))
        return;
    EachSetting(nullptr, add);
    const char *const kOthers[] = {"display1", "display2", "display3"};
    for (const char *name : kOthers)
        EachSetting(name, add);
}

int ListDisplayModes(HMONITOR monitor, int depth, PWDisplayMode *modes, int *count)
{
    PWIntList list(kPWArraySorted);
    ListDisplayModes(monitor, depth, &list);
    const int available = list.Count();
    if (count) {
        int copied = available;
        if (modes) {
            // A negative *count copies nothing; with 10 sizes available, a *count of 4 copies 4
            // and a *count of 20 copies 10.
            copied = *count < available ? (*count > 0 ? *count : 0) : available;
            for (int i = 0; i < copied; ++i) {
                // Get is indexed from 1 here; each key unpacks into the width in its high 16 bits
                // and the height in its low 16.
                const uint32_t key = (uint32_t)list.Get(i + 1);
                modes[i].width = (int32_t)(key >> 16);
                modes[i].height = (int32_t)(key & 0xFFFF);
                modes[i].depth = (int16_t)depth;
                modes[i].rate = 0;
            }
        }
        *count = copied;
    }
    return available;
}
