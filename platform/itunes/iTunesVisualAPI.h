// iTunes' visual plug-in interface for Windows, as far as this system uses it:
// the plug-in's entry, iTunes' application procedure, the visual handler, the
// message blocks passed with each and the records they point to. iTunes lies
// outside the system; these are our own declarations of what a plug-in passes
// and relies on. The 32-bit layout is iTunes' own (checked at the end); 64-bit
// builds use the same declarations, naturally aligned, with larger blocks where
// pointers grow.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ITUNES_CALL __cdecl
#else
#define ITUNES_CALL
#endif

// iTunes' status numbers: what the entry, the handler and the application
// procedure answer.
typedef int32_t iTunesStatus;
enum : int32_t {
    kiTunesNoErr = 0,
    kiTunesUnimplemented = -4,
    kiTunesFileNotFound = -43,
    kiTunesParameterError = -50
};

// The plug-in's entry, the library's one export.
enum : uint32_t {
    kiTunesPluginInit = 'init',    // register the plug-in's visualizers
    kiTunesPluginCleanup = 'clr '  // the library is about to be freed
};

// Calls from a plug-in to iTunes through the application procedure.
enum : uint32_t {
    kiTunesRegisterVisual = 'rvis',       // u.registration
    kiTunesSetPrefs = 'sprf',             // u.prefs: store the plug-in's settings
    kiTunesGetPrefs = 'gprf',             // u.prefs: read them back
    kiTunesGetCoverArt = 'covr',          // u.coverArt
    kiTunesSetFullScreenOptions = 'sfop', // u.fullScreenOptions
    kiTunesSetFullScreen = 'sful'         // u.fullScreen: enter or leave full screen
};

// Messages from iTunes to a visualizer's handler.
enum : uint32_t {
    kiTunesVisualInit = 'init',      // u.init
    kiTunesVisualCleanup = 'clr ',   // the visualizer goes away
    kiTunesVisualShow = 'show',      // u.show: draw in this window
    kiTunesVisualSetWindow = 'swin', // u.show: the window or its rectangle changed
    kiTunesVisualHide = 'hide',
    kiTunesVisualUpdate = 'vupd',    // redraw
    kiTunesVisualRender = 'vrnd',    // u.render: new audio data
    kiTunesVisualIdle = 'null',
    kiTunesVisualChangeTrack = 'ctrk',  // u.track
    kiTunesVisualPlay = 'vply',      // u.track
    kiTunesVisualPause = 'vpau',
    kiTunesVisualUnpause = 'vunp',
    kiTunesVisualStop = 'vstp',
    kiTunesVisualEvent = 'vevt',     // u.event
    kiTunesVisualConfigure = 'cnfg',
    kiTunesVisualSetPlayPosition = 'setp',
    kiTunesVisualOn = 'von ',
    kiTunesVisualOff = 'voff'
};

struct iTunesAppBlock;
union iTunesVisualMessage;
struct iTunesPluginMessage;

// iTunes' application procedure: (cookie, call, block).
typedef iTunesStatus(ITUNES_CALL *iTunesAppProc)(void *cookie, uint32_t message, iTunesAppBlock *block);
// A visualizer's handler: (message, block, the reference it registered).
typedef iTunesStatus(ITUNES_CALL *iTunesVisualHandler)(uint32_t message, iTunesVisualMessage *block, void *ref);
// The library's entry.
typedef iTunesStatus(ITUNES_CALL *iTunesPluginMainProc)(uint32_t message, iTunesPluginMessage *info);
#define ITUNES_PLUGIN_MAIN_NAME "iTunesPluginMain"

// Block of the entry's messages.
struct iTunesPluginMessage {
    int32_t majorVersion;
    int32_t minorVersion;
    void *appCookie;        // 'init': for the application procedure
    iTunesAppProc appProc;  // 'init'
};

// ---- Calls to iTunes: a header and one record ------------------------------

const int32_t kiTunesAppMessageMajor = 10;
const int32_t kiTunesAppMessageMinor = 5;

