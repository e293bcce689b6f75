// Direct3D 9 through its seam under Wine: the run-time loaded object, device
// creation order, multisampling choice and present parameters against a
// recording call table, and a real device whose back buffer is read back
// through a system-memory surface after a clear.
#include <windows.h>

#include <d3d9.h>

#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWD3D9Device.h"

namespace {

struct Recorded {
    std::vector<uint32_t> behaviours;
    std::vector<D3DMULTISAMPLE_TYPE> checked;
    uint32_t succeedOn = 0;             // behaviour flag that creates, 0: none
    D3DMULTISAMPLE_TYPE accepted = D3DMULTISAMPLE_NONE;  // NONE: none accepted
    DWORD levels = 3;
};
// The fakes are plain functions with no context argument, so they share this global; each test
// resets it before use.
Recorded gRecorded;

// A stand-in device: only its address is used.
IDirect3DDevice9 *const kFakeDevice = reinterpret_cast<IDirect3DDevice9 *>(uintptr_t(0x1000));

// Records each behaviour flag it is tried with, and only the flag in succeedOn hands back the fake
// device.
long FakeCreate(IDirect3D9 *, uint32_t, HWND, uint32_t behaviour, D3DPRESENT_PARAMETERS *, IDirect3DDevice9 **out)
{
    gRecorded.behaviours.push_back(behaviour);
    if (behaviour != gRecorded.succeedOn)
        return D3DERR_NOTAVAILABLE;
    *out = kFakeDevice;
    return D3D_OK;
}

// Records each sample count asked about; only the accepted one succeeds and reports the configured
// number of quality levels.
long FakeCheck(IDirect3D9 *, uint32_t, D3DMULTISAMPLE_TYPE type, bool, DWORD *levels)
{
    gRecorded.checked.push_back(type);
    if (type != gRecorded.accepted)
        return D3DERR_NOTAVAILABLE;
    *levels = gRecorded.levels;
    return D3D_OK;
}

// Each test runs against the real call table with only device creation and the multisample check
// replaced.
class D3D9DeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        gRecorded = Recorded();
        PWD3D9DeviceCalls calls = PWD3D9RealCalls();
        calls.createDevice = FakeCreate;
        calls.checkMultiSample = FakeCheck;
        PWSetD3D9DeviceCalls(&calls);
    }
    // Passing null restores the default call table and factory, so no fake is left over for later
    // tests.
    void TearDown() override
    {
        PWSetD3D9DeviceCalls(nullptr);
        PWSetDirect3DFactory(nullptr);
    }
    // A 64 x 32 windowed setup, matching the window the real-device test creates.
    static D3DPRESENT_PARAMETERS Windowed()
    {
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 32;
        p.Windowed = TRUE;
        return p;
    }
};

