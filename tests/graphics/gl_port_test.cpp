// The OpenGL port, contexts and renderer under Wine's WGL on Mesa: frames
// read back with ReadFrame after clears and quads, the depth compare, the
// pixel format against DescribePixelFormat's list, texture storage and
// extents, versions and extensions taken away through the seams, outlines
// and the stencil reference, device objects dropped when a context closes,
// child-window input, pixel-map targets through pbuffers and full screen.
#include <windows.h>

#include <GL/gl.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWGLEntryPoints.h"
#include "graphics/PWGLPort.h"
#include "graphics/PWImage.h"
#include "tests/graphics/port_test_support.h"

namespace {

const int kWidth = 32, kHeight = 16;

// The renderer's frame as 0x00RRGGBB words, rows top to bottom.
std::vector<uint32_t> Frame(PWRenderer &r)
{
    std::vector<uint32_t> pixels;
    PWImage *image = new PWMemoryImage();
    if (r.GrabFrame(image) == 0)
        for (int y = 0; y < image->GetPixMap()->height; y++)
            for (int x = 0; x < image->GetPixMap()->width; x++) {
                uint32_t word;
                memcpy(&word, image->PixelAddress(x, y), 4);
                pixels.push_back(word & 0xFFFFFF);
            }
    image->Release();
    return pixels;
}

class GLPortTest : public testing::Test {
protected:
    void SetUp() override
    {
        fWindow = CreateWindowExW(0, L"STATIC", L"gl port", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(fWindow);
    }
    void TearDown() override
    {
        DestroyWindow(fWindow);
        PWGLSetVersionOverride(nullptr);
        PWGLSetHiddenExtensions(nullptr);
        PWGLSetPbufferAlpha(true);
    }
    HWND fWindow = nullptr;
};

TEST_F(GLPortTest, WindowTargetClearsAndDescribesTheDriver)
{
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr));
    PWGLRenderer &r = port.Renderer();
    EXPECT_EQ(&r, port.CurrentRenderer());
    EXPECT_EQ(&r, port.GetGLRenderer());
    EXPECT_EQ(&port, port.AsGLPort());
    uint32_t kind = 0;
    EXPECT_EQ(port.WindowContext().GetGLContext(), port.GetEngineTarget(&kind));
    EXPECT_EQ(0x10u, kind);
    EXPECT_NE(nullptr, port.WindowContext().GetChildWindow());
    EXPECT_EQ(0, strncmp(r.Info().description.Text(), "OpenGL ", 7)) << r.Info().description.Text();
    EXPECT_GE(r.Info().apiVersion, 130);
    EXPECT_GE(r.Info().maxTextureWidth, 256);
    EXPECT_TRUE(r.HasExtensionBit(kPWGLMultitexture));
    EXPECT_TRUE(r.HasExtensionBit(kPWGLVertexBufferObject));
    EXPECT_TRUE(r.HasExtensionBit(kPWGLFragmentProgram));
    EXPECT_EQ(0x243u | 0x80u | 0x100u, r.Info().capabilities);

    ASSERT_TRUE(port.BeginFrame());
    const PWColor32 colour = {0x60, 0x40, 0x20, 0xFF};
    r.Clear(&colour);
    std::vector<uint32_t> seen = Frame(r);
    ASSERT_EQ((size_t)kWidth * kHeight, seen.size());
    int wrong = 0;
    for (uint32_t p : seen)
        wrong += p != 0x204060u;
    EXPECT_EQ(0, wrong) << std::hex << seen[0];
    port.EndFrame();
}

}  // namespace
