/*
 * Loads Direct3D 9 at run time and sends the device calls that can fail through a replaceable
 * table. The factory and call table are process-wide state: PWCreateDirect3D9 reads the factory,
 * and device creation, reset and cooperative-level checks read the table. Each setter puts the
 * real version back when given null. PWCreateD3D9Device fills the presentation parameters from the
 * option bits and picks a multisample type, then hands off to PWTryCreateD3D9Device, which tries
 * the vertex processing modes in turn. PWD3DX9 loads the D3DX entry points once and keeps them.
 */
#include "graphics/PWD3D9Device.h"

#include "framework/core/PWErrorCode.h"

namespace {

typedef IDirect3D9 *(WINAPI *Direct3DCreate9Proc)(UINT);

IDirect3D9 *CreateRealDirect3D(uint32_t sdkVersion)
{
    // The static is initialised once per process and the module is never freed. A failed load is
    // remembered as null, so later calls return null at once without trying again.
    static HMODULE module = LoadLibraryW(L"d3d9.dll");
    if (!module)
        return nullptr;
    auto create = reinterpret_cast<Direct3DCreate9Proc>(
        reinterpret_cast<void *>(GetProcAddress(module, "Direct3DCreate9")));
    // A d3d9.dll without the export gives null here rather than a call through a null pointer.
    return create ? create(sdkVersion) : nullptr;
}

long RealCreateDevice(IDirect3D9 *object, uint32_t adapter, HWND focus, uint32_t behaviour,
                      D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **out)
{
    return object->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, behaviour, parameters, out);
}

long RealCheckMultiSample(IDirect3D9 *object, uint32_t adapter, D3DMULTISAMPLE_TYPE type, bool windowed,
                          DWORD *qualityLevels)
{
    return object->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, windowed, type,
                                              qualityLevels);
}

long RealReset(IDirect3DDevice9 *device, D3DPRESENT_PARAMETERS *parameters) { return device->Reset(parameters); }

long RealTestCooperativeLevel(IDirect3DDevice9 *device) { return device->TestCooperativeLevel(); }

// The table that PWSetD3D9DeviceCalls falls back to and PWD3D9RealCalls returns.
const PWD3D9DeviceCalls kRealCalls = {RealCreateDevice, RealCheckMultiSample, RealReset, RealTestCooperativeLevel};

PWDirect3DFactory gFactory = CreateRealDirect3D;
PWD3D9DeviceCalls gCalls = kRealCalls;

}  // namespace

void PWSetDirect3DFactory(PWDirect3DFactory factory) { gFactory = factory ? factory : CreateRealDirect3D; }

IDirect3D9 *PWCreateDirect3D9() { return gFactory(kPWD3D9SDKVersion); }

// The caller's table is copied, so it need not outlive this call.
void PWSetD3D9DeviceCalls(const PWD3D9DeviceCalls *calls) { gCalls = calls ? *calls : kRealCalls; }

const PWD3D9DeviceCalls &PWD3D9Calls() { return gCalls; }

const PWD3D9DeviceCalls &PWD3D9RealCalls() { return kRealCalls; }

int PWCreateD3D9Device(IDirect3D9 *object, uint32_t adapter, uint32_t options, D3DPRESENT_PARAMETERS *parameters,
                       IDirect3DDevice9 **out)
{
    *out = nullptr;
    parameters->BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters->SwapEffect = D3DSWAPEFFECT_DISCARD;
    if (options & kPWD3D9DepthBuffer) {
        parameters->EnableAutoDepthStencil = TRUE;
        parameters->AutoDepthStencilFormat = D3DFMT_D16;
    }
    if (options & kPWD3D9OneBackBuffer)
        parameters->BackBufferCount = 1;
    // Frames are not tied to the vertical retrace.
    parameters->PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    // Either implied bit adds the four-sample bit. For example, options 0x10 become 0x90, so the
    // loop below can still find a four-sample match.
    if (options & kPWD3D9MultiSampleImplied)
        options |= kPWD3D9FourSamples;
    static const struct {
        uint32_t bit;
        D3DMULTISAMPLE_TYPE type;
    } kSamples[] = {{kPWD3D9SixteenSamples, D3DMULTISAMPLE_16_SAMPLES},
                    {kPWD3D9EightSamples, D3DMULTISAMPLE_8_SAMPLES},
                    {kPWD3D9FourSamples, D3DMULTISAMPLE_4_SAMPLES}};
    // Tried from 16 samples down to 4. The first requested count the adapter accepts wins. If none
    // is accepted, MultiSampleType stays as the caller left it.
    for (const auto &samples : kSamples) {
        DWORD levels = 0;
        if ((options & samples.bit) &&
            SUCCEEDED(gCalls.checkMultiSample(object, adapter, samples.type, parameters->Windowed != 0, &levels))) {
            parameters->MultiSampleType = samples.type;
            // Takes the highest quality level the check reported: 3 levels gives quality 2. A
            // count of 0 gives 0 instead of wrapping.
            parameters->MultiSampleQuality = levels ? levels - 1 : 0;
            break;
        }
    }

    return PWTryCreateD3D9Device(object, adapter, parameters, out);
}

int PWTryCreateD3D9Device(IDirect3D9 *object, uint32_t adapter, D3DPRESENT_PARAMETERS *parameters,
                          IDirect3DDevice9 **out)
{
    *out = nullptr;
    static const uint32_t kBehaviours[] = {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    // A call that reports success but leaves the device null counts as a failure, and the next
    // behaviour is tried.
    for (uint32_t behaviour : kBehaviours) {
        IDirect3DDevice9 *device = nullptr;
        if (SUCCEEDED(gCalls.createDevice(object, adapter, parameters->hDeviceWindow, behaviour, parameters,
                                          &device)) &&
            device) {
            *out = device;
            return 0;
        }
    }
    // Reached only after all three vertex processing modes have failed.
    return kPWErrDirect3D;
}

const PWD3DX9Functions &PWD3DX9()
{
    // The lambda runs only on first use, and the module is never freed, so the returned pointers
    // stay valid for the life of the process.
    static PWD3DX9Functions functions = [] {
        PWD3DX9Functions f = {};
        HMODULE module = LoadLibraryW(L"d3dx9_43.dll");
        if (module) {
            f.compileShader = reinterpret_cast<decltype(f.compileShader)>(
                reinterpret_cast<void *>(GetProcAddress(module, "D3DXCompileShader")));
            f.pixelShaderProfile = reinterpret_cast<decltype(f.pixelShaderProfile)>(
                reinterpret_cast<void *>(GetProcAddress(module, "D3DXGetPixelShaderProfile")));
            f.saveSurfaceToFileInMemory = reinterpret_cast<decltype(f.saveSurfaceToFileInMemory)>(
                reinterpret_cast<void *>(GetProcAddress(module, "D3DXSaveSurfaceToFileInMemory")));
        }
        return f;
    }();
    return functions;
}
