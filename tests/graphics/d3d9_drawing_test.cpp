// Drawing paths of the Direct3D 9 renderer on a real device under Wine: the
// drawing cases shared with the other device back ends, cached geometry,
// samplers and stages as the device holds them and the console overlay,
// each read back from the device through a system-memory surface; and full
// screen in and out of both ports on Wine's virtual desktop, whose size
// follows the mode.
#include <windows.h>

#include <d3d9.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWDisplay.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTextSink.h"
#include "graphics/PWD3D9Device.h"
#include "graphics/PWD3D9Port.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWImage.h"
#include "graphics/PWSoftwarePort.h"
#include "tests/graphics/drawing_cases.h"
#include "tests/graphics/port_test_support.h"
#include "tests/tools/pwpixels.h"

namespace {

const int kWidth = 32, kHeight = 16;

// Fields in memory order: blue, green, red, alpha.
const PWColor32 kBlack = {0, 0, 0, 255};
const PWColor32 kWhite = {255, 255, 255, 255};

class D3D9DrawingTest : public testing::Test {
protected:
    void SetUp() override
    {
        fWindow = CreateWindowExW(0, L"STATIC", L"d3d9 drawing", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(fWindow);
        ASSERT_EQ(0, fPort.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
    }
    void TearDown() override
    {
        fPort.ReleaseTarget();
        DestroyWindow(fWindow);
    }
    // Opens a frame cleared to black.
    void Begin()
    {
        ASSERT_TRUE(fPort.BeginFrame());
        R().Clear(&kBlack);
        R().SetBlendMode(kPWBlendOff);
    }
    // The back buffer, then the frame is closed.
    std::vector<uint32_t> End()
    {
        std::vector<uint32_t> seen = ReadBackBuffer(fPort.GetDevice());
        fPort.EndFrame();
        return seen;
    }
    PWD3D9Renderer &R() { return fPort.Renderer(); }

    HWND fWindow = nullptr;
    PWD3D9Port fPort;
};

PWPort *NewD3D9Port() { return new PWD3D9Port(); }

INSTANTIATE_TEST_SUITE_P(Shared, DrawingTest, testing::Values(DrawingBackEnd{"Direct3D9", NewD3D9Port, 0, {0.0, 1.0, false}}),
                         DrawingBackEndName);

struct ColouredVertex {
    float x, y, z;
    D3DCOLOR colour;
};
struct TexturedVertex {
    float x, y, z, u, v;
};

// Cached geometry: vertex colours, a texture, an opacity through the
// texture factor; deleted when device objects are released.
TEST_F(D3D9DrawingTest, CachedGeometryDrawsUntilTheDeviceObjectsGo)
{
    const ColouredVertex left[4] = {{-1, -1, 0, 0xFF2060A0}, {0, -1, 0, 0xFF2060A0}, {-1, 1, 0, 0xFF2060A0},
                                    {0, 1, 0, 0xFF2060A0}};
    const int32_t coloured =
        R().CreateCachedGeometry(0, left, sizeof(ColouredVertex), 4, D3DFVF_XYZ | D3DFVF_DIFFUSE, kPWTriangleStrip);
    ASSERT_NE(0, coloured);
    PWDIBImage *tile = SolidImage(4, 4, 0xFF30C050);
    const int32_t texture = R().CreateTextureFromImage(tile, kPWTexNearest);
    tile->Release();
    const TexturedVertex right[4] = {{0, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
    const int32_t textured =
        R().CreateCachedGeometry(texture, right, sizeof(TexturedVertex), 4, D3DFVF_XYZ | D3DFVF_TEX1, kPWTriangleStrip);
    ASSERT_NE(0, textured);
    EXPECT_EQ(kPWErrFileNotFound, R().DrawCachedGeometry(texture, 0.0f));  // a texture is no geometry
    EXPECT_EQ(0, R().CreateCachedGeometry(0, nullptr, 16, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE, kPWTriangleStrip));
    // More bytes than 32 bits hold: refused, not cut to the 64 KB the size
    // would wrap to.
    const std::vector<uint8_t> block(0x10000);
    for (int32_t count : {0x10001, 0x8000})
        EXPECT_EQ(0, R().CreateCachedGeometry(0, block.data(), 0x10000, count, D3DFVF_XYZ, kPWTriangleStrip)) << count;

    Begin();
    EXPECT_EQ(0, R().DrawCachedGeometry(coloured, 0.0f));
    EXPECT_EQ(0, R().DrawCachedGeometry(textured, 0.0f));
    EXPECT_EQ(0, WrongHalves(End(), 0x2060A0u, 0x30C050u));

    // Opacity 0.5 over white: 127 of 255 of the colour.
    Begin();
    R().Clear(&kWhite);
    R().SetBlendMode(kPWBlendAlpha);
    EXPECT_EQ(0, R().DrawCachedGeometry(coloured, 0.5f));
    std::vector<uint32_t> seen = End();
    ASSERT_EQ((size_t)kWidth * kHeight, seen.size());
    const double f = 127.0 / 255.0;
    const uint32_t expected = (uint32_t)lround(0x20 * f + 255 * (1 - f)) << 16 |
                              (uint32_t)lround(0x60 * f + 255 * (1 - f)) << 8 | (uint32_t)lround(0xA0 * f + 255 * (1 - f));
    EXPECT_TRUE(Near(seen[5 * kWidth + 4], expected, 2)) << std::hex << seen[5 * kWidth + 4] << " " << expected;
    EXPECT_EQ(0xFFFFFFu, seen[5 * kWidth + 24]);

    R().ReleaseDeviceObjects();
    EXPECT_EQ(kPWErrFileNotFound, R().DrawCachedGeometry(coloured, 0.0f));
    EXPECT_EQ(kPWErrFileNotFound, R().DrawCachedGeometry(textured, 0.0f));
}

// A console that reports a fixed extent and draws a white block into the
// top-left corner of its image; Touch changes its stamp.
class BlockConsole : public PWTextSink {
public:
    int Write(const char *, int, bool) override { return 0; }
    int GetExtent(PWRect *extent) override
    {
        *extent = fExtent;
        return 0;
    }
    int Draw(PWImage *image, PWRect *) override
    {
        fDrawnWidth = image->GetPixMap()->width;
        fDrawnHeight = image->GetPixMap()->height;
        for (int y = 0; y < fBlock && y < fDrawnHeight; y++)
            memset(image->PixelAddress(0, y), 255, (size_t)(fBlock < fDrawnWidth ? fBlock : fDrawnWidth));
        return 0;
    }
    void Touch() { Changed(); }

    PWRect fExtent = {0, 0, 12, 6};
    int fBlock = 4;
    int fDrawnWidth = 0, fDrawnHeight = 0;
};

int32_t ConsoleTexture(PWPort &port)
{
    for (int32_t i = 1; i <= port.Overlays().Count(); i++)
        if (port.Overlays().ItemAt(i)->fParams.id == kPWConsoleOverlay)
            return port.Overlays().ItemAt(i)->fTextureId;
    return 0;
}

// The console's image goes over the frame at one texel per pixel from the
// top-left corner, is made again only when its stamp changes, and is held
// (the hold is in seconds, as every overlay time) until it is replaced.
TEST_F(D3D9DrawingTest, ConsoleOverlayIsShownUntilReplaced)
{
    BlockConsole console;
    const int32_t start = 1000;
    Begin();
    fPort.DrawFrame(nullptr, &console, start, 0);
    std::vector<uint32_t> seen = End();
    ASSERT_EQ((size_t)kWidth * kHeight, seen.size());
    EXPECT_EQ(1, fPort.CountOverlays(kPWConsoleOverlay));
    EXPECT_EQ(12, console.fDrawnWidth);
    EXPECT_EQ(6, console.fDrawnHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            wrong += seen[y * kWidth + x] != (x < 4 && y < 4 ? 0xFFFFFFu : 0u);
    EXPECT_EQ(0, wrong);

    // Same stamp: the same image; a new stamp: a new one, still only one.
    const int32_t first = ConsoleTexture(fPort);
    fPort.DrawFrame(nullptr, &console, start + 16, 0);
    EXPECT_EQ(first, ConsoleTexture(fPort));
    console.Touch();
    console.fBlock = 2;
    fPort.DrawFrame(nullptr, &console, start + 32, 0);
    EXPECT_NE(first, ConsoleTexture(fPort));
    EXPECT_EQ(1, fPort.CountOverlays(kPWConsoleOverlay));

    // Still there long after a console's lines would have gone (20 s) ...
    Begin();
    fPort.DrawFrame(nullptr, &console, start + 4999000, 0);
    seen = End();
    ASSERT_EQ((size_t)kWidth * kHeight, seen.size());
    EXPECT_EQ(1, fPort.CountOverlays(kPWConsoleOverlay));
    EXPECT_EQ(0xFFFFFFu, seen[1 * kWidth + 1]);
    EXPECT_EQ(0u, seen[3 * kWidth + 3]);
    // ... and dropped once its hold of 5000 s has passed unchanged.
    fPort.DrawFrame(nullptr, &console, start + 5000100, 0);
    EXPECT_EQ(0, fPort.CountOverlays(kPWConsoleOverlay));

    // An extent beyond the frame is cut to it; an empty one adds nothing.
    console.fExtent = PWRect{0, 0, 100, 100};
    console.Touch();
    fPort.DrawFrame(nullptr, &console, start + 5000200, 0);
    EXPECT_EQ(kWidth - 1, console.fDrawnWidth);
    EXPECT_EQ(kHeight - 1, console.fDrawnHeight);
    console.fExtent = PWRect{0, 0, 0, 0};
    console.Touch();
    fPort.DrawFrame(nullptr, &console, start + 5000300, 0);
    EXPECT_EQ(0, fPort.CountOverlays(kPWConsoleOverlay));
}

// What texture stages and samplers leave in the device, asked of the device.
TEST_F(D3D9DrawingTest, SamplersAndStagesFollowTheRenderer)
{
    IDirect3DDevice9 *device = fPort.GetDevice();
    PWDIBImage *tile = SolidImage(4, 4, 0xFF808080);
    const int32_t nearestClamped = R().CreateTextureFromImage(tile, kPWTexNearest);
    const int32_t smoothWrapped = R().CreateTextureFromImage(tile, kPWTexWrap);
    tile->Release();
    const PWDRect all = {-1.0, 1.0, 1.0, -1.0};
    DWORD value = 0;
    Begin();
    const struct {
        int32_t texture;
        DWORD filter, address;
    } samplers[] = {{nearestClamped, D3DTEXF_POINT, D3DTADDRESS_CLAMP},
                    {smoothWrapped, D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
                    {nearestClamped, D3DTEXF_POINT, D3DTADDRESS_CLAMP}};
    for (const auto &c : samplers) {
        R().DrawTexture(c.texture, &all, nullptr);
        device->GetSamplerState(0, D3DSAMP_MAGFILTER, &value);
        EXPECT_EQ(c.filter, value) << c.texture;
        device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
        EXPECT_EQ(c.filter, value) << c.texture;
        device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
        EXPECT_EQ(c.address, value) << c.texture;
        device->GetSamplerState(0, D3DSAMP_ADDRESSV, &value);
        EXPECT_EQ(c.address, value) << c.texture;
    }

    // Operations and arguments by their codes; a blend's third argument
    // names the alpha that weighs it.
    const struct {
        bool colour;
        int32_t op, a1, a2, a3;
        DWORD operation, arg1, arg2;
    } stages[] = {
        {true, 1, 3, 2, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
        {true, 2, 1, 4, 0, D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_CURRENT},
        {true, 3, 3, 9, 0, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE},
        {true, 4, 3, 4, 3, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT},
        {true, 4, 3, 4, 1, D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_CURRENT},
        {false, 5, 2, 1, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TFACTOR},
        {false, 4, 1, 3, 2, D3DTOP_LERP, D3DTA_TFACTOR, D3DTA_TEXTURE},
    };
    for (const auto &c : stages) {
        const int result = c.colour ? R().SetStageColorOp(1, c.op, c.a1, c.a2, c.a3)
                                    : R().SetStageAlphaOp(1, c.op, c.a1, c.a2, c.a3);
        EXPECT_EQ(kPWErrUnimplemented, result);
        device->GetTextureStageState(1, c.colour ? D3DTSS_COLOROP : D3DTSS_ALPHAOP, &value);
        EXPECT_EQ(c.operation, value) << c.op;
        device->GetTextureStageState(1, c.colour ? D3DTSS_COLORARG1 : D3DTSS_ALPHAARG1, &value);
        EXPECT_EQ(c.arg1, value) << c.op;
        device->GetTextureStageState(1, c.colour ? D3DTSS_COLORARG2 : D3DTSS_ALPHAARG2, &value);
        EXPECT_EQ(c.arg2, value) << c.op;
    }
    device->GetTextureStageState(1, D3DTSS_ALPHAARG0, &value);
    EXPECT_EQ((DWORD)D3DTA_DIFFUSE, value);  // the alpha blend's third argument

    // A constant colour modulates stage 0 through the texture factor.
    const PWColor32 tint = {0x10, 0x20, 0x30, 0x40};
    R().PushConstantColor(&tint);
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
    EXPECT_EQ(0x40302010u, value);
    device->GetTextureStageState(0, D3DTSS_COLORARG2, &value);
    EXPECT_EQ((DWORD)D3DTA_TFACTOR, value);
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ((DWORD)D3DTOP_DISABLE, value);
    R().PopConstantColor(-1);
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ((DWORD)D3DTOP_SELECTARG1, value);
    fPort.EndFrame();
}

// A device the caller owns (kind 0x20): the port holds one reference, the
// caller brackets the scene and presents, and the device's projection is
// the renderer's starting camera.
TEST_F(D3D9DrawingTest, CallersDeviceIsDrawnOnButNotPresented)
{
    fPort.ReleaseTarget();
    IDirect3D9 *object = PWCreateDirect3D9();
    ASSERT_NE(nullptr, object);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.Windowed = TRUE;
    p.hDeviceWindow = fWindow;
    IDirect3DDevice9 *device = nullptr;
    ASSERT_EQ(0, PWCreateD3D9Device(object, 0, 0, &p, &device));
    const PWRect area = {0, 0, kWidth, kHeight};
    ASSERT_EQ(0, fPort.SetTarget(device, &area, kPWTargetD3D9Device, 0, nullptr));
    EXPECT_EQ(device, fPort.GetDevice());
    device->AddRef();
    EXPECT_EQ(2u, device->Release());  // ours and the port's
    uint32_t kind = 0;
    EXPECT_EQ(device, fPort.GetEngineTarget(&kind));

    // The caller's projection halves the view: the unit quad covers the
    // middle half of the target.
    D3DMATRIX half = {};
    half._11 = half._22 = 0.5f;
    half._33 = half._44 = 1.0f;
    device->SetTransform(D3DTS_PROJECTION, &half);
    ASSERT_EQ(D3D_OK, device->BeginScene());
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_TRUE(fPort.BeginFrame());
    const PWDRect all = {-1.0, 1.0, 1.0, -1.0};
    const PWColor32 green = {0, 255, 0, 255};
    R().SetBlendMode(kPWBlendOff);
    R().DrawTexture(0, &all, &green);
    fPort.EndFrame();
    // Still inside the caller's scene: a second BeginScene is refused.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->BeginScene());
    device->EndScene();
    std::vector<uint32_t> seen = ReadBackBuffer(device);
    ASSERT_EQ((size_t)kWidth * kHeight, seen.size());
    int wrong = 0;
    for (int y = 1; y < kHeight - 1; y++)
        for (int x = 1; x < kWidth - 1; x++) {
            if (x == kWidth / 4 || x == kWidth / 4 * 3 - 1 || y == kHeight / 4 || y == kHeight / 4 * 3 - 1)
                continue;  // edges: the half-pixel offset is the caller's business here
            const bool inside = x > kWidth / 4 && x < kWidth / 4 * 3 && y > kHeight / 4 && y < kHeight / 4 * 3;
            wrong += seen[y * kWidth + x] != (inside ? 0x00FF00u : 0u);
        }
    EXPECT_EQ(0, wrong);

    fPort.ReleaseTarget();
    EXPECT_EQ(0u, device->Release());
    object->Release();
}

// ---- full screen on Wine's virtual desktop: listed modes resize it ----

const PWDisplayMode kListed = {640, 480, 32, 0};

class FullScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        fDesktopWidth = GetSystemMetrics(SM_CXSCREEN);
        fDesktopHeight = GetSystemMetrics(SM_CYSCREEN);
        fWindow = CreateWindowExW(0, L"STATIC", L"full screen", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(fWindow);
    }
    void TearDown() override { DestroyWindow(fWindow); }
    // Binds the window, then takes the port to 640 x 480 in full screen.
    void EnterListedMode(PWPort &port)
    {
        ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
        ASSERT_EQ(0, port.EnterFullScreen(GetMonitorOfWindow(fWindow), kListed));
        EXPECT_TRUE(port.IsFullScreen());
        EXPECT_TRUE(port.HasSavedTarget());
        EXPECT_EQ(640, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(480, GetSystemMetrics(SM_CYSCREEN));
        EXPECT_FALSE(IsWindowVisible(fWindow));
        EXPECT_EQ(port.FullscreenWindow().GetWindow(), port.GetWindow());
        EXPECT_EQ(640, port.Target().Width());
        EXPECT_EQ(480, port.Target().Height());
    }
    // After leaving: the desktop, the window and the windowed target back.
    void ExpectWindowedAgain(PWPort &port)
    {
        EXPECT_FALSE(port.IsFullScreen());
        EXPECT_FALSE(port.HasSavedTarget());
        EXPECT_EQ(fDesktopWidth, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(fDesktopHeight, GetSystemMetrics(SM_CYSCREEN));
        EXPECT_EQ(fWindow, port.GetWindow());
        EXPECT_EQ((uint32_t)kPWTargetWindow, port.Target().kind);
        EXPECT_EQ(kWidth, port.Target().Width());
        EXPECT_TRUE(IsWindowVisible(fWindow));
    }

    int fDesktopWidth = 0, fDesktopHeight = 0;
    HWND fWindow = nullptr;
};

TEST_F(FullScreenTest, Direct3D9PortEntersAListedModeAndLeaves)
{
    PWD3D9Port port;
    EnterListedMode(port);
    ASSERT_NE(nullptr, port.GetDevice());
    EXPECT_FALSE(port.PresentParameters().Windowed);
    EXPECT_EQ(640u, port.PresentParameters().BackBufferWidth);
    EXPECT_EQ(port.FullscreenWindow().GetWindow(), port.PresentParameters().hDeviceWindow);
    // Refused while in full screen.
    EXPECT_EQ(kPWErrBadState, port.EnterFullScreen(GetMonitorOfWindow(fWindow), kListed));

    ASSERT_TRUE(port.BeginFrame());
    const PWColor32 teal = {0x80, 0x80, 0x00, 0xFF};
    port.Renderer().Clear(&teal);
    std::vector<uint32_t> seen = ReadBackBuffer(port.GetDevice());
    port.EndFrame();
    ASSERT_EQ(640u * 480u, seen.size());
    EXPECT_EQ(0x008080u, seen[240 * 640 + 320]);

    port.LeaveFullScreen();
    ExpectWindowedAgain(port);
    ASSERT_NE(nullptr, port.GetDevice());
    EXPECT_TRUE(port.PresentParameters().Windowed);
    EXPECT_EQ(fWindow, port.PresentParameters().hDeviceWindow);
    EXPECT_EQ(nullptr, port.FullscreenWindow().GetWindow());
    ASSERT_TRUE(port.BeginFrame());
    port.EndFrame();

    // A mode the display does not list: refused, the window target back.
    const PWDisplayMode odd = {1234, 567, 32, 0};
    EXPECT_NE(0, port.EnterFullScreen(GetMonitorOfWindow(fWindow), odd));
    ExpectWindowedAgain(port);
    ASSERT_TRUE(port.BeginFrame());
    port.EndFrame();

    // Releasing the target in full screen gives the display back too.
    ASSERT_EQ(0, port.EnterFullScreen(GetMonitorOfWindow(fWindow), kListed));
    port.ReleaseTarget();
    EXPECT_EQ(fDesktopWidth, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_FALSE(port.HasSavedTarget());
    EXPECT_EQ(0u, port.Target().kind);
}

TEST_F(FullScreenTest, SoftwarePortDrawsThroughTheDisplayAndLeaves)
{
    PWSoftwarePort port;
    EnterListedMode(port);

    // A frame of the image's size (as the bar sets it) in the middle of the
    // display, black margins around it.
    port.SetMaxFrameSize(64, 32);
    PWDIBImage *image = SolidImage(64, 32, 0xFF3060C0);
    port.DrawFrame(image, nullptr, 0, 0);
    image->Release();
    ASSERT_TRUE(port.BeginFrame());
    HDC dc = port.GetDC();
    ASSERT_NE(nullptr, dc);
    const std::vector<uint32_t> centre = PWReadPixels(dc, 288, 224, 64, 32);
    const std::vector<uint32_t> margin = PWReadPixels(dc, 100, 100, 8, 8);
    port.EndFrame();
    int wrong = 0;
    for (uint32_t pixel : centre)
        wrong += pixel != 0x3060C0u;
    for (uint32_t pixel : margin)
        wrong += pixel != 0u;
    EXPECT_EQ(0, wrong) << std::hex << centre[0] << " " << margin[0];

    port.LeaveFullScreen();
    ExpectWindowedAgain(port);

    const PWDisplayMode odd = {1234, 567, 32, 0};
    EXPECT_NE(0, port.EnterFullScreen(GetMonitorOfWindow(fWindow), odd));
    ExpectWindowedAgain(port);
}

}  // namespace
