/*
 * Turns framework error codes into text, and platform error numbers into framework codes.
 * GetErrorText and PWErrorName both go through Find, which checks the code against the range
 * bounded by kPWErrInternal and kPWErrPixelFormat and then scans kEntries for an exact match.
 * AppendErrorText builds on GetErrorText and falls back to the number. PWErrorFromPlatform
 * dispatches on the kind: DNS-SD numbers go to FromDNSSD here, and in Windows builds the Win32 and
 * multimedia kinds go to PWErrorFromWin32. Every other kind yields kPWErrFailed.
 */
#include "framework/core/PWErrorCode.h"

#include "framework/core/PWString.h"

namespace {

// One row per framework code; a null text makes AppendErrorText print the number instead of a
// message.
struct Entry {
    PWErrorCode code;
    const char *name;  // the constant's name in words
    const char *text;  // the message, or null
};

// Every code, in code order.
const Entry kEntries[] = {
    {kPWErrInternal, "internal", "Internal error"},
    {kPWErrParameter, "parameter", "Parameter error"},
    {kPWErrUnimplemented, "unimplemented", "Unimplemented operation"},
    {kPWErrFailed, "failed", nullptr},
    {kPWErrIndexOutOfBounds, "index out of bounds", "Index out of bounds"},
    {kPWErrBadVersion, "bad version", "Bad version"},
    {kPWErrFailedCheck, "failed check", "Failed check"},
    {kPWErrAllocationFailed, "allocation failed", "Allocation failed"},
    {kPWErrPending, "pending", nullptr},
    {kPWErrBadState, "bad state", "Bad state"},
    {kPWErrUserAborted, "user aborted", "User aborted"},
    {kPWErrFormatNotRecognized, "format not recognized", "Format not recognized"},
    {kPWErrProtocol, "protocol", "Protocol error"},
    {kPWErrUnknownItemType, "unknown item type", "Unknown item type"},
    {kPWErrFileNotFound, "file not found", "File/Folder not found"},
    {kPWErrInvalidHardwareMode, "invalid hardware mode", "Invalid hardware mode"},
    {kPWErrUnsupportedMode, "unsupported mode", "Unsupported mode"},
    {kPWErrNotPermitted, "not permitted", "Feature/Operation not permitted"},
    {kPWErrQuotaExceeded, "quota exceeded", "Quota exceeded"},
    {kPWErrSymbolNotFound, "symbol not found", "Symbol not found"},
    {kPWErrAPINotFound, "API not found", "Suite/API not found"},
    {kPWErrTimeout, "timeout", "Timeout"},
    {kPWErrAuthenticationFailed, "authentication failed", "Authentication failed"},
    {kPWErrBadDeviceID, "bad device ID", "Bad device ID"},
    {kPWErrPathNotFound, "path not found", "Path/Folder not found"},
    {kPWErrIsDirectory, "is directory", "Item cannot be a directory"},
    {kPWErrIsFile, "is file", "Item cannot be a file"},
    {kPWErrReadOnly, "read only", "Item is read-only"},
    {kPWErrFileInUse, "file in use", "File in use"},
    {kPWErrAlreadyExists, "already exists", "Item with that name already exists"},
    {kPWErrIllegalSeek, "illegal seek", "Illegal seek"},
    {kPWErrIO, "IO", "IO error"},
    {kPWErrAccessDenied, "access denied", "Access denied"},
    {kPWErrVolumeFull, "volume full", "Volume full"},
    {kPWErrIllegalName, "illegal name", "Name contains illegal characters"},
    {kPWErrNameTooLong, "name too long", "Name too long"},
    {kPWErrNameGeneration, "name generation", "Failed to generate file name"},
    {kPWErrDirectoryNotEmpty, "directory not empty", "Directory not empty"},
    {kPWErrLocked, "locked", "Volume/Disk is locked"},
    {kPWErrNotAFolderPath, "not a folder path", nullptr},
    {kPWErrTruncated, "truncated", nullptr},
    {kPWErrTooBig, "too big", nullptr},
    {kPWErrUnexpectedEOF, "unexpected EOF", "Unexpected end of file"},
    {kPWErrEndOfInput, "end of input", nullptr},
    {kPWErrNoNativeFile, "no native file", nullptr},
    {kPWErrNotAFolder, "not a folder", nullptr},
    {kPWErrAmbiguousName, "ambiguous name", "More than one item with that name exists"},
    {kPWErrTomeNotMounted, "tome not mounted", "Tome could not be mounted"},
    {kPWErrTomeRead, "tome read", "Tome read error"},
    {kPWErrTomeWrite, "tome write", "Tome write error"},
    {kPWErrNotThisFormat, "not this format", nullptr},
    {kPWErrBadData, "bad data", nullptr},
    {kPWErrUnsupportedVariant, "unsupported variant", nullptr},
    {kPWErrImageTooLarge, "image too large", nullptr},
    {kPWErrRefused, "refused", nullptr},
    {kPWErrSessionClosed, "session closed", nullptr},
    {kPWErrNameConflict, "name conflict", nullptr},
    {kPWErrNoSuchName, "no such name", nullptr},
    {kPWErrAlreadyRegistered, "already registered", nullptr},
    {kPWErrOpenGL, "OpenGL", nullptr},
    {kPWErrDirect3D, "Direct3D", nullptr},
    {kPWErrGLDraw, "GL draw", nullptr},
    {kPWErrPixelFormat, "pixel format", nullptr},
};

// DNS-SD's error numbers (dns_sd.h).
enum {
    kDNSServiceErr_NoSuchName = -65538,
    kDNSServiceErr_BadParam = -65540,
    kDNSServiceErr_BadFlags = -65543,
    kDNSServiceErr_Unsupported = -65544,
    kDNSServiceErr_AlreadyRegistered = -65547,
    kDNSServiceErr_NameConflict = -65548,
    kDNSServiceErr_Refused = -65553,
};

// Maps a DNS-SD result to a framework code: 0 gives kPWNoErr, bad flags and bad parameters both
// give kPWErrParameter, unsupported gives kPWErrUnimplemented, and any number not listed gives
// kPWErrFailed.
PWErrorCode FromDNSSD(int32_t n)
{
    switch (n) {
    case 0: return kPWNoErr;
    case kDNSServiceErr_Refused: return kPWErrRefused;
    case kDNSServiceErr_NameConflict: return kPWErrNameConflict;
    case kDNSServiceErr_AlreadyRegistered: return kPWErrAlreadyRegistered;
    case kDNSServiceErr_Unsupported: return kPWErrUnimplemented;
    case kDNSServiceErr_BadFlags:
    case kDNSServiceErr_BadParam: return kPWErrParameter;
    case kDNSServiceErr_NoSuchName: return kPWErrNoSuchName;
    default: return kPWErrFailed;
    }
}

}  // namespace

