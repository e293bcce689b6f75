// The Win32 half of PWErrorFromPlatform: last errors (kind 0)
// and the multimedia system's MMSYSERR and WAVERR numbers (kind 4), named as
// the SDK names them; each is checked against the number the table was written with.
#include <windows.h>
#include <mmsystem.h>

#include "framework/core/PWErrorCode.h"

// The switches below use these SDK names as case labels; pinning each name to a value makes a
// header that defines one differently stop the build, rather than quietly sending that number to
// another code.
static_assert(ERROR_FILE_NOT_FOUND == 2 && ERROR_INVALID_ACCESS == 12, "platform error number");
static_assert(ERROR_PATH_NOT_FOUND == 3 && ERROR_ACCESS_DENIED == 5 && ERROR_NOT_ENOUGH_MEMORY == 8, "platform error number");
static_assert(ERROR_INVALID_BLOCK == 9 && ERROR_BAD_UNIT == 20 && ERROR_NOT_READY == 21, "platform error number");
static_assert(ERROR_OUTOFMEMORY == 14 && ERROR_NO_MORE_FILES == 18 && ERROR_HANDLE_DISK_FULL == 39, "platform error number");
static_assert(ERROR_WRITE_PROTECT == 19 && ERROR_DUP_NAME == 52 && ERROR_CALL_NOT_IMPLEMENTED == 120, "platform error number");
static_assert(ERROR_INVALID_NAME == 123 && ERROR_DIR_NOT_EMPTY == 145, "platform error number");
static_assert(MMSYSERR_BADDEVICEID == 2 && MMSYSERR_NOTENABLED == 3 && MMSYSERR_ALLOCATED == 4, "platform error number");
static_assert(MMSYSERR_INVALHANDLE == 5 && MMSYSERR_NODRIVER == 6 && MMSYSERR_NOMEM == 7, "platform error number");
static_assert(MMSYSERR_NOTSUPPORTED == 8 && MMSYSERR_INVALFLAG == 10 && MMSYSERR_INVALPARAM == 11, "platform error number");
static_assert(WAVERR_BADFORMAT == 32 && WAVERR_STILLPLAYING == 33, "platform error number");

// Maps a Win32 last error. Several numbers share one framework code, ERROR_SUCCESS gives kPWNoErr,
// and any number not listed gives kPWErrFailed.
static PWErrorCode FromLastError(int32_t n)
{
    switch (n) {
    case ERROR_SUCCESS: return kPWNoErr;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_ACCESS: return kPWErrFileNotFound;
    case ERROR_PATH_NOT_FOUND: return kPWErrPathNotFound;
    case ERROR_ACCESS_DENIED: return kPWErrAccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY: return kPWErrAllocationFailed;
    case ERROR_INVALID_BLOCK:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY: return kPWErrIO;
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_MORE_FILES:
    case ERROR_HANDLE_DISK_FULL: return kPWErrVolumeFull;
    case ERROR_WRITE_PROTECT: return kPWErrLocked;
    case ERROR_DUP_NAME: return kPWErrAlreadyExists;
    case ERROR_CALL_NOT_IMPLEMENTED: return kPWErrUnimplemented;
    case ERROR_INVALID_NAME: return kPWErrIllegalName;
    case ERROR_DIR_NOT_EMPTY: return kPWErrDirectoryNotEmpty;
    default: return kPWErrFailed;
    }
}

// Maps MMSYSERR and WAVERR results. Both families share this one switch, which the distinct values
// asserted above allow, and any number not listed gives kPWErrFailed.
static PWErrorCode FromMultimedia(int32_t n)
{
    switch (n) {
    case MMSYSERR_NOERROR: return kPWNoErr;
    case MMSYSERR_BADDEVICEID: return kPWErrBadDeviceID;
    case MMSYSERR_NOTENABLED: return kPWErrBadState;
    case MMSYSERR_ALLOCATED:
    case WAVERR_STILLPLAYING: return kPWErrFileInUse;
    case MMSYSERR_INVALHANDLE:
    case MMSYSERR_INVALFLAG:
    case MMSYSERR_INVALPARAM: return kPWErrParameter;
    case MMSYSERR_NODRIVER: return kPWErrAPINotFound;
    case MMSYSERR_NOMEM: return kPWErrAllocationFailed;
    case MMSYSERR_NOTSUPPORTED:
    case WAVERR_BADFORMAT: return kPWErrUnsupportedMode;
    default: return kPWErrFailed;
    }
}

// Any kind other than kPWPlatformMultimedia is read as a last error; PWErrorFromPlatform calls
// this only for kinds 0 and 4.
PWErrorCode PWErrorFromWin32(int32_t number, int kind)
{
    return kind == kPWPlatformMultimedia ? FromMultimedia(number) : FromLastError(number);
}

// GetLastError reports the calling thread's most recent failure, so this must run right after the
// failing call, before another API call changes it. The DWORD is cast to int32_t for the mapper.
PWErrorCode PWErrorFromLastError() { return PWErrorFromPlatform((int32_t)GetLastError(), kPWPlatformWin32); }
