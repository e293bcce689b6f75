// The OpenGL port, contexts and renderer under Wine's WGL on Mesa: the
// drawing cases shared with the Direct3D 9 back end, frames read back with
// ReadFrame after clears and quads, the depth compare, the
// pixel format against DescribePixelFormat's list, texture storage and
// extents, versions and extensions taken away through the seams, outlines
// and the stencil reference, device objects dropped when a context closes,
// child-window input, pixel-map targets through pbuffers and full screen.
#include <windows.h>

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWGLEntryPoints.h"
#include "graphics/PWGLPort.h"
#include "graphics/PWImage.h"
#include "graphics/PWPixMap.h"
#include "tests/graphics/drawing_cases.h"
#include "tests/graphics/port_test_support.h"
#include "tests/tools/pwhang.h"

namespace {

// Size of the test window, so a window frame read back holds 32 x 16 words.
const int kWidth = 32, kHeight = 16;

std::vector<uint32_t> Frame(PWRenderer &r) { return GrabbedPixels(r); }

// Factory handed to the shared drawing suite so it can make a fresh OpenGL port per case.
PWPort *NewGLPort() { return new PWGLPort(); }

// OpenGL's default material: ambient 0.2 (under the model's 0.4), diffuse 0.8.
INSTANTIATE_TEST_SUITE_P(Shared, DrawingTest,
                         testing::Values(DrawingBackEnd{"OpenGL", NewGLPort, kPWGLDoubleBuffer,
                                                        {0.4 * 0.2 * 255.0, 0.8, true}}),
                         DrawingBackEndName);

class GLPortTest : public testing::Test {
protected:
    // A visible popup at the origin the size of the frame, used as the window target.
    void SetUp() override
    {
        fWindow = CreateWindowExW(0, L"STATIC", L"gl port", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(fWindow);
    }
    void TearDown() override
    {
        // Every seam is reset, so a version, hidden extension, pbuffer or lookup override from one
        // test never reaches the next.
        DestroyWindow(fWindow);
        PWGLSetVersionOverride(nullptr);
        PWGLSetHiddenExtensions(nullptr);
        PWGLSetPbufferAlpha(true);
        PWGLSetProcLookup(nullptr);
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
    // A window target exposes its GL context as the engine target, with kind 0x10.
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
    // Read back as 0x204060: the colour's first byte lands in the lowest byte of each word and
    // alpha is dropped.
    const PWColor32 colour = {0x60, 0x40, 0x20, 0xFF};
    r.Clear(&colour);
    std::vector<uint32_t> seen = Frame(r);
    ASSERT_EQ((size_t)kWidth * kHeight, seen.size());
    // Counting wrong pixels keeps the failure message short and shows the first pixel in hex.
    int wrong = 0;
    for (uint32_t p : seen)
        wrong += p != 0x204060u;
    EXPECT_EQ(0, wrong) << std::hex << seen[0];
    port.EndFrame();
}

std::vector<std::string> gAsked;

// Stands in for a driver with none of the later functions: each name asked for is recorded and
// nothing is found.
PROC WINAPI NoDriver(LPCSTR name)
{
    gAsked.push_back(name);
    return nullptr;
}

int Asked(const char *name)
{
    // How many times a name was looked up, to show lookups happen once.
    int n = 0;
    for (const std::string &asked : gAsked)
        n += asked == name;
    return n;
}

// A driver without the later functions: each call does nothing and answers
// 0; the pbuffer names are asked plain, then with "ARB", once each.
TEST_F(GLPortTest, MissingEntryPointsDoNothing)
{
    gAsked.clear();
    PWGLSetProcLookup(NoDriver);
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr));
    ASSERT_TRUE(port.BeginFrame());
    // The WGL extension string is looked up once, on the first frame.
    EXPECT_EQ(1, Asked("wglGetExtensionsStringARB"));
    // The OpenGL list, a blank and nothing from WGL.
    PWString expected(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)));
    // With no WGL string the extension list is the OpenGL one plus one blank.
    expected.AppendChar(' ');
    EXPECT_STREQ(expected.Text(), port.Renderer().Info().extensions.Text());
    // A marker value: the missing function writes nothing, so the 7 stays.
    GLuint name = 7;
    PWglGenBuffersARB(1, &name);
    EXPECT_EQ(7u, name);
    EXPECT_EQ(nullptr, PWglMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    EXPECT_EQ(GL_FALSE, PWglUnmapBufferARB(GL_ARRAY_BUFFER_ARB));
    const int none[1] = {0};
    // Called twice while each pbuffer name is asked only once, so a failed lookup is remembered.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(nullptr, PWwglCreatePbuffer(wglGetCurrentDC(), 1, 16, 16, none));
    EXPECT_STREQ("", PWwglGetExtensionsStringARB(wglGetCurrentDC()));
    // The plain name comes first and the ARB name right after it in the lookup record.
    const auto plain = std::find(gAsked.begin(), gAsked.end(), "wglCreatePbuffer");
    ASSERT_NE(gAsked.end(), plain);
    ASSERT_NE(gAsked.end(), plain + 1);
    EXPECT_EQ("wglCreatePbufferARB", *(plain + 1));
    EXPECT_EQ(1, Asked("wglCreatePbuffer"));
    EXPECT_EQ(1, Asked("wglCreatePbufferARB"));
    EXPECT_EQ(1, Asked("glGenBuffersARB"));
    port.EndFrame();

    // Without pbuffers a pixel map cannot be a target.
    PWMemoryImage *target = new PWMemoryImage();
    target->Allocate(8, 8, 32);
    // The pixel map is refused with kPWErrPixelFormat and the port is left with no target and no
    // pbuffer.
    EXPECT_EQ(kPWErrPixelFormat, port.SetTarget(target->GetPixMap(), nullptr, kPWTargetPixMap, 0, nullptr));
    EXPECT_EQ(0u, port.Target().kind);
    EXPECT_FALSE(port.PbufferContext().IsValid());
    target->Release();
}

