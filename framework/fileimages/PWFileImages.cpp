/*
 * Supplies the image hooks that decode a file's bytes into a new memory image, size its pixels,
 * copy one image into another and set up the codecs; installing sets the codec settings before the
 * table is registered.
 */
#include "framework/fileimages/PWFileImages.h"

#include "framework/files/PWFileSystem.h"
#include "graphics/PWImage.h"
#include "graphics/PWImageCodecs.h"

static PWErrorCode Decode(const PWString &bytes, bool grey, PWImage **outImage, PWString *extra)
{
    PWMemoryImage *image = new PWMemoryImage;
    const PWErrorCode err = LoadImageFromBuffer(bytes, grey, image, extra);
    if (err != kPWNoErr) {
        image->Release();
        *outImage = nullptr;
        return err;
    }
    *outImage = image;
    return kPWNoErr;
}

static PWRefCounted *AsRefCounted(PWImage *image) { return image; }

static int64_t PixelBytes(const PWImage *image)
{
    // Row bytes times the bounds' height, widened to 64 bits before multiplying.
    return (int64_t)image->GetRowBytes() * (image->GetBounds()->bottom - image->GetBounds()->top);
}

static PWErrorCode CopyInto(const PWImage *source, PWImage *target) { return target->CopyFrom(source); }

static const PWImageHooks kHooks = {Decode, AsRefCounted, PixelBytes, CopyInto, InstallImageCodecSettings};

void PWInstallFileSystemImages()
{
    InstallImageCodecSettings();
    PWInstallImageHooks(&kHooks);
}
