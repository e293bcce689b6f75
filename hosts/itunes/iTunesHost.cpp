/*
 * Adapts the engine host base to a music player's visual plug-in calls. The player's window,
 * render data, track records, events and idle time become attaches, throttled renders and engine
 * messages, while engine requests become application calls through the procedure given to
 * SetApplication. The host also subclasses the player's window to pass clicks on and to detach
 * before that window is destroyed. The window procedure finds its host through sLive.
 * SetApplication has to run before any application call; without it, those calls report
 * unimplemented. LoadEngine has to succeed before SetWindow can open an instance.
 */
#include "hosts/itunes/iTunesHost.h"

#include <windows.h>
#include <mmsystem.h>

#include <string.h>

#include "framework/core/PWDisplay.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWRect.h"
#include "hosts/itunes/iTunesQuickTime.h"

// Fixed-width text padded with spaces. The static_assert holds it to exactly the descriptor length
// plus its terminator. SetWindow opens the instance with it.
const char kiTunesDescriptor[] =
    "TARG=\"ITUNES\" Name=\"iTunes\"            "
    "Real=1 FS=2 Kybd=1 Mous=0 HAud=1"
    "                          ";
static_assert(sizeof(kiTunesDescriptor) == kPWHostDescriptorLength + 1, "host descriptor width");

// The one host the window procedure reaches. The constructor sets it, and the destructor clears it
// only while it still points at that host, so the newest host wins.
iTunesHost *iTunesHost::sLive = nullptr;

namespace {

const wchar_t kiTunesWindowClass[] = L"iTunes";
// Where a watched window keeps the procedure it had before.
const wchar_t kSavedProcProperty[] = L"Quorvane_iTunes saved window procedure";
// Set in SetWindow with no timer procedure, so every 700 ms a WM_TIMER goes to the window's own
// procedure.
const UINT_PTR kiTunesTimerID = 55;
const UINT kiTunesTimerMs = 700;
const uint32_t kMonitorCheckMs = 400;
const uint32_t kTrackThrottleMs = 2000;
const uint32_t kDoubleClickTicks = 35;
// Start value for fLastMonitorCheck: while timeGetTime is below it, Idle's check of now below the
// last time passes, so the first Idle checks the monitor at once.
const uint32_t kNever = 0x8000000;

// Declared ahead because RestoreProcedure compares the window's current procedure against it.
LRESULT CALLBACK iTunesWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Puts the saved procedure back when the window's procedure is still this
// plug-in's; a window subclassed again by someone else keeps forwarding.
void RestoreProcedure(HWND window)
{
    HANDLE saved = GetPropW(window, kSavedProcProperty);
    // Restoring over a later subclass would cut that one out of the chain. The property is kept so
    // this procedure, still in the chain, keeps forwarding.
    if (!saved || GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(iTunesWindowProc))
        return;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved));
    RemovePropW(window, kSavedProcProperty);
}

// Clicks in iTunes' window reach the engine on release: the left button as a
// press, the right one as itself. Everything else is iTunes' own, but for
// the window's end: a close asked inside an engine call (the engine's own)
// waits for the call, and the window going detaches the engine while it
// still exists.
LRESULT CALLBACK iTunesWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // After RestoreProcedure removes the property, late messages find no saved procedure and fall
    // to DefWindowProcW.
    WNDPROC saved = reinterpret_cast<WNDPROC>(GetPropW(window, kSavedProcProperty));
    iTunesHost *host = iTunesHost::Live();
    // Swallowed only for the host's own window while the host defers it; any other close goes on
    // to the saved procedure.
    if (message == WM_CLOSE && host && host->HoldsWindow(window) && host->DefersClose(window)) {
        // iTunes gets it again once the call is back.
        return 0;
    } else if (message == WM_DESTROY) {
        // The engine is detached while the window still exists; only then is the procedure put
        // back and the host's record of it dropped.
        if (host && host->HoldsWindow(window))
            host->DetachForClose();
        RestoreProcedure(window);
        if (host)
            host->ForgetSubclassed(window);
    } else if (host && (message == WM_LBUTTONUP || message == WM_RBUTTONUP)) {
        bool handled = false;
        // A left release goes to the base as WM_LBUTTONDOWN, so it carries kPWMouseLeftDown. The
        // message is answered here only when the base reports it handled, which needs a live
        // instance.
        const int32_t result = host->HandleWindowMessage(message == WM_LBUTTONUP ? WM_LBUTTONDOWN : WM_RBUTTONUP,
                                                         wParam, lParam, &handled);
        if (handled)
            return result;
    }
    return saved ? CallWindowProcW(saved, window, message, wParam, lParam)
                 : DefWindowProcW(window, message, wParam, lParam);
}