// With the depth test on, the nearer of two overlapping quads stays in front
// whichever is drawn last.
TEST_F(GLPortTest, DepthTestKeepsTheNearerQuad)
{
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer | kPWGLDepthBuffer, nullptr));
    PWGLRenderer &r = port.Renderer();
    // The frame reader is passed in so the helper can read back after each drawing order.
    const std::vector<uint32_t> seen = NearerQuadPixels(port, r, 16, 8, kWidth, [&] { return Frame(r); });
    EXPECT_EQ((std::vector<uint32_t>{0xFF0000u, 0xFF0000u}), seen);
}

// The chosen format against a scoring of DescribePixelFormat's list written
// from the rules: double buffering as asked, RGBA of 8 bits each, a depth
// buffer of 16 bits or more when asked.
TEST_F(GLPortTest, PixelFormatIsTheBestOfTheList)
{
    HDC dc = GetDC(fWindow);
    const int chosen = PWGLChoosePixelFormat(dc, kPWGLDoubleBuffer | kPWGLDepthBuffer);
    ASSERT_GT(chosen, 0);
    PIXELFORMATDESCRIPTOR f;
    // DescribePixelFormat's return value is the number of formats, so this first call gives the
    // loop's bound.
    const int count = DescribePixelFormat(dc, 1, sizeof f, &f);
    // Reference scoring: usable formats only; one point per channel of exactly 8 bits, 10 each for
    // depth of 16 bits or more, stencil under 8 and accumulation under 8, and 7 for swap exchange.
    int best = 0, bestScore = -1;
    for (int i = 1; i <= count; i++) {
        DescribePixelFormat(dc, i, sizeof f, &f);
        const bool usable = (f.dwFlags & PFD_DRAW_TO_WINDOW) && (f.dwFlags & PFD_SUPPORT_OPENGL) &&
                            (f.dwFlags & PFD_DOUBLEBUFFER) && !(f.dwFlags & PFD_STEREO) &&
                            f.iPixelType == PFD_TYPE_RGBA && f.cColorBits >= 24 && f.cRedBits >= 8 &&
                            f.cGreenBits >= 8 && f.cBlueBits >= 8 && f.cAlphaBits >= 8 &&
                            !(f.dwFlags & (PFD_NEED_PALETTE | PFD_NEED_SYSTEM_PALETTE)) &&
                            (!(f.dwFlags & PFD_GENERIC_FORMAT) || (f.dwFlags & PFD_GENERIC_ACCELERATED));
        if (!usable)
            continue;
        const int exact = (f.cRedBits == 8) + (f.cGreenBits == 8) + (f.cBlueBits == 8) + (f.cAlphaBits == 8);
        // Example: exact RGBA8 with 24 depth bits, no stencil, no accumulation and swap exchange
        // scores 4 + 10 + 10 + 10 + 7 = 41; adding 8 stencil bits drops it to 31.
        const int score = exact + (f.cDepthBits >= 16 ? 10 : 0) + (f.cStencilBits < 8 ? 10 : 0) +
                          (f.cAccumBits < 8 ? 10 : 0) + ((f.dwFlags & PFD_SWAP_EXCHANGE) ? 7 : 0);
        // Strictly greater, so among equal scores the lowest index wins.
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    EXPECT_EQ(best, chosen);
    DescribePixelFormat(dc, chosen, sizeof f, &f);
    EXPECT_TRUE(f.dwFlags & PFD_DOUBLEBUFFER);
    EXPECT_GE(f.cDepthBits, 16);
    ReleaseDC(fWindow, dc);
}

// A texture's texels as BGRA words, read from the device.
std::vector<uint32_t> Texels(PWGLTexture *t)
{
    // Sized from the storage, not the image, so padding texels are read too.
    std::vector<uint32_t> texels((size_t)t->fStorageWidth * t->fStorageHeight);
    glBindTexture(t->fTarget, t->fName);
    // Four-byte BGRA texels keep rows packed with no gap at this alignment.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(t->fTarget, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(t->fTarget, 0);
    return texels;
}

PWMemoryImage *Gradient(int width, int height, int depth)
{
    PWMemoryImage *image = new PWMemoryImage();
    image->Allocate(width, height, depth);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t *p = image->PixelAddress(x, y);
            if (depth == 32) {
                // Each pixel carries its own coordinates: x's low byte in bits 16-23, x's high
                // byte in bits 8-15, y in the low byte, alpha 0xFF; a texel read back shows which
                // source pixel landed there.
                const uint32_t word = 0xFF000000u | (uint32_t)(x & 255) << 16 | (uint32_t)(x >> 8) << 8 | (uint32_t)y;
                memcpy(p, &word, 4);
            } else if (depth == 24) {
                // The same channel layout as the 32-bit word, without alpha.
                p[0] = (uint8_t)y, p[1] = (uint8_t)(x >> 8), p[2] = (uint8_t)x;
            } else {
                // RGB555, bit 15 clear.
                const uint16_t word = (uint16_t)((x & 31) << 10 | (y & 31));
                memcpy(p, &word, 2);
            }
        }
    return image;
}

