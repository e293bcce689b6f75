// The stand-in engine on real Windows targets, read back from GDI and from a
// Direct3D 9 device: a window it shows itself, a device context with a
// rectangle, and a device it may only clear inside the viewport.
#include <gtest/gtest.h>

#include <d3d9.h>

#include "EngineHarness.h"
#include "tests/tools/pwpixels.h"

namespace {

const wchar_t kClassName[] = L"EngineTargetsTest";
const COLORREF kWhite = RGB(255, 255, 255);

// As the hosts do: a size change attaches the window again, with its flags.
PWVisualAPI *gApi = nullptr;
PWVisualInstance gAttached = nullptr;
uint32_t gAttachKind = 0;

// Forwards every WM_SIZE to Attach with the stored flags, as long as an instance is recorded in
// gAttached. Attach with 0x200 can itself resize the window, so this procedure may run again
// inside that Attach call.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE && gAttached)
        gApi->Attach(gAttached, window, nullptr, gAttachKind);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Each test gets one instance made from the standalone descriptor and fHost, and at most one
// window. TearDown releases the instance before it destroys the window.
class EngineTargets : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fLibrary.Load());
        fApi = fLibrary.api;
        WNDCLASSW wc = {};
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
        // The instance keeps a pointer to fHost. fHost is declared before fInstance and is only
        // destroyed after TearDown has released the instance.
        ASSERT_EQ(0, fApi->CreateInstance(&fInstance, 0, FakeHost::Callback, &fHost, kStandaloneDescriptor.c_str()));
    }
    void TearDown() override
    {
        // Cleared first so that no message reaching TestWindowProc after this point can attach a
        // released instance.
        gAttached = nullptr;
        if (fInstance)
            fApi->ReleaseInstance(fInstance);
        if (fWindow)
            DestroyWindow(fWindow);
    }

    HWND MakeWindow(int width, int height)
    {
        // The style has no WS_VISIBLE, so the window starts hidden; ShowsAndFillsTheWindow depends
        // on this. The 200 by 200 size includes the frame, so the client area is smaller.
        fWindow = CreateWindowExW(0, kClassName, L"Engine", WS_OVERLAPPEDWINDOW, 50, 50, width, height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        return fWindow;
    }

    // Before each Idle call, this handles every message waiting for this thread's windows, so
    // paint and size messages are processed between frames. Idle's returned delay is ignored.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            fApi->Idle(fInstance, 0, 1);
        }
    }

    EngineLibrary fLibrary;
    PWVisualAPI *fApi = nullptr;
    FakeHost fHost;
    PWVisualInstance fInstance = nullptr;
    HWND fWindow = nullptr;
};

int CountBright(const std::vector<uint32_t> &pixels)
{
    int n = 0;
    for (uint32_t p : pixels)
        n += IsBright(p);
    return n;
}

// Option 0x200 has the engine show the hidden window, at a size that holds
// the picture; the whole client area is then the engine's.
TEST_F(EngineTargets, ShowsAndFillsTheWindow)
{
    HWND window = MakeWindow(200, 200);
    ASSERT_NE(nullptr, window);
    ASSERT_FALSE(IsWindowVisible(window));
    gApi = fApi;
    // gAttached is set before the Attach call, so WM_SIZE messages sent while the engine shows and
    // enlarges the window already attach it again.
    gAttached = fInstance;
    gAttachKind = kPWTargetWindow | 0x200;
    ASSERT_EQ(0, fApi->Attach(fInstance, window, nullptr, gAttachKind));
    EXPECT_TRUE(IsWindowVisible(window));
    RECT client;
    GetClientRect(window, &client);
    // The window was created at 200 by 200 including its frame, so a client area of at least 320
    // by 240 means the engine enlarged it.
    EXPECT_GE(client.right, 320);
    EXPECT_GE(client.bottom, 240);
    Frames(30);
    HDC dc = GetDC(window);
    // GetClientRect always reports left and top as 0, so right and bottom are the width and
    // height. Pure white has all three colour bytes at 255, so the white count does not depend on
    // channel order.
    std::vector<uint32_t> pixels = PWReadPixels(dc, 0, 0, client.right, client.bottom);
    ReleaseDC(window, dc);
    int white = 0;
    for (uint32_t p : pixels)
        white += p == (kWhite & 0xFFFFFF);
    EXPECT_EQ(0, white);  // no class background left
    // This asks for an average of more than four bright pixels per column, for example more than
    // 1280 for a client area 320 wide.
    EXPECT_GT(CountBright(pixels), client.right * 4);
}

TEST_F(EngineTargets, LeavesAWindowHiddenWithout0x200)
{
    HWND window = MakeWindow(400, 300);
    ASSERT_EQ(0, fApi->Attach(fInstance, window, nullptr, kPWTargetWindow));
    Frames(2);
    EXPECT_FALSE(IsWindowVisible(window));
    RECT frame;
    GetWindowRect(window, &frame);
    // The outer width is still the 400 it was created with, so without 0x200 the engine neither
    // showed the window nor resized it.
    EXPECT_EQ(400, frame.right - frame.left);
}

