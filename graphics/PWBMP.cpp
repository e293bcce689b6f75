/*
 * Reads and writes BMP images held in memory. DecodeBMP checks the headers, then fills a PWImage
 * from plain bottom-up rows or, through DecodeRLE8, from an RLE8 stream. EncodeBMP writes 8-, 16-,
 * 24- or 32-bit images (32 as 24) and uses EncodeRLE8's output when it is smaller. A byte string
 * can travel in the gap between the headers and the pixel data, behind eight zero bytes and a
 * marker text. EncodeBMP writes it there, and DecodeBMP recovers it with ReadBMPDataBlock over the
 * bytes before the pixel offset.
 */
#include "graphics/PWBMP.h"

#include <string.h>

#include <vector>

#include "framework/files/PWFileStream.h"
#include "graphics/PWBlit.h"
#include "graphics/PWImage.h"

namespace {

// Decoding refuses files whose width x height exceeds this, and checks it before allocating.
const int64_t kMaxFilePixels = 50000000;
const int32_t kFileHeaderSize = 14;
const int32_t kInfoHeaderSize = 40;
const int32_t kPaletteSize = 256 * 4;
const char kMarkerText[] = "#pw aux buf#";
const int32_t kMarkerSize = 8 + 12;  // zero bytes, then the text

// Little-endian readers and writers, the byte order of the header fields.
uint16_t Get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
void Put16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

enum { kCompressNone = 0, kCompressRLE8 = 1, kCompressBitFields = 3 };

// Bit-field files are read as plain rows, so only the masks of the plain
// layouts can be taken: RGB555 and 8-bit blue, green, red. The masks follow a
// 40-byte header and sit at the same place inside the longer ones.
bool BitFieldsArePlain(const uint8_t *b, int32_t count, int bitCount)
{
    const int32_t at = kFileHeaderSize + kInfoHeaderSize;
    // The three masks take 12 bytes from byte 54; a file too short to hold them counts as not
    // plain.
    if (at + 12 > count)
        return false;
    const uint32_t red = Get32(b + at), green = Get32(b + at + 4), blue = Get32(b + at + 8);
    if (bitCount == 16)
        return red == 0x7C00 && green == 0x03E0 && blue == 0x001F;
    if (bitCount == 32)
        return red == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
    return false;
}

// File row 0 is the bottom: it lands in image row height - 1. Only width x bytes per pixel are
// copied, so the padding in the fileRowBytes stride is skipped; the caller has checked that every
// row lies within the data.
void CopyRows(const uint8_t *b, uint32_t pixelOffset, int64_t fileRowBytes, PWPixMap *map, int bitCount)
{
    const size_t rowBytes = (size_t)(bitCount / 8) * (size_t)map->width;
    for (int32_t i = 0; i < map->height; i++)
        memcpy(map->RowAddress(i), b + pixelOffset + fileRowBytes * (map->height - 1 - i), rowBytes);
}

// Releases a temporary image on every way out.
struct TempImage {
    PWMemoryImage *image = nullptr;
    ~TempImage()
    {
        if (image)
            image->Release();
    }
};

}  // namespace