TEST_F(GLPortTest, TextureStorageExtentsAndCrops)
{
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr));
    PWGLRenderer &r = port.Renderer();
    ASSERT_TRUE(port.BeginFrame());

    // A power-of-two texture: storage 128 x 64, extents to the image's edge.
    PWMemoryImage *image = Gradient(100, 60, 32);
    const int32_t flat = r.CreateTextureFromImage(image, kPWTexPowerOfTwo);
    image->Release();
    PWGLTexture *t = static_cast<PWGLTexture *>(r.GetTextureResource(flat));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ((GLenum)GL_TEXTURE_2D, t->fTarget);
    EXPECT_EQ(128, t->fStorageWidth);
    // 100 x 60 rounds up to 128 x 64, so the extents are 100 / 128 = 0.78125 and 60 / 64 = 0.9375.
    EXPECT_EQ(64, t->fStorageHeight);
    EXPECT_FLOAT_EQ(0.78125f, t->fExtentU);
    EXPECT_FLOAT_EQ(0.9375f, t->fExtentV);
    EXPECT_EQ((GLenum)GL_CLAMP_TO_EDGE, t->fWrap);

    // Without that option a rectangle texture of the exact size.
    image = Gradient(100, 60, 32);
    PWGLTexture *rect = static_cast<PWGLTexture *>(r.GetTextureResource(r.CreateTextureFromImage(image, 0)));
    image->Release();
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ((GLenum)GL_TEXTURE_RECTANGLE_ARB, rect->fTarget);
    EXPECT_EQ(100, rect->fStorageWidth);
    // A rectangle texture's extent is in texels, 99.9 for 100 columns, rather than a fraction.
    EXPECT_FLOAT_EQ(99.9f, rect->fExtentU);

    // 300 columns on a device that takes 256: the centre 256 (from 22).
    r.Info().maxTextureWidth = 256;
    image = Gradient(300, 2, 32);
    PWGLTexture *wide = static_cast<PWGLTexture *>(r.GetTextureResource(r.CreateTextureFromImage(image, 0)));
    image->Release();
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(256, wide->fWidth);
    std::vector<uint32_t> texels = Texels(wide);
    // The crop starts at (300 - 256) / 2 = 22, so texel 0 holds x 22 (0x16) at y 0.
    EXPECT_EQ(0xFF160000u, texels[0]);
    // Row 1, column 255 is source x 22 + 255 = 277 = 0x115: low byte 0x15, high byte 0x01, y 1.
    EXPECT_EQ(0xFF150100u | 0x1u, texels[256 + 255]);

    // 16-bit images are opaque; 24-bit ones update like they upload, and a
    // smaller image updates only its own part.
    image = Gradient(8, 4, 16);
    PWGLTexture *rgb555 = static_cast<PWGLTexture *>(r.GetTextureResource(r.CreateTextureFromImage(image, 0)));
    image->Release();
    ASSERT_NE(nullptr, rgb555);
    texels = Texels(rgb555);
    // Alpha comes out 0xFF for every 16-bit texel, as RGB555 carries none.
    EXPECT_EQ(0xFF000000u, texels[0] & 0xFF000000u);
    // x 4 and y 1 in five bits: red 4 / 31 and blue 1 / 31 of 255.
    EXPECT_NEAR(33, (int)(texels[1 * 8 + 4] >> 16 & 255), 1);
    EXPECT_NEAR(8, (int)(texels[1 * 8 + 4] & 255), 1);
    image = Gradient(8, 4, 24);
    PWGLTexture *rgb = static_cast<PWGLTexture *>(r.GetTextureResource(r.CreateTextureFromImage(image, 0)));
    image->Release();
    ASSERT_NE(nullptr, rgb);
    PWMemoryImage *part = new PWMemoryImage();
    part->Allocate(4, 2, 24);
    // Both rows of the 4 x 2 part, including any row padding, are filled with 0x11.
    memset(part->GetPixMap()->pixels, 0x11, (size_t)part->GetPixMap()->rowBytes * 2);
    EXPECT_EQ(0, r.UpdateTexture(rgb, part));
    part->Release();
    texels = Texels(rgb);
    // Inside the updated 4 x 2 corner: the bytes are 0x11 and alpha is still 0xFF, as for a 24-bit
    // upload.
    EXPECT_EQ(0xFF111111u, texels[0]);
    EXPECT_EQ(0xFF111111u, texels[1 * 8 + 3]);
    // Just outside the corner at x 4, y 1, the gradient is untouched: 0xFF040000 with y 1.
    EXPECT_EQ(0xFF040000u | 0x1u, texels[1 * 8 + 4]);
    // Row 2 lies below the 2-row part, so x 0, y 2 keeps its gradient value.
    EXPECT_EQ(0xFF000000u | 0x2u, texels[2 * 8 + 0]);

    // An image one row high is a 1-D texture holding that row, and updates.
    image = Gradient(8, 1, 32);
    PWGLTexture *row = static_cast<PWGLTexture *>(r.GetTextureResource(r.CreateTextureFromImage(image, 0)));
    image->Release();
    ASSERT_NE(nullptr, row);
    EXPECT_EQ((GLenum)GL_TEXTURE_1D, row->fTarget);
    texels = Texels(row);
    // Texel x of the single row holds x in bits 16-23, so texel 7 reads 0xFF070000.
    EXPECT_EQ(0xFF000000u, texels[0]);
    EXPECT_EQ(0xFF070000u, texels[7]);
    part = new PWMemoryImage();
    part->Allocate(2, 1, 32);
    // The 2 x 1 part is all 0x22, alpha included, so texels 0 and 1 become 0x22222222.
    memset(part->GetPixMap()->pixels, 0x22, 8);
    EXPECT_EQ(0, r.UpdateTexture(row, part));
    part->Release();
    texels = Texels(row);
    EXPECT_EQ(0x22222222u, texels[1]);
    // Texel 2 lies past the part and keeps its gradient value.
    EXPECT_EQ(0xFF020000u, texels[2]);
    port.EndFrame();
}

