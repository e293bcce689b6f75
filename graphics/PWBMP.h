// Windows BMP files: the reader for uncompressed, bit-field and RLE8 files of
// 8, 16, 24 and 32 bits (bottom-up, at least 256 colours), the writer, and
// the tagged data block that may sit between the headers and the pixels:
//   8 zero bytes, "#pw aux buf#", int32 little-endian length n, n bytes.
// Files the reader refuses with kPWErrBadData or kPWErrUnsupportedVariant
// are left to the system's own decoder.
#pragma once

#include <stdint.h>

#include "framework/core/PWString.h"

class PWImage;
class PWFileSpec;

// Decodes count bytes into target at the file's bit count; with grey, into
// an 8-bit image of luma values under the grey ramp. dataBlock (may be null)
// gets the data block, or is emptied. Errors:
//   kPWErrNotThisFormat      fewer than 44 bytes, or no "BM"
//   kPWErrBadData            offsets, headers, palette or rows outside the data,
//                            sizes of zero or less, planes not 1, a broken RLE8 stream
//   kPWErrUnsupportedVariant fewer than 256 colours, bit counts other than 8,
//                            16, 24, 32, other compressions or bit-field masks
//   kPWErrImageTooLarge      more than 50,000,000 pixels
// or the allocation's error.
int DecodeBMP(const void *bytes, int32_t count, bool grey, PWImage *target, PWString *dataBlock);

// Expands an RLE8 stream into an 8-bit image, from the bottom row up.
// kPWErrBadData when the stream ends early or would write above the top row;
// kPWErrParameter for another depth.
int DecodeRLE8(PWImage *image, const uint8_t *stream, int32_t length);

// Looks for the data block in the first count bytes; out (may be null) gets
// its data, or is emptied. True when a block was taken.
bool ReadBMPDataBlock(const void *bytes, int32_t count, PWString *out);

// Writes the image as a BMP file into out (32 bits as 24; 8-bit images
// RLE8-compressed when allowRLE and it saves 5%), with the data block when it
// is not empty. The written width drops the right-hand columns that keep rows
// from being whole 4-byte words, unless that would leave none. Errors:
// kPWErrBadState (no pixels), kPWErrUnsupportedMode (other depths),
// kPWErrTooBig (a file over 2 GB).
int EncodeBMP(const PWImage *image, const PWString *dataBlock, bool allowRLE, PWString *out);

// Appends the RLE8 stream of the first width columns of an 8-bit image.
void EncodeRLE8(const PWImage *image, int32_t width, PWString *out);

// EncodeBMP with RLE8 allowed, written so that the old file stays whole
// until the new one is complete.
int SaveBMPFile(const PWImage *image, const PWString *dataBlock, const PWFileSpec &spec);
