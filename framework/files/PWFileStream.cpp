// The stream's rules (modes, seeks, counts) and the whole-file helpers; the
// raw handle calls live in PWFileStreamWin32.cpp and PWFileStreamPosix.cpp.
#include "framework/files/PWFileStream.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstddef>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWRandom.h"

const char kPWSaveSuffix[] = ".pwsave";
static_assert(kPWSaveNameExtra == 1 + 8 + (int)sizeof kPWSaveSuffix - 1, "a dot, eight digits and the suffix");

// Modes 3 and 5: write only, seeks only to 0, cut when closed.
static bool WritesOnly(int32_t mode) { return mode == kPWFileWrite || mode == kPWFileWriteNew; }

PWFileStream::~PWFileStream()
{
    if (fHandle)
        Close();
}

PWErrorCode PWFileStream::OpenPath(const char *text, int32_t mode)
{
    PWFileSpec spec;
    spec.SetFromText(text);
    return Open(spec, mode);
}

PWErrorCode PWFileStream::Open(const PWFileSpec &spec, int32_t mode)
{
    if (fHandle)
        Close();
    void *handle = nullptr;
    const PWErrorCode err = OpenFileHandle(spec, mode, &handle, 0);
    if (err != kPWNoErr)
        return err;
    if (!handle)
        return kPWErrInternal;
    fHandle = handle;
    fBytesWritten = 0;
    fMode = mode;
    if (mode == kPWFileRead || WritesOnly(mode))
        return SeekTo(0);
    return kPWNoErr;
}

PWErrorCode PWFileStream::Close()
{
    if (!fHandle)
        return kPWErrBadState;
    PWErrorCode err = kPWNoErr;
    if (WritesOnly(fMode))
        err = PWFileHandleSetEnd(fHandle);
    const PWErrorCode closeErr = PWFileHandleClose(fHandle);
    fHandle = nullptr;
    return err != kPWNoErr ? err : closeErr;
}

int64_t PWFileStream::GetSize()
{
    int64_t size = 0;
    if (!fHandle || PWFileHandleSize(fHandle, &size) != kPWNoErr)
        return 0;
    return size;
}

int64_t PWFileStream::GetPosition()
{
    int64_t position = 0;
    if (!fHandle || PWFileHandleSeek(fHandle, 0, 1, &position) != kPWNoErr)
        return kNoPosition;
    return position;
}

PWErrorCode PWFileStream::SeekToEnd()
{
    if (!fHandle || (fMode != kPWFileReadSeek && fMode != kPWFileReadWrite))
        return kPWErrBadState;
    return PWFileHandleSeek(fHandle, 0, 2, nullptr);
}

PWErrorCode PWFileStream::SeekTo(int64_t offset)
{
    if (offset < 0)
        return kPWErrIllegalSeek;
    if (!fHandle)
        return kPWErrBadState;
    if (offset != 0 && (fMode == kPWFileRead || WritesOnly(fMode)))
        return kPWErrIllegalSeek;
    return PWFileHandleSeek(fHandle, offset, 0, nullptr);
}

PWErrorCode PWFileStream::Advance(int32_t count)
{
    const int64_t position = GetPosition();
    return position < 0 ? kPWErrIO : SeekTo(position + count);
}

PWErrorCode PWFileStream::Read(void *buffer, int32_t count, int32_t *countRead)
{
    if (countRead)
        *countRead = 0;
    if (count < 0)
        return kPWErrParameter;
    if (!fHandle || WritesOnly(fMode))
        return kPWErrBadState;
    if (!buffer) {
        const PWErrorCode err = Advance(count);
        if (err == kPWNoErr && countRead)
            *countRead = count;
        return err;
    }
    int32_t got = 0;
    const PWErrorCode err = PWFileHandleRead(fHandle, buffer, count, &got);
    if (countRead)
        *countRead = got;
    if (err != kPWNoErr)
        return err;
    return got == count ? kPWNoErr : kPWErrIO;
}

