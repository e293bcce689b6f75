// Integer and double rectangles. Right and bottom are exclusive. Predicates
// answer -1 for true and 0 for false, as callers test them bitwise.
#pragma once

#include <stdint.h>

struct PWRect {
    int32_t left, top, right, bottom;
};

struct PWDRect {
    double left, top, right, bottom;
};

void PWSetRect(PWRect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The result may be empty (no area); out may be a or b.
void PWIntersectRects(const PWRect *a, const PWRect *b, PWRect *out);
void PWUnionRects(const PWRect *a, const PWRect *b, PWRect *out);
void PWIntersectDRects(const PWDRect *a, const PWDRect *b, PWDRect *out);
// out = rect moved by (dx, dy); out may be rect.
void PWOffsetRect(const PWRect *rect, int32_t dx, int32_t dy, PWRect *out);
// Shrinks by dx on the left and right and by dy on the top and bottom.
void PWInsetRect(PWRect *rect, int32_t dx, int32_t dy);

int PWRectHasArea(const PWRect *rect);
int PWRectContains(int32_t x, int32_t y, const PWRect *rect);
int PWDRectContains(double x, double y, const PWDRect *rect);
