// One frame as a painter's list of opaque rectangles in batches of one colour,
// then text masks: the form every target can draw, down to a Direct3D 9 device
// that is only ever cleared. Coordinates are relative to the drawing area.
// Platform-neutral.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct EngineRect {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};

// Text coverage, 0..255 per pixel, rows top to bottom.
struct EngineTextMask {
    int width = 0, height = 0;
    std::vector<uint8_t> coverage;
    std::vector<EngineRect> runs;  // the pixels of half coverage or more, as row runs
    void BuildRuns();
};

// Colours are 0x00RRGGBB.
class EngineScene {
public:
    struct Batch {
        uint32_t color;
        size_t first, count;  // into Rects()
    };
    struct Text {
        const EngineTextMask *mask;
        int x, y;
        uint32_t color;
    };

    void Reset(int width, int height);
    void BeginBatch(uint32_t color);
    // Empty rectangles are dropped.
    void AddRect(int left, int top, int right, int bottom);
    void AddText(const EngineTextMask *mask, int x, int y, uint32_t color);

    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    const std::vector<Batch> &Batches() const { return fBatches; }
    const std::vector<EngineRect> &Rects() const { return fRects; }
    const std::vector<Text> &Texts() const { return fTexts; }

private:
    int fWidth = 0, fHeight = 0;
    std::vector<Batch> fBatches;
    std::vector<EngineRect> fRects;
    std::vector<Text> fTexts;
};

// Draws a scene into 32-bit pixels (blue, green, red, alpha; alpha written 255)
// with the scene's origin at (originX, originY) of the pixels, clipped to
// clip, which must lie inside the pixels.
void EngineDrawScene(const EngineScene &scene, uint8_t *pixels, int rowBytes, int originX, int originY,
                     const EngineRect &clip);

// Intersection; the result may be empty.
EngineRect EngineIntersect(const EngineRect &a, const EngineRect &b);
inline bool EngineIsEmpty(const EngineRect &r) { return r.left >= r.right || r.top >= r.bottom; }
