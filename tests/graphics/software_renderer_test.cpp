// The software renderer on small frames: clears, quads at several opacities
// and blend modes, textured quads, lines and points, render to texture and
// read-back. Expected pixels come from the raster primitives applied by hand
// to what the renderer is meant to hand them.
#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWBlit.h"
#include "graphics/PWSoftwareRenderer.h"
#include "tests/graphics/image_test_support.h"

namespace {

struct Fixture {
    PWSoftwareRenderer r;
    Fixture(int w, int h)
    {
        PWRect b = {0, 0, w, h};
        r.SetBounds(&b);
    }
    uint32_t At(int x, int y) { return Word(r.GetFrameImage(), x, y); }
    void Begin()
    {
        r.BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame);
        r.LoadIdentity(0);
        r.SetOrthoCamera(1, true);  // unit square over the frame, y down
    }
};

// What a 32-bit pixel becomes under BlitPixMap of one source pixel.
uint32_t Blitted(uint32_t src, uint32_t dst, uint32_t mode, float opacity)
{
    uint32_t s = src, d = dst;
    PWPixMap a = {32, 4, 1, 1, reinterpret_cast<uint8_t *>(&s), nullptr};
    PWPixMap b = {32, 4, 1, 1, reinterpret_cast<uint8_t *>(&d), nullptr};
    BlitPixMap(&a, &b, nullptr, 0, 0, mode, opacity);
    return d;
}

TEST(SoftwareRenderer, DescribesItselfAndFollowsTheViewport)
{
    Fixture f(8, 6);
    PWString text;
    f.r.Describe(&text);
    EXPECT_TRUE(text.Equals("Pellucidworks software renderer"));
    f.r.SetClearColor(PWColor32{1, 2, 3, 255});
    f.Begin();
    f.r.EndDrawing();
    EXPECT_EQ(f.r.GetFrameImage()->GetPixMap()->width, 8);
    EXPECT_EQ(f.At(7, 5), 0xFF030201u);
    PWRect b = {0, 0, 5, 4};
    f.r.SetBounds(&b);
    f.Begin();
    f.r.EndDrawing();
    EXPECT_EQ(f.r.GetFrameImage()->GetPixMap()->width, 5);
    EXPECT_EQ(f.At(4, 3), 0xFF030201u);
    EXPECT_EQ(f.r.CreateDeviceTexture(nullptr, nullptr), kPWErrParameter);
    EXPECT_EQ(f.r.BackEndSetup(), kPWErrUnimplemented);
}

TEST(SoftwareRenderer, RepeatedClearsFillOnce)
{
    Fixture f(4, 4);
    f.Begin();
    f.r.EndDrawing();
    SetWord(f.r.GetFrameImage(), 1, 1, 0x12345678u);
    f.Begin();  // nothing drawn since the last clear: not filled again
    f.r.EndDrawing();
    EXPECT_EQ(f.At(1, 1), 0x12345678u);
    PWColor32 red = {0, 0, 255, 255};
    f.r.BeginDrawing(0);
    f.r.Clear(&red);  // another colour always fills
    f.r.EndDrawing();
    EXPECT_EQ(f.At(1, 1), 0xFFFF0000u);
}

TEST(SoftwareRenderer, UntexturedQuadsAtOpacitiesAndModes)
{
    // Quads of 4 x 6 pixels scale the 2 x 2 source; those of 2 x 2 pixels
    // (the additive modes, which only the exact-size blit offers) copy it.
    struct Case {
        uint32_t mode;
        uint8_t alpha;
        int right, bottom;
    } cases[] = {{2, 255, 6, 8}, {2, 128, 6, 8}, {0, 64, 6, 8}, {1, 128, 6, 8}, {3, 200, 4, 4}, {5, 255, 4, 4}};
    for (const Case &c : cases) {
        Fixture f(8, 8);
        f.r.SetClearColor(PWColor32{40, 50, 60, 255});
        f.Begin();
        f.r.SetBlendMode((int32_t)c.mode);
        PWColor32 colour = {200, 100, 20, c.alpha};
        PWDRect q = {0.25, 0.25, c.right / 8.0, c.bottom / 8.0};
        f.r.DrawTexture(0, &q, &colour);
        f.r.EndDrawing();
        uint32_t bg = 0xFF3C3228u;
        uint32_t src;
        memcpy(&src, &colour, 4);
        // The colour fills a 2 x 2 image that is blitted at full opacity.
        uint32_t want = Blitted(src, bg, c.mode, 1.0f);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                bool inside = x >= 2 && x < c.right && y >= 2 && y < c.bottom;
                EXPECT_EQ(f.At(x, y), inside ? want : bg) << c.mode << " " << (int)c.alpha << " at " << x << "," << y;
            }
    }
}