// A driver that says 1.2 clamps with CLAMP; one without multitexture binds
// every stage on unit 0.
TEST_F(GLPortTest, OlderDriversThroughTheSeams)
{
    PWGLSetVersionOverride("1.2 Mesa");
    PWGLSetHiddenExtensions("GL_ARB_multitexture GL_ARB_vertex_buffer_object");
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr));
    PWGLRenderer &r = port.Renderer();
    // "1.2 Mesa" reads as version 120, where the real driver gave 130 or more.
    EXPECT_EQ(120, r.Info().apiVersion);
    EXPECT_FALSE(r.HasExtensionBit(kPWGLMultitexture));
    // Hidden extensions vanish from both the bit and the name lookup, while others remain.
    EXPECT_FALSE(r.HasExtension("GL_ARB_multitexture"));
    EXPECT_TRUE(r.HasExtension("GL_ARB_fragment_program"));
    EXPECT_EQ(1, r.Info().maxTextureStages);
    ASSERT_TRUE(port.BeginFrame());
    PWMemoryImage *image = Gradient(16, 16, 32);
    const int32_t id = r.CreateTextureFromImage(image, kPWTexPowerOfTwo);
    image->Release();
    // Stage 2 with a single texture stage binds on unit 0, seen in the plain 2D binding query.
    PWGLTexture *t = static_cast<PWGLTexture *>(r.BindTexture(id, 2));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ((GLenum)GL_CLAMP, t->fWrap);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLint)t->fName, bound);
    r.UnbindTexture(2);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
    // Without buffer objects vertices are drawn from system memory.
    const int32_t quad = r.CreateBuffer(kPWVtxXYZ, 4, -1, -1, -1);
    ASSERT_TRUE(WriteQuad(r, quad, 0, -1.0f, 1.0f, 0.0f));
    // Without buffer objects the buffer is marked as kept in system memory.
    EXPECT_TRUE(r.GetBufferResource(quad)->fFormat & kPWVtxSystemMemory);
    const PWColor32 black = {0, 0, 0, 255}, blue = {255, 0, 0, 255};
    r.Clear(&black);
    r.SetBlendMode(kPWBlendOff);
    r.DrawVertexBuffer(kPWTriangleStrip, quad, 0, &blue, 0, 4, 0, false);
    std::vector<uint32_t> seen = Frame(r);
    ASSERT_FALSE(seen.empty());
    // The quad covers the whole target; the centre pixel at row 8, column 16 shows the colour's
    // first byte in the low byte.
    EXPECT_EQ(0x0000FFu, seen[8 * kWidth + 16]);
    port.EndFrame();
}

