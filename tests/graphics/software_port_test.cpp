// Output ports through the software port under Wine: target kinds and their
// refusals, the frame bracket, the clear countdown, the visibility cache,
// full screen refused inside a frame, and frames read back from a pixel map,
// a memory DC (real GDI) and a window.
#include <windows.h>

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWDIBImage.h"
#include "graphics/PWImage.h"
#include "graphics/PWSoftwarePort.h"
#include "tests/graphics/port_test_support.h"
#include "tests/tools/pwpixels.h"

namespace {

// Creates a visible, topmost popup of the system STATIC class at the screen origin, so the port
// has a real window of known size. UpdateWindow paints it at once, before any pixels are read.
HWND MakeWindow(int width, int height)
{
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"port", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(window);
    return window;
}

// Drains every queued message without waiting, so a show, hide or paint has taken effect before
// the port queries the window.
void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// Each refused SetTarget must leave the target kind at 0. With no target, BeginFrame fails. A
// window target reports its window, width, monitor and port casts. ReleaseTarget drops the
// renderer, so BeginFrame fails again. A pixel map target takes its bounds from the map.
TEST(SoftwarePortTest, TargetKindsAndRefusals)
{
    PWSoftwarePort port;
    HDC dc = GetDC(nullptr);
    // The screen DC with no rectangle is answered as a parameter error, and the failed call keeps
    // no target kind.
    EXPECT_EQ(kPWErrParameter, port.SetTarget(dc, nullptr, kPWTargetDC, 0, nullptr));
    EXPECT_EQ(0u, port.Target().kind);
    ReleaseDC(nullptr, dc);

    int dummy = 0;
    const PWRect r = {0, 0, 10, 10};
    // A D3D9 device kind is answered as unimplemented even with a rectangle, so the port still has
    // no target to frame.
    EXPECT_EQ(kPWErrUnimplemented, port.SetTarget(&dummy, &r, kPWTargetD3D9Device, 0, nullptr));
    EXPECT_EQ(0u, port.Target().kind);
    EXPECT_FALSE(port.BeginFrame());

    HWND window = MakeWindow(64, 32);
    // Window and pixel-map flags together are accepted. With a null rectangle the width comes from
    // the window, 64 here.
    EXPECT_EQ(0, port.SetTarget(window, nullptr, kPWTargetWindow | kPWTargetPixMap, 0, nullptr));
    EXPECT_EQ(window, port.GetWindow());
    EXPECT_EQ(64, port.Target().Width());
    EXPECT_EQ(&port, port.AsSoftwarePort());
    EXPECT_EQ(nullptr, port.AsD3D9Port());
    EXPECT_EQ(GetMonitorOfWindow(window), port.GetMonitor());
    port.ReleaseTarget();
    EXPECT_EQ(nullptr, port.CurrentRenderer());
    EXPECT_FALSE(port.BeginFrame());
    DestroyWindow(window);

    // Field order as in the other tests: depth 32, row bytes 32 (8 pixels x 4 bytes), width 8,
    // height 4, then the bytes.
    uint8_t pixels[8 * 4 * 4];
    PWPixMap map = {32, 32, 8, 4, pixels, nullptr};
    ASSERT_EQ(0, port.SetTarget(&map, nullptr, kPWTargetPixMap, 0, nullptr));
    EXPECT_EQ(0x8001u, port.Target().kind);
    // With a null rectangle the target rectangle is the map's own extent, 8 x 4.
    EXPECT_EQ(8, port.Target().rect.right);
    EXPECT_EQ(4, port.Target().rect.bottom);
    uint32_t kind = 0;
    // The kind reported through the out parameter is 1, not the 0x8001 that Target() holds.
    PWPixMap *engine = static_cast<PWPixMap *>(port.GetEngineTarget(&kind));
    EXPECT_EQ(1u, kind);
    ASSERT_NE(nullptr, engine);
}

// Only the outermost BeginFrame/EndFrame pair opens and closes the renderer's device frame; inner
// pairs only move the depth.
TEST(SoftwarePortTest, NestedFramesMakeOneRendererBracket)
{
    PWSoftwarePort port;
    uint8_t pixels[8 * 4 * 4];
    PWPixMap map = {32, 32, 8, 4, pixels, nullptr};
    ASSERT_EQ(0, port.SetTarget(&map, nullptr, kPWTargetPixMap, 0, nullptr));
    PWRenderer *renderer = port.CurrentRenderer();
    ASSERT_TRUE(port.BeginFrame());
    EXPECT_TRUE(renderer->IsDeviceFrameOpen());
    ASSERT_TRUE(port.BeginFrame());
    EXPECT_EQ(2, port.FrameDepth());
    port.EndFrame();
    EXPECT_TRUE(renderer->IsDeviceFrameOpen());
    // Full screen is refused inside a frame and changes nothing.
    PWDisplayMode mode = {640, 480, 32, 0};
    EXPECT_EQ(kPWErrBadState, port.EnterFullScreen(nullptr, mode));
    EXPECT_FALSE(port.HasSavedTarget());
    EXPECT_EQ(0x8001u, port.Target().kind);
    port.EndFrame();
    EXPECT_FALSE(renderer->IsDeviceFrameOpen());
    EXPECT_EQ(0, port.FrameDepth());
    // An EndFrame with no open frame leaves the depth at 0 rather than taking it below zero.
    port.EndFrame();
    EXPECT_EQ(0, port.FrameDepth());
}

// Margins of a limited frame are painted black while the countdown lasts;
// with kind 0x1000 on every frame.
TEST(SoftwarePortTest, MarginsClearWhileTheCountdownLasts)
{
    // Runs once without and once with kPWTargetAlwaysClear, which the final expectation tells
    // apart.
    for (uint32_t always : {0u, (uint32_t)kPWTargetAlwaysClear}) {
        PWSoftwarePort port;
        std::vector<uint32_t> pixels(16 * 8);
        PWPixMap map = {32, 64, 16, 8, reinterpret_cast<uint8_t *>(pixels.data()), nullptr};
        ASSERT_EQ(0, port.SetTarget(&map, nullptr, kPWTargetPixMap | always, 0, nullptr));
        // An 8 x 8 limit inside the 16-wide map leaves margins to the left and right of the frame.
        port.SetMaxFrameSize(8, 8);
        port.Invalidate(false);
        int cleared = 0;
        for (int frame = 0; frame < 5; frame++) {
            // Pixel 0 is set back to white before each frame, so each frame's clear is counted on
            // its own. 0xFF000000 is opaque black.
            pixels[0] = 0xFFFFFFFF;  // a margin pixel
            ASSERT_TRUE(port.BeginFrame());
            cleared += pixels[0] == 0xFF000000;
            port.EndFrame();
        }
        // Invalidate's countdown of 2 is shared with the renderer's own clear:
        // the margins are painted on the next frame.
        EXPECT_EQ(always ? 5 : 1, cleared) << always;
    }
}

// An 8 x 4 image in a 16 x 8 map is centred: left (16 - 8) / 2 = 4 and top (8 - 4) / 2 = 2, so it
// covers x 4 to 11 and y 2 to 5.
TEST(SoftwarePortTest, FrameLandsInThePixelMapCentred)
{
    PWSoftwarePort port;
    // The map is prefilled with a pattern, so a pixel touched by neither the clear nor the image
    // fails the check.
    std::vector<uint32_t> pixels(16 * 8, 0x12345678);
    PWPixMap map = {32, 64, 16, 8, reinterpret_cast<uint8_t *>(pixels.data()), nullptr};
    ASSERT_EQ(0, port.SetTarget(&map, nullptr, kPWTargetPixMap, 0, nullptr));
    port.SetClearColor(PWColor32{0, 0, 0, 255});
    PWDIBImage *image = SolidImage(8, 4, 0xFF20C040);
    port.DrawFrame(image, nullptr, 0, 0);
    // Expected: the image in the middle, the cleared frame elsewhere.
    int wrong = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
            // Only the low 24 bits are compared, so the alpha byte written by the clear or the
            // image is not checked.
            wrong += (pixels[y * 16 + x] & 0xFFFFFF) != (inside ? 0x20C040u : 0u);
        }
    EXPECT_EQ(0, wrong);
    image->Release();
}

