// PNG through libpng 1.6, from a block in memory. Library errors end in a
// jump back to the decode; the buffers it uses live in one record that is
// freed after the jump. Nothing the file claims may cost more memory than
// its bytes or its rows need: libpng only warns about chunk lengths and
// then allocates (and clears) whatever a length says.
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>

#include "graphics/PWImageCodecs.h"

namespace {

struct MemoryReader {
    const png_byte *bytes;
    size_t count;
    size_t position;
};

// Everything the decode allocates, freed by the caller whatever happens.
struct Work {
    png_structp png;
    png_infop info;
    png_bytep rows;      // one row, or the whole image when interlaced
    uint32_t *table;     // palette entries as words
    size_t blockLimit;   // libpng's largest block, see BlockLimit
};

// What libpng may need at once: a chunk of the file (with the byte it adds),
// zlib's state and, once the header is read, a row of up to 8 bytes a pixel
// with its filter byte and alignment. Anything more is a file that lies.
size_t BlockLimit(size_t count, png_uint_32 width)
{
    const size_t kFloor = 1 << 20;
    size_t limit = count + 1 > kFloor ? count + 1 : kFloor;
    const uint64_t row = ((uint64_t)width + 8) * 8 + 64;
    if (row > limit)
        limit = row < SIZE_MAX ? (size_t)row : SIZE_MAX;
    return limit;
}

png_voidp AllocateBlock(png_structp png, png_alloc_size_t size)
{
    const Work *work = static_cast<const Work *>(png_get_mem_ptr(png));
    PWNoteDecodeAllocation(size);
    // libpng takes a null block as an error, or, for an ancillary chunk, as
    // a reason to drop it.
    if (size > work->blockLimit)
        return nullptr;
    return malloc(size);
}

void FreeBlock(png_structp, png_voidp block)
{
    free(block);
}

void ReadBytes(png_structp png, png_bytep out, size_t length)
{
    MemoryReader *reader = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (reader->count - reader->position < length)
        png_error(png, "PNG data cut short");
    memcpy(out, reader->bytes + reader->position, length);
    reader->position += length;
    // A chunk's data and CRC must lie within the bytes left.
    if ((png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_HDR && length == 8 &&
        (uint64_t)png_get_uint_32(out) + 4 > reader->count - reader->position)
        png_error(png, "PNG chunk longer than the data");
}

[[noreturn]] void ErrorExit(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings are not printed.
void Warning(png_structp, png_const_charp) {}

// One row that libpng cannot write in the target's form: palette indices
// through the table, or grey and alpha made from colour.
void StoreRow(const png_byte *in, int colourType, const uint32_t *table, PWPixMap *map, int32_t y)
{
    uint32_t *words = reinterpret_cast<uint32_t *>(map->RowAddress(y));
    const int32_t width = map->width;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int32_t x = 0; x < width; x++)
            words[x] = table[in[x]];
    } else {
        for (int32_t x = 0; x < width; x++, in += 2)
            words[x] = (uint32_t)in[1] << 24 | in[0] * 0x010101u;
    }
}

// The part that the library may jump out of.
PWErrorCode Decode(Work *work, MemoryReader *reader, bool grey, PWDecodeTarget *target)
{
    png_structp png = work->png;
    png_infop info = work->info;
    png_set_read_fn(png, reader, ReadBytes);
    png_set_user_limits(png, (png_uint_32)kPWMaxDecodedPixels, (png_uint_32)kPWMaxDecodedPixels);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if ((uint64_t)width * height > (uint64_t)kPWMaxDecodedPixels)
        return kPWErrImageTooLarge;
    work->blockLimit = BlockLimit(reader->count, width);

    // Palette images keep their palette: asked to make grey of one, libpng
    // 1.6 expands it first and the rows no longer match the table.
    const int fileColourType = png_get_color_type(png, info);
    if (grey && (fileColourType & PNG_COLOR_MASK_COLOR) && !(fileColourType & PNG_COLOR_MASK_PALETTE))
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    png_set_strip_16(png);
    png_set_packing(png);
    if (fileColourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // The colour type the rows will have, and whether libpng can write them
    // straight into the target in its byte order (blue first, alpha last).
    int colourType = fileColourType;
    if (grey && fileColourType == PNG_COLOR_TYPE_RGB)
        colourType = PNG_COLOR_TYPE_GRAY;
    else if (grey && fileColourType == PNG_COLOR_TYPE_RGB_ALPHA)
        colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    int transparent = 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_bytep alpha = nullptr;
        int count = 0;
        if (png_get_tRNS(png, info, &alpha, &count, nullptr) & PNG_INFO_tRNS)
            transparent = count;
    }
    bool direct = colourType != PNG_COLOR_TYPE_PALETTE || transparent == 0;
    if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
        png_set_bgr(png);
    } else if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (fileColourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_gray_to_rgb(png);
            png_set_bgr(png);
        } else {
            direct = false;
        }
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int rowType = png_get_color_type(png, info);

