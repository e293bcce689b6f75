// Error codes: every framework and host operation reports
// failure as a PWErrorCode, 0 for success and a negative code below for each
// failure. Positive values are never errors: several operations return counts
// or positions through the same integer.
#pragma once

#include <stdint.h>

class PWString;

typedef int32_t PWErrorCode;

constexpr PWErrorCode kPWNoErr = 0;

// Codes with a message (GetErrorText gives the exact English text).
constexpr PWErrorCode kPWErrInternal = -55010;              // "Internal error"
constexpr PWErrorCode kPWErrParameter = -55011;             // "Parameter error"
constexpr PWErrorCode kPWErrUnimplemented = -55012;         // "Unimplemented operation"
constexpr PWErrorCode kPWErrIndexOutOfBounds = -55014;      // "Index out of bounds"
constexpr PWErrorCode kPWErrBadVersion = -55015;            // "Bad version"
constexpr PWErrorCode kPWErrFailedCheck = -55016;           // "Failed check"
constexpr PWErrorCode kPWErrAllocationFailed = -55017;      // "Allocation failed"
constexpr PWErrorCode kPWErrBadState = -55021;              // "Bad state"
constexpr PWErrorCode kPWErrUserAborted = -55022;           // "User aborted"
constexpr PWErrorCode kPWErrFormatNotRecognized = -55024;   // "Format not recognized"
constexpr PWErrorCode kPWErrProtocol = -55025;              // "Protocol error"
constexpr PWErrorCode kPWErrUnknownItemType = -55026;       // "Unknown item type"
constexpr PWErrorCode kPWErrFileNotFound = -55027;          // "File/Folder not found"
constexpr PWErrorCode kPWErrInvalidHardwareMode = -55028;   // "Invalid hardware mode"
constexpr PWErrorCode kPWErrUnsupportedMode = -55029;       // "Unsupported mode"
constexpr PWErrorCode kPWErrNotPermitted = -55030;          // "Feature/Operation not permitted"
constexpr PWErrorCode kPWErrQuotaExceeded = -55031;         // "Quota exceeded"
constexpr PWErrorCode kPWErrSymbolNotFound = -55033;        // "Symbol not found"
constexpr PWErrorCode kPWErrAPINotFound = -55034;           // "Suite/API not found"
constexpr PWErrorCode kPWErrTimeout = -55035;               // "Timeout"
constexpr PWErrorCode kPWErrAuthenticationFailed = -55036;  // "Authentication failed"
constexpr PWErrorCode kPWErrBadDeviceID = -55039;           // "Bad device ID"
constexpr PWErrorCode kPWErrPathNotFound = -55040;          // "Path/Folder not found"
constexpr PWErrorCode kPWErrIsDirectory = -55041;           // "Item cannot be a directory"
constexpr PWErrorCode kPWErrIsFile = -55042;                // "Item cannot be a file"
constexpr PWErrorCode kPWErrReadOnly = -55043;              // "Item is read-only"
constexpr PWErrorCode kPWErrFileInUse = -55044;             // "File in use"
constexpr PWErrorCode kPWErrAlreadyExists = -55045;         // "Item with that name already exists"
constexpr PWErrorCode kPWErrIllegalSeek = -55046;           // "Illegal seek"
constexpr PWErrorCode kPWErrIO = -55047;                    // "IO error"
constexpr PWErrorCode kPWErrAccessDenied = -55049;          // "Access denied"
constexpr PWErrorCode kPWErrVolumeFull = -55050;            // "Volume full"
constexpr PWErrorCode kPWErrIllegalName = -55051;           // "Name contains illegal characters"
constexpr PWErrorCode kPWErrNameTooLong = -55052;           // "Name too long"
constexpr PWErrorCode kPWErrNameGeneration = -55057;        // "Failed to generate file name"
constexpr PWErrorCode kPWErrDirectoryNotEmpty = -55058;     // "Directory not empty"
constexpr PWErrorCode kPWErrLocked = -55059;                // "Volume/Disk is locked"
constexpr PWErrorCode kPWErrUnexpectedEOF = -55072;         // "Unexpected end of file"
constexpr PWErrorCode kPWErrAmbiguousName = -55082;         // "More than one item with that name exists"
constexpr PWErrorCode kPWErrTomeNotMounted = -55083;        // "Tome could not be mounted"
constexpr PWErrorCode kPWErrTomeRead = -55084;              // "Tome read error"
constexpr PWErrorCode kPWErrTomeWrite = -55085;             // "Tome write error"

