// Direct3D 9 behind one seam: d3d9.dll and its Direct3DCreate9 are loaded at
// run time, so a machine without them still runs (the ports fall back to
// software), and the device calls whose failures the ports must survive go
// through a small table that tests can replace. Windows only.
#pragma once

#include <stdint.h>

#include <d3d9.h>

// Makes the Direct3D object for an SDK version; null when Direct3D 9 cannot
// be had. The real one loads d3d9.dll on first use and keeps it loaded.
typedef IDirect3D9 *(*PWDirect3DFactory)(uint32_t sdkVersion);
// For tests: the factory PWCreateDirect3D9 uses; null puts the real one back.
void PWSetDirect3DFactory(PWDirect3DFactory factory);
// The Direct3D object (SDK version 32), one reference for the caller, or null.
IDirect3D9 *PWCreateDirect3D9();

constexpr uint32_t kPWD3D9SDKVersion = 32;

// The device calls that may fail on a real machine (no device, a device lost
// to another program or a mode change). Results are HRESULTs.
struct PWD3D9DeviceCalls {
    long (*createDevice)(IDirect3D9 *object, uint32_t adapter, HWND focus, uint32_t behaviour,
                         D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **out);
    long (*checkMultiSample)(IDirect3D9 *object, uint32_t adapter, D3DMULTISAMPLE_TYPE type, bool windowed,
                             DWORD *qualityLevels);
    long (*reset)(IDirect3DDevice9 *device, D3DPRESENT_PARAMETERS *parameters);
    long (*testCooperativeLevel)(IDirect3DDevice9 *device);
};
// For tests: replaces the calls (copied); null puts the real ones back.
void PWSetD3D9DeviceCalls(const PWD3D9DeviceCalls *calls);
// The calls in force, and the real ones (for tests that fail only some).
const PWD3D9DeviceCalls &PWD3D9Calls();
const PWD3D9DeviceCalls &PWD3D9RealCalls();

// Direct3D 9 option bits of a port target.
enum : uint32_t {
    kPWD3D9DepthBuffer = 0x4,      // automatic D16 depth buffer
    kPWD3D9OneBackBuffer = 0x8,
    kPWD3D9MultiSampleImplied = 0x30,  // either bit asks for 4 samples
    kPWD3D9FourSamples = 0x80,
    kPWD3D9EightSamples = 0x100,
    kPWD3D9SixteenSamples = 0x200,
};

// Fills in the rest of parameters (back buffer width and height, device
// window and windowed flag already set) from the option bits, then creates
// the device with hardware, mixed, then software vertex processing. On 0
// *out holds one reference; kPWErrDirect3D when no device could be made.
int PWCreateD3D9Device(IDirect3D9 *object, uint32_t adapter, uint32_t options, D3DPRESENT_PARAMETERS *parameters,
                       IDirect3DDevice9 **out);
// Only the creation tries, with the parameters as they are.
int PWTryCreateD3D9Device(IDirect3D9 *object, uint32_t adapter, D3DPRESENT_PARAMETERS *parameters,
                          IDirect3DDevice9 **out);

// The few D3DX 9 functions the renderer uses, loaded from d3dx9_43.dll at run
// time (importing it would load d3d9.dll with the program). Null entries
// when it cannot be had.
struct ID3DXBuffer;
struct ID3DXConstantTable;
struct PWD3DX9Functions {
    long(WINAPI *compileShader)(const char *source, UINT length, const void *defines, void *include,
                                const char *entry, const char *profile, DWORD flags, ID3DXBuffer **code,
                                ID3DXBuffer **errors, ID3DXConstantTable **constants);
    const char *(WINAPI *pixelShaderProfile)(IDirect3DDevice9 *device);
    long(WINAPI *saveSurfaceToFileInMemory)(ID3DXBuffer **out, DWORD format, IDirect3DSurface9 *surface,
                                            const PALETTEENTRY *palette, const RECT *rect);
};
const PWD3DX9Functions &PWD3DX9();
