/*
 * Takes a monitor into exclusive fullscreen mode through DirectDraw and hands out a GDI DC for its
 * primary surface. Devices come from a swappable factory. The default factory loads ddraw.dll at
 * run time and wraps IDirectDraw in RealDirectDraw, whose deletion releases both the surface and
 * the object. Enter turns the screen saver off, opens the fullscreen window, then sets exclusive
 * cooperation, the display mode and the primary surface, undoing all of it on failure. Leave
 * reverses a successful Enter. GetSurfaceDC restores a lost surface before taking its DC and is
 * paired with ReleaseSurfaceDC.
 */
#include "graphics/PWDirectDrawDisplay.h"

#include <windows.h>

#include <ddraw.h>

#include "framework/core/PWDisplay.h"
#include "framework/core/PWErrorCode.h"
#include "graphics/PWFullscreenWindow.h"

namespace {

typedef HRESULT(WINAPI *DirectDrawCreateProc)(GUID *, LPDIRECTDRAW *, IUnknown *);

// DirectDraw stays loaded once used: the monitor helpers find its devices
// only while it is.
HMODULE LoadDirectDraw()
{
    // A function-local static: the library is loaded on first use and not freed here.
    static HMODULE module = LoadLibraryW(L"ddraw.dll");
    return module;
}

class RealDirectDraw : public PWDirectDrawDevice {
public:
    explicit RealDirectDraw(IDirectDraw *object) : fObject(object), fSurface(nullptr) {}
    ~RealDirectDraw() override
    {
        ReleaseSurface();
        fObject->Release();
    }
    long SetCooperativeLevel(HWND__ *window, uint32_t flags) override
    {
        return fObject->SetCooperativeLevel(window, flags);
    }
    long SetDisplayMode(int32_t width, int32_t height, int32_t depth) override
    {
        return fObject->SetDisplayMode((DWORD)width, (DWORD)height, (DWORD)depth);
    }
    long CreatePrimarySurface() override
    {
        DDSURFACEDESC description = {};
#if defined(__i386__) || defined(_M_IX86)
        static_assert(sizeof description == 108, "the first surface description");
#endif
        description.dwSize = sizeof description;
        description.dwFlags = DDSD_CAPS;
        description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        return fObject->CreateSurface(&description, &fSurface, nullptr);
    }
    // Only DDERR_SURFACELOST counts as lost; any other result of IsLost does not.
    bool IsSurfaceLost() override { return fSurface && fSurface->IsLost() == DDERR_SURFACELOST; }
    long RestoreSurface() override { return fSurface ? fSurface->Restore() : E_FAIL; }
    long GetSurfaceDC(HDC__ **dc) override { return fSurface ? fSurface->GetDC(dc) : E_FAIL; }
    void ReleaseSurfaceDC(HDC__ *dc) override
    {
        if (fSurface)
            fSurface->ReleaseDC(dc);
    }
    void ReleaseSurface() override
    {
        if (fSurface)
            fSurface->Release();
        fSurface = nullptr;
    }

private:
    IDirectDraw *fObject;
    IDirectDrawSurface *fSurface;
};

PWDirectDrawDevice *CreateRealDirectDraw(const _GUID *device)
{
    HMODULE ddraw = LoadDirectDraw();
    if (!ddraw)
        return nullptr;
    // The entry point is looked up by name, so nothing links against ddraw.dll. A missing library
    // or entry point gives null.
    auto create = reinterpret_cast<DirectDrawCreateProc>(
        reinterpret_cast<void *>(GetProcAddress(ddraw, "DirectDrawCreate")));
    IDirectDraw *object = nullptr;
    if (!create || FAILED(create(const_cast<GUID *>(device), &object, nullptr)) || !object)
        return nullptr;
    return new RealDirectDraw(object);
}

PWDirectDrawFactory gFactory = CreateRealDirectDraw;

}  // namespace

// A null factory puts back the real DirectDraw factory.
void PWSetDirectDrawFactory(PWDirectDrawFactory factory) { gFactory = factory ? factory : CreateRealDirectDraw; }

PWDirectDrawDisplay::PWDirectDrawDisplay(PWFullscreenWindow *window)
    : fWindow(window), fMonitorIndex(0), fDepth(0), fBounds{0, 0, 0, 0}, fSurfaceDC(nullptr),
      fScreenSaverWasActive(0), fSurfaceReady(0), fDirectDraw(nullptr)
{
}

PWDirectDrawDisplay::~PWDirectDrawDisplay() { Leave(); }