// Returns 0 or an error code. kPWErrNotThisFormat means the bytes cannot be a BMP at all (null, 43
// bytes or fewer, or no 'BM' signature). dataBlock is cleared first, so it stays empty unless a
// block is found.
int DecodeBMP(const void *bytes, int32_t count, bool grey, PWImage *target, PWString *dataBlock)
{
    const uint8_t *b = (const uint8_t *)bytes;
    if (dataBlock)
        dataBlock->Clear();
    if (!b || count <= 43 || Get16(b) != 0x4D42)
        return kPWErrNotThisFormat;
    // The info header's fields run to byte 54.
    if (count < kFileHeaderSize + kInfoHeaderSize)
        return kPWErrBadData;

    // Offsets are unsigned: a negative one is far beyond the data.
    const uint32_t pixelOffset = Get32(b + 10);
    const uint32_t infoSize = Get32(b + 14);
    const int32_t width = (int32_t)Get32(b + 18), height = (int32_t)Get32(b + 22);
    const int planes = Get16(b + 26), bitCount = Get16(b + 28);
    const uint32_t compression = Get32(b + 30), coloursUsed = Get32(b + 46);
    // A side of zero leaves no pixels, only a count of empty rows to walk.
    if (pixelOffset >= (uint32_t)count || width <= 0 || height <= 0 || planes != 1 || infoSize < kInfoHeaderSize)
        return kPWErrBadData;
    // The colour table starts right after the info header, whatever size that declares: 14 + 40 =
    // 54 for the basic header.
    const int64_t tableStart = (int64_t)kFileHeaderSize + infoSize;
    if (tableStart > count)
        return kPWErrBadData;
    if ((int64_t)width * height > kMaxFilePixels)
        return kPWErrImageTooLarge;

    // A colours-used value of 0 means the full count for the depth: 256 for 8 bits, 65536 for 16
    // and 2^24 above. Requiring 256 turns away 8-bit files that declare a shorter palette, such as
    // coloursUsed 16.
    const int64_t colours = coloursUsed ? coloursUsed : bitCount < 24 ? (int64_t)1 << bitCount : (int64_t)1 << 24;
    if (colours < 256 || (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32))
        return kPWErrUnsupportedVariant;
    switch (compression) {
    case kCompressNone:
        break;
    case kCompressBitFields:
        if (!BitFieldsArePlain(b, count, bitCount))
            return kPWErrUnsupportedVariant;
        break;
    case kCompressRLE8:
        // For RLE8 the colours-used value must be 0 or 256.
        if (bitCount != 8 || colours != 256)
            return kPWErrUnsupportedVariant;
        break;
    default:
        return kPWErrUnsupportedVariant;
    }
    // The palette is always read as 256 four-byte entries, so all 1024 bytes must be present.
    if (bitCount == 8 && tableStart + kPaletteSize > count)
        return kPWErrBadData;
    // Rows are padded to four bytes: a 24-bit width of 5 gives 15 bytes, stored as 16. RLE data
    // has no fixed size, so DecodeRLE8 checks its bounds as it decodes.
    const int64_t fileRowBytes = ((int64_t)(bitCount / 8) * width + 3) & ~(int64_t)3;
    if (compression != kCompressRLE8 && pixelOffset + fileRowBytes * height > count)
        return kPWErrBadData;

    TempImage temp;
    PWImage *work = target;
    // A colour file wanted in grey decodes at its own depth into a temporary image and is copied
    // into target at the end. An 8-bit file goes straight into target and turns grey through its
    // palette.
    if (grey && bitCount != 8)
        work = temp.image = new PWMemoryImage;
    int rc = work->Allocate(width, height, bitCount);
    if (rc != 0)
        return rc;
    PWPixMap *map = work->GetPixMap();
    // Allocate may succeed with another layout, but CopyRows and DecodeRLE8 need exactly this
    // depth and size.
    if (map->depth != bitCount || map->width != width || map->height != height ||
        (!map->pixels && width > 0 && height > 0))
        return kPWErrAllocationFailed;

    if (compression == kCompressRLE8) {
        rc = DecodeRLE8(work, b + pixelOffset, count - (int32_t)pixelOffset);
        if (rc != 0)
            return rc;
    } else {
        CopyRows(b, pixelOffset, fileRowBytes, map, bitCount);
    }

    if (bitCount == 8) {
        uint32_t entries[256];
        for (int i = 0; i < 256; i++)
            entries[i] = Get32(b + tableStart + 4 * i);
        PWSetPalette(map, entries);
        if (grey)
            work->PaletteToGrey(1, nullptr);
    }
    // A missing block is no error and leaves dataBlock empty.
    ReadBMPDataBlock(b, (int32_t)pixelOffset, dataBlock);

    if (temp.image) {
        rc = target->Allocate(width, height, 8);
        if (rc != 0)
            return rc;
        // target is allocated only now, at 8 bits, and the whole temporary image is blitted into
        // it at 0, 0. temp releases the temporary image on return.
        BlitPixMap(temp.image->GetPixMap(), target->GetPixMap(), temp.image->GetBounds(), 0, 0, kPWBlitCopy, 1.0f);
    }
    return 0;
}