// Outlines count the stencil reference up; the 256th starts again from a
// cleared stencil buffer.
TEST_F(GLPortTest, TheTwoHundredFiftySixthOutlineClearsTheStencil)
{
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer | kPWGLStencilBuffer | kPWGLDepthBuffer,
                                nullptr));
    PWGLRenderer &r = port.Renderer();
    const int32_t left = r.CreateBuffer(kPWVtxXYZ, 4, -1, -1, -1), right = r.CreateBuffer(kPWVtxXYZ, 4, -1, -1, -1);
    ASSERT_TRUE(WriteQuad(r, left, 0, -1.0f, 0.0f, 0.0f));
    ASSERT_TRUE(WriteQuad(r, right, 0, 0.0f, 1.0f, 0.0f));
    ASSERT_TRUE(port.BeginFrame());
    const PWColor32 black = {0, 0, 0, 255}, white = {255, 255, 255, 255};
    r.Clear(&black);
    // A clear starts the reference at 1.
    EXPECT_EQ(1, r.StencilReference());
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    // The reference climbs to 255 in the stencil buffer, so fewer than 8 bits could not hold it.
    ASSERT_GE(bits, 8);
    auto stencilAt = [](int x, int y) {
        GLubyte value = 0;
        glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
        return (int)value;
    };
    // The right half is outlined at reference 1; then 254 outlines of the left half take the
    // reference to 256.
    r.DrawVertexBuffer(kPWTriangleStrip, right, 0, &white, 0, 4, 0, true);
    for (int i = 2; i <= 255; i++)
        r.DrawVertexBuffer(kPWTriangleStrip, left, 0, &white, 0, 4, 0, true);
    EXPECT_EQ(256, r.StencilReference());
    // Pixel (4, 8) lies in the left half and (28, 8) in the right half of the 32 x 16 target.
    EXPECT_EQ(255, stencilAt(4, 8));
    EXPECT_EQ(1, stencilAt(28, 8));
    // The 256th outline clears the stencil and starts over: the left half gets 1, the right half
    // drops to 0 and the reference moves on to 2.
    r.DrawVertexBuffer(kPWTriangleStrip, left, 0, &white, 0, 4, 0, true);
    EXPECT_EQ(2, r.StencilReference());
    EXPECT_EQ(1, stencilAt(4, 8));
    EXPECT_EQ(0, stencilAt(28, 8));
    port.EndFrame();
}

