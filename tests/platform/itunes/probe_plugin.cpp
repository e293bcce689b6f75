// A tiny visual plug-in that proves the iTunes harness: it registers, makes
// every kind of call to the application procedure, paints its area and writes
// what it received to the file named by PW_ITUNES_PROBE_LOG, one line per
// event.
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/itunes/QuickTimeAPI.h"
#include "platform/itunes/iTunesVisualAPI.h"
#include "tests/tools/pwprobelog.h"

namespace {

// Holds state shared by iTunesPluginMain and Handler. The cookie and proc are saved at plug-in
// init and used by every Call. The window is set on show or set-window and read by TakeEvent. The
// probe's own address is handed back as the handler ref.
struct Probe {
    void *cookie = nullptr;
    iTunesAppProc proc = nullptr;
    HWND window = nullptr;
    int renders = 0;
} gProbe;

// Takes printf-style arguments. PWProbeLogV writes them to the file named by PW_ITUNES_PROBE_LOG.
void Log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    PWProbeLogV("PW_ITUNES_PROBE_LOG", format, args);
    va_end(args);
}

// An iTunes text as UTF-8 (length unit first, at most 255 units).
std::string Text(const iTunesText &text)
{
    // units[0] holds the length. It is clamped so that a larger value cannot read past the array.
    // The units that follow are converted as 16-bit wchar_t.
    const int n = text.units[0] < kiTunesTextUnits ? text.units[0] : kiTunesTextUnits;
    // Four bytes per unit is enough, because one UTF-16 unit needs at most three UTF-8 bytes and a
    // surrogate pair needs four. The extra byte is left out of the size passed.
    char out[4 * kiTunesTextUnits + 1];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t *>(text.units + 1), n, out,
                                          (int)sizeof out - 1, nullptr, nullptr);
    // WideCharToMultiByte returns 0 on failure, which gives an empty string. The length is passed
    // explicitly, so no terminator is needed.
    return std::string(out, bytes > 0 ? (size_t)bytes : 0);
}

// Fills in the version and size header before calling the application. Only the bad-header test in
// the configure case calls gProbe.proc directly.
iTunesStatus Call(uint32_t message, iTunesAppBlock *block)
{
    block->majorVersion = kiTunesAppMessageMajor;
    block->minorVersion = kiTunesAppMessageMinor;
    block->size = sizeof *block;
    return gProbe.proc(gProbe.cookie, message, block);
}

// Uses QuickTime if it is already loaded and otherwise loads it. Returns null if the library or
// the named export is missing.
template <class Proc> Proc Bind(const char *name)
{
    HMODULE qt = GetModuleHandleA(QUICKTIME_LIBRARY_NAME);
    if (!qt)
        qt = LoadLibraryA(QUICKTIME_LIBRARY_NAME);
    return qt ? reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(qt, name))) : nullptr;
}

void TakeCoverArt()
{
    iTunesAppBlock block = {};
    const iTunesStatus result = Call(kiTunesGetCoverArt, &block);
    QTHandle handle = static_cast<QTHandle>(block.u.coverArt.handle);
    // On failure, or when no handle comes back, only the status is logged and nothing is disposed.
    if (result != kiTunesNoErr || !handle) {
        Log("covr %d handle=%s", result, handle ? "set" : "null");
        return;
    }
    auto lock = Bind<QTHLockProc>(QT_HLOCK_NAME);
    auto unlock = Bind<QTHUnlockProc>(QT_HUNLOCK_NAME);
    auto size = Bind<QTGetHandleSizeProc>(QT_GET_HANDLE_SIZE_NAME);
    auto dispose = Bind<QTDisposeHandleProc>(QT_DISPOSE_HANDLE_NAME);
    if (!lock || !unlock || !size || !dispose) {
        Log("covr quicktime-missing");
        return;
    }
    // The handle is locked while its bytes are read through *handle, and it is disposed here after
    // logging. At most the first 8 bytes are shown.
    lock(handle);
    const int32_t n = size(handle);
    Log("covr %d size=%d format=%s head=%s", result, n, PWProbeCode(block.u.coverArt.format).c_str(),
        PWProbeHex(*handle, n < 8 ? (size_t)n : 8).c_str());
    unlock(handle);
    dispose(handle);
}

