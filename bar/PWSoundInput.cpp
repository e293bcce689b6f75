#include "bar/PWSoundInput.h"

#include <stdint.h>
#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTextHelpers.h"

int32_t PWSoundBufferFrames(int32_t rate, int32_t ms)
{
    const int64_t frames = (int64_t)((double)ms / 1000.0 * rate);
    if (frames <= 0)
        return 0;
    return (int32_t)((frames + 7) & ~(int64_t)7);
}

int32_t PWSoundHeaderFrames(int32_t rate)
{
    const int32_t frames = (int32_t)((int64_t)rate * kPWSoundHeaderMs / 1000);
    return frames > 0 ? frames : 1;
}

int32_t PWSoundHeaderCount(int32_t rate, int32_t frames)
{
    const int32_t each = PWSoundHeaderFrames(rate);
    return frames > 0 ? (int32_t)((2 * (int64_t)frames + each - 1) / each) : 0;
}

uint64_t PWSoundCaptureBytes(int32_t rate, int32_t channels, int32_t frames, uint32_t headerRecordBytes)
{
    if (rate <= 0 || channels <= 0 || frames <= 0)
        return 0;
    const uint64_t each = (uint64_t)PWSoundHeaderFrames(rate) * channels * 2 + headerRecordBytes;
    return (uint64_t)PWSoundHeaderCount(rate, frames) * each + (uint64_t)frames * channels * 2 + 64;
}

int PWSoundRing::Start(int32_t samples, int32_t frameSamples, int32_t rate, uint32_t stallMs, uint32_t now)
{
    Stop();
    if (samples <= 0 || frameSamples <= 0 || rate <= 0 || samples % frameSamples != 0 ||
        samples > (0x7FFFFFFF - 64) / 2)
        return kPWErrParameter;
    char *room = fBuffer.GetBuffer(samples * 2 + 64);
    if (!room)
        return kPWErrAllocationFailed;
    memset(room, 0, (size_t)samples * 2);
    fSamples = (int16_t *)room;
    fLength = samples;
    fFrameSamples = frameSamples;
    fRate = rate;
    fStallMs = stallMs;
    // A driver cannot hold back more than twice the ring's time: the headers
    // cover no more.
    fHeldCapMs = (uint32_t)((int64_t)samples / frameSamples * 2000 / rate);
    fStartAt = fBackAt = fCheckedAt = now;
    return 0;
}

void PWSoundRing::Stop()
{
    fSamples = nullptr;
    fLength = fPosition = 0;
    fFrameSamples = fRate = 1;
    fHeldMs = fHeldCapMs = 0;
    fPutFrames = 0;
    fLost = fLossSinceCheck = fStalled = fAsked = fHeard = false;
}

void PWSoundRing::Put(const int16_t *samples, int32_t count, uint32_t now)
{
    if (!fSamples || !samples)
        return;
    count -= count % fFrameSamples;
    if (count <= 0)
        return;
    if (fLost) {
        // Sound from before a loss is not joined to what comes after it.
        memset(fSamples, 0, (size_t)fLength * 2);
        fLost = false;
    }
    fStalled = fAsked = false;
    fBackAt = now;
    fPutFrames += count / fFrameSamples;
    // A chunk longer than the ring leaves only its newest part.
    if (count > fLength) {
        samples += count - fLength;
        fPosition = (int32_t)(((int64_t)fPosition + count - fLength) % fLength);
        count = fLength;
    }
    const int32_t first = count < fLength - fPosition ? count : fLength - fPosition;
    memcpy(fSamples + fPosition, samples, (size_t)first * 2);
    memcpy(fSamples, samples + first, (size_t)(count - first) * 2);
    fPosition = (fPosition + count) % fLength;
}

bool PWSoundRing::CheckStall(uint32_t now)
{
    if (!fSamples)
        return false;
    // A clock that stepped back: no time passed.
    if ((int32_t)(now - fBackAt) < 0)
        fBackAt = now;
    if ((int32_t)(now - fCheckedAt) < 0)
        fCheckedAt = now;
    if ((int32_t)(now - fStartAt) < 0)
        fStartAt = now;
    const int64_t since = now - fCheckedAt;
    fCheckedAt = now;
    const bool loss = fLossSinceCheck, put = fPutFrames > 0;
    fLossSinceCheck = false;
    if (put && !loss) {
        // Sound that came back now beyond the time since the read before was
        // held back at least that long; so, before the first sound, was the
        // wait beyond the sound it brought. Across a loss it tells nothing.
        const int64_t putMs = fPutFrames * 1000 / fRate;
        int64_t held = fHeard ? putMs - since : (int64_t)(now - fStartAt) - putMs;
        if (held > (int64_t)fHeldCapMs)
            held = fHeldCapMs;
        if (held > (int64_t)fHeldMs)
            fHeldMs = (uint32_t)held;
        fHeard = true;
    }
    fPutFrames = 0;
    if (loss) {
        // The device starts anew from the headers queued now: the wait for
        // its first sound tells again.
        fHeard = false;
        fStartAt = now;
    }
    if (put)
        return fStalled;
    // Some drivers hand a header back only when called after it is full: a
    // read that finds none after the stall time may be that call. A later
    // read that finds none either tells.
    if (!fStalled && now - fBackAt > StallMs()) {
        if (fAsked) {
            fStalled = true;
            fLost = true;
        }
        fAsked = true;
    }
    return fStalled;
}