// 'CxCl' takes every device object; what can be restored comes back in the
// next context, the rest is gone.
TEST_F(GLPortTest, ClosingTheContextDropsDeviceObjects)
{
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr));
    PWGLRenderer &r = port.Renderer();
    PWDIBImage *image = SolidImage(32, 16, 0xFF3060C0);
    const int32_t texture = r.CreateTextureForImage(image, kPWTexNearest);
    image->Release();
    const int32_t buffer = r.CreateBuffer(kPWVtxXYZ, 4, -1, -1, -1);
    ASSERT_TRUE(WriteQuad(r, buffer, 0, -1.0f, 1.0f, 0.0f));
    const int32_t list = r.CreateDisplayList();
    ASSERT_NE(0, list);
    ASSERT_TRUE(port.BeginFrame());
    // Binding during a frame is what gives the texture its device object.
    ASSERT_NE(nullptr, r.BindTexture(texture, 10));
    r.UnbindTexture(0);
    port.EndFrame();
    EXPECT_TRUE(r.GetTextureResource(texture)->HasDeviceObject());
    EXPECT_TRUE(r.GetBufferResource(buffer)->HasDeviceObject());

    // Closing drops the device objects of textures and buffers and removes the display list
    // entirely.
    port.WindowContext().Close();
    EXPECT_FALSE(r.GetTextureResource(texture)->HasDeviceObject());
    EXPECT_FALSE(r.GetBufferResource(buffer)->HasDeviceObject());
    EXPECT_FALSE(r.HasResource(list));
    // With the context closed no frame can begin until a new target is set.
    EXPECT_FALSE(port.BeginFrame());

    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr));
    ASSERT_TRUE(port.BeginFrame());
    r.SetBlendMode(kPWBlendOff);
    const PWDRect whole = {-1.0, 1.0, 1.0, -1.0};
    // Drawing the texture makes its device object again from what was kept, and the colour
    // 0xFF3060C0 reads back as 0x3060C0.
    r.DrawTexture(texture, &whole, nullptr);
    EXPECT_TRUE(r.GetTextureResource(texture)->HasDeviceObject());
    std::vector<uint32_t> seen = Frame(r);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(0x3060C0u, seen[8 * kWidth + 16]);
    port.EndFrame();
}

// The child window covers the target rectangle and passes input on; with
// 0x10000 the window itself is drawn into.
TEST_F(GLPortTest, ChildWindowForwardsInput)
{
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr));
    HWND child = port.WindowContext().GetChildWindow();
    ASSERT_NE(nullptr, child);
    wchar_t text[64];
    GetClassNameW(child, text, 64);
    EXPECT_STREQ(L"OpenGLContext_Wind Child Window Class", text);
    GetWindowTextW(child, text, 64);
    EXPECT_STREQ(L"OpenGL Window", text);
    EXPECT_EQ(fWindow, GetParent(child));
    RECT area;
    GetClientRect(child, &area);
    EXPECT_EQ(kWidth, area.right);
    EXPECT_EQ(kHeight, area.bottom);
    MSG msg;
    // Drains at most 100 pending messages so that the checks below find only forwarded ones, and a
    // steady stream cannot hold the loop.
    for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); i++)
        DispatchMessageW(&msg);
    for (UINT message : {(UINT)WM_LBUTTONDOWN, (UINT)WM_KEYDOWN, (UINT)WM_MOUSEMOVE}) {
        // Each message sent to the child is posted to the parent with the same wParam and lParam.
        SendMessageW(child, message, 0x41, MAKELPARAM(3, 5));
        ASSERT_TRUE(PeekMessageW(&msg, fWindow, message, message, PM_REMOVE)) << message;
        EXPECT_EQ(0x41u, msg.wParam);
        EXPECT_EQ(MAKELPARAM(3, 5), msg.lParam);
    }
    EXPECT_EQ(1, (int)SendMessageW(child, WM_ERASEBKGND, 0, 0));

    // With kPWTargetOwnWindow the old child is destroyed and the DC belongs to the window itself.
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow | kPWTargetOwnWindow, kPWGLDoubleBuffer, nullptr));
    EXPECT_EQ(nullptr, port.WindowContext().GetChildWindow());
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(WindowFromDC(port.WindowContext().GetDC()), fWindow);
    ASSERT_TRUE(port.BeginFrame());
    const PWColor32 colour = {0x10, 0x20, 0x30, 0xFF};
    port.Renderer().Clear(&colour);
    std::vector<uint32_t> seen = Frame(port.Renderer());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(0x302010u, seen[0]);
    port.EndFrame();
}