void TakeEvent(const iTunesEventRecord *event)
{
    // The point starts as the event's global position, with fields in v, h order. Only a
    // mouse-down is converted to window-local coordinates, through the window's port, and the
    // current port is saved and restored around that conversion.
    QTPoint local = {event->v, event->h};
    auto portOf = Bind<QTGetNativeWindowPortProc>(QT_GET_NATIVE_WINDOW_PORT_NAME);
    auto getPort = Bind<QTGetPortProc>(QT_GET_PORT_NAME);
    auto setPort = Bind<QTSetPortProc>(QT_SET_PORT_NAME);
    auto toLocal = Bind<QTGlobalToLocalProc>(QT_GLOBAL_TO_LOCAL_NAME);
    if (event->what == kiTunesEventMouseDown && portOf && getPort && setPort && toLocal) {
        QTPort saved = nullptr;
        getPort(&saved);
        setPort(portOf(gProbe.window));
        toLocal(&local);
        setPort(saved);
    }
    Log("event what=%u message=%08x when=%u modifiers=%04x local=%d,%d", event->what, event->message, event->when,
        event->modifiers, local.h, local.v);
}

iTunesStatus ITUNES_CALL Handler(uint32_t message, iTunesVisualMessage *block, void *ref)
{
    // Registration passes handlerRef as null, so the init message must carry a null ref. Every
    // later message must carry &gProbe, which init hands back in block->init.ref.
    const bool refOk = message == kiTunesVisualInit ? ref == nullptr : ref == &gProbe;
    Log("msg %s ref=%s", PWProbeCode(message).c_str(), refOk ? "ok" : "bad");
    iTunesAppBlock call = {};
    switch (message) {
    case kiTunesVisualInit: {
        block->init.options = kiTunesVisualInitOptions;
        block->init.ref = &gProbe;
        // The buffer starts zeroed, so bytes the application does not fill are logged as 00. The
        // size it reports back is logged as well.
        uint8_t settings[16] = {};
        call.u.prefs.data = settings;
        call.u.prefs.size = sizeof settings;
        const iTunesStatus result = Call(kiTunesGetPrefs, &call);
        Log("gprf %d size=%u data=%s", result, call.u.prefs.size, PWProbeHex(settings, sizeof settings).c_str());
        return kiTunesNoErr;
    }
    case kiTunesVisualShow:
    case kiTunesVisualSetWindow: {
        // Logs the window's class and the given rectangle, then fills exactly that rectangle with
        // a solid blue.
        const iTunesRect &r = block->show.rect;
        gProbe.window = static_cast<HWND>(block->show.window);
        wchar_t className[64] = {};
        GetClassNameW(gProbe.window, className, 64);
        Log("show class=%ls rect=%d,%d,%d,%d options=%u", className, r.left, r.top, r.right, r.bottom,
            block->show.options);
        HDC dc = GetDC(gProbe.window);
        RECT fill = {r.left, r.top, r.right, r.bottom};
        HBRUSH brush = CreateSolidBrush(RGB(0x30, 0x80, 0xE0));
        FillRect(dc, &fill, brush);
        DeleteObject(brush);
        ReleaseDC(gProbe.window, dc);
        return kiTunesNoErr;
    }
    case kiTunesVisualRender: {
        const iTunesRenderData *data = block->render.data;
        if (!data) {
            Log("render none");
            return kiTunesNoErr;
        }
        // Adds up every byte of the render data structure, so the log shows whether the data
        // changes between frames without dumping it.
        uint32_t sum = 0;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(data);
        for (size_t i = 0; i < sizeof *data; ++i)
            sum += p[i];
        Log("render %d channels=%u,%u sum=%u", ++gProbe.renders, data->waveformChannels, data->spectrumChannels,
            sum);
        return kiTunesNoErr;
    }
    case kiTunesVisualChangeTrack:
    case kiTunesVisualPlay: {
        // Either pointer may be null. A missing track or stream is logged as "-".
        const iTunesTrackInfo *track = block->track.track;
        const iTunesStreamInfo *stream = block->track.stream;
        Log("track title=\"%s\" artist=\"%s\" album=\"%s\" file=\"%s\" stream=\"%s\"",
            track ? Text(track->name).c_str() : "-", track ? Text(track->artist).c_str() : "-",
            track ? Text(track->album).c_str() : "-", track ? Text(track->fileName).c_str() : "-",
            stream ? Text(stream->title).c_str() : "-");
        // Cover art is requested only on play, not on a track change.
        if (message == kiTunesVisualPlay)
            TakeCoverArt();
        return kiTunesNoErr;
    }
    case kiTunesVisualEvent:
        TakeEvent(block->event.event);
        return kiTunesNoErr;
    case kiTunesVisualPause:
        // Pause sets fixed full-screen options, and unpause or stop turn full screen on or off, so
        // each of these app calls is made during a session.
        call.u.fullScreenOptions = iTunesFullScreenOptions{16, 32, 32, 800, 600};
        Log("sfop %d", Call(kiTunesSetFullScreenOptions, &call));
        return kiTunesNoErr;
    case kiTunesVisualUnpause:
    case kiTunesVisualStop:
        call.u.fullScreen.on = message == kiTunesVisualUnpause;
        Log("sful %d", Call(kiTunesSetFullScreen, &call));
        return kiTunesNoErr;
    case kiTunesVisualConfigure: {
        // A call iTunes does not know, and one with a bad header.
        Log("unknown %d", Call('zzzz', &call));
        iTunesAppBlock bad = {};
        bad.majorVersion = kiTunesAppMessageMajor;
        bad.minorVersion = kiTunesAppMessageMinor;
        // The header claims 12 bytes instead of the size of the whole block, so the logged status
        // is the application's answer to a short header.
        bad.size = 12;
        Log("bad-header %d", gProbe.proc(gProbe.cookie, kiTunesSetFullScreen, &bad));
        return kiTunesNoErr;
    }
    case kiTunesVisualCleanup: {
        uint8_t settings[16];
        for (int i = 0; i < 16; ++i)
            settings[i] = (uint8_t)(0xA0 + i);
        call.u.prefs.data = settings;
        call.u.prefs.size = sizeof settings;
        Log("sprf %d", Call(kiTunesSetPrefs, &call));
        return kiTunesNoErr;
    }
    case kiTunesVisualIdle:
    case kiTunesVisualHide:
        return kiTunesNoErr;
    default:
        return kiTunesUnimplemented;
    }
}

}  // namespace

