// Drawing cases that every device back end must draw alike, written once and
// run per back end (each test program instantiates DrawingTest with its own
// ports): render to texture, stream sets, indexed drawing, the fixed-function
// lights, texture stage operations, the texture filter and mip-maps. Frames
// are read back from the device: the Direct3D 9 back buffer through a
// system-memory surface, the others through the renderer's read-back.
#pragma once

#include <windows.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/PWD3D9Port.h"
#include "graphics/PWPort.h"
#include "graphics/PWRenderer.h"
#include "tests/graphics/port_test_support.h"

const int kDrawWidth = 32, kDrawHeight = 16;

// How a back end's fixed-function lighting weighs a light: the level every
// channel gets from the model ambient and the default material, the
// material's diffuse factor, and whether a spot light falls off by an
// exponent over its whole cone (else it is full inside its cone).
struct LightModel {
    double ambient;
    double diffuse;
    bool spotByExponent;
};

// A back end under test: a name for the test list, a new port, the flags
// its window target wants, and its lighting.
struct DrawingBackEnd {
    const char *name;
    PWPort *(*make)();
    uint32_t flags;
    LightModel lights;
};

inline std::string DrawingBackEndName(const testing::TestParamInfo<DrawingBackEnd> &info)
{
    return info.param.name;
}

// Pixels of a read-back that differ from the colour the left half
// (x < kDrawWidth / 2) and the right half should have; -1 for a wrong size.
inline int WrongHalves(const std::vector<uint32_t> &seen, uint32_t left, uint32_t right)
{
    if (seen.size() != (size_t)kDrawWidth * kDrawHeight)
        return -1;
    int wrong = 0;
    for (int y = 0; y < kDrawHeight; y++)
        for (int x = 0; x < kDrawWidth; x++)
            wrong += seen[y * kDrawWidth + x] != (x < kDrawWidth / 2 ? left : right);
    return wrong;
}

inline bool Near(uint32_t seen, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (abs((int)(seen >> shift & 0xFF) - (int)(expected >> shift & 0xFF)) > tolerance)
            return false;
    return true;
}

// Pixels of a read-back farther than tolerance from one colour; -1 when empty.
inline int WrongPixels(const std::vector<uint32_t> &seen, uint32_t expected, int tolerance)
{
    if (seen.empty())
        return -1;
    int wrong = 0;
    for (uint32_t pixel : seen)
        wrong += !Near(pixel, expected, tolerance);
    return wrong;
}

inline float *FloatsAt(const PWVertexAccess *a, float *field, int32_t k)
{
    return reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(field) + (intptr_t)k * a->stride);
}

// A vertex colour (0xAARRGGBB) in the buffer's colour order.
inline void PutColour(const PWVertexAccess *a, int32_t k, uint32_t argb)
{
    uint8_t bytes[4];
    memcpy(bytes, &argb, 4);  // blue, green, red, alpha
    if (a->colourOrder == 1)
        std::swap(bytes[0], bytes[2]);
    memcpy(a->colour + (intptr_t)k * a->stride, bytes, 4);
}

// Writes quads of four vertices (strip order) over [x0, x1] x [-1, 1]: one
// per entry of xs, from vertex 4 * i; with a normal, a colour (0xAARRGGBB)
// and texture coordinates over the whole texture when the buffer has them.
inline void WriteQuads(PWRenderer &r, int32_t id, const std::vector<std::pair<float, float>> &xs,
                       const float normal[3], uint32_t argb)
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
            if (a->colour)
                PutColour(a, v, argb);
            if (a->tex[0]) {
                float *uv = FloatsAt(a, a->tex[0], v);
                uv[0] = (k & 1) ? 1.0f : 0.0f;
                uv[1] = k < 2 ? 1.0f : 0.0f;
            }
        }
    r.UnlockBuffer(id);
}

