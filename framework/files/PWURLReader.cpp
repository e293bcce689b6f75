// The platform-neutral part of URL reading: the range checks, and the native
// build's ReadURL (no URL moniker there).
#include "framework/files/PWURLReader.h"

#include <string.h>

#include "framework/core/PWTextHelpers.h"

// The limit is left unset on both errors. Example: offset 100 and length 50 give 150, while offset
// 2^31 - 10 with length 10 sums to exactly 2^31 and is too big.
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

PWErrorCode PWErrorFromHTTPStatus(uint32_t status)
{
    if (status >= 200 && status < 300)
        return kPWNoErr;
    if (status == 404 || status == 410)
        return kPWErrFileNotFound;
    if (status == 401 || status == 403)
        return kPWErrAccessDenied;
    return kPWErrFailed;
}

namespace {

// The value of a header line when it is named name (any case), else null;
// *valueLength is set to its length without surrounding blanks.
const char *HeaderValue(const char *line, int lineLength, const char *name, int *valueLength)
{
    // The byte right after the name must be the colon, so "Content-Lengthy: 5" does not match
    // Content-Length. Trailing CR is trimmed too, so CRLF lines work.
    const int nameLength = (int)strlen(name);
    if (lineLength <= nameLength || line[nameLength] != ':' ||
        PWCompareText(line, nameLength, name, nameLength, false) != 0)
        return nullptr;
    int start = nameLength + 1, end = lineLength;
    while (start < end && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r'))
        --end;
    *valueLength = end - start;
    return line + start;
}

}  // namespace

// Lines are split on LF alone. Repeated Content-Length lines must agree: "12" twice gives 12, but
// "12" then "13" gives -1. Any Content-Encoding but identity gives -1 wherever it appears.
int64_t PWHTTPContentLength(const char *headers, int length)
{
    if (!headers)
        return -1;
    if (length < 0)
        length = (int)strlen(headers);
    int64_t announced = -1;
    for (int at = 0; at < length;) {
        const char *newline = static_cast<const char *>(memchr(headers + at, '\n', (size_t)(length - at)));
        const int end = newline ? (int)(newline - headers) : length;
        const char *line = headers + at;
        int n = 0;
        if (const char *value = HeaderValue(line, end - at, "Content-Length", &n)) {
            int64_t number = 0;
            for (int i = 0; i < n; ++i) {
                // Checked before multiplying: a number above (INT64_MAX - 9) / 10 could overflow
                // with the next digit.
                if (value[i] < '0' || value[i] > '9' || number > (INT64_MAX - 9) / 10)
                    return -1;
                number = number * 10 + (value[i] - '0');
            }
            // An empty value, after trimming, gives -1.
            if (n == 0 || (announced >= 0 && announced != number))
                return -1;
            announced = number;
        } else if ((value = HeaderValue(line, end - at, "Content-Encoding", &n)) != nullptr) {
            if (PWCompareText(value, n, "identity", 8, false) != 0)
                return -1;
        }
        at = end + 1;
    }
    return announced;
}

#if !defined(_WIN32)
// The range checks come first, so a bad offset or size is reported the same way as in the Windows
// build.
PWErrorCode ReadURL(const PWString &url, int64_t offset, int64_t length, PWString *out,
                    const volatile uint8_t *cancel)
{
    int32_t limit;
    const PWErrorCode err = PWURLReadLimit(offset, length, &limit);
    return err != kPWNoErr ? err : kPWErrUnimplemented;
}
#endif