PWErrorCode PWFileStream::Write(const void *buffer, int32_t count, int32_t *countWritten)
{
    if (countWritten)
        *countWritten = 0;
    if (count < 0)
        return kPWErrParameter;
    if (!fHandle || (!WritesOnly(fMode) && fMode != kPWFileReadWrite))
        return kPWErrBadState;
    if (!buffer) {
        const PWErrorCode err = Advance(count);
        if (err == kPWNoErr) {
            fBytesWritten += count;
            if (countWritten)
                *countWritten = count;
        }
        return err;
    }
    int32_t put = 0;
    const PWErrorCode err = PWFileHandleWrite(fHandle, buffer, count, &put);
    if (countWritten)
        *countWritten = put;
    if (err != kPWNoErr)
        return err;
    if (put != count)
        return kPWErrIO;
    fBytesWritten += count;
    return kPWNoErr;
}

PWErrorCode PWFileStream::Flush()
{
    return fHandle ? PWFileHandleFlush(fHandle) : kPWErrBadState;
}

// ---- whole-file helpers ----

// Closes the stream and keeps the first error.
static PWErrorCode CloseKeeping(PWFileStream *stream, PWErrorCode err)
{
    const PWErrorCode closeErr = stream->Close();
    return err != kPWNoErr ? err : closeErr;
}

// The part of the target's path that a save's temporary file starts with:
// the whole path, but with a name cut (at a character) so that the
// temporary file's name keeps within the 255 bytes a folder entry can have.
static int SaveTempStem(const PWFileSpec &target)
{
    const int at = target.NameOffset(), length = target.Path().Length();
    const int room = 255 - kPWSaveNameExtra;
    if (length - at <= room)
        return length;
    int n = at + room;
    while (n > at && (target.PathText()[n] & 0xC0) == 0x80)
        n--;  // not inside a UTF-8 sequence
    return n;
}

// Creates a temporary file of a name of its own beside the target.
static PWErrorCode OpenSaveTemp(const PWFileSpec &target, PWFileStream *stream, PWFileSpec *temp)
{
    static const char kHex[] = "0123456789abcdef";
    PWRandom random;
    PWErrorCode err = kPWErrAlreadyExists;
    for (int tries = 0; tries < 16 && err == kPWErrAlreadyExists; tries++) {
        PWString path(target.PathText(), SaveTempStem(target));
        path.AppendChar('.');
        uint32_t bits = random.Next();
        for (int i = 0; i < 8; i++, bits >>= 4)
            path.AppendChar(kHex[bits & 15]);
        path.Append(kPWSaveSuffix);
        temp->SetFromString(path);
        err = stream->Open(*temp, kPWFileWriteNew);
    }
    return err;
}

// Whether the entry is the name a save of the target gives its temporary
// file: the target's name, a dot, eight lowercase hexadecimal digits and the
// suffix.
static bool IsSaveTempOf(const PWString &entry, const PWString &target)
{
    const int suffix = (int)sizeof kPWSaveSuffix - 1;
    const int n = target.Length();
    if (entry.Length() != n + 1 + 8 + suffix || memcmp(entry.Text(), target.Text(), (size_t)n) != 0 ||
        entry[n] != '.' || memcmp(entry.Text() + n + 9, kPWSaveSuffix, (size_t)suffix) != 0)
        return false;
    for (int i = n + 1; i < n + 9; i++)
        if (!((entry[i] >= '0' && entry[i] <= '9') || (entry[i] >= 'a' && entry[i] <= 'f')))
            return false;
    return true;
}

// The temporary files of earlier saves of the target that were killed.
static void RemoveSaveLeftovers(const PWFileSpec &target)
{
    // The folder is the path up to the name, its separator kept when it is
    // the root; leftovers are named from the target's own path, as they were
    // made.
    const int at = target.NameOffset();
    if (at <= 0 || at >= target.Path().Length())
        return;
    PWFileSpec folder;
    folder.SetPathText(target.PathText(), at);
    const int stem = SaveTempStem(target);
    const PWString name(target.PathText() + at, stem - at);
    PWString entry;
    PWFolderIterator *it = nullptr;
    if (PWFolderIterator::Open(folder, kPWListHidden, true, false, &it) != kPWNoErr)
        return;
    // The clean-up is a courtesy: without memory for the list it removes
    // what it listed and the save goes on.
    std::vector<PWString> found;
    try {
        while (PWFolderIterator::Next(it, &entry) != 0)
            if (IsSaveTempOf(entry, name))
                found.push_back(entry);
    } catch (const std::bad_alloc &) {
    }
    PWFolderIterator::Close(it);
    const int64_t now = NowSeconds();
    for (const PWString &leftover : found) {
        PWString path(target.PathText(), stem);
        path.Append(leftover.Text() + name.Length(), leftover.Length() - name.Length());
        PWFileSpec temp;
        temp.SetFromString(path);
        PWFileInfo info;
        info.Reset();
        if (temp.GetInfo(&info) == kPWNoErr && info.modified != kPWUnknownFileTime &&
            now - info.modified >= kPWSaveLeftoverAge)
            temp.Delete();
    }
}

