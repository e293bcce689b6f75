// The Direct3D 9 port and renderer under Wine on Mesa: back buffers read back
// through a system-memory surface (GetRenderTargetData) after a clear and a
// point-filtered frame image, GrabFrame against that read-back, the device
// kept across a resize, device loss and failed creation through the device
// call table, Direct3D missing altogether, and the viewport compensation.
#include <windows.h>

#include <d3d9.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWDisplay.h"
#include "framework/core/PWErrorCode.h"
#include "graphics/PWD3D9Device.h"
#include "graphics/PWD3D9Port.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWImage.h"
#include "tests/graphics/port_test_support.h"

namespace {

// Shared by the hooks below and read by the tests: how many times the port asked to create or
// reset a device, plus the results each hook should report. SetUp assigns a fresh default to it
// before each test, so counts never carry over from one test to the next.
struct Counts {
    int creates = 0;
    int resets = 0;
    // Returned to the port in place of the device's own answer; setting D3DERR_DEVICELOST or
    // D3DERR_DEVICENOTRESET scripts a loss without disturbing the real device.
    long cooperativeLevel = D3D_OK;
    long resetResult = D3D_OK;  // anything else: the reset fails so, untried
    bool failCreate = false;
};
// The hooks take no context argument, so they all reach the tests' settings through this one
// global.
Counts gCounts;

// Counts every attempt, refused ones included, which is how FailuresLeaveNoTarget sees that
// creation was tried three times before the port gave up.
long CountingCreate(IDirect3D9 *object, uint32_t adapter, HWND focus, uint32_t behaviour,
                    D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **out)
{
    gCounts.creates++;
    if (gCounts.failCreate)
        return D3DERR_NOTAVAILABLE;
    // Forwards through the real table rather than the installed one, so the hook never calls
    // itself.
    return PWD3D9RealCalls().createDevice(object, adapter, focus, behaviour, parameters, out);
}

// Each attempt is counted; a scripted failure returns before the device is touched, so the device
// itself is never actually reset in that case.
long CountingReset(IDirect3DDevice9 *device, D3DPRESENT_PARAMETERS *parameters)
{
    gCounts.resets++;
    if (gCounts.resetResult != D3D_OK)
        return gCounts.resetResult;
    return PWD3D9RealCalls().reset(device, parameters);
}

// The device argument is ignored: the answer is only what the test has scripted.
long ScriptedCooperativeLevel(IDirect3DDevice9 *) { return gCounts.cooperativeLevel; }

class D3D9PortTest : public testing::Test {
protected:
    // Starts from the real call table and swaps three entries, so every other device call still
    // reaches Wine's real device.
    void SetUp() override
    {
        gCounts = Counts();
        PWD3D9DeviceCalls calls = PWD3D9RealCalls();
        calls.createDevice = CountingCreate;
        calls.reset = CountingReset;
        calls.testCooperativeLevel = ScriptedCooperativeLevel;
        // Installed before any port exists in the test, so every device a port creates during the
        // test goes through the hooks.
        PWSetD3D9DeviceCalls(&calls);
        fWindow = CreateWindowExW(0, L"STATIC", L"d3d9 port", WS_POPUP | WS_VISIBLE, 0, 0, 32, 16, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(fWindow);
    }
    // Clears the hooks and any Direct3D factory a test installed, so the next test starts from
    // SetUp's own table.
    void TearDown() override
    {
        DestroyWindow(fWindow);
        PWSetD3D9DeviceCalls(nullptr);
        PWSetDirect3DFactory(nullptr);
    }
    HWND fWindow = nullptr;
};

// A 16 x 8 image on the 32 x 16 target is drawn centred at one texel per pixel: columns (32 - 16)
// / 2 = 8 up to 24 and rows (16 - 8) / 2 = 4 up to 12 are green, and the rest keeps the grey
// clear.
TEST_F(D3D9PortTest, FrameImageIsDrawnPointForPointAndGrabbed)
{
    PWD3D9Port port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
    ASSERT_NE(nullptr, port.GetDevice());
    uint32_t kind = 0;
    EXPECT_EQ(port.GetDevice(), port.GetEngineTarget(&kind));
    EXPECT_EQ(0x20u, kind);
    EXPECT_EQ(&port.Renderer(), port.CurrentRenderer());
    EXPECT_EQ(nullptr, port.AsSoftwarePort());

    PWDIBImage *image = SolidImage(16, 8, 0xFF20C040);
    ASSERT_TRUE(port.BeginFrame());
    const PWColor32 grey = {0x30, 0x30, 0x30, 0xFF};
    port.Renderer().Clear(&grey);
    port.DrawFrame(image, nullptr, 0, 0);
    std::vector<uint32_t> seen = ReadBackBuffer(port.GetDevice());
    ASSERT_EQ(32u * 16u, seen.size());
    int wrong = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
            wrong += seen[y * 32 + x] != (inside ? 0x20C040u : 0x303030u);
        }
    EXPECT_EQ(0, wrong);

