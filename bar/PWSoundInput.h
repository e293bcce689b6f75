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
// in 64 bits. The readings of its position can be wrong in any way (jitter,
// steps, resets, leaps, another unit, a count that moves only when a header
// is done); two things they cannot move bound it. The device has recorded at
// least what the headers it handed back done hold, and at most one header
// more; and since the last reading that found a header unfinished, no more
// than the clock allows. Within those bounds a reading is taken when it
// agrees with the clock since the last one taken. One that does not is set
// aside and the clock places the write point; when the next reading agrees
// with it rather than with the last one taken, the count has changed (a
// reset, a step, another unit) and is followed on from where the clock
// placed it. So a wrong reading is forgotten at the next, a count that stays
// wrong is followed from the right place, and a count that two readings in a
// row find beyond the bounds is moved within them. After a stall the clock
// tells nothing: the first reading within the bounds is taken as it is. The
// clock runs at the device's rate as the readings taken have measured it, so
// a card whose clock is off from the program's is placed right all the same.
class PWSoundPosition {
public:
    // Rate, bytes per frame, bytes per header, and the time in ms.
    void Start(int32_t rate, int32_t frameBytes, uint64_t headerBytes, uint32_t now);
    // One reading: the bytes of all the headers the device has handed back
    // done since it started; whether it was left with none to fill; and its
    // position in a unit: kPWSoundUnitNone when it gave none, so that only
    // what it handed back moves the count; kPWSoundUnitOther, the clock
    // places it.
    void Update(uint64_t delivered, bool starved, int32_t unit, uint32_t value, uint32_t now);
    uint64_t Bytes() const { return fBytes; }
    // Where the header being filled starts.
    uint64_t Delivered() const { return fDelivered; }
    // Nothing new, by a reading or a done header, for kPWSoundStallMs plus
    // the time one header takes to fill.
    bool Stalled(uint32_t now) const { return now - fMovedAt > fStallMs; }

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
    // Whether a reading moved from `from` as the clock says.
    bool Agrees(const Reading &from, int32_t unit, uint32_t value, uint32_t now) const;
    int64_t LineBytes() const { return fOrigin + ToBytes(fLine.unit, fCount); }
    // The line's bytes at a reading that follows it.
    int64_t LineBytesAt(int32_t unit, uint32_t value) const;

    int32_t fRate = 0;
    int32_t fFrameBytes = 0;
    int64_t fHeaderBytes = 0;
    uint32_t fStallMs = kPWSoundStallMs;
    Reading fLine = {};        // the last reading taken
    int64_t fCount = 0;        // its units since the origin
    int64_t fOrigin = 0;       // the bytes at the origin
    bool fHasCandidate = false;
    Reading fCandidate = {};   // a reading set aside
    int64_t fCandidateBytes = 0;  // where the clock placed it
    uint32_t fTakenAt = 0;     // the last reading taken, in bytes
    int64_t fTakenBytes = 0;
    uint32_t fClockAt = 0;     // the clock counts on from here
    int64_t fClockBytes = 0;
    uint64_t fDelivered = 0;
    uint32_t fKnownAt = 0;     // when the device was last known within the delivered bytes
    uint32_t fReadAt = 0;      // the last reading's time
    int64_t fNoise = 0;        // how far readings taken lately disagreed with the clock
    int64_t fMeasuredBytes = 0;  // between readings taken, over the last seconds
    int64_t fMeasuredMs = 0;
    uint64_t fBytes = 0;       // never goes back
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

// The ring arithmetic, shared with tests: the start of the `count` samples
// that end `lag` samples behind `position` in a ring of `length` samples.
int32_t PWSoundRingStart(int32_t length, int32_t position, int32_t count, int32_t lag);
// Frames for a buffer of ms at rate: truncated, then up to a multiple of 8.
int32_t PWSoundBufferFrames(int32_t rate, int32_t ms);
