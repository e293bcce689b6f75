// PWSoundInput: the recording lines of every sound card, found through the
// mixer, and capture of one of them into a ring that the reader polls. No
// callback and no thread: the device fills one buffer through two headers
// and every read re-queues the headers it has finished.
#pragma once

#include <stdint.h>

#include "bar/PWSampleBlock.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"

// Line kinds.
enum : int32_t {
    kPWSoundLineOther = 0,
    kPWSoundLineAuxiliary = 1,   // line in or auxiliary input
    kPWSoundLineMicrophone = 2,
    kPWSoundLineWaveOut = 3,     // wave-out mix or analog
    kPWSoundLineCompactDisc = 4
};

const int kPWSoundMaxLines = 30;
const int kPWSoundNameRoom = 256;  // at most 255 bytes and a NUL
// Reads end this many samples behind the device's write position, clear of
// the part the device may still be writing.
const int32_t kPWSoundReadLag = 900;
// The recording level the bar sets on its line.
const float kPWSoundRecordLevel = 0.35f;
// Reads give silence once the device has brought nothing new this long
// beyond the time one of its buffers takes to fill: some drivers move their
// position only when a buffer is done.
const uint32_t kPWSoundStallMs = 250;

// The units a device's position may come in.
enum : int32_t {
    kPWSoundUnitNone = 0,  // no reading
    kPWSoundUnitBytes = 1,
    kPWSoundUnitFrames = 2,
    kPWSoundUnitMs = 3,
    kPWSoundUnitOther = 4  // one that cannot be converted, such as a time of day
};

// Where the device is writing: the bytes it has recorded since it started,
// in 64 bits. Three things are apart: what it has recorded, what its
// position readings say, and when it hands a header back done; only the
// first is sure, and it is bounded by what cannot be wrong. The headers
// handed back are a floor: it has recorded at least those bytes, however
// late it handed them back. The headers queued are a ceiling: it cannot
// record past them (those it handed back were not queued until now), nor, since the last moment its count was known exactly
// (the start, or both headers handed back with nothing left to fill), past
// what its clock allows. Within those bounds a reading is taken when it
// agrees with the clock since the last one taken. One that does not is set
// aside; the write point then stays where the clock places it, and never
// past a reading that shows the device slower (it may deliver in bursts or
// have stopped). When the next reading agrees with the one set aside rather
// than the last one taken, the count has changed: one that went back, or
// left the bounds, is followed on from where the clock placed it (a reset, a
// step, another unit); one that went ahead within the bounds is taken as it
// is (the device caught up, or the program's clock stepped). Readings that
// agree with each other at a rate far from the clock's show the card's rate,
// which the clock then follows. A count that two readings in a row find
// beyond the bounds is moved within them. After a stall the clock tells
// nothing: the first reading within the bounds is taken as it is.
class PWSoundPosition {
public:
    // Rate, bytes per frame, bytes per header, and the time in ms.
    void Start(int32_t rate, int32_t frameBytes, uint64_t headerBytes, uint32_t now);
    // One reading: the bytes of all the headers the device has handed back
    // done since it started; how many it handed back since the last (two:
    // it was left with none to fill); its
    // position in a unit: kPWSoundUnitNone when it gave none, so that only
    // what it handed back moves the count; kPWSoundUnitOther, the clock
    // places it; and the bytes the newest header handed back held (0: a
    // whole header).
    void Update(uint64_t delivered, int32_t done, int32_t unit, uint32_t value, uint32_t now,
                uint64_t lastHeader = 0);
    uint64_t Bytes() const { return fBytes; }
    // The bytes of the headers handed back.
    uint64_t Delivered() const { return fDelivered; }
    // The bytes written into the header being filled: every header starts
    // at the ring's start, and those still held beyond the ones handed back
    // are whole.
    int64_t IntoHeader() const;
    // The bytes the header before it holds: the sound before the one being
    // filled ends there in the ring.
    int64_t HeaderBefore() const;
    // Nothing new, by a reading or a done header, for kPWSoundStallMs plus
    // the time one header takes to fill at the card's rate.
    bool Stalled(uint32_t now) const { return now - fMovedAt > StallMs(); }

private:
    // A reading: its unit (none before the first), value and time.
    struct Reading {
        int32_t unit;
        uint32_t value;
        uint32_t at;
    };
    int64_t ToBytes(int32_t unit, int64_t count) const;
    // What the device records in ms: at its nominal rate, or at the rate
    // measured once that is off by more than 1/200.
    int64_t ClockBytes(uint32_t ms) const;
    // The most it can record in ms: a card's clock runs a little fast.
    int64_t MostBytes(uint32_t ms) const;
    uint32_t StallMs() const;
    // How far a step over ms may be from the clock's and still agree.
    int64_t Slack(int64_t expected) const;
    // Whether a reading moved from `from` as the clock says.
    bool Agrees(const Reading &from, int32_t unit, uint32_t value, uint32_t now) const;
    // Whether readings from the last taken through the one set aside to this
    // one moved at one rate, far from the clock's but a card's; if so it is
    // measured.
    bool FollowsRate(int32_t unit, uint32_t value, uint32_t now);
    int64_t LineBytes() const { return fOrigin + ToBytes(fLine.unit, fCount); }
    // The line's bytes at a reading that follows it.
    int64_t LineBytesAt(int32_t unit, uint32_t value) const;
    // The times kept, moved back when the program's clock steps back.
    void ShiftTimes(uint32_t back);

