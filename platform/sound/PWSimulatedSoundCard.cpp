/*
 * Simulates the Windows mixer and wave-in driver calls for tests, installed by swapping
 * kSimulatedCalls into the sound call table. Install builds a State of mixer lines and controls
 * that the mixer calls read and change. Recording happens lazily: each wave-in call, timeGetTime
 * and several test hooks run Pump, which counts the frames due on the injected clock since start
 * and writes them into the front queued header. A full header moves from the device's queue to
 * held with a due time, and HandBack then marks it done; a header picked by KeepHeaderQueued or
 * KeepHeaderFilling goes to kept instead, until reset. Test hooks set faults, lateness, skew and
 * rates in gState between calls.
 */
#include "platform/sound/PWSimulatedSoundCard.h"

#include <string.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>

#include "bar/PWSoundCallsWin32.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"

namespace PWSimulatedSoundCard {
namespace {

// A mixer control. Ids start at 1000 and follow build order across all mixers, so lookups also
// match the mixer; lineId ties the control to its line.
struct Control {
    uint32_t id;
    uint32_t lineId;
    int mixer;
    uint32_t type;
    // Bounds enforced by SetControlDetails; each value must lie within them.
    DWORD minimum, maximum;
    std::vector<DWORD> values;      // one, or one per item
    std::vector<uint32_t> items;    // line ids of a list control's items
};

// A mixer line: a destination when source is kNoSource, otherwise source `source` under
// destination `destination`; lineId comes from DestinationId or SourceId.
struct Line {
    int mixer;
    DWORD destination;
    DWORD source;  // kNoSource for a destination
    uint32_t lineId;
    uint32_t componentType;
    std::string name;
    // Sources reported under a destination; 0 for source lines and for the playback-only speakers
    // of each card.
    DWORD connections;
};

// An open wave-in device, whose address is its HWAVEIN. Headers pass from queue (front one
// filling) to held (full, waiting for their due time) and are then marked done, or go to kept
// instead.
struct WaveIn {
    UINT device;
    WAVEFORMATEX format;
    std::deque<WAVEHDR *> queue;
    bool started = false;
    // Clock value at the latest start; frames are counted from it.
    uint32_t startMs = 0;
    uint64_t startFrames = 0;  // device frames before the current start
    uint64_t frames = 0;       // device frames elapsed while started
    // Headers full but not yet handed back, in the order they were filled,
    // with the time each is due back (or the call it was found full at).
    std::deque<std::pair<WAVEHDR *, uint32_t>> held;
    std::vector<WAVEHDR *> kept;  // full, and kept by the driver for ever
    uint32_t emptyBytes = 0;      // what the front header would hold, when the card hands back empty ones
    uint64_t newestFrame = 0;  // the card's frame last recorded, plus one
};

const DWORD kNoSource = 0xFFFFFFFF;

// All simulator state, made by Install and freed by Uninstall; most functions below read gState
// and so need Install first, Lines and DeviceName excepted.
struct State {
    std::vector<Line> lines;
    std::vector<Control> controls;
    // Each accepted SetControlDetails, in order, until ClearChanges.
    std::vector<PWSimMixerChange> changes;
    std::set<int> openMixers;  // handles are 0x100 + id; one count per open
    // Opens across all mixers; ids leave openMixers only when this reaches 0, so closing one
    // handle leaves other opened ids valid.
    int mixerOpens = 0;
    std::set<WaveIn *> devices;
    // The injected clock in ms, also what timeGetTime answers; only SetTime and Advance move it.
    uint32_t now = 0;
    std::vector<int16_t> sound;
    // Looped input sound, interleaved; soundFrames 0 means silence.
    int32_t soundFrames = 0, soundChannels = 1, soundRate = 22050;
    // Opens at this rate fail with failOpenError; rate 0 matches any, and failOpenError 0 turns
    // the failure off.
    int32_t failRate = -1;
    uint32_t failOpenError = 0;
    uint32_t failStopError = 0;
    bool failMixerSet = false;
    int32_t lastDevice = -1, lastRate = -1;
    // Headers added again while still flagged WHDR_DONE.
    int32_t requeues = 0;
    int32_t skewPpm = 0;
    DeviceFault fault = kDeviceWorks;
    uint32_t lateMs = 0;
    bool atNextCall = false, atRandom = false, paired = false;
    // Seed for the linear congruential step that picks random lateness.
    uint32_t seed = 1;
    uint32_t calls = 0;  // into the driver
    // When nonzero and smaller than a header's length, the byte count at which the header counts
    // as full.
    uint32_t shortBytes = 0;
    uint32_t extraBytes = 0;
    bool extraEvery = false;
    int32_t cardRate = 0;
    uint32_t burstMs = 0;
    // Frames that arrived with no queued header, or while the device was unplugged, not filling,
    // or handing back empty headers.
    uint64_t lostFrames = 0;
    uint32_t stepMs = 0;
    bool inCallsOnly = false;
    uint32_t swapMs = 0;
    bool swapNext = false;
    uint32_t keepAt = 0;  // the header queued this many times over keeps the one queued then
    // Counts waveInAddBuffer calls that passed every check; keepAt is compared against it.
    uint32_t adds = 0;
    // When this header fills, it goes to the device's kept list, not held.
    WAVEHDR *keep = nullptr;
};
State *gState = nullptr;

// Recording sources per card. lineId stays 0 here and is filled in by Lines, and a null name ends
// a card's list early.
const PWSimLine kCardLines[kCards][5] = {
    {{0, MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In"},
     {0, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone"},
     {0, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD Audio"},
     {0, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Stereo Mix"},
     {0, MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, "MIDI Synth"}},
    {{0, MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, "Aux"},
     {0, MIXERLINE_COMPONENTTYPE_SRC_ANALOG, "Analog Mix"},
     {0, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Rear Mic"},
     {0, 0, nullptr},
     {0, 0, nullptr}},
};
const char *const kDeviceNames[kCards] = {"Simulated Card A", "Simulated Card B"};

// Destinations set the top nibble: mixer 1, destination 1 gives 0xF0000101. Sources store index +
// 1 in the second byte: mixer 1, destination 1, source 0 gives 0x10101, so no source id equals a
// destination id.
uint32_t DestinationId(int mixer, DWORD d) { return 0xF0000000u | (uint32_t)mixer << 8 | d; }
uint32_t SourceId(int mixer, DWORD d, DWORD s) { return (uint32_t)mixer << 16 | (s + 1) << 8 | d; }

// Appends a single-valued control. Its id comes from the controls' count, so ids depend on the
// order Build adds controls.
void AddControl(const Line &line, uint32_t type, DWORD minimum, DWORD maximum, DWORD value)
{
    Control c;
    c.id = 1000 + (uint32_t)gState->controls.size();
    c.lineId = line.lineId;
    c.mixer = line.mixer;
    c.type = type;
    c.minimum = minimum;
    c.maximum = maximum;
    c.values.assign(1, value);
    gState->controls.push_back(c);
}

void AddLine(int mixer, DWORD d, DWORD s, uint32_t type, const char *name, DWORD connections)
{
    Line l;
    l.mixer = mixer;
    l.destination = d;
    l.source = s;
    l.lineId = s == kNoSource ? DestinationId(mixer, d) : SourceId(mixer, d, s);
    l.componentType = type;
    l.name = name;
    l.connections = connections;
    gState->lines.push_back(l);
}

// Lays out mixer 0 as playback only, then per card a speakers destination and a recording
// destination. The recording sources come from Lines(card), so list items and source lines share
// ids.
void Build()
{
    // Mixer 0: playback only.
    AddLine(0, 0, kNoSource, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", 1);
    AddControl(gState->lines.back(), MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 65535, 40000);
    AddLine(0, 0, 0, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", 0);
    for (int card = 0; card < kCards; ++card) {
        const int mixer = card + 1;
        AddLine(mixer, 0, kNoSource, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", 0);
        const std::vector<PWSimLine> sources = Lines(card);
        AddLine(mixer, 1, kNoSource, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording Control",
                (DWORD)sources.size());
        // Copied, so it stays valid while later AddLine calls grow lines.
        const Line destination = gState->lines.back();
        AddControl(destination, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 65535, 65535);
        AddControl(destination, MIXERCONTROL_CONTROLTYPE_MUTE, 0, 1, 1);
        // Card A picks its source with a single-select list, card B with a
        // multiple-select one and an on/off switch.
        if (card == 1)
            AddControl(destination, MIXERCONTROL_CONTROLTYPE_ONOFF, 0, 1, 1);
        // The comma expression adds the list control and then binds to it. The reference is used
        // only before the next AddControl, which may reallocate controls.
        Control &list = (AddControl(destination,
                                    card == 0 ? MIXERCONTROL_CONTROLTYPE_MUX : MIXERCONTROL_CONTROLTYPE_MIXER, 0, 1, 0),
                         gState->controls.back());
        list.values.assign(sources.size(), 0);
        // The first source starts selected.
        list.values[0] = 1;
        for (size_t s = 0; s < sources.size(); ++s)
            list.items.push_back(sources[s].lineId);
        for (size_t s = 0; s < sources.size(); ++s) {
            AddLine(mixer, 1, (DWORD)s, sources[s].componentType, sources[s].name, 0);
            const Line &line = gState->lines.back();
            // Odd lines start loud (kept), even ones quiet (raised).
            AddControl(line, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 65535, s % 2 ? 60000 : 1000);
            AddControl(line, MIXERCONTROL_CONTROLTYPE_MUTE, 0, 1, 1);
            AddControl(line, MIXERCONTROL_CONTROLTYPE_ONOFF, 0, 1, 0);
        }
    }
}

// Handle 0x102 maps to mixer 2, but only while 2 is in openMixers; otherwise the result is -1.
int MixerOf(HMIXEROBJ object)
{
    const intptr_t id = reinterpret_cast<intptr_t>(object) - 0x100;
    return gState->openMixers.count((int)id) ? (int)id : -1;
}

const Line *FindLine(int mixer, uint32_t lineId)
{
    for (const Line &l : gState->lines)
        if (l.mixer == mixer && l.lineId == lineId)
            return &l;
    return nullptr;
}

Control *FindControl(int mixer, uint32_t id)
{
    for (Control &c : gState->controls)
        if (c.mixer == mixer && c.id == id)
            return &c;
    return nullptr;
}

// Counts by line id alone; ids embed the mixer index, so they do not collide across mixers.
DWORD ControlCount(const Line &line)
{
    DWORD n = 0;
    for (const Control &c : gState->controls)
        n += c.lineId == line.lineId;
    return n;
}

// Reports every line as active and stereo. A destination reports dwSource 0 with no LINEF_SOURCE
// flag, and names are copied up to one byte short of each field.
void FillLine(const Line &l, MIXERLINEA *out)
{
    out->dwDestination = l.destination;
    out->dwSource = l.source == kNoSource ? 0 : l.source;
    out->dwLineID = l.lineId;
    out->dwComponentType = l.componentType;
    out->cChannels = 2;
    out->cConnections = l.connections;
    out->cControls = ControlCount(l);
    out->fdwLine = MIXERLINE_LINEF_ACTIVE | (l.source == kNoSource ? 0 : MIXERLINE_LINEF_SOURCE);
    strncpy(out->szShortName, l.name.c_str(), sizeof(out->szShortName) - 1);
    strncpy(out->szName, l.name.c_str(), sizeof(out->szName) - 1);
}

UINT WINAPI SimMixerGetNumDevs() { return kMixers; }

MMRESULT WINAPI SimMixerOpen(LPHMIXER out, UINT id, DWORD_PTR, DWORD_PTR, DWORD flags)
{
    if (!out)
        return MMSYSERR_INVALPARAM;
    // The object-type bits in the high nibble must name a plain mixer id.
    if (id >= (UINT)kMixers || (flags & 0xF0000000u) != MIXER_OBJECTF_MIXER)
        return MMSYSERR_BADDEVICEID;
    gState->openMixers.insert((int)id);
    ++gState->mixerOpens;
    *out = reinterpret_cast<HMIXER>((intptr_t)0x100 + id);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimMixerClose(HMIXER mixer)
{
    if (MixerOf(reinterpret_cast<HMIXEROBJ>(mixer)) < 0 || gState->mixerOpens <= 0)
        return MMSYSERR_INVALHANDLE;
    // Any valid close lowers the shared count; only the last one empties openMixers.
    if (--gState->mixerOpens == 0)
        gState->openMixers.clear();
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimMixerGetLineInfoA(HMIXEROBJ object, LPMIXERLINEA line, DWORD flags)
{
    const int mixer = MixerOf(object);
    if (mixer < 0)
        return MMSYSERR_INVALHANDLE;
    if (!line || line->cbStruct != sizeof(MIXERLINEA))
        return MMSYSERR_INVALPARAM;
    // Scans this mixer's lines in build order and answers the first match for the query kind. An
    // unknown kind is rejected at the mixer's first line.
    for (const Line &l : gState->lines) {
        if (l.mixer != mixer)
            continue;
        bool match = false;
        switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
            // Component-type queries match destinations only.
            match = l.source == kNoSource && l.componentType == line->dwComponentType;
            break;
        case MIXER_GETLINEINFOF_SOURCE:
            match = l.source != kNoSource && l.destination == line->dwDestination && l.source == line->dwSource;
            break;
        case MIXER_GETLINEINFOF_LINEID: match = l.lineId == line->dwLineID; break;
        case MIXER_GETLINEINFOF_DESTINATION:
            match = l.source == kNoSource && l.destination == line->dwDestination;
            break;
        default: return MMSYSERR_INVALFLAG;
        }
        if (match) {
            FillLine(l, line);
            return MMSYSERR_NOERROR;
        }
    }
    return MIXERR_INVALLINE;
}

MMRESULT WINAPI SimMixerGetLineControlsA(HMIXEROBJ object, LPMIXERLINECONTROLSA query, DWORD flags)
{
    const int mixer = MixerOf(object);
    if (mixer < 0)
        return MMSYSERR_INVALHANDLE;
    if (!query || (flags & MIXER_GETLINECONTROLSF_QUERYMASK) != MIXER_GETLINECONTROLSF_ALL)
        return MMSYSERR_INVALPARAM;
    const Line *line = FindLine(mixer, query->dwLineID);
    if (!line)
        return MIXERR_INVALLINE;
    // The caller must ask for exactly the line's control count, in MIXERCONTROLA-sized entries,
    // and pamxctrl must hold that many.
    if (query->cControls != ControlCount(*line) || query->cbmxctrl != sizeof(MIXERCONTROLA))
        return MMSYSERR_INVALPARAM;
    // Entries are written in build order; list controls report their item count and the multiple
    // and uniform flags.
    DWORD k = 0;
    for (const Control &c : gState->controls) {
        if (c.lineId != line->lineId)
            continue;
        MIXERCONTROLA &out = query->pamxctrl[k++];
        memset(&out, 0, sizeof(out));
        out.cbStruct = sizeof(out);
        out.dwControlID = c.id;
        out.dwControlType = c.type;
        out.cMultipleItems = (DWORD)c.items.size();
        out.Bounds.dwMinimum = c.minimum;
        out.Bounds.dwMaximum = c.maximum;
        if (!c.items.empty())
            out.fdwControl = MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM;
    }
    return MMSYSERR_NOERROR;
}

// The open mixer and the control that control details name.
MMRESULT DetailsControl(HMIXEROBJ object, LPMIXERCONTROLDETAILS d, int *mixer, Control **control)
{
    *mixer = MixerOf(object);
    if (*mixer < 0)
        return MMSYSERR_INVALHANDLE;
    *control = d ? FindControl(*mixer, d->dwControlID) : nullptr;
    return *control ? MMSYSERR_NOERROR : MIXERR_INVALCONTROL;
}

MMRESULT WINAPI SimMixerGetControlDetailsA(HMIXEROBJ object, LPMIXERCONTROLDETAILS d, DWORD flags)
{
    int mixer;
    Control *c;
    if (const MMRESULT rc = DetailsControl(object, d, &mixer, &c))
        return rc;
    // Plain controls need cMultipleItems 0 and get one value; lists need their item count and get
    // one entry per item.
    if (d->cMultipleItems != c->items.size())
        return MMSYSERR_INVALPARAM;
    const size_t n = c->items.empty() ? 1 : c->items.size();
    switch (flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) {
    case MIXER_GETCONTROLDETAILSF_VALUE:
        if (d->cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED))
            return MMSYSERR_INVALPARAM;
        for (size_t i = 0; i < n; ++i)
            static_cast<MIXERCONTROLDETAILS_UNSIGNED *>(d->paDetails)[i].dwValue = c->values[i];
        return MMSYSERR_NOERROR;
    case MIXER_GETCONTROLDETAILSF_LISTTEXT:
        if (c->items.empty() || d->cbDetails != sizeof(MIXERCONTROLDETAILS_LISTTEXTA))
            return MMSYSERR_INVALPARAM;
        for (size_t i = 0; i < n; ++i) {
            MIXERCONTROLDETAILS_LISTTEXTA &t = static_cast<MIXERCONTROLDETAILS_LISTTEXTA *>(d->paDetails)[i];
            memset(&t, 0, sizeof(t));
            // dwParam1 carries the item's line id, and the text is that line's name, or empty when
            // no line matches.
            t.dwParam1 = c->items[i];
            const Line *l = FindLine(mixer, c->items[i]);
            strncpy(t.szName, l ? l->name.c_str() : "", sizeof(t.szName) - 1);
        }
        return MMSYSERR_NOERROR;
    default: return MMSYSERR_INVALFLAG;
    }
}

MMRESULT WINAPI SimMixerSetControlDetails(HMIXEROBJ object, LPMIXERCONTROLDETAILS d, DWORD flags)
{
    int mixer;
    Control *c;
    if (const MMRESULT rc = DetailsControl(object, d, &mixer, &c))
        return rc;
    if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE ||
        d->cMultipleItems != c->items.size() || d->cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED))
        return MMSYSERR_INVALPARAM;
    // The simulated failure comes after the argument checks, so bad arguments still answer
    // MMSYSERR_INVALPARAM.
    if (gState->failMixerSet)
        return MMSYSERR_ERROR;
    const size_t n = c->items.empty() ? 1 : c->items.size();
    PWSimMixerChange change = {mixer, c->id, c->lineId, c->type, {}};
    // Every value is range-checked before any is stored, so a rejected call leaves the control
    // unchanged and records nothing.
    for (size_t i = 0; i < n; ++i) {
        const DWORD v = static_cast<MIXERCONTROLDETAILS_UNSIGNED *>(d->paDetails)[i].dwValue;
        if (v < c->minimum || v > c->maximum)
            return MMSYSERR_INVALPARAM;
        change.values.push_back(v);
    }
    for (size_t i = 0; i < n; ++i)
        c->values[i] = change.values[i];
    gState->changes.push_back(change);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimWaveInGetDevCapsA(UINT_PTR id, LPWAVEINCAPSA caps, UINT size)
{
    if (id >= (UINT_PTR)kCards)
        return MMSYSERR_BADDEVICEID;
    if (!caps || size < sizeof(WAVEINCAPSA))
        return MMSYSERR_INVALPARAM;
    memset(caps, 0, sizeof(*caps));
    caps->wChannels = 2;
    // 16-bit mono formats at 11.025, 22.05 and 44.1 kHz.
    caps->dwFormats = WAVE_FORMAT_4M16 | WAVE_FORMAT_2M16 | WAVE_FORMAT_1M16;
    strncpy(caps->szPname, kDeviceNames[id], sizeof(caps->szPname) - 1);
    return MMSYSERR_NOERROR;
}

// A handle counts only while its device is in devices, so a closed device's handle gives null.
WaveIn *DeviceOf(HWAVEIN handle)
{
    WaveIn *w = reinterpret_cast<WaveIn *>(handle);
    return gState->devices.count(w) ? w : nullptr;
}

// Hands back the headers the driver is done with: when due, at the next
// call after they were found full, or two at a time; only inside the
// driver's own calls when it works that way.
void HandBack(WaveIn *w, bool inCall)
{
    // From timeGetTime and the test hooks (inCall false), a driver that works only in its own
    // calls hands nothing back; headers wait for the next wave-in call that pumps.
    if (gState->inCallsOnly && !inCall)
        return;
    const size_t pair = gState->paired ? 2 : 1;
    // Runs while at least `pair` headers remain from `it`. In paired mode due times are ignored,
    // and a lone full header stays held until a second joins it.
    for (auto it = w->held.begin(); it != w->held.end() && (size_t)(w->held.end() - it) >= pair;) {
        const uint32_t due = it->second;
        // Compares the call count in next-call mode, otherwise the clock; the signed difference
        // keeps order across wraparound. With now 200 and due 250 the difference is -50, so the
        // header is not yet due.
        if (!gState->paired && (int32_t)((gState->atNextCall ? gState->calls : gState->now) - due) < 0) {
            // In order, unless headers come back swapped by turns.
            if (!gState->swapMs)
                break;
            ++it;
            continue;
        }
        for (size_t i = 0; i < pair; ++i) {
            WAVEHDR *h = it->first;
            // dwBytesRecorded grows by extraBytes beyond what was written. This applies to one
            // header only unless extraEvery is set.
            if (gState->extraBytes) {
                h->dwBytesRecorded += gState->extraBytes;
                if (!gState->extraEvery)
                    gState->extraBytes = 0;
            }
            // erase returns the next element, so in paired mode the inner loop takes both headers
            // of the pair.
            h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            it = w->held.erase(it);
        }
    }
}

// Records what the clock says has arrived since the device started.
void Pump(WaveIn *w, bool inCall)
{
    // A stopped device records nothing and hands nothing back.
    if (!w->started)
        return;
    HandBack(w, inCall);
    // The card's clock may run off the program's, or run at a rate of its
    // own, and its sound may come some ms at a time.
    const int32_t rate = gState->cardRate ? gState->cardRate : (int32_t)w->format.nSamplesPerSec;
    uint32_t ms = gState->now - w->startMs;
    // Rounds down to whole bursts: 250 ms with 100 ms bursts counts as 200 ms, so frames arrive in
    // steps.
    if (gState->burstMs)
        ms = ms / gState->burstMs * gState->burstMs;
    // Frames due since start, with skew. At 1000 ms, 22050 Hz and +100 ppm: 22050000 / 1000 =
    // 22050, plus 22050000 * 100 / 1e9 = 2, giving 22052.
    const int64_t elapsed = (int64_t)ms * rate;
    const uint64_t due = (uint64_t)(elapsed / 1000 + elapsed * gState->skewPpm / 1000000000);
    const int channels = w->format.nChannels;
    // Frames advance one at a time. `frame` counts across all runs of the device, so the looped
    // sound carries on after a restart.
    while (w->frames < due) {
        const uint64_t frame = w->startFrames + w->frames++;
        if (w->queue.empty() || gState->fault == kDeviceUnplugged || gState->fault == kDeviceStopsFilling) {
            ++gState->lostFrames;
            continue;  // no buffer queued, or none filled: the sound is lost, as on a real card
        }
        WAVEHDR *h = w->queue.front();
        if (gState->fault == kDeviceHandsBackEmpty) {
            // Nothing recorded into it, handed back when it would be full.
            ++gState->lostFrames;
            w->emptyBytes += w->format.nBlockAlign;
            // The empty header goes back at the point where a filled one would be full, when
            // another block would not fit.
            if (w->emptyBytes + w->format.nBlockAlign > h->dwBufferLength) {
                w->emptyBytes = 0;
                // Due at once; the held entry carries the clock value even in next-call mode.
                w->held.push_back({h, gState->now});
                w->queue.pop_front();
                HandBack(w, inCall);
            }
            continue;
        }
        int16_t *out = reinterpret_cast<int16_t *>(h->lpData + h->dwBytesRecorded);
        for (int c = 0; c < channels; ++c) {
            int16_t v = 0;
            if (gState->soundFrames > 0) {
                // Nearest source frame by rate ratio, looped. For a 44100 Hz device playing 22050
                // Hz sound, device frame 10 reads sound frame 5.
                const uint64_t at = frame * (uint64_t)gState->soundRate / w->format.nSamplesPerSec %
                                    (uint64_t)gState->soundFrames;
                // A mono sound feeds every device channel; extra sound channels are ignored.
                v = gState->sound[at * gState->soundChannels + std::min(c, gState->soundChannels - 1)];
            }
            out[c] = v;
        }
        h->dwBytesRecorded += w->format.nBlockAlign;
        w->newestFrame = frame + 1;
        const DWORD length = gState->shortBytes && gState->shortBytes < h->dwBufferLength ? gState->shortBytes
                                                                                          : h->dwBufferLength;
        // Full when another block would not fit. A 4096-byte header with 4-byte blocks fills after
        // 1024 frames.
        if (h->dwBytesRecorded + w->format.nBlockAlign > length) {
            // Full when this frame came (no later than now).
            uint32_t fullAt = w->startMs + (uint32_t)((w->frames * 1000 + rate - 1) / rate);
            if ((int32_t)(fullAt - gState->now) > 0)
                fullAt = gState->now;
            uint32_t late = gState->lateMs;
            if (gState->atRandom) {
                // The lateness is drawn from 0 to lateMs inclusive.
                gState->seed = gState->seed * 1103515245u + 12345u;
                late = (gState->seed >> 8) % (late + 1);
            }
            uint32_t due = fullAt + late;
            // swapNext toggles on each full header, so every other one is delayed. A 4410-byte
            // mono header at 22050 Hz holds 2205 frames, or 100 ms, so with swapMs 5 it is due 105
            // ms later.
            if (gState->swapMs && (gState->swapNext = !gState->swapNext))
                // Back a moment after the next one, which fills a header's time later.
                due += (uint32_t)((uint64_t)length / w->format.nBlockAlign * 1000 / rate) + gState->swapMs;
            if (gState->stepMs)
                due = (due + gState->stepMs - 1) / gState->stepMs * gState->stepMs;
            w->queue.pop_front();
            if (h == gState->keep)
                w->kept.push_back(h);
            else
                w->held.push_back({h, gState->atNextCall ? gState->calls + 1 : due});
            HandBack(w, inCall);
        }
    }
}

// Every call into the driver: the next call has come.
void Called() { ++gState->calls; }

// Accepts only polled opens and 16-bit PCM, mono or stereo, with a consistent block align and byte
// rate. Stereo at 22050 Hz needs nBlockAlign 4 and nAvgBytesPerSec 88200.
MMRESULT WINAPI SimWaveInOpen(LPHWAVEIN out, UINT id, LPCWAVEFORMATEX format, DWORD_PTR, DWORD_PTR, DWORD flags)
{
    if (!out || !format)
        return MMSYSERR_INVALPARAM;
    if (id >= (UINT)kCards)
        return MMSYSERR_BADDEVICEID;
    if ((flags & CALLBACK_TYPEMASK) != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 || format->nChannels < 1 ||
        format->nChannels > 2 || format->nBlockAlign != format->nChannels * 2 ||
        format->nAvgBytesPerSec != format->nSamplesPerSec * format->nBlockAlign)
        return WAVERR_BADFORMAT;
    // A failRate of 0 fails every rate; the default failOpenError of 0 never fails.
    if (gState->failOpenError && (gState->failRate == 0 || (DWORD)gState->failRate == format->nSamplesPerSec))
        return gState->failOpenError;
    WaveIn *w = new WaveIn();
    w->device = id;
    w->format = *format;
    gState->devices.insert(w);
    gState->lastDevice = (int32_t)id;
    gState->lastRate = (int32_t)format->nSamplesPerSec;
    *out = reinterpret_cast<HWAVEIN>(w);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimWaveInClose(HWAVEIN handle)
{
    WaveIn *w = DeviceOf(handle);
    if (!w)
        return MMSYSERR_INVALHANDLE;
    const bool gone = gState->fault == kDeviceUnplugged;
    // Queued headers block closing, but held and kept ones do not. An unplugged device is freed
    // anyway and reports MMSYSERR_NODRIVER.
    if (!w->queue.empty() && !gone)
        return WAVERR_STILLPLAYING;
    gState->devices.erase(w);
    delete w;
    return gone ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
}

// The checks every header call makes first.
MMRESULT CheckHeader(HWAVEIN handle, LPWAVEHDR h, UINT size, WaveIn **device)
{
    *device = DeviceOf(handle);
    if (!*device)
        return MMSYSERR_INVALHANDLE;
    if (!h || size < sizeof(WAVEHDR) || !h->lpData)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimWaveInPrepareHeader(HWAVEIN handle, LPWAVEHDR h, UINT size)
{
    WaveIn *w;
    if (const MMRESULT rc = CheckHeader(handle, h, size, &w))
        return rc;
    h->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimWaveInUnprepareHeader(HWAVEIN handle, LPWAVEHDR h, UINT size)
{
    WaveIn *w;
    if (const MMRESULT rc = CheckHeader(handle, h, size, &w))
        return rc;
    if (h->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    h->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimWaveInAddBuffer(HWAVEIN handle, LPWAVEHDR h, UINT size)
{
    // Counted as a driver call even if the checks below fail.
    Called();
    WaveIn *w;
    if (const MMRESULT rc = CheckHeader(handle, h, size, &w))
        return rc;
    if (!(h->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (h->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (gState->fault == kDeviceUnplugged)
        return MMSYSERR_NODRIVER;
    if (gState->fault == kDeviceRefusesBuffers)
        return MMSYSERR_NOMEM;
    // Frames due by now go to headers already queued, before this one joins the back.
    Pump(w, true);
    if (h->dwFlags & WHDR_DONE)
        ++gState->requeues;
    // The nth accepted add since KeepHeaderQueued picks this header to keep.
    if (++gState->adds == gState->keepAt)
        gState->keep = h;
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    h->dwBytesRecorded = 0;
    w->queue.push_back(h);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimWaveInStart(HWAVEIN handle)
{
    WaveIn *w = DeviceOf(handle);
    if (!w)
        return MMSYSERR_INVALHANDLE;
    if (gState->fault == kDeviceUnplugged)
        return MMSYSERR_NODRIVER;
    // Starting a running device changes nothing. A restart folds the last run's frames into
    // startFrames and counts from now, so stopped time records nothing.
    if (!w->started) {
        w->started = true;
        w->startMs = gState->now;
        w->startFrames += w->frames;
        w->frames = 0;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimWaveInStop(HWAVEIN handle)
{
    WaveIn *w = DeviceOf(handle);
    if (!w)
        return MMSYSERR_INVALHANDLE;
    if (gState->fault == kDeviceUnplugged)
        return MMSYSERR_NODRIVER;
    // The simulated failure leaves the device running and unpumped.
    if (gState->failStopError)
        return gState->failStopError;
    // Records frames up to now before stopping.
    Pump(w, true);
    w->started = false;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimWaveInReset(HWAVEIN handle)
{
    WaveIn *w = DeviceOf(handle);
    if (!w)
        return MMSYSERR_INVALHANDLE;
    if (gState->fault == kDeviceUnplugged)
        return MMSYSERR_NODRIVER;
    // Records up to now, then marks every kept, held and queued header done and empties all three
    // lists. Frame counts stay, so the position keeps growing after a later start.
    Pump(w, true);
    w->started = false;
    for (WAVEHDR *h : w->kept)
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    w->kept.clear();
    for (auto &held : w->held)
        held.first->dwFlags = (held.first->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    w->held.clear();
    for (WAVEHDR *h : w->queue)
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    w->queue.clear();
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI SimWaveInGetPosition(HWAVEIN handle, LPMMTIME time, UINT size)
{
    Called();
    WaveIn *w = DeviceOf(handle);
    if (!w)
        return MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(MMTIME))
        return MMSYSERR_INVALPARAM;
    if (gState->fault == kDeviceUnplugged)
        return MMSYSERR_NODRIVER;
    Pump(w, true);
    time->wType = TIME_BYTES;
    // Counts lost frames too: 22050 stereo frames with 4-byte blocks report 88200 bytes.
    time->u.cb = (DWORD)((w->startFrames + w->frames) * w->format.nBlockAlign);
    return MMSYSERR_NOERROR;
}

// The card records as the clock runs: whoever reads the clock finds the
// headers done that are done by then (unless the driver hands them back
// only inside its own calls).
DWORD WINAPI SimTimeGetTime()
{
    Called();
    // Pumps with inCall false, so in-calls-only drivers mark nothing done here.
    for (WaveIn *w : gState->devices)
        Pump(w, false);
    return gState->now;
}

const PWSoundCalls kSimulatedCalls = {
    SimMixerGetNumDevs,   SimMixerOpen,        SimMixerClose,           SimMixerGetLineInfoA,
    SimMixerGetLineControlsA, SimMixerGetControlDetailsA, SimMixerSetControlDetails, SimWaveInGetDevCapsA,
    SimWaveInOpen,        SimWaveInClose,      SimWaveInPrepareHeader,  SimWaveInUnprepareHeader,
    SimWaveInAddBuffer,   SimWaveInStart,      SimWaveInStop,           SimWaveInReset,
    SimWaveInGetPosition, SimTimeGetTime,
};

}  // namespace

void Install()
{
    // Drops any earlier install first, so a repeated Install starts fresh without leaking.
    Uninstall();
    gState = new State();
    Build();
    // The table is installed only after the lines and controls exist.
    PWSetSoundCalls(&kSimulatedCalls);
}

void Uninstall()
{
    // Resets the table even when nothing was installed.
    PWSetSoundCalls(nullptr);
    if (!gState)
        return;
    // Frees devices still open; headers they hold are left as they are.
    for (WaveIn *w : gState->devices)
        delete w;
    delete gState;
    gState = nullptr;
}

std::vector<PWSimLine> Lines(int card)
{
    std::vector<PWSimLine> lines;
    if (card < 0 || card >= kCards)
        return lines;
    // Stops at five entries or at the first null name.
    for (DWORD s = 0; s < 5 && kCardLines[card][s].name; ++s) {
        PWSimLine l = kCardLines[card][s];
        // The same ids Build gives the source lines under destination 1 of mixer card + 1.
        l.lineId = SourceId(card + 1, 1, s);
        lines.push_back(l);
    }
    return lines;
}

const char *DeviceName(int card) { return card >= 0 && card < kCards ? kDeviceNames[card] : ""; }

void SetTime(uint32_t ms) { gState->now = ms; }
void Advance(uint32_t ms) { gState->now += ms; }

void SetSound(const int16_t *samples, int32_t frames, int32_t channels, int32_t rate)
{
    // Bad input clears the sound, giving silence; the channel count and rate keep their old
    // values.
    if (!samples || frames <= 0 || channels <= 0 || rate <= 0) {
        gState->sound.clear();
        gState->soundFrames = 0;
        return;
    }
    gState->sound.assign(samples, samples + (size_t)frames * channels);
    gState->soundFrames = frames;
    gState->soundChannels = channels;
    gState->soundRate = rate;
}

PWErrorCode LoadWaveFile(const char *path)
{
    PWString bytes;
    PWFileSpec spec;
    spec.SetFromText(path);
    // Negative codes are errors and are passed on unchanged.
    PWErrorCode rc = ReadWholeFile(spec, &bytes, 0x7FFFFFFF);
    if (rc < 0)
        return rc;
    PWWaveSound sound;
    rc = PWReadWave(bytes.Text(), bytes.Length(), &sound);
    if (rc < 0)
        return rc;
    SetSound(sound.Samples(), sound.frames, sound.channels, sound.rate);
    return kPWNoErr;
}

const std::vector<PWSimMixerChange> &Changes() { return gState->changes; }
void ClearChanges() { gState->changes.clear(); }

// Reads the first matching control; an item out of range, or no match, gives 0.
uint32_t ControlValue(uint32_t lineId, uint32_t controlType, int item)
{
    for (const Control &c : gState->controls)
        if (c.lineId == lineId && c.type == controlType)
            return item >= 0 && (size_t)item < c.values.size() ? c.values[item] : 0;
    return 0;
}

// Sets the first value of every matching control without recording a change.
void SetControlValue(uint32_t lineId, uint32_t controlType, uint32_t value)
{
    for (Control &c : gState->controls)
        if (c.lineId == lineId && c.type == controlType)
            c.values[0] = value;
}

void FailOpenAtRate(int32_t rate, uint32_t error)
{
    gState->failRate = rate;
    gState->failOpenError = error;
}
void FailStop(uint32_t error) { gState->failStopError = error; }
void FailMixerSet(bool fail) { gState->failMixerSet = fail; }

void SetClockSkew(int32_t ppm)
{
    // Frames due under the old skew are recorded first. Afterwards the new skew applies to the
    // whole run since start, so a change while running can make the count jump or pause.
    for (WaveIn *w : gState->devices)
        Pump(w, false);
    gState->skewPpm = ppm;
}

void SetDeviceFault(DeviceFault fault)
{
    // What came before the change was recorded as things were.
    for (WaveIn *w : gState->devices)
        Pump(w, false);
    gState->fault = fault;
}

void SetHeaderReturns(uint32_t lateMs, bool atNextCall, bool atRandom)
{
    gState->lateMs = lateMs;
    gState->atNextCall = atNextCall;
    gState->atRandom = atRandom;
}
void SetShortHeaders(uint32_t bytes) { gState->shortBytes = bytes; }
void SetPairedHeaders(bool paired) { gState->paired = paired; }
void AddBytesToReturns(uint32_t bytes, bool every)
{
    gState->extraBytes = bytes;
    gState->extraEvery = every;
}

void SetCardRate(int32_t rate)
{
    // What came before was recorded at the rate before; the new one counts
    // from now.
    for (WaveIn *w : gState->devices) {
        // Records at the old rate, then restarts the count from now, so the new rate applies only
        // to later time.
        Pump(w, false);
        if (w->started) {
            w->startMs = gState->now;
            w->startFrames += w->frames;
            w->frames = 0;
        }
    }
    gState->cardRate = rate;
}
void SetBursts(uint32_t ms) { gState->burstMs = ms; }
void SetHandBackStep(uint32_t ms) { gState->stepMs = ms; }
void SetHandBackInCallsOnly(bool only) { gState->inCallsOnly = only; }
void SetSwappedReturns(uint32_t momentMs) { gState->swapMs = momentMs; }
void KeepHeaderQueued(uint32_t nth)
{
    // Offset from the current add count: after 5 adds, nth 2 keeps the header queued by the 7th
    // add.
    gState->keepAt = nth ? gState->adds + nth : 0;
    gState->keep = nullptr;
}
void KeepHeaderFilling()
{
    gState->keepAt = 0;
    gState->keep = nullptr;
    // Each device's front header after pumping; with several devices, the last one that has a
    // queue wins.
    for (WaveIn *w : gState->devices) {
        Pump(w, false);
        if (!w->queue.empty())
            gState->keep = w->queue.front();
    }
}
int KeptHeaders()
{
    int n = 0;
    for (WaveIn *w : gState->devices)
        n += (int)w->kept.size();
    return n;
}

// Recorded frames only, so lost frames do not advance it.
uint64_t NewestFrame()
{
    uint64_t newest = 0;
    for (WaveIn *w : gState->devices) {
        Pump(w, false);
        newest = std::max(newest, w->newestFrame);
    }
    return newest;
}
uint64_t HeardFrame()
{
    uint64_t newest = 0;
    for (WaveIn *w : gState->devices) {
        Pump(w, false);
        // Includes lost frames, as GetPosition does.
        newest = std::max(newest, w->startFrames + w->frames);
    }
    return newest;
}
uint64_t LostFrames() { return gState->lostFrames; }

int OpenMixers() { return gState->mixerOpens; }
int OpenDevices() { return (int)gState->devices.size(); }
int32_t LastOpenedDevice() { return gState->lastDevice; }
int32_t LastOpenedRate() { return gState->lastRate; }
int32_t Requeues() { return gState->requeues; }

}  // namespace PWSimulatedSoundCard