// When the waits that start now end: about kPWSaveRetryMilliseconds.
static std::chrono::steady_clock::time_point RetryEnd()
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(kPWSaveRetryMilliseconds);
}

// Runs the step again while another program holds a file it needs
// (kPWErrFileInUse), with a short backoff, until the given end; at least
// once. The step's last result.
template <typename Step>
static PWErrorCode RetryWhileInUse(std::chrono::steady_clock::time_point until, Step step)
{
    int pause = 1;
    for (;;) {
        const PWErrorCode err = step();
        if (err != kPWErrFileInUse || std::chrono::steady_clock::now() >= until)
            return err;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = std::min(pause * 2, 16);
    }
}

namespace {
// Temporary files of this process's saves that another program held past
// the retries, by target path; removed at the next save of the target or
// at exit. Paths are kept as plain bytes: the list is shared by threads.
struct SaveLeftovers {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> files;  // target, temporary file
    bool atExit = false;
};

SaveLeftovers &Leftovers()
{
    static SaveLeftovers *leftovers = new SaveLeftovers;  // kept for savers that run during exit
    return *leftovers;
}

void RememberLeftover(const PWFileSpec &target, const PWFileSpec &temp)
{
    SaveLeftovers &l = Leftovers();
    std::lock_guard<std::mutex> hold(l.lock);
    try {
        l.files.emplace_back(std::string(target.PathText(), (size_t)target.Path().Length()),
                             std::string(temp.PathText(), (size_t)temp.Path().Length()));
    } catch (const std::bad_alloc &) {
        return;  // the age-based clean-up takes it later
    }
    if (!l.atExit) {
        l.atExit = true;
        atexit(PWRemoveSaveLeftovers);
    }
}

bool Gone(PWErrorCode deleted) { return deleted == kPWNoErr || deleted == kPWErrFileNotFound; }

// The remembered leftovers of one target (or of all with none), tried once
// or, at exit, again for about kPWSaveRetryMilliseconds while any is held.
// At exit a thread that was ended inside the list may have left it locked:
// then nothing is done.
void RemoveRemembered(const PWFileSpec *target, bool retry)
{
    SaveLeftovers &l = Leftovers();
    std::unique_lock<std::mutex> hold(l.lock, std::defer_lock);
    if (target)
        hold.lock();
    else if (!hold.try_lock())
        return;
    const auto pass = [&] {
        PWErrorCode held = kPWNoErr;
        for (size_t i = 0; i < l.files.size();) {
            const std::pair<std::string, std::string> &entry = l.files[i];
            if (target && (entry.first.size() != (size_t)target->Path().Length() ||
                           memcmp(entry.first.data(), target->PathText(), entry.first.size()) != 0)) {
                i++;
                continue;
            }
            PWFileSpec temp;
            temp.SetPathText(entry.second.data(), (int)entry.second.size());
            const PWErrorCode deleted = temp.Delete();
            if (Gone(deleted)) {
                l.files.erase(l.files.begin() + (std::ptrdiff_t)i);
                continue;
            }
            if (deleted == kPWErrFileInUse)
                held = deleted;
            i++;
        }
        return held;
    };
    if (retry)
        RetryWhileInUse(RetryEnd(), pass);
    else
        pass();
}
}  // namespace

void PWRemoveSaveLeftovers() { RemoveRemembered(nullptr, true); }

