// Displays and monitors: display modes with their text form, and (on Windows)
// the monitors with their rectangles, names and DirectDraw devices, the
// display-mode lists of a monitor and the screen-saver switch.
//
// A monitor is the platform's monitor handle; a null handle means the primary
// monitor. Without the platform's multi-monitor calls the whole screen is one
// monitor with the handle kPWPrimaryMonitorPseudoHandle. The DirectDraw
// devices are those that DirectDrawEnumerateExA of an already loaded DirectDraw
// reports (attached secondary devices included) with "display" in the driver
// name; they are counted from 0 in that order.
#pragma once

#include <stdint.h>

class PWIntList;
class PWString;
struct PWRect;

struct PWDisplayMode {
    int32_t width;
    int32_t height;
    int16_t depth;  // bits: 8, 16, 24 or 32; 0 any
    int16_t rate;   // Hz; 0 any

    // Every run of decimal digits is a number, everything else separates
    // them: width, height, then a depth (8, 16, 24, 32) or a rate, then the
    // rate. True when at least width and height were read. Numbers saturate
    // at the field's largest value.
    static bool Parse(const char *text, int length, PWDisplayMode *out);
    // Appends "640x480", then "x32" when the depth is set and " 60 Hz" when
    // the rate is set.
    static void Format(const PWDisplayMode &mode, PWString *out);
};

// A mode list entry: (width << 16) | height.
inline int32_t PWDisplayModeKey(int32_t width, int32_t height)
{
    return (int32_t)((uint32_t)width << 16 | ((uint32_t)height & 0xFFFF));
}

#if defined(_WIN32)
struct HDC__;
struct HWND__;
struct HMONITOR__;
struct _GUID;

const uintptr_t kPWPrimaryMonitorPseudoHandle = 0x12340042;

// The DC's colour depth; -2 without a DC.
int GetDCBitsPerPixel(HDC__ *dc);
// The row length in bytes of the bitmap selected into the DC; 0 without one.
int GetDCBitmapRowBytes(HDC__ *dc);

// Empties the list, puts it in insertion order and adds the monitor of every
// DirectDraw device; a single 0 when there is none.
void ListDisplayMonitors(PWIntList *list);
// The monitor of the device with this 0-based index; 0 when there is none.
HMONITOR__ *GetMonitorByIndex(int index);
// The 0-based index of the device on this monitor; 0 when not found.
int GetMonitorIndex(HMONITOR__ *monitor);
// The GUID (zero for the primary display driver) and description of the
// device on this monitor; false, with the description emptied, when none is.
bool GetMonitorDirectDrawGUID(HMONITOR__ *monitor, _GUID *guid, PWString *description);
// The platform's device name of the monitor (the primary when null);
// kPWErrFailed when the platform cannot tell.
int GetMonitorDeviceName(HMONITOR__ *monitor, PWString *name);

// The first monitor the DC's area lies on; without a DC, GetMonitorByIndex(0).
HMONITOR__ *GetMonitorOfDC(HDC__ *dc);
// The monitor nearest to the centre of the window; the primary (0) when the
// window's rectangle cannot be read.
HMONITOR__ *GetMonitorOfWindow(HWND__ *window);
HMONITOR__ *GetMonitorAtPoint(int32_t x, int32_t y);

// The monitor's rectangle in virtual-screen coordinates (the primary's for a
// null monitor); false, with the rectangle zeroed, when it was not found.
bool GetMonitorRect(HMONITOR__ *monitor, PWRect *out);
bool GetMonitorSize(HMONITOR__ *monitor, int32_t *width, int32_t *height);
// The union of all monitors' rectangles.
void GetDesktopBounds(PWRect *out);

bool IsScreenSaverActive();
// For this session only; on failure the platform's error.
int SetScreenSaverActive(bool active);

// The platform's index of the first display setting of the device (the
// current one for null) with the mode's depth, width and height and, unless
// the mode's rate is 0, its rate; -1 when none.
int FindDisplayModeIndex(const char *deviceName, const PWDisplayMode &mode);
// The sizes the monitor offers at this depth (24 and 32 count as one), sorted
// and each once, as PWDisplayModeKey values. Only the monitor's own DirectDraw
// device when its modes can be listed; else the current display device and
// "display1" to "display3".
void ListDisplayModes(HMONITOR__ *monitor, int depth, PWIntList *list);
// The same sizes as records (width, height, this depth, rate 0): at most
// *count are copied, *count is set to the number copied (without records, to
// the number available); returns the number available.
int ListDisplayModes(HMONITOR__ *monitor, int depth, PWDisplayMode *modes, int *count);

// For tests: behave as a system without multi-monitor calls (on) or as this
// one (off).
void PWDisplaySetSingleScreen(bool on);
#endif