// Pairs are either (count, value) runs or, when count is 0, escapes: 0 ends a line, 1 ends the
// bitmap, 2 is a delta, and 3 or more start an absolute run. Pixels past w are dropped. The result
// is kPWErrBadData when the stream ends early or writes above the top row.
int DecodeRLE8(PWImage *image, const uint8_t *stream, int32_t length)
{
    PWPixMap *map = image->GetPixMap();
    if (map->depth != 8)
        return kPWErrParameter;
    const int32_t w = map->width;
    if (w <= 0 || map->height <= 0)
        return 0;
    // y counts down from the bottom row; -1 is above the top, where only the
    // end of the bitmap may follow.
    int32_t y = map->height - 1, x = 0;
    int64_t pos = 0;
    auto clearTo = [&](int32_t end) {
        if (x < end)
            memset(map->RowAddress(y) + x, 0, (size_t)(end - x));
    };
    for (;;) {
        // Filling the top row ends decoding without an end-of-bitmap pair.
        if (y == 0 && x >= w)
            return 0;
        if (pos + 2 > length)
            return kPWErrBadData;
        const int count = stream[pos], value = stream[pos + 1];
        pos += 2;
        if (count > 0) {
            if (y < 0)
                return kPWErrBadData;
            if (x < w)
                memset(map->RowAddress(y) + x, value, (size_t)(count < w - x ? count : w - x));
            // With w 10 and x 8, a run of 5 writes 2 pixels and sets x to 10.
            x = count < w - x ? x + count : w;
            continue;
        }
        switch (value) {
        case 0:  // end of line
            if (y < 0)
                return kPWErrBadData;
            clearTo(w);
            y--;
            x = 0;
            break;
        case 1:  // end of bitmap
            // Rows not yet reached keep their existing contents.
            return 0;
        case 2: {  // delta
            if (pos + 2 > length)
                return kPWErrBadData;
            const int dx = stream[pos], dy = stream[pos + 1];
            pos += 2;
            // The column is kept while moving up, and each row is zeroed from x to its end before
            // it is left. Then dx pixels are zeroed: with x 4 and dx 3, pixels 4 to 6 are cleared
            // and x becomes 7.
            for (int i = 0; i < dy; i++) {
                if (y < 0)
                    return kPWErrBadData;
                clearTo(w);
                y--;
            }
            if (dx > 0) {
                if (y < 0)
                    return kPWErrBadData;
                const int32_t end = dx < w - x ? x + dx : w;
                clearTo(end);
                x = end;
            }
            break;
        }
        default:  // absolute run, padded to an even length
            if (pos + value > length || y < 0)
                return kPWErrBadData;
            if (x < w)
                memcpy(map->RowAddress(y) + x, stream + pos, (size_t)(value < w - x ? value : w - x));
            x = value < w - x ? x + value : w;
            // Five literal bytes advance pos by 6.
            pos += value + (value & 1);
            break;
        }
    }
}

// Only the first marker counts: a bad length after it gives false with no further search. A null
// out only tests for a valid block.
bool ReadBMPDataBlock(const void *bytes, int32_t count, PWString *out)
{
    const uint8_t *b = (const uint8_t *)bytes;
    if (out)
        out->Clear();
    if (!b)
        return false;
    static const uint8_t kZeros[8] = {};
    for (int64_t i = 0; i + kMarkerSize <= count; i++) {
        // The '#' test rejects most positions before the two comparisons.
        if (b[i + 8] != '#' || memcmp(b + i + 8, kMarkerText, 12) != 0 || memcmp(b + i, kZeros, 8) != 0)
            continue;
        const int64_t lengthAt = i + kMarkerSize;
        if (lengthAt + 4 > count)
            return false;
        const int32_t length = (int32_t)Get32(b + lengthAt);
        if (length <= 0 || lengthAt + 4 + length > count)
            return false;
        if (!out)
            return true;
        out->Set((const char *)b + lengthAt + 4, length);
        return out->Length() == length;
    }
    return false;
}