    // Grabbed while the frame is still open, so it must match the read-back pixel for pixel.
    PWImage *grabbed = new PWMemoryImage();
    ASSERT_EQ(0, port.GrabFrame(grabbed));
    ASSERT_EQ(32, grabbed->GetPixMap()->width);
    ASSERT_EQ(16, grabbed->GetPixMap()->height);
    int differ = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            const uint8_t *p = grabbed->PixelAddress(x, y);
            const uint32_t depth = grabbed->GetPixMap()->depth;
            // Bytes are blue, green, red in memory, assembled into the read-back's 0xRRGGBB order.
            const uint32_t rgb = depth == 32 ? (p[0] | p[1] << 8 | p[2] << 16) : (p[0] | p[1] << 8 | p[2] << 16);
            differ += rgb != seen[y * 32 + x];
        }
    EXPECT_EQ(0, differ);
    port.EndFrame();
    grabbed->Release();
    image->Release();
}

// A 2 x 2 area still gets a 4 x 4 back buffer. Growing the area to 24 x 12 keeps the same device:
// no new creation, exactly one reset, and the new width in the present parameters.
TEST_F(D3D9PortTest, SmallWindowGetsFourByFourAndAResizeResets)
{
    PWD3D9Port port;
    const PWRect tiny = {0, 0, 2, 2};
    ASSERT_EQ(0, port.SetTarget(fWindow, &tiny, kPWTargetWindow, 0, nullptr));
    EXPECT_EQ(4u, port.PresentParameters().BackBufferWidth);
    EXPECT_EQ(4u, port.PresentParameters().BackBufferHeight);
    EXPECT_EQ((UINT)D3DPRESENT_INTERVAL_IMMEDIATE, port.PresentParameters().PresentationInterval);
    IDirect3DDevice9 *device = port.GetDevice();
    // Taken after the first target is set, so only creations caused by the resize would change it.
    const int creates = gCounts.creates;
    const PWRect bigger = {0, 0, 24, 12};
    ASSERT_EQ(0, port.SetTarget(fWindow, &bigger, kPWTargetWindow, 0, nullptr));
    EXPECT_EQ(device, port.GetDevice());
    EXPECT_EQ(creates, gCounts.creates);
    EXPECT_EQ(1, gCounts.resets);
    EXPECT_EQ(24u, port.PresentParameters().BackBufferWidth);
    ASSERT_TRUE(port.BeginFrame());
    port.EndFrame();
}

// While the device reports itself lost, no frame begins and no reset is attempted; the first frame
// after DEVICENOTRESET resets once and begins; an OK level then begins frames without further
// resets, so the count stays at 1.
TEST_F(D3D9PortTest, LostDeviceDrawsNothingUntilReset)
{
    PWD3D9Port port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
    gCounts.cooperativeLevel = D3DERR_DEVICELOST;
    EXPECT_FALSE(port.BeginFrame());
    EXPECT_EQ(0, port.FrameDepth());
    gCounts.cooperativeLevel = D3DERR_DEVICENOTRESET;
    EXPECT_TRUE(port.BeginFrame());
    EXPECT_EQ(1, gCounts.resets);
    port.EndFrame();
    gCounts.cooperativeLevel = D3D_OK;
    EXPECT_TRUE(port.BeginFrame());
    port.EndFrame();
    EXPECT_EQ(1, gCounts.resets);
}