    int32_t fRate = 0;
    int32_t fFrameBytes = 0;
    int64_t fHeaderBytes = 0;
    Reading fLine = {};        // the last reading taken
    int64_t fCount = 0;        // its units since the origin
    int64_t fOrigin = 0;       // the bytes at the origin
    bool fHasCandidate = false;
    Reading fCandidate = {};   // a reading set aside
    int64_t fCandidateBytes = 0;  // where the clock placed it
    bool fCandidateAhead = false;  // it showed the device a little faster than the clock
    int64_t fCandidateFace = -1;   // or slower, there (-1: not)
    uint32_t fTakenAt = 0;     // the last reading taken, in bytes
    int64_t fTakenBytes = 0;
    uint32_t fClockAt = 0;     // the clock counts on from here
    int64_t fClockBytes = 0;
    uint64_t fDelivered = 0;
    int64_t fLastHeader = 0;   // the bytes the newest header handed back held
    uint32_t fExactAt = 0;     // when the count was last known exactly, and what it was
    int64_t fExactBytes = 0;
    uint32_t fReadAt = 0;      // the last reading's time
    int64_t fNoise = 0;        // how far readings taken lately disagreed with the clock
    int64_t fMeasuredBytes = 0;  // between readings taken, over the last seconds
    int64_t fMeasuredMs = 0;
    bool fRateShown = false;   // readings showed a rate far off: it counts at once
    uint64_t fBytes = 0;
    uint32_t fMovedAt = 0;
};

struct PWSoundLine {
    int32_t kind;
    int32_t card;           // among mixers with a wave-in destination; also the wave-in device
    int32_t mixerId;
    int32_t sourceLineId;
    int32_t destinationLineId;  // the mixer's wave-in destination
    char name[kPWSoundNameRoom];
};

struct PWSoundLineInfo {
    int32_t kind;
    char name[kPWSoundNameRoom];  // device name, " - ", line name
};

class PWSoundInput : public PWObject {
public:
    PWSoundInput();
    ~PWSoundInput() override;
    PWSoundInput(const PWSoundInput &) = delete;
    PWSoundInput &operator=(const PWSoundInput &) = delete;

    // The line count; the list is built on first use.
    virtual int Enumerate();
    virtual int GetLineName(int32_t line, PWSoundLineInfo *out);
    virtual int FindLineByKind(int32_t kind);
    // ASCII case ignored; length -1: up to the NUL.
    virtual int FindLineByName(const char *name, int32_t length);
    // Rate 0 means 44100. 0 or an error; the line stays closed on error.
    virtual int Open(int32_t line, int32_t rate, int32_t channels, int32_t bufferMs);
    virtual void Close();
    // The n samples ending kPWSoundReadLag behind the write position, borrowed
    // into the block (emptied when closed or stalled); returns n.
    virtual int ReadBlock(int32_t n, PWSampleBlock *block);
    // out[i] = gain / 32768 * sample; returns the samples delivered, none
    // when closed or stalled.
    virtual int ReadSamples(int32_t count, float gain, float *out);

    // Rebuilds the list of lines.
    void EnumerateLines();
    // Makes the line its card's recording source at the level (0-1).
    int SelectLine(const PWSoundLine *line, float level);

    bool IsOpen() const { return fOpenLine >= 0; }
    const PWSoundLine *GetLine(int32_t line) const;
    int32_t GetRate() const { return fOpenLine >= 0 ? fRate : 0; }
    // Ring length in samples, 0 when closed.
    int32_t RingSamples() const { return fOpenLine >= 0 ? fBufferBytes / 2 : 0; }

private:
    // The platform's half.
    int DeviceName(int32_t card, char *out, int size);
    int OpenDevice(int32_t line);
    void CloseDevice();
    // Re-queues finished headers; the write position in samples within the
    // ring, or -1 when no new sound has come for a while (Stalled).
    int32_t WritePosition();

    int32_t fLineCount;
    PWSoundLine fLines[kPWSoundMaxLines];
    // Wave format, the two headers and the device handle, laid out by the
    // platform file.
    alignas(8) unsigned char fDevice[192];
    int32_t fRate;
    int32_t fOpenLine;
    int16_t *fSamples;
    PWString fBuffer;  // raw memory
    int32_t fBufferBytes;
    int32_t fChannels;
    int32_t fFrames;
    int32_t fBufferMs;
    bool fEnumerated;
    PWSoundPosition fPosition;
};

// The ring arithmetic, shared with tests: the newest whole run of at most `count` samples ending no later than
// `lag` behind `position`, in a ring of `length` samples where the header
// being filled has `position` and the one before ended at `wrap`: its start
// and length (0 when there is none). `oneRun`: it may not cross the wrap,
// and when it would, the previous header's last samples stand in.
struct PWSoundRun {
    int32_t start, count, wrap;
};
PWSoundRun PWSoundNewestRun(int32_t length, int32_t wrap, int32_t position, int32_t count, int32_t lag,
                            bool oneRun);
// Frames for a buffer of ms at rate: truncated, then up to a multiple of 8.
int32_t PWSoundBufferFrames(int32_t rate, int32_t ms);
