// The platform half of sound capture: the mixer's recording lines and the
// wave-input device, every call through the sound call table.
#include <string.h>

#include <new>
#include <vector>

#include "bar/PWSoundCallsWin32.h"
#include "bar/PWSoundInput.h"
#include "framework/core/PWErrorCode.h"

namespace {

const PWSoundCalls kSystemCalls = {
    mixerGetNumDevs,     mixerOpen,          mixerClose,          mixerGetLineInfoA,  mixerGetLineControlsA,
    mixerGetControlDetailsA, mixerSetControlDetails, waveInGetDevCapsA, waveInOpen, waveInClose,
    waveInPrepareHeader, waveInUnprepareHeader, waveInAddBuffer, waveInStart, waveInStop,
    waveInReset,         waveInGetPosition, timeGetTime,
};
const PWSoundCalls *gCalls = &kSystemCalls;

const DWORD kMaxControls = 30;
const DWORD kMaxItems = 30;

// What lives in PWSoundInput::fDevice. The headers are queued in order and
// filled in that order. `slots` holds header numbers: from `head` on, the
// `queued` the device has, then those waiting to be queued again; after the
// first `count`, the `abandoned` ones gone past while the driver kept them.
struct Device {
    WAVEFORMATEX format;
    HWAVEIN handle;
    WAVEHDR *headers;
    char *data;  // each header's own memory, one after the other
    int32_t *slots;
    int32_t count;
    int32_t prepared;
    int32_t head;
    int32_t queued;
    int32_t abandoned;
    // After a possible run-out: the first header queued after it, or none
    // queued yet. Sound before it is dropped; it starts anew.
    int32_t gap = -1;
    bool gapPending;
    uint32_t readAt;  // the read before
    int32_t lastsMs;  // how long the headers the device had after it last at least
};

int32_t KindOf(DWORD componentType)
{
    switch (componentType) {
    case MIXERLINE_COMPONENTTYPE_SRC_LINE:
    case MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY: return kPWSoundLineAuxiliary;
    case MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE: return kPWSoundLineMicrophone;
    case MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT:
    case MIXERLINE_COMPONENTTYPE_SRC_ANALOG: return kPWSoundLineWaveOut;
    case MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC: return kPWSoundLineCompactDisc;
    default: return kPWSoundLineOther;
    }
}

HMIXEROBJ Object(HMIXER mixer) { return reinterpret_cast<HMIXEROBJ>(mixer); }
const DWORD kByHandle = MIXER_OBJECTF_HMIXER;

// The details of one control value, uniform over the channels.
MIXERCONTROLDETAILS ValueDetails(const MIXERCONTROLA &control, MIXERCONTROLDETAILS_UNSIGNED *value)
{
    MIXERCONTROLDETAILS d = {};
    d.cbStruct = sizeof(d);
    d.dwControlID = control.dwControlID;
    d.cChannels = 1;
    d.cbDetails = sizeof(*value);
    d.paDetails = value;
    return d;
}

bool SetValue(HMIXER mixer, const MIXERCONTROLA &control, DWORD value)
{
    MIXERCONTROLDETAILS_UNSIGNED v = {value};
    MIXERCONTROLDETAILS d = ValueDetails(control, &v);
    return gCalls->mixerSetControlDetails(Object(mixer), &d, kByHandle | MIXER_SETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

bool GetValue(HMIXER mixer, const MIXERCONTROLA &control, DWORD *value)
{
    MIXERCONTROLDETAILS_UNSIGNED v = {0};
    MIXERCONTROLDETAILS d = ValueDetails(control, &v);
    if (gCalls->mixerGetControlDetailsA(Object(mixer), &d, kByHandle | MIXER_GETCONTROLDETAILSF_VALUE) !=
        MMSYSERR_NOERROR)
        return false;
    *value = v.dwValue;
    return true;
}

DWORD LevelBetween(const MIXERCONTROLA &control, float level)
{
    return (DWORD)((1.0 - level) * control.Bounds.dwMinimum + level * (double)control.Bounds.dwMaximum);
}

// The line's controls, at most kMaxControls of them.
bool GetControls(HMIXER mixer, const MIXERLINEA &line, std::vector<MIXERCONTROLA> *controls)
{
    controls->clear();
    if (line.cControls == 0)
        return true;
    controls->resize(line.cControls);
    MIXERLINECONTROLSA query = {};
    query.cbStruct = sizeof(query);
    query.dwLineID = line.dwLineID;
    query.cControls = line.cControls;
    query.cbmxctrl = sizeof(MIXERCONTROLA);
    query.pamxctrl = controls->data();
    for (auto &c : *controls)
        c.cbStruct = sizeof(MIXERCONTROLA);
    if (gCalls->mixerGetLineControlsA(Object(mixer), &query, kByHandle | MIXER_GETLINECONTROLSF_ALL) !=
        MMSYSERR_NOERROR)
        return false;
    if (controls->size() > kMaxControls)
        controls->resize(kMaxControls);
    return true;
}

// Only the record's source checked in a multiple-select control.
bool SelectItem(HMIXER mixer, const MIXERCONTROLA &control, DWORD sourceLineId)
{
    const DWORD items = control.cMultipleItems < kMaxItems ? control.cMultipleItems : kMaxItems;
    if (items == 0)
        return true;
    MIXERCONTROLDETAILS_LISTTEXTA texts[kMaxItems] = {};
    MIXERCONTROLDETAILS d = {};
    d.cbStruct = sizeof(d);
    d.dwControlID = control.dwControlID;
    d.cChannels = 1;
    d.cMultipleItems = items;
    d.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXTA);
    d.paDetails = texts;
    if (gCalls->mixerGetControlDetailsA(Object(mixer), &d, kByHandle | MIXER_GETCONTROLDETAILSF_LISTTEXT) !=
        MMSYSERR_NOERROR)
        return false;
    MIXERCONTROLDETAILS_BOOLEAN values[kMaxItems] = {};
    for (DWORD i = 0; i < items; ++i)
        values[i].fValue = texts[i].dwParam1 == sourceLineId ? 1 : 0;
    d.cbDetails = sizeof(MIXERCONTROLDETAILS_BOOLEAN);
    d.paDetails = values;
    return gCalls->mixerSetControlDetails(Object(mixer), &d, kByHandle | MIXER_SETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

bool SetDestination(HMIXER mixer, const MIXERLINEA &destination, DWORD sourceLineId, float level)
{
    std::vector<MIXERCONTROLA> controls;
    if (!GetControls(mixer, destination, &controls))
        return false;
    for (const MIXERCONTROLA &c : controls) {
        bool ok = true;
        switch (c.dwControlType) {
        case MIXERCONTROL_CONTROLTYPE_VOLUME: ok = SetValue(mixer, c, LevelBetween(c, level)); break;
        case MIXERCONTROL_CONTROLTYPE_ONOFF:
        case MIXERCONTROL_CONTROLTYPE_MUTE: ok = SetValue(mixer, c, c.Bounds.dwMinimum); break;
        case MIXERCONTROL_CONTROLTYPE_MUX:
        case MIXERCONTROL_CONTROLTYPE_MIXER: ok = SelectItem(mixer, c, sourceLineId); break;
        default: break;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool SetSource(HMIXER mixer, const MIXERLINEA &source, float level)
{
    std::vector<MIXERCONTROLA> controls;
    if (!GetControls(mixer, source, &controls))
        return false;
    for (const MIXERCONTROLA &c : controls) {
        bool ok = true;
        switch (c.dwControlType) {
        case MIXERCONTROL_CONTROLTYPE_ONOFF: ok = SetValue(mixer, c, c.Bounds.dwMaximum); break;
        case MIXERCONTROL_CONTROLTYPE_MUTE: ok = SetValue(mixer, c, c.Bounds.dwMinimum); break;
        case MIXERCONTROL_CONTROLTYPE_VOLUME: {
            // Raised to the level, never lowered.
            DWORD now = 0;
            const DWORD wanted = LevelBetween(c, level);
            ok = GetValue(mixer, c, &now) && (now >= wanted || SetValue(mixer, c, wanted));
            break;
        }
        default: break;
        }
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

void PWSetSoundCalls(const PWSoundCalls *calls) { gCalls = calls ? calls : &kSystemCalls; }
const PWSoundCalls *PWGetSoundCalls() { return gCalls; }
const PWSoundCalls *PWSystemSoundCalls() { return &kSystemCalls; }

void PWSoundInput::EnumerateLines()
{
    fLineCount = 0;
    fEnumerated = true;
    int32_t card = 0;
    const UINT mixers = gCalls->mixerGetNumDevs();
    for (UINT id = 0; id < mixers; ++id) {
        HMIXER mixer = nullptr;
        if (gCalls->mixerOpen(&mixer, id, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
            break;
        MIXERLINEA destination = {};
        destination.cbStruct = sizeof(destination);
        destination.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
        if (gCalls->mixerGetLineInfoA(Object(mixer), &destination, kByHandle | MIXER_GETLINEINFOF_COMPONENTTYPE) ==
            MMSYSERR_NOERROR) {
            for (DWORD s = 0; s < destination.cConnections && fLineCount < kPWSoundMaxLines; ++s) {
                MIXERLINEA source = {};
                source.cbStruct = sizeof(source);
                source.dwDestination = destination.dwDestination;
                source.dwSource = s;
                if (gCalls->mixerGetLineInfoA(Object(mixer), &source, kByHandle | MIXER_GETLINEINFOF_SOURCE) !=
                    MMSYSERR_NOERROR)
                    break;
                PWSoundLine &line = fLines[fLineCount++];
                memset(&line, 0, sizeof(line));
                line.kind = KindOf(source.dwComponentType);
                line.card = card;
                line.mixerId = (int32_t)id;
                line.sourceLineId = (int32_t)source.dwLineID;
                line.destinationLineId = (int32_t)destination.dwLineID;
                const size_t n = strnlen(source.szName, sizeof(source.szName));
                memcpy(line.name, source.szName, n < sizeof(line.name) ? n : sizeof(line.name) - 1);
            }
            ++card;
        }
        gCalls->mixerClose(mixer);
    }
}

int PWSoundInput::DeviceName(int32_t card, char *out, int size)
{
    out[0] = 0;
    WAVEINCAPSA caps = {};
    const MMRESULT rc = gCalls->waveInGetDevCapsA((UINT_PTR)card, &caps, sizeof(caps));
    if (rc != MMSYSERR_NOERROR)
        return PWErrorFromPlatform((int32_t)rc, kPWPlatformMultimedia);
    const size_t n = strnlen(caps.szPname, sizeof(caps.szPname));
    const size_t kept = n < (size_t)size ? n : (size_t)size - 1;
    memcpy(out, caps.szPname, kept);
    out[kept] = 0;
    return 0;
}

int PWSoundInput::SelectLine(const PWSoundLine *line, float level)
{
    if (!line)
        return kPWErrParameter;
    HMIXER mixer = nullptr;
    if (gCalls->mixerOpen(&mixer, (UINT)line->mixerId, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
        return kPWErrFailed;
    bool ok = false;
    MIXERLINEA destination = {};
    destination.cbStruct = sizeof(destination);
    destination.dwLineID = (DWORD)line->destinationLineId;
    if (gCalls->mixerGetLineInfoA(Object(mixer), &destination, kByHandle | MIXER_GETLINEINFOF_LINEID) ==
            MMSYSERR_NOERROR &&
        SetDestination(mixer, destination, (DWORD)line->sourceLineId, level)) {
        ok = true;
        for (DWORD s = 0; ok && s < destination.cConnections; ++s) {
            MIXERLINEA source = {};
            source.cbStruct = sizeof(source);
            source.dwDestination = destination.dwDestination;
            source.dwSource = s;
            ok = gCalls->mixerGetLineInfoA(Object(mixer), &source, kByHandle | MIXER_GETLINEINFOF_SOURCE) ==
                 MMSYSERR_NOERROR;
            if (ok && source.dwLineID == (DWORD)line->sourceLineId)
                ok = SetSource(mixer, source, level);
        }
    }
    gCalls->mixerClose(mixer);
    return ok ? 0 : kPWErrFailed;
}

uint32_t PWSoundInput::HeaderRecordBytes() const { return (uint32_t)(sizeof(WAVEHDR) + 2 * sizeof(int32_t)); }

int PWSoundInput::OpenDevice(int32_t line)
{
    static_assert(sizeof(Device) <= sizeof(fDevice) && alignof(Device) <= 8, "device state room");
    Device *d = new (fDevice) Device();
    d->format.wFormatTag = WAVE_FORMAT_PCM;
    d->format.nChannels = (WORD)fChannels;
    d->format.nSamplesPerSec = (DWORD)fRate;
    d->format.wBitsPerSample = 16;
    d->format.nBlockAlign = (WORD)(fChannels * 2);
    d->format.nAvgBytesPerSec = (DWORD)fRate * d->format.nBlockAlign;
    // Small headers, each over memory of its own.
    const int32_t headerFrames = PWSoundHeaderFrames(fRate);
    const DWORD headerBytes = (DWORD)headerFrames * d->format.nBlockAlign;
    d->count = PWSoundHeaderCount(fRate, fFrames);
    d->headers = new (std::nothrow) WAVEHDR[d->count]();
    d->data = new (std::nothrow) char[(size_t)d->count * headerBytes]();
    d->slots = new (std::nothrow) int32_t[2 * (size_t)d->count];
    const uint32_t stallMs = kPWSoundStallMs + (uint32_t)(((int64_t)headerFrames * 1000 + fRate - 1) / fRate);
    const uint32_t now = gCalls->timeGetTime();
    int rc = d->headers && d->data && d->slots ? fRing.Start(fBufferBytes / 2, fChannels, fRate, stallMs, now)
                                               : kPWErrAllocationFailed;
    if (rc < 0) {
        CloseDevice();
        return rc;
    }
    for (int32_t i = 0; i < d->count; ++i) {
        d->headers[i].lpData = d->data + (size_t)i * headerBytes;
        d->headers[i].dwBufferLength = headerBytes;
        d->slots[i] = i;
    }
    d->readAt = now;
    MMRESULT mm = gCalls->waveInOpen(&d->handle, (UINT)fLines[line].card, &d->format, 0, 0, CALLBACK_NULL);
    if (mm != MMSYSERR_NOERROR) {
        d->handle = nullptr;
        CloseDevice();
        return PWErrorFromPlatform((int32_t)mm, kPWPlatformMultimedia);
    }
    for (; d->prepared < d->count && mm == MMSYSERR_NOERROR; ++d->prepared)
        mm = gCalls->waveInPrepareHeader(d->handle, &d->headers[d->prepared], sizeof(WAVEHDR));
    for (; d->queued < d->count && mm == MMSYSERR_NOERROR; ++d->queued)
        mm = gCalls->waveInAddBuffer(d->handle, &d->headers[d->queued], sizeof(WAVEHDR));
    // None is partly filled yet.
    d->lastsMs = (int32_t)((int64_t)d->queued * headerFrames * 1000 / fRate);
    if (mm == MMSYSERR_NOERROR)
        mm = gCalls->waveInStart(d->handle);
    if (mm != MMSYSERR_NOERROR) {
        CloseDevice();
        return PWErrorFromPlatform((int32_t)mm, kPWPlatformMultimedia);
    }
    return 0;
}

void PWSoundInput::CloseDevice()
{
    Device *d = reinterpret_cast<Device *>(fDevice);
    if (d->handle) {
        gCalls->waveInReset(d->handle);
        for (int32_t i = 0; i < d->prepared; ++i)
            if (d->headers[i].dwFlags & WHDR_PREPARED)
                gCalls->waveInUnprepareHeader(d->handle, &d->headers[i], sizeof(WAVEHDR));
        gCalls->waveInStop(d->handle);
        // Closed whatever stopping answered: a handle is never left behind.
        // A driver that still holds headers may write into them yet: their
        // memory is left to it.
        if (gCalls->waveInClose(d->handle) == WAVERR_STILLPLAYING) {
            d->headers = nullptr;
            d->data = nullptr;
        }
    }
    delete[] d->headers;
    delete[] d->data;
    delete[] d->slots;
    *d = Device();
    fRing.Stop();
}

namespace {

// Whether a header queued behind the first is done.
bool DoneBehind(const Device *d)
{
    for (int32_t i = 1; i < d->queued; ++i)
        if (d->headers[d->slots[(d->head + i) % d->count]].dwFlags & WHDR_DONE)
            return true;
    return false;
}

}  // namespace

void PWSoundInput::TakeHeaders()
{
    Device *d = reinterpret_cast<Device *>(fDevice);
    if (!d->handle)
        return;
    const uint32_t now = gCalls->timeGetTime();
    // Some drivers hand headers back only inside their own calls: one at
    // every read, whatever it answers.
    MMTIME position = {};
    position.wType = TIME_BYTES;
    gCalls->waveInGetPosition(d->handle, &position, sizeof(position));
    int32_t *order = d->slots, *abandoned = d->slots + d->count;
    // Headers gone past that came back after all: their sound is out of
    // order, so it is dropped, and they wait to be queued again.
    for (int32_t i = 0; i < d->abandoned;) {
        const int32_t k = abandoned[i];
        if (d->headers[k].dwFlags & WHDR_DONE) {
            order[(d->head + d->count - d->abandoned) % d->count] = k;
            abandoned[i] = abandoned[--d->abandoned];
        } else {
            ++i;
        }
    }
    // A reader that paused longer than the headers queued last, less what
    // the driver was seen holding back, may have left the device none to
    // fill, whether or not the late ones are back yet.
    const int32_t paused = (int32_t)(now - d->readAt);
    bool ranOut = paused > 0 && paused > (int64_t)d->lastsMs - (int64_t)fRing.HeldMs();
    d->readAt = now;
    // In the order they were queued: the device fills them in that order,
    // so the ring holds its sound in order.
    int32_t taken = 0;
    while (d->queued > 0) {
        const int32_t k = order[d->head];
        WAVEHDR &h = d->headers[k];
        const int32_t live = d->count - d->abandoned;
        if (!(h.dwFlags & WHDR_DONE)) {
            // A driver hands headers back in the order they were queued: one
            // not back for the stall time while one behind it is, is lost.
            // The sound after it is not joined to the sound before.
            if ((int64_t)(int32_t)(now - fRing.BackAt()) <= (int64_t)fRing.StallMs() || !DoneBehind(d))
                break;
            abandoned[d->abandoned++] = k;
            if (k == d->gap)
                d->gap = -1;
            d->head = (d->head + 1) % d->count;
            --d->queued;
            fRing.Lose();
            continue;
        }
        // Sound before the first header queued after a possible run-out is
        // dropped; the ring is still lost from then, so this starts anew.
        if (k == d->gap)
            d->gap = -1;
        if (d->gap < 0 && !d->gapPending) {
            const DWORD bytes = h.dwBytesRecorded < h.dwBufferLength ? h.dwBytesRecorded : h.dwBufferLength;
            fRing.Put(reinterpret_cast<const int16_t *>(h.lpData), (int32_t)(bytes / 2), now);
        }
        d->head = (d->head + 1) % d->count;
        --d->queued;
        order[(d->head + live - 1) % d->count] = k;
        ++taken;
    }
    // Every header came back: the device may have had none to fill.
    if (taken > 0 && d->queued == 0)
        ranOut = true;
    if (ranOut) {
        // Reads are silent until sound queued from now on comes.
        fRing.Lose();
        d->gap = -1;
        d->gapPending = true;
    }
    fRing.CheckStall(now);
    // Cleared, so that a driver claiming more than it recorded hands back
    // silence, never older sound. One the device refuses waits its turn.
    const int32_t live = d->count - d->abandoned;
    while (d->queued < live) {
        const int32_t k = order[(d->head + d->queued) % d->count];
        WAVEHDR &h = d->headers[k];
        memset(h.lpData, 0, h.dwBufferLength);
        h.dwBytesRecorded = 0;
        if (gCalls->waveInAddBuffer(d->handle, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
            break;
        if (d->gapPending) {
            d->gap = k;
            d->gapPending = false;
        }
        ++d->queued;
    }
    // The first may be partly filled.
    d->lastsMs = d->queued > 1 ? (int32_t)((int64_t)(d->queued - 1) * PWSoundHeaderFrames(fRate) * 1000 / fRate) : 0;
}
