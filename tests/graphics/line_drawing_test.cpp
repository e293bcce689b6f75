// Wide and thin lines: covered area against the geometry, clipping, joints,
// hard edges, dots and the depth-specific pixel formats.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWLineDrawing.h"

namespace {

const double kPi = 3.14159265358979323846;

struct OwnedMap {
    std::vector<uint8_t> bytes;
    PWPixMap map;
    OwnedMap(int depth, int width, int height, uint8_t fill = 0)
    {
        const int rowBytes = (depth * width + 7) / 8 + 3;  // padded rows
        bytes.assign((size_t)(rowBytes * height), fill);
        map = {depth, rowBytes, width, height, bytes.data(), nullptr};
    }
    uint8_t *At(int x, int y) { return map.PixelAddress(x, y); }
    uint32_t Word(int x, int y)
    {
        uint32_t w;
        memcpy(&w, At(x, y), 4);
        return w;
    }
    // Sum of one byte of every pixel, in pixels (255 = one whole pixel).
    double Coverage(int channel = 2)
    {
        double sum = 0;
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x)
                sum += At(x, y)[channel];
        return sum / 255.0;
    }
};

PWLineVertex Vertex(int x, int y, double widthPixels, uint32_t argb = 0xFFFFFFFF)
{
    PWLineVertex v;
    v.x = (int16_t)x;
    v.y = (int16_t)y;
    v.colour = PWColor32::FromWord(argb);
    v.width = (uint16_t)lround(widthPixels * 256);
    return v;
}

int Lines(OwnedMap &m, uint32_t flags, std::vector<PWLineVertex> v, const PWRect *clip = nullptr)
{
    return DrawWideLines(&m.map, clip, flags, (int32_t)v.size(), v.data(), sizeof(PWLineVertex));
}

}  // namespace

TEST(LineTables, FollowTheSquareRoots)
{
    for (int i = 0; i <= 128; ++i) {
        const double t = i / 128.0;
        EXPECT_EQ(PWLineSlopeTable[i], (uint32_t)llround(65536 * sqrt(1 + t * t))) << i;
        EXPECT_EQ(PWLineCapTable[i], (uint32_t)llround(65536 * sqrt(1 - t * t))) << i;
    }
}

TEST(WideLines, CoverTheirAreaAtEverySlope)
{
    // Square ends cover width x length; round ends add a disc of the width.
    struct Case { int x0, y0, x1, y1; double width; uint32_t flags; };
    const Case kCases[] = {
        {20, 100, 180, 100, 6.0, 0}, {100, 20, 100, 180, 3.5, 0}, {20, 30, 180, 170, 5.0, 0},
        {40, 180, 160, 20, 8.25, 0}, {30, 60, 170, 130, 4.0, 0}, {90, 15, 120, 185, 7.0, 0},
        {20, 100, 180, 100, 6.0, kPWLineRoundEnds}, {30, 60, 170, 130, 10.0, kPWLineRoundEnds},
        {25, 25, 175, 160, 2.5, kPWLineRoundEnds},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1 << " width "
                                        << c.width << " flags " << c.flags);
        OwnedMap m(32, 200, 200);
        Lines(m, c.flags, {Vertex(c.x0, c.y0, c.width), Vertex(c.x1, c.y1, c.width)});
        const double length = hypot(c.x1 - c.x0, c.y1 - c.y0);
        double want = length * c.width;
        if (c.flags & kPWLineRoundEnds)
            want += kPi * c.width * c.width / 4;
        EXPECT_NEAR(m.Coverage(), want, want * 0.03);
    }
}

TEST(WideLines, StayInsideTheClipAndMatchTheUnclippedDrawingThere)
{
    const PWRect clips[] = {{40, 30, 150, 120}, {0, 0, 200, 1}, {-50, -50, 60, 400}, {199, 0, 400, 200}};
    const uint32_t flagSets[] = {0, kPWLineRoundEnds, kPWLineClosed | kPWLineRoundEnds, kPWLineHardEdges};
    for (int depth : {8, 16, 32}) {
        for (const PWRect &clip : clips) {
            for (uint32_t flags : flagSets) {
                SCOPED_TRACE(testing::Message() << "depth " << depth << " clip " << clip.left << "," << clip.top
                                                << " flags " << flags);
                const std::vector<PWLineVertex> v = {Vertex(-30, 20, 9), Vertex(120, 140, 9, 0xFF20C040),
                                                     Vertex(230, 10, 5, 0x80FF0000), Vertex(100, 60, 12.5)};
                OwnedMap whole(depth, 200, 160, 0x5A), clipped(depth, 200, 160, 0x5A);
                Lines(whole, flags, v);
                Lines(clipped, flags, v, &clip);
                for (int y = 0; y < 160; ++y) {
                    for (int x = 0; x < 200; ++x) {
                        const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                        for (int k = 0; k < depth / 8; ++k) {
                            const uint8_t want = inside ? whole.At(x, y)[k] : 0x5A;
                            ASSERT_EQ(clipped.At(x, y)[k], want) << x << "," << y;
                        }
                    }
                }
                // The padding after each row is never written.
                for (int y = 0; y < 160; ++y)
                    for (int k = depth / 8 * 200; k < clipped.map.rowBytes; ++k)
                        ASSERT_EQ(clipped.bytes[(size_t)(y * clipped.map.rowBytes + k)], 0x5A);
            }
        }
    }
}

