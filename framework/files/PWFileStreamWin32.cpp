// The stream's raw handle calls on Windows. Files are opened with the wide
// call; only where that call is not implemented (the oldest Windows versions)
// is the UTF-8 path text handed to the ANSI one.
#include "framework/files/PWFileStream.h"

#include <windows.h>

PWErrorCode OpenFileHandle(const PWFileSpec &spec, int32_t mode, void **handle, int overlapped)
{
    if (handle)
        *handle = nullptr;
    if (spec.IsEmpty())
        return kPWErrFileNotFound;
    if (!handle)
        return kPWErrParameter;
    // Readers let others write and delete too, so that a save can replace
    // what they read.
    DWORD access = 0, share = FILE_SHARE_READ, creation = OPEN_EXISTING;
    switch (mode) {
    case kPWFileRead:
    case kPWFileReadSeek:
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        break;
    case kPWFileWrite:
        access = GENERIC_WRITE;
        share = 0;
        creation = OPEN_ALWAYS;
        break;
    case kPWFileReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        share = 0;
        creation = OPEN_ALWAYS;
        break;
    case kPWFileWriteNew:
        access = GENERIC_WRITE;
        share = 0;
        creation = CREATE_NEW;
        break;
    default:
        break;
    }
    const DWORD flags = (overlapped & 0xFF) ? FILE_FLAG_OVERLAPPED : 0;
    // A save's temporary file adds its name's tail to a path that opens, so
    // every file that can be read can be saved.
    const int units = PWFileSpec::kOpenPathUnits + (mode == kPWFileWriteNew ? kPWSaveNameExtra : 0);
    wchar_t path[PWFileSpec::kOpenPathUnits + kPWSaveNameExtra];
    if (spec.ToWidePath(path, units) == 0)
        return kPWErrNameTooLong;
    HANDLE file = CreateFileW(path, access, share, nullptr, creation, flags, nullptr);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (error == ERROR_CALL_NOT_IMPLEMENTED) {
        file = CreateFileA(spec.PathText(), access, share, nullptr, creation, flags, nullptr);
        error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    if (file == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS)
        return kPWErrAlreadyExists;  // only CREATE_NEW gives it
    if (file == INVALID_HANDLE_VALUE)
        return error ? PWErrorFromPlatform((int32_t)error, kPWPlatformWin32) : kPWErrFailed;
    *handle = file;
    return kPWNoErr;
}

PWErrorCode PWFileHandleClose(void *handle)
{
    return CloseHandle((HANDLE)handle) ? kPWNoErr : PWErrorFromLastError();
}

PWErrorCode PWFileHandleRead(void *handle, void *buffer, int32_t count, int32_t *countRead)
{
    DWORD got = 0;
    const BOOL ok = ReadFile((HANDLE)handle, buffer, (DWORD)count, &got, nullptr);
    *countRead = (int32_t)got;
    return ok ? kPWNoErr : PWErrorFromLastError();
}

PWErrorCode PWFileHandleWrite(void *handle, const void *buffer, int32_t count, int32_t *countWritten)
{
    DWORD put = 0;
    const BOOL ok = WriteFile((HANDLE)handle, buffer, (DWORD)count, &put, nullptr);
    *countWritten = (int32_t)put;
    return ok ? kPWNoErr : PWErrorFromLastError();
}

PWErrorCode PWFileHandleSeek(void *handle, int64_t offset, int origin, int64_t *position)
{
    static const DWORD kMethods[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    if (!SetFilePointerEx((HANDLE)handle, distance, &result, kMethods[origin]))
        return PWErrorFromLastError();
    if (position)
        *position = result.QuadPart;
    return kPWNoErr;
}

PWErrorCode PWFileHandleSize(void *handle, int64_t *size)
{
    LARGE_INTEGER result;
    if (!GetFileSizeEx((HANDLE)handle, &result))
        return PWErrorFromLastError();
    *size = result.QuadPart;
    return kPWNoErr;
}

PWErrorCode PWFileHandleSetEnd(void *handle)
{
    return SetEndOfFile((HANDLE)handle) ? kPWNoErr : PWErrorFromLastError();
}

PWErrorCode PWFileHandleFlush(void *handle)
{
    return FlushFileBuffers((HANDLE)handle) ? kPWNoErr : PWErrorFromLastError();
}
