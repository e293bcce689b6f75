// The one entry that turns image bytes (a file, a URL or a block) into an
// image, the chain of our own decoders, and the checks a BMP passes before
// GDI may build a bitmap from it.
#include "graphics/PWImageCodecs.h"

#include <string.h>

#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"
#include "framework/files/PWURLReader.h"
#include "graphics/PWBMP.h"
#include "graphics/PWBlit.h"
#include "graphics/PWImage.h"

namespace {

// Decoders write into images through their pixel maps.
class PWImageTarget : public PWDecodeTarget {
public:
    explicit PWImageTarget(PWImage *image) : fImage(image) {}
    // Decoders reach the image's virtual Allocate, so a PWMemoryImage target applies its own depth
    // and size checks. They then write straight into the pixel map that PixMap returns.
    PWErrorCode Allocate(int32_t width, int32_t height, int32_t depth) override
    {
        return fImage->Allocate(width, height, depth);
    }
    PWPixMap *PixMap() override { return fImage->GetPixMap(); }

private:
    PWImage *fImage;
};

PWImageCodecSettings *gSettings = nullptr;

// p[3] is widened before the shift because a byte of 128 or more shifted 24 places as an int would
// overflow.
uint32_t ReadLE32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t ReadLE16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Reads the file whole, or the URL its path names; true when the bytes are in
// out and within the cap.
bool ReadImageFile(const PWFileSpec &file, PWString *out)
{
    // A file over the cap comes back as kPWErrTruncated and is not retried as a URL, so
    // ReadImageFile fails and DecodeImage reports kPWErrNotThisFormat.
    PWErrorCode err = ReadWholeFile(file, out, kPWMaxImageFileBytes);
    // Not every system calls a URL an illegal file name: a path with a scheme
    // is one too.
    if (err == kPWErrIllegalName || (err != kPWNoErr && err != kPWErrTruncated && FindSchemeEnd(file.Path()) > 0)) {
        // One byte more than the cap tells a resource that is too long.
        err = ReadURL(file.Path(), 0, (int64_t)kPWMaxImageFileBytes + 1, out, nullptr);
        // Ending before the requested cap+1 bytes is the normal case and counts as success. A full
        // read means the resource is too long, and it becomes a failure.
        if (err == kPWErrUnexpectedEOF)
            err = kPWNoErr;
        else if (err == kPWNoErr)
            err = kPWErrTruncated;
    }
    return err == kPWNoErr;
}

}  // namespace

PWImageCodecSettings::~PWImageCodecSettings()
{
    fLoaded = false;
    fSystemOnly = false;
}

bool PWImageCodecSettings::ReadSystemOnly()
{
    // The first decode that finds settings installed makes IsLoaded true.
    fLoaded = true;
    return fSystemOnly;
}

PWImageCodecSettings *PWImageCodecSettings::Get()
{
    return gSettings;
}

void InstallImageCodecSettings()
{
    // A second call keeps the first instance. The object goes on the shutdown list together with
    // the address of gSettings.
    if (gSettings)
        return;
    gSettings = new PWImageCodecSettings;
    PWObject::AddShutdownObject(gSettings, &gSettings);
}

