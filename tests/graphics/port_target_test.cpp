// Port targets: which field the handle goes to when several kind bits are
// given, the rectangle defaults (a real window's client rectangle under Wine,
// a pixel map's bounds) and the refusal of a device context without one.
#include <windows.h>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWPortTarget.h"
#include "hosting/PWVisualAPI.h"

namespace {

// A port's engine target goes to the engine with the port's own kind bits.
static_assert(kPWTargetPixMap == 0x1 && kPWTargetWindow == 0x4 && kPWTargetDC == 0x8 && kPWTargetGLContext == 0x10 &&
                  kPWTargetD3D9Device == 0x20 && kPWTargetFullScreen == 0x400,
              "port kinds are the engine's attach kinds");

TEST(PortTargetTest, PrecedenceDecidesWhatTheHandleIs)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"target", WS_POPUP, 0, 0, 123, 45, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    const PWRect given = {1, 2, 30, 40};
    const struct {
        uint32_t kind;
        int field;  // 0 device, 1 GL context, 2 DC, 3 window
    } cases[] = {{0x3D, 0}, {0x1D, 1}, {0x0D, 2}, {0x05, 3}, {0x04, 3}};
    for (const auto &c : cases) {
        PWPortTarget t;
        PWClearPortTarget(&t);
        ASSERT_EQ(0, PWFillPortTarget(&t, window, &given, c.kind, 0)) << c.kind;
        void *const fields[] = {t.d3d9Device, t.glContext, t.dc, t.window};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(i == c.field ? (void *)window : nullptr, fields[i]) << c.kind << " field " << i;
        EXPECT_EQ(window, t.handle);
        EXPECT_EQ(30, t.rect.right);
    }

    // A window without rectangle: its client rectangle.
    PWPortTarget t;
    PWClearPortTarget(&t);
    ASSERT_EQ(0, PWFillPortTarget(&t, window, nullptr, 5, 0));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, t.Width());
    EXPECT_EQ(client.bottom, t.Height());
    EXPECT_EQ(123, t.Width());
    DestroyWindow(window);
}

TEST(PortTargetTest, DeviceContextNeedsARectangle)
{
    PWPortTarget t;
    PWClearPortTarget(&t);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(kPWErrParameter, PWFillPortTarget(&t, dc, nullptr, kPWTargetDC, 0));
    ReleaseDC(nullptr, dc);
}

TEST(PortTargetTest, PixelMapGetsItsBoundsAndOffscreenKind)
{
    uint8_t pixels[16 * 8 * 4] = {};
    PWPixMap map = {32, 64, 16, 8, pixels, nullptr};
    PWPortTarget t;
    PWClearPortTarget(&t);
    ASSERT_EQ(0, PWFillPortTarget(&t, &map, nullptr, kPWTargetPixMap, 0x2C));
    EXPECT_EQ(0x8001u, t.kind);
    EXPECT_EQ(16, t.rect.right);
    EXPECT_EQ(8, t.rect.bottom);
    EXPECT_EQ(pixels, t.pixMap.pixels);
    EXPECT_EQ(0x2Cu, t.options);

    PWClearPortTarget(&t);
    ASSERT_EQ(0, PWFillPortTarget(&t, &map, nullptr, kPWTargetPixMap | kPWTargetSingleBuffer, 0x2C));
    EXPECT_EQ(0x24u, t.options);
}

}  // namespace
