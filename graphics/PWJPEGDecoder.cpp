// JPEG through libjpeg's 6b interface, from a block in memory. Library errors
// end in a jump back to the decode; nothing in the jumping frames owns memory
// of its own, the decompression object is destroyed after the jump. A stream
// whose data ends before its rows do is refused, never padded into an image.
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "graphics/PWImageCodecs.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr library;  // first: the library sees only this part
    jmp_buf jump;
    bool cutShort;  // the entropy data ran out before the rows did
};

// Output at least this big is allocated only after a pass that decodes
// the whole stream at an eighth of the size: a few bytes that claim a huge
// frame are refused before their pixels exist.
const uint64_t kCheckedOutputBytes = 64u << 20;

// The whole block at once; past its end, end-of-image markers, so that the
// library stops cleanly and the decode can report the stream as cut short.
struct MemorySource {
    jpeg_source_mgr library;  // first
    const JOCTET *bytes;
    size_t count;
    bool started;
    bool overrun;  // the library asked for bytes past the block
    JOCTET marker[2];
};

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// Warnings and traces are not printed. The library pads a scan that meets a
// marker (or our end of the data) with zeros and only warns: that ends the
// decode.
void EmitMessage(j_common_ptr info, int level)
{
    ErrorManager *errors = reinterpret_cast<ErrorManager *>(info->err);
    if (level < 0 && errors->library.msg_code == JWRN_HIT_MARKER) {
        errors->cutShort = true;
        longjmp(errors->jump, 1);
    }
}

void InitSource(j_decompress_ptr info)
{
    MemorySource *source = reinterpret_cast<MemorySource *>(info->src);
    source->library.next_input_byte = nullptr;
    source->library.bytes_in_buffer = 0;
    source->started = false;
}

boolean FillInputBuffer(j_decompress_ptr info)
{
    MemorySource *source = reinterpret_cast<MemorySource *>(info->src);
    if (!source->started) {
        source->started = true;
        source->library.next_input_byte = source->bytes;
        source->library.bytes_in_buffer = source->count;
    } else {
        source->overrun = true;
        source->marker[0] = 0xFF;
        source->marker[1] = JPEG_EOI;
        source->library.next_input_byte = source->marker;
        source->library.bytes_in_buffer = 2;
    }
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long n)
{
    if (n <= 0)
        return;
    jpeg_source_mgr *source = info->src;
    while ((size_t)n > source->bytes_in_buffer) {
        n -= (long)source->bytes_in_buffer;
        FillInputBuffer(info);
    }
    source->next_input_byte += n;
    source->bytes_in_buffer -= (size_t)n;
}

void TermSource(j_decompress_ptr) {}

// Rows into the target, converted from the library's sample order.
void StoreRow(const JSAMPLE *samples, int components, PWPixMap *map, JDIMENSION y)
{
    uint8_t *row = map->RowAddress((int32_t)y);
    const int32_t width = map->width;
    switch (components) {
    case 1:
        memcpy(row, samples, (size_t)width);
        break;
    case 3:
        for (int32_t x = 0; x < width; x++, samples += 3, row += 3) {
            row[0] = samples[2];
            row[1] = samples[1];
            row[2] = samples[0];
        }
        break;
    default: {
        uint32_t *out = reinterpret_cast<uint32_t *>(row);
        for (int32_t x = 0; x < width; x++, samples += 4)
            out[x] = 0xFF000000u | (uint32_t)samples[0] << 16 | (uint32_t)samples[1] << 8 | samples[2];
        break;
    }
    }
}

void SetOutput(jpeg_decompress_struct *info, bool grey)
{
    info->quantize_colors = FALSE;
    info->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
#if defined(JCS_EXTENSIONS)
    // The library can put colour rows straight into our byte order.
    if (!grey)
        info->out_color_space = JCS_EXT_BGR;
#endif
}

