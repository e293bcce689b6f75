// The GDI fallback: a BMP our reader refused, built into a bitmap by GDI once
// its header has been checked against the data.
#include <windows.h>

#include "graphics/PWBMP.h"
#include "graphics/PWImage.h"
#include "graphics/PWImageCodecs.h"

int DecodeViaGDI(const void *bytes, int32_t count, PWImage *target, PWString *dataBlock)
{
    int32_t offset = 0;
    int err = CheckBMPForGDI(bytes, count, &offset);
    if (err != kPWNoErr)
        return err;
    ReadBMPDataBlock(bytes, offset, dataBlock);
    const uint8_t *data = static_cast<const uint8_t *>(bytes);
    const BITMAPINFO *info = reinterpret_cast<const BITMAPINFO *>(data + 14);
    // The bitmap takes the format of the DC's selected bitmap: a memory DC
    // would give one bit per pixel, the screen's DC its full colour.
    HDC dc = GetDC(nullptr);
    if (!dc)
        return kPWErrBadData;
    HBITMAP bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, data + offset, info, DIB_RGB_COLORS);
    if (!bitmap) {
        err = kPWErrBadData;
    } else {
        err = target->LoadFromBitmap(reinterpret_cast<HBITMAP__ *>(bitmap), 0, nullptr);
        DeleteObject(bitmap);
    }
    ReleaseDC(nullptr, dc);
    return err;
}