PWErrorCode WriteWholeFile(const PWFileSpec &spec, const void *data, int32_t length)
{
    if (spec.IsEmpty())
        return kPWErrFileNotFound;
    if (length < 0)
        return kPWErrParameter;
    PWFileSpec target;
    PWErrorCode err = spec.GetReplaceTarget(&target);
    if (err != kPWNoErr)
        return err;

    // Before the new bytes take room: a full disk may be full of them.
    RemoveRemembered(&target, false);
    RemoveSaveLeftovers(target);
    PWFileStream stream;
    PWFileSpec temp;
    err = OpenSaveTemp(target, &stream, &temp);
    if (err != kPWNoErr)
        return err;  // nothing of ours to remove
    err = stream.Write(data, length, nullptr);
    if (err == kPWNoErr)
        err = stream.Flush();
    err = CloseKeeping(&stream, err);
    // A reader, a scanner or another saver may have the target or the new
    // file open for a moment. The replace and the removal of a new file it
    // left share one wait, so that a save returns within about a second: a
    // file still held then is removed later.
    const auto until = RetryEnd();
    if (err == kPWNoErr) {
        err = RetryWhileInUse(until, [&] { return temp.MoveOver(target); });
        // Refused to the end: by the system itself, or by another program.
        if (err == kPWErrFileInUse && temp.MoveForbidden(target))
            err = kPWErrAccessDenied;
    }
    if (err != kPWNoErr && !Gone(RetryWhileInUse(until, [&] { return temp.Delete(); })))
        RememberLeftover(target, temp);
    return err;
}

PWErrorCode WriteFileAt(const PWFileSpec &spec, int64_t offset, const void *data, int32_t length)
{
    PWFileStream stream;
    PWErrorCode err = stream.Open(spec, kPWFileReadWrite);
    if (err != kPWNoErr)
        return err;
    err = stream.SeekTo(offset);
    if (err == kPWNoErr)
        err = stream.Write(data, length, nullptr);
    return CloseKeeping(&stream, err);
}

PWErrorCode AppendToFile(const PWFileSpec &spec, const void *data, int32_t length)
{
    PWFileStream stream;
    PWErrorCode err = stream.Open(spec, kPWFileReadWrite);
    if (err != kPWNoErr)
        return err;
    err = stream.SeekToEnd();
    if (err == kPWNoErr)
        err = stream.Write(data, length, nullptr);
    return CloseKeeping(&stream, err);
}

PWErrorCode ReadFileRange(const PWFileSpec &spec, int64_t offset, int64_t length, PWString *out)
{
    if (!out)
        return kPWErrParameter;
    PWFileStream stream;
    PWErrorCode err = stream.Open(spec, offset != 0 ? kPWFileReadSeek : kPWFileRead);
    if (err != kPWNoErr) {
        out->Clear();
        return err;
    }
    const int64_t size = stream.GetSize();
    const int64_t rest = size - offset;
    bool shortRange = false;
    if (length < 0) {
        if (rest >= 2147483647)
            err = kPWErrTooBig;
        length = rest;
    }
    if (err == kPWNoErr && (offset < 0 || offset > size))
        err = kPWErrIllegalSeek;
    if (err == kPWNoErr && length > rest) {
        length = rest;
        shortRange = true;
    }
    // The string holds at most 2 GB less one byte.
    if (err == kPWNoErr && length >= 2147483647)
        err = kPWErrTooBig;
    if (err == kPWNoErr && offset != 0)
        err = stream.SeekTo(offset);
    if (err == kPWNoErr) {
        char *bytes = out->GetBuffer((int)length);
        if (!bytes)
            err = kPWErrAllocationFailed;
        else
            err = stream.Read(bytes, (int32_t)length, nullptr);
    }
    if (err == kPWNoErr && shortRange)
        err = kPWErrUnexpectedEOF;
    stream.Close();
    if (err != kPWNoErr && err != kPWErrUnexpectedEOF)
        out->Clear();
    return err;
}

PWErrorCode ReadWholeFile(const PWFileSpec &spec, PWString *out, int32_t cap)
{
    if (cap < 0)
        return ReadFileRange(spec, 0, -1, out);
    const PWErrorCode err = ReadFileRange(spec, 0, (int64_t)cap + 1, out);
    if (err == kPWErrUnexpectedEOF)
        return kPWNoErr;
    if (err != kPWNoErr)
        return err;
    out->Chop(1);
    return kPWErrTruncated;
}
