// Exclusive full-screen display through DirectDraw: the display switches to
// a mode, a full-screen window covers it, and drawing goes through the
// primary surface's DC. Leaving (or destruction) gives the display back.
// Windows only; GUI thread only.
#pragma once

#include <stdint.h>

#include "framework/core/PWRect.h"

struct HDC__;
struct HWND__;
struct _GUID;
class PWFullscreenWindow;

// The DirectDraw calls the display makes, on one DirectDraw object and its
// primary surface. Results are HRESULTs.
class PWDirectDrawDevice {
public:
    virtual ~PWDirectDrawDevice() {}
    virtual long SetCooperativeLevel(HWND__ *window, uint32_t flags) = 0;
    virtual long SetDisplayMode(int32_t width, int32_t height, int32_t depth) = 0;
    // The primary surface (a surface description of 108 bytes with only the
    // capabilities, primary surface).
    virtual long CreatePrimarySurface() = 0;
    virtual bool IsSurfaceLost() = 0;
    virtual long RestoreSurface() = 0;
    virtual long GetSurfaceDC(HDC__ **dc) = 0;
    virtual void ReleaseSurfaceDC(HDC__ *dc) = 0;
    virtual void ReleaseSurface() = 0;
};

// Makes the DirectDraw object of a device (null: the primary display); null
// when DirectDraw cannot be had.
typedef PWDirectDrawDevice *(*PWDirectDrawFactory)(const _GUID *device);
// For tests: the factory Enter uses; null puts the real one back.
void PWSetDirectDrawFactory(PWDirectDrawFactory factory);

constexpr uint32_t kPWDirectDrawExclusive = 17;  // full screen and exclusive
constexpr uint32_t kPWDirectDrawNormal = 8;

struct PWDirectDrawMode {
    int32_t width, height, depth;
};

class PWDirectDrawDisplay {
public:
    // window is the owner's full-screen window, used while entered.
    explicit PWDirectDrawDisplay(PWFullscreenWindow *window);
    PWDirectDrawDisplay(const PWDirectDrawDisplay &) = delete;
    PWDirectDrawDisplay &operator=(const PWDirectDrawDisplay &) = delete;
    // Leaves exclusive mode.
    virtual ~PWDirectDrawDisplay();

    // Switches the monitor (0-based DirectDraw device index) to the mode (a
    // width or height of 0 takes the monitor's size) with the full-screen
    // window shown maximised over it. kPWErrBadState when entered already;
    // kPWErrParameter, with the display left as it was, when anything fails.
    virtual int Enter(int32_t monitorIndex, HWND__ *owner, const PWDirectDrawMode &mode);
    // Gives the display back; nothing when not entered.
    virtual void Leave();

    // The primary surface's DC, restoring a lost surface first (*restored
    // then true). False only when the surface was lost and could not be
    // restored.
    bool GetSurfaceDC(bool *restored);
    void ReleaseSurfaceDC();

    bool IsEntered() const { return fSurfaceReady != 0; }
    HDC__ *GetDC() const { return fSurfaceDC; }
    int32_t GetDepth() const { return fDepth; }
    const PWRect &GetBounds() const { return fBounds; }
    int32_t GetMonitorIndex() const { return fMonitorIndex; }

private:
    PWFullscreenWindow *fWindow;
    int32_t fMonitorIndex;
    int32_t fDepth;
    PWRect fBounds;
    HDC__ *fSurfaceDC;
    uint8_t fScreenSaverWasActive;
    uint8_t fSurfaceReady;  // the primary surface exists
    PWDirectDrawDevice *fDirectDraw;
};
