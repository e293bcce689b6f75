// BMP decoding. Input: a flag byte (bit 0: grey), then the file. Whatever
// decodes is written again, plain and RLE8, and must decode to the same
// pixels, palette and data block.
#include <string.h>

#include "graphics/PWBMP.h"
#include "graphics/PWImage.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const int64_t kMaxFuzzPixels = 1 << 18;  // RLE8 files can claim any size; keep runs quick

struct Image {
    PWMemoryImage *p = new PWMemoryImage;
    ~Image() { p->Release(); }
};

bool MarkerInPalette(const PWString &file, int depth)
{
    if (depth != 8)
        return false;
    static const char kText[] = "#pw aux buf#";
    for (int i = 54; i + 12 <= 54 + 1024 + 12 && i + 12 <= file.Length(); i++)
        if (memcmp(file.Text() + i, kText, 12) == 0)
            return true;
    return false;
}

void CheckRoundTrip(const PWImage *image, const PWString &block, bool rle)
{
    const PWPixMap *map = image->GetPixMap();
    PWString file;
    FUZZ_CHECK(EncodeBMP(image, &block, rle, &file) == 0);
    Image back;
    PWString backBlock;
    FUZZ_CHECK(DecodeBMP(file.Text(), file.Length(), false, back.p, &backBlock) == 0);
    // Palette entries may spell a marker of their own, which then comes first.
    if (!MarkerInPalette(file, map->depth))
        FUZZ_CHECK(backBlock.Length() == block.Length() &&
                   memcmp(backBlock.Text(), block.Text(), (size_t)block.Length()) == 0);

    const PWPixMap *got = back.p->GetPixMap();
    const int bytes = map->depth == 32 ? 3 : map->depth / 8;
    FUZZ_CHECK(got->depth == bytes * 8 && got->height == map->height);
    FUZZ_CHECK(got->width <= map->width && got->width > map->width - 4);
    for (int32_t y = 0; y < map->height; y++)
        for (int32_t x = 0; x < got->width; x++)
            FUZZ_CHECK(memcmp(back.p->PixelAddress(x, y), image->PixelAddress(x, y), (size_t)bytes) == 0);
    if (map->depth == 8)
        FUZZ_CHECK(memcmp(back.p->GetPalette()->entries, image->GetPalette()->entries, 1024) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const bool grey = in.Byte() & 1;
    const FuzzText file(data + (size ? 1 : 0), size ? size - 1 : 0);
    if (file.Length() >= 26) {
        int32_t width, height;
        memcpy(&width, file.Data() + 18, 4);
        memcpy(&height, file.Data() + 22, 4);
        if ((int64_t)width * height > kMaxFuzzPixels)
            return 0;
    }

    Image image;
    PWString block("old");
    const int rc = DecodeBMP(file.Data(), file.Length(), grey, image.p, &block);
    if (rc != 0) {
        FUZZ_CHECK(rc == kPWErrNotThisFormat || rc == kPWErrBadData || rc == kPWErrUnsupportedVariant ||
                   rc == kPWErrImageTooLarge);
        return 0;
    }
    // The block lies before the pixels and inside the file.
    FUZZ_CHECK(block.Length() < file.Length());
    const PWPixMap *map = image.p->GetPixMap();
    if (grey)
        FUZZ_CHECK(map->depth == 8 && !HasCustomPalette(map));
    if (map->width > 0 && map->height > 0) {
        CheckRoundTrip(image.p, block, false);
        CheckRoundTrip(image.p, block, true);
    }
    return 0;
}
