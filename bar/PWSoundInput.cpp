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

namespace {

// Readings and the clock may disagree by twice what readings taken have
// lately disagreed by (the granularity of the timer and of the driver's
// count), between these bounds; at first by the most.
const uint32_t kLeastGrainMs = 1;
const uint32_t kGrainMs = 10;
const uint32_t kMostGrainMs = 20;
// And by this share of the time between them (1/25): a card's clock runs a
// little fast or slow.
const int64_t kClockShare = 25;
// Readings closer together than this tell nothing of each other.
const uint32_t kTellMs = 10;
// The device's rate is measured over readings at least this far apart, and
// forgotten by halves beyond four times that.
const int64_t kMeasureMs = 2000;

bool IsUnit(int32_t unit)
{
    return unit == kPWSoundUnitBytes || unit == kPWSoundUnitFrames || unit == kPWSoundUnitMs;
}

int64_t Within(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return a % b < 0 ? q - 1 : q;
}

}  // namespace

void PWSoundPosition::Start(int32_t rate, int32_t frameBytes, uint64_t headerBytes, uint32_t now)
{
    *this = PWSoundPosition();
    fRate = rate > 0 ? rate : 0;
    fFrameBytes = frameBytes > 0 ? frameBytes : 0;
    fHeaderBytes = (int64_t)(headerBytes < (uint64_t)INT32_MAX ? headerBytes : (uint64_t)INT32_MAX);
    fLine = {kPWSoundUnitNone, 0, now};  // the count starts at 0
    fClockAt = fTakenAt = fKnownAt = fReadAt = fMovedAt = now;
    fNoise = ClockBytes(kGrainMs) / 2;
    const int64_t perSecond = (int64_t)(fRate > 0 ? fRate : 1) * (fFrameBytes > 0 ? fFrameBytes : 1);
    const int64_t fillMs = fHeaderBytes * 1000 / perSecond;
    fStallMs = kPWSoundStallMs + (uint32_t)(fillMs < 60000 ? fillMs : 60000);
}

int64_t PWSoundPosition::ToBytes(int32_t unit, int64_t count) const
{
    switch (unit) {
    case kPWSoundUnitBytes: return count;
    case kPWSoundUnitFrames: return count * fFrameBytes;
    case kPWSoundUnitMs: return FloorDiv(count * fRate, 1000) * fFrameBytes;
    default: return 0;
    }
}

int64_t PWSoundPosition::ClockBytes(uint32_t ms) const
{
    const int64_t nominal = (int64_t)ms * fRate / 1000 * fFrameBytes;
    if (fMeasuredMs < kMeasureMs || fFrameBytes <= 0)
        return nominal;
    const int64_t measured = (int64_t)ms * fMeasuredBytes / fMeasuredMs / fFrameBytes * fFrameBytes;
    const int64_t off = measured > nominal ? measured - nominal : nominal - measured;
    // Further off than readings may be and still agree: not a rate.
    return off * 200 > nominal && off * kClockShare <= nominal ? measured : nominal;
}

bool PWSoundPosition::Agrees(const Reading &from, int32_t unit, uint32_t value, uint32_t now) const
{
    if (unit != from.unit && from.unit != kPWSoundUnitNone)
        return false;
    // Signed, so a count that wrapped gives its true step.
    const int64_t step = (int32_t)(value - from.value);
    const int64_t implied = ToBytes(unit, step), expected = ClockBytes(now - from.at);
    const int64_t grain = Within(2 * fNoise, ClockBytes(kLeastGrainMs), ClockBytes(kMostGrainMs));
    const int64_t slack = grain + expected / kClockShare;
    return implied >= expected - slack && implied <= expected + slack;
}

int64_t PWSoundPosition::LineBytesAt(int32_t unit, uint32_t value) const
{
    return fOrigin + ToBytes(unit, fCount + (int32_t)(value - fLine.value));
}