TEST_F(D3D9DeviceTest, VertexProcessingIsTriedHardwareMixedThenSoftware)
{
    const uint32_t all[] = {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                            D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    // The recorded flags must be the list up to and including the winner: each failure leads to
    // the next kind of vertex processing, and a success stops there.
    for (int winner = 0; winner < 3; winner++) {
        gRecorded = Recorded();
        gRecorded.succeedOn = all[winner];
        D3DPRESENT_PARAMETERS p = Windowed();
        IDirect3DDevice9 *device = nullptr;
        EXPECT_EQ(0, PWCreateD3D9Device(nullptr, 0, 0, &p, &device)) << winner;
        EXPECT_EQ(kFakeDevice, device);
        EXPECT_EQ(std::vector<uint32_t>(all, all + winner + 1), gRecorded.behaviours) << winner;
    }
    // When no kind succeeds, all three are tried, the result is kPWErrDirect3D, and the output
    // pointer is cleared even though it held a value.
    gRecorded = Recorded();
    D3DPRESENT_PARAMETERS p = Windowed();
    IDirect3DDevice9 *device = kFakeDevice;
    EXPECT_EQ(kPWErrDirect3D, PWCreateD3D9Device(nullptr, 0, 0, &p, &device));
    EXPECT_EQ(nullptr, device);
    EXPECT_EQ(3u, gRecorded.behaviours.size());
}

TEST_F(D3D9DeviceTest, OptionsShapeThePresentParameters)
{
    gRecorded.succeedOn = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    IDirect3DDevice9 *device = nullptr;
    D3DPRESENT_PARAMETERS p = Windowed();
    // With options 0x4 | 0x8 the call fills in the back-buffer format, swap effect, a D16
    // depth-stencil, one back buffer and an immediate interval, keeping the given size.
    ASSERT_EQ(0, PWCreateD3D9Device(nullptr, 0, 0x4 | 0x8, &p, &device));
    EXPECT_EQ(D3DFMT_X8R8G8B8, p.BackBufferFormat);
    EXPECT_EQ(D3DSWAPEFFECT_DISCARD, p.SwapEffect);
    EXPECT_TRUE(p.EnableAutoDepthStencil);
    EXPECT_EQ(D3DFMT_D16, p.AutoDepthStencilFormat);
    EXPECT_EQ(1u, p.BackBufferCount);
    EXPECT_EQ((UINT)D3DPRESENT_INTERVAL_IMMEDIATE, p.PresentationInterval);
    EXPECT_EQ(64u, p.BackBufferWidth);
    // These options ask for no multisampling, so no sample count is checked.
    EXPECT_TRUE(gRecorded.checked.empty());

    // With no options there is no depth-stencil and the back-buffer count stays 0.
    p = Windowed();
    ASSERT_EQ(0, PWCreateD3D9Device(nullptr, 0, 0, &p, &device));
    EXPECT_FALSE(p.EnableAutoDepthStencil);
    EXPECT_EQ(0u, p.BackBufferCount);
}

TEST_F(D3D9DeviceTest, MultisamplingTakesTheFirstAcceptedCount)
{
    const struct {
        uint32_t options;
        D3DMULTISAMPLE_TYPE accepted;
        std::vector<D3DMULTISAMPLE_TYPE> checked;
        D3DMULTISAMPLE_TYPE taken;
    } cases[] = {
        {0x10, D3DMULTISAMPLE_4_SAMPLES, {D3DMULTISAMPLE_4_SAMPLES}, D3DMULTISAMPLE_4_SAMPLES},
        {0x20, D3DMULTISAMPLE_NONE, {D3DMULTISAMPLE_4_SAMPLES}, D3DMULTISAMPLE_NONE},
        {0x380, D3DMULTISAMPLE_8_SAMPLES, {D3DMULTISAMPLE_16_SAMPLES, D3DMULTISAMPLE_8_SAMPLES},
         D3DMULTISAMPLE_8_SAMPLES},
        {0x280, D3DMULTISAMPLE_8_SAMPLES, {D3DMULTISAMPLE_16_SAMPLES, D3DMULTISAMPLE_4_SAMPLES},
         D3DMULTISAMPLE_NONE},
        {0x200, D3DMULTISAMPLE_16_SAMPLES, {D3DMULTISAMPLE_16_SAMPLES}, D3DMULTISAMPLE_16_SAMPLES},
    };
    // The checked list gives the order in which counts are tried; the first accepted count is
    // taken, and if none is accepted the type stays NONE. With the default of 3 levels an accepted
    // count is expected to get quality 2.
    for (const auto &c : cases) {
        gRecorded = Recorded();
        gRecorded.succeedOn = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        gRecorded.accepted = c.accepted;
        D3DPRESENT_PARAMETERS p = Windowed();
        IDirect3DDevice9 *device = nullptr;
        ASSERT_EQ(0, PWCreateD3D9Device(nullptr, 0, c.options, &p, &device));
        EXPECT_EQ(c.checked, gRecorded.checked) << std::hex << c.options;
        EXPECT_EQ(c.taken, p.MultiSampleType) << std::hex << c.options;
        EXPECT_EQ(c.taken == D3DMULTISAMPLE_NONE ? 0u : 2u, p.MultiSampleQuality) << std::hex << c.options;
    }
}

TEST_F(D3D9DeviceTest, NoDirect3DWhenTheFactoryHasNone)
{
    // A factory that returns null makes PWCreateDirect3D9 return null, and resetting it to null
    // brings back a real object.
    PWSetDirect3DFactory([](uint32_t) -> IDirect3D9 * { return nullptr; });
    EXPECT_EQ(nullptr, PWCreateDirect3D9());
    PWSetDirect3DFactory(nullptr);
    IDirect3D9 *object = PWCreateDirect3D9();
    ASSERT_NE(nullptr, object);
    object->Release();
}

// The real device: a clear of the back buffer read back independently.
TEST_F(D3D9DeviceTest, RealDeviceClearsItsBackBuffer)
{
    // The fake call table is removed, so the device is created for real.
    PWSetD3D9DeviceCalls(nullptr);
    HWND window = CreateWindowExW(0, L"STATIC", L"d3d9", WS_POPUP | WS_VISIBLE, 0, 0, 64, 32, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    IDirect3D9 *object = PWCreateDirect3D9();
    ASSERT_NE(nullptr, object);
    D3DPRESENT_PARAMETERS p = Windowed();
    p.hDeviceWindow = window;
    IDirect3DDevice9 *device = nullptr;
    ASSERT_EQ(0, PWCreateD3D9Device(object, 0, 0x4, &p, &device));
    EXPECT_EQ(D3D_OK, PWD3D9Calls().testCooperativeLevel(device));
    EXPECT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0));

    IDirect3DSurface9 *back = nullptr, *copy = nullptr;
    ASSERT_EQ(D3D_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
    ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(64, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr));
    ASSERT_EQ(D3D_OK, device->GetRenderTargetData(back, copy));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    int wrong = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            wrong += (static_cast<const uint32_t *>(locked.pBits)[y * locked.Pitch / 4 + x] & 0xFFFFFF) != 0x336699;
    copy->UnlockRect();
    EXPECT_EQ(0, wrong);

    // A reset to a new size keeps the device (once nothing holds the back
    // buffer).
    back->Release();
    p.BackBufferWidth = 40;
    // The reset goes through the call table, with a width of 40 where there was 64.
    EXPECT_EQ(D3D_OK, PWD3D9Calls().reset(device, &p));
    D3DSURFACE_DESC described;
    ASSERT_EQ(D3D_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
    back->GetDesc(&described);
    EXPECT_EQ(40u, described.Width);
    back->Release();
    copy->Release();
    device->Release();
    object->Release();
    DestroyWindow(window);
}

}  // namespace
