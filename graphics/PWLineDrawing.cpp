// Wide segments are drawn a major-axis pixel at a time: for every column (or
// row) the covered span on the minor axis is worked out in 8.8 fixed point
// and handed to a span painter that blends the partly covered end pixels.
// Minor positions have pixel centres at p * 256 + 128, major positions are
// sampled at p * 256.
#include "graphics/PWLineDrawing.h"

#include <string.h>

#include "framework/core/PWErrorCode.h"

// Looked up by |k| >> 9 in DrawWideSegment. The minor axis never changes faster than the major
// one, so |k| is at most 65536 and the index at most 128. The entry divides into the end-cut reach
// q and multiplies the half-width, both in 16.16.
const uint32_t PWLineSlopeTable[129] = {
    65536, 65538, 65544, 65554, 65568, 65586, 65608, 65634,
    65664, 65698, 65736, 65778, 65823, 65873, 65927, 65984,
    66046, 66111, 66181, 66254, 66331, 66412, 66497, 66586,
    66678, 66774, 66874, 66978, 67086, 67197, 67312, 67431,
    67553, 67679, 67809, 67942, 68079, 68219, 68363, 68510,
    68661, 68816, 68974, 69135, 69300, 69468, 69640, 69814,
    69992, 70174, 70359, 70546, 70738, 70932, 71129, 71330,
    71534, 71740, 71950, 72163, 72379, 72598, 72819, 73044,
    73271, 73502, 73735, 73971, 74210, 74452, 74696, 74943,
    75193, 75445, 75700, 75957, 76218, 76480, 76745, 77013,
    77283, 77556, 77831, 78108, 78388, 78670, 78954, 79241,
    79530, 79821, 80115, 80410, 80708, 81008, 81310, 81614,
    81920, 82228, 82538, 82851, 83165, 83481, 83799, 84119,
    84441, 84765, 85091, 85418, 85747, 86078, 86411, 86746,
    87082, 87420, 87760, 88101, 88444, 88789, 89135, 89483,
    89832, 90183, 90536, 90890, 91245, 91602, 91961, 92321,
    92682,
};

// Indexed by 128 * distance / e from a round end's vertex, capped at 128. The entry times e,
// shifted down 16, is the cap's half-chord at that distance: e at the vertex itself (65536) and
// nothing at distance e (0).
const uint32_t PWLineCapTable[129] = {
    65536, 65534, 65528, 65518, 65504, 65486, 65464, 65438,
    65408, 65374, 65336, 65294, 65247, 65197, 65143, 65084,
    65022, 64955, 64885, 64810, 64731, 64648, 64561, 64469,
    64374, 64274, 64170, 64061, 63949, 63832, 63711, 63585,
    63455, 63321, 63182, 63038, 62891, 62738, 62581, 62420,
    62254, 62083, 61908, 61727, 61542, 61352, 61158, 60958,
    60753, 60544, 60329, 60109, 59884, 59654, 59418, 59178,
    58931, 58679, 58422, 58159, 57890, 57615, 57335, 57048,
    56756, 56457, 56152, 55841, 55523, 55199, 54868, 54530,
    54185, 53833, 53474, 53108, 52734, 52352, 51962, 51565,
    51159, 50745, 50322, 49890, 49450, 49000, 48540, 48071,
    47591, 47101, 46600, 46089, 45565, 45030, 44482, 43922,
    43348, 42760, 42158, 41541, 40909, 40260, 39593, 38909,
    38205, 37481, 36736, 35968, 35176, 34357, 33512, 32636,
    31727, 30784, 29802, 28777, 27705, 26580, 25394, 24140,
    22806, 21376, 19830, 18138, 16255, 14106, 11540, 8176,
    0,
};

