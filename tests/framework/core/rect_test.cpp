/*
 * Checks the integer PWRect and double PWDRect helpers: intersection and union on overlapping,
 * disjoint, touching and nested rectangles, half-open containment, offsetting and insetting.
 * Results are compared edge by edge through Same. Truth values come back as -1 for true and 0 for
 * false.
 */
#include <gtest/gtest.h>

#include "framework/core/PWRect.h"

// Compares all four edges, because the tests need rectangle equality.
static bool Same(const PWRect &a, const PWRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(PWRect, IntersectAndUnion)
{
    struct Case { PWRect a, b, intersection, both; int hasArea; };
    const Case kCases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, {0, 0, 20, 20}, -1},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {20, 20, 10, 10}, {0, 0, 30, 30}, 0},  // disjoint
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, {0, 0, 20, 10}, 0},    // touching edges
        {{-5, -5, 5, 5}, {-1, -2, 1, 2}, {-1, -2, 1, 2}, {-5, -5, 5, 5}, -1},     // inside
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a.left << "," << c.a.top << " with " << c.b.left << "," << c.b.top);
        PWRect out;
        PWIntersectRects(&c.a, &c.b, &out);
        EXPECT_TRUE(Same(out, c.intersection));
        EXPECT_EQ(PWRectHasArea(&out), c.hasArea);
        PWUnionRects(&c.a, &c.b, &out);
        EXPECT_TRUE(Same(out, c.both));
        out = c.a;
        // Passing out as both input and destination checks that the result is right when the two
        // alias.
        PWIntersectRects(&out, &c.b, &out);  // in place
        EXPECT_TRUE(Same(out, c.intersection));
    }
    PWDRect a = {0.5, 0.5, 2.5, 2.5}, b = {1.0, 0.0, 4.0, 2.0}, out;
    PWIntersectDRects(&a, &b, &out);
    EXPECT_EQ(out.left, 1.0);
    EXPECT_EQ(out.top, 0.5);
    EXPECT_EQ(out.right, 2.5);
    EXPECT_EQ(out.bottom, 2.0);
}

TEST(PWRect, ContainsExcludesRightAndBottom)
{
    PWRect r;
    PWSetRect(&r, 1, 2, 4, 6);
    struct Case { int x, y, inside; };
    // For {1,2,4,6}, x=4 and y=6 fall outside because the right and bottom edges are excluded,
    // while the corner 1,2 is inside.
    const Case kCases[] = {{1, 2, -1}, {3, 5, -1}, {4, 2, 0}, {1, 6, 0}, {0, 3, 0}, {2, 1, 0}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(PWRectContains(c.x, c.y, &r), c.inside);
        const PWDRect d = {1, 2, 4, 6};
        EXPECT_EQ(PWDRectContains(c.x, c.y, &d), c.inside);
    }
    const PWDRect d = {0, 0, 1, 1};
    EXPECT_EQ(PWDRectContains(0.999, 0.0, &d), -1);
    // With doubles, a point just inside the right edge counts as inside, and one exactly on it
    // counts as outside.
    EXPECT_EQ(PWDRectContains(1.0, 0.5, &d), 0);
}

TEST(PWRect, OffsetAndInset)
{
    const PWRect r = {1, 2, 5, 8};
    PWRect out;
    // Offsetting {1,2,5,8} by (-3,4) moves all edges, giving {-2,6,2,12}. Insetting that by (1,2)
    // pulls in each side, giving {-1,8,1,10}.
    PWOffsetRect(&r, -3, 4, &out);
    EXPECT_TRUE(Same(out, PWRect{-2, 6, 2, 12}));
    PWInsetRect(&out, 1, 2);
    EXPECT_TRUE(Same(out, PWRect{-1, 8, 1, 10}));
}