// A device context of the caller's, and a GL context of the caller's that
// the port draws into without making or presenting anything.
TEST_F(GLPortTest, DeviceContextAndCallerContextTargets)
{
    HDC dc = GetDC(fWindow);
    const PWRect area = {0, 0, kWidth, kHeight};
    const PWColor32 colour = {0x22, 0x44, 0x66, 0xFF};
    {
        PWGLPort port;
        // The port uses the caller's DC as given and makes no child window.
        ASSERT_EQ(0, port.SetTarget(dc, &area, kPWTargetDC, kPWGLDoubleBuffer, nullptr));
        EXPECT_EQ(dc, port.WindowContext().GetDC());
        EXPECT_EQ(nullptr, port.WindowContext().GetChildWindow());
        ASSERT_TRUE(port.BeginFrame());
        port.Renderer().Clear(&colour);
        std::vector<uint32_t> seen = Frame(port.Renderer());
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(0x664422u, seen[5]);
        port.EndFrame();
    }
    HGLRC mine = wglCreateContext(dc);
    ASSERT_NE(nullptr, mine);
    // The caller's context must be current before it is handed to the port.
    ASSERT_TRUE(wglMakeCurrent(dc, mine));
    {
        PWGLPort port;
        ASSERT_EQ(0, port.SetTarget(mine, &area, kPWTargetGLContext, 0, nullptr));
        uint32_t kind = 0;
        EXPECT_EQ(mine, port.GetEngineTarget(&kind));
        EXPECT_TRUE(port.CallerContext().RefusesRectangleTextures());
        ASSERT_TRUE(port.BeginFrame());
        port.Renderer().Clear(&colour);
        std::vector<uint32_t> seen = Frame(port.Renderer());
        ASSERT_FALSE(seen.empty());
        // The last pixel shows the whole area was cleared.
        EXPECT_EQ(0x664422u, seen[kWidth * kHeight - 1]);
        port.EndFrame();
        port.ReleaseTarget();
        // Releasing the target leaves the caller's context current and not deleted.
        EXPECT_FALSE(port.CallerContext().IsValid());
    }
    EXPECT_EQ(mine, wglGetCurrentContext());
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(mine);
    ReleaseDC(fWindow, dc);
}

// A display list drawn at an opacity blends by that constant alpha.
TEST_F(GLPortTest, CachedGeometryDrawsAtItsOpacity)
{
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr));
    PWGLRenderer &r = port.Renderer();
    // An id never created answers kPWErrFileNotFound.
    EXPECT_EQ(kPWErrFileNotFound, r.DrawCachedGeometry(12345, 0.5f));
    ASSERT_TRUE(port.BeginFrame());
    const int32_t id = r.CreateDisplayList();
    ASSERT_NE(0, id);
    glNewList(r.DisplayListName(id), GL_COMPILE);
    glColor4ub(255, 255, 255, 255);
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    glEndList();
    const PWColor32 black = {0, 0, 0, 255};
    r.Clear(&black);
    r.SetBlendMode(kPWBlendAlpha);
    EXPECT_EQ(0, r.DrawCachedGeometry(id, 0.5f));
    std::vector<uint32_t> seen = Frame(r);
    ASSERT_FALSE(seen.empty());
    // White at half opacity over black blends to about 128.
    EXPECT_NEAR(128, (int)(seen[8 * kWidth + 16] & 255), 1);
    port.EndFrame();
}

TEST_F(GLPortTest, RefusedTargetsLeaveNone)
{
    PWGLPort port;
    // Kind 0x2 is refused with kPWErrUnimplemented, and a null DC with kPWErrParameter; either way
    // the port keeps no target and cannot begin a frame.
    EXPECT_EQ(kPWErrUnimplemented, port.SetTarget(fWindow, nullptr, 0x2, 0, nullptr));
    EXPECT_EQ(0u, port.Target().kind);
    EXPECT_FALSE(port.BeginFrame());
    EXPECT_EQ(kPWErrParameter, port.SetTarget(nullptr, nullptr, kPWTargetDC, 0, nullptr));
    EXPECT_EQ(0u, port.Target().kind);
}

// The product's pbuffer (8 alpha bits) is made and current;
// only its first read-back would fail here, so a child process makes it.
TEST_F(GLPortTest, DISABLED_PbufferWithAlphaChild)
{
    PWGLPbufferContext context;
    const int result = context.Create(16, 16, kPWGLStencilBuffer);
    // Exit code 0 only when creation returns 0 and the pbuffer is valid and current; 3 otherwise.
    ExitProcess(result == 0 && context.IsValid() && context.MakeCurrent() ? 0 : 3);
}

TEST_F(GLPortTest, PbufferWithAlphaIsCreated)
{
    wchar_t path[MAX_PATH], command[MAX_PATH + 128];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Runs this same test program with only the disabled child test, so any crash stays in the
    // child.
    swprintf(command, MAX_PATH + 128,
             L"\"%ls\" --gtest_also_run_disabled_tests --gtest_filter=GLPortTest.DISABLED_PbufferWithAlphaChild",
             path);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // The wait is bounded by kPWHangGuardMs; a child still running reports STILL_ACTIVE, not 0,
    // and fails the check.
    WaitForSingleObject(process.hProcess, kPWHangGuardMs);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(0u, code);
}