TEST(WideLines, StraightPolylineDrawsAsOneSegment)
{
    // Inner joints are painted once: partly covered edge pixels are not
    // blended twice where one segment meets the next.
    for (uint32_t flags : {0u, (uint32_t)kPWLineRoundEnds}) {
        for (double width : {3.0, 4.6}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " width " << width);
            OwnedMap pieces(32, 90, 30), whole(32, 90, 30);
            Lines(pieces, flags, {Vertex(10, 15, width), Vertex(30, 15, width), Vertex(50, 15, width),
                                  Vertex(80, 15, width)});
            Lines(whole, flags, {Vertex(10, 15, width), Vertex(80, 15, width)});
            if (flags == 0) {
                EXPECT_EQ(pieces.bytes, whole.bytes);
            } else {
                // A round start's disc reaches one column back into the
                // border pixels of the segment before.
                EXPECT_NEAR(pieces.Coverage(), whole.Coverage(), 1.0);
                for (int x = 10; x <= 80; ++x)
                    EXPECT_EQ(pieces.Word(x, 15), 0xFFFFFFFFu) << x;
            }
        }
    }
}

TEST(WideLines, ClosedLoopDrawsItsClosingSegment)
{
    OwnedMap open(32, 60, 60), closed(32, 60, 60);
    const std::vector<PWLineVertex> v = {Vertex(10, 10, 3), Vertex(50, 10, 3), Vertex(50, 50, 3)};
    Lines(open, 0, v);
    Lines(closed, kPWLineClosed, v);
    EXPECT_EQ(open.Word(30, 30), 0u);       // on the diagonal from the last vertex to the first
    EXPECT_EQ(closed.Word(30, 30), 0xFFFFFFFFu);
    // The closing diagonal less its overlap with the two other sides.
    EXPECT_NEAR(closed.Coverage() - open.Coverage(), 3 * 40 * sqrt(2.0) - 10, 6);
}

TEST(WideLines, WidthsAndDots)
{
    OwnedMap m(32, 40, 40);
    Lines(m, 0, {{5, 20, PWColor32::FromWord(0xFFFFFFFF), 1}, {35, 20, PWColor32::FromWord(0xFFFFFFFF), 1}});
    EXPECT_EQ(m.Coverage(), 0.0);  // 1/256 of a pixel: nothing
    Lines(m, 0, {{5, 20, PWColor32::FromWord(0xFFFFFFFF), 2}, {35, 20, PWColor32::FromWord(0xFFFFFFFF), 2}});
    EXPECT_GT(m.Coverage(), 0.0);  // a faint hairline
    EXPECT_LT(m.Coverage(), 1.0);

    // A segment from a point to itself is a dot only with round ends and
    // without the continuation flag.
    const PWLineVertex p = Vertex(20, 20, 9);
    const PWRect all = {0, 0, 40, 40};
    for (uint32_t flags : {0u, 0x100u, 0x200u, 0x300u, 0x8300u}) {
        SCOPED_TRACE(flags);
        OwnedMap dot(32, 40, 40);
        DrawWideSegment32(&dot.map, &all, flags, p, p);
        if (flags == 0 || (flags & kPWSegmentContinues))
            EXPECT_EQ(dot.Coverage(), 0.0);
        else
            EXPECT_NEAR(dot.Coverage(), kPi * 4.5 * 4.5, 4);
    }
    OwnedMap dots(32, 40, 40);
    Lines(dots, kPWLineDots, {Vertex(8, 8, 5), Vertex(30, 30, 5), Vertex(8, 30, 5)});
    EXPECT_NEAR(dots.Coverage(), 3 * kPi * 2.5 * 2.5, 3);
}

TEST(WideLines, HardEdgesKeepPixelsThreeQuartersCovered)
{
    // A horizontal line centred on row 10 with half width e: the border rows
    // are covered (e - 128) / 256 each.
    struct Case { int halfWidth; bool bordersPainted; };
    for (const Case &c : {Case{330, true}, Case{307, false}}) {
        SCOPED_TRACE(c.halfWidth);
        for (uint32_t flags : {(uint32_t)kPWLineHardEdges, (uint32_t)kPWLineHardIfWide}) {
            OwnedMap m(8, 30, 20);
            const PWColor32 white = PWColor32::FromWord(0xFFFFFFFF);
            Lines(m, flags, {{5, 10, white, (uint16_t)(2 * c.halfWidth)}, {25, 10, white, (uint16_t)(2 * c.halfWidth)}});
            for (int x = 5; x <= 25; ++x) {
                EXPECT_EQ(*m.At(x, 10), 255);
                EXPECT_EQ(*m.At(x, 9), c.bordersPainted ? 255 : 0);
                EXPECT_EQ(*m.At(x, 11), c.bordersPainted ? 255 : 0);
                EXPECT_EQ(*m.At(x, 8), 0);
            }
        }
    }
    // Below one pixel wide, flag 0x10 leaves the edges soft.
    OwnedMap soft(8, 30, 20);
    const PWColor32 white = PWColor32::FromWord(0xFFFFFFFF);
    Lines(soft, kPWLineHardIfWide, {{5, 10, white, 200}, {25, 10, white, 200}});
    EXPECT_GT(*soft.At(15, 10), 0);
    EXPECT_LT(*soft.At(15, 10), 255);
}