bool IsEmpty(const iTunesText &text)
{
    return text.units[0] == 0;
}

// Outside input: the length unit is trusted only up to the field's room.
void AppendText(const iTunesText &text, PWString *out)
{
    // The first unit is the length and the text starts after it. A length above the field's room
    // is cut to the room.
    const int n = text.units[0] < kiTunesTextUnits ? text.units[0] : kiTunesTextUnits;
    out->AppendUTF16(text.units + 1, n);
}

bool SameText(const PWString &a, const PWString &b)
{
    // Compares the whole text, length included, so a prefix never matches.
    return a.Equals(b.Text(), b.Length());
}

}  // namespace

// Stamped on every CallApplication, so callers only zero the block and fill the part they use.
void PrepareAppBlock(iTunesAppBlock *block)
{
    block->majorVersion = kiTunesAppMessageMajor;
    block->minorVersion = kiTunesAppMessageMinor;
    block->size = (int32_t)sizeof *block;
}

// fLastTrackSent starts a minute back so the first track is not held by the two-second throttle.
// fModes is sorted so Find can look modes up by key.
iTunesHost::iTunesHost()
    : fCookie(nullptr), fAppProc(nullptr), fLastRender(0), fHasTrack(false), fHasStream(false),
      fLastTrackSent(timeGetTime() - 60000), fModes(kPWArraySorted), fMonitor(kNever),
      fLastMonitorCheck(kNever), fHasMouseDown(false), fLastMouseDown(0), fSubclassed(nullptr)
{
    fWaveform[0] = fWaveform[1] = fSpectrum[0] = fSpectrum[1] = nullptr;
    memset(&fRenderCopy, 0, sizeof fRenderCopy);
    // A size of zero marks the settings as invalid: StoreSettings then writes nothing.
    memset(&fSettings, 0, sizeof fSettings);
    memset(&fTrack, 0, sizeof fTrack);
    memset(&fStream, 0, sizeof fStream);
    fMessageVersions[0] = fMessageVersions[1] = 0;
    sLive = this;
}

iTunesHost::~iTunesHost()
{
    // Clears the texts, closes the instance, then drops the table before the library is unloaded.
    Close();
    SetAPI(nullptr);
    fLibrary.Unload();
    // The library may be freed next: no window may keep this procedure.
    Unsubclass();
    if (sLive == this)
        sLive = nullptr;
}

// Clearing the sent texts makes the next instance receive the track again, as UpdateTrackInfo only
// skips texts matching them.
int iTunesHost::Close()
{
    fSentTitle.Clear();
    fSentArtist.Clear();
    fSentAlbum.Clear();
    fTitle.Clear();
    fArtist.Clear();
    fAlbum.Clear();
    return PWVisualHost::Close();
}

void iTunesHost::SetApplication(int32_t majorVersion, int32_t minorVersion, void *cookie, iTunesAppProc proc)
{
    fMessageVersions[0] = majorVersion;
    fMessageVersions[1] = minorVersion;
    fCookie = cookie;
    fAppProc = proc;
}

iTunesStatus iTunesHost::CallApplication(uint32_t message, iTunesAppBlock *block)
{
    if (!fAppProc)
        return kiTunesUnimplemented;
    PrepareAppBlock(block);
    return fAppProc(fCookie, message, block);
}

void iTunesHost::ReadSettings()
{
    // On a failed call, a size mismatch or a size under 100 by 100 (say width 80), the block stays
    // all zero, so StoreSettings skips it and ChooseFullScreenMode falls back to the monitor's
    // size.
    memset(&fSettings, 0, sizeof fSettings);
    iTunesAppBlock block = {};
    block.u.prefs.data = &fSettings;
    block.u.prefs.size = sizeof fSettings;
    const iTunesStatus result = CallApplication(kiTunesGetPrefs, &block);
    if (result != kiTunesNoErr || block.u.prefs.size != sizeof fSettings || fSettings.size != kiTunesSettingsSize ||
        fSettings.width < 100 || fSettings.height < 100)
        memset(&fSettings, 0, sizeof fSettings);
}

