/*
 * Connects the file system's image loading to the image codecs. A table of hooks decodes bytes
 * into a memory image, gives its reference-counted base, measures and copies pixels, and installs
 * codec settings. PWInstallFileSystemImages installs the settings, registers the table, then sets
 * a texture loader that can defer background loads.
 */
#include "graphics/PWFileImages.h"

#include "framework/files/PWFileSystem.h"
#include "graphics/PWImage.h"
#include "graphics/PWImageCodecs.h"
#include "graphics/PWRenderer.h"

static PWErrorCode Decode(const PWString &bytes, bool grey, PWImage **outImage, PWString *extra)
{
    // On a failed decode the new image is released and *outImage set to null, so the caller gets
    // either a decoded image or nothing.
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
    // Row bytes times the row count from the bounds; the cast before multiplying makes the product
    // 64-bit.
    return (int64_t)image->GetRowBytes() * (image->GetBounds()->bottom - image->GetBounds()->top);
}

static PWErrorCode CopyInto(const PWImage *source, PWImage *target) { return target->CopyFrom(source); }

static const PWImageHooks kHooks = {Decode, AsRefCounted, PixelBytes, CopyInto, InstallImageCodecSettings};

// Texture files: a background texture waits for the prefetch workers rather
// than stalling the frame on a read.
static int LoadTextureThroughPath(const PWPath &path, bool background, PWImage **out)
{
    if (background) {
        const PWErrorCode state = path.Prefetch(kPWPrefetchImage);
        if (state == kPWErrPending)
            return kPWErrPending;
    }
    return path.LoadImage(false, out, nullptr);
}

void PWInstallFileSystemImages()
{
    InstallImageCodecSettings();
    PWInstallImageHooks(&kHooks);
    PWSetTextureImageLoader(LoadTextureThroughPath);
}