TEST(SoftwareRenderer, TexturedQuadsScaleOpacityByAlpha)
{
    PWTestImageRef<PWMemoryImage> tex;
    tex->Allocate(4, 2, 32);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            SetWord(tex.image, x, y, 0xFF000000u | (uint32_t)(x * 60) << 16 | (uint32_t)(y * 200));
    for (uint8_t alpha : {255, 128, 1}) {
        Fixture f(8, 4);
        f.Begin();
        int32_t id = f.r.CreateTextureForImage(tex.image, 0);
        f.r.SetBlendMode(2);
        PWColor32 colour = {0, 0, 0, alpha};  // red, green and blue are not used
        PWDRect q = {0.5, 0.5, 1.0, 1.0};     // exactly the texture's pixel size
        f.r.DrawTexture(id, &q, &colour);
        f.r.EndDrawing();
        EXPECT_EQ(f.r.Stage(0).texture, nullptr);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(f.At(4 + x, 2 + y), Blitted(Word(tex.image, x, y), 0xFF000000u, 2, alpha / 255.0f))
                    << (int)alpha << " " << x << "," << y;
        EXPECT_EQ(f.At(3, 2), 0xFF000000u);
    }
}

// Lines and points go through a shared vertex buffer of x, y, z and colour.
int32_t Polyline(PWRenderer &r, const float (*pts)[2], int n, PWColor32 colour)
{
    int32_t id = r.CreateBuffer(kPWVtxXYZ | kPWVtxColour, n, -1, -1, -1);
    PWVertexAccess *a;
    EXPECT_EQ(r.LockBuffer(id, &a, nullptr), 0);
    for (int k = 0; k < n; k++) {
        float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + k * a->stride);
        p[0] = pts[k][0];
        p[1] = pts[k][1];
        p[2] = 0;
        memcpy(a->colour + k * a->stride, &colour, 4);
    }
    r.UnlockBuffer(id);
    return id;
}

TEST(SoftwareRenderer, LineStripsAndPointsAreWideLines)
{
    Fixture f(20, 10);
    f.Begin();
    const float pts[][2] = {{0.1f, 0.5f}, {0.9f, 0.5f}};
    PWColor32 green = {0, 255, 0, 255};
    int32_t id = Polyline(f.r, pts, 2, green);
    f.r.SetLineWidth(3.0f);
    f.r.DrawVertexBuffer(kPWLineStrip, id, 0, nullptr, 0, 0, 0, false);
    f.r.DrawVertexBuffer(kPWTriangleStrip, id, 0, nullptr, 0, 0, 0, false);  // draws nothing
    f.r.EndDrawing();
    EXPECT_EQ(f.At(10, 5) & 0x00FFFFFFu, 0x0000FF00u);
    EXPECT_EQ(f.At(10, 1), 0xFF000000u);
    EXPECT_EQ(f.At(0, 5), 0xFF000000u);
    // Without SetLineWidth the width is 0 after BeginDrawing: nothing shows.
    Fixture g(20, 10);
    g.Begin();
    int32_t id2 = Polyline(g.r, pts, 2, green);
    g.r.DrawVertexBuffer(kPWLineStrip, id2, 0, nullptr, 0, 0, 0, false);
    g.r.EndDrawing();
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(g.At(x, 5), 0xFF000000u) << x;
    // A point far outside is clamped and drawn clipped; one inside shows.
    Fixture h(20, 10);
    h.Begin();
    const float dots[][2] = {{-2000.0f, 0.5f}, {0.5f, 0.5f}};
    int32_t id3 = Polyline(h.r, dots, 2, green);
    h.r.SetPointSize(4.0f);
    h.r.DrawVertexBuffer(kPWPoints, id3, 0, nullptr, 0, 0, 0, false);
    h.r.EndDrawing();
    EXPECT_EQ(h.At(10, 5) & 0x00FFFFFFu, 0x0000FF00u);
    EXPECT_EQ(h.At(3, 5), 0xFF000000u);
}

