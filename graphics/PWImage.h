// Reference-counted images: one pixel map with its bounds. PWImage is the
// base; PWMemoryImage keeps its pixels on the heap, PWDIBImage (Windows) in a
// GDI DIB section. Images cross threads only through their reference counts;
// the pixels are written by one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "graphics/PWPixMap.h"

class PWDIBImage;
struct PWLineVertex;
struct HBITMAP__;

class PWImage : public PWRefCounted {
public:
    PWImage();
    PWImage(const PWImage &) = delete;
    PWImage &operator=(const PWImage &) = delete;

    // The virtual operations, in this order.
    // Base: frees, then kPWErrUnimplemented.
    virtual int Allocate(int32_t width, int32_t height, int32_t depth);
    // Base: zeroes the descriptor and the bounds.
    virtual int FreePixels();
    // Reallocates at the other's size and depth and copies its pixels (and
    // palette); 0 at once for the image itself. Returns the allocation result.
    virtual int CopyFrom(const PWImage *other);
    virtual PWDIBImage *AsDIBImage();
    virtual int GetLayerCount() const;
    // Wide lines over the pixel map, clipped to the bounds.
    virtual int DrawLines(uint32_t flags, int32_t count, const PWLineVertex *vertices, int32_t stride);

    // ---- accessors (no checks) ----
    PWPixMap *GetPixMap() { return &fPixMap; }
    const PWPixMap *GetPixMap() const { return &fPixMap; }
    uint8_t *GetPixels() const { return fPixMap.pixels; }
    int32_t GetRowBytes() const { return fPixMap.rowBytes; }
    uint8_t *RowAddress(int32_t y) const { return fPixMap.RowAddress(y); }
    uint8_t *PixelAddress(int32_t x, int32_t y) const { return fPixMap.PixelAddress(x, y); }
    const PWRect *GetBounds() const { return &fBounds; }
    // The palette, or the grey ramp when there is none.
    const PWPalette *GetPalette() const { return fPixMap.palette ? fPixMap.palette : &PWDefaultPalette; }
    void SetPaletteFrom(const PWPalette *palette) { PWSyncPalette(&fPixMap, palette); }

    // BlitPixMap from the source's pixel map into this one.
    void Blit(const PWImage *source, const PWRect *sourceRect, int32_t x, int32_t y, uint32_t mode, float opacity);
    // The native value of a colour: 8 bits take red as the index, 16 bits
    // RGB555, 24 and 32 bits 0xRRGGBB; other depths 0.
    int MakePixelValue(int red, int green, int blue) const;
    // One segment with the line drawer of the image's depth (8, 16, 32),
    // clipped to the bounds; other depths draw nothing.
    void DrawLine(const PWLineVertex &first, const PWLineVertex &second, uint32_t flags);
    // Width in pixels; null colours are black.
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float width, uint32_t flags,
                  const PWColor32 *colour1, const PWColor32 *colour2);

#if defined(_WIN32)
    // Copies a GDI bitmap in: 8 bits when it has 8 and wantedDepth is 0 or 8
    // (palette, when given, becomes the image's), else 32.
    int LoadFromBitmap(HBITMAP__ *bitmap, int32_t wantedDepth, const uint32_t *palette);
#endif

    // ---- effects, over the bounds or a rectangle cut to them ----
    // Scales brightness by factor (0..1) at 8, 16 and 32 bits (alpha kept).
    // True when any pixel of the area was non-zero before.
    bool Dim(float factor, const PWRect *rect);
    // Derives or premultiplies alpha at 32 bits (flags kPWAlpha...).
    void ApplyAlphaEffect(uint32_t flags, int a, int b, const PWRect *rect, const PWColor32 *colour);
    // With flag bit 0, an 8-bit image with its own palette becomes grey
    // levels (luma of each colour) under the grey ramp.
    void PaletteToGrey(uint32_t flags, const PWRect *rect);
    // Multiplies by an 8-bit (all channels) or 32-bit (per channel) mask;
    // images below 32 bits become 32-bit first. Returns 0 or an allocation error.
    int MultiplyByMask(const PWImage *mask);
    // This image becomes a copy of a 32-bit source with red and blue
    // exchanged (source may be this image); alpha 255 with forceOpaque.
    int CopySwapRedBlue(const PWImage *source, bool forceOpaque);
    // Zeroes pixels at or below the threshold by luma; binary sets the others white.
    int Threshold(const PWRect *rect, int threshold, bool binary);

protected:
    ~PWImage() override;
    void ResetDescriptor();

    PWPixMap fPixMap;
    PWRect fBounds;
};

// Alpha effect flags.
enum : uint32_t {
    kPWAlphaFromMax = 0x01,        // alpha = max(red, green, blue)
    kPWAlphaFromLuma = 0x02,       // alpha from luma plus old alpha (or a with 0x08), scaled by b
    kPWAlphaSigmoid = 0x04,        // alpha = logistic curve of luma
    kPWAlphaSet = 0x08,            // alpha = a
    kPWAlphaReplaceColour = 0x10,  // blue, green, red from the given colour
    kPWAlphaPremultiply = 0x20,    // channels times old alpha, alpha = a
};

class PWMemoryImage : public PWImage {
public:
    PWMemoryImage() = default;

    // Depth 8, 16, 24 or 32 (kPWErrUnsupportedMode); at most 100,000,000
    // pixels (kPWErrImageTooLarge, checked first); the image keeps its pixels
    // on either. Rows are 16-byte multiples; 8-bit images get their own
    // palette, starting as the grey ramp. Pixels are not cleared. Without
    // memory: kPWErrAllocationFailed and an empty image.
    int Allocate(int32_t width, int32_t height, int32_t depth) override;
    int FreePixels() override;

    enum : int64_t { kMaxPixels = 100000000 };

protected:
    ~PWMemoryImage() override;

private:
    PWString fBuffer;  // rows, 64 spare bytes, then the palette block of 8-bit images
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(PWImage) == 48, "image layout: vtable, count, pixel map, bounds");
static_assert(sizeof(PWMemoryImage) == 64, "memory image layout: the image, then its byte block");
#endif