// A reset that keeps failing begins no frame and opens no renderer bracket,
// however often it is tried; the first that succeeds draws again.
TEST_F(D3D9PortTest, FailedResetBeginsNoFrame)
{
    PWD3D9Port port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
    gCounts.cooperativeLevel = D3DERR_DEVICENOTRESET;
    gCounts.resetResult = D3DERR_INVALIDCALL;
    int begun = 0;
    // Each failed BeginFrame tries the reset exactly once and must leave the renderer's nesting at
    // zero, or a later EndFrame would close a bracket that was never opened.
    for (int i = 0; i < 200; i++) {
        begun += port.BeginFrame();
        EXPECT_EQ(0, port.Renderer().GetNestingCount());
    }
    EXPECT_EQ(0, begun);
    EXPECT_EQ(0, port.FrameDepth());
    EXPECT_EQ(200, gCounts.resets);
    EXPECT_EQ(200, port.FailedResets());
    // The first reset that succeeds clears the failure count, and the frame draws: the centre
    // pixel, row 8 and column 16, shows the grey clear.
    gCounts.resetResult = D3D_OK;
    ASSERT_TRUE(port.BeginFrame());
    EXPECT_EQ(0, port.FailedResets());
    const PWColor32 grey = {0x30, 0x30, 0x30, 0xFF};
    port.Renderer().Clear(&grey);
    const std::vector<uint32_t> seen = ReadBackBuffer(port.GetDevice());
    port.EndFrame();
    ASSERT_EQ(32u * 16u, seen.size());
    EXPECT_EQ(0x303030u, seen[8 * 32 + 16]);
}

// Creation refused every time: after three attempts SetTarget reports kPWErrDirect3D and leaves
// the port with no target kind, no device and no frame to begin.
TEST_F(D3D9PortTest, FailuresLeaveNoTarget)
{
    {
        PWD3D9Port port;
        gCounts.failCreate = true;
        EXPECT_EQ(kPWErrDirect3D, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
        EXPECT_EQ(3, gCounts.creates);
        EXPECT_EQ(0u, port.Target().kind);
        EXPECT_EQ(nullptr, port.GetDevice());
        EXPECT_FALSE(port.BeginFrame());
    }
    {
        // A capture-less lambda converts to a plain function pointer; with the factory yielding no
        // Direct3D object at all, the error becomes kPWErrInternal instead.
        PWSetDirect3DFactory([](uint32_t) -> IDirect3D9 * { return nullptr; });
        PWD3D9Port port;
        EXPECT_EQ(kPWErrInternal, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
        EXPECT_EQ(0u, port.Target().kind);
        EXPECT_FALSE(port.BeginFrame());
    }
}

// A real loss under Wine: a full-screen device whose window is deactivated
// is lost, and wants a reset once active again. While a default-pool
// texture of someone else's is alive on it the reset fails: no frame begins
// and nothing touches the device. Once the texture goes, the next frame
// resets and draws.
TEST_F(D3D9PortTest, RealLossWithATextureHeldBeginsNoFrameUntilItGoes)
{
    // Real calls only, so the loss, the cooperative level and the reset are Wine's own.
    PWSetD3D9DeviceCalls(nullptr);
    PWD3D9Port port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
    const PWDisplayMode mode = {640, 480, 32, 0};
    ASSERT_EQ(0, port.EnterFullScreen(GetMonitorOfWindow(fWindow), mode));
    IDirect3DDevice9 *device = port.GetDevice();
    ASSERT_NE(nullptr, device);
    IDirect3DTexture9 *held = nullptr;
    // A default-pool resource alive on a device makes Direct3D 9 refuse Reset; the test holds it,
    // not the port, so the port cannot release it itself.
    ASSERT_EQ(D3D_OK, device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                            &held, nullptr));
    HWND screen = port.GetWindow();
    // Deactivating the application's full-screen window is what makes Wine mark the device lost.
    SendMessageW(screen, WM_ACTIVATEAPP, FALSE, 0);
    ASSERT_EQ(D3DERR_DEVICELOST, device->TestCooperativeLevel());
    EXPECT_FALSE(port.BeginFrame());
    SendMessageW(screen, WM_ACTIVATEAPP, TRUE, 0);
    ASSERT_EQ(D3DERR_DEVICENOTRESET, device->TestCooperativeLevel());
    // Each of the three tries resets and fails, begins no frame and opens no renderer bracket.
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(port.BeginFrame());
        EXPECT_EQ(0, port.FrameDepth());
        EXPECT_EQ(0, port.Renderer().GetNestingCount());
    }
    EXPECT_EQ(3, port.FailedResets());
    // With the texture gone the next reset can succeed. Teal is blue 0x80, green 0x80, red 0 in
    // memory, hence 0x008080 at the centre pixel 240 * 640 + 320.
    held->Release();
    ASSERT_TRUE(port.BeginFrame());
    const PWColor32 teal = {0x80, 0x80, 0x00, 0xFF};
    port.Renderer().Clear(&teal);
    std::vector<uint32_t> seen = ReadBackBuffer(port.GetDevice());
    port.EndFrame();
    EXPECT_EQ(0, port.FailedResets());
    ASSERT_EQ(640u * 480u, seen.size());
    EXPECT_EQ(0x008080u, seen[240 * 640 + 320]);
    port.LeaveFullScreen();
}