int DecodeImage(const PWFileSpec *file, const void *bytes, int32_t count, bool grey, PWImage *target,
                PWString *dataBlock)
{
    int result = kPWErrUnimplemented;
    // Without installed settings, systemOnly is false and the own decoder chain runs.
    const bool systemOnly = gSettings && gSettings->ReadSystemOnly();
    if (dataBlock)
        dataBlock->Clear();
    PWString fileBytes;
    bool fileRead = false;
    // A file that reads replaces any bytes the caller passed. fileBytes owns that text until the
    // function returns, so bytes stays valid for the GDI step.
    if (file && ReadImageFile(*file, &fileBytes)) {
        bytes = fileBytes.Text();
        count = fileBytes.Length();
        fileRead = true;
    }
    const bool haveBytes = bytes && count > 0;
    if (!systemOnly && haveBytes) {
        result = DecodeImageChain(bytes, count, grey, target, dataBlock);
        if (result == kPWNoErr)
            return result;
    }
    // A named file that could not be read reports kPWErrNotThisFormat. Only caller-supplied bytes
    // can still lead to the GDI step below.
    if (file && !fileRead)
        result = kPWErrNotThisFormat;
    if (haveBytes && result != kPWNoErr) {
        // GDI gives 8 or 32 bits: a grey result is made from a temporary.
        PWImage *into = grey ? new PWMemoryImage : target;
        result = DecodeViaGDI(bytes, count, into, dataBlock);
        if (grey) {
            if (result == kPWNoErr) {
                const PWPixMap *made = into->GetPixMap();
                result = target->Allocate(made->width, made->height, 8);
                if (result == kPWNoErr)
                    target->Blit(into, nullptr, 0, 0, kPWBlitCopy, 1.0f);
            }
            // Only the temporary is released; the caller's target is never released here.
            into->Release();
        }
    }
    // A data block filled from a BMP header whose decode later failed is cleared here, as on
    // non-Windows builds, where DecodeViaGDI reads the block and then fails.
    if (result != kPWNoErr && dataBlock)
        dataBlock->Clear();
    return result;
}

int LoadImageFromFile(const PWFileSpec &file, bool grey, PWImage *target, PWString *dataBlock)
{
    return DecodeImage(&file, nullptr, 0, grey, target, dataBlock);
}

int LoadImageFromBuffer(const PWString &buffer, bool grey, PWImage *target, PWString *dataBlock)
{
    return DecodeImage(nullptr, buffer.Text(), buffer.Length(), grey, target, dataBlock);
}

int LoadImageFromMemory(const void *bytes, int32_t count, bool grey, PWImage *target, PWString *dataBlock)
{
    return DecodeImage(nullptr, bytes, count, grey, target, dataBlock);
}

int DecodeImageChain(const void *bytes, int32_t count, bool grey, PWImage *target, PWString *dataBlock)
{
    // Only the BMP decoder receives dataBlock. The JPEG and PNG results are dropped, so after two
    // failures the chain's result is the BMP decoder's.
    if (dataBlock)
        dataBlock->Clear();
    if (DecodeJPEG(bytes, count, grey, target) == kPWNoErr)
        return kPWNoErr;
    if (DecodePNG(bytes, count, grey, target) == kPWNoErr)
        return kPWNoErr;
    return DecodeBMP(bytes, count, grey, target, dataBlock);
}

int DecodeJPEG(const void *bytes, int32_t count, bool grey, PWImage *target)
{
    PWImageTarget into(target);
    return DecodeJPEGInto(bytes, count, grey, &into);
}

int DecodePNG(const void *bytes, int32_t count, bool grey, PWImage *target)
{
    PWImageTarget into(target);
    return DecodePNGInto(bytes, count, grey, &into);
}

int DecodeGIF(const void *, int32_t, bool, PWImage *)
{
    return kPWErrNotThisFormat;
}

int DecodeTIFF(const void *, int32_t, bool, PWImage *)
{
    return kPWErrNotThisFormat;
}