int PWDirectDrawDisplay::Enter(int32_t monitorIndex, HWND__ *owner, const PWDirectDrawMode &requested)
{
    // A second Enter without Leave is refused.
    if (fSurfaceReady)
        return kPWErrBadState;
    if (!fWindow)
        return kPWErrParameter;
    // Remembered so that Leave, or a failed Enter, turns the screen saver back on.
    fScreenSaverWasActive = IsScreenSaverActive() ? 1 : 0;
    if (fScreenSaverWasActive)
        SetScreenSaverActive(false);

    if (monitorIndex < 0)
        monitorIndex = 0;
    LoadDirectDraw();
    HMONITOR monitor = GetMonitorByIndex(monitorIndex);
    PWDirectDrawMode mode = requested;
    // If either side is zero, the monitor's full size is used.
    if (mode.width == 0 || mode.height == 0) {
        int32_t width = 0, height = 0;
        GetMonitorSize(monitor, &width, &height);
        mode.width = width, mode.height = height;
    }

    bool entered = false;
    if (fWindow->Create(0, 0, 64, 64, owner)) {
        // The primary display has a zero GUID; DirectDraw wants none for it.
        GUID guid = {};
        static const GUID kNoDevice = {};
        const bool haveGuid = GetMonitorDirectDrawGUID(monitor, &guid, nullptr) && !IsEqualGUID(guid, kNoDevice);
        fDirectDraw = gFactory(haveGuid ? &guid : nullptr);
        if (fDirectDraw && SUCCEEDED(fDirectDraw->SetCooperativeLevel(fWindow->GetWindow(), kPWDirectDrawExclusive))) {
            HRESULT result = fDirectDraw->SetDisplayMode(mode.width, mode.height, mode.depth);
            // A 32-bit mode the driver reports as not implemented is tried again at 24 bits, and
            // that depth is what fDepth records.
            if (mode.depth == 32 && result == E_NOTIMPL) {
                mode.depth = 24;
                result = fDirectDraw->SetDisplayMode(mode.width, mode.height, mode.depth);
            }
            // A failed mode change returns cooperation to normal here. A failed surface does the
            // same through the next check, so either failure leaves the window in normal
            // cooperation.
            if (FAILED(result))
                fDirectDraw->SetCooperativeLevel(fWindow->GetWindow(), kPWDirectDrawNormal);
            else
                entered = SUCCEEDED(fDirectDraw->CreatePrimarySurface());
            if (!entered && SUCCEEDED(result))
                fDirectDraw->SetCooperativeLevel(fWindow->GetWindow(), kPWDirectDrawNormal);
        }
    }
    if (!entered) {
        delete fDirectDraw;  // gives the display mode back
        fDirectDraw = nullptr;
        fWindow->Destroy();
        if (fScreenSaverWasActive)
            SetScreenSaverActive(true);
        fScreenSaverWasActive = 0;
        return kPWErrParameter;
    }
    ShowWindow(fWindow->GetWindow(), SW_SHOWMAXIMIZED);
    fSurfaceReady = 1;
    fMonitorIndex = monitorIndex;
    fDepth = mode.depth;
    fBounds = {0, 0, mode.width, mode.height};
    return kPWNoErr;
}

void PWDirectDrawDisplay::Leave()
{
    if (!fSurfaceReady)
        return;
    ReleaseSurfaceDC();
    fDirectDraw->ReleaseSurface();
    delete fDirectDraw;  // the display mode goes back with the object
    fDirectDraw = nullptr;
    fSurfaceReady = 0;
    fWindow->Destroy();
    // ShowCursor keeps a count. Raising it until it is zero or more shows the cursor however many
    // times it was hidden.
    while (ShowCursor(TRUE) < 0) {
    }
    if (fScreenSaverWasActive)
        SetScreenSaverActive(true);
    fScreenSaverWasActive = 0;
}

bool PWDirectDrawDisplay::GetSurfaceDC(bool *restored)
{
    if (restored)
        *restored = false;
    // Outside fullscreen there is no surface to draw to; this counts as success, with no DC.
    if (!fSurfaceReady)
        return true;
    if (fDirectDraw->IsSurfaceLost()) {
        if (FAILED(fDirectDraw->RestoreSurface()))
            return false;
        if (restored)
            *restored = true;
    }
    HDC dc = nullptr;
    // A surface that gives no DC leaves fSurfaceDC null yet still returns true; only a failed
    // restore returns false.
    fSurfaceDC = SUCCEEDED(fDirectDraw->GetSurfaceDC(&dc)) ? dc : nullptr;
    return true;
}

void PWDirectDrawDisplay::ReleaseSurfaceDC()
{
    // Leave calls this before the surface is released, so a DC still held is given back first.
    if (fSurfaceDC && fDirectDraw)
        fDirectDraw->ReleaseSurfaceDC(fSurfaceDC);
    fSurfaceDC = nullptr;
}
