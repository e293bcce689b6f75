/*
 * Free functions on integer and double rectangles whose right and bottom edges are exclusive: set,
 * intersect, union, offset, inset and point and area tests. Each result is built in a braced
 * temporary before it is assigned, so out may be the same object as an input. The predicates
 * return -1 (all bits set) or 0, so callers can combine them with bitwise operators.
 */
#include "framework/core/PWRect.h"

template <class T> static inline T Larger(T a, T b) { return a > b ? a : b; }
template <class T> static inline T Smaller(T a, T b) { return a < b ? a : b; }

void PWSetRect(PWRect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    *rect = {left, top, right, bottom};
}

// Disjoint inputs give an inverted rectangle. For example, (0,0,10,10) and (20,0,30,10) give left
// 20 and right 10, for which PWRectHasArea returns 0.
void PWIntersectRects(const PWRect *a, const PWRect *b, PWRect *out)
{
    *out = {Larger(a->left, b->left), Larger(a->top, b->top), Smaller(a->right, b->right),
            Smaller(a->bottom, b->bottom)};
}

// The bounding box of both, including any gap between them. An empty input still pulls the edges
// out to its coordinates.
void PWUnionRects(const PWRect *a, const PWRect *b, PWRect *out)
{
    *out = {Smaller(a->left, b->left), Smaller(a->top, b->top), Larger(a->right, b->right),
            Larger(a->bottom, b->bottom)};
}

void PWIntersectDRects(const PWDRect *a, const PWDRect *b, PWDRect *out)
{
    *out = {Larger(a->left, b->left), Larger(a->top, b->top), Smaller(a->right, b->right),
            Smaller(a->bottom, b->bottom)};
}

void PWOffsetRect(const PWRect *rect, int32_t dx, int32_t dy, PWRect *out)
{
    *out = {rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
}

// Negative dx or dy grows the rectangle; an inset wider than the rectangle leaves it inverted.
void PWInsetRect(PWRect *rect, int32_t dx, int32_t dy)
{
    rect->left += dx;
    rect->top += dy;
    rect->right -= dx;
    rect->bottom -= dy;
}

int PWRectHasArea(const PWRect *rect)
{
    // Zero width or height counts as no area, since right and bottom are exclusive.
    return (rect->left < rect->right && rect->top < rect->bottom) ? -1 : 0;
}

int PWRectContains(int32_t x, int32_t y, const PWRect *rect)
{
    // Edge points on the right or bottom are outside. For example, (10,5) is not in (0,0,10,10),
    // but (0,5) is.
    return (x >= rect->left && x < rect->right && y >= rect->top && y < rect->bottom) ? -1 : 0;
}

int PWDRectContains(double x, double y, const PWDRect *rect)
{
    return (x >= rect->left && x < rect->right && y >= rect->top && y < rect->bottom) ? -1 : 0;
}