int CheckBMPForGDI(const void *bytes, int32_t count, int32_t *pixelOffset)
{
    const uint8_t *data = static_cast<const uint8_t *>(bytes);
    if (!data || count < 45 || data[0] != 'B' || data[1] != 'M')
        return kPWErrNotThisFormat;
    const int64_t offset = ReadLE32(data + 10);
    const uint32_t headerSize = ReadLE32(data + 14);
    int64_t width, height;
    uint32_t planes, bitCount, compression = 0, sizeImage = 0, coloursUsed = 0;
    int64_t tableEntry = 4;
    // A 12-byte core header stores 16-bit sizes, has no compression field and uses 3-byte
    // colour-table entries. The larger headers store signed 32-bit sizes and 4-byte entries.
    if (headerSize == 12) {
        width = ReadLE16(data + 18);
        height = ReadLE16(data + 20);
        planes = ReadLE16(data + 22);
        bitCount = ReadLE16(data + 24);
        tableEntry = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        width = (int32_t)ReadLE32(data + 18);
        height = (int32_t)ReadLE32(data + 22);
        planes = ReadLE16(data + 26);
        bitCount = ReadLE16(data + 28);
        compression = ReadLE32(data + 30);
        sizeImage = ReadLE32(data + 34);
        coloursUsed = ReadLE32(data + 46);
    } else {
        return kPWErrBadData;
    }
    // A negative height marks top-down rows. For example, a height of -100 gives 100 rows.
    const int64_t rows = height < 0 ? -height : height;
    // Width and rows each fit in 32 bits, so their 64-bit product cannot wrap before the
    // 50,000,000-pixel test.
    if (14 + (int64_t)headerSize > count || planes != 1 || width <= 0 || rows == 0 || width * rows > 50000000)
        return kPWErrBadData;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return kPWErrBadData;
    // What GDI reads behind the header: the colour table or the masks.
    int64_t table = 0;
    if (bitCount <= 8) {
        if (coloursUsed > (1u << bitCount))
            return kPWErrBadData;
        // Example: 8 bits with coloursUsed 0 gives 256 entries, which is 1024 bytes, or 768 bytes
        // after a core header. A coloursUsed larger than the bit count allows was already refused
        // above.
        table = (coloursUsed ? coloursUsed : 1u << bitCount) * tableEntry;
    } else if (compression == 3 && headerSize == 40) {
        table = 12;
    }
    // The pixels may not start inside the headers or past the end of the data.
    if (14 + headerSize + table > count || offset < 14 + (int64_t)headerSize || offset > count)
        return kPWErrBadData;
    // The pixel bytes: whole rows when uncompressed, the stated size for RLE.
    int64_t pixelBytes;
    if (compression == 0 || compression == 3) {
        if (compression == 3 && bitCount != 16 && bitCount != 32)
            return kPWErrBadData;
        // Each row is padded to 4 bytes. Example: width 10 at 24 bits gives (240+31)/32*4 = 32
        // bytes, so 100 rows need 3200 bytes.
        pixelBytes = (width * bitCount + 31) / 32 * 4 * rows;
    } else if ((compression == 1 && bitCount == 8) || (compression == 2 && bitCount == 4)) {
        // Run-length data is accepted only bottom-up and only with a stated size, because that
        // size is the only length available to check.
        if (height < 0 || sizeImage == 0)
            return kPWErrBadData;
        pixelBytes = sizeImage;
    } else {
        return kPWErrBadData;
    }
    // offset and pixelBytes are both 64-bit, so this sum cannot wrap.
    if (offset + pixelBytes > count)
        return kPWErrBadData;
    if (pixelOffset)
        *pixelOffset = (int32_t)offset;
    return kPWNoErr;
}

#if !defined(_WIN32)
// Header errors still come back from the checks. A header that passes still fills dataBlock, which
// DecodeImage then clears because the result is a failure.
int DecodeViaGDI(const void *bytes, int32_t count, PWImage *target, PWString *dataBlock)
{
    int32_t offset = 0;
    const int err = CheckBMPForGDI(bytes, count, &offset);
    if (err != kPWNoErr)
        return err;
    ReadBMPDataBlock(bytes, offset, dataBlock);
    return kPWErrUnimplemented;
}
#endif

bool IsImageExtension(uint32_t code)
{
    // Each listed extension is packed with ExtensionCode using the same backslash separator as
    // IsImageFile, so equal codes mean equal extensions.
    static const char *const kExtensions[] = {".bmp", ".gif", ".jpg", ".png", ".tga", ".tif", ".jpeg", ".tiff"};
    for (const char *extension : kExtensions) {
        if (code == ExtensionCode(extension, '\\'))
            return true;
    }
    return false;
}

bool IsImageFile(const PWFileSpec &file)
{
    return IsImageExtension(ExtensionCode(file.PathText(), '\\'));
}
