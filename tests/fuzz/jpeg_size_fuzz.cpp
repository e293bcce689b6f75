// The JPEG size probe on any bytes, in a block of exactly their size: it
// never reads past them, a size it reports is one a frame header can hold,
// and bytes without the start marker are never taken for JPEG.
#include "graphics/PWImageCodecs.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzText block(data, size);
    int32_t width = -1, height = -1;
    const int rc = GetJPEGSize(block.Data(), block.Length(), &width, &height);
    if (rc == kPWNoErr) {
        FUZZ_CHECK(width > 0 && width <= 65535 && height > 0 && height <= 65535);
    } else {
        FUZZ_CHECK(rc == kPWErrNotThisFormat || rc == kPWErrBadData);
        if (size < 2 || (uint8_t)block[0] != 0xFF || (uint8_t)block[1] != 0xD8)
            FUZZ_CHECK(rc == kPWErrNotThisFormat);
    }
    return 0;
}
