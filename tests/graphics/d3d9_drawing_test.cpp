// Drawing paths of the Direct3D 9 renderer on a real device under Wine:
// render to texture, stream sets, indexed drawing, cached geometry, the
// fixed-function lights and the console overlay, each read back from the
// device through a system-memory surface; and full screen in and out of
// both ports on Wine's virtual desktop, whose size follows the mode.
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

// Pixels of a kWidth x kHeight read-back that differ from the colour the
// left half (x < kWidth / 2) and the right half should have.
int WrongHalves(const std::vector<uint32_t> &seen, uint32_t left, uint32_t right)
{
    if (seen.size() != (size_t)kWidth * kHeight)
        return -1;
    int wrong = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            wrong += seen[y * kWidth + x] != (x < kWidth / 2 ? left : right);
    return wrong;
}

bool Near(uint32_t seen, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (abs((int)(seen >> shift & 0xFF) - (int)(expected >> shift & 0xFF)) > tolerance)
            return false;
    return true;
}

float *FloatsAt(const PWVertexAccess *a, float *field, int32_t k)
{
    return reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(field) + (intptr_t)k * a->stride);
}

// Writes quads of four vertices (strip order) over [x0, x1] x [-1, 1]: one
// per entry of xs, from vertex 4 * i; with a normal and a colour when the
// buffer has them.
void WriteQuads(PWRenderer &r, int32_t id, const std::vector<std::pair<float, float>> &xs, const float normal[3],
                const uint8_t bgra[4])
{
    PWVertexAccess *a = nullptr;
    ASSERT_EQ(0, r.LockBuffer(id, &a, nullptr));
    for (size_t i = 0; i < xs.size(); i++)
        for (int k = 0; k < 4; k++) {
            const int32_t v = (int32_t)(4 * i) + k;
            if (a->position) {
                float *p = FloatsAt(a, a->position, v);
                p[0] = (k & 1) ? xs[i].second : xs[i].first;
                p[1] = k < 2 ? -1.0f : 1.0f;
                p[2] = 0.0f;
            }
            if (a->normal && normal)
                memcpy(FloatsAt(a, a->normal, v), normal, 12);
            if (a->colour && bgra)
                memcpy(a->colour + (intptr_t)v * a->stride, bgra, 4);
        }
    r.UnlockBuffer(id);
}

// Drawing into a texture: the texture's own surface holds what was drawn,
// the back buffer is the render target again afterwards, and the texture
// then draws point for point.
TEST_F(D3D9DrawingTest, RenderToTextureAndBack)
{
    const int32_t target = R().CreateEmptyTexture(kPWTexRenderTarget | kPWTexNearest | kPWTexOpaque, 8, 8, 1);
    ASSERT_NE(0, target);
    Begin();
    R().SetClearColor(PWColor32{0, 0, 255, 255});  // red
    const int32_t size[2] = {8, 8};
    R().BeginRenderToTexture(size, target, 0);
    const PWDRect leftHalf = {-1.0, 1.0, 0.0, -1.0};
    const PWColor32 green = {0, 255, 0, 255};
    R().DrawTexture(0, &leftHalf, &green);
    R().EndRenderToTexture();

    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(R().GetTextureResource(target));
    ASSERT_TRUE(t && t->fTexture);
    IDirect3DSurface9 *surface = nullptr;
    ASSERT_EQ(D3D_OK, t->fTexture->GetSurfaceLevel(0, &surface));
    std::vector<uint32_t> inTexture = ReadSurface(fPort.GetDevice(), surface);
    surface->Release();
    ASSERT_EQ(64u, inTexture.size());
    int wrong = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            wrong += inTexture[y * 8 + x] != (x < 4 ? 0x00FF00u : 0xFF0000u);
    EXPECT_EQ(0, wrong);

    IDirect3DSurface9 *current = nullptr, *back = nullptr;
    fPort.GetDevice()->GetRenderTarget(0, &current);
    fPort.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(back, current);
    current->Release();
    back->Release();
    D3DVIEWPORT9 viewport;
    fPort.GetDevice()->GetViewport(&viewport);
    EXPECT_EQ((DWORD)kWidth, viewport.Width);
    EXPECT_EQ((DWORD)kHeight, viewport.Height);

    const PWDRect all = {-1.0, 1.0, 1.0, -1.0};
    R().DrawTexture(target, &all, nullptr);
    EXPECT_EQ(0, WrongHalves(End(), 0x00FF00u, 0xFF0000u));
}