// A device context is drawn inside the given rectangle only.
TEST_F(EngineTargets, DrawsInsideTheDeviceContextRectangle)
{
    const int W = 240, H = 160;
    HDC dc = CreateCompatibleDC(nullptr);
    void *bits = nullptr;
    HBITMAP bitmap = PWMakeDIB(dc, W, H, &bits);
    HGDIOBJ old = SelectObject(dc, bitmap);
    uint32_t *pixels = static_cast<uint32_t *>(bits);
    // Every pixel starts as the sentinel, so any pixel the engine writes stands out.
    std::fill(pixels, pixels + W * H, kSentinel);
    const TestRect rect = {30, 20, 210, 140};
    ASSERT_EQ(0, fApi->Attach(fInstance, dc, (const PWRect *)&rect, kPWTargetDC));
    Frames(20);
    // Pending GDI drawing must reach the DIB section before its bits are read directly.
    GdiFlush();
    int outside = 0, inside = 0, bright = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            uint32_t p = pixels[y * W + x];
            bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            (in ? inside : outside) += (p != kSentinel) == in ? 0 : 1;
            bright += in && IsBright(p);
        }
    }
    EXPECT_EQ(0, outside);  // untouched outside
    EXPECT_EQ(0, inside);   // all written inside
    EXPECT_GT(bright, 300);
    // Detached while the bitmap is still selected into the DC, before the DC is deleted.
    fApi->Detach(fInstance);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// A Direct3D 9 device: the engine clears only inside the viewport it was
// given; the test brackets the scene, as a host's port does.
TEST_F(EngineTargets, ClearsOnlyInsideTheDeviceViewport)
{
    const int W = 320, H = 240;
    HWND window = MakeWindow(W, H);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferWidth = W;
    pp.BackBufferHeight = H;
    pp.hDeviceWindow = window;
    IDirect3DDevice9 *device = nullptr;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device));
    IDirect3DSurface9 *copy = nullptr;
    // GetRenderTargetData only copies into a system-memory surface with the render target's size
    // and format.
    ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(W, H, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr));

    // The view is the attach rectangle; tiles may reach past it and past the target.
    const TestRect view = {0, 0, 300, 220};
    // Three cases: inside the view, reaching past the target's top-left corner, and reaching past
    // both the view's and the target's bottom-right corner.
    const TestRect viewports[] = {{40, 30, 280, 200}, {-40, -30, 200, 150}, {250, 100, 400, 300}};
    ASSERT_EQ(0, fApi->Attach(fInstance, device, (const PWRect *)&view, kPWTargetD3D9Device));
    for (const TestRect &viewport : viewports) {
        SCOPED_TRACE(testing::Message() << viewport.left << "," << viewport.top << "," << viewport.right << ","
                                        << viewport.bottom);
        for (int frame = 0; frame < 20; ++frame) {
            // Each frame first clears the whole back buffer to the sentinel, so the read-back
            // shows only the last frame's drawing.
            device->Clear(0, nullptr, D3DCLEAR_TARGET, kSentinel, 1.0f, 0);
            device->BeginScene();
            fApi->Message(fInstance, kPWMsgViewport, (void *)&viewport, nullptr);
            fApi->Idle(fInstance, 0, 1);
            device->EndScene();
        }
        IDirect3DSurface9 *back = nullptr;
        ASSERT_EQ(D3D_OK, device->GetRenderTarget(0, &back));
        ASSERT_EQ(D3D_OK, device->GetRenderTargetData(back, copy));
        back->Release();
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
        int outside = 0, inside = 0, bright = 0;
        for (int y = 0; y < H; ++y) {
            const uint32_t *row = (const uint32_t *)((const uint8_t *)locked.pBits + y * locked.Pitch);
            for (int x = 0; x < W; ++x) {
                // The X8 byte is undefined in this format, so only the colour bytes are compared.
                uint32_t p = row[x] & 0xFFFFFF;
                // The expected area is the viewport cut by the view and by the target. The view
                // starts at 0,0, and the loops already stop at W and H. For example, viewport
                // 250,100,400,300 gives x 250..299 and y 100..219.
                bool in = x >= viewport.left && x < viewport.right && y >= viewport.top && y < viewport.bottom &&
                          x < view.right && y < view.bottom;
                bool untouched = p == (kSentinel & 0xFFFFFF);
                (in ? inside : outside) += untouched == in ? 1 : 0;
                bright += in && IsBright(p);
            }
        }
        copy->UnlockRect();
        EXPECT_EQ(0, outside);
        EXPECT_EQ(0, inside);
        EXPECT_GT(bright, 100);
    }
    fApi->Detach(fInstance);
    copy->Release();
    device->Release();
    d3d->Release();
}

}  // namespace
