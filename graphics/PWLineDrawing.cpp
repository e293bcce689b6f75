#include "graphics/PWLineDrawing.h"

const uint32_t PWLineSlopeTable[129] = {};
const uint32_t PWLineCapTable[129] = {};

int DrawWideLines(PWPixMap *map, const PWRect *clip, uint32_t flags, int32_t count, const PWLineVertex *first,
                  int32_t stride)
{
    return 0;
}

void DrawWideSegment8(PWPixMap *map, const PWRect *clip, uint32_t segmentFlags, const PWLineVertex &a,
                      const PWLineVertex &b)
{
}

void DrawWideSegment16(PWPixMap *map, const PWRect *clip, uint32_t segmentFlags, const PWLineVertex &a,
                       const PWLineVertex &b)
{
}

void DrawWideSegment32(PWPixMap *map, const PWRect *clip, uint32_t segmentFlags, const PWLineVertex &a,
                       const PWLineVertex &b)
{
}

void DrawThinLines(PWPixMap *map, uint32_t flags, int32_t count, const PWLineVertex *first, int32_t stride) {}