void iTunesHost::StoreSettings()
{
    // Only settings marked valid, by ReadSettings or HandleEngineRequest, go back to the
    // application.
    if (fSettings.size != kiTunesSettingsSize)
        return;
    iTunesAppBlock block = {};
    block.u.prefs.data = &fSettings;
    block.u.prefs.size = sizeof fSettings;
    CallApplication(kiTunesSetPrefs, &block);
}

int iTunesHost::LoadEngine()
{
    const int result = fLibrary.LoadByName("Quorvane");
    if (result != kPWNoErr)
        return result;
    // The host base takes the library's table; a library with no table reports the API as not
    // found.
    SetAPI(fLibrary.GetAPI());
    return fAPI ? kPWNoErr : kPWErrAPINotFound;
}

bool iTunesHost::CheckMonitor()
{
    // Prefers the host's own live window, else the player's top-level window found by class.
    HWND window = fWindow && IsWindow(fWindow) ? fWindow : FindWindowW(kiTunesWindowClass, nullptr);
    HMONITOR monitor = GetMonitorOfWindow(window);
    // Same monitor as before: the mode list is kept and the caller is told nothing changed.
    if (reinterpret_cast<uintptr_t>(monitor) == fMonitor)
        return false;
    fMonitor = reinterpret_cast<uintptr_t>(monitor);
    ListDisplayModes(monitor, 32, &fModes);
    return true;
}

int iTunesHost::ChooseFullScreenMode(int32_t width, int32_t height, int32_t depth)
{
    // Stamped so Idle waits another 400 ms before checking the monitor again.
    fLastMonitorCheck = timeGetTime();
    CheckMonitor();
    // A zero size, or say 1000 by 700 missing from the sorted mode list, is replaced by the
    // monitor's own size.
    if (width <= 0 || height <= 0 || !fModes.Find(PWDisplayModeKey(width, height)))
        GetMonitorSize(reinterpret_cast<HMONITOR>(fMonitor), &width, &height);
    iTunesAppBlock block = {};
    iTunesFullScreenOptions &options = block.u.fullScreenOptions;
    // Depths and sizes are narrowed to 16 bits for the options block; the maximum depth is always
    // 32.
    options.minDepth = (int16_t)depth;
    options.maxDepth = 32;
    options.preferredDepth = (int16_t)depth;
    options.width = (int16_t)width;
    options.height = (int16_t)height;
    return CallApplication(kiTunesSetFullScreenOptions, &block) == kiTunesNoErr ? kPWNoErr : kPWErrFailed;
}

void iTunesHost::Subclass(HWND window)
{
    // Once per window: its first procedure is the one to forward to.
    if (GetPropW(window, kSavedProcProperty)) {
        fSubclassed = window;
        return;
    }
    const LONG_PTR procedure = GetWindowLongPtrW(window, GWLP_WNDPROC);
    // Without a saved procedure there would be nothing to forward to, so the window is left
    // unhooked.
    if (!procedure || !SetPropW(window, kSavedProcProperty, reinterpret_cast<HANDLE>(procedure)))
        return;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(iTunesWindowProc));
    fSubclassed = window;
}

void iTunesHost::Unsubclass()
{
    // A window already gone is only forgotten, not touched.
    if (fSubclassed && IsWindow(fSubclassed))
        RestoreProcedure(fSubclassed);
    fSubclassed = nullptr;
}

void iTunesHost::ForgetSubclassed(HWND window)
{
    if (fSubclassed == window)
        fSubclassed = nullptr;
}

void iTunesHost::SetWindow(HWND window, const iTunesRect &rect, bool fullScreen)
{
    // Cleared so GetSound gives no samples or bands until fresh render data arrives.
    fWaveform[0] = fWaveform[1] = fSpectrum[0] = fSpectrum[1] = nullptr;
    if (!fInstance) {
        // The first window opens the instance and sends it the stored track records, unforced.
        Open(kiTunesDescriptor);
        UpdateTrackInfo(nullptr, nullptr, false);
    }
    fWindowed = window != nullptr;
    const PWRect area = {rect.left, rect.top, rect.right, rect.bottom};
    // Moving to another window unhooks the old one first.
    if (window != fSubclassed)
        Unsubclass();
    if (fInstance && window) {
        fWindow = window;
        // Full-screen windows are not subclassed; only a windowed target gets the click and close
        // handling.
        if (!fullScreen && IsWindow(window))
            Subclass(window);
        AttachInstance(window, &area, fullScreen ? kPWTargetWindow | kPWTargetFullScreen : kPWTargetWindow);
        // Not on a window closed inside the Attach (detached as it went).
        if (fWindow != window || !IsWindow(window))
            return;
        SetTimer(window, kiTunesTimerID, kiTunesTimerMs, nullptr);
        Render();
        // Backdated a second so the next render data draws at once whenever the frame delay is at
        // most 1000 ms.
        fLastRender = timeGetTime() - 1000;
    } else if (fInstance) {
        // A null window with an instance open only detaches; the instance stays open for Idle's
        // timeout.
        Detach();
    }
}