// Visualizer registration. A name is a length byte and up to 63 bytes.
struct iTunesRegistration {
    uint8_t name[64];
    uint32_t options;
    uint32_t creator;
    uint8_t version[4];  // from low to high address: release, stage, minor, major
    iTunesVisualHandler handler;
    void *handlerRef;
    int32_t dataInterval;      // ms between render data; -1 as often as iTunes can
    int32_t waveformChannels;
    int32_t spectrumChannels;
    int16_t minWidth, minHeight, maxWidth, maxHeight;
    int16_t minFullScreenDepth, maxFullScreenDepth;
    int16_t windowAlignment;
};

// 'sprf': data and size in. 'gprf': data and its room in, the size of the
// stored settings back (more than the room when they did not fit).
struct iTunesPrefs {
    void *data;
    uint32_t size;
};

// 'covr': a QuickTime memory handle that the caller disposes of, and its
// format code.
struct iTunesCoverArt {
    void *handle;
    uint32_t format;
};

struct iTunesFullScreenOptions {
    int16_t minDepth, maxDepth, preferredDepth;
    int16_t width, height;
};

struct iTunesFullScreen {
    uint8_t on;
};

// Every call's block: zeroed, then the header (major, minor, size of the
// block) and the call's record.
union iTunesAppRecord {
    iTunesRegistration registration;
    iTunesPrefs prefs;
    iTunesCoverArt coverArt;
    iTunesFullScreenOptions fullScreenOptions;
    iTunesFullScreen fullScreen;
    uint8_t room[112];
};

struct iTunesAppBlock {
    int32_t majorVersion;  // kiTunesAppMessageMajor
    int32_t minorVersion;  // kiTunesAppMessageMinor
    int32_t size;          // sizeof(iTunesAppBlock)
    iTunesAppRecord u;
};

// ---- Messages to a visualizer -----------------------------------------------

// iTunes' rectangle, 16-bit, in this order.
struct iTunesRect {
    int16_t top, left, bottom, right;
};

// 'init': the visualizer answers its options and its reference.
struct iTunesVisualInitRecord {
    int32_t majorVersion;
    int32_t minorVersion;
    int32_t appVersion;
    void *appCookie;
    iTunesAppProc appProc;
    uint32_t options;  // back
    void *ref;         // back: passed to every later message
};
const uint32_t kiTunesVisualInitOptions = 2;

// 'show', 'swin'.
struct iTunesVisualShowRecord {
    void *window;      // HWND
    iTunesRect rect;   // the visualizer's area in the window
    uint32_t options;  // kiTunesShowFullScreen
};
const uint32_t kiTunesShowFullScreen = 1;

// The audio iTunes hands over with 'vrnd': per channel 512 unsigned waveform
// bytes (128 is silence) and 512 spectrum bins, lowest frequency first.
const int kiTunesAudioBytes = 512;
struct iTunesRenderData {
    uint8_t waveformChannels;
    uint8_t waveform[2][kiTunesAudioBytes];
    uint8_t spectrumChannels;
    uint8_t spectrum[2][kiTunesAudioBytes];
};

struct iTunesVisualRenderRecord {
    const iTunesRenderData *data;
};

// A text of iTunes' records: unit 0 holds the length, at most 255 units of
// UTF-16 follow.
const int kiTunesTextUnits = 255;
struct iTunesText {
    uint16_t units[kiTunesTextUnits + 1];
};

// The start of iTunes' track record, as far as it is read.
struct iTunesTrackInfo {
    int32_t recordLength;
    int32_t reserved;
    iTunesText name;
    iTunesText fileName;
    iTunesText artist;
    iTunesText album;
};

// The start of iTunes' stream record.
struct iTunesStreamInfo {
    int32_t version;
    iTunesText title;
    iTunesText url;
    iTunesText message;
};

// 'ctrk', 'vply': the current track and stream (either may be null).
struct iTunesVisualTrackRecord {
    uint8_t unread[44];
    const iTunesTrackInfo *track;
    const iTunesStreamInfo *stream;
};

// A Mac-style event record, 2-byte packed.
#pragma pack(push, 2)
struct iTunesEventRecord {
    uint16_t what;
    uint32_t message;  // key down: character in byte 0, key code in byte 1
    uint32_t when;     // ticks of 1/60 s
    int16_t v, h;      // screen point
    uint16_t modifiers;
};
#pragma pack(pop)

