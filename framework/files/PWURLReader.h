// Reading a byte range of a resource named by a URL: a blocking download that
// stops as soon as the range is complete and ends early when the caller's
// cancel flag is set (the file system's stopping flag).
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

// The bytes of the range go to out (replacing it): length -1 reads to the end.
// Errors: kPWErrIllegalSeek (negative offset), kPWErrTooBig (offset + length
// not below 2^31, or a whole read past the largest resource the file system
// reads whole, kPWLargestWholeRead bytes as delivered, that is decoded),
// kPWErrUserAborted (cancelled), kPWErrFailed (the download failed or was cut
// short, a redirect loop, a redirect away from HTTP), an HTTP status outside
// 2xx as PWErrorFromHTTPStatus maps it (the server's page is never taken for
// the resource), kPWErrInternal (the delivered bytes could not be read),
// kPWErrPending (the download ended without a final status); out is left
// untouched on all of these. A resource shorter than offset + length gives
// the bytes from the offset and kPWErrUnexpectedEOF. A URL without a scheme
// is fetched over HTTP. The native build has no downloader:
// kPWErrUnimplemented after the range checks.
PWErrorCode ReadURL(const PWString &url, int64_t offset, int64_t length, PWString *out,
                    const volatile uint8_t *cancel);

// The number of bytes a read must download from the start: -1 (everything)
// for a negative length; kPWErrIllegalSeek or kPWErrTooBig as for ReadURL.
PWErrorCode PWURLReadLimit(int64_t offset, int64_t length, int32_t *limit);

// An HTTP status as a read's result: 0 for 2xx, kPWErrFileNotFound for 404
// and 410, kPWErrAccessDenied for 401 and 403, kPWErrFailed for the rest
// (a redirect that was not followed among them).
PWErrorCode PWErrorFromHTTPStatus(uint32_t status);

// The body length announced in a block of response headers ("Name: value"
// lines), or -1 when there is none or the body is encoded (then the bytes
// delivered, decoded, need not add up to it).
int64_t PWHTTPContentLength(const char *headers, int length);
