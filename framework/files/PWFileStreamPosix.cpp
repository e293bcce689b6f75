// The stream's raw handle calls for the native build: a descriptor plus one
// stands in for the handle, so that 0 stays "no handle".
#ifndef _WIN32
#include "framework/files/PWFileStream.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

// The handle holds the descriptor plus one, so subtracting one gets it back: handle 4 gives
// descriptor 3.
static int Descriptor(void *handle) { return (int)(intptr_t)handle - 1; }

// The handle is cleared before any check, so the caller sees null on every failure. The overlapped
// argument is ignored in this build.
PWErrorCode OpenFileHandle(const PWFileSpec &spec, int32_t mode, void **handle, int)
{
    if (handle)
        *handle = nullptr;
    if (spec.IsEmpty())
        return kPWErrFileNotFound;
    if (!handle)
        return kPWErrParameter;
    int flags = O_PATH;  // neither reading nor writing
    switch (mode) {
    case kPWFileRead:
    case kPWFileReadSeek: flags = O_RDONLY; break;
    case kPWFileWrite: flags = O_WRONLY | O_CREAT; break;
    case kPWFileReadWrite: flags = O_RDWR | O_CREAT; break;
    case kPWFileWriteNew: flags = O_WRONLY | O_CREAT | O_EXCL; break;
    default: break;
    }
    // O_CLOEXEC keeps the descriptor out of programs started by exec. 0666 applies only to a newly
    // created file and is narrowed by the umask.
    const int fd = open(spec.PathText(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return PWErrorFromErrno(errno);
    struct stat st;
    // A folder opens read-only here, so it is closed and refused to match Windows. If fstat itself
    // fails, the descriptor is kept.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return kPWErrAccessDenied;  // as Windows answers for a folder
    }
    *handle = (void *)(intptr_t)(fd + 1);
    return kPWNoErr;
}

PWErrorCode PWFileHandleClose(void *handle)
{
    return close(Descriptor(handle)) == 0 ? kPWNoErr : PWErrorFromErrno(errno);
}

PWErrorCode PWFileHandleRead(void *handle, void *buffer, int32_t count, int32_t *countRead)
{
    // read may return fewer bytes than asked, so the loop runs until count, end of file (0) or an
    // error. EINTR is retried. At end of file the result is kPWNoErr with a smaller *countRead.
    int32_t got = 0;
    while (got < count) {
        const ssize_t n = read(Descriptor(handle), (char *)buffer + got, (size_t)(count - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *countRead = got;
            return PWErrorFromErrno(errno);
        }
        if (n == 0)
            break;
        got += (int32_t)n;
    }
    *countRead = got;
    return kPWNoErr;
}

PWErrorCode PWFileHandleWrite(void *handle, const void *buffer, int32_t count, int32_t *countWritten)
{
    int32_t put = 0;
    while (put < count) {
        const ssize_t n = write(Descriptor(handle), (const char *)buffer + put, (size_t)(count - put));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes would repeat without progress, so it ends the loop as kPWErrIO,
        // reporting the bytes written so far.
        if (n <= 0) {
            *countWritten = put;
            return n < 0 ? PWErrorFromErrno(errno) : kPWErrIO;
        }
        put += (int32_t)n;
    }
    *countWritten = put;
    return kPWNoErr;
}

PWErrorCode PWFileHandleSeek(void *handle, int64_t offset, int origin, int64_t *position)
{
    // origin indexes this table directly: 0, 1 and 2 map to SEEK_SET, SEEK_CUR and SEEK_END.
    static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t result = lseek(Descriptor(handle), (off_t)offset, kWhence[origin]);
    if (result < 0)
        return PWErrorFromErrno(errno);
    if (position)
        *position = (int64_t)result;
    return kPWNoErr;
}

PWErrorCode PWFileHandleSize(void *handle, int64_t *size)
{
    struct stat st;
    if (fstat(Descriptor(handle), &st) != 0)
        return PWErrorFromErrno(errno);
    *size = (int64_t)st.st_size;
    return kPWNoErr;
}

PWErrorCode PWFileHandleSetEnd(void *handle)
{
    const int fd = Descriptor(handle);
    // ftruncate needs an explicit length, so the current position is read with a zero seek. At
    // position 100 in a 300-byte file, 100 bytes remain.
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(fd, position) != 0)
        return PWErrorFromErrno(errno);
    return kPWNoErr;
}

PWErrorCode PWFileHandleFlush(void *handle)
{
    // fsync returns only once the data have reached storage, not merely once they leave the
    // process.
    return fsync(Descriptor(handle)) == 0 ? kPWNoErr : PWErrorFromErrno(errno);
}
#endif
