// Reading a byte range of a resource named by a URL: a blocking download that
// stops as soon as the range is complete and ends early when the caller's
// cancel flag is set (the file system's stopping flag).
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

// The bytes of the range go to out (replacing it): length -1 reads to the end.
// Errors: kPWErrIllegalSeek (negative offset), kPWErrTooBig (offset + length
// not below 2^31, or a whole resource of 2^31 bytes or more), kPWErrUserAborted
// (cancelled), kPWErrFailed (the download failed), kPWErrInternal (the
// delivered bytes could not be read), kPWErrPending (the download ended
// without a final status); out is left untouched on all of these. A resource
// shorter than offset + length gives the bytes from the offset and
// kPWErrUnexpectedEOF. A URL without a scheme is fetched over HTTP. The native
// build has no downloader: kPWErrUnimplemented after the range checks.
PWErrorCode ReadURL(const PWString &url, int64_t offset, int64_t length, PWString *out,
                    const volatile uint8_t *cancel);

// The number of bytes a read must download from the start: -1 (everything)
// for a negative length; kPWErrIllegalSeek or kPWErrTooBig as for ReadURL.
PWErrorCode PWURLReadLimit(int64_t offset, int64_t length, int32_t *limit);
