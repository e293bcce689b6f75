// The boundary to the visual engine: its table of entry points, the host
// callback, the four-character messages and requests, and the records that
// cross with them. The records are a wire format: their 32-bit layout is fixed
// (checked below); 64-bit builds use the same declarations, naturally aligned.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "graphics/PWTargetKinds.h"

struct PWRect;  // left, top, right, bottom as int32; right and bottom exclusive

// Interface version asked for from GetPWVisualAPI.
const int32_t kPWVisualAPIVersion = 14;

// An engine instance, owned by the host that created it.
typedef void *PWVisualInstance;

// The host's answer to engine requests, called on the host's thread from
// inside the table's operations. Unserved requests answer kPWErrUnimplemented.
typedef int32_t (*PWVisualCallback)(void *userData, uint32_t code, void *a, void *b);

// What the engine tells about itself (entry 2 of the table).
struct PWVisualInfo {
    const char *displayName;  // word 0, UTF-8
    int32_t reserved[12];     // words 1-12, the engine's own
    uint32_t portOptions;     // word 13: option bits for the bar's output port
};

// The engine's table of C-convention entry points, one pointer-sized slot per
// entry; entry N is the slot at index N. Slots the hosts do not use are the
// engine's own.
struct PWVisualAPI {
    void *reserved0[2];                 // entries 0-1
    const PWVisualInfo *info;           // entry 2
    void *reserved3[19];                // entries 3-21
    int32_t (*CreateInstance)(PWVisualInstance *out, int32_t zero, PWVisualCallback callback, void *userData,
                              const char *descriptor);                                  // 22
    int32_t (*ReleaseInstance)(PWVisualInstance instance);                              // 23
    int32_t (*Attach)(PWVisualInstance instance, void *target, const PWRect *rect, uint32_t kind);  // 24
    int32_t (*Detach)(PWVisualInstance instance);                                       // 25
    // flags: 1 windowed, 3 otherwise. Draws one frame; returns ms to the next call.
    int32_t (*Idle)(PWVisualInstance instance, int32_t zero, int32_t flags);            // 26
    // Non-zero: the engine took the message.
    int32_t (*Message)(PWVisualInstance instance, uint32_t code, void *a, void *b);     // 27
    int32_t (*RunScript)(PWVisualInstance instance, const char *text, int32_t length);  // 28
};

const int kPWVisualAPIEntryCount = 29;

// The library's two exports, by name.
#define PW_GET_VISUAL_API_NAME "GetPWVisualAPI"
#define PW_RELEASE_VISUAL_API_NAME "ReleasePWVisualAPI"
// GetPWVisualAPI(kPWVisualAPIVersion, &table, 0): 0 and a table when bound.
typedef int32_t (*PWGetVisualAPIProc)(int32_t version, PWVisualAPI **out, int32_t zero);
// Hands the table back before the library is freed.
typedef void (*PWReleaseVisualAPIProc)(PWVisualAPI *api);

// Attach kinds: the output ports' target kinds (graphics/PWTargetKinds.h).

// Host to engine: Message(instance, code, a, b).
enum : uint32_t {
    kPWMsgRefresh = 'Refr',   // (0, 0): redraw
    kPWMsgKey = 'Key ',       // (character, modifier bits)
    kPWMsgJoystick = 'Joys',  // (kPWJoystickPad, degrees: right 0, up 90, left 180, down 270)
    kPWMsgMouse = 'Mous',     // (x | y << 16, mouse bits | modifier bits)
    kPWMsgTrack = 'Trck',     // (PWTrackInfo*, 0)
    kPWMsgViewport = 'VVpt',  // (PWRect* viewport, 0): the bar, before each Idle
    kPWMsgText = 'Msg '       // (text, length or -1)
};

// Engine to host: callback(userData, code, a, b).
enum : uint32_t {
    kPWReqGetSound = 'GetS',        // (PWSoundRequest*): fill, 0
    kPWReqPlayState = 'PSta',       // (int32_t*): the play state, 0
    kPWReqFullScreen = 'FSHt',      // (non-zero = on)
    kPWReqFullScreenPrefs = 'FSPr', // (int32_t[3] width, height, depth): kept, 0
    kPWReqGetArtwork = 'GArt',      // (PWArtwork*): the host fills it
    kPWReqReleaseArtwork = 'RArt',  // (PWArtwork*): the host releases and zeroes it
    kPWReqLinkWindow = 'LWin'       // the bar only
};

// Modifier bits of 'Key ' and 'Mous'.
enum : uint32_t {
    kPWModShift = 1,
    kPWModAlt = 2,
    kPWModControl = 4
};

