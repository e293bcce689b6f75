// Encoded image bytes into pixels: JPEG and PNG through the libraries, BMP
// through our own reader, and what GDI makes of a BMP that reader refuses.
// The grey flag asks for an 8-bit grey result.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWDecodeTarget.h"

// Files of more bytes are not decoded.
constexpr int32_t kPWMaxImageFileBytes = 3000000;

// Each decoder: kPWErrNotThisFormat for data of another format; otherwise
// the target holds the image, or the code of the failure (a failing decoder
// may leave the target allocated with partial contents).
// JPEG: depth 8 (grey) or 24 (blue, green, red), 32 for four-component
// output. kPWErrBadData for a stream that is cut short, kPWErrImageTooLarge
// over 100,000,000 pixels, kPWErrUnsupportedVariant for other component
// counts, kPWErrInternal for any other libjpeg error.
PWErrorCode DecodeJPEGInto(const void *bytes, int32_t count, bool grey, PWDecodeTarget *target);
// PNG: depth 8 for grey and for a palette without transparency, 24 for RGB,
// 32 for alpha and for a palette with transparency; 16-bit samples are cut to
// 8 and grey of 1, 2 or 4 bits widened to 8. kPWErrBadData for a missing
// signature or any libpng error (a stream cut short included),
// kPWErrImageTooLarge over 100,000,000 pixels, kPWErrInternal when libpng
// cannot be set up.
PWErrorCode DecodePNGInto(const void *bytes, int32_t count, bool grey, PWDecodeTarget *target);

// The size in the first frame header of a JPEG stream, without decoding it.
// kPWErrNotThisFormat without the start marker, kPWErrBadData without a frame
// header of non-zero size.
PWErrorCode GetJPEGSize(const void *bytes, int32_t count, int32_t *width, int32_t *height);

// For an extension code as ExtensionCode packs it: bmp, gif, jpg, png, tga,
// tif, jpeg and tiff.
bool IsImageExtension(uint32_t code);