// Positions and colours from two buffers in one stream set, drawn from the
// first vertex asked for.
TEST_F(D3D9DrawingTest, StreamSetTakesPositionsAndColoursFromTwoBuffers)
{
    const int32_t positions = R().CreateBuffer(kPWVtxXYZ, 8, -1, -1, -1);
    const int32_t colours = R().CreateBuffer(kPWVtxColour, 8, -1, -1, -1);
    WriteQuads(R(), positions, {{-1.0f, 0.0f}, {0.0f, 1.0f}}, nullptr, nullptr);
    PWVertexAccess *a = nullptr;
    ASSERT_EQ(0, R().LockBuffer(colours, &a, nullptr));
    for (int v = 0; v < 8; v++) {
        const uint8_t bgra[2][4] = {{0x40, 0x80, 0xC0, 0xFF}, {0xC0, 0x20, 0x10, 0xFF}};
        memcpy(a->colour + v * a->stride, bgra[v / 4], 4);
    }
    R().UnlockBuffer(colours);
    const int32_t ids[4] = {positions, colours, 0, 0};
    const int32_t set = R().CreateStreamSet(ids);
    ASSERT_NE(0, set);

    Begin();
    R().SetStageColorOp(0, 5, 2, 0, 0);  // the vertex colour alone
    R().SetStageAlphaOp(0, 5, 2, 0, 0);
    R().BindStreamSetId(set);
    EXPECT_TRUE(R().GetStreamSetResource(set)->HasDeviceObject());
    R().DrawPrimitives(kPWTriangleStrip, 0, 4, 0, false);
    R().DrawPrimitives(kPWTriangleStrip, 4, 4, 0, false);
    R().UnbindStreamSetId();
    IDirect3DVertexBuffer9 *stream1 = nullptr;
    UINT offset = 0, stride = 0;
    fPort.GetDevice()->GetStreamSource(1, &stream1, &offset, &stride);
    EXPECT_EQ(nullptr, stream1);
    EXPECT_EQ(0, WrongHalves(End(), 0xC08040u, 0x1020C0u));
}

// Two triangles of a quad over the right half through an index buffer.
TEST_F(D3D9DrawingTest, IndexedTrianglesDrawTheRightHalf)
{
    const int32_t vertices = R().CreateBuffer(kPWVtxXYZ, 4, -1, -1, -1);
    WriteQuads(R(), vertices, {{0.0f, 1.0f}}, nullptr, nullptr);
    const int32_t indices = R().CreateBuffer(kPWVtxIndex16, 6, -1, -1, -1);
    PWVertexAccess *a = nullptr;
    ASSERT_EQ(0, R().LockBuffer(indices, &a, nullptr));
    ASSERT_NE(nullptr, a->index16);
    const uint16_t order[6] = {0, 1, 2, 1, 3, 2};
    memcpy(a->index16, order, sizeof order);
    R().UnlockBuffer(indices);

    Begin();
    const PWColor32 blue = {255, 0, 0, 255};
    R().DrawTexturedIndexed(kPWTriangleList, vertices, indices, 0, &blue, 6);
    IDirect3DIndexBuffer9 *bound = nullptr;
    fPort.GetDevice()->GetIndices(&bound);
    EXPECT_EQ(nullptr, bound);  // unbound after the draw
    if (bound)
        bound->Release();
    EXPECT_EQ(0, WrongHalves(End(), 0u, 0x0000FFu));

    // An unknown index buffer draws nothing.
    Begin();
    R().DrawTexturedIndexed(kPWTriangleList, vertices, 9999, 0, &blue, 6);
    EXPECT_EQ(0, WrongHalves(End(), 0u, 0u));
}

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

