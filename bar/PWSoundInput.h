// PWSoundInput: the recording lines of every sound card, found through the
// mixer, and capture of one of them into a ring that the reader polls. No
// callback and no thread: the device fills many small headers of its own,
// and every read copies those it has handed back into the ring and queues
// them again. Where the device is writing is never asked: a driver's
// position readings cannot be trusted, what it hands back can.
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
// Reads end this many samples behind the write position.
const int32_t kPWSoundReadLag = 900;
// The recording level the bar sets on its line.
const float kPWSoundRecordLevel = 0.35f;
// Reads give silence once no header has come back this long beyond the time
// one header takes to fill at the rate asked.
const uint32_t kPWSoundStallMs = 250;
// Each header holds at most this much sound: the sound handed back is never
// older than this beyond the lag, when the driver hands headers back full.
const int32_t kPWSoundHeaderMs = 10;

// The capture ring: filled only with what the device handed back, in the
// order it recorded it, so every sample in it was recorded and stands where
// it was recorded; the write position is where the copies end. Reads take
// what ends kPWSoundReadLag behind it. No device and no platform here: the
// platform's half hands it the headers the device is done with.
class PWSoundRing {
public:
    PWSoundRing() = default;
    PWSoundRing(const PWSoundRing &) = delete;
    PWSoundRing &operator=(const PWSoundRing &) = delete;

    // A zeroed ring of `samples` 16-bit samples, `frameSamples` to a frame,
    // `rate` frames a second; reads go silent after stallMs with nothing
    // handed back (more for a driver seen holding sound back), counted from
    // now.
    int Start(int32_t samples, int32_t frameSamples, int32_t rate, uint32_t stallMs, uint32_t now);
    void Stop();
    // Sound the device handed back: its whole frames are copied at the write
    // position. After a loss the ring is cleared first.
    void Put(const int16_t *samples, int32_t count, uint32_t now);
    // Sound was lost after what was put: reads are silent until newer sound
    // comes, and what lies before is never joined to it.
    void Lose() { fLost = fLossSinceCheck = true; }
    // At each read, after the sound handed back was put: whether nothing
    // came back for the stall time, with an earlier read finding none after
    // that time too. A stall is a loss.
    bool CheckStall(uint32_t now);
    // The most sound the driver has been seen holding back, in ms: as much
    // as came back at one read beyond the time since the read before, or
    // the wait for the first sound beyond the sound it brought.
    uint32_t HeldMs() const { return fHeldMs; }
    // The stall time for this driver: the base and what it was seen holding.
    uint32_t StallMs() const { return fStallMs + fHeldMs; }
    // Since when nothing came back.
    uint32_t BackAt() const { return fBackAt; }

    int32_t Position() const { return fPosition; }
    // The count samples ending kPWSoundReadLag behind the write position,
    // across the ring's end; out[i] = gain / 32768 * sample. At most the ring
    // less the lag; none when stalled or lost.
    int ReadSamples(int32_t count, float gain, float *out) const;
    // The n samples ending kPWSoundReadLag behind the write position, at most
    // the ring less the lag: borrowed into the block where they lie in one
    // run, copied in order into the block's own memory where they cross the
    // ring's end. Emptied when stalled or lost.
    int ReadBlock(int32_t n, int32_t rate, PWSampleBlock *block) const;

private:
    PWString fBuffer;  // raw memory
    int16_t *fSamples = nullptr;
    int32_t fLength = 0;
    int32_t fFrameSamples = 1;
    int32_t fRate = 1;
    int32_t fPosition = 0;
    uint32_t fStallMs = 0;
    uint32_t fHeldMs = 0;
    uint32_t fHeldCapMs = 0;
    uint32_t fStartAt = 0;
    uint32_t fBackAt = 0;     // when sound last came back
    uint32_t fCheckedAt = 0;  // the read before
    int64_t fPutFrames = 0;   // since that read
    bool fLost = false;
    bool fLossSinceCheck = false;
    bool fStalled = false;
    bool fHeard = false;  // sound came back since the start
    bool fAsked = false;  // a read found nothing after the stall time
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
    // What the platform keeps for each header beside its sound.
    uint32_t HeaderRecordBytes() const;
    // Takes the headers the device handed back into the ring, in the order
    // they were queued, and queues them again.
    void TakeHeaders();

    int32_t fLineCount;
    PWSoundLine fLines[kPWSoundMaxLines];
    // Wave format, the headers and the device handle, laid out by the
    // platform file.
    alignas(8) unsigned char fDevice[128];
    int32_t fRate;
    int32_t fOpenLine;
    PWSoundRing fRing;
    int32_t fBufferBytes;
    int32_t fChannels;
    int32_t fFrames;
    int32_t fBufferMs;
    bool fEnumerated;
};

// Frames for a buffer of ms at rate: truncated, then up to a multiple of 8.
int32_t PWSoundBufferFrames(int32_t rate, int32_t ms);
// Frames a header holds at rate: kPWSoundHeaderMs of sound, at least one.
int32_t PWSoundHeaderFrames(int32_t rate);
// Headers of that size covering a buffer of `frames` twice over: a reader
// that pauses the buffer time loses nothing, even from a driver that hands
// its headers back as late again.
int32_t PWSoundHeaderCount(int32_t rate, int32_t frames);
// Bytes the capture of a buffer of `frames` takes: the headers, with
// `headerRecordBytes` each beside their sound, and the ring.
uint64_t PWSoundCaptureBytes(int32_t rate, int32_t channels, int32_t frames, uint32_t headerRecordBytes);