// Codes without a message (AppendErrorText writes "Error " and the number).
constexpr PWErrorCode kPWErrFailed = -55013;             // generic failure; the platform mapper's default
constexpr PWErrorCode kPWErrPending = -55018;            // operation still in progress
constexpr PWErrorCode kPWErrNotAFolderPath = -55060;     // a path walk that asked for a folder ended on a file
constexpr PWErrorCode kPWErrTruncated = -55070;          // a whole read cut at the caller's cap
constexpr PWErrorCode kPWErrTooBig = -55071;             // a requested size or range exceeds what can be held
constexpr PWErrorCode kPWErrEndOfInput = -55073;         // a text tokeniser reached the end of its input
constexpr PWErrorCode kPWErrNoNativeFile = -55076;       // a portable path has no native file behind it
constexpr PWErrorCode kPWErrNotAFolder = -55081;         // a volume operation that needs a folder got a file or nothing
constexpr PWErrorCode kPWErrNotThisFormat = -55101;      // an image decoder does not recognise the data
constexpr PWErrorCode kPWErrBadData = -55102;            // corrupt or truncated compressed/image data
constexpr PWErrorCode kPWErrUnsupportedVariant = -55103; // recognised image format in an unsupported variant
constexpr PWErrorCode kPWErrImageTooLarge = -55105;      // image dimensions over the limit
constexpr PWErrorCode kPWErrRefused = -55134;            // service refused (DNS-SD; session layer)
constexpr PWErrorCode kPWErrSessionClosed = -55136;      // operation on a closed message session
constexpr PWErrorCode kPWErrNameConflict = -55150;       // DNS-SD name conflict
constexpr PWErrorCode kPWErrNoSuchName = -55153;         // service name not found
constexpr PWErrorCode kPWErrAlreadyRegistered = -55155;  // DNS-SD service already registered
constexpr PWErrorCode kPWErrOpenGL = -55190;             // an OpenGL call reported an error
constexpr PWErrorCode kPWErrDirect3D = -55191;           // a Direct3D device, shader or resource call failed
constexpr PWErrorCode kPWErrGLDraw = -55192;             // OpenGL blend/draw state call failed
constexpr PWErrorCode kPWErrPixelFormat = -55195;        // pixel format, pbuffer or pixel read-back failure

// The message of a code of the first table above, null for any other code
// (0 included).
const char *GetErrorText(PWErrorCode code);
// The code's constant in words ("file not found" for kPWErrFileNotFound),
// for tools that show codes to people; null for an unknown code.
const char *PWErrorName(PWErrorCode code);
// Appends the message, or "Error " and the code in decimal for a code without
// one; nothing for a null string.
void AppendErrorText(PWErrorCode code, PWString *string);

// Kinds of platform error numbers for PWErrorFromPlatform.
enum PWPlatformErrorKind {
    kPWPlatformWin32 = 0,       // Win32 last error (Windows builds only)
    kPWPlatformDNSSD = 3,       // DNS-SD service errors
    kPWPlatformMultimedia = 4,  // MMSYSERR and WAVERR (Windows builds only)
};

// Maps a platform error number to a PWErrorCode: 0 gives 0 for every handled
// kind; unknown numbers and kinds give kPWErrFailed. The Win32 and multimedia
// kinds are handled only in Windows builds (PWErrorCodeWin32.cpp).
PWErrorCode PWErrorFromPlatform(int32_t number, int kind);

#if defined(_WIN32)
// PWErrorFromPlatform of GetLastError() with kind kPWPlatformWin32.
PWErrorCode PWErrorFromLastError();
#endif