// With the depth test on, the nearer of two overlapping quads stays in front
// whichever is drawn last.
TEST_F(D3D9PortTest, DepthTestKeepsTheNearerQuad)
{
    PWD3D9Port port;
    // 0x4 asks for the depth test that this test relies on; both sampled pixels must show the
    // nearer, red quad.
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0x4, nullptr));
    const std::vector<uint32_t> seen =
        NearerQuadPixels(port, port.Renderer(), 16, 8, 32, [&] { return ReadBackBuffer(port.GetDevice()); });
    EXPECT_EQ((std::vector<uint32_t>{0xFF0000u, 0xFF0000u}), seen);
}

// A buffer kept in system memory is drawn from the first vertex asked for.
TEST_F(D3D9PortTest, SystemMemoryBufferStartsAtTheFirstVertex)
{
    PWD3D9Port port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
    PWD3D9Renderer &r = port.Renderer();
    // Eight vertices kept in system memory: vertices 0 to 3 cover the left half, 4 to 7 the right.
    const int32_t id = r.CreateBuffer(kPWVtxXYZ | kPWVtxSystemMemory, 8, -1, -1, -1);
    ASSERT_TRUE(WriteQuad(r, id, 0, -1.0f, 0.0f, 0.0f));  // left half
    ASSERT_TRUE(WriteQuad(r, id, 4, 0.0f, 1.0f, 0.0f));   // right half
    const PWColor32 blue = {255, 0, 0, 255}, black = {0, 0, 0, 255};
    ASSERT_TRUE(port.BeginFrame());
    r.Clear(&black);
    // Drawing four vertices from vertex 4 must colour only the right half; a draw that started
    // from the buffer's beginning would paint the left half instead.
    r.DrawVertexBuffer(kPWTriangleStrip, id, 0, &blue, 4, 4, 0, false);
    std::vector<uint32_t> seen = ReadBackBuffer(port.GetDevice());
    port.EndFrame();
    ASSERT_EQ(32u * 16u, seen.size());
    int wrong = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
            wrong += seen[y * 32 + x] != (x >= 16 ? 0x0000FFu : 0u);
    EXPECT_EQ(0, wrong);
}

// A view twice the target's width reaching off its left edge: the target
// shows exactly the right half of the view.
TEST_F(D3D9PortTest, ViewportOffTheLeftEdgeShowsItsRightHalf)
{
    PWD3D9Port port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, 0, nullptr));
    PWD3D9Renderer &r = port.Renderer();
    // Fields in memory order: blue, green, red, alpha.
    const PWColor32 red = {0, 0, 255, 255}, green = {0, 255, 0, 255}, black = {0, 0, 0, 255};
    ASSERT_TRUE(port.BeginFrame());
    r.Clear(&black);
    // The view is 64 wide against a target 32 wide, so scale is 64 / 32 = 2. The view's centre, x
    // = 0, is the target's left edge, one half-width left of the target's centre, giving offset
    // -1. The view's right half, drawn red, therefore fills the whole target.
    const PWRect view = {-32, 0, 32, 16};
    r.SetViewport(&view);
    EXPECT_FLOAT_EQ(2.0f, r.CompensationScaleX());
    EXPECT_FLOAT_EQ(-1.0f, r.CompensationOffsetX());
    r.SetBlendMode(kPWBlendOff);
    const PWDRect leftHalf = {-1.0, 1.0, 0.0, -1.0}, rightHalf = {0.0, 1.0, 1.0, -1.0};
    r.DrawTexture(0, &leftHalf, &green);
    r.DrawTexture(0, &rightHalf, &red);
    std::vector<uint32_t> seen = ReadBackBuffer(port.GetDevice());
    port.EndFrame();
    ASSERT_EQ(32u * 16u, seen.size());
    // The edge columns are left out: the half-pixel offset set when the frame
    // began is scaled with the view, moving the quads' edges by a pixel.
    int wrong = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 1; x < 31; x++)
            wrong += seen[y * 32 + x] != 0xFF0000u;
    EXPECT_EQ(0, wrong);
}

