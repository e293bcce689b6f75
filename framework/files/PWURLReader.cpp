// The platform-neutral part of URL reading: the range checks, and the native
// build's ReadURL (no URL moniker there).
#include "framework/files/PWURLReader.h"

PWErrorCode PWURLReadLimit(int64_t offset, int64_t length, int32_t *limit)
{
    if (offset < 0)
        return kPWErrIllegalSeek;
    if (length < 0) {
        *limit = -1;
        return kPWNoErr;
    }
    // Both are below 2^63 here, so the sum cannot wrap.
    if (offset + length >= ((int64_t)1 << 31))
        return kPWErrTooBig;
    *limit = (int32_t)(offset + length);
    return kPWNoErr;
}

#if !defined(_WIN32)
PWErrorCode ReadURL(const PWString &url, int64_t offset, int64_t length, PWString *out,
                    const volatile uint8_t *cancel)
{
    int32_t limit;
    const PWErrorCode err = PWURLReadLimit(offset, length, &limit);
    return err != kPWNoErr ? err : kPWErrUnimplemented;
}
#endif