enum : uint16_t {
    kiTunesEventMouseDown = 1,
    kiTunesEventKeyDown = 3,
    kiTunesEventAutoKey = 5,
    kiTunesEventUpdate = 6
};

enum : uint16_t {
    kiTunesModCommand = 0x100,
    kiTunesModShift = 0x200,
    kiTunesModOption = 0x800,
    kiTunesModControl = 0x1000
};

struct iTunesVisualEventRecord {
    const iTunesEventRecord *event;
};

union iTunesVisualMessage {
    iTunesVisualInitRecord init;
    iTunesVisualShowRecord show;
    iTunesVisualRenderRecord render;
    iTunesVisualTrackRecord track;
    iTunesVisualEventRecord event;
    uint8_t room[128];
};

static_assert(sizeof(iTunesRenderData) == 2050 && offsetof(iTunesRenderData, waveform) == 1 &&
              offsetof(iTunesRenderData, spectrumChannels) == 1025 &&
              offsetof(iTunesRenderData, spectrum) == 1026,
              "render data layout");
static_assert(offsetof(iTunesTrackInfo, name) == 8 && offsetof(iTunesTrackInfo, fileName) == 520 &&
              offsetof(iTunesTrackInfo, artist) == 1032 && offsetof(iTunesTrackInfo, album) == 1544,
              "track record layout");
static_assert(offsetof(iTunesStreamInfo, title) == 4 && offsetof(iTunesStreamInfo, url) == 516 &&
              offsetof(iTunesStreamInfo, message) == 1028,
              "stream record layout");
static_assert(sizeof(iTunesEventRecord) == 16 && offsetof(iTunesEventRecord, message) == 2 &&
              offsetof(iTunesEventRecord, when) == 6 && offsetof(iTunesEventRecord, v) == 10 &&
              offsetof(iTunesEventRecord, h) == 12 && offsetof(iTunesEventRecord, modifiers) == 14,
              "event record layout");

#if UINTPTR_MAX == 0xFFFFFFFFu
// iTunes' offsets, for the 32-bit target.
static_assert(offsetof(iTunesPluginMessage, appCookie) == 8 && offsetof(iTunesPluginMessage, appProc) == 12,
              "entry block");
static_assert(sizeof(iTunesAppBlock) == 124 && offsetof(iTunesAppBlock, u) == 12, "call block size");
static_assert(offsetof(iTunesAppBlock, u.registration.options) == 76 &&
              offsetof(iTunesAppBlock, u.registration.creator) == 80 &&
              offsetof(iTunesAppBlock, u.registration.version) == 84 &&
              offsetof(iTunesAppBlock, u.registration.handler) == 88 &&
              offsetof(iTunesAppBlock, u.registration.handlerRef) == 92 &&
              offsetof(iTunesAppBlock, u.registration.dataInterval) == 96 &&
              offsetof(iTunesAppBlock, u.registration.spectrumChannels) == 104 &&
              offsetof(iTunesAppBlock, u.registration.minWidth) == 108 &&
              offsetof(iTunesAppBlock, u.registration.windowAlignment) == 120,
              "registration layout");
static_assert(offsetof(iTunesAppBlock, u.prefs.size) == 16 && offsetof(iTunesAppBlock, u.coverArt.format) == 16 &&
              offsetof(iTunesAppBlock, u.fullScreenOptions.height) == 20,
              "call records");
static_assert(offsetof(iTunesVisualInitRecord, appCookie) == 12 && offsetof(iTunesVisualInitRecord, appProc) == 16 &&
              offsetof(iTunesVisualInitRecord, options) == 20 && offsetof(iTunesVisualInitRecord, ref) == 24,
              "visual init record");
static_assert(offsetof(iTunesVisualShowRecord, rect) == 4 && offsetof(iTunesVisualShowRecord, options) == 12,
              "show record");
static_assert(offsetof(iTunesVisualTrackRecord, track) == 44 && offsetof(iTunesVisualTrackRecord, stream) == 48,
              "track message");
#endif