// A DIB selected into a memory DC is the target; what GDI put there is read
// back. The DIB image goes there directly, at the frame's corner moved by the
// target's.
TEST(SoftwarePortTest, DeviceContextTargetGetsTheFrame)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void *bits = nullptr;
    // The whole 40 x 20 DIB gets byte 0x77, so every pixel outside the area must read back as
    // 0x777777.
    HBITMAP bitmap = PWMakeDIB(memory, 40, 20, &bits);
    HGDIOBJ old = SelectObject(memory, bitmap);
    memset(bits, 0x77, 40 * 20 * 4);
    const PWRect area = {4, 2, 36, 18};  // 32 x 16
    for (bool doubling : {false, true}) {
        PWSoftwarePort port;
        ASSERT_EQ(0, port.SetTarget(memory, &area, kPWTargetDC, 0, nullptr));
        port.SetPixelDoubling(doubling);
        // With pixel doubling a 16 x 8 image must cover the same 32 x 16 area as the 32 x 16 image
        // without it.
        PWDIBImage *image = SolidImage(doubling ? 16 : 32, doubling ? 8 : 16, 0xFF0000FF);
        port.DrawFrame(image, nullptr, 0, 0);
        std::vector<uint32_t> seen = PWReadPixels(memory, 0, 0, 40, 20);
        int wrong = 0;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 40; x++) {
                const bool inside = x >= 4 && x < 36 && y >= 2 && y < 18;
                wrong += seen[y * 40 + x] != (inside ? 0x0000FFu : 0x777777u);
            }
        EXPECT_EQ(0, wrong) << doubling;
        image->Release();
    }
    // The original bitmap is put back before the DIB is deleted, because GDI does not delete a
    // bitmap still selected into a DC.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// A memory image is drawn through the frame (it has no DC of its own).
