#include "framework/core/PWErrorCode.h"

#include "framework/core/PWString.h"

namespace {

struct Message {
    PWErrorCode code;
    const char *text;
};

// Codes with a message, in code order.
const Message kMessages[] = {
    {kPWErrInternal, "Internal error"},
    {kPWErrParameter, "Parameter error"},
    {kPWErrUnimplemented, "Unimplemented operation"},
    {kPWErrIndexOutOfBounds, "Index out of bounds"},
    {kPWErrBadVersion, "Bad version"},
    {kPWErrFailedCheck, "Failed check"},
    {kPWErrAllocationFailed, "Allocation failed"},
    {kPWErrBadState, "Bad state"},
    {kPWErrUserAborted, "User aborted"},
    {kPWErrFormatNotRecognized, "Format not recognized"},
    {kPWErrProtocol, "Protocol error"},
    {kPWErrUnknownItemType, "Unknown item type"},
    {kPWErrFileNotFound, "File/Folder not found"},
    {kPWErrInvalidHardwareMode, "Invalid hardware mode"},
    {kPWErrUnsupportedMode, "Unsupported mode"},
    {kPWErrNotPermitted, "Feature/Operation not permitted"},
    {kPWErrQuotaExceeded, "Quota exceeded"},
    {kPWErrSymbolNotFound, "Symbol not found"},
    {kPWErrAPINotFound, "Suite/API not found"},
    {kPWErrTimeout, "Timeout"},
    {kPWErrAuthenticationFailed, "Authentication failed"},
    {kPWErrBadDeviceID, "Bad device ID"},
    {kPWErrPathNotFound, "Path/Folder not found"},
    {kPWErrIsDirectory, "Item cannot be a directory"},
    {kPWErrIsFile, "Item cannot be a file"},
    {kPWErrReadOnly, "Item is read-only"},
    {kPWErrFileInUse, "File in use"},
    {kPWErrAlreadyExists, "Item with that name already exists"},
    {kPWErrIllegalSeek, "Illegal seek"},
    {kPWErrIO, "IO error"},
    {kPWErrAccessDenied, "Access denied"},
    {kPWErrVolumeFull, "Volume full"},
    {kPWErrIllegalName, "Name contains illegal characters"},
    {kPWErrNameTooLong, "Name too long"},
    {kPWErrNameGeneration, "Failed to generate file name"},
    {kPWErrDirectoryNotEmpty, "Directory not empty"},
    {kPWErrLocked, "Volume/Disk is locked"},
    {kPWErrUnexpectedEOF, "Unexpected end of file"},
    {kPWErrAmbiguousName, "More than one item with that name exists"},
    {kPWErrTomeNotMounted, "Tome could not be mounted"},
    {kPWErrTomeRead, "Tome read error"},
    {kPWErrTomeWrite, "Tome write error"},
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

const char *GetErrorText(PWErrorCode code)
{
    if (code > kPWErrInternal || code < kPWErrTomeWrite)
        return nullptr;
    for (const Message &m : kMessages) {
        if (m.code == code)
            return m.text;
    }
    return nullptr;
}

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
