/*
 * Renders through a Direct3D 9 device that is either made here for the target window or supplied
 * by the caller inside the target. fObject, fDevice and fParameters are shared by target changes,
 * frame starts and full-screen switches; fParameters is kept so later resets can reuse it. The
 * renderer fD3D9 is given the device last and is always detached before the device is released or
 * reset. BeginFrame recovers lost devices that this port made; DoEnterFullScreen and
 * DoLeaveFullScreen drop the windowed device and build or remove a full-screen one.
 */
#include "graphics/PWD3D9Port.h"

#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWD3D9Device.h"

PWD3D9Port::PWD3D9Port() : fParameters(), fDevice(nullptr), fObject(nullptr), fReserved(nullptr), fFailedResets(0) {}

PWD3D9Port::~PWD3D9Port()
{
    ReleaseTarget();
    ReleaseAll();
    fOverlays.SetRenderer(nullptr);
}

void PWD3D9Port::DropDevice()
{
    // The renderer lets go of the device before the device is released, so it never holds a
    // released device.
    fD3D9.SetDevice(nullptr, nullptr, false);
    if (fDevice)
        fDevice->Release();
    fDevice = nullptr;
    fFailedResets = 0;
    // Zeroing the parameters clears hDeviceWindow, so ApplyTarget's same-window test fails after a
    // drop and a fresh device is made.
    memset(&fParameters, 0, sizeof fParameters);
}

void PWD3D9Port::ReleaseAll()
{
    DropDevice();
    if (fObject)
        fObject->Release();
    fObject = nullptr;
}

void PWD3D9Port::ReleaseTarget()
{
    ReleaseAll();
    PWPort::ReleaseTarget();
}

void *PWD3D9Port::GetEngineTarget(uint32_t *kind)
{
    *kind = kPWTargetD3D9Device;
    return fDevice;
}

int PWD3D9Port::ApplyTarget(const PWPortTarget &old)
{
    fRenderer = &fD3D9;
    HWND window = static_cast<HWND>(fTarget.window);
    // A caller-owned device gets its own AddRef, so that the Release in DropDevice balances it.
    const bool callerOwned = (fTarget.kind & kPWTargetD3D9Device) != 0;
    if (callerOwned) {
        ReleaseAll();
        fDevice = static_cast<IDirect3DDevice9 *>(fTarget.d3d9Device);
        if (fDevice)
            fDevice->AddRef();
    } else if (!window) {
        ReleaseAll();
        return 0;
    } else {
        // Sizes are clamped to at least 4, so a width of 0 becomes 4.
        const int32_t width = fTarget.Width() > 4 ? fTarget.Width() : 4;
        const int32_t height = fTarget.Height() > 4 ? fTarget.Height() : 4;
        if (!fObject)
            fObject = PWCreateDirect3D9();
        if (!fObject) {
            ReleaseAll();
            return kPWErrInternal;
        }
        int result = 0;
        if (fDevice && old.window == fTarget.window && fParameters.hDeviceWindow == window) {
            // Same window: the device is kept and reset to the new size.
            fD3D9.SetDevice(nullptr, nullptr, false);
            fParameters.BackBufferWidth = (UINT)width;
            fParameters.BackBufferHeight = (UINT)height;
            // If the reset fails, the old device is replaced by a new one made with the same
            // parameters; the option bits are not applied again.
            if (FAILED(PWD3D9Calls().reset(fDevice, &fParameters))) {
                fDevice->Release();
                fDevice = nullptr;
                result = PWTryCreateD3D9Device(fObject, 0, &fParameters, &fDevice);
            }
        } else {
            DropDevice();
            fParameters.BackBufferWidth = (UINT)width;
            fParameters.BackBufferHeight = (UINT)height;
            fParameters.hDeviceWindow = window;
            fParameters.Windowed = TRUE;
            result = PWCreateD3D9Device(fObject, 0, fTarget.options, &fParameters, &fDevice);
        }
        // Any failure also releases the Direct3D object, so the next target change starts from
        // nothing.
        if (result != 0) {
            ReleaseAll();
            return kPWErrDirect3D;
        }
    }
    // Reached with a null device only when the caller's target supplied none.
    if (!fDevice) {
        ReleaseAll();
        return kPWErrParameter;
    }
    fFailedResets = 0;
    fD3D9.SetDevice(fDevice, window, callerOwned);
    fD3D9.SetBounds(&fTarget.rect);
    return 0;
}

bool PWD3D9Port::BeginFrame()
{
    if (fFrameDepth == 0 && fDevice) {
        const long level = PWD3D9Calls().testCooperativeLevel(fDevice);
        if (level == D3DERR_DEVICELOST)
            return false;
        // Only devices this port made are reset; a caller-owned device is left for the caller to
        // recover.
        if (level == D3DERR_DEVICENOTRESET && !(fTarget.kind & kPWTargetD3D9Device)) {
            fD3D9.ReleaseDeviceObjects();
            // A device whose reset failed must not be drawn on (a scene
            // begun on it can fault inside Direct3D): no frame until a reset
            // succeeds. It fails while anyone holds default-pool objects.
            if (FAILED(PWD3D9Calls().reset(fDevice, &fParameters))) {
                ++fFailedResets;
                return false;
            }
            fFailedResets = 0;
            // The whole port is invalidated, because a reset device keeps none of its earlier back
            // buffer contents.
            Invalidate(true);
        }
    }
    return PWPort::BeginFrame();
}

int PWD3D9Port::DoEnterFullScreen(HMONITOR__ *monitor, const PWDisplayMode &mode)
{
    DropDevice();
    // The window starts at 10 by 10 and is shown maximized only after a device exists.
    HWND window = fFullscreen.Create(0, 0, 10, 10, static_cast<HWND>(fSaved.window));
    if (!window)
        return kPWErrInternal;
    fParameters.Windowed = FALSE;
    fParameters.BackBufferWidth = (UINT)mode.width;
    fParameters.BackBufferHeight = (UINT)mode.height;
    fParameters.hDeviceWindow = window;
    fParameters.FullScreen_RefreshRateInHz = (UINT)mode.rate;
    if (!fObject)
        fObject = PWCreateDirect3D9();
    // The adapter is chosen by the index of the requested monitor.
    int result = fObject ? PWCreateD3D9Device(fObject, (uint32_t)GetMonitorIndex(monitor), fSaved.options,
                                              &fParameters, &fDevice)
                         : kPWErrInternal;
    if (result != 0) {
        // On failure, any partial device is dropped and the full-screen window is destroyed.
        DoLeaveFullScreen();
        return result;
    }
    ShowWindow(window, SW_SHOWMAXIMIZED);
    fD3D9.SetDevice(fDevice, window, false);
    PWSetRect(&fTarget.rect, 0, 0, mode.width, mode.height);
    fTarget.window = window;
    return 0;
}

void PWD3D9Port::DoLeaveFullScreen()
{
    DropDevice();
    fFullscreen.Destroy();
}