void iTunesHost::HandleRenderData(const iTunesRenderData *data)
{
    if (!fWindowed || !fInstance)
        return;
    const bool playing = fPlayState == kPWPlayPlaying;
    // The whole record is kept, so that 'GetS' never reads iTunes' block
    // after its message.
    if (playing && data)
        memcpy(&fRenderCopy, data, sizeof fRenderCopy);
    const uint32_t now = timeGetTime();
    const uint32_t delay = fFrameDelay > 0 ? (uint32_t)fFrameDelay : 0;
    // With a delay of 30 ms, a last render at 100 and now at 120, the frame is skipped. A clock
    // that wrapped below fLastRender always renders.
    if (now >= fLastRender && now - fLastRender < delay)
        return;
    if (playing) {
        fWaveform[0] = fRenderCopy.waveform[0];
        fWaveform[1] = fRenderCopy.waveform[1];
        fSpectrum[0] = fRenderCopy.spectrum[0];
        fSpectrum[1] = fRenderCopy.spectrum[1];
    } else {
        fWaveform[0] = fWaveform[1] = fSpectrum[0] = fSpectrum[1] = nullptr;
    }
    Render();
    fLastRender = now;
}

void iTunesHost::Idle()
{
    // While not playing, Idle drives frames itself with no data, still under the frame delay.
    if (fPlayState != kPWPlayPlaying)
        HandleRenderData(nullptr);
    const uint32_t now = timeGetTime();
    if (now < fLastMonitorCheck || now - fLastMonitorCheck >= kMonitorCheckMs) {
        fLastMonitorCheck = now;
        // On a new monitor the stored full-screen size is offered again; empty settings mean the
        // monitor's size.
        if (CheckMonitor())
            ChooseFullScreenMode(fSettings.width, fSettings.height, fSettings.depth);
    }
    // Closes an instance left detached for more than 19 seconds.
    if (SecondsSinceDetach() > 19)
        Close();
}

int iTunesHost::GetSound(PWSoundRequest *request)
{
    if (!request)
        return kPWErrParameter;
    const bool waveform = fWaveform[0] && fWaveform[1] && request->samples;
    // At most 256 samples, fewer when fewer are wanted; a negative wish gives none.
    int32_t count = waveform ? 256 : 0;
    if (request->samplesWanted < count)
        count = request->samplesWanted > 0 ? request->samplesWanted : 0;
    const float scale = request->gain * 0.0021f;
    for (int32_t i = 0; i < count; ++i) {
        // Each output sample sums two neighbours from each channel and centers them at 512. Four
        // values of 128 give 0; four of 255 give 508 times the scale.
        const int sum = fWaveform[0][2 * i] + fWaveform[0][2 * i + 1] + fWaveform[1][2 * i] + fWaveform[1][2 * i + 1];
        request->samples[i] = scale * (float)(sum - 512);
    }
    request->samplesWritten = count;

    // The engine's bin layout is outside input: at least one bin per band,
    // starting inside the spectrum.
    const int32_t end = fSpectrum[0] && fSpectrum[1] && request->bands ? kiTunesAudioBytes : 0;
    const int32_t perBand = request->binsPerBand > 1 ? request->binsPerBand : 1;
    // firstBin is clamped into 0 through end, so an empty spectrum yields no bands.
    int32_t position = request->firstBin < 0 ? 0 : (request->firstBin > end ? end : request->firstBin);
    int32_t bands = 0;
    while (bands < request->bandsWanted && position < end) {
        int32_t energy = 0;
        for (int32_t k = 0; k < perBand && position < end; ++k, ++position)
            energy += fSpectrum[0][position] + fSpectrum[1][position];
        // Averaged over perBand even when the last band runs out of bins. For example, 4 bins per
        // band with energy 800 give 100.
        request->bands[bands++] = 0.5f / (float)perBand * (float)energy;
    }
    request->bandsWritten = bands;
    return kPWNoErr;
}