void PWSoundPosition::Update(uint64_t delivered, bool starved, int32_t unit, uint32_t value, uint32_t now)
{
    const bool stalled = Stalled(now);
    if (delivered > fDelivered) {
        // Every reading so far saw the device short of this.
        const int64_t done = (int64_t)delivered;
        if (fClockBytes > done)
            fClockBytes = done;
        fDelivered = delivered;
        fKnownAt = fReadAt;
        fMovedAt = now;
    }
    if (starved)
        fKnownAt = now;
    fReadAt = now;
    const int64_t low = (int64_t)fDelivered;
    // Known at a reading before this one: the timer's granularity too.
    const int64_t reach = ClockBytes(now - fKnownAt + (fKnownAt == now ? 0 : 2)) * (kClockShare + 1) / kClockShare;
    const int64_t high = low + (reach < fHeaderBytes ? reach : fHeaderBytes);

    // A count that stands still while the clock runs moves in bursts or not
    // at all: it measures no rate.
    if (unit == fLine.unit && value == fLine.value && now - fLine.at >= kTellMs)
        fMeasuredBytes = fMeasuredMs = 0;
    bool taken = false, agreed = false;
    if (IsUnit(unit)) {
        const bool sameCount = fLine.unit == unit || fLine.unit == kPWSoundUnitNone;
        const int64_t atFace = sameCount ? LineBytesAt(unit, value) : -1;
        if (Agrees(fLine, unit, value, now) || (stalled && sameCount && Within(atFace, low, high) == atFace)) {
            // After a stall the clock tells nothing; a reading within the bounds is taken as it is.
            taken = true;
            // Every step between readings taken counts, so that the sum is
            // the count's whole way however the readings jitter.
            if (fLine.unit == unit && !stalled) {
                agreed = true;
                fMeasuredBytes += ToBytes(unit, (int32_t)(value - fLine.value));
                fMeasuredMs += now - fLine.at;
                if (fMeasuredMs > 4 * kMeasureMs) {
                    fMeasuredBytes /= 2;
                    fMeasuredMs /= 2;
                }
            }
        } else if (fHasCandidate && now - fCandidate.at >= kTellMs && Agrees(fCandidate, unit, value, now)) {
            // The count changed at the reading set aside (readings too close
            // together to tell agree with anything): followed on from
            // where the clock placed it.
            fLine = fCandidate;
            fCount = 0;
            fOrigin = fCandidateBytes;
            taken = true;
        }
    }
    if (taken) {
        if (fLine.unit == kPWSoundUnitNone)
            fLine.unit = unit;
        fCount += (int32_t)(value - fLine.value);
        fLine.value = value;
        fLine.at = now;
        // The reading before, carried on by the clock.
        const int64_t before = fTakenBytes + ClockBytes(now - fTakenAt);
        int64_t x = LineBytes();
        if (agreed) {
            const int64_t noise = x > before ? x - before : before - x;
            fNoise = noise > fNoise ? noise : fNoise - (fNoise - noise) / 16;
        }
        // A count beyond the bounds is moved within them when the reading
        // before was beyond them too: one reading off within the slack says
        // nothing of the count.
        if (x < low && before < low)
            fOrigin += low - (x > before ? x : before);
        else if (x > high && before > high)
            fOrigin -= (x < before ? x : before) - high;
        fTakenAt = now;
        fTakenBytes = LineBytes();
        x = Within(fTakenBytes, low, high);
        // Of readings too close together to tell, the clock counts on from
        // the furthest: the others are behind it, as the total is.
        const int64_t carried = fClockBytes + ClockBytes(now - fClockAt);
        if (now - fClockAt >= kTellMs || x > carried)
            fClockBytes = x;
        else
            fClockBytes = carried < high ? carried : high;
        fClockAt = now;
        fHasCandidate = false;
        if (x > (int64_t)fBytes) {
            fBytes = (uint64_t)x;
            fMovedAt = now;
        }
        return;
    }
    // A reading set aside, or in no unit we know: the clock counts on,
    // within the bounds. No reading at all: only the bounds move it.
    int64_t x = unit == kPWSoundUnitNone ? fClockBytes : fClockBytes + ClockBytes(now - fClockAt);
    if (Within(x, low, high) != x) {
        x = Within(x, low, high);
        fClockAt = now;
        fClockBytes = x;
    }
    // One set aside stays until a reading far enough from it to tell.
    if (IsUnit(unit) && (!fHasCandidate || now - fCandidate.at >= kTellMs)) {
        fCandidate = {unit, value, now};
        fCandidateBytes = x;
        fHasCandidate = true;
    }
    if (x > (int64_t)fBytes)
        fBytes = (uint64_t)x;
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
