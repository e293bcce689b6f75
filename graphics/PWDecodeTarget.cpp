#include "graphics/PWDecodeTarget.h"

PWErrorCode PWPixMapTarget::Allocate(int32_t width, int32_t height, int32_t depth)
{
    if ((int64_t)width * height > kPWMaxDecodedPixels)
        return kPWErrImageTooLarge;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return kPWErrUnsupportedMode;
    void *extra = nullptr;
    PWPixMap *map = NewPixMap(width, height, depth, depth == 8 ? &extra : nullptr, (int32_t)sizeof(PWPalette));
    if (!map)
        return kPWErrAllocationFailed;
    if (extra) {
        map->palette = static_cast<PWPalette *>(extra);
        map->palette->stamp = 0;
        PWSyncPalette(map, &PWDefaultPalette);
    }
    DisposePixMap(fMap);
    fMap = map;
    return kPWNoErr;
}