void iTunesHost::UpdateTrackInfo(const iTunesTrackInfo *track, const iTunesStreamInfo *stream, bool forced)
{
    // Both null, as from SetWindow, rebuilds the texts from the records already held.
    if (track || stream) {
        fHasTrack = track != nullptr;
        fHasStream = stream != nullptr;
        if (track)
            memcpy(&fTrack, track, sizeof fTrack);
        if (stream)
            memcpy(&fStream, stream, sizeof fStream);
    }
    PWString title, artist, album;
    // A stream with a title or URL takes priority: its title is the title, and the track name, URL
    // or message fills the album.
    if (fHasStream && (!IsEmpty(fStream.title) || !IsEmpty(fStream.url))) {
        AppendText(fStream.title, &title);
        if (fHasTrack && !IsEmpty(fTrack.name))
            AppendText(fTrack.name, &album);
        else
            AppendText(!IsEmpty(fStream.url) ? fStream.url : fStream.message, &album);
    } else if (fHasTrack) {
        AppendText(!IsEmpty(fTrack.name) ? fTrack.name : fTrack.fileName, &title);
        AppendText(fTrack.artist, &artist);
        AppendText(fTrack.album, &album);
    }
    fTitle = title;
    fArtist = artist;
    fAlbum = album;
    // Nothing is sent without an instance, or when the same non-empty texts already went out. An
    // empty title is never sent.
    if ((!fTitle.IsEmpty() && SameText(fTitle, fSentTitle) && SameText(fArtist, fSentArtist) &&
         SameText(fAlbum, fSentAlbum)) ||
        !fInstance)
        return;
    const uint32_t now = timeGetTime();
    // The clock went below the last send, so the stamp is moved a minute back and the throttle
    // cannot hold the text.
    if (now < fLastTrackSent)
        fLastTrackSent = now - 60000;
    // The texts count as sent only when they were: a change held back by the
    // throttle still goes out with the next play.
    if (!fTitle.IsEmpty() && (now - fLastTrackSent > kTrackThrottleMs || forced)) {
        SendTrackInfo(fTitle, fArtist, fAlbum, nullptr);
        fLastTrackSent = now;
        fSentTitle = fTitle;
        fSentArtist = fArtist;
        fSentAlbum = fAlbum;
    }
}

void iTunesHost::ForgetTrack()
{
    // The next UpdateTrackInfo with no records builds empty texts, so nothing goes to the engine.
    fHasTrack = fHasStream = false;
}

int32_t iTunesHost::SendToEngine(uint32_t code, uintptr_t a, uintptr_t b)
{
    return MessageEngine(code, reinterpret_cast<void *>(a), reinterpret_cast<void *>(b));
}

