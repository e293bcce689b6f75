// The decoder chain (JPEG, then PNG, then BMP) on a block in memory, as the
// file system's image cache runs it. Input: a flag byte (bit 0: grey), then
// the encoded bytes in a block of exactly their size. A decode that succeeds
// must give a sane image whose rows can all be read; one that fails must
// leave the data block empty. The JPEG and PNG decoders also run alone, into
// a pixel map, and must agree with the chain on the image they make.
#include <string.h>

#include "framework/core/PWString.h"
#include "graphics/PWImage.h"
#include "graphics/PWImageCodecs.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Reads every byte of every row, so that the sanitizers see rows that were
// never allocated; returns a checksum.
uint32_t TouchRows(const PWPixMap *map)
{
    uint32_t sum = 0;
    const int32_t rowLength = map->width * (map->depth / 8);
    for (int32_t y = 0; y < map->height; y++) {
        const uint8_t *row = map->RowAddress(y);
        for (int32_t x = 0; x < rowLength; x++)
            sum = sum * 31 + row[x];
    }
    return sum;
}

uint32_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool grey = data[0] & 1;
    const FuzzText block(data + 1, size - 1);

    PWMemoryImage *image = new PWMemoryImage;
    PWString dataBlock("stale");
    const int rc = DecodeImageChain(block.Data(), block.Length(), grey, image, &dataBlock);
    const PWPixMap *map = image->GetPixMap();
    if (rc == kPWNoErr) {
        FUZZ_CHECK(map->depth == 8 || map->depth == 16 || map->depth == 24 || map->depth == 32);
        // The BMP reader takes a header of no rows or columns as an empty image.
        FUZZ_CHECK(map->width >= 0 && map->height >= 0);
        FUZZ_CHECK(map->pixels != nullptr || map->width == 0 || map->height == 0);
        FUZZ_CHECK((int64_t)map->width * map->height <= kPWMaxDecodedPixels);
        g_sink = TouchRows(map);
    } else {
        FUZZ_CHECK(dataBlock.IsEmpty());
    }

    // The library decoders alone: the first one to succeed made the chain's image.
    PWPixMapTarget target;
    int alone = DecodeJPEGInto(block.Data(), block.Length(), grey, &target);
    if (alone != kPWNoErr)
        alone = DecodePNGInto(block.Data(), block.Length(), grey, &target);
    if (alone == kPWNoErr) {
        FUZZ_CHECK(rc == kPWNoErr);
        const PWPixMap *own = target.PixMap();
        FUZZ_CHECK(own->depth == map->depth && own->width == map->width && own->height == map->height);
        for (int32_t y = 0; y < own->height; y++)
            FUZZ_CHECK(memcmp(own->RowAddress(y), map->RowAddress(y), (size_t)own->width * own->depth / 8) == 0);
    }
    image->Release();
    return 0;
}
