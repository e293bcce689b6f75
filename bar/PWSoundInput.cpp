#include "bar/PWSoundInput.h"

#include <string.h>

#include <initializer_list>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTextHelpers.h"

int32_t PWSoundBufferFrames(int32_t rate, int32_t ms)
{
    const int64_t frames = (int64_t)((double)ms / 1000.0 * rate);
    if (frames <= 0)
        return 0;
    return (int32_t)((frames + 7) & ~(int64_t)7);
}

PWSoundRun PWSoundNewestRun(int32_t length, int32_t wrap, int32_t position, int32_t count, int32_t lag,
                            bool oneRun)
{
    PWSoundRun run = {0, 0, length};
    if (length <= 0 || count < 1)
        return run;
    if (wrap <= 0 || wrap > length)
        wrap = length;
    run.wrap = wrap;
    position = (int32_t)(((int64_t)position % length + length) % length);
    if (oneRun && count >= length) {
        run.count = length;  // the whole ring
        return run;
    }
    const int32_t end = position - lag;
    if (end >= count) {
        run.start = end - count;
        run.count = count;
        return run;
    }
    // Before the header being filled lies the one before it, in the ring up
    // to where that one ended, where the device has not written again.
    if (!oneRun) {
        const int32_t whole = end > wrap - lag ? end : wrap - lag;
        run.count = count < whole ? count : whole;
        if (run.count <= 0)
            run.count = 0;
        else if (run.count <= end)
            run.start = end - run.count;
        else
            run.start = end - run.count + wrap;
        return run;
    }
    // One run: ending at `end` in the header before, or that header's last
    // samples when the run would cross into the one being filled.
    const int32_t last = end <= 0 ? wrap + end : wrap;
    if (last - count >= position) {
        run.start = last - count;
        run.count = count;
        return run;
    }
    // No whole block of the newest sound: the longest that is whole.
    const int32_t before = last - position;
    if (end >= before && end > 0) {
        run.start = 0;
        run.count = end;
    } else if (before > 0) {
        run.start = position;
        run.count = before;
    }
    return run;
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
// A card may record this many times faster or slower than asked.
const int64_t kRateSpread = 16;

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

int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

void PWSoundPosition::Start(int32_t rate, int32_t frameBytes, uint64_t headerBytes, uint32_t now)
{
    *this = PWSoundPosition();
    fRate = rate > 0 ? rate : 0;
    fFrameBytes = frameBytes > 0 ? frameBytes : 0;
    fHeaderBytes = (int64_t)(headerBytes < (uint64_t)INT32_MAX ? headerBytes : (uint64_t)INT32_MAX);
    fLastHeader = fHeaderBytes;  // the ring starts zeroed, as after a whole header of silence
    fLine = {kPWSoundUnitNone, 0, now};  // the count starts at 0
    fClockAt = fTakenAt = fExactAt = fReadAt = fMovedAt = now;
    fNoise = ClockBytes(kGrainMs) / 2;
}

int64_t PWSoundPosition::IntoHeader() const
{
    const int64_t beyond = (int64_t)(fBytes - fDelivered);
    return fHeaderBytes > 0 ? beyond % fHeaderBytes : 0;
}

int64_t PWSoundPosition::HeaderBefore() const
{
    return fHeaderBytes > 0 && (int64_t)(fBytes - fDelivered) >= fHeaderBytes ? fHeaderBytes : fLastHeader;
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
    if ((fMeasuredMs < kMeasureMs && !fRateShown) || fMeasuredMs <= 0 || fFrameBytes <= 0)
        return nominal;
    const int64_t measured = (int64_t)ms * fMeasuredBytes / fMeasuredMs / fFrameBytes * fFrameBytes;
    return Distance(measured, nominal) * 200 > nominal ? measured : nominal;
}

int64_t PWSoundPosition::MostBytes(uint32_t ms) const
{
    const int64_t bytes = ClockBytes(ms);
    return bytes + bytes / kClockShare + ClockBytes(2 * kLeastGrainMs);
}

uint32_t PWSoundPosition::StallMs() const
{
    const int64_t perSecond = ClockBytes(1000);
    const int64_t fillMs = perSecond > 0 ? fHeaderBytes * 1000 / perSecond : 0;
    return kPWSoundStallMs + (uint32_t)(fillMs < 60000 ? fillMs : 60000);
}

int64_t PWSoundPosition::Slack(int64_t expected) const
{
    return Within(2 * fNoise, ClockBytes(kLeastGrainMs), ClockBytes(kMostGrainMs)) + expected / kClockShare;
}

bool PWSoundPosition::Agrees(const Reading &from, int32_t unit, uint32_t value, uint32_t now) const
{
    if (unit != from.unit && from.unit != kPWSoundUnitNone)
        return false;
    // Signed, so a count that wrapped gives its true step.
    const int64_t step = (int32_t)(value - from.value);
    const int64_t implied = ToBytes(unit, step), expected = ClockBytes(now - from.at);
    return Distance(implied, expected) <= Slack(expected);
}

bool PWSoundPosition::FollowsRate(int32_t unit, uint32_t value, uint32_t now)
{
    if (!fHasCandidate || (unit != fLine.unit && fLine.unit != kPWSoundUnitNone) || unit != fCandidate.unit)
        return false;
    const int64_t firstMs = fCandidate.at - fLine.at, secondMs = now - fCandidate.at;
    if (firstMs < kTellMs || secondMs < kTellMs || fRate <= 0)
        return false;
    const int64_t first = ToBytes(unit, (int32_t)(fCandidate.value - fLine.value));
    const int64_t second = ToBytes(unit, (int32_t)(value - fCandidate.value));
    const int64_t nominal = (int64_t)fRate * fFrameBytes;  // a second
    const int64_t perSecond = (first + second) * 1000 / (firstMs + secondMs);
    if (first <= 0 || second <= 0 || perSecond * kRateSpread < nominal || perSecond > nominal * kRateSpread)
        return false;
    // Each step timed to a millisecond either way.
    const int64_t predicted = first * secondMs / firstMs;
    const int64_t grain = perSecond * 2 / 1000 + perSecond * 2 / firstMs + predicted / kClockShare;
    if (Distance(second, predicted) > grain)
        return false;
    fMeasuredBytes = first + second;
    fMeasuredMs = firstMs + secondMs;
    fRateShown = true;
    return true;
}

int64_t PWSoundPosition::LineBytesAt(int32_t unit, uint32_t value) const
{
    return fOrigin + ToBytes(unit, fCount + (int32_t)(value - fLine.value));
}

void PWSoundPosition::ShiftTimes(uint32_t back)
{
    for (uint32_t *at : {&fLine.at, &fCandidate.at, &fTakenAt, &fClockAt, &fExactAt, &fReadAt, &fMovedAt})
        *at -= back;
}

void PWSoundPosition::Update(uint64_t delivered, int32_t done, int32_t unit, uint32_t value, uint32_t now,
                             uint64_t lastHeader)
{
    // A clock that stepped back: no time passed.
    if ((int32_t)(now - fReadAt) < 0)
        ShiftTimes(fReadAt - now);
    const bool stalled = Stalled(now);
    if (delivered > fDelivered) {
        fLastHeader = lastHeader > 0 && lastHeader < (uint64_t)fHeaderBytes ? (int64_t)lastHeader : fHeaderBytes;
        fDelivered = delivered;
        fMovedAt = now;
    }
    fReadAt = now;
    const int64_t low = (int64_t)fDelivered;
    const bool starved = done >= 2;
    if (starved) {
        // Nothing left to fill: it has recorded exactly what it handed back.
        fExactAt = now;
        fExactBytes = low;
        if (fBytes > fDelivered)
            fBytes = fDelivered;
    }
    const int64_t clocked = fExactBytes + MostBytes(now - fExactAt);
    // Those handed back now went back to the queue only now.
    const int64_t queued = (2 - (done > 0 ? done : 0)) * fHeaderBytes;
    const int64_t high = Within(clocked, low, low + queued);
    // What the headers handed back show is where the clock counts on from.
    if (fClockBytes + ClockBytes(now - fClockAt) < low) {
        fClockBytes = low;
        fClockAt = now;
    }

    // A count that stands still while the clock runs moves in bursts or not
    // at all: it measures no rate.
    if (unit == fLine.unit && value == fLine.value && now - fLine.at >= kTellMs) {
        fMeasuredBytes = fMeasuredMs = 0;
        fRateShown = false;
    }
    bool taken = false, agreed = false;
    // A reading that shows the device slower than the clock, not back.
    int64_t slower = -1;
    bool ahead = false;  // and one that shows it a little faster
    if (IsUnit(unit)) {
        const bool sameCount = fLine.unit == unit || fLine.unit == kPWSoundUnitNone;
        const int64_t atFace = sameCount ? LineBytesAt(unit, value) : -1;
        const bool fresh = (stalled || starved) && sameCount && Within(atFace, low, high) == atFace;
        if (Agrees(fLine, unit, value, now) || fresh) {
            // After a stall, or with nothing left to fill, the clock tells
            // nothing; a reading within the bounds is taken as it is.
            taken = true;
            // Every step between readings taken counts, so that the sum is
            // the count's whole way however the readings jitter.
            if (fLine.unit == unit && !fresh) {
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
            // together to tell agree with anything). One that went a little
            // ahead within the ceiling, or fell behind by no more than a
            // coarse count does, is as it is; otherwise it is followed on
            // from where the clock placed it.
            const bool asItIs = fCandidateAhead ||
                                (fCandidateFace >= 0 && fCandidateBytes - fCandidateFace <= ClockBytes(2 * kMostGrainMs));
            if (!asItIs || atFace > high) {
                fLine = fCandidate;
                fCount = 0;
                fOrigin = fCandidateBytes;
            }
            taken = true;
        } else if (sameCount && Within(atFace, low, high) == atFace && FollowsRate(unit, value, now)) {
            taken = true;
        } else if (sameCount) {
            // A count that moved less than the clock, or stood still, shows
            // the device no further on (it may have stopped, or deliver in
            // bursts); but one on the headers handed back tells nothing
            // more than they do.
            const int64_t step = ToBytes(unit, (int32_t)(value - fLine.value)), expected = ClockBytes(now - fLine.at);
            if (step >= 0 && step < expected && !(atFace == low && low > 0))
                slower = atFace;
            // Ahead by no more than a clock that stepped back: the count may be right.
            ahead = step > expected && step - expected <= ClockBytes(2 * kMostGrainMs);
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
            const int64_t noise = Distance(x, before);
            fNoise = noise > fNoise ? noise : fNoise - (fNoise - noise) / 16;
        }
        // A count beyond the ceiling is moved within it when the reading
        // before was beyond it too: one reading off within the slack says
        // nothing of the count. One below the floor is held there, not
        // moved: a count may lag the device, and moving it up could pass it.
        if (x > high && before > high)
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
    // within the bounds, and no further than a reading that shows the
    // device slower. No reading at all: only the bounds move it.
    int64_t x = unit == kPWSoundUnitNone ? fClockBytes : fClockBytes + ClockBytes(now - fClockAt);
    const int64_t placed = Within(x, low, high);
    if (slower >= 0)
        x = slower;
    if (Within(x, low, high) != x || x == slower) {
        x = Within(x, low, high);
        fClockAt = now;
        fClockBytes = x;
    }
    // One set aside stays until a reading far enough from it to tell.
    if (IsUnit(unit) && (!fHasCandidate || now - fCandidate.at >= kTellMs)) {
        fCandidate = {unit, value, now};
        fCandidateBytes = placed;
        fCandidateFace = slower;
        fCandidateAhead = ahead;
        fHasCandidate = true;
    }
    if (x > (int64_t)fBytes) {
        fBytes = (uint64_t)x;
        fMovedAt = now;
    }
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
    // Just after a short header the ring holds less of the newest sound.
    const PWSoundRun run = PWSoundNewestRun(length, (int32_t)(fPosition.HeaderBefore() / 2), position, count,
                                            kPWSoundReadLag, false);
    count = run.count;
    int32_t at = run.start;
    const float scale = gain / 32768.0f;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = scale * fSamples[at];
        if (++at == run.wrap)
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
    // The block must be one run: when the slice would cross the start of
    // the header being filled, the newest whole block stands in.
    const PWSoundRun run = PWSoundNewestRun(length, (int32_t)(fPosition.HeaderBefore() / 2), position, n,
                                            kPWSoundReadLag, true);
    if (run.count < 1) {
        block->Clear();
        return 0;
    }
    n = run.count;
    const int32_t start = run.start;
    block->SetInt16(fSamples + start, 1.0f, n, fRate);
    return n;
}