// Fixed-function lights on a white quad facing the viewer (normal toward
// -z): each light's colour times its cosine and attenuation, the same at
// every vertex, so the whole target is one colour.
TEST_F(D3D9DrawingTest, LightsColourAWhiteQuad)
{
    const int32_t quad = R().CreateBuffer(kPWVtxXYZ | kPWVtxNormal | kPWVtxColour, 4, -1, -1, -1);
    const float facing[3] = {0.0f, 0.0f, -1.0f};
    const uint8_t white[4] = {255, 255, 255, 255};
    WriteQuads(R(), quad, {{-1.0f, 1.0f}}, facing, white);
    const PWColor32 diffuse = {50, 100, 200, 255};  // red 200, green 100, blue 50
    const PWVector3 along = {0.0f, 0.0f, 1.0f}, slanted = {1.7320508f, 0.0f, 1.0f};
    const PWVector3 eye = {0.0f, 0.0f, -1.0f}, centre = {0.0f, 0.0f, 0.0f};
    // The vertices (+-1, +-1, 0) seen from (0, 0, -1): cosine 1 / sqrt(3),
    // distance sqrt(3), 54.7 degrees off the axis to the centre.
    const double c = 1.0 / sqrt(3.0), d = sqrt(3.0);
    const struct {
        const char *name;
        int kind;  // 0 directional, 1 point, 2 spot
        const PWVector3 *direction;
        float attenuation, outer, inner;
        double factor;
    } cases[] = {
        {"directional along z", 0, &along, 0, 0, 0, 1.0},
        {"directional at 60 degrees", 0, &slanted, 0, 0, 0, 0.5},
        {"point", 1, nullptr, 0.0f, 0, 0, c},
        {"point, attenuated", 1, nullptr, 1.0f, 0, 0, c / (1.0 + d)},
        {"spot, wide cone", 2, nullptr, 0.0f, 150.0f, 140.0f, c},
        {"spot, narrow cone", 2, nullptr, 0.0f, 60.0f, 50.0f, 0.0},
    };
    for (const auto &k : cases) {
        Begin();
        R().SetStageColorOp(0, 5, 2, 0, 0);
        R().SetStageAlphaOp(0, 5, 2, 0, 0);
        R().SetLighting(true);
        if (k.kind == 0)
            R().SetDirectionalLight(0, k.direction);
        else if (k.kind == 1)
            R().SetPointLight(0, &eye, k.attenuation);
        else
            R().SetSpotLight(0, &eye, &centre, k.outer, k.inner, k.attenuation);
        R().SetLightColors(0, &diffuse, nullptr, nullptr);
        R().DrawVertexBuffer(kPWTriangleStrip, quad, 0, nullptr, 0, 4, 0, false);
        std::vector<uint32_t> seen = End();
        ASSERT_EQ((size_t)kWidth * kHeight, seen.size());
        const uint32_t expected = (uint32_t)lround(200 * k.factor) << 16 | (uint32_t)lround(100 * k.factor) << 8 |
                                  (uint32_t)lround(50 * k.factor);
        int wrong = 0;
        for (uint32_t pixel : seen)
            wrong += !Near(pixel, expected, 2);
        EXPECT_EQ(0, wrong) << k.name << ": " << std::hex << seen[0] << " for " << expected;
    }

    // A light switched off leaves only the ambient term (nothing, without
    // an ambient material); lighting off gives the vertex colour.
    Begin();
    R().SetStageColorOp(0, 5, 2, 0, 0);
    R().SetLighting(true);
    R().SetDirectionalLight(0, &along);
    R().SetLightColors(0, &diffuse, nullptr, nullptr);
    R().EnableLight(0, false);
    R().DrawVertexBuffer(kPWTriangleStrip, quad, 0, nullptr, 0, 4, 0, false);
    EXPECT_EQ(0, WrongHalves(End(), 0u, 0u));
    Begin();
    R().SetStageColorOp(0, 5, 2, 0, 0);
    R().SetLighting(false);
    R().DrawVertexBuffer(kPWTriangleStrip, quad, 0, nullptr, 0, 4, 0, false);
    EXPECT_EQ(0, WrongHalves(End(), 0xFFFFFFu, 0xFFFFFFu));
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