namespace {

inline int64_t Larger(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t Smaller(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// Steps by stride bytes, not elements, so vertices may sit inside larger records; the callers
// check that stride is at least sizeof(PWLineVertex).
const PWLineVertex &VertexAt(const PWLineVertex *first, int32_t stride, int32_t i)
{
    return *(const PWLineVertex *)((const uint8_t *)first + (ptrdiff_t)i * stride);
}

// The clip limited to the map; false when nothing of it is left.
bool ClipWithin(const PWPixMap *map, const PWRect *clip, PWRect *out)
{
    // With no clip rectangle, the whole map is the clip.
    const PWRect bounds = {0, 0, map->width, map->height};
    if (clip)
        PWIntersectRects(clip, &bounds, out);
    else
        *out = bounds;
    return PWRectHasArea(out) != 0;
}

// Colours as 16.16 channels blue, green, red, alpha.
struct Ramp {
    int64_t value[4];
    // value is the first pixel's channel and step its change per major pixel, both 16.16.
    int64_t step[4];
};

inline uint8_t Channel(int64_t v)
{
    // Drops the fraction and clamps to 0..255, so a ramp that overshoots saturates; for example,
    // 0x00FF8000 gives 255.
    v >>= 16;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// ---- span painters ----
// A pixel's coverage c of 256 mixes old and new as (old (256 - c) + new c) >> 8.

struct Pixel8 {
    static const int kBytes = 1;
    uint8_t value;
    // 8-bit maps get only the red channel.
    explicit Pixel8(const PWColor32 &c) : value(c.red) {}
    void Set(uint8_t *p) const { *p = value; }
    void Mix(uint8_t *p, uint32_t c) const { *p = (uint8_t)((*p * (256 - c) + value * c) >> 8); }
};

struct Pixel16 {
    static const int kBytes = 2;
    uint32_t r, g, b;  // 5, 6 and 5 bits
    // Keeps the top 5, 6 and 5 bits of red, green and blue; alpha is dropped.
    explicit Pixel16(const PWColor32 &c) : r(c.red >> 3u), g(c.green >> 2u), b(c.blue >> 3u) {}
    static uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }
    void Set(uint8_t *p) const
    {
        const uint32_t w = Pack(r, g, b);
        // Stored low byte first.
        p[0] = (uint8_t)w, p[1] = (uint8_t)(w >> 8);
    }
    void Mix(uint8_t *p, uint32_t c) const
    {
        const uint32_t old = (uint32_t)p[0] | (uint32_t)p[1] << 8;
        const uint32_t n = 256 - c;
        // Each field is blended at its own width and then packed back. For example, old red 31,
        // new red 0 and c 128 give 15.
        const uint32_t w = Pack(((old >> 11) * n + r * c) >> 8, ((old >> 5 & 63) * n + g * c) >> 8,
                                ((old & 31) * n + b * c) >> 8);
        p[0] = (uint8_t)w, p[1] = (uint8_t)(w >> 8);
    }
};

struct Pixel32 {
    static const int kBytes = 4;
    uint8_t bytes[4];
    // The bytes in memory run blue, green, red, alpha, and Mix blends alpha like the other
    // channels.
    explicit Pixel32(const PWColor32 &c) : bytes{c.blue, c.green, c.red, c.alpha} {}
    void Set(uint8_t *p) const { memcpy(p, bytes, 4); }
    void Mix(uint8_t *p, uint32_t c) const
    {
        for (int k = 0; k < 4; ++k)
            p[k] = (uint8_t)((p[k] * (256 - c) + bytes[k] * c) >> 8);
    }
};

// Paints [lo, hi) of the minor axis, 8.8, starting from the pixel at minor
// position 0 of this major pixel; step is the byte distance of one minor pixel.
template <class P> void PaintSpan(uint8_t *base, ptrdiff_t step, int64_t lo, int64_t hi, const P &pixel)
{
    if (hi <= lo)
        return;
    // first and last are the pixels that hold lo and hi. For example, lo 300 and hi 900 mix pixel
    // 1 at 212, set pixel 2 and mix pixel 3 at 132.
    const int64_t first = lo >> 8, last = hi >> 8;
    // Both edges fall in one pixel, so its coverage is the span's width.
    if (first == last) {
        pixel.Mix(base + first * step, (uint32_t)(hi - lo));
        return;
    }
    int64_t i = first;
    if (lo & 255)
        pixel.Mix(base + i++ * step, (uint32_t)(256 - (lo & 255)));
    for (; i < last; ++i)
        pixel.Set(base + i * step);
    // hi is exclusive, so an edge on a pixel boundary leaves pixel last untouched.
    if (hi & 255)
        pixel.Mix(base + last * step, (uint32_t)(hi & 255));
}

// ---- the wide segment ----

struct Span {
    int64_t lo, hi;
    void Hull(int64_t a, int64_t b)
    {
        // Empty pieces are ignored so that they cannot widen the span. A span starting at
        // INT64_MAX..INT64_MIN stays empty until a real piece arrives.
        if (a >= b)
            return;
        lo = Smaller(lo, a), hi = Larger(hi, b);
    }
};

template <class P>
void DrawWideSegment(PWPixMap *map, const PWRect *clipRect, uint32_t flags, const PWLineVertex &va,
                     const PWLineVertex &vb)
{
    PWRect clip;
    // Nothing is drawn without pixels, or when the clip leaves no area.
    if (!map || !map->pixels || !ClipWithin(map, clipRect, &clip))
        return;
    const int64_t ax = va.x, ay = va.y, bx = vb.x, by = vb.y;
    // Trivial rejection, allowing for the widest line reaching in.
    const int64_t reach = 257;
    if ((ax < clip.left - reach && bx < clip.left - reach) || (ax >= clip.right + reach && bx >= clip.right + reach) ||
        (ay < clip.top - reach && by < clip.top - reach) || (ay >= clip.bottom + reach && by >= clip.bottom + reach))
        return;

    const bool same = ax == bx && ay == by;
    // A zero-length segment is drawn only as a dot. It needs a round end, and it must not be a
    // continuation, whose joint belongs to the next segment.
    if (same && (!(flags & (kPWSegmentRoundFirst | kPWSegmentRoundSecond)) || (flags & kPWSegmentContinues)))
        return;
    // The dot is the two caps' discs around the one point.
    if (same)
        flags |= kPWSegmentRoundFirst | kPWSegmentRoundSecond;

    // Major axis x on ties.
    const bool xMajor = Abs(bx - ax) >= Abs(by - ay);
    // From here on, major and minor stand in for x and y, so one loop serves both steep and
    // shallow lines.
    int64_t majorA = xMajor ? ax : ay, minorA = xMajor ? ay : ax;
    int64_t majorB = xMajor ? bx : by, minorB = xMajor ? by : bx;
    bool roundA = (flags & kPWSegmentRoundFirst) != 0, roundB = (flags & kPWSegmentRoundSecond) != 0;

    // A straight continuation stops a pixel short; the next segment paints
    // the joint.
    if ((flags & kPWSegmentContinues) && !roundB && minorA == minorB && majorA != majorB)
        majorB += majorB > majorA ? -1 : 1;

    const PWLineVertex *first = &va, *second = &vb;
    // The ends are ordered so that the major coordinate grows and the loop runs forward. The round
    // flags and the vertices, which give the colours and width, swap with them.
    if (majorB < majorA) {
        int64_t t = majorA;
        majorA = majorB, majorB = t;
        t = minorA, minorA = minorB, minorB = t;
        const bool r = roundA;
        roundA = roundB, roundB = r;
        first = &vb, second = &va;
    }

    // The width is the first vertex's after the swap. e is half of it in 8.8, so a width below 2
    // leaves no half-width to draw.
    const int64_t width = first->width;
    if (width < 2)
        return;
    const int64_t e = width >> 1;
    // start and end are the ends on the major axis in 8.8; m0 and m1 are the centres of the end
    // pixels on the minor axis.
    const int64_t start = majorA * 256, end = majorB * 256;
    const int64_t m0 = minorA * 256 + 128, m1 = minorB * 256 + 128;
    // k is the minor change per major pixel, in 16.16. For example, from (0,0) to (10,5) it is
    // 32768, and at p = 4 the centre comes out as 128 + 512 = 640, the centre of pixel 2.
    const int64_t k = majorB == majorA ? 0 : (minorB - minorA) * 65536 / (majorB - majorA);
    const int64_t slope = PWLineSlopeTable[Abs(k) >> 9];
    // q is how far along the major axis the slanted end cut reaches on either side of an end, and
    // half is the span's minor extent on either side of the centre. For a horizontal line of width
    // 512, k = 0 gives q = 0 and half = 256, a span two pixels wide.
    const int64_t q = Abs(k) * e / slope;
    const int64_t half = e * slope >> 16;

    // Colour ramp over the drawn length.
    int64_t rampStart = start + (roundA ? e * 13 / 16 : 0), rampEnd = end - (roundB ? e * 13 / 16 : 0);
    const uint8_t c0[4] = {first->colour.blue, first->colour.green, first->colour.red, first->colour.alpha};
    const uint8_t c1[4] = {second->colour.blue, second->colour.green, second->colour.red, second->colour.alpha};
    Ramp ramp;
    int64_t steps = 0;
    // A ramp shorter than one pixel is painted flat in the second colour.
    if (rampEnd - rampStart < 256) {
        for (int i = 0; i < 4; ++i)
            ramp.value[i] = (int64_t)c1[i] << 16, ramp.step[i] = 0;
    } else {
        steps = (rampEnd - rampStart) >> 8;
        for (int i = 0; i < 4; ++i) {
            ramp.value[i] = (int64_t)c0[i] << 16;
            // The per-pixel step in 16.16. For example, 0 to 100 over 4 pixels gives 1638401, and
            // after 4 steps Channel yields 100.
            ramp.step[i] = ((int64_t)c1[i] - c0[i]) * (65536 / steps) + 1;
        }
    }
    // Pixels before this one keep the first colour and pixels past steps keep the last, through
    // the clamp on taken below.
    const int64_t rampFirstPixel = rampStart >> 8;

    const int64_t majorLimit = xMajor ? clip.right : clip.bottom;
    const int64_t majorMin = xMajor ? clip.left : clip.top;
    // Minor limits are scaled to 8.8 so that the span can be clipped directly; major limits stay
    // in pixels because p counts pixels.
    const int64_t minorMin = (xMajor ? clip.top : clip.left) * (int64_t)256;
    const int64_t minorMax = (xMajor ? clip.bottom : clip.right) * (int64_t)256;
    // Round ends reach e past the vertex; other ends reach only q, rounded inward at both ends.
    const int64_t from = Larger(roundA ? (start - e) >> 8 : (start - q + 255) >> 8, majorMin);
    const int64_t to = Smaller(roundB ? (end + e) >> 8 : (end + q) >> 8, majorLimit - 1);
    const bool hard = (flags & kPWSegmentHardEdges) != 0;
    // For x-major lines the minor axis is y, so consecutive minor pixels are a row apart;
    // otherwise they are neighbouring pixels.
    const ptrdiff_t minorStep = xMajor ? map->rowBytes : P::kBytes;

    for (int64_t p = from; p <= to; ++p) {
        const int64_t m = p * 256;
        Span span = {INT64_MAX, INT64_MIN};
        // The band between the perpendiculars through the two ends.
        if (m >= start - q && m <= end + q) {
            // The line's centre on the minor axis at this major sample, in 8.8.
            const int64_t centre = m0 + ((m - start) * k >> 16);
            int64_t lo = centre - half, hi = centre + half;
            // Within q of an end, the slanted end cut trims one side of the span, and the sign of
            // k decides which side. Each division here is reached only with k nonzero.
            if (k > 0) {
                if (m < start + q)
                    lo = Larger(lo, m0 - (m - start) * 65536 / k);
                if (m > end - q)
                    hi = Smaller(hi, m1 - (m - end) * 65536 / k);
            } else if (k < 0) {
                if (m < start + q)
                    hi = Smaller(hi, m0 + (m - start) * 65536 / -k);
                if (m > end - q)
                    lo = Larger(lo, m1 + (m - end) * 65536 / -k);
            } else if (m < start || m > end) {
                // A line along the major axis has a square cut, so samples beyond its ends are
                // empty.
                lo = hi;
            }
            span.Hull(lo, hi);
        }
        // Round ends add the disc around their vertex.
        if (roundA && Abs(m - start) <= e) {
            // The cap's half-chord at this distance from the first vertex, scaled from
            // PWLineCapTable.
            const int64_t chord = e * PWLineCapTable[Smaller(128 * Abs(m - start) / e, 128)] >> 16;
            span.Hull(m0 - chord, m0 + chord);
        }
        if (roundB && Abs(m - end) <= e) {
            const int64_t chord = e * PWLineCapTable[Smaller(128 * Abs(m - end) / e, 128)] >> 16;
            span.Hull(m1 - chord, m1 + chord);
        }
        if (span.lo >= span.hi)
            continue;
        int64_t lo = span.lo, hi = span.hi;
        // Hard edges snap both ends to pixel boundaries, so PaintSpan only sets pixels. A partly
        // covered end pixel is kept whole only when about three quarters or more of it is covered;
        // otherwise it is dropped.
        if (hard) {
            lo = (lo + 192) & ~(int64_t)255;
            hi = (hi + 64) & ~(int64_t)255;
        }
        // Clipping on the minor axis comes after snapping, so the clip edge still cuts exactly.
        lo = Larger(lo, minorMin), hi = Smaller(hi, minorMax);
        if (lo >= hi)
            continue;

        // Pixels are counted from the ramp's first pixel and clamped to 0..steps; with steps 0,
        // every pixel gets ramp.value.
        const int64_t taken = Smaller(Larger(p - rampFirstPixel, 0), steps);
        PWColor32 colour;
        colour.blue = Channel(ramp.value[0] + taken * ramp.step[0]);
        colour.green = Channel(ramp.value[1] + taken * ramp.step[1]);
        colour.red = Channel(ramp.value[2] + taken * ramp.step[2]);
        colour.alpha = Channel(ramp.value[3] + taken * ramp.step[3]);
        // base points at minor position 0 in this major column or row; PaintSpan adds the minor
        // offset.
        uint8_t *base = xMajor ? map->pixels + p * P::kBytes : map->pixels + p * (ptrdiff_t)map->rowBytes;
        PaintSpan(base, minorStep, lo, hi, P(colour));
    }
}

// The shared signature of the three depth instances, so that DrawWideLines can choose one painter
// once.
typedef void (*SegmentPainter)(PWPixMap *, const PWRect *, uint32_t, const PWLineVertex &, const PWLineVertex &);

// ---- thin lines ----

bool Inside(const PWPixMap *map, int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < map->width && y < map->height; }

// Draws a one-pixel line by Bresenham stepping, starting from whichever end lies in the map.
// Nothing is drawn when neither end does.
template <class P> void PlainLine(PWPixMap *map, const PWLineVertex &a, const PWLineVertex &b, bool ramp)
{
    const PWLineVertex *from = &a, *to = &b;
    if (!Inside(map, from->x, from->y)) {
        from = &b, to = &a;
        if (!Inside(map, from->x, from->y))
            return;
    }
    int32_t x = from->x, y = from->y;
    const int32_t dx = Abs(to->x - x), dy = Abs(to->y - y);
    const int32_t sx = to->x >= x ? 1 : -1, sy = to->y >= y ? 1 : -1;
    // steps is the length along the longer axis, so at most steps + 1 pixels are visited.
    const int32_t steps = dx > dy ? dx : dy;
    const uint8_t c0[4] = {from->colour.blue, from->colour.green, from->colour.red, from->colour.alpha};
    const uint8_t c1[4] = {to->colour.blue, to->colour.green, to->colour.red, to->colour.alpha};
    // The colour fraction per pixel in 16.16: pixel i goes i * increment / 65536 of the way. For
    // example, steps 3 gives 16384, which is quarters.
    const int64_t increment = 65536 / (steps + 1);
    const P plain(from->colour);
    // The error term of the walk, starting at half the longer axis and signed by which axis that
    // is.
    int32_t error = (dx > dy ? dx : -dy) / 2;
    for (int32_t i = 0; i <= steps; ++i) {
        // Stops where the line leaves the map.
        if (!Inside(map, x, y))
            break;
        uint8_t *p = map->PixelAddress(x, y);
        if (!ramp) {
            plain.Set(p);
        } else {
            PWColor32 c;
            int64_t ch[4];
            for (int k = 0; k < 4; ++k) {
                // Alpha counts as a + 1 when it is not 0, so 255 reaches 256.
                const int64_t lo = k == 3 && c0[k] ? c0[k] + 1 : c0[k];
                const int64_t hi = k == 3 && c1[k] ? c1[k] + 1 : c1[k];
                ch[k] = lo + ((hi - lo) * (i * increment) >> 16);
            }
            c.blue = (uint8_t)ch[0], c.green = (uint8_t)ch[1], c.red = (uint8_t)ch[2];
            // Alpha is clamped to 0..256. A value of 255 or more paints the colour outright;
            // anything below is used as coverage for Mix.
            const int64_t alpha = ch[3] > 256 ? 256 : ch[3] < 0 ? 0 : ch[3];
            c.alpha = alpha >= 255 ? 255 : (uint8_t)alpha;
            const P pixel(c);
            if (alpha >= 255)
                pixel.Set(p);
            else
                pixel.Mix(p, (uint32_t)alpha);
        }
        const int32_t e2 = error;
        // Each test may move x, y or both in one pass. For example, with dx = dy both move every
        // time and the line is diagonal.
        if (e2 > -dx)
            error -= dy, x += sx;
        if (e2 < dy)
            error += dx, y += sy;
    }
}

typedef void (*LinePainter)(PWPixMap *, const PWLineVertex &, const PWLineVertex &, bool);

}  // namespace

// Entries for each depth; DrawLine and DrawWideLines pick one by the map's depth.
void DrawWideSegment8(PWPixMap *map, const PWRect *clip, uint32_t segmentFlags, const PWLineVertex &a,
                      const PWLineVertex &b)
{
    DrawWideSegment<Pixel8>(map, clip, segmentFlags, a, b);
}

void DrawWideSegment16(PWPixMap *map, const PWRect *clip, uint32_t segmentFlags, const PWLineVertex &a,
                       const PWLineVertex &b)
{
    DrawWideSegment<Pixel16>(map, clip, segmentFlags, a, b);
}

void DrawWideSegment32(PWPixMap *map, const PWRect *clip, uint32_t segmentFlags, const PWLineVertex &a,
                       const PWLineVertex &b)
{
    DrawWideSegment<Pixel32>(map, clip, segmentFlags, a, b);
}

// Turns a vertex list into wide segments: it chooses the painter by depth and turns line flags
// into per-segment flags. Depths it cannot paint still return 0.
int DrawWideLines(PWPixMap *map, const PWRect *clip, uint32_t flags, int32_t count, const PWLineVertex *first,
                  int32_t stride)
{
    // An empty list succeeds before any argument is checked, so a null map or vertex pointer with
    // count 0 is not an error.
    if (count == 0)
        return 0;
    if (!map || !first || count < 0 || stride < (int32_t)sizeof(PWLineVertex))
        return kPWErrParameter;
    SegmentPainter paint = map->depth == 8 ? DrawWideSegment8 : map->depth == 16 ? DrawWideSegment16
                         : map->depth == 32 ? DrawWideSegment32 : nullptr;
    if (!paint)
        return 0;
    uint32_t base = 0;
    if (flags & kPWLineHardEdges)
        base |= kPWSegmentHardEdges;
    // Dots are zero-length segments with round ends, which DrawWideSegment turns into discs.
    if (flags & (kPWLineRoundEnds | kPWLineDots))
        base |= kPWSegmentRoundFirst | kPWSegmentRoundSecond;
    const bool hardIfWide = (flags & kPWLineHardIfWide) != 0;

    if (flags & kPWLineDots) {
        for (int32_t i = 0; i < count; ++i) {
            const PWLineVertex &v = VertexAt(first, stride, i);
            // Widths are 8.8, so 256, a width of 1.0, is where kPWLineHardIfWide starts using hard
            // edges.
            paint(map, clip, base | (hardIfWide && v.width >= 256 ? (uint32_t)kPWSegmentHardEdges : 0u), v, v);
        }
        return 0;
    }
    if (count < 2)
        return 0;
    // The closing segment goes first; then 1-2, 2-3 and so on.
    const bool closed = (flags & kPWLineClosed) != 0;
    // For example, three open vertices make two segments, 0-1 and 1-2; closed, they make three:
    // 2-0, 0-1 and 1-2.
    const int32_t segments = count - 1 + (closed ? 1 : 0);
    // Where a segment of about the same width follows, this one leaves the
    // joint to it, so no border pixel there is blended twice. The first
    // segment counts as following one of its own width, and in a loop the
    // last one is followed by the first.
    int32_t previousWidth = segments > 1 ? VertexAt(first, stride, closed ? count - 1 : 0).width : -1;
    for (int32_t n = 0; n < segments; ++n) {
        // In a closed list, n = 0 is the closing segment, and the rest shift down by one so that
        // they still start at vertex 0.
        const int32_t i = closed ? (n == 0 ? count - 1 : n - 1) : n;
        const PWLineVertex &a = VertexAt(first, stride, i);
        const PWLineVertex &b = VertexAt(first, stride, i + 1 == count ? 0 : i + 1);
        uint32_t segment = base;
        // Widths within 159 of each other, in 8.8, count as the same. For example, 512 after 640
        // counts; 512 after 768 does not.
        if (Abs((int64_t)a.width - previousWidth) <= 159) {
            // The end of an open line is its own: drawn in full.
            const bool last = n == segments - 1 && !closed;
            // A zero-length last segment still gets the flag, which makes DrawWideSegment skip it
            // rather than draw a dot.
            if (!last || (a.x == b.x && a.y == b.y))
                segment |= kPWSegmentContinues;
            // The next segment's round first end covers the joint, so this segment's second cap is
            // dropped.
            if (!last)
                segment &= ~kPWSegmentRoundSecond;
        }
        if (hardIfWide && a.width >= 256)
            segment |= kPWSegmentHardEdges;
        // Kept for the next segment's comparison.
        previousWidth = a.width;
        paint(map, clip, segment, a, b);
    }
    return 0;
}

// Walks the vertices as DrawWideLines does, but for one-pixel lines, with no clip rectangle and no
// result. Bad arguments or an unsupported depth just draw nothing.
void DrawThinLines(PWPixMap *map, uint32_t flags, int32_t count, const PWLineVertex *first, int32_t stride)
{
    if (!map || !map->pixels || !first || count <= 0 || stride < (int32_t)sizeof(PWLineVertex))
        return;
    LinePainter paint = map->depth == 8 ? PlainLine<Pixel8> : map->depth == 16 ? PlainLine<Pixel16>
                      : map->depth == 32 ? PlainLine<Pixel32> : nullptr;
    if (!paint)
        return;
    const bool ramp = (flags & kPWLineAlphaRamp) != 0;
    if (flags & kPWLineDots) {
        for (int32_t i = 0; i < count; ++i)
            paint(map, VertexAt(first, stride, i), VertexAt(first, stride, i), ramp);
        return;
    }
    if (count < 2)
        return;
    const bool closed = (flags & kPWLineClosed) != 0;
    // The closing segment is drawn first, then each consecutive pair.
    if (closed)
        paint(map, VertexAt(first, stride, count - 1), VertexAt(first, stride, 0), ramp);
    for (int32_t i = 0; i + 1 < count; ++i)
        paint(map, VertexAt(first, stride, i), VertexAt(first, stride, i + 1), ramp);
}