// A stride of 0 reads one vertex again and again, so nothing but the count
// bounds the vertices: a count whose line vertices a 32-bit size cannot hold
// draws nothing, rather than fill a block of a wrapped size.
TEST(SoftwareRenderer, VertexCountsPastA32BitSizeDrawNothing)
{
    Fixture f(20, 10);
    f.Begin();
    const float dot[][2] = {{0.5f, 0.5f}, {0.5f, 0.5f}};
    PWColor32 green = {0, 255, 0, 255};
    int32_t id = Polyline(f.r, dot, 2, green);
    f.r.SetPointSize(4.0f);
    ASSERT_NE(f.r.BindVertexBuffer(id, 0), nullptr);
    for (int32_t count : {0x1999999A, 0x10000000, INT32_MAX})
        f.r.DrawPrimitives(kPWPoints, 0, count, 0, false);
    f.r.UnbindVertexBuffer();
    f.r.EndDrawing();
    EXPECT_EQ(f.At(10, 5), 0xFF000000u);

    f.Begin();
    f.r.SetPointSize(4.0f);
    ASSERT_NE(f.r.BindVertexBuffer(id, 0), nullptr);
    f.r.DrawPrimitives(kPWPoints, 0, 2, 0, false);
    f.r.UnbindVertexBuffer();
    f.r.EndDrawing();
    EXPECT_EQ(f.At(10, 5) & 0x00FFFFFFu, 0x0000FF00u);
}

TEST(SoftwareRenderer, RenderToTextureAndReadBack)
{
    Fixture f(8, 8);
    f.Begin();
    int32_t target = f.r.CreateEmptyTexture(kPWTexRenderTarget, 2, 2, 1);
    ASSERT_NE(target, 0);
    int32_t size[2] = {4, 4};
    f.r.BeginRenderToTexture(size, target, 0);
    int32_t got[2];
    f.r.GetSize(got, true);
    EXPECT_EQ(got[0], 4);
    PWColor32 blue = {255, 0, 0, 255};
    f.r.Clear(&blue);
    f.r.EndRenderToTexture();
    int32_t w = 0;
    f.r.GetTextureInfo(target, &w, nullptr, nullptr);
    EXPECT_EQ(w, 4);
    f.r.LoadIdentity(0);
    f.r.SetOrthoCamera(1, true);
    f.r.SetBlendMode(2);
    PWDRect q = {0, 0, 0.5, 0.5};
    f.r.DrawTexture(target, &q, nullptr);
    f.r.EndDrawing();
    EXPECT_EQ(f.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(f.At(3, 3), 0xFF0000FFu);
    EXPECT_EQ(f.At(4, 4), 0xFF000000u);
    // Read-back of a limited frame into a larger map is centred.
    f.r.SetMaxFrameSize(4, 4);
    PWTestImageRef<PWMemoryImage> grab;
    ASSERT_EQ(f.r.GrabFrame(grab.image), 0);
    EXPECT_EQ(grab->GetPixMap()->width, 4);
    EXPECT_EQ(Word(grab.image, 0, 0), f.At(2, 2));
    // Device loss drops image references only.
    f.r.ReleaseDeviceObjects();
    EXPECT_TRUE(f.r.HasResource(target));
}

// The line scratch block is on the shutdown list.
class Shutdown : public ::testing::Environment {
public:
    void TearDown() override { PWObject::DeleteShutdownObjects(); }
};
const ::testing::Environment *gShutdown = ::testing::AddGlobalTestEnvironment(new Shutdown);

}  // namespace