class DrawingTest : public testing::TestWithParam<DrawingBackEnd> {
protected:
    void SetUp() override
    {
        fWindow = CreateWindowExW(0, L"STATIC", L"drawing", WS_POPUP | WS_VISIBLE, 0, 0, kDrawWidth, kDrawHeight,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(fWindow);
        fPort = GetParam().make();
        ASSERT_EQ(0, fPort->SetTarget(fWindow, nullptr, kPWTargetWindow, GetParam().flags, nullptr));
        ASSERT_NE(nullptr, fPort->CurrentRenderer());
    }
    void TearDown() override
    {
        if (fPort) {
            fPort->ReleaseTarget();
            delete fPort;
        }
        DestroyWindow(fWindow);
    }
    // Opens a frame cleared to black.
    void Begin()
    {
        ASSERT_TRUE(fPort->BeginFrame());
        const PWColor32 black = {0, 0, 0, 255};
        R().Clear(&black);
        R().SetBlendMode(kPWBlendOff);
    }
    // The frame as 0x00RRGGBB words, then the frame is closed.
    std::vector<uint32_t> End()
    {
        std::vector<uint32_t> seen = D3D9() ? ReadBackBuffer(D3D9()->GetDevice()) : GrabbedPixels(R());
        fPort->EndFrame();
        return seen;
    }
    PWRenderer &R() { return *fPort->CurrentRenderer(); }
    PWD3D9Port *D3D9() { return static_cast<PWD3D9Port *>(fPort->AsD3D9Port()); }

    HWND fWindow = nullptr;
    PWPort *fPort = nullptr;
};

// Drawing into a texture, then the texture drawn point for point over the
// frame; on Direct3D 9 the texture's own surface, render target and
// viewport are asked of the device too.
TEST_P(DrawingTest, RenderToTextureAndBack)
{
    const int32_t target = R().CreateEmptyTexture(kPWTexRenderTarget | kPWTexNearest | kPWTexOpaque, 8, 8, 1);
    ASSERT_NE(0, target);
    Begin();
    R().SetClearColor(PWColor32{0, 0, 255, 255});  // red
    const int32_t size[2] = {8, 8};
    R().BeginRenderToTexture(size, target, 0);
    // Direct3D 9 clears the texture as it becomes the target; OpenGL draws
    // in the frame buffer, over what the frame holds, and copies it out.
    if (!D3D9())
        R().Clear(nullptr);
    const PWDRect leftHalf = {-1.0, 1.0, 0.0, -1.0};
    const PWColor32 green = {0, 255, 0, 255};
    R().DrawTexture(0, &leftHalf, &green);
    R().EndRenderToTexture();

    if (PWD3D9Port *port = D3D9()) {
        PWD3D9Texture *t = static_cast<PWD3D9Texture *>(R().GetTextureResource(target));
        ASSERT_TRUE(t && t->fTexture);
        IDirect3DSurface9 *surface = nullptr;
        ASSERT_EQ(D3D_OK, t->fTexture->GetSurfaceLevel(0, &surface));
        std::vector<uint32_t> inTexture = ReadSurface(port->GetDevice(), surface);
        surface->Release();
        ASSERT_EQ(64u, inTexture.size());
        int wrong = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                wrong += inTexture[y * 8 + x] != (x < 4 ? 0x00FF00u : 0xFF0000u);
        EXPECT_EQ(0, wrong);
        IDirect3DSurface9 *current = nullptr, *back = nullptr;
        port->GetDevice()->GetRenderTarget(0, &current);
        port->GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        EXPECT_EQ(back, current);
        current->Release();
        back->Release();
        D3DVIEWPORT9 viewport;
        port->GetDevice()->GetViewport(&viewport);
        EXPECT_EQ((DWORD)kDrawWidth, viewport.Width);
        EXPECT_EQ((DWORD)kDrawHeight, viewport.Height);
    }

    const PWDRect all = {-1.0, 1.0, 1.0, -1.0};
    R().DrawTexture(target, &all, nullptr);
    std::vector<uint32_t> seen = End();
    EXPECT_EQ(0, WrongHalves(seen, 0x00FF00u, 0xFF0000u))
        << std::hex << (seen.size() > 31 ? seen[0] : 0) << " " << (seen.size() > 31 ? seen[31] : 0);
}

// Positions and colours from two buffers in one stream set, drawn from the
// first vertex asked for.
TEST_P(DrawingTest, StreamSetTakesPositionsAndColoursFromTwoBuffers)
{
    const int32_t positions = R().CreateBuffer(kPWVtxXYZ, 8, -1, -1, -1);
    const int32_t colours = R().CreateBuffer(kPWVtxColour, 8, -1, -1, -1);
    WriteQuads(R(), positions, {{-1.0f, 0.0f}, {0.0f, 1.0f}}, nullptr, 0);
    PWVertexAccess *a = nullptr;
    ASSERT_EQ(0, R().LockBuffer(colours, &a, nullptr));
    for (int v = 0; v < 8; v++)
        PutColour(a, v, v < 4 ? 0xFFC08040u : 0xFF1020C0u);
    R().UnlockBuffer(colours);
    const int32_t ids[4] = {positions, colours, 0, 0};
    const int32_t set = R().CreateStreamSet(ids);
    ASSERT_NE(0, set);

    Begin();
    R().SetStageColorOp(0, 5, 2, 0, 0);  // the vertex colour alone
    R().SetStageAlphaOp(0, 5, 2, 0, 0);
    R().BindStreamSetId(set);
    R().DrawPrimitives(kPWTriangleStrip, 0, 4, 0, false);
    R().DrawPrimitives(kPWTriangleStrip, 4, 4, 0, false);
    R().UnbindStreamSetId();
    if (PWD3D9Port *port = D3D9()) {
        EXPECT_TRUE(R().GetStreamSetResource(set)->HasDeviceObject());  // a vertex declaration
        IDirect3DVertexBuffer9 *stream1 = nullptr;
        UINT offset = 0, stride = 0;
        port->GetDevice()->GetStreamSource(1, &stream1, &offset, &stride);
        EXPECT_EQ(nullptr, stream1);
    }
    EXPECT_EQ(0, WrongHalves(End(), 0xC08040u, 0x1020C0u));
}

// Two triangles of a quad over the right half through an index buffer.
TEST_P(DrawingTest, IndexedTrianglesDrawTheRightHalf)
{
    const int32_t vertices = R().CreateBuffer(kPWVtxXYZ, 4, -1, -1, -1);
    WriteQuads(R(), vertices, {{0.0f, 1.0f}}, nullptr, 0);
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
    if (PWD3D9Port *port = D3D9()) {
        IDirect3DIndexBuffer9 *bound = nullptr;
        port->GetDevice()->GetIndices(&bound);
        EXPECT_EQ(nullptr, bound);  // unbound after the draw
        if (bound)
            bound->Release();
    }
    EXPECT_EQ(0, WrongHalves(End(), 0u, 0x0000FFu));

    // Fewer indices than asked for: only those; an unknown index buffer
    // draws nothing.
    Begin();
    R().DrawTexturedIndexed(kPWTriangleList, vertices, indices, 0, &blue, 3);
    std::vector<uint32_t> seen = End();
    ASSERT_EQ((size_t)kDrawWidth * kDrawHeight, seen.size());
    EXPECT_EQ(0x0000FFu, seen[(kDrawHeight - 2) * kDrawWidth + kDrawWidth / 2 + 1]);  // lower left of the quad
    EXPECT_EQ(0u, seen[1 * kDrawWidth + kDrawWidth - 2]);                             // its upper right
    Begin();
    R().DrawTexturedIndexed(kPWTriangleList, vertices, 9999, 0, &blue, 6);
    EXPECT_EQ(0, WrongHalves(End(), 0u, 0u));
}

// Fixed-function lights on a white quad facing the viewer (normal toward
// -z): each light's colour times its cosine, attenuation and spot factor,
// the same at every vertex, so the whole target is one colour; over the
// back end's ambient level, through its default material.
TEST_P(DrawingTest, LightsColourAWhiteQuad)
{
    const int32_t quad = R().CreateBuffer(kPWVtxXYZ | kPWVtxNormal | kPWVtxColour, 4, -1, -1, -1);
    const float facing[3] = {0.0f, 0.0f, -1.0f};
    WriteQuads(R(), quad, {{-1.0f, 1.0f}}, facing, 0xFFFFFFFFu);
    const PWColor32 diffuse = {50, 100, 200, 255};  // red 200, green 100, blue 50
    const PWVector3 along = {0.0f, 0.0f, 1.0f}, slanted = {1.7320508f, 0.0f, 1.0f};
    const PWVector3 eye = {0.0f, 0.0f, -1.0f}, centre = {0.0f, 0.0f, 0.0f};
    // The vertices (+-1, +-1, 0) seen from (0, 0, -1): cosine 1 / sqrt(3),
    // distance sqrt(3), 54.7 degrees off the axis to the centre.
    const double c = 1.0 / sqrt(3.0), d = sqrt(3.0);
    const LightModel &model = GetParam().lights;
    // The wide cone's spot factor at 54.7 degrees: full, or falling to 3 %
    // at half its 150 degrees.
    const double pi = 3.14159265358979, edge = cos(75.0 * pi / 180.0);
    const double wide = model.spotByExponent ? pow(c, log(0.03) / log(edge)) : 1.0;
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
        {"spot, wide cone", 2, nullptr, 0.0f, 150.0f, 140.0f, c * wide},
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
        R().EnableLight(0, true);
        R().DrawVertexBuffer(kPWTriangleStrip, quad, 0, nullptr, 0, 4, 0, false);
        R().SetLighting(false);
        std::vector<uint32_t> seen = End();
        uint32_t expected = 0;
        for (int shift = 0, level = 50; shift < 24; shift += 8, level *= 2)
            expected |= (uint32_t)lround(model.ambient + model.diffuse * level * k.factor) << shift;
        EXPECT_EQ(0, WrongPixels(seen, expected, 2))
            << k.name << ": " << std::hex << (seen.empty() ? 0 : seen[0]) << " for " << expected;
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
    const uint32_t ambient = (uint32_t)lround(model.ambient) * 0x010101u;
    EXPECT_EQ(0, WrongPixels(End(), ambient, 1));
    Begin();
    R().SetStageColorOp(0, 5, 2, 0, 0);
    R().SetLighting(false);
    R().DrawVertexBuffer(kPWTriangleStrip, quad, 0, nullptr, 0, 4, 0, false);
    EXPECT_EQ(0, WrongHalves(End(), 0xFFFFFFu, 0xFFFFFFu));
}

// Stage 0's operations by their codes, on a texture, a vertex colour and a
// stage colour, each worked out per channel here.
TEST_P(DrawingTest, StageOperationsCombineTextureVertexAndStageColours)
{
    const uint32_t texel = 0x80C06020u, vertex = 0xFF3090F0u, factor = 0x40F02010u;
    PWDIBImage *tile = SolidImage(4, 4, texel);
    const int32_t texture = R().CreateTextureFromImage(tile, kPWTexNearest);
    tile->Release();
    const int32_t quad = R().CreateBuffer(kPWVtxXYZ | kPWVtxColour | kPWVtxTex0, 4, -1, -1, -1);
    WriteQuads(R(), quad, {{-1.0f, 1.0f}}, nullptr, vertex);
    PWColor32 stageColour;
    memcpy(&stageColour, &factor, 4);

    auto channel = [](uint32_t word, int shift) { return (int)(word >> shift & 0xFF); };
    const struct {
        const char *name;
        int32_t op, a1, a2, a3;
        int (*combine)(int t, int ta, int v, int f, int fa);
    } cases[] = {
        {"texture", 5, 3, 0, 0, [](int t, int, int, int, int) { return t; }},
        {"vertex colour", 5, 2, 0, 0, [](int, int, int v, int, int) { return v; }},
        {"stage colour", 5, 1, 0, 0, [](int, int, int, int f, int) { return f; }},
        {"modulate", 1, 3, 2, 0, [](int t, int, int v, int, int) { return t * v / 255; }},
        {"add", 2, 3, 2, 0, [](int t, int, int v, int, int) { return t + v > 255 ? 255 : t + v; }},
        {"subtract", 3, 3, 2, 0, [](int t, int, int v, int, int) { return t - v < 0 ? 0 : t - v; }},
        {"blend by texture alpha", 4, 3, 2, 3, [](int t, int ta, int v, int, int) { return (t * ta + v * (255 - ta)) / 255; }},
        {"blend by stage alpha", 4, 3, 2, 1, [](int t, int, int v, int, int fa) { return (t * fa + v * (255 - fa)) / 255; }},
    };
    for (const auto &k : cases) {
        Begin();
        R().SetStageColor(0, stageColour);
        R().BindTexture(texture, 0);
        R().SetStageColorOp(0, k.op, k.a1, k.a2, k.a3);
        R().SetStageAlphaOp(0, 5, 3, 0, 0);
        R().DrawVertexBuffer(kPWTriangleStrip, quad, 0, nullptr, 0, 4, 0, false);
        R().UnbindTexture(0);
        std::vector<uint32_t> seen = End();
        uint32_t expected = 0;
        for (int shift = 0; shift < 24; shift += 8)
            expected |= (uint32_t)k.combine(channel(texel, shift), channel(texel, 24), channel(vertex, shift),
                                            channel(factor, shift), channel(factor, 24))
                        << shift;
        EXPECT_EQ(0, WrongPixels(seen, expected, 2))
            << k.name << ": " << std::hex << (seen.empty() ? 0 : seen[0]) << " for " << expected;
    }

    // The alpha operation: the stage colour's alpha weighs the texture over
    // the black frame.
    Begin();
    R().SetBlendMode(kPWBlendAlpha);
    R().SetStageColor(0, stageColour);
    R().BindTexture(texture, 0);
    R().SetStageColorOp(0, 5, 3, 0, 0);
    R().SetStageAlphaOp(0, 5, 1, 0, 0);
    R().DrawVertexBuffer(kPWTriangleStrip, quad, 0, nullptr, 0, 4, 0, false);
    R().UnbindTexture(0);
    uint32_t expected = 0;
    for (int shift = 0; shift < 24; shift += 8)
        expected |= (uint32_t)(channel(texel, shift) * channel(factor, 24) / 255) << shift;
    std::vector<uint32_t> seen = End();
    EXPECT_EQ(0, WrongPixels(seen, expected, 2)) << std::hex << (seen.empty() ? 0 : seen[0]) << " for " << expected;
}

// A black and a white texel stretched over the frame (one row high: a 1-D
// texture on OpenGL): nearest gives two hard halves, smooth a ramp between
// that reaches both colours, not the border; the filter is the bound
// texture's and stays with it.
TEST_P(DrawingTest, TextureFilterSwitchesBetweenNearestAndSmooth)
{
    PWDIBImage *pair = SolidImage(2, 1, 0xFF000000u);
    const uint32_t white = 0xFFFFFFFFu;
    memcpy(pair->PixelAddress(1, 0), &white, 4);
    const int32_t texture = R().CreateTextureFromImage(pair, kPWTexNearest | kPWTexPowerOfTwo);
    pair->Release();
    const PWDRect all = {-1.0, 1.0, 1.0, -1.0};
    Begin();
    R().DrawTexture(texture, &all, nullptr);
    EXPECT_EQ(0, WrongHalves(End(), 0u, 0xFFFFFFu));

    Begin();
    ASSERT_NE(nullptr, R().BindTexture(texture, 0));
    EXPECT_FALSE(R().SetTextureFilter(false));  // already nearest
    EXPECT_TRUE(R().SetTextureFilter(true));
    EXPECT_FALSE(R().SetTextureFilter(true));
    R().UnbindTexture(0);
    EXPECT_FALSE(R().SetTextureFilter(false));  // nothing bound
    R().DrawTexture(texture, &all, nullptr);
    std::vector<uint32_t> seen = End();
    ASSERT_EQ((size_t)kDrawWidth * kDrawHeight, seen.size());
    // Texel centres at x 8 and 24: dark before, light after, a ramp between.
    const int row = kDrawHeight / 2 * kDrawWidth;
    EXPECT_EQ(0u, seen[row + 2] & 0xFF);
    EXPECT_EQ(0xFFu, seen[row + kDrawWidth - 3] & 0xFF);
    EXPECT_NEAR(128, (int)(seen[row + 16] & 0xFF), 12);
    for (int x = 9; x < 24; x++)
        EXPECT_LE(seen[row + x - 1] & 0xFF, seen[row + x] & 0xFF) << x;

    Begin();
    ASSERT_NE(nullptr, R().BindTexture(texture, 0));
    EXPECT_TRUE(R().SetTextureFilter(false));
    R().UnbindTexture(0);
    R().DrawTexture(texture, &all, nullptr);
    EXPECT_EQ(0, WrongHalves(End(), 0u, 0xFFFFFFu));
}

// A 64 x 64 checkerboard of single texels drawn on 8 x 8 pixels: with
// mip-maps the smaller levels average it to grey; without (and nearest),
// each pixel samples one texel, black or white.
TEST_P(DrawingTest, MipMapsAverageAShrunkenTexture)
{
    PWDIBImage *board = SolidImage(64, 64, 0xFF000000u);
    const uint32_t white = 0xFFFFFFFFu;
    for (int y = 0; y < 64; y++)
        for (int x = (y & 1); x < 64; x += 2)
            memcpy(board->PixelAddress(x, y), &white, 4);
    const int32_t mipmapped = R().CreateTextureFromImage(board, kPWTexMipMaps | kPWTexPowerOfTwo);
    const int32_t single = R().CreateTextureFromImage(board, kPWTexPowerOfTwo | kPWTexNearest);
    board->Release();
    // 8 x 8 pixels in the middle of the 32 x 16 frame.
    const PWDRect small = {-0.25, 0.5, 0.25, -0.5};
    for (bool withMipMaps : {true, false}) {
        Begin();
        R().DrawTexture(withMipMaps ? mipmapped : single, &small, nullptr);
        std::vector<uint32_t> seen = End();
        ASSERT_EQ((size_t)kDrawWidth * kDrawHeight, seen.size());
        int grey = 0, extreme = 0;
        for (int y = 5; y < 11; y++)
            for (int x = 13; x < 19; x++) {
                const int level = (int)(seen[y * kDrawWidth + x] & 0xFF);
                grey += level > 96 && level < 160;
                extreme += level < 32 || level > 223;
            }
        if (withMipMaps)
            EXPECT_EQ(36, grey) << "mip-mapped";
        else
            EXPECT_EQ(36, extreme) << "single level";
    }
}