// Button bits of 'Mous'.
enum : uint32_t {
    kPWMouseLeftDown = 0x10,
    kPWMouseRightUp = 0x20,
    kPWMouseDoubleClick = 0x40
};

const uint32_t kPWJoystickPad = 0x810000;

// Play states, answered to 'PSta'.
enum : int32_t {
    kPWPlayStopped = 10,
    kPWPlayPlaying = 11,
    kPWPlayPaused = 12
};

// Band layout of a sound request.
struct PWSpectrumSpec {
    float lowFrequency;   // Hz
    float highFrequency;  // Hz
    float periods;        // preferred periods of a band's frequency to analyse
    float minTime;        // seconds; periods are at least frequency x this, rounded up
    float maxTime;        // seconds; periods are at most frequency x this, rounded down
    int32_t linear;       // non-zero: bands spaced linearly; 0: geometrically
};

// Handed by the engine with 'GetS' and filled by the host.
struct PWSoundRequest {
    int32_t engineData;       // the engine's own; hosts neither read nor write it
    int32_t samplesWanted;
    float gain;               // applied to samples
    float *samples;           // at least samplesWanted floats
    int32_t samplesWritten;   // set by the host
    int32_t bandsWanted;
    int32_t binsPerBand;
    int32_t firstBin;
    PWSpectrumSpec *spectrum;
    float *bands;             // at least bandsWanted floats
    int32_t bandsWritten;     // set by the host
};

// Sent by hosts with 'Trck'; zero-filled before use.
const int32_t kPWTrackInfoSize = 3100;
const int kPWTrackTextUnits = 256;  // at most 255 UTF-16 units and a NUL
enum : uint32_t {
    kPWTrackHasTitle = 0x20,
    kPWTrackHasArtist = 0x40,
    kPWTrackHasAlbum = 0x80
};

struct PWTrackInfo {
    int32_t size;  // kPWTrackInfoSize
    uint32_t mask;
    uint8_t zero1[20];
    uint16_t title[kPWTrackTextUnits];
    uint16_t artist[kPWTrackTextUnits];
    uint16_t album[kPWTrackTextUnits];
    uint8_t zero2[1536];
};

// Cover art of 'GArt' and 'RArt'.
const uint32_t kPWArtworkImageFile = 'IBuf';  // the data are an encoded image file

struct PWArtwork {
    uint32_t kind;
    void *handle;  // the host's private handle of the data
    const void *data;
    int32_t size;  // bytes
};

static_assert(sizeof(PWTrackInfo) == kPWTrackInfoSize, "track record size");
static_assert(offsetof(PWTrackInfo, title) == 28 && offsetof(PWTrackInfo, artist) == 540 &&
              offsetof(PWTrackInfo, album) == 1052 && offsetof(PWTrackInfo, zero2) == 1564,
              "track record layout");
static_assert(offsetof(PWVisualAPI, info) == 2 * sizeof(void *) &&
              offsetof(PWVisualAPI, CreateInstance) == 22 * sizeof(void *) &&
              offsetof(PWVisualAPI, RunScript) == 28 * sizeof(void *) &&
              sizeof(PWVisualAPI) == kPWVisualAPIEntryCount * sizeof(void *),
              "engine table slots");
static_assert(sizeof(PWSpectrumSpec) == 24 && offsetof(PWSpectrumSpec, linear) == 20, "spectrum spec layout");

#if UINTPTR_MAX == 0xFFFFFFFFu
// The wire offsets, for the 32-bit target.
static_assert(offsetof(PWVisualInfo, portOptions) == 52, "info word 13");
static_assert(offsetof(PWSoundRequest, samplesWanted) == 4 && offsetof(PWSoundRequest, gain) == 8 &&
              offsetof(PWSoundRequest, samples) == 12 && offsetof(PWSoundRequest, samplesWritten) == 16 &&
              offsetof(PWSoundRequest, bandsWanted) == 20 && offsetof(PWSoundRequest, binsPerBand) == 24 &&
              offsetof(PWSoundRequest, firstBin) == 28 && offsetof(PWSoundRequest, spectrum) == 32 &&
              offsetof(PWSoundRequest, bands) == 36 && offsetof(PWSoundRequest, bandsWritten) == 40 &&
              sizeof(PWSoundRequest) == 44,
              "sound request layout");
static_assert(offsetof(PWArtwork, handle) == 4 && offsetof(PWArtwork, data) == 8 &&
              offsetof(PWArtwork, size) == 12 && sizeof(PWArtwork) == 16,
              "artwork layout");
#endif