// Everything between the jump target and the library's calls. The result
// of the jump is taken by the caller, which owns the decompression object.
PWErrorCode Decode(jpeg_decompress_struct *info, bool grey, PWDecodeTarget *target)
{
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return kPWErrNotThisFormat;
    if ((int64_t)info->image_width * info->image_height > kPWMaxDecodedPixels)
        return kPWErrImageTooLarge;
    SetOutput(info, grey);
    jpeg_calc_output_dimensions(info);
    if ((uint64_t)info->output_width * info->output_height * (uint64_t)info->output_components > kCheckedOutputBytes) {
        info->scale_num = 1;
        info->scale_denom = 8;
        jpeg_start_decompress(info);
        JSAMPARRAY rows = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                     info->output_width * (JDIMENSION)info->output_components, 1);
        while (info->output_scanline < info->output_height) {
            if (jpeg_read_scanlines(info, rows, 1) != 1)
                return kPWErrBadData;
        }
        jpeg_finish_decompress(info);
        if (reinterpret_cast<MemorySource *>(info->src)->overrun)
            return kPWErrBadData;
        // Again from the start, at full size.
        if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
            return kPWErrNotThisFormat;
        SetOutput(info, grey);
    }
    jpeg_start_decompress(info);
    const int components = info->output_components;
    if (components != 1 && components != 3 && components != 4)
        return kPWErrUnsupportedVariant;
    PWErrorCode err =
        PWAllocateDecodeTarget(target, (int32_t)info->output_width, (int32_t)info->output_height, components * 8);
    if (err != kPWNoErr)
        return err;
    PWPixMap *map = target->PixMap();
    const bool direct = components == 1 || (components == 3 && info->out_color_space != JCS_RGB);
    if (!direct)
        PWNoteDecodeAllocation((uint64_t)info->output_width * (uint64_t)components);
    JSAMPARRAY rows = direct ? nullptr
                             : (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                          info->output_width * (JDIMENSION)components, 1);
    while (info->output_scanline < info->output_height) {
        const JDIMENSION y = info->output_scanline;
        if (y >= (JDIMENSION)map->height)
            return kPWErrBadData;
        JSAMPROW row = direct ? map->RowAddress((int32_t)y) : rows[0];
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            return kPWErrBadData;
        if (!direct)
            StoreRow(rows[0], components, map, y);
    }
    jpeg_finish_decompress(info);
    return kPWNoErr;
}

}  // namespace

PWErrorCode DecodeJPEGInto(const void *bytes, int32_t count, bool grey, PWDecodeTarget *target)
{
    const JOCTET *data = static_cast<const JOCTET *>(bytes);
    if (!data || count < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return kPWErrNotThisFormat;
    if (!target)
        return kPWErrParameter;

    jpeg_decompress_struct info;
    ErrorManager errors;
    errors.cutShort = false;
    MemorySource source;
    memset(&source, 0, sizeof source);
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = ErrorExit;
    errors.library.emit_message = EmitMessage;
    // volatile: read after the jump.
    volatile PWErrorCode err = kPWErrInternal;
    if (setjmp(errors.jump) == 0) {
        jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
        source.library.init_source = InitSource;
        source.library.fill_input_buffer = FillInputBuffer;
        source.library.skip_input_data = SkipInputData;
        source.library.resync_to_restart = jpeg_resync_to_restart;
        source.library.term_source = TermSource;
        source.bytes = data;
        source.count = (size_t)count;
        info.src = &source.library;
        err = Decode(&info, grey, target);
    }
    jpeg_destroy_decompress(&info);
    // Whatever the library made of it, a stream that runs past its bytes is
    // cut short.
    if (errors.cutShort || (source.overrun && err != kPWErrImageTooLarge))
        return kPWErrBadData;
    return err;
}

PWErrorCode GetJPEGSize(const void *bytes, int32_t count, int32_t *width, int32_t *height)
{
    const uint8_t *data = static_cast<const uint8_t *>(bytes);
    if (!data || count < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return kPWErrNotThisFormat;
    int64_t at = 2;
    while (at + 8 < count) {
        if (data[at] != 0xFF)
            break;
        const uint8_t marker = data[at + 1];
        if (marker == 0xD9 || marker == 0xDA)
            break;
        const bool noFrame = marker == 0xC4 || marker == 0xC8 || marker == 0xCC || (marker >= 0xD0 && marker <= 0xD8);
        if (!noFrame && marker >= 0xC0 && marker <= 0xCF) {
            const int32_t h = data[at + 5] << 8 | data[at + 6];
            const int32_t w = data[at + 7] << 8 | data[at + 8];
            if (height)
                *height = h;
            if (width)
                *width = w;
            if (h != 0 && w != 0)
                return kPWNoErr;
        }
        at += (data[at + 2] << 8 | data[at + 3]) + 2;
    }
    return kPWErrBadData;
}