// Appends to out without clearing it. Each row ends with end-of-line, and the top row with
// end-of-bitmap.
void EncodeRLE8(const PWImage *image, int32_t width, PWString *out)
{
    const PWPixMap *map = image->GetPixMap();
    if (map->depth != 8 || map->height <= 0 || width <= 0)
        return;
    if (width > map->width)
        width = map->width;
    // Worst case: a (1, value) pair per byte, then the row's end.
    std::vector<uint8_t> buffer((size_t)width * 2 + 2);
    auto runLength = [width](const uint8_t *p, int32_t i, int32_t limit) {
        int32_t n = 1;
        while (i + n < width && n < limit && p[i + n] == p[i])
            n++;
        return n;
    };
    for (int32_t y = map->height - 1; y >= 0; y--) {
        const uint8_t *p = map->RowAddress(y);
        uint8_t *o = buffer.data();
        int32_t i = 0;
        while (i < width) {
            const int32_t run = runLength(p, i, 255);
            // Three or more equal bytes become one encoded pair of at most 255.
            if (run >= 3) {
                *o++ = (uint8_t)run;
                *o++ = p[i];
                i += run;
                continue;
            }
            int32_t j = i + 1;
            // Literal bytes are gathered until a run of three begins or 254 are taken.
            while (j < width && j - i < 254 && runLength(p, j, 3) < 3)
                j++;
            // An absolute run needs at least 3 bytes, because 0 followed by 0, 1 or 2 is an
            // escape. Five bytes with more of the row left grow to 6, and 5 at the row's end
            // shrink to 4. Three at the end become 2, which goes out as single-byte runs.
            int32_t n = j - i;
            // Even absolute runs need no pad byte.
            if (n >= 3 && (n & 1))
                n += (j < width && n < 254) ? 1 : -1;
            if (n >= 3) {
                *o++ = 0;
                *o++ = (uint8_t)n;
                memcpy(o, p + i, (size_t)n);
                o += n;
            } else {
                for (int32_t k = 0; k < n; k++) {
                    *o++ = 1;
                    *o++ = p[i + k];
                }
            }
            i += n;
        }
        *o++ = 0;
        *o++ = y == 0 ? 1 : 0;
        out->Append((const char *)buffer.data(), (int)(o - buffer.data()));
    }
}

