// A simulated sound card for tests, installed behind the sound call table:
// a playback-only mixer, then two cards whose wave-in destinations have lines
// of every kind, with controls whose changes are recorded. Wave-input headers
// are filled at the device rate as an injected clock advances, from a sound
// the test hands in (silence by default).
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/sound/PWWaveReader.h"

struct PWSimMixerChange {
    int32_t mixerId;
    uint32_t controlId;
    uint32_t lineId;
    uint32_t controlType;
    std::vector<uint32_t> values;
};

struct PWSimLine {
    uint32_t lineId;
    uint32_t componentType;
    const char *name;
};

namespace PWSimulatedSoundCard {

// Installs the card (fresh state, clock at 0) or puts the system's calls back.
void Install();
void Uninstall();

const int kCards = 2;
// Mixer 0 is playback only; card n is mixer n + 1.
const int kMixers = 3;
// The card's recording sources, in order.
std::vector<PWSimLine> Lines(int card);
const char *DeviceName(int card);  // "Simulated Card A" / "Simulated Card B"

// Milliseconds of the card's clock, which is also timeGetTime's.
void SetTime(uint32_t ms);
void Advance(uint32_t ms);

// What the device records: interleaved frames at a rate, looped; played
// at the device's rate by nearest frame.
void SetSound(const int16_t *samples, int32_t frames, int32_t channels, int32_t rate);
PWErrorCode LoadWaveFile(const char *path);

// Control state and what was changed.
const std::vector<PWSimMixerChange> &Changes();
void ClearChanges();
// The first value of the line's control of the type (the item for lists).
uint32_t ControlValue(uint32_t lineId, uint32_t controlType, int item = 0);
void SetControlValue(uint32_t lineId, uint32_t controlType, uint32_t value);

// Failures to simulate: waveInOpen at a rate (0: any) answers the error.
void FailOpenAtRate(int32_t rate, uint32_t error);
void FailStop(uint32_t error);
void FailMixerSet(bool fail);

// A card whose clock runs this many parts per million fast (slow when
// negative) against the program's; set before opening.
void SetClockSkew(int32_t ppm);
// A recording device that stops delivering: unplugged (its calls answer
// MMSYSERR_NODRIVER and closing drops it), no longer filling its buffers,
// refusing them (waveInAddBuffer fails), or handing them back in time with
// nothing recorded. Sound comes again when it works.
enum DeviceFault { kDeviceWorks, kDeviceUnplugged, kDeviceStopsFilling, kDeviceRefusesBuffers, kDeviceHandsBackEmpty };
void SetDeviceFault(DeviceFault fault);

// How the driver hands full headers back: this many ms late (at random up
// to that, in order, when atRandom), or at the program's next call into it
// after it found them full (0, false: at once).
void SetHeaderReturns(uint32_t lateMs, bool atNextCall, bool atRandom = false);
// A driver that hands each header back once it holds this many bytes (0:
// when full).
void SetShortHeaders(uint32_t bytes);
// A driver that holds the first header back until the second is full too.
void SetPairedHeaders(bool paired);
// The next header handed back (every one, when `every`) reports this many
// bytes more than it holds.
void AddBytesToReturns(uint32_t bytes, bool every = false);
// A card that records at this rate whatever was asked (0: as asked), from
// now on.
void SetCardRate(int32_t rate);
// Sound that comes this many ms at a time (0: as it is recorded).
void SetBursts(uint32_t ms);
// A driver whose thread hands headers back only every this many ms (0:
// as soon as they are due).
void SetHandBackStep(uint32_t ms);
// A driver that marks headers done only inside its own wave-in calls, never
// as the clock runs.
void SetHandBackInCallsOnly(bool only);
// Every other header back this many ms after the one queued behind it.
void SetSwappedReturns(uint32_t momentMs);
// The header that the nth waveInAddBuffer from now on queues is kept by
// the driver once full, until the device is reset; 0: none. KeptHeaders
// counts those kept.
void KeepHeaderQueued(uint32_t nth);
// The same for the header the device is filling now.
void KeepHeaderFilling();
int KeptHeaders();
// The card's frame recorded last, plus one (its sound plays by frame), and
// the frames lost with no header to fill, over the open devices.
uint64_t NewestFrame();
// The card's newest frame heard, plus one, whether recorded or lost.
uint64_t HeardFrame();
uint64_t LostFrames();

// Resources left behind: open mixers and wave-in devices.
int OpenMixers();
int OpenDevices();
// The device a wave-in was last opened on and its format (-1 when none).
int32_t LastOpenedDevice();
int32_t LastOpenedRate();
// Headers re-queued by readers after the device finished them.
int32_t Requeues();

}  // namespace PWSimulatedSoundCard
