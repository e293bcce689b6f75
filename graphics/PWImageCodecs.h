// Encoded image bytes into pixels: JPEG and PNG through the libraries, BMP
// through our own reader, and what GDI makes of a BMP that reader refuses.
// The grey flag asks for an 8-bit grey result.
#pragma once

#include <stdint.h>

#include <atomic>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "graphics/PWDecodeTarget.h"

class PWFileSpec;
class PWImage;
class PWString;

// Files of more bytes are not decoded.
constexpr int32_t kPWMaxImageFileBytes = 3000000;

// ---- the entry for every image the system meets ----
// Decodes a native file (read whole, up to kPWMaxImageFileBytes; a name that
// cannot be a native file is read as a URL) or, without a file, count bytes.
// JPEG, then PNG, then BMP; a BMP our reader refuses is left to GDI. With
// grey the result is 8-bit grey. dataBlock (may be null) gets a BMP file's
// data block; it is emptied at the start and on failure. Errors: those of
// the last decoder tried; kPWErrNotThisFormat when the file could not be read
// (also when it is too long); kPWErrUnimplemented without file and bytes.
int DecodeImage(const PWFileSpec *file, const void *bytes, int32_t count, bool grey, PWImage *target,
                PWString *dataBlock);
int LoadImageFromFile(const PWFileSpec &file, bool grey, PWImage *target, PWString *dataBlock);
int LoadImageFromBuffer(const PWString &buffer, bool grey, PWImage *target, PWString *dataBlock);
int LoadImageFromMemory(const void *bytes, int32_t count, bool grey, PWImage *target, PWString *dataBlock);
// JPEG, then PNG (after any failure of the one before), then BMP, whose
// result is the chain's. dataBlock is emptied first.
int DecodeImageChain(const void *bytes, int32_t count, bool grey, PWImage *target, PWString *dataBlock);
// The decoders below, into an image.
int DecodeJPEG(const void *bytes, int32_t count, bool grey, PWImage *target);
int DecodePNG(const void *bytes, int32_t count, bool grey, PWImage *target);
// A BMP through GDI: depth 8 or 32. kPWErrNotThisFormat without "BM" in at
// least 45 bytes; kPWErrBadData for a header GDI must not be given (info
// header size, planes, bit count, compression, more than 50,000,000 pixels,
// colour table or pixel bytes outside the data) or when GDI builds no bitmap.
// dataBlock as for DecodeBMP. The native build has no GDI: kPWErrUnimplemented
// once the header passes.
int DecodeViaGDI(const void *bytes, int32_t count, PWImage *target, PWString *dataBlock);
// Formats that are named but never decoded: always kPWErrNotThisFormat.
int DecodeGIF(const void *bytes, int32_t count, bool grey, PWImage *target);
int DecodeTIFF(const void *bytes, int32_t count, bool grey, PWImage *target);

// The checks DecodeViaGDI makes before GDI sees the data; *pixelOffset gets
// where the pixels start.
int CheckBMPForGDI(const void *bytes, int32_t count, int32_t *pixelOffset);

// Process-wide codec options, made once by InstallImageCodecSettings (the
// file system does) and deleted with the shutdown list. Nothing sets
// systemOnly, so our own decoders always run first.
class PWImageCodecSettings : public PWObject {
public:
    PWImageCodecSettings() : fLoaded(false), fSystemOnly(false) {}
    ~PWImageCodecSettings() override;

    // Marks the option as read and returns it.
    bool ReadSystemOnly();
    bool IsLoaded() const { return fLoaded.load(); }

    // The installed settings, or null.
    static PWImageCodecSettings *Get();

private:
    // Atomic: decodes on the GUI thread and the decode worker read them at once.
    std::atomic<bool> fLoaded;
    std::atomic<bool> fSystemOnly;
};
void InstallImageCodecSettings();

// ---- the decoders into any target ----
// Each decoder: kPWErrNotThisFormat for data of another format; otherwise
// the target holds the image, or the code of the failure (a failing decoder
// may leave the target allocated with partial contents).
// JPEG: depth 8 (grey) or 24 (blue, green, red), 32 for four-component
// output. kPWErrBadData for a stream that is cut short, Huffman or
// arithmetic coded, and for arithmetic-coded scans out of order;
// kPWErrImageTooLarge over 100,000,000 pixels, kPWErrUnsupportedVariant for
// other component counts, kPWErrInternal for any other libjpeg error.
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
// IsImageExtension of the extension after the path's last backslash.
bool IsImageFile(const PWFileSpec &file);