    int depth;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: depth = 8; break;
    case PNG_COLOR_TYPE_RGB: depth = 24; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: depth = 32; break;
    case PNG_COLOR_TYPE_PALETTE: depth = transparent > 0 ? 32 : 8; break;
    default: return kPWErrUnsupportedVariant;
    }
    // What libpng will write must be what the target holds.
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (direct ? rowBytes != (size_t)width * depth / 8 : rowType != colourType)
        return kPWErrUnsupportedVariant;

    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        work->table = static_cast<uint32_t *>(calloc(256, sizeof(uint32_t)));
        if (!work->table)
            return kPWErrAllocationFailed;
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &palette, &entries);
        png_bytep alpha = nullptr;
        if (transparent > 0)
            png_get_tRNS(png, info, &alpha, nullptr, nullptr);
        for (int i = 0; i < entries && i < 256; i++) {
            const uint32_t a = i < transparent ? alpha[i] : 255;
            work->table[i] = a << 24 | (uint32_t)palette[i].red << 16 | (uint32_t)palette[i].green << 8 |
                             palette[i].blue;
        }
    }

    PWErrorCode err = PWAllocateDecodeTarget(target, (int32_t)width, (int32_t)height, depth);
    if (err != kPWNoErr)
        return err;
    PWPixMap *map = target->PixMap();
    if (depth == 8 && colourType == PNG_COLOR_TYPE_PALETTE)
        PWSetPalette(map, work->table);

    if (direct) {
        // Interlaced passes refine the same target rows.
        for (int pass = 0; pass < passes; pass++) {
            for (png_uint_32 y = 0; y < height; y++)
                png_read_row(png, map->RowAddress((int32_t)y), nullptr);
        }
    } else if (passes == 1) {
        PWNoteDecodeAllocation(rowBytes);
        work->rows = static_cast<png_bytep>(malloc(rowBytes));
        if (!work->rows)
            return kPWErrAllocationFailed;
        for (png_uint_32 y = 0; y < height; y++) {
            png_read_row(png, work->rows, nullptr);
            StoreRow(work->rows, colourType, work->table, map, (int32_t)y);
        }
    } else {
        // Interlaced rows arrive in passes over the whole image.
        if ((uint64_t)rowBytes * height > SIZE_MAX / 2)
            return kPWErrImageTooLarge;
        PWNoteDecodeAllocation((uint64_t)rowBytes * height);
        work->rows = static_cast<png_bytep>(malloc(rowBytes * height));
        if (!work->rows)
            return kPWErrAllocationFailed;
        for (int pass = 0; pass < passes; pass++) {
            for (png_uint_32 y = 0; y < height; y++)
                png_read_row(png, work->rows + rowBytes * y, nullptr);
        }
        for (png_uint_32 y = 0; y < height; y++)
            StoreRow(work->rows + rowBytes * y, colourType, work->table, map, (int32_t)y);
    }
    png_read_end(png, nullptr);
    return kPWNoErr;
}

}  // namespace

PWErrorCode DecodePNGInto(const void *bytes, int32_t count, bool grey, PWDecodeTarget *target)
{
    const png_byte *data = static_cast<const png_byte *>(bytes);
    if (!data || count < 8 || png_sig_cmp(data, 0, 8) != 0)
        return kPWErrBadData;
    if (!target)
        return kPWErrParameter;

    Work work = {};
    work.blockLimit = BlockLimit((size_t)count, 0);
    MemoryReader reader = {data, (size_t)count, 0};
    work.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, ErrorExit, Warning, &work, AllocateBlock,
                                        FreeBlock);
    if (!work.png)
        return kPWErrInternal;
    work.info = png_create_info_struct(work.png);
    if (!work.info) {
        png_destroy_read_struct(&work.png, nullptr, nullptr);
        return kPWErrInternal;
    }
    // volatile: read after the jump.
    volatile PWErrorCode err = kPWErrBadData;
    if (setjmp(png_jmpbuf(work.png)) == 0)
        err = Decode(&work, &reader, grey, target);
    png_destroy_read_struct(&work.png, &work.info, nullptr);
    free(work.rows);
    free(work.table);
    return err;
}
