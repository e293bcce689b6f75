/*
 * Checks the rectangle-placement helpers against worked cases. PWFitRect and PWFitDRect scale a
 * width and height to fit an area, centred; the integer version truncates, the double version
 * keeps fractions. PWConformRect either gives the size the rectangle's aspect or crops the
 * rectangle to the size's aspect. PWZoomTexRect returns a texture-coordinate rectangle for a view,
 * an image, an anchor and a zoom.
 */
#include <gtest/gtest.h>

#include "graphics/PWPlacement.h"

namespace {

void ExpectRect(const PWRect &r, int32_t l, int32_t t, int32_t rt, int32_t b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

void ExpectDRect(const PWDRect &r, double l, double t, double rt, double b)
{
    EXPECT_DOUBLE_EQ(r.left, l);
    EXPECT_DOUBLE_EQ(r.top, t);
    EXPECT_DOUBLE_EQ(r.right, rt);
    EXPECT_DOUBLE_EQ(r.bottom, b);
}

}  // namespace

TEST(PWFitRect, Cases)
{
    struct Case { PWRect area; int32_t w, h; PWRect want; };
    const Case kCases[] = {
        {{0, 0, 50, 50}, 100, 50, {0, 12, 50, 37}},    // width-limited, centred
        {{0, 0, 50, 50}, 10, 10, {20, 20, 30, 30}},     // fits: kept
        {{0, 0, 50, 50}, 50, 100, {12, 0, 37, 50}},     // height-limited
        {{10, 20, 60, 70}, 100, 50, {10, 32, 60, 57}},  // the area's corner counts
        {{0, 0, 100, 30}, 200, 61, {1, 0, 99, 30}},     // height-limited: 30 x 200 / 61 truncated
        {{0, 0, 50, 50}, 0, 10, {0, 0, 0, 0}},
        {{0, 0, 50, 50}, 10, -1, {0, 0, 0, 0}},
        {{5, 5, 5, 50}, 10, 10, {0, 0, 0, 0}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.area.right - c.area.left);
        // Preset to -1, so the degenerate cases show that the output is cleared to all zeros
        // rather than left alone.
        PWRect out = {-1, -1, -1, -1};
        PWFitRect(&c.area, c.w, c.h, &out);
        ExpectRect(out, c.want.left, c.want.top, c.want.right, c.want.bottom);
    }
    PWDRect out;
    const PWDRect area = {0, 0, 50, 50};
    PWFitDRect(&area, 100, 50, &out);
    // The double version keeps the halves that the integer version truncates.
    ExpectDRect(out, 0, 12.5, 50, 37.5);
    PWFitDRect(&area, 10, 20, &out);
    // A 10 x 20 size fits inside 50 x 50, so it keeps its size and is only centred.
    ExpectDRect(out, 20, 15, 30, 35);
}

TEST(PWConformRect, ResizeCropAndCollapse)
{
    PWRect rect = {0, 0, 200, 100}, out;
    int32_t w = 100, h = 100;
    // The last two flags make the aspect change apply and make the size, rather than the
    // rectangle, change.
    PWConformRect(&rect, &w, &h, true, true, &out);  // the size takes the rectangle's aspect 2
    EXPECT_EQ(h, 50);
    EXPECT_EQ(w, 100);
    ExpectRect(rect, 0, 0, 200, 100);
    ExpectRect(out, 0, 0, 100, 50);

    rect = {0, 0, 100, 200};
    w = 100, h = 100;
    PWConformRect(&rect, &w, &h, true, true, nullptr);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 100);

    rect = {10, 0, 210, 100};  // cropped, centred, to the size's aspect 1
    w = 40, h = 40;
    // The 200-wide rectangle is cropped to 100 to match the aspect 1 of 40 x 40. The left edge
    // becomes 10 + (200 - 100) / 2 = 60.
    PWConformRect(&rect, &w, &h, true, false, &out);
    ExpectRect(rect, 60, 0, 160, 100);
    ExpectRect(out, 0, 0, 40, 40);
    rect = {0, 0, 100, 301};
    PWConformRect(&rect, &w, &h, true, false, nullptr);
    // A height of 301 is cropped to 100, and the top (301 - 100) / 2 = 100.5 is truncated to 100.
    ExpectRect(rect, 0, 100, 100, 200);

    rect = {10, 20, 10, 50};
    PWConformRect(&rect, &w, &h, true, false, nullptr);
    // A zero-width rectangle collapses to an empty rectangle at its top-left corner.
    ExpectRect(rect, 10, 20, 10, 20);

    rect = {0, 0, 200, 100};
    PWConformRect(&rect, &w, &h, false, false, &out);  // without apply only out is set
    ExpectRect(rect, 0, 0, 200, 100);
    ExpectRect(out, 0, 0, 40, 40);
}

TEST(PWZoomTexRect, Cases)
{
    struct Case { double vw, vh, iw, ih, ax, ay, zoom; PWDRect want; };
    const Case kCases[] = {
        {640, 480, 320, 240, 0.5, 0.5, 1, {0, 0, 1, 1}},               // fitted, same aspect
        {640, 480, 320, 240, 0.5, 0.5, 0.5, {0.25, 0.25, 0.75, 0.75}},
        {640, 480, 320, 240, 0, 0, -1, {0, 0, 0.5, 0.5}},              // pixel for pixel
        {640, 480, 320, 240, 1, 1, -1, {0.5, 0.5, 1, 1}},
        {640, 480, 320, 240, 0.5, 0.5, -4, {0, 0, 1, 1}},              // too large: fitted back
        {200, 100, 100, 100, 0.5, 0.5, 1, {0.25, 0, 0.75, 1}},         // narrower image: height fits
        {100, 200, 100, 100, 0.5, 0, 1, {0, 0, 1, 0.5}},               // wider image: width fits
        {100, 100, 400, 100, 0.5, 0.5, -1, {0, 0.375, 1, 0.625}},      // u 4, v 1: shrunk into the square
        {0, 100, 100, 100, 0.5, 0.5, 1, {0, 0, 0, 0}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.vw << "x" << c.vh << " " << c.iw << "x" << c.ih << " zoom " << c.zoom);
        PWDRect out;
        // The arguments are the view size, the image size, the anchor (ax, ay) and the zoom.
        PWZoomTexRect(c.vw, c.vh, c.iw, c.ih, c.ax, c.ay, c.zoom, &out);
        ExpectDRect(out, c.want.left, c.want.top, c.want.right, c.want.bottom);
    }
}
