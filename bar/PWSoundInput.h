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
// Reads give silence once the device's position has stood still this long
// beyond the time one of its buffers takes to fill: some drivers move their
// position only when a buffer is done.
const uint32_t kPWSoundStallMs = 250;

// The units a device's position may come in.
enum : int32_t {
    kPWSoundUnitNone = 0,  // no reading yet: 0 in every unit
    kPWSoundUnitBytes = 1,
    kPWSoundUnitFrames = 2,
    kPWSoundUnitMs = 3
};

// The bytes a device has recorded since it started, kept in 64 bits from its
// 32-bit readings. A count that wraps moves nothing. A reading behind the
// last by at most the read lag is no movement: two readings close together
// may disagree, and counting the gap again would run ahead of the device. A
// count that goes back further, or leaps further ahead than the device can
// have recorded between two readings, or a change of unit, is a new origin;
// what came since the last reading is then the time between them at the
// device's rate, at most `most`.
class PWSoundPosition {
public:
    // Rate, bytes per frame, the most bytes a device records between two
    // readings, and the time in ms.
    void Start(int32_t rate, int32_t frameBytes, uint64_t most, uint32_t now);
    // A reading in one of the units; others bring no new sound.
    void Update(int32_t unit, uint32_t value, uint32_t now);
    uint64_t Bytes() const { return fOrigin + ToBytes(fUnit, fCount); }
    // No new bytes for longer than kPWSoundStallMs plus the time the device
    // takes to fill half of `most` (one of its two buffers).
    bool Stalled(uint32_t now) const { return now - fMovedAt > fStallMs; }

private:
    uint64_t ToBytes(int32_t unit, uint64_t count) const;
    // What the device records in the ms since the last reading, at most fMost.
    uint64_t BytesSince(uint32_t now) const;

    int32_t fRate = 0;
    int32_t fFrameBytes = 0;
    uint64_t fMost = 0;
    int32_t fUnit = kPWSoundUnitNone;
    uint32_t fLast = 0;     // the last reading
    uint32_t fLastAt = 0;   // when it was taken
    uint64_t fCount = 0;    // units since the origin
    uint64_t fOrigin = 0;   // bytes at the origin
    uint32_t fMovedAt = 0;  // when the bytes last grew
    uint32_t fStallMs = kPWSoundStallMs;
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
    // Re-queues finished headers; the write position in samples, mod the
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