#if defined(_WIN32)
// PWErrorCodeWin32.cpp: Win32 last errors (kind 0) and MMSYSERR/WAVERR (kind 4).
PWErrorCode PWErrorFromWin32(int32_t number, int kind);
#endif

namespace {

// Codes are negative, so kPWErrInternal (-55010) is the largest and kPWErrPixelFormat (-55195) the
// smallest. Anything outside that range, including 0 and positive counts, returns null without a
// scan. A code inside the range but absent from the table, such as -55019, still scans every row
// before returning null.
const Entry *Find(PWErrorCode code)
{
    if (code > kPWErrInternal || code < kPWErrPixelFormat)
        return nullptr;
    for (const Entry &e : kEntries) {
        if (e.code == code)
            return &e;
    }
    return nullptr;
}

}  // namespace

// Null either for a code Find does not know or for a known code whose row has no message, such as
// kPWErrFailed.
const char *GetErrorText(PWErrorCode code)
{
    const Entry *e = Find(code);
    return e ? e->text : nullptr;
}

// Every row has a name, so null here means only that the code is unknown.
const char *PWErrorName(PWErrorCode code)
{
    const Entry *e = Find(code);
    return e ? e->name : nullptr;
}

// For kPWErrFailed, which has no message, this appends "Error -55013"; for kPWErrTimeout it
// appends "Timeout".
void AppendErrorText(PWErrorCode code, PWString *string)
{
    if (!string)
        return;
    if (const char *text = GetErrorText(code)) {
        string->Append(text);
    } else {
        string->Append("Error ", 6);
        string->AppendInt64(code);
    }
}

// A number of 0 gets no special case here: each mapper returns kPWNoErr for its own success value.
// An unhandled kind, including the Windows kinds in other builds, gives kPWErrFailed even for 0.
PWErrorCode PWErrorFromPlatform(int32_t number, int kind)
{
    switch (kind) {
#if defined(_WIN32)
    case kPWPlatformWin32:
    case kPWPlatformMultimedia:
        return PWErrorFromWin32(number, kind);
#endif
    case kPWPlatformDNSSD:
        return FromDNSSD(number);
    default:
        return kPWErrFailed;
    }
}