// Returns a zeroed description when the id names no texture, so the format checks fail instead of
// crashing on a null pointer.
D3DSURFACE_DESC LevelOf(PWRenderer &r, int32_t id)
{
    D3DSURFACE_DESC described = {};
    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(r.GetTextureResource(id));
    if (t && t->fTexture)
        t->fTexture->GetLevelDesc(0, &described);
    return described;
}

// What the renderer leaves in the device, asked of the device itself.
TEST_F(D3D9PortTest, DeviceStateFollowsTheRenderer)
{
    PWD3D9Port port;
    const PWRect area = {0, 0, 32, 100};
    ASSERT_EQ(0, port.SetTarget(fWindow, &area, kPWTargetWindow, 0, nullptr));
    PWD3D9Renderer &r = port.Renderer();
    IDirect3DDevice9 *device = port.GetDevice();
    EXPECT_TRUE(r.Info().capabilities & 0x445);
    EXPECT_EQ(0, strncmp(r.Info().description.Text(), "DirectX\nDeviceType: 0x", 22));

    // Render targets: default pool, no alpha, one level.
    const int32_t target = r.CreateEmptyTexture(0x103, 16, 16, 1);
    ASSERT_NE(0, target);
    D3DSURFACE_DESC level = LevelOf(r, target);
    EXPECT_EQ(D3DFMT_X8R8G8B8, level.Format);
    EXPECT_EQ(D3DPOOL_DEFAULT, level.Pool);
    EXPECT_EQ((DWORD)D3DUSAGE_RENDERTARGET, level.Usage);
    EXPECT_EQ(1u, static_cast<PWD3D9Texture *>(r.GetTextureResource(target))->fTexture->GetLevelCount());

    // Eight-bit images: grey palettes become L8, coloured ones A8R8G8B8.
    PWDIBImage *grey = new PWDIBImage();
    ASSERT_EQ(0, grey->Allocate(8, 8, 8));
    PWPalette palette;
    palette.SetGrey();
    grey->SetPaletteFrom(&palette);
    // Same image twice: a grey palette gives L8, and once entry 1 is red and the stamp changed,
    // A8R8G8B8.
    const int32_t greyId = r.CreateTextureFromImage(grey, 0);
    EXPECT_EQ(D3DFMT_L8, LevelOf(r, greyId).Format);
    palette.entries[1] = 0xFF0000;
    palette.stamp = 77;
    grey->SetPaletteFrom(&palette);
    const int32_t colouredId = r.CreateTextureFromImage(grey, 0);
    EXPECT_EQ(D3DFMT_A8R8G8B8, LevelOf(r, colouredId).Format);
    grey->Release();

    ASSERT_TRUE(port.BeginFrame());
    DWORD value = 0;
    // The area is 100 pixels high, and the expected 0.08 equals 4 / 50, half that height. The
    // render state is a DWORD holding a float's bits, hence the memcpy.
    r.SetPointSize(4.0f);
    device->GetRenderState(D3DRS_POINTSIZE, &value);
    float size;
    memcpy(&size, &value, 4);
    EXPECT_FLOAT_EQ(0.08f, size);

    r.SetBlendMode(kPWBlendAdd);
    // Mode 9 comes after the additive mode, and the device still holds the additive blend: source
    // alpha onto one.
    r.SetBlendMode(9);
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ((DWORD)TRUE, value);
    device->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ((DWORD)D3DBLEND_SRCALPHA, value);
    device->GetRenderState(D3DRS_DESTBLEND, &value);
    EXPECT_EQ((DWORD)D3DBLEND_ONE, value);

    // The write mask bits are red 1, green 2, blue 4, alpha 8, so red and blue alone give 5.
    r.SetColorMask(true, false, true, false);
    device->GetRenderState(D3DRS_COLORWRITEENABLE, &value);
    EXPECT_EQ(5u, value);
    r.SetColorMask(true, true, true, true);

    // Shaders go through D3DXCompileShader; a broken one is refused.
    const PWString good("float4 main() : COLOR { return float4(1, 0, 0, 1); }");
    const PWString bad("float4 main() : COLOR { return nonsense; }");
    const int32_t goodId = r.CreateProgram(&good, 1);
    const int32_t badId = r.CreateProgram(&bad, 1);
    ASSERT_NE(nullptr, r.BindProgram(goodId));
    IDirect3DPixelShader9 *shader = nullptr;
    device->GetPixelShader(&shader);
    EXPECT_NE(nullptr, shader);
    if (shader)
        shader->Release();
    r.UnbindProgram();
    // The program that failed to compile binds to nothing.
    EXPECT_EQ(nullptr, r.BindProgram(badId));
    port.EndFrame();
}

