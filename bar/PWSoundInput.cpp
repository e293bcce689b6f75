#include "bar/PWSoundInput.h"

#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTextHelpers.h"

int32_t PWSoundRingStart(int32_t length, int32_t position, int32_t count, int32_t lag)
{
    if (length <= 0)
        return 0;
    const int64_t start = ((int64_t)position - count - lag) % length;
    return (int32_t)(start < 0 ? start + length : start);
}

int32_t PWSoundBufferFrames(int32_t rate, int32_t ms)
{
    const int64_t frames = (int64_t)((double)ms / 1000.0 * rate);
    if (frames <= 0)
        return 0;
    return (int32_t)((frames + 7) & ~(int64_t)7);
}

void PWSoundPosition::Start(int32_t rate, int32_t frameBytes, uint64_t most, uint32_t now)
{
    *this = PWSoundPosition();
    fRate = rate;
    fFrameBytes = frameBytes;
    fMost = most;
    fMovedAt = now;
    fLastAt = now;
    const uint64_t perSecond = (uint64_t)(rate > 0 ? rate : 1) * (uint64_t)(frameBytes > 0 ? frameBytes : 1);
    const uint64_t fillMs = most / 2 * 1000 / perSecond;
    fStallMs = kPWSoundStallMs + (uint32_t)(fillMs < 60000 ? fillMs : 60000);
}

uint64_t PWSoundPosition::ToBytes(int32_t unit, uint64_t count) const
{
    switch (unit) {
    case kPWSoundUnitBytes: return count;
    case kPWSoundUnitFrames: return count * (uint64_t)fFrameBytes;
    case kPWSoundUnitMs: return count * (uint64_t)fRate / 1000 * (uint64_t)fFrameBytes;
    default: return 0;
    }
}

uint64_t PWSoundPosition::BytesSince(uint32_t now) const
{
    if (fRate <= 0 || fFrameBytes <= 0)
        return 0;
    const uint64_t frames = (uint64_t)(uint32_t)(now - fLastAt) * (uint64_t)fRate / 1000;
    const uint64_t most = fMost / (uint64_t)fFrameBytes;
    return (frames < most ? frames : most) * (uint64_t)fFrameBytes;
}

void PWSoundPosition::Update(int32_t unit, uint32_t value, uint32_t now)
{
    if (unit != kPWSoundUnitBytes && unit != kPWSoundUnitFrames && unit != kPWSoundUnitMs)
        return;
    const uint64_t before = Bytes();
    // Unsigned, so a count that wrapped gives its true step.
    const uint32_t step = value - fLast, back = fLast - value;
    const bool first = fUnit == kPWSoundUnitNone;
    if (first)
        fUnit = unit;
    if (unit == fUnit && ToBytes(unit, step) <= fMost) {
        fCount += step;
    } else if (unit == fUnit && !first && ToBytes(unit, back) <= (uint64_t)kPWSoundReadLag * 2) {
        // A little behind: the last reading stands, and the next counts from it.
        return;
    } else {
        // The reading tells nothing of what came since the last one; the clock does.
        fOrigin = before + BytesSince(now);
        fCount = 0;
        fUnit = unit;
    }
    fLast = value;
    fLastAt = now;
    if (Bytes() != before)
        fMovedAt = now;
}

PWSoundInput::PWSoundInput()
    : fLineCount(0), fDevice(), fRate(0), fOpenLine(-1), fSamples(nullptr), fBufferBytes(0), fChannels(0),
      fFrames(0), fBufferMs(0), fEnumerated(false)
{
    memset(fLines, 0, sizeof(fLines));
}

PWSoundInput::~PWSoundInput()
{
    Close();
    fBuffer.Clear();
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
    if (frames <= 0 || bytes > 0x7FFFFFFF - 64)
        return kPWErrParameter;
    char *room = fBuffer.GetBuffer((int)bytes + 64);
    if (!room)
        return kPWErrAllocationFailed;
    memset(room, 0, (size_t)frames * 2);
    fSamples = (int16_t *)room;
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
    const int32_t length = fBufferBytes / 2;
    // A ring no longer than the lag has nothing settled to read.
    if (length <= kPWSoundReadLag)
        return 0;
    if (count > length - kPWSoundReadLag)
        count = length - kPWSoundReadLag;
    const int32_t position = WritePosition();
    if (position < 0)
        return 0;
    int32_t at = PWSoundRingStart(length, position, count, kPWSoundReadLag);
    const float scale = gain / 32768.0f;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = scale * fSamples[at];
        if (++at == length)
            at = 0;
    }
    return count;
}

int PWSoundInput::ReadBlock(int32_t n, PWSampleBlock *block)
{
    if (!block)
        return 0;
    const int32_t length = fBufferBytes / 2;
    if (n < 1 || fOpenLine < 0 || length <= 0) {
        block->Clear();
        return 0;
    }
    if (n > length)
        n = length;
    // A device that stopped bringing sound reads as silence, as with none.
    const int32_t position = WritePosition();
    if (position < 0) {
        block->Clear();
        return 0;
    }
    int32_t start = PWSoundRingStart(length, position, n, kPWSoundReadLag);
    // The block must be one run: when the slice would wrap, the ring's last n samples stand in.
    if (start + n > length)
        start = length - n;
    block->SetInt16(fSamples + start, 1.0f, n, fRate);
    return n;
}