// Rows are written bottom-up with a positive height, and 32-bit pixels lose their fourth byte.
int EncodeBMP(const PWImage *image, const PWString *dataBlock, bool allowRLE, PWString *out)
{
    const PWPixMap *map = image->GetPixMap();
    if (map->width <= 0 || map->height <= 0 || !map->pixels)
        return kPWErrBadState;
    if (map->depth != 8 && map->depth != 16 && map->depth != 24 && map->depth != 32)
        return kPWErrUnsupportedMode;
    const int bitCount = map->depth == 32 ? 24 : map->depth;
    const int bytesPerPixel = bitCount / 8;

    // Drop the right-hand columns that keep rows from whole words; an image
    // too narrow to keep any is written whole with padded rows instead.
    int32_t width = map->width;
    // At 24 bits, width 7 gives row sizes of 21, 18 and 15 bytes, which all fail, so width becomes
    // 4. An 8-bit width of 3 falls to 0 and is written whole with one pad byte per row.
    while (width > 0 && (int64_t)width * bytesPerPixel % 4 != 0)
        width--;
    if (width == 0)
        width = map->width;
    const int64_t rowBytes = ((int64_t)width * bytesPerPixel + 3) & ~(int64_t)3;
    const int64_t rawBytes = rowBytes * map->height;

    PWString rle;
    if (map->depth == 8 && allowRLE) {
        EncodeRLE8(image, width, &rle);
        // Against 1000 raw bytes, an RLE length of 949 is kept and 950 is dropped.
        if ((int64_t)rle.Length() * 100 >= rawBytes * 95)
            rle.Clear();
    }
    const bool useRLE = !rle.IsEmpty();
    const int64_t pixelBytes = useRLE ? rle.Length() : rawBytes;
    const int32_t blockLength = dataBlock ? dataBlock->Length() : 0;

    int64_t offset = kFileHeaderSize + kInfoHeaderSize + (map->depth == 8 ? kPaletteSize : 0);
    if (blockLength > 0)
        offset += kMarkerSize + 4 + blockLength;
    // Always adds between 1 and 16: an 8-bit file without a block goes from 1078 to 1088, and an
    // aligned 64 becomes 80.
    offset += 16 - offset % 16;
    const int64_t total = offset + pixelBytes;
    if (total > INT32_MAX)
        return kPWErrTooBig;

    uint8_t *o = (uint8_t *)out->GetBuffer((int)total);
    if (!o)
        return kPWErrAllocationFailed;
    // Zeroing leaves colours used at 0, which DecodeBMP reads as 256, and gives the block marker
    // its eight zero bytes.
    memset(o, 0, (size_t)offset);
    o[0] = 'B';
    o[1] = 'M';
    Put32(o + 2, (uint32_t)total);
    Put32(o + 10, (uint32_t)offset);
    uint8_t *info = o + kFileHeaderSize;
    Put32(info, kInfoHeaderSize);
    Put32(info + 4, (uint32_t)width);
    Put32(info + 8, (uint32_t)map->height);
    Put16(info + 12, 1);
    Put16(info + 14, (uint32_t)bitCount);
    Put32(info + 16, useRLE ? kCompressRLE8 : kCompressNone);
    Put32(info + 20, (uint32_t)pixelBytes);
    Put32(info + 24, 3780);
    Put32(info + 28, 3780);
    uint8_t *p = info + kInfoHeaderSize;
    if (map->depth == 8) {
        uint32_t colours[256];
        PWGetPalette(map, colours);
        for (int i = 0; i < 256; i++, p += 4)
            Put32(p, colours[i]);
    }
    if (blockLength > 0) {
        // The marker text goes at p + 8, the length at p + 20 and the data at p + 24, all before
        // the pixel offset, where DecodeBMP searches.
        memcpy(p + 8, kMarkerText, 12);
        Put32(p + kMarkerSize, (uint32_t)blockLength);
        memcpy(p + kMarkerSize + 4, dataBlock->Text(), (size_t)blockLength);
    }

    p = o + offset;
    if (useRLE) {
        memcpy(p, rle.Text(), (size_t)rle.Length());
        return 0;
    }
    for (int32_t y = map->height - 1; y >= 0; y--, p += rowBytes) {
        const uint8_t *row = map->RowAddress(y);
        if (map->depth == 32) {
            for (int32_t x = 0; x < width; x++) {
                p[3 * x] = row[4 * x];
                p[3 * x + 1] = row[4 * x + 1];
                p[3 * x + 2] = row[4 * x + 2];
            }
        } else {
            memcpy(p, row, (size_t)width * bytesPerPixel);
        }
        memset(p + (size_t)width * bytesPerPixel, 0, (size_t)(rowBytes - (int64_t)width * bytesPerPixel));
    }
    return 0;
}

// Encodes with RLE allowed and returns the first error code from encoding or writing.
int SaveBMPFile(const PWImage *image, const PWString *dataBlock, const PWFileSpec &spec)
{
    PWString bytes;
    const int rc = EncodeBMP(image, dataBlock, true, &bytes);
    if (rc != 0)
        return rc;
    // The whole-file write replaces the old file only once the new one is complete.
    return WriteWholeFile(spec, bytes.Text(), bytes.Length());
}