TEST(SoftwarePortTest, MemoryImageGoesThroughTheFrame)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void *bits = nullptr;
    HBITMAP bitmap = PWMakeDIB(memory, 16, 8, &bits);
    HGDIOBJ old = SelectObject(memory, bitmap);
    memset(bits, 0x77, 16 * 8 * 4);
    const PWRect area = {0, 0, 16, 8};
    PWSoftwarePort port;
    ASSERT_EQ(0, port.SetTarget(memory, &area, kPWTargetDC, 0, nullptr));
    // A 16 x 8, 32-bit memory image is filled with opaque green, so every pixel of the 16 x 8 DC
    // is expected to read 0x00FF00.
    PWImage *image = new PWMemoryImage();
    ASSERT_EQ(0, image->Allocate(16, 8, 32));
    const uint32_t colour = 0xFF00FF00;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            memcpy(image->PixelAddress(x, y), &colour, 4);
    port.DrawFrame(image, nullptr, 0, 0);
    std::vector<uint32_t> seen = PWReadPixels(memory, 0, 0, 16, 8);
    int wrong = 0;
    for (uint32_t pixel : seen)
        wrong += pixel != 0x00FF00u;
    EXPECT_EQ(0, wrong);
    image->Release();
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST(SoftwarePortTest, InvalidatePaintsTheWindowBlackAtOnce)
{
    HWND window = MakeWindow(48, 24);
    ASSERT_TRUE(window);
    // Lets the new window finish its own painting, so a late repaint cannot cover the white fill
    // below.
    Pump();
    PWSoftwarePort port;
    ASSERT_EQ(0, port.SetTarget(window, nullptr, kPWTargetWindow, 0, nullptr));
    HDC dc = GetDC(window);
    RECT all = {0, 0, 48, 24};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    // Reading white at one pixel shows that the fill reached the window's DC before Invalidate
    // runs.
    EXPECT_EQ(0xFFFFFFu, PWReadPixels(dc, 10, 10, 1, 1)[0]);
    // Invalidate(true) blackens the whole 48 x 24 window at once, with no frame drawn, and sets
    // the clear countdown to 2.
    port.Invalidate(true);
    EXPECT_EQ(2, port.ClearCountdown());
    std::vector<uint32_t> seen = PWReadPixels(dc, 0, 0, 48, 24);
    int notBlack = 0;
    for (uint32_t pixel : seen)
        notBlack += pixel != 0;
    EXPECT_EQ(0, notBlack);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

TEST(SoftwarePortTest, VisibilityIsTestedOnceASecond)
{
    PWSoftwarePort port;
    uint8_t pixels[4];
    // A pixel map of width and height 0 counts as hidden.
    PWPixMap empty = {32, 4, 0, 0, pixels, nullptr};
    ASSERT_EQ(0, port.SetTarget(&empty, nullptr, kPWTargetPixMap, 0, nullptr));
    EXPECT_TRUE(port.IsHidden(100));

    HWND window = MakeWindow(32, 32);
    Pump();
    ASSERT_EQ(0, port.SetTarget(window, nullptr, kPWTargetWindow, 0, nullptr));
    // The argument is a time. The visible answer found at 5000 is reused through 5999 and tested
    // again at 6000, 1000 later, once the window is hidden.
    EXPECT_FALSE(port.IsHidden(5000));
    ShowWindow(window, SW_HIDE);
    Pump();
    EXPECT_FALSE(port.IsHidden(5999));  // cached
    EXPECT_TRUE(port.IsHidden(6000));
    EXPECT_TRUE(port.IsHidden(6001));   // a hidden answer is never cached
    ShowWindow(window, SW_SHOWNORMAL);
    Pump();
    // Because the hidden answer at 6001 was not kept, the window shown again is seen as visible at
    // once.
    EXPECT_FALSE(port.IsHidden(6002));
    DestroyWindow(window);
}

}  // namespace