int PWSoundRing::ReadSamples(int32_t count, float gain, float *out) const
{
    // A ring no longer than the lag has nothing settled to read.
    if (count < 1 || !out || !fSamples || fStalled || fLost || fLength <= kPWSoundReadLag)
        return 0;
    if (count > fLength - kPWSoundReadLag)
        count = fLength - kPWSoundReadLag;
    int32_t at = (int32_t)(((int64_t)fPosition - kPWSoundReadLag - count) % fLength);
    if (at < 0)
        at += fLength;
    const float scale = gain / 32768.0f;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = scale * fSamples[at];
        if (++at == fLength)
            at = 0;
    }
    return count;
}

int PWSoundRing::ReadBlock(int32_t n, int32_t rate, PWSampleBlock *block) const
{
    if (!block)
        return 0;
    if (n < 1 || !fSamples || fStalled || fLost || fLength <= kPWSoundReadLag) {
        block->Clear();
        return 0;
    }
    if (n > fLength - kPWSoundReadLag)
        n = fLength - kPWSoundReadLag;
    int32_t start = (int32_t)(((int64_t)fPosition - n - kPWSoundReadLag) % fLength);
    if (start < 0)
        start += fLength;
    if (start + n <= fLength) {
        block->SetInt16(fSamples + start, 1.0f, n, rate);
        return n;
    }
    // Across the ring's end: the same samples in order, in the block's own
    // memory.
    int16_t *own = block->AllocInt16(n, rate);
    if (!own) {
        block->Clear();
        return 0;
    }
    const int32_t first = fLength - start;
    memcpy(own, fSamples + start, (size_t)first * 2);
    memcpy(own + first, fSamples, (size_t)(n - first) * 2);
    return n;
}

PWSoundInput::PWSoundInput()
    : fLineCount(0), fDevice(), fRate(0), fOpenLine(-1), fBufferBytes(0), fChannels(0), fFrames(0), fBufferMs(0),
      fEnumerated(false)
{
    memset(fLines, 0, sizeof(fLines));
}

PWSoundInput::~PWSoundInput()
{
    Close();
}

int PWSoundInput::Enumerate()
{
    if (fLineCount == 0 && !fEnumerated)
        EnumerateLines();
    return fLineCount;
}

const PWSoundLine *PWSoundInput::GetLine(int32_t line) const
{
    return line >= 0 && line < fLineCount ? &fLines[line] : nullptr;
}

int PWSoundInput::GetLineName(int32_t line, PWSoundLineInfo *out)
{
    if (!out)
        return kPWErrParameter;
    Enumerate();
    if (line < 0 || line >= fLineCount)
        return kPWErrIndexOutOfBounds;
    out->kind = fLines[line].kind;
    out->name[0] = 0;
    char device[kPWSoundNameRoom];
    const int rc = DeviceName(fLines[line].card, device, sizeof(device));
    if (rc < 0)
        return rc;
    PWString name(device);
    name.Append(" - ");
    name.Append(fLines[line].name);
    name.CopyTo(out->name, sizeof(out->name));
    return 0;
}

int PWSoundInput::FindLineByKind(int32_t kind)
{
    Enumerate();
    for (int32_t i = 0; i < fLineCount; ++i)
        if (fLines[i].kind == kind)
            return i;
    return -1;
}

int PWSoundInput::FindLineByName(const char *name, int32_t length)
{
    if (!name)
        return -1;
    if (length < 0)
        length = (int32_t)strlen(name);
    const int count = Enumerate();
    for (int32_t i = 0; i < count; ++i) {
        PWSoundLineInfo info;
        if (GetLineName(i, &info) == 0 &&
            PWCompareText(info.name, (int)strlen(info.name), name, length, false) == 0)
            return i;
    }
    return -1;
}

int PWSoundInput::Open(int32_t line, int32_t rate, int32_t channels, int32_t bufferMs)
{
    if (rate == 0)
        rate = 44100;
    if (fOpenLine >= 0 && fOpenLine == line && fRate == rate && fChannels == channels && fBufferMs == bufferMs)
        return 0;
    Close();
    Enumerate();
    if (line < 0 || line >= fLineCount)
        return kPWErrIndexOutOfBounds;
    if (rate < 0 || channels < 1 || channels > 8 || bufferMs <= 0)
        return kPWErrParameter;
    const int32_t frames = PWSoundBufferFrames(rate, bufferMs);
    const int64_t bytes = (int64_t)channels * frames * 2;
    // The headers, their sound and the ring must fit the address space too:
    // on a 32-bit build the largest buffers would wrap.
    if (frames <= 0 || bytes > 0x7FFFFFFF - 64 ||
        PWSoundCaptureBytes(rate, channels, frames, HeaderRecordBytes()) > (uint64_t)SIZE_MAX)
        return kPWErrParameter;
    fBufferBytes = (int32_t)bytes;
    fRate = rate;
    fChannels = channels;
    fFrames = frames;
    fBufferMs = bufferMs;

    int rc = SelectLine(&fLines[line], kPWSoundRecordLevel);
    if (rc < 0)
        return rc;
    rc = OpenDevice(line);
    if (rc < 0) {
        fOpenLine = -1;
        return rc;
    }
    fOpenLine = line;
    return 0;
}

void PWSoundInput::Close()
{
    if (fOpenLine < 0)
        return;
    CloseDevice();
    fOpenLine = -1;
}

int PWSoundInput::ReadSamples(int32_t count, float gain, float *out)
{
    if (count < 1 || fOpenLine < 0 || !out)
        return 0;
    TakeHeaders();
    return fRing.ReadSamples(count, gain, out);
}

int PWSoundInput::ReadBlock(int32_t n, PWSampleBlock *block)
{
    if (!block)
        return 0;
    if (n < 1 || fOpenLine < 0) {
        block->Clear();
        return 0;
    }
    TakeHeaders();
    return fRing.ReadBlock(n, fRate, block);
}