bool iTunesHost::HandleEvent(const iTunesEventRecord *event)
{
    if (!event || !fInstance)
        return false;
    uint32_t modifiers = 0;
    if (event->modifiers & kiTunesModShift)
        modifiers |= kPWModShift;
    if (event->modifiers & kiTunesModOption)
        modifiers |= kPWModAlt;
    if (event->modifiers & kiTunesModControl)
        modifiers |= kPWModControl;
    if (event->modifiers & kiTunesModCommand)
        modifiers |= 8;

    switch (event->what) {
    case kiTunesEventMouseDown: {
        // iTunes gives the point on the screen; the engine wants it in the
        // window, as the window's QuickTime port sees it.
        POINT point = {event->h, event->v};
        const iTunesQuickTime &quickTime = GetQuickTime();
        // Local conversion goes through the window's port when the port calls are available;
        // otherwise the plain client conversion is used.
        QTPort port = quickTime.HasPorts() && fWindow ? quickTime.windowPort(fWindow) : nullptr;
        if (port) {
            QTPort saved = nullptr;
            quickTime.getPort(&saved);
            quickTime.setPort(port);
            QTPoint local = {event->v, event->h};
            quickTime.globalToLocal(&local);
            // The previous port is put back so the player's drawing state is unchanged.
            quickTime.setPort(saved);
            point.x = local.h;
            point.y = local.v;
        } else if (fWindow) {
            ScreenToClient(fWindow, &point);
        }
        uint32_t bits = kPWMouseLeftDown;
        // A press within kDoubleClickTicks of the last one, such as when 1020 after 1000, is a
        // double click. Unsigned subtraction makes a clock going back count as a single click.
        if (fHasMouseDown && event->when - fLastMouseDown < kDoubleClickTicks)
            bits = kPWMouseDoubleClick;
        else if (modifiers & kPWModControl)
            bits = kPWMouseRightUp;
        fHasMouseDown = true;
        fLastMouseDown = event->when;
        // Packed as window mouse messages pack lParam: x in the low 16 bits, y in the high 16.
        const uint32_t at = (uint16_t)point.x | (uint32_t)(uint16_t)point.y << 16;
        return SendToEngine(kPWMsgMouse, at, bits) != 0;
    }
    case kiTunesEventKeyDown:
    case kiTunesEventAutoKey: {
        uint32_t character = event->message & 0xFF;
        static const uint32_t kArrowDegrees[4] = {180, 0, 90, 270};  // 28 left, right, up, down
        if (character >= 28 && character <= 31)
            return SendToEngine(kPWMsgJoystick, kPWJoystickPad, kArrowDegrees[character - 28]) != 0;
        if (modifiers & (kPWModControl | kPWModAlt))
            character = (event->message >> 8) & 0xFF;
        return SendToEngine(kPWMsgKey, character, modifiers) != 0;
    }
    case kiTunesEventUpdate:
        Refresh();
        // Reported as unhandled so the player still does its own update.
        return false;
    default:
        return false;
    }
}

int iTunesHost::SetFullScreen(bool on)
{
    // The player's window is brought forward before the switch is asked for.
    if (HWND window = FindWindowW(kiTunesWindowClass, nullptr))
        SetForegroundWindow(window);
    iTunesAppBlock block = {};
    block.u.fullScreen.on = on ? 1 : 0;
    return CallApplication(kiTunesSetFullScreen, &block) == kiTunesNoErr ? kPWNoErr : kPWErrInternal;
}

int iTunesHost::GetArtwork(PWArtwork *artwork)
{
    if (!artwork)
        return kPWErrParameter;
    const iTunesQuickTime &quickTime = GetQuickTime();
    if (!quickTime.HasHandles())
        return kPWErrFileNotFound;
    iTunesAppBlock block = {};
    const iTunesStatus result = CallApplication(kiTunesGetCoverArt, &block);
    QTHandle handle = static_cast<QTHandle>(block.u.coverArt.handle);
    if (result != kiTunesNoErr || !handle) {
        // On failure the artwork record is zeroed, so ReleaseArtwork refuses it for its null
        // handle.
        memset(artwork, 0, sizeof *artwork);
        return kPWErrFileNotFound;
    }
    // Locked so the data pointer stays valid until ReleaseArtwork unlocks and disposes the handle.
    quickTime.lock(handle);
    artwork->handle = handle;
    artwork->kind = kPWArtworkImageFile;
    artwork->data = *handle;
    artwork->size = quickTime.handleSize(handle);
    return kPWNoErr;
}

int iTunesHost::ReleaseArtwork(PWArtwork *artwork)
{
    if (!artwork || !artwork->handle)
        return kPWErrParameter;
    const iTunesQuickTime &quickTime = GetQuickTime();
    if (!quickTime.HasHandles())
        return kPWErrParameter;
    QTHandle handle = static_cast<QTHandle>(artwork->handle);
    quickTime.unlock(handle);
    quickTime.dispose(handle);
    memset(artwork, 0, sizeof *artwork);
    return kPWNoErr;
}

int32_t iTunesHost::HandleEngineRequest(uint32_t code, void *a, void *b)
{
    // The base answers first. A successful full-screen choice is then kept as valid settings,
    // which StoreSettings can write.
    const int32_t result = PWVisualHost::HandleEngineRequest(code, a, b);
    if (code == kPWReqFullScreenPrefs && result == kPWNoErr) {
        memset(&fSettings, 0, sizeof fSettings);
        fSettings.size = kiTunesSettingsSize;
        fSettings.width = fFullScreenWidth;
        fSettings.height = fFullScreenHeight;
        fSettings.depth = (int16_t)fFullScreenDepth;
        // The depth is split into two 16-bit halves; a depth of 32 gives 32 and 0.
        fSettings.depthHigh = (int16_t)(fFullScreenDepth >> 16);
    }
    return result;
}