// A pixel-map target draws through a pbuffer of its size and finds each
// frame in the pixel map at the end of the frame.
TEST_F(GLPortTest, PixelMapTargetGetsEachFrame)
{
    // Pbuffers are made without alpha so frames read back under this driver; TearDown turns alpha
    // back on.
    PWGLSetPbufferAlpha(false);
    PWMemoryImage *target = new PWMemoryImage();
    target->Allocate(20, 10, 32);
    FillPixMapRect(target->GetPixMap(), nullptr, nullptr);
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(target->GetPixMap(), nullptr, kPWTargetPixMap, 0, nullptr));
    // A pixel-map target is marked offscreen as well, and its pbuffer matches the map's 20 x 10
    // size.
    EXPECT_EQ(kPWTargetPixMap | kPWTargetOffscreen, port.Target().kind);
    EXPECT_TRUE(port.PbufferContext().IsValid());
    EXPECT_EQ(20, port.PbufferContext().GetRect().right);
    for (uint8_t level : {0x40, 0x80}) {
        ASSERT_TRUE(port.BeginFrame());
        const PWColor32 colour = {level, 0x10, 0x20, 0xFF};
        port.Renderer().Clear(&colour);
        port.EndFrame();
        uint32_t word;
        memcpy(&word, target->PixelAddress(19, 9), 4);
        // Each frame's clear reaches the map's last pixel (19, 9) by EndFrame, with the first
        // colour byte lowest and alpha 0xFF.
        EXPECT_EQ(0xFF201000u | level, word);
    }
    port.ReleaseTarget();
    EXPECT_FALSE(port.PbufferContext().IsValid());
    target->Release();
}

// Full screen at 640 x 480 and back, three times, with the desktop's size
// back each time; a mode the display lacks leaves everything as it was.
TEST_F(GLPortTest, FullScreenComesAndGoes)
{
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    PWGLPort port;
    ASSERT_EQ(0, port.SetTarget(fWindow, nullptr, kPWTargetWindow, kPWGLDoubleBuffer, nullptr));
    const PWDisplayMode mode = {640, 480, 32, 0};
    // Three rounds show that entering and leaving can be repeated with the desktop restored each
    // time.
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(0, port.EnterFullScreen(nullptr, mode)) << round;
        EXPECT_TRUE(port.IsFullScreen());
        EXPECT_EQ(640, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(480, GetSystemMetrics(SM_CYSCREEN));
        EXPECT_TRUE(port.FullScreenContext().IsValid());
        ASSERT_TRUE(port.BeginFrame());
        const PWColor32 colour = {0x50, 0x60, 0x70, 0xFF};
        port.Renderer().Clear(&colour);
        std::vector<uint32_t> seen = Frame(port.Renderer());
        ASSERT_EQ(640u * 480u, seen.size());
        // The read-back frame is the full 640 x 480 screen; the centre pixel is index 240 * 640 +
        // 320.
        EXPECT_EQ(0x706050u, seen[240 * 640 + 320]);
        port.EndFrame();
        port.LeaveFullScreen();
        EXPECT_FALSE(port.IsFullScreen());
        EXPECT_EQ(width, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(height, GetSystemMetrics(SM_CYSCREEN));
        // Leaving puts the port back on its window target.
        EXPECT_EQ(fWindow, port.Target().window);
    }
    const PWDisplayMode odd = {1234, 567, 32, 0};
    // A mode the display lacks is refused before anything is saved or the display mode changed.
    EXPECT_EQ(kPWErrInvalidHardwareMode, port.EnterFullScreen(nullptr, odd));
    EXPECT_FALSE(port.IsFullScreen());
    EXPECT_FALSE(port.HasSavedTarget());
    EXPECT_EQ(width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(fWindow, port.Target().window);
    EXPECT_FALSE(port.FullScreenContext().ChangedDisplayMode());
    const PWDisplayMode sixteen = {640, 480, 16, 0};
    // A 16-bit mode is refused with kPWErrParameter.
    EXPECT_EQ(kPWErrParameter, port.EnterFullScreen(nullptr, sixteen));
    // After both refusals the window target still draws.
    ASSERT_TRUE(port.BeginFrame());
    port.EndFrame();
}

}  // namespace