// Cleanup is acknowledged, init registers the visual handler, and every other message is reported
// as unimplemented. Every message is logged first.
extern "C" __declspec(dllexport) iTunesStatus ITUNES_CALL iTunesPluginMain(uint32_t message,
                                                                           iTunesPluginMessage *info)
{
    Log("main %s", PWProbeCode(message).c_str());
    if (message == kiTunesPluginCleanup)
        return kiTunesNoErr;
    if (message != kiTunesPluginInit)
        return kiTunesUnimplemented;
    gProbe.cookie = info->appCookie;
    gProbe.proc = info->appProc;
    iTunesAppBlock block = {};
    iTunesRegistration &r = block.u.registration;
    // The name is copied as six bytes: a length byte of 5 followed by the five characters.
    memcpy(r.name, "\x05Probe", 6);
    r.options = 8;
    r.creator = 'prob';
    r.version[0] = 3;
    r.version[1] = 0x80;
    r.version[2] = 0x12;
    r.version[3] = 2;
    r.handler = Handler;
    // A null handlerRef is what Handler's init check expects to receive.
    r.handlerRef = nullptr;
    r.dataInterval = -1;
    // Asks for two waveform channels and two spectrum channels, which the render log reports back
    // from the data it receives.
    r.waveformChannels = 2;
    r.spectrumChannels = 2;
    r.minWidth = 64;
    r.minHeight = 48;
    r.maxWidth = 1000;
    r.maxHeight = 900;
    r.minFullScreenDepth = 16;
    r.maxFullScreenDepth = 32;
    r.windowAlignment = 4;
    return Call(kiTunesRegisterVisual, &block);
}
