// PWFileStream: the one native file stream, named by a PWFileSpec, and the
// one-shot helpers every reader and writer of native files goes through.
// Whole-file writes go to a temporary file beside the target that replaces it
// only once every byte is written, flushed and closed: a failed save leaves
// the old file as it was.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"

// Open modes.
enum PWFileMode : int32_t {
    kPWFileRead = 1,       // shared with readers; seeks only to 0
    kPWFileReadSeek = 2,   // shared with readers; seeks anywhere
    kPWFileWrite = 3,      // created when missing, unshared; seeks only to 0;
                           // the file is cut at the position when closed
    kPWFileReadWrite = 4,  // created when missing, unshared; contents kept
    kPWFileWriteNew = 5,   // as mode 3, but only a file that does not exist
                           // yet is created (kPWErrAlreadyExists otherwise)
};

class PWFileStream : public PWObject {
public:
    PWFileStream() : fHandle(nullptr), fMode(0), fBytesWritten(0) {}
    ~PWFileStream() override;
    PWFileStream(const PWFileStream &) = delete;
    PWFileStream &operator=(const PWFileStream &) = delete;

    // text: a native path when it holds a backslash, else a name in the
    // program's folder.
    virtual PWErrorCode OpenPath(const char *text, int32_t mode);
    virtual PWErrorCode Open(const PWFileSpec &spec, int32_t mode);
    // In mode 3 the file is cut at the current position first. The handle is
    // forgotten whatever happens; the first error of cutting and closing is
    // the result.
    virtual PWErrorCode Close();
    // 0 when closed.
    virtual int64_t GetSize();
    // -2147483647 when closed or when the query fails.
    virtual int64_t GetPosition();
    virtual PWErrorCode SeekToEnd();
    virtual PWErrorCode SeekTo(int64_t offset);
    // Without a buffer the bytes are skipped. A short read is kPWErrIO.
    virtual PWErrorCode Read(void *buffer, int32_t count, int32_t *countRead);
    // Without a buffer the position advances. A short write is kPWErrIO.
    virtual PWErrorCode Write(const void *buffer, int32_t count, int32_t *countWritten);

    bool IsOpen() const { return fHandle != nullptr; }
    int32_t Mode() const { return fMode; }
    int64_t BytesWritten() const { return fBytesWritten; }
    // Hands written bytes to the disk; kPWErrBadState when closed.
    PWErrorCode Flush();

    static constexpr int64_t kNoPosition = -2147483647;

private:
    // Moves the position on by a seek, which modes 1 and 3 refuse.
    PWErrorCode Advance(int32_t count);

    void *fHandle;  // the platform file handle
    int32_t fMode;
    int64_t fBytesWritten;
};

// The one place a file is opened: access, sharing and creation by mode
// (overlapped: non-zero asks for asynchronous access). *handle is null on
// failure.
PWErrorCode OpenFileHandle(const PWFileSpec &spec, int32_t mode, void **handle, int overlapped);

// Each helper uses a stream of its own and returns the first error met.
// The file holds exactly these bytes afterwards, or is unchanged on failure.
// A link is followed: the file it names is replaced. A read-only file is
// not replaced (kPWErrAccessDenied). While another program has the file (or
// the save's temporary file) open, the replace is tried again for about
// kPWSaveRetryMilliseconds, then the save fails with kPWErrFileInUse, or
// with kPWErrAccessDenied when the system itself refuses the replace. The
// whole save waits at most that long.
PWErrorCode WriteWholeFile(const PWFileSpec &spec, const void *data, int32_t length);
// Writes at offset; the rest of the file is kept.
PWErrorCode WriteFileAt(const PWFileSpec &spec, int64_t offset, const void *data, int32_t length);
// Creates the file when missing.
PWErrorCode AppendToFile(const PWFileSpec &spec, const void *data, int32_t length);
// length -1: to the end. A range past the end gives kPWErrUnexpectedEOF with
// the bytes up to the end; on any other error the string is empty.
PWErrorCode ReadFileRange(const PWFileSpec &spec, int64_t offset, int64_t length, PWString *out);
// cap < 0: no cap. A file longer than the cap gives kPWErrTruncated and the
// first cap bytes.
PWErrorCode ReadWholeFile(const PWFileSpec &spec, PWString *out, int32_t cap);

// The temporary file a whole-file write goes through: the target's path, a
// dot, eight hexadecimal digits of its own and this suffix, created new so
// that writers racing to the same file never share one. A name so long that
// the temporary file's would pass 255 bytes is cut first.
extern const char kPWSaveSuffix[];  // ".pwsave"
// A save that is killed leaves its temporary file. Each whole-file write
// first removes those of earlier saves of the same target that no one has
// written to for this many seconds; a save in progress writes its file
// within moments of creating it, so it is never one of them.
constexpr int64_t kPWSaveLeftoverAge = 3600;
// What the temporary file's name adds to the target's path: a dot, eight
// hexadecimal digits and the suffix.
constexpr int kPWSaveNameExtra = 16;
// How long a save keeps trying to replace its target, and to remove its
// temporary file, while another program holds either.
constexpr int32_t kPWSaveRetryMilliseconds = 1000;
// Removes the temporary files of this process's saves that another program
// still held when the save ended (a later save of the same target tries
// again first). Runs at exit.
void PWRemoveSaveLeftovers();

// The platform's part: the raw handle calls under the stream.
PWErrorCode PWFileHandleClose(void *handle);
PWErrorCode PWFileHandleRead(void *handle, void *buffer, int32_t count, int32_t *countRead);
PWErrorCode PWFileHandleWrite(void *handle, const void *buffer, int32_t count, int32_t *countWritten);
// origin 0: from the start, 1: from the current position, 2: from the end.
PWErrorCode PWFileHandleSeek(void *handle, int64_t offset, int origin, int64_t *position);
PWErrorCode PWFileHandleSize(void *handle, int64_t *size);
// Cuts the file at the current position.
PWErrorCode PWFileHandleSetEnd(void *handle);
PWErrorCode PWFileHandleFlush(void *handle);
