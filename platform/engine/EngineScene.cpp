/*
 * Holds one frame as colour batches of rectangles plus text masks and paints it into 32-bit
 * pixels. Rectangles must follow the BeginBatch they belong to, since a batch counts only those
 * added after it; texts hold just a pointer to their mask. EngineDrawScene fills the batches in
 * order, later rectangles covering earlier ones, then blends the texts over them, all shifted by
 * the origin and clipped.
 */
#include "platform/engine/EngineScene.h"

EngineRect EngineIntersect(const EngineRect &a, const EngineRect &b)
{
    // For {0,0,10,10} and {5,5,20,20} this gives {5,5,10,10}; for disjoint rectangles left passes
    // right, which EngineIsEmpty reports.
    EngineRect r;
    r.left = a.left > b.left ? a.left : b.left;
    r.top = a.top > b.top ? a.top : b.top;
    r.right = a.right < b.right ? a.right : b.right;
    r.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    return r;
}

void EngineTextMask::BuildRuns()
{
    runs.clear();
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = &coverage[(size_t)y * width];
        int x = 0;
        // Each row splits into runs of pixels with coverage 128 or more: a row 0, 200, 255, 50,
        // 130 gives runs from x 1 to 3 and from 4 to 5.
        while (x < width) {
            while (x < width && row[x] < 128)
                ++x;
            int start = x;
            while (x < width && row[x] >= 128)
                ++x;
            if (x > start)
                runs.push_back(EngineRect{start, y, x, y + 1});
        }
    }
}

void EngineScene::Reset(int width, int height)
{
    fWidth = width;
    fHeight = height;
    fBatches.clear();
    fRects.clear();
    fTexts.clear();
}

void EngineScene::BeginBatch(uint32_t color)
{
    fBatches.push_back(Batch{color, fRects.size(), 0});
}

void EngineScene::AddRect(int left, int top, int right, int bottom)
{
    // A rectangle added before any BeginBatch is dropped as well.
    if (left >= right || top >= bottom || fBatches.empty())
        return;
    fRects.push_back(EngineRect{left, top, right, bottom});
    fBatches.back().count++;
}

void EngineScene::AddText(const EngineTextMask *mask, int x, int y, uint32_t color)
{
    if (mask && mask->width > 0 && mask->height > 0)
        fTexts.push_back(Text{mask, x, y, color});
}

static void FillRect(uint8_t *pixels, int rowBytes, const EngineRect &r, uint32_t color)
{
    // Forces alpha to 255; as a little-endian word the pixel lands as blue, green, red, alpha
    // bytes.
    const uint32_t pixel = 0xFF000000u | color;
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t *p = (uint32_t *)(pixels + (ptrdiff_t)y * rowBytes) + r.left;
        for (int x = r.left; x < r.right; ++x)
            *p++ = pixel;
    }
}

static void BlendMask(uint8_t *pixels, int rowBytes, const EngineScene::Text &text, int originX, int originY,
                      const EngineRect &clip)
{
    const EngineTextMask &mask = *text.mask;
    const int x0 = originX + text.x, y0 = originY + text.y;
    EngineRect r = EngineIntersect(EngineRect{x0, y0, x0 + mask.width, y0 + mask.height}, clip);
    const uint32_t cr = (text.color >> 16) & 255, cg = (text.color >> 8) & 255, cb = text.color & 255;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t *cov = &mask.coverage[(size_t)(y - y0) * mask.width + (r.left - x0)];
        uint8_t *p = pixels + (ptrdiff_t)y * rowBytes + (ptrdiff_t)r.left * 4;
        for (int x = r.left; x < r.right; ++x, p += 4) {
            const uint32_t a = *cov++;
            if (a == 0)
                continue;
            // Blends by coverage: with a = 128, a channel of 255 over 0 gives 32640 / 255 = 128,
            // and a = 255 gives the text colour exactly.
            p[0] = (uint8_t)((cb * a + p[0] * (255 - a)) / 255);
            p[1] = (uint8_t)((cg * a + p[1] * (255 - a)) / 255);
            p[2] = (uint8_t)((cr * a + p[2] * (255 - a)) / 255);
            p[3] = 255;
        }
    }
}

void EngineDrawScene(const EngineScene &scene, uint8_t *pixels, int rowBytes, int originX, int originY,
                     const EngineRect &clip)
{
    const std::vector<EngineRect> &rects = scene.Rects();
    for (const EngineScene::Batch &batch : scene.Batches()) {
        for (size_t i = batch.first; i < batch.first + batch.count; ++i) {
            const EngineRect &s = rects[i];
            EngineRect r = EngineIntersect(
                EngineRect{s.left + originX, s.top + originY, s.right + originX, s.bottom + originY}, clip);
            if (!EngineIsEmpty(r))
                FillRect(pixels, rowBytes, r, batch.color);
        }
    }
    // Texts come after all rectangles and so always lie on top.
    for (const EngineScene::Text &text : scene.Texts())
        BlendMask(pixels, rowBytes, text, originX, originY, clip);
}
