// Lines drawn straight into 8, 16 and 32-bit pixel maps: wide anti-aliased
// segments with square or round ends and a colour ramp from one vertex to the
// next, and one-pixel lines. At 16 bits lines pack colours as RGB565 (red in
// bits 11-15, green 5-10, blue 0-4), unlike fills and blits; at 8 bits the
// red byte is the value.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "graphics/PWPixMap.h"

#pragma pack(push, 1)
struct PWLineVertex {
    int16_t x, y;      // pixels
    PWColor32 colour;
    uint16_t width;    // pixels in 8.8 fixed point
};
#pragma pack(pop)
static_assert(sizeof(PWLineVertex) == 10 && offsetof(PWLineVertex, colour) == 4 && offsetof(PWLineVertex, width) == 8,
              "vertices are a packed 10-byte record");

// Flags of DrawWideLines and DrawThinLines.
enum : uint32_t {
    kPWLineRoundEnds = 0x01,     // round ends at every vertex
    kPWLineClosed = 0x02,        // the segment from the last vertex to the first, drawn first
    kPWLineDots = 0x04,          // every vertex alone as a round dot of its width
    kPWLineHardEdges = 0x08,     // no partly covered border pixels
    kPWLineHardIfWide = 0x10,    // hard edges where the width is at least one pixel
    kPWLineAlphaRamp = 0x20,     // thin lines: colour and alpha ramp, blended
};

// Flags of the segment painters.
enum : uint32_t {
    kPWSegmentRoundFirst = 0x100,
    kPWSegmentRoundSecond = 0x200,
    kPWSegmentHardEdges = 0x2000,
    kPWSegmentContinues = 0x8000,  // continues the previous segment
};

// round(65536 x sqrt(1 + (i / 128)^2)) and round(65536 x sqrt(1 - (i / 128)^2)).
extern const uint32_t PWLineSlopeTable[129];
extern const uint32_t PWLineCapTable[129];

// Draws count vertices, stride bytes apart (at least 10), as a polyline, a
// closed loop or dots, clipped to clip (the whole map when null) and to the
// map. Depths other than 8, 16 and 32 draw nothing. 0, or kPWErrParameter
// without a map or vertices, for a negative count or a stride under 10.
int DrawWideLines(PWPixMap *map, const PWRect *clip, uint32_t flags, int32_t count, const PWLineVertex *first,
                  int32_t stride);
// One wide segment each, clipped to clip (the whole map when null) and to the
// map.
void DrawWideSegment8(PWPixMap *map, const PWRect *clip, uint32_t segmentFlags, const PWLineVertex &a,
                      const PWLineVertex &b);
void DrawWideSegment16(PWPixMap *map, const PWRect *clip, uint32_t segmentFlags, const PWLineVertex &a,
                       const PWLineVertex &b);
void DrawWideSegment32(PWPixMap *map, const PWRect *clip, uint32_t segmentFlags, const PWLineVertex &a,
                       const PWLineVertex &b);

// One-pixel lines between the vertices (widths ignored), stopped at the
// map's edges; kPWLineAlphaRamp, kPWLineClosed and kPWLineDots as above.
void DrawThinLines(PWPixMap *map, uint32_t flags, int32_t count, const PWLineVertex *first, int32_t stride);
