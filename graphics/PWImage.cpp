/*
 * Holds the base image's shared operations and the heap-backed PWMemoryImage. The base image keeps
 * only a pixel-map descriptor and bounds, so its Allocate frees and fails. PWMemoryImage takes a
 * single string buffer and lays it out as rows, then 64 spare bytes, then a palette at 8 bits, and
 * points the descriptor into that buffer. CopyFrom and Blit move all pixels through BlitPixMap.
 * CopyFrom also depends on the concrete class's virtual Allocate.
 */
#include "graphics/PWImage.h"

#include <string.h>

#include "graphics/PWBlit.h"

PWImage::PWImage() : fPixMap(), fBounds() {}

PWImage::~PWImage() = default;

void PWImage::ResetDescriptor()
{
    // Zeroing leaves null pixel and palette pointers. GetPalette then answers with the grey ramp,
    // and the effects treat the image as having no pixels.
    memset(&fPixMap, 0, sizeof fPixMap);
    memset(&fBounds, 0, sizeof fBounds);
}

int PWImage::Allocate(int32_t, int32_t, int32_t)
{
    FreePixels();
    return kPWErrUnimplemented;
}

int PWImage::FreePixels()
{
    ResetDescriptor();
    return 0;
}

int PWImage::CopyFrom(const PWImage *other)
{
    if (other == this)
        return 0;
    // The copy depends on the virtual Allocate of the concrete class. For the base class this
    // frees the image and returns kPWErrUnimplemented before any pixel moves.
    const int rc = Allocate(other->fPixMap.width, other->fPixMap.height, other->fPixMap.depth);
    if (rc != 0)
        return rc;
    // The palette is synced before the blit, so the copied indices meet the source's colours.
    if (other->fPixMap.depth == 8)
        PWSyncPalette(&fPixMap, other->GetPalette());
    BlitPixMap(&other->fPixMap, &fPixMap, &other->fBounds, 0, 0, kPWBlitCopy, 1.0f);
    return 0;
}

PWDIBImage *PWImage::AsDIBImage() { return nullptr; }

int PWImage::GetLayerCount() const { return 1; }

void PWImage::Blit(const PWImage *source, const PWRect *sourceRect, int32_t x, int32_t y, uint32_t mode,
                   float opacity)
{
    BlitPixMap(&source->fPixMap, &fPixMap, sourceRect, x, y, mode, opacity);
}

int PWImage::MakePixelValue(int red, int green, int blue) const
{
    switch (fPixMap.depth) {
    case 8:
        return red;
    case 16:
        // Example: red 255, green 128, blue 0 gives 31<<10 | 16<<5 | 0 = 0x7E00.
        return (green >> 3) << 5 | (blue >> 3) | (red >> 3) << 10;
    case 24:
    case 32:
        return red << 16 | green << 8 | blue;
    default:
        return 0;
    }
}

// ---- PWMemoryImage ----

PWMemoryImage::~PWMemoryImage() = default;

int PWMemoryImage::Allocate(int32_t width, int32_t height, int32_t depth)
{
    // A negative side is an empty image; the product is taken in 64 bits so
    // that no pair of sides wraps below the limit.
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    if ((int64_t)width * height > kMaxPixels)
        return kPWErrImageTooLarge;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return kPWErrUnsupportedMode;

    // Bits are rounded up to bytes, then to a multiple of 16. Example: width 10 at 24 bits gives
    // 240 bits, 30 bytes, then rowBytes 32; at 8 bits it gives 10 bytes, then 16.
    const int64_t rowBytes = (((int64_t)depth * width + 7) / 8 + 15) / 16 * 16;
    const int64_t size = rowBytes * height + 64 + (depth == 8 ? (int64_t)sizeof(PWPalette) : 0);
    // The pixel limit keeps this inside the string's int length (1.6 GB at
    // most); the check stays for whoever raises the limit.
    if (size > INT32_MAX - 64)
        return kPWErrImageTooLarge;

    // Replace rather than resize: the old rows are not worth copying.
    fBuffer.Clear();
    ResetDescriptor();
    uint8_t *block = (uint8_t *)fBuffer.GetBuffer((int)size);
    if (!block)
        return kPWErrAllocationFailed;

    fPixMap.depth = depth;
    fPixMap.rowBytes = (int32_t)rowBytes;
    fPixMap.width = width;
    fPixMap.height = height;
    fPixMap.pixels = block;
    fPixMap.palette = nullptr;
    fBounds = {0, 0, width, height};
    if (depth == 8) {
        // The palette sits after the rows and the 64 spare bytes, matching the size computed
        // above.
        PWPalette *palette = (PWPalette *)(block + rowBytes * height + 64);
        palette->stamp = 0;
        fPixMap.palette = palette;
        PWSyncPalette(&fPixMap, &PWDefaultPalette);
    }
    return 0;
}

int PWMemoryImage::FreePixels()
{
    ResetDescriptor();
    fBuffer.Clear();
    return 0;
}