TEST(WideLines, PixelFormatsAndColourRamp)
{
    OwnedMap m16(16, 20, 10);
    Lines(m16, 0, {Vertex(2, 5, 3, 0xFF00FF00), Vertex(18, 5, 3, 0xFF00FF00)});
    EXPECT_EQ(m16.At(10, 5)[0] | m16.At(10, 5)[1] << 8, 0x07E0);  // RGB565 green

    OwnedMap m8(8, 20, 10);
    Lines(m8, 0, {Vertex(2, 5, 3, 0xFF7F0102), Vertex(18, 5, 3, 0xFF7F0102)});
    EXPECT_EQ(*m8.At(10, 5), 0x7F);  // the red byte

    // Red ramps from 0 to 255 along the line, a step per pixel.
    OwnedMap m32(32, 140, 10);
    Lines(m32, 0, {Vertex(10, 5, 3, 0xFF000000), Vertex(130, 5, 3, 0xFFFF0000)});
    EXPECT_EQ(m32.At(10, 5)[2], 0);
    EXPECT_NEAR(m32.At(130, 5)[2], 255, 2);
    EXPECT_NEAR(m32.At(70, 5)[2], 128, 2);
    for (int x = 11; x <= 130; ++x)
        EXPECT_GE(m32.At(x, 5)[2], m32.At(x - 1, 5)[2]) << x;
    EXPECT_EQ(m32.At(70, 5)[3], 255);

    // Other depths draw nothing; bad strides are refused.
    OwnedMap m24(24, 20, 10);
    std::vector<PWLineVertex> v = {Vertex(2, 5, 3), Vertex(18, 5, 3)};
    EXPECT_EQ(DrawWideLines(&m24.map, nullptr, 0, 2, v.data(), 10), 0);
    EXPECT_EQ(m24.Coverage(), 0.0);
    EXPECT_EQ(DrawWideLines(&m32.map, nullptr, 0, 2, v.data(), 9), kPWErrParameter);
}

TEST(ThinLines, StepPixelByPixelAndStopAtTheEdge)
{
    OwnedMap m(32, 20, 10);
    std::vector<PWLineVertex> v = {Vertex(0, 0, 0, 0xFF112233), Vertex(9, 9, 0, 0xFF445566)};
    DrawThinLines(&m.map, 0, 2, v.data(), sizeof(PWLineVertex));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m.Word(i, i), 0xFF112233u) << i;  // the first vertex's colour
    EXPECT_NEAR(m.Coverage(), 10 * 0x11 / 255.0, 0.01);

    // From outside the map: drawn from the inner end and stopped at the edge.
    OwnedMap edge(8, 20, 10);
    v = {Vertex(30, 5, 0, 0xFF400000), Vertex(10, 5, 0, 0xFFFF0000)};
    DrawThinLines(&edge.map, 0, 2, v.data(), sizeof(PWLineVertex));
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(*edge.At(x, 5), x >= 10 ? 0xFF : 0) << x;
    v = {Vertex(-5, -5, 0), Vertex(-1, 30, 0)};
    OwnedMap none(8, 20, 10);
    DrawThinLines(&none.map, 0, 2, v.data(), sizeof(PWLineVertex));
    EXPECT_EQ(none.Coverage(), 0.0);

    // Alpha ramp over 16 pixels in steps of 1/16 (255 counting as 256):
    // opaque pixels are set, the rest blended.
    OwnedMap ramp(32, 20, 10, 0);
    v = {Vertex(0, 2, 0, 0xFFFFFFFF), Vertex(15, 2, 0, 0x00FFFFFF)};
    DrawThinLines(&ramp.map, kPWLineAlphaRamp, 2, v.data(), sizeof(PWLineVertex));
    EXPECT_EQ(ramp.Word(0, 2), 0xFFFFFFFFu);
    EXPECT_EQ(ramp.Word(8, 2), 0x407F7F7Fu);   // alpha 128: (255 x 128) >> 8, alpha (128 x 128) >> 8
    EXPECT_EQ(ramp.Word(15, 2), 0x010F0F0Fu);  // alpha 16
    EXPECT_EQ(ramp.Word(16, 2), 0u);

    // A closed loop of three vertices draws three edges.
    OwnedMap loop(8, 20, 20);
    v = {Vertex(2, 2, 0), Vertex(17, 2, 0), Vertex(17, 17, 0)};
    DrawThinLines(&loop.map, kPWLineClosed, 3, v.data(), sizeof(PWLineVertex));
    EXPECT_EQ(*loop.At(9, 9), 0xFF);
    EXPECT_EQ(*loop.At(9, 2), 0xFF);
    EXPECT_EQ(*loop.At(17, 9), 0xFF);
}
