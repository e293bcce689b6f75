// JPEG through libjpeg's 6b interface, from a block in memory. Library errors
// end in a jump back to the decode; nothing in the jumping frames owns memory
// of its own, the decompression object is destroyed after the jump. A stream
// whose data ends before its rows do is refused, never padded into an image,
// whether Huffman or arithmetic coded.
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "graphics/PWImageCodecs.h"

namespace {

// What a decode keeps beside the decompression object; the library's methods
// reach it through the error manager, which comes first.
struct Session {
    jpeg_error_mgr library;  // first: the library sees only this part
    jmp_buf jump;
    bool badData;  // the data ran out before the rows did, or makes no sense
    jpeg_memory_mgr memory;  // the library's own allocators, which ours call
};

Session *SessionOf(j_common_ptr info)
{
    return reinterpret_cast<Session *>(info->err);
}

// An arithmetic-coded scan that wants more zeros than this past its data,
// and a byte more for every kPaddingBlocks blocks of the image, is cut short.
// Valid endings want a few; where an image ends in plain colour, the coder at
// its longest odds still spends a zero byte on every hundred thousand blocks
// or so (50 bytes where 10000 x 10000 pixels of three full-size components
// end in black).
const size_t kPaddingBytes = 64;
const uint64_t kPaddingBlocks = 65536;

// Coefficient strips of a multi-scan image are at most this big.
const size_t kStripBytes = 1u << 20;

// The library's allocations, told to the decode watcher on their way.
void *AllocSmall(j_common_ptr info, int pool, size_t size)
{
    PWNoteDecodeAllocation(size);
    return SessionOf(info)->memory.alloc_small(info, pool, size);
}

void *AllocLarge(j_common_ptr info, int pool, size_t size)
{
    PWNoteDecodeAllocation(size);
    return SessionOf(info)->memory.alloc_large(info, pool, size);
}

JSAMPARRAY AllocSampleRows(j_common_ptr info, int pool, JDIMENSION samplesPerRow, JDIMENSION rows)
{
    PWNoteDecodeAllocation((uint64_t)samplesPerRow * rows * sizeof(JSAMPLE));
    return SessionOf(info)->memory.alloc_sarray(info, pool, samplesPerRow, rows);
}

JBLOCKARRAY AllocBlockRows(j_common_ptr info, int pool, JDIMENSION blocksPerRow, JDIMENSION rows)
{
    PWNoteDecodeAllocation((uint64_t)blocksPerRow * rows * sizeof(JBLOCK));
    return SessionOf(info)->memory.alloc_barray(info, pool, blocksPerRow, rows);
}

// The coefficients of a multi-scan image, which the library would allocate
// whole before the first scan: here in strips, each made (zeroed) when the
// decoder first reaches one of its rows, so that a stream that ends early
// never pays for the rows it claims.
struct BlockArray {
    JDIMENSION blocksPerRow;
    JDIMENSION rows;
    JDIMENSION maxAccess;
    JDIMENSION stripRows;
    JBLOCKROW *row;  // null until its strip is made
};

jvirt_barray_ptr RequestBlockArray(j_common_ptr info, int pool, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                                   JDIMENSION maxAccess)
{
    if (pool != JPOOL_IMAGE)
        ERREXIT1(info, JERR_BAD_POOL_ID, pool);
    BlockArray *array = static_cast<BlockArray *>((*info->mem->alloc_small)(info, pool, sizeof(BlockArray)));
    const size_t rowBytes = (size_t)blocksPerRow * sizeof(JBLOCK);
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    array->maxAccess = maxAccess;
    array->stripRows = rowBytes >= kStripBytes ? 1 : (JDIMENSION)(kStripBytes / rowBytes);
    const size_t table = (size_t)rows * sizeof(JBLOCKROW);
    array->row = static_cast<JBLOCKROW *>((*info->mem->alloc_large)(info, pool, table));
    memset(array->row, 0, table);
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

JBLOCKARRAY AccessBlockArray(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count, boolean)
{
    BlockArray *array = reinterpret_cast<BlockArray *>(handle);
    if (start > array->rows || count > array->rows - start || count > array->maxAccess)
        ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    const size_t rowBytes = (size_t)array->blocksPerRow * sizeof(JBLOCK);
    for (JDIMENSION y = start; y < start + count; y++) {
        if (array->row[y])
            continue;
        const JDIMENSION first = y - y % array->stripRows;
        const JDIMENSION n = array->rows - first < array->stripRows ? array->rows - first : array->stripRows;
        JBLOCKARRAY strip = (*info->mem->alloc_barray)(info, JPOOL_IMAGE, array->blocksPerRow, n);
        for (JDIMENSION i = 0; i < n; i++) {
            memset(strip[i], 0, rowBytes);
            array->row[first + i] = strip[i];
        }
    }
    return array->row + start;
}

void InstallMemory(j_common_ptr info)
{
    jpeg_memory_mgr *memory = info->mem;
    SessionOf(info)->memory = *memory;
    memory->alloc_small = AllocSmall;
    memory->alloc_large = AllocLarge;
    memory->alloc_sarray = AllocSampleRows;
    memory->alloc_barray = AllocBlockRows;
    memory->request_virt_barray = RequestBlockArray;
    memory->access_virt_barray = AccessBlockArray;
}

// Output at least this big is allocated only after a pass that decodes
// the whole stream at an eighth of the size: a few bytes that claim a huge
// frame are refused before their pixels exist.
const uint64_t kCheckedOutputBytes = 64u << 20;

// The block in pieces that end where a marker starts, so that the source
// sees the decoder reach the end of a scan's data; past the block, end-of-
// image markers, so that the library stops cleanly and the decode can report
// the stream as cut short.
struct MemorySource {
    jpeg_source_mgr library;  // first
    const JOCTET *bytes;
    size_t count;
    size_t handed;  // bytes given to the library so far
    bool scanning;  // past the header: scans are being decoded
    bool overrun;   // the library asked for bytes past the block
    size_t padding; // zeros given to the scan being decoded
    JOCTET zero;
    JOCTET marker[2];
};

[[noreturn]] void RefuseData(j_common_ptr info)
{
    Session *session = SessionOf(info);
    session->badData = true;
    longjmp(session->jump, 1);
}

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    longjmp(SessionOf(info)->jump, 1);
}

// Warnings and traces are not printed. The Huffman decoder pads a scan that
// meets a marker (or our end of the data) with zeros and only warns; the
// arithmetic decoder skips the rest of a scan whose data decodes to nonsense,
// as data cut short and padded does. Either ends the decode. So does an
// arithmetic-coded scan out of order: a DC refinement scan with no scan
// before it would decode a claimed frame out of zeros unchecked (below).
void EmitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    const int code = info->err->msg_code;
    const bool arithmetic = reinterpret_cast<j_decompress_ptr>(info)->arith_code;
    if (code == JWRN_HIT_MARKER || code == JWRN_ARITH_BAD_CODE || (arithmetic && code == JWRN_BOGUS_PROGRESSION))
        RefuseData(info);
}