// Scale is the viewport's extent over its part inside the 200 x 200 bounds; the offset moves the
// full view's centre from the visible part's centre, in its half-widths, with y flipped. For {100,
// 100, 300, 300} the visible x range is 100..200: scale 200 / 100 = 2, and offset (200 - 150) / 50
// = 1. In y the same figures give 1, and the flip makes it -1.
TEST(D3D9RendererTest, ViewportBeyondTheTargetIsCompensated)
{
    PWD3D9Renderer renderer;
    const PWRect bounds = {0, 0, 200, 200};
    renderer.SetBounds(&bounds);
    const struct {
        PWRect viewport;
        float scaleX, scaleY, offsetX, offsetY;
    } cases[] = {
        {{-200, 0, 200, 200}, 2.0f, 1.0f, -1.0f, 0.0f},
        {{0, 0, 200, 200}, 1.0f, 1.0f, 0.0f, 0.0f},
        {{0, -100, 200, 200}, 1.0f, 1.5f, 0.0f, 0.5f},
        {{100, 100, 300, 300}, 2.0f, 2.0f, 1.0f, -1.0f},
    };
    for (const auto &c : cases) {
        renderer.SetDeviceViewport(&c.viewport);
        EXPECT_FALSE(renderer.IsViewportEmpty());
        EXPECT_FLOAT_EQ(c.scaleX, renderer.CompensationScaleX()) << c.viewport.left << "," << c.viewport.top;
        EXPECT_FLOAT_EQ(c.scaleY, renderer.CompensationScaleY()) << c.viewport.left << "," << c.viewport.top;
        EXPECT_FLOAT_EQ(c.offsetX, renderer.CompensationOffsetX()) << c.viewport.left << "," << c.viewport.top;
        EXPECT_FLOAT_EQ(c.offsetY, renderer.CompensationOffsetY()) << c.viewport.left << "," << c.viewport.top;
    }
    // Entirely off the target: no division by an empty size, nothing drawn.
    const PWRect off = {250, 0, 400, 200};
    // No part lies within the bounds, so the viewport counts as empty instead of being divided by
    // a zero extent.
    renderer.SetDeviceViewport(&off);
    EXPECT_TRUE(renderer.IsViewportEmpty());
}

// Primitive counts come from the vertex counts: a 5-vertex strip makes 4 lines, while a list of 5
// makes 2 and leaves one vertex unused. Strips and fans of 6 give 4 triangles, a list of 7 gives
// 2, and points give one each. An unknown type such as 99 is drawn as points.
TEST(D3D9RendererTest, PrimitiveMapping)
{
    const struct {
        int32_t type, count;
        D3DPRIMITIVETYPE d3d;
        int32_t primitives;
    } cases[] = {{1, 5, D3DPT_LINESTRIP, 4},     {2, 5, D3DPT_LINELIST, 2},     {3, 6, D3DPT_TRIANGLESTRIP, 4},
                 {4, 6, D3DPT_TRIANGLEFAN, 4},   {5, 7, D3DPT_TRIANGLELIST, 2}, {6, 3, D3DPT_POINTLIST, 3},
                 {99, 3, D3DPT_POINTLIST, 3}};
    for (const auto &c : cases) {
        D3DPRIMITIVETYPE d3d;
        int32_t primitives;
        PWD3D9Renderer::MapPrimitive(c.type, c.count, &d3d, &primitives);
        EXPECT_EQ(c.d3d, d3d) << c.type;
        EXPECT_EQ(c.primitives, primitives) << c.type;
    }
}

}  // namespace