// The zeros an arithmetic-coded scan of this image may want past its data.
size_t PaddingAllowed(j_decompress_ptr info)
{
    uint64_t blocks = 0;
    for (int ci = 0; ci < info->num_components; ci++)
        blocks += (uint64_t)info->comp_info[ci].width_in_blocks * info->comp_info[ci].height_in_blocks;
    return kPaddingBytes + (size_t)(blocks / kPaddingBlocks);
}

// Where the piece that starts at from ends: at the next marker other than
// a restart marker, which stays inside a scan's data.
size_t PieceEnd(const JOCTET *bytes, size_t count, size_t from)
{
    for (size_t at = from + 1; at + 1 < count; at++) {
        if (bytes[at] != 0xFF)
            continue;
        const JOCTET code = bytes[at + 1];
        if (code != 0 && code != 0xFF && (code < JPEG_RST0 || code > JPEG_RST0 + 7))
            return at;
    }
    return count;
}

void InitSource(j_decompress_ptr info)
{
    MemorySource *source = reinterpret_cast<MemorySource *>(info->src);
    source->library.next_input_byte = nullptr;
    source->library.bytes_in_buffer = 0;
    source->handed = 0;
    source->scanning = false;
    source->padding = 0;
}

boolean FillInputBuffer(j_decompress_ptr info)
{
    MemorySource *source = reinterpret_cast<MemorySource *>(info->src);
    // Arithmetic decoding runs into the marker behind a scan's data as a
    // matter of course: the encoder leaves out the zero bytes that end its
    // data, and the decoder takes zeros for them. Here it is given those
    // zeros one at a time and counted. Valid scans want a few; a scan cut
    // short wants them for the rows it has lost, and is stopped once it has
    // had more than a valid ending needs, before it decodes a claimed frame
    // out of zeros. A DC refinement scan is the exception: it codes one bit
    // a block at even odds, so plain colour at its end leaves out a zero byte
    // for every eight blocks, and the scan before it has already paid for
    // those blocks.
    if (source->handed > 0 && source->scanning && info->arith_code &&
        info->input_iMCU_row < info->total_iMCU_rows) {
        const bool refiningDC = info->progressive_mode && info->Ss == 0 && info->Ah != 0;
        if (!refiningDC && ++source->padding > PaddingAllowed(info))
            RefuseData(reinterpret_cast<j_common_ptr>(info));
        source->zero = 0;
        source->library.next_input_byte = &source->zero;
        source->library.bytes_in_buffer = 1;
        return TRUE;
    }
    source->padding = 0;
    if (source->handed < source->count) {
        const size_t end = PieceEnd(source->bytes, source->count, source->handed);
        source->library.next_input_byte = source->bytes + source->handed;
        source->library.bytes_in_buffer = end - source->handed;
        source->handed = end;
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

// The header up to the first scan; what the source hands out after it is
// scan data or the markers between scans.
bool ReadHeader(jpeg_decompress_struct *info)
{
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return false;
    reinterpret_cast<MemorySource *>(info->src)->scanning = true;
    return true;
}

// Everything between the jump target and the library's calls. The result
// of the jump is taken by the caller, which owns the decompression object.
PWErrorCode Decode(jpeg_decompress_struct *info, bool grey, PWDecodeTarget *target)
{
    if (!ReadHeader(info))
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
        if (!ReadHeader(info))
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
    Session session;
    session.badData = false;
    MemorySource source;
    memset(&source, 0, sizeof source);
    info.err = jpeg_std_error(&session.library);
    session.library.error_exit = ErrorExit;
    session.library.emit_message = EmitMessage;
    // volatile: read after the jump.
    volatile PWErrorCode err = kPWErrInternal;
    if (setjmp(session.jump) == 0) {
        jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
        InstallMemory(reinterpret_cast<j_common_ptr>(&info));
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
    if (session.badData || (source.overrun && err != kPWErrImageTooLarge))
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
