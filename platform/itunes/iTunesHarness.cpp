// Plays iTunes for a visual plug-in: loads the library, calls its entry with
// 'init', answers its calls through the application procedure, and sends the
// visual messages of a script to windows of its own. Everything it sees goes
// to a report file, one line per event, flushed as it goes.
//
// usage: iTunesHarness <plug-in library> <report file> [<script file>]
// Without a script it plays the whole sequence of a session.
//
// Script lines (words; "..." quotes; # comments):
//   main init|clear|CODE     the entry          init        'init' to the handler
//   show [full]              'show' with the current window and its area
//   swin [W H] [full]        'swin', the area resized first
//   noshow                   'swin' without a window
//   window N / destroy [N]   make or pick window N (1 is of class "iTunes"), destroy it
//   render N [every MS]      N 'vrnd' with synthetic audio, reported as hex
//   render none              'vrnd' without data
//   idle N [every MS]        N 'null'             pump MS    run the message loop
//   track T A B [F] / stream T U M   set the track or stream record, 'ctrk'
//   settrack T A B [F]       set the track record only
//   notrack                  no track or stream records
//   play pause unpause stop hide update clear    the plain messages
//   send CODE                any message with an empty block
//   mouse X Y [mods] [when=T], key C [code=N] [mods] [when=T], updateevent   'vevt'
//   click X Y [right]        a click that Windows delivers to the window
//   pixels                   non-black pixels of the current window's area
//   wndproc                  whose procedure each window has
//   reach N                  whether a message to window N reaches its own procedure
//   timers                   WM_TIMER 55 seen by the current window
//   handles                  the live and locked QuickTime handles
//   settings HEX|none        the plug-in's settings that 'gprf' reads
//   artwork FILE [FORMAT] | empty | none    what 'covr' hands out
//   answer CODE VALUE|normal a forced answer to a call
//   closable                 a window asked to close is destroyed, as a
//                            player's own close does (else it stays)
//   follow                   a window resized keeps its area at 2/3 of its
//                            client size, and the shown one gets 'swin' with it
//   unload                   free the plug-in library       note TEXT
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/itunes/HarnessScript.h"
#include "platform/itunes/QuickTimeAPI.h"
#include "platform/itunes/iTunesVisualAPI.h"
#include "tests/tools/pwpixels.h"

// Both calls come from the QuickTime library the harness links against. NewHandle makes the
// cover-art handles, and QTStandInLiveHandles backs the handles command with live and locked
// counts.
extern "C" __declspec(dllimport) QTHandle QUICKTIME_CALL NewHandle(int32_t size);
extern "C" __declspec(dllimport) int32_t QUICKTIME_CALL QTStandInLiveHandles(int32_t *locked);

namespace {

// The script used when none is given: plug-in init, show, two tracks with render and idle, pause,
// stop and hide, then cleanup. Checks of pixels, window procedures and leftover handles are placed
// along the way.
const char kDefaultScript[] =
    "main init\n"
    "init\n"
    "show\n"
    "play\n"
    "track \"First Light\" \"The Harness Band\" \"Synthetic Songs\"\n"
    "render 40 every 30\n"
    "idle 5 every 30\n"
    "track \"Second Wind\" \"The Harness Band\" \"Synthetic Songs\"\n"
    "render 10 every 30\n"
    "pixels\n"
    "pause\n"
    "idle 5 every 30\n"
    "unpause\n"
    "render 5 every 30\n"
    "stop\n"
    "idle 5 every 30\n"
    "hide\n"
    "wndproc\n"
    "clear\n"
    "main clear\n"
    "wndproc\n"
    "handles\n";

// The visual area starts at 20,20 in the client and is 320 by 240 until swin or follow changes it.
const int kVisualLeft = 20, kVisualTop = 20;
const int kVisualWidth = 320, kVisualHeight = 240;
// The private message that reach sends, to see whether a window's own procedure still receives it.
const UINT kReachMessage = WM_APP + 1;
// Window numbers run from 1 to this; each number has its own registered class and procedure.
const int kMaxWindows = 4;

// ownProc is the procedure the window's class was registered with. reached and timer55 count
// kReachMessage arrivals and WM_TIMER 55 messages, and rect is the visual area handed over in show
// and swin.
struct HarnessWindow {
    HWND hwnd = nullptr;
    WNDPROC ownProc = nullptr;
    int reached = 0;
    int timer55 = 0;
    iTunesRect rect = {};
};

class Harness;
// The static AppProc and the window procedures reach the harness through this pointer, which main
// sets before Run.
Harness *gHarness = nullptr;

class Harness {
public:
    int Run(const wchar_t *pluginPath, const wchar_t *reportPath, const wchar_t *scriptPath);

    static iTunesStatus ITUNES_CALL AppProc(void *cookie, uint32_t message, iTunesAppBlock *block);
    // Window N's own procedure, one per window, so that a message forwarded
    // to another window's procedure shows.
    template <int N> static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Each WindowProc<N> passes its own address, so WindowMessage can tell whether the
        // window's own procedure received the message or another window's procedure did.
        return gHarness->WindowMessage(WindowProc<N>, hwnd, message, wParam, lParam);
    }
    static const WNDPROC kWindowProcs[];

private:
    void Line(const char *format, ...);
    iTunesStatus Answer(uint32_t message, iTunesAppBlock *block);
    bool Command(const std::vector<std::string> &words, std::string *error);
    bool CallMain(uint32_t message);
    iTunesStatus Send(uint32_t message, iTunesVisualMessage *block);
    iTunesStatus SendPlain(uint32_t message);
    void SendTrack(uint32_t message);
    void SendEvent(const iTunesEventRecord &event);
    void Pump(int ms);
    HarnessWindow *Window(int number, bool create);
    LRESULT WindowMessage(WNDPROC own, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static iTunesRect AreaOf(int width, int height);
    void CountPixels();
    void DestroyWindows();
    void Unload();

    FILE *fReport = nullptr;
    HMODULE fPlugin = nullptr;
    iTunesPluginMainProc fMain = nullptr;
    iTunesVisualHandler fHandler = nullptr;
    void *fRegisteredRef = nullptr;
    void *fVisualRef = nullptr;
    std::vector<HarnessWindow> fWindows;  // window N is fWindows[N - 1]
    int fCurrent = 1;
    // Counts renders with data over the whole run, so render numbers keep rising from one render
    // command to the next.
    uint32_t fRenders = 0;
    bool fClosable = false;
    bool fFollow = false;
    HWND fShown = nullptr;  // the window of the last 'show' or 'swin', until 'hide'

    // What the application procedure answers.
    std::vector<uint8_t> fPrefs;
    // Separates having no settings, where gprf fails with file-not-found, from empty settings,
    // where gprf succeeds with size 0.
    bool fHavePrefs = false;
    std::vector<uint8_t> fArtwork;
    // kArtNone makes covr fail, kArtEmpty succeeds with a null handle, and kArtData hands over a
    // new handle holding fArtwork.
    enum { kArtNone, kArtEmpty, kArtData } fArtState = kArtNone;
    uint32_t fArtFormat = 'PNGf';
    // Forced answers by message code. An answer command first removes any entry for its code, so
    // each code has at most one.
    std::vector<std::pair<uint32_t, int32_t>> fForced;

    iTunesTrackInfo fTrack = {};
    iTunesStreamInfo fStream = {};
    bool fHaveTrack = false, fHaveStream = false;
};

// Each event is written and flushed at once, so the report holds everything up to the last event
// even if the plug-in brings the process down.
void Harness::Line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(fReport, format, args);
    va_end(args);
    fputc('\n', fReport);
    fflush(fReport);
}

iTunesStatus ITUNES_CALL Harness::AppProc(void *cookie, uint32_t message, iTunesAppBlock *block)
{
    Harness *harness = gHarness;
    // The cookie must be the harness itself, as handed out in main and init messages. A wrong
    // cookie is reported and refused before the block is touched.
    if (!harness || cookie != harness) {
        if (harness)
            harness->Line("call %s wrong-cookie", FourCCText(message).c_str());
        return kiTunesParameterError;
    }
    return harness->Answer(message, block);
}

iTunesStatus Harness::Answer(uint32_t message, iTunesAppBlock *block)
{
    const std::string code = FourCCText(message);
    if (!block) {
        Line("call %s null-block", code.c_str());
        return kiTunesParameterError;
    }
    // The header must carry the exact version pair and this build's block size; otherwise the
    // three values are reported and the call is refused.
    if (block->majorVersion != kiTunesAppMessageMajor || block->minorVersion != kiTunesAppMessageMinor ||
        block->size != (int32_t)sizeof(iTunesAppBlock)) {
        Line("call %s bad-header %d,%d,%d", code.c_str(), block->majorVersion, block->minorVersion, block->size);
        return kiTunesParameterError;
    }
    // A forced answer wins over normal handling and leaves the block untouched.
    for (const auto &forced : fForced) {
        if (forced.first == message) {
            Line("call %s -> %d forced", code.c_str(), forced.second);
            return forced.second;
        }
    }
    iTunesAppRecord &u = block->u;
    switch (message) {
    case kiTunesRegisterVisual: {
        const iTunesRegistration &r = u.registration;
        // The name is length-prefixed, and at most 63 bytes of it are copied.
        const int length = r.name[0] < 64 ? r.name[0] : 63;
        const std::string name(reinterpret_cast<const char *>(r.name + 1), (size_t)length);
        // The registered ref is used only for the init message; later messages get the ref that
        // init returns.
        fHandler = r.handler;
        fRegisteredRef = r.handlerRef;
        Line("call rvis -> 0 name=\"%s\" options=%u creator=%s version=%s handler=%s ref=%s interval=%d "
             "channels=%d,%d sizes=%d,%d,%d,%d depths=%d,%d align=%d",
             name.c_str(), r.options, FourCCText(r.creator).c_str(), HexBytes(r.version, 4).c_str(),
             r.handler ? "set" : "null", r.handlerRef ? "set" : "null", r.dataInterval, r.waveformChannels,
             r.spectrumChannels, r.minWidth, r.minHeight, r.maxWidth, r.maxHeight, r.minFullScreenDepth,
             r.maxFullScreenDepth, r.windowAlignment);
        return kiTunesNoErr;
    }
    case kiTunesGetPrefs: {
        // size arrives as the room in the plug-in's buffer. Up to that much is copied, then size
        // is set to the full settings length: 10 bytes into a room of 4 copies 4 and reports
        // size=10.
        const uint32_t room = u.prefs.size;
        if (!fHavePrefs) {
            Line("call gprf -> %d room=%u none", kiTunesFileNotFound, room);
            return kiTunesFileNotFound;
        }
        if (!u.prefs.data && room) {
            Line("call gprf -> %d room=%u null-data", kiTunesParameterError, room);
            return kiTunesParameterError;
        }
        const size_t n = fPrefs.size() < room ? fPrefs.size() : room;
        if (n)
            memcpy(u.prefs.data, fPrefs.data(), n);
        u.prefs.size = (uint32_t)fPrefs.size();
        Line("call gprf -> 0 room=%u size=%u", room, u.prefs.size);
        return kiTunesNoErr;
    }
    case kiTunesSetPrefs: {
        const uint32_t size = u.prefs.size;
        // Settings over 64 KiB, or a size without data, are refused and the stored settings are
        // kept.
        if ((!u.prefs.data && size) || size > 65536) {
            Line("call sprf -> %d size=%u refused", kiTunesParameterError, size);
            return kiTunesParameterError;
        }
        const uint8_t *data = static_cast<const uint8_t *>(u.prefs.data);
        fPrefs.assign(data, data + size);
        fHavePrefs = true;
        Line("call sprf -> 0 size=%u data=%s", size, HexBytes(fPrefs.data(), fPrefs.size()).c_str());
        return kiTunesNoErr;
    }
    case kiTunesGetCoverArt:
        if (fArtState == kArtNone) {
            Line("call covr -> %d none", kiTunesFileNotFound);
            return kiTunesFileNotFound;
        }
        u.coverArt.handle = nullptr;
        u.coverArt.format = 0;
        if (fArtState == kArtData) {
            // Every covr makes a fresh handle that the harness does not keep; whether the plug-in
            // disposes of it shows in the handles count.
            QTHandle handle = NewHandle((int32_t)fArtwork.size());
            if (!handle) {
                Line("call covr -> %d no-memory", kiTunesParameterError);
                return kiTunesParameterError;
            }
            // An empty file still gets a handle, since NewHandle(0) succeeds, and nothing is
            // copied.
            memcpy(*handle, fArtwork.data(), fArtwork.size());
            u.coverArt.handle = handle;
            u.coverArt.format = fArtFormat;
        }
        Line("call covr -> 0 handle=%s size=%u", u.coverArt.handle ? "set" : "null",
             fArtState == kArtData ? (unsigned)fArtwork.size() : 0u);
        return kiTunesNoErr;
    case kiTunesSetFullScreenOptions: {
        const iTunesFullScreenOptions &o = u.fullScreenOptions;
        Line("call sfop -> 0 depths=%d,%d,%d size=%d,%d", o.minDepth, o.maxDepth, o.preferredDepth, o.width,
             o.height);
        return kiTunesNoErr;
    }
    case kiTunesSetFullScreen:
        Line("call sful -> 0 on=%u", u.fullScreen.on);
        return kiTunesNoErr;
    default:
        Line("call %s -> %d unknown", code.c_str(), kiTunesUnimplemented);
        return kiTunesUnimplemented;
    }
}

// Indexed by window number minus one, matching the classes RegisterClasses makes.
const WNDPROC Harness::kWindowProcs[kMaxWindows] = {WindowProc<1>, WindowProc<2>, WindowProc<3>, WindowProc<4>};

LRESULT Harness::WindowMessage(WNDPROC own, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A destroyed window (hwnd cleared) or a foreign one leaves window null. Its messages then get
    // only the generic handling and DefWindowProcW.
    HarnessWindow *window = nullptr;
    for (HarnessWindow &w : fWindows) {
        if (w.hwnd == hwnd)
            window = &w;
    }
    switch (message) {
    case kReachMessage:
        // Counts the message only when it arrived through the procedure this window was created
        // with, not through another window's procedure.
        if (window && window->ownProc == own)
            window->reached++;
        return 0;
    case WM_TIMER:
        if (window && wParam == 55)
            window->timer55++;
        return 0;
    // Validates the update region without drawing, so WM_PAINT is not sent again; the class's
    // black brush paints the background.
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    // Without closable, WM_CLOSE is swallowed, so DefWindowProcW never destroys the window.
    case WM_CLOSE:
        if (fClosable)
            break;
        return 0;  // only the script closes windows
    // Clearing hwnd makes later commands treat the slot as gone and lets Window remake it.
    // Clearing fShown stops WM_SIZE from sending swin for it.
    case WM_DESTROY:
        if (window)
            window->hwnd = nullptr;
        if (hwnd == fShown)
            fShown = nullptr;
        break;
    // With follow on, the area is recomputed from the new client size. For the shown window, swin
    // is sent right here, inside whatever call caused the resize.
    case WM_SIZE:
        if (window && fFollow) {
            window->rect = AreaOf(LOWORD(lParam), HIWORD(lParam));
            // As a player whose window is resized, inside whatever call.
            if (hwnd == fShown) {
                iTunesVisualMessage block;
                memset(&block, 0, sizeof block);
                block.show.window = hwnd;
                block.show.rect = window->rect;
                Send(kiTunesVisualSetWindow, &block);
            }
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The visual's area in a client of this size, as a followed window keeps it.
iTunesRect Harness::AreaOf(int width, int height)
{
    // Fields go top, left, bottom, right, so a 480 by 360 client gives 20,20 to 260,340.
    return iTunesRect{kVisualTop, kVisualLeft, (int16_t)(kVisualTop + height * 2 / 3),
                      (int16_t)(kVisualLeft + width * 2 / 3)};
}

HarnessWindow *Harness::Window(int number, bool create)
{
    if (number < 1 || number > kMaxWindows)
        return nullptr;
    // A live window is returned as it is. A slot whose window was destroyed is refilled only when
    // create is set.
    if ((size_t)number <= fWindows.size() && fWindows[number - 1].hwnd)
        return &fWindows[number - 1];
    if (!create)
        return nullptr;
    if (fWindows.size() < (size_t)number)
        fWindows.resize(number);
    HarnessWindow &w = fWindows[number - 1];
    // Window 1 is iTunes' own; the plug-in looks for it by its class.
    const bool main = number == 1;
    w.ownProc = kWindowProcs[number - 1];
    wchar_t className[32];
    // The class name must match the one RegisterClasses registered with this number's procedure.
    swprintf(className, 32, main ? L"iTunes" : L"iTunesHarnessWindow%d", number);
    // 480 by 360 is the client size, which AdjustWindowRect grows into the outer frame for the
    // style.
    RECT frame = {0, 0, 480, 360};
    const DWORD style = WS_OVERLAPPEDWINDOW;
    AdjustWindowRect(&frame, style, FALSE);
    wchar_t title[32];
    swprintf(title, 32, main ? L"iTunes" : L"iTunes window %d", number);
    // Windows are staggered 40 pixels right and 30 down per number.
    w.hwnd = CreateWindowExW(0, className, title, style, 20 + 40 * number,
                             20 + 30 * number, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (!w.hwnd)
        return nullptr;
    // A new window gets the default area whatever its slot held before; timer55 and reached are
    // left as they were.
    w.rect = iTunesRect{kVisualTop, kVisualLeft, kVisualTop + kVisualHeight, kVisualLeft + kVisualWidth};
    ShowWindow(w.hwnd, SW_SHOWNORMAL);
    UpdateWindow(w.hwnd);
    return &w;
}

void Harness::Pump(int ms)
{
    // Dispatches everything waiting, then sleeps until new input arrives or the time left runs
    // out. Pump(0) empties the queue once; unsigned tick differences survive the counter wrapping.
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const DWORD passed = GetTickCount() - start;
        // Zero or negative times return after the first pass.
        if ((int)passed >= ms)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)ms - passed, QS_ALLINPUT);
    }
}

// Each call gets a fresh message naming the harness as cookie and AppProc as application
// procedure. The result is only reported, and the return value says only whether the call was
// made.
bool Harness::CallMain(uint32_t message)
{
    if (!fMain) {
        Line("main %s skipped unloaded", FourCCText(message).c_str());
        return false;
    }
    iTunesPluginMessage info = {};
    info.majorVersion = kiTunesAppMessageMajor;
    info.minorVersion = kiTunesAppMessageMinor;
    info.appCookie = this;
    info.appProc = AppProc;
    const iTunesStatus result = fMain(message, &info);
    Line("main %s -> %d", FourCCText(message).c_str(), result);
    return true;
}

iTunesStatus Harness::Send(uint32_t message, iTunesVisualMessage *block)
{
    if (!fHandler) {
        Line("send %s skipped no-handler", FourCCText(message).c_str());
        return kiTunesUnimplemented;
    }
    // Init goes with the ref from registration, every other message with the ref init returned,
    // which is null before init and after clear.
    const iTunesStatus result = fHandler(message, block, message == kiTunesVisualInit ? fRegisteredRef : fVisualRef);
    Line("send %s -> %d", FourCCText(message).c_str(), result);
    return result;
}

iTunesStatus Harness::SendPlain(uint32_t message)
{
    iTunesVisualMessage block;
    memset(&block, 0, sizeof block);
    return Send(message, &block);
}

void Harness::SendTrack(uint32_t message)
{
    iTunesVisualMessage block;
    memset(&block, 0, sizeof block);
    // Null pointers mean no track or stream record, as after notrack.
    block.track.track = fHaveTrack ? &fTrack : nullptr;
    block.track.stream = fHaveStream ? &fStream : nullptr;
    Send(message, &block);
}

void Harness::SendEvent(const iTunesEventRecord &event)
{
    iTunesVisualMessage block;
    memset(&block, 0, sizeof block);
    // The event record belongs to the caller, so its pointer is valid only during this call.
    block.event.event = &event;
    Send(kiTunesVisualEvent, &block);
}

void Harness::CountPixels()
{
    HarnessWindow *w = Window(fCurrent, false);
    if (!w) {
        Line("pixels window=%d missing", fCurrent);
        return;
    }
    // Reads the visual area from the window's DC. A pixel counts as non-black when any channel is
    // over 32, so faint noise is ignored.
    const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    HDC source = GetDC(w->hwnd);
    const std::vector<uint32_t> pixels = PWReadPixels(source, w->rect.left, w->rect.top, width, height);
    ReleaseDC(w->hwnd, source);
    long nonBlack = 0;
    for (uint32_t p : pixels) {
        const uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        nonBlack += (r > 32 || g > 32 || b > 32);
    }
    Line("pixels window=%d nonblack=%ld total=%ld", fCurrent, nonBlack, (long)width * height);
}

void Harness::DestroyWindows()
{
    // DestroyWindow sends WM_DESTROY, which also clears fShown. The final Pump(0) dispatches
    // whatever destruction left queued.
    for (HarnessWindow &w : fWindows) {
        if (w.hwnd)
            DestroyWindow(w.hwnd);
        w.hwnd = nullptr;
    }
    Pump(0);
}

void Harness::Unload()
{
    // fMain and fHandler point into the library, so they are cleared with it; later main and send
    // calls are then reported as skipped.
    if (fPlugin)
        FreeLibrary(fPlugin);
    fPlugin = nullptr;
    fMain = nullptr;
    fHandler = nullptr;
}

// Messages sent with an empty block, by their script names.
uint32_t PlainMessage(const std::string &verb)
{
    // A verb missing from the table gives 0, which the caller takes as not a plain message.
    static const struct {
        const char *verb;
        uint32_t code;
    } kPlain[] = {{"pause", kiTunesVisualPause}, {"unpause", kiTunesVisualUnpause}, {"stop", kiTunesVisualStop},
                  {"hide", kiTunesVisualHide}, {"update", kiTunesVisualUpdate}};
    for (const auto &entry : kPlain) {
        if (verb == entry.verb)
            return entry.code;
    }
    return 0;
}

bool Fail(std::string *error, const std::string &text)
{
    *error = text;
    return false;
}

// Modifier names, "when=" ticks and "code=" key code after position from.
uint16_t ParseModifiers(const std::vector<std::string> &words, size_t from, uint32_t *when, uint32_t *code)
{
    // Unknown words are ignored, and code= is read only when code is given, so mouse events ignore
    // it.
    uint16_t modifiers = 0;
    for (size_t i = from; i < words.size(); ++i) {
        const std::string &w = words[i];
        if (w == "shift")
            modifiers |= kiTunesModShift;
        else if (w == "control")
            modifiers |= kiTunesModControl;
        else if (w == "option")
            modifiers |= kiTunesModOption;
        else if (w == "command")
            modifiers |= kiTunesModCommand;
        else if (w.compare(0, 5, "when=") == 0)
            *when = (uint32_t)strtoul(w.c_str() + 5, nullptr, 10);
        else if (w.compare(0, 5, "code=") == 0 && code)
            *code = (uint32_t)strtoul(w.c_str() + 5, nullptr, 10);
    }
    return modifiers;
}

int Number(const std::vector<std::string> &words, size_t i, int fallback)
{
    // atoi gives 0 for a word that is not a number.
    return i < words.size() ? atoi(words[i].c_str()) : fallback;
}

// "every MS" after position i: the pause between repeated messages.
int Every(const std::vector<std::string> &words, size_t i)
{
    // Without every, repeats follow each other with only Pump(0) between them.
    return i + 1 < words.size() && words[i] == "every" ? atoi(words[i + 1].c_str()) : 0;
}

std::vector<uint8_t> FromHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    // Two digits per byte; an odd trailing digit is dropped, so "0a1" gives the one byte 0x0a.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8_t)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

bool Harness::Command(const std::vector<std::string> &words, std::string *error)
{
    const std::string &verb = words[0];
    iTunesVisualMessage block;
    memset(&block, 0, sizeof block);

    if (verb == "main") {
        // No argument or init calls the entry with init, clear calls it with cleanup, and any
        // other word must be a four-character code.
        uint32_t code = kiTunesPluginInit;
        if (words.size() > 1 && words[1] == "clear")
            code = kiTunesPluginCleanup;
        else if (words.size() > 1 && words[1] != "init" && !ParseFourCC(words[1], &code))
            return Fail(error, "main wants init, clear or a code");
        CallMain(code);
    } else if (verb == "init") {
        block.init.majorVersion = kiTunesAppMessageMajor;
        block.init.minorVersion = kiTunesAppMessageMinor;
        block.init.appCookie = this;
        block.init.appProc = AppProc;
        const iTunesStatus result = Send(kiTunesVisualInit, &block);
        // The ref is taken only from a successful init; after a failure the earlier ref stays.
        if (result == kiTunesNoErr)
            fVisualRef = block.init.ref;
        Line("init options=%u ref=%s", block.init.options, block.init.ref ? "set" : "null");
    } else if (verb == "show" || verb == "swin") {
        HarnessWindow *w = Window(fCurrent, true);
        if (!w)
            return Fail(error, "no window");
        bool full = false;
        // full anywhere after the verb asks for full screen.
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "full")
                full = true;
        }
        // swin W H resizes the area from its top-left corner before sending. With fewer words, or
        // full first, the area stays as it is.
        if (verb == "swin" && words.size() >= 3 && words[1] != "full") {
            w->rect.right = (int16_t)(w->rect.left + Number(words, 1, kVisualWidth));
            w->rect.bottom = (int16_t)(w->rect.top + Number(words, 2, kVisualHeight));
        }
        block.show.window = w->hwnd;
        block.show.rect = w->rect;
        block.show.options = full ? kiTunesShowFullScreen : 0;
        // fShown is set before the message goes out, so a WM_SIZE during the call already treats
        // this window as shown.
        fShown = w->hwnd;
        Send(verb == "show" ? kiTunesVisualShow : kiTunesVisualSetWindow, &block);
    } else if (verb == "noshow") {
        // 'swin' without a window.
        fShown = nullptr;
        Send(kiTunesVisualSetWindow, &block);
    } else if (verb == "window") {
        const int n = Number(words, 1, 1);
        if (!Window(n, true))
            return Fail(error, "cannot make the window");
        fCurrent = n;
        Line("window %d", n);
    } else if (verb == "destroy") {
        // Without a number, the current window is destroyed. A missing window is still reported,
        // as a no-op.
        HarnessWindow *w = Window(Number(words, 1, fCurrent), false);
        if (w) {
            DestroyWindow(w->hwnd);
            w->hwnd = nullptr;
        }
        Line("destroy %d", Number(words, 1, fCurrent));
    } else if (verb == "render" && words.size() > 1 && words[1] == "none") {
        // iTunes' render message without data.
        Send(kiTunesVisualRender, &block);
    } else if (verb == "render") {
        const int n = Number(words, 1, 1), every = Every(words, 2);
        for (int i = 0; i < n; ++i) {
            iTunesRenderData data;
            // Numbers continue across commands: two render 5 commands send data 1..5, then 6..10.
            MakeRenderData(++fRenders, &data);
            // The whole block is logged as hex before sending, so the report shows exactly what
            // the plug-in was given.
            Line("render %u %s", fRenders, HexBytes(&data, sizeof data).c_str());
            block.render.data = &data;
            Send(kiTunesVisualRender, &block);
            Pump(every);
        }
    } else if (verb == "idle") {
        const int n = Number(words, 1, 1), every = Every(words, 2);
        for (int i = 0; i < n; ++i) {
            SendPlain(kiTunesVisualIdle);
            Pump(every);
        }
    } else if (verb == "pump") {
        Pump(Number(words, 1, 0));
    } else if (verb == "track" || verb == "settrack") {
        memset(&fTrack, 0, sizeof fTrack);
        // The length is that of the record this harness builds.
        fTrack.recordLength = (int32_t)sizeof fTrack;
        SetiTunesText(words.size() > 1 ? words[1] : "", &fTrack.name);
        SetiTunesText(words.size() > 2 ? words[2] : "", &fTrack.artist);
        SetiTunesText(words.size() > 3 ? words[3] : "", &fTrack.album);
        // The file name is optional; a missing word gives an empty text.
        SetiTunesText(words.size() > 4 ? words[4] : "", &fTrack.fileName);
        fHaveTrack = true;
        // settrack only stores the record, which a later play or track then sends.
        if (verb == "track")
            SendTrack(kiTunesVisualChangeTrack);
    } else if (verb == "stream") {
        memset(&fStream, 0, sizeof fStream);
        SetiTunesText(words.size() > 1 ? words[1] : "", &fStream.title);
        SetiTunesText(words.size() > 2 ? words[2] : "", &fStream.url);
        SetiTunesText(words.size() > 3 ? words[3] : "", &fStream.message);
        fHaveStream = true;
        SendTrack(kiTunesVisualChangeTrack);
    } else if (verb == "notrack") {
        // Only the flags are cleared; the records keep their contents until the next track or
        // stream.
        fHaveTrack = fHaveStream = false;
    } else if (verb == "play") {
        SendTrack(kiTunesVisualPlay);
    } else if (PlainMessage(verb)) {
        // hide clears fShown before sending, so a later WM_SIZE no longer sends swin.
        if (PlainMessage(verb) == kiTunesVisualHide)
            fShown = nullptr;
        SendPlain(PlainMessage(verb));
    } else if (verb == "clear") {
        // After cleanup the ref init returned is forgotten, and later messages carry null until
        // init runs again.
        fShown = nullptr;
        SendPlain(kiTunesVisualCleanup);
        fVisualRef = nullptr;
    } else if (verb == "send") {
        uint32_t code;
        if (words.size() < 2 || !ParseFourCC(words[1], &code))
            return Fail(error, "send wants a four-character code");
        SendPlain(code);
    } else if (verb == "mouse" || verb == "key" || verb == "autokey" || verb == "updateevent") {
        iTunesEventRecord event = {};
        // The default event time advances 3 per 50 ms, which is 60 per second; when= overrides it.
        uint32_t when = GetTickCount() / 50 * 3, code = 0;
        if (verb == "mouse") {
            HarnessWindow *w = Window(fCurrent, false);
            // X and Y are client coordinates of the current window, turned into screen coordinates
            // for the record. Without a window they pass through unchanged.
            POINT p = {Number(words, 1, 0), Number(words, 2, 0)};
            if (w)
                ClientToScreen(w->hwnd, &p);
            event.what = kiTunesEventMouseDown;
            event.h = (int16_t)p.x;
            event.v = (int16_t)p.y;
            event.modifiers = ParseModifiers(words, 3, &when, nullptr);
        } else if (verb == "updateevent") {
            event.what = kiTunesEventUpdate;
        } else {
            if (words.size() < 2)
                return Fail(error, "key wants a character");
            const std::string &c = words[1];
            // One character is sent as its own byte, while longer text is read as decimal. So key
            // A and key 65 both send 65, but key 7 sends 55.
            const uint32_t character = c.size() == 1 ? (uint8_t)c[0] : (uint32_t)strtoul(c.c_str(), nullptr, 10);
            event.modifiers = ParseModifiers(words, 2, &when, &code);
            event.what = verb == "key" ? kiTunesEventKeyDown : kiTunesEventAutoKey;
            // The character goes in the low byte and the key code in the next: key a code=12 gives
            // 0x0C61.
            event.message = (character & 255) | (code & 255) << 8;
        }
        event.when = when;
        SendEvent(event);
    } else if (verb == "click") {
        // A click that Windows delivers to the window itself.
        HarnessWindow *w = Window(fCurrent, false);
        if (!w)
            return Fail(error, "no window");
        // The position is client-relative, as button messages carry it. SendMessageW delivers both
        // messages at once to the window's current procedure.
        const LPARAM at = MAKELPARAM(Number(words, 1, 0), Number(words, 2, 0));
        const bool right = words.size() > 3 && words[3] == "right";
        SendMessageW(w->hwnd, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, at);
        SendMessageW(w->hwnd, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, at);
        Line("click %d,%d%s", Number(words, 1, 0), Number(words, 2, 0), right ? " right" : "");
    } else if (verb == "pixels") {
        // Pending paints and posted messages are run first, so the pixels read reflect them.
        Pump(0);
        CountPixels();
    } else if (verb == "wndproc") {
        std::string text = "wndproc";
        for (size_t i = 0; i < fWindows.size(); ++i) {
            const HarnessWindow &w = fWindows[i];
            if (!w.hwnd)
                continue;
            // Compares the procedure now installed on the window with the one its class had;
            // "other" means something replaced it.
            const bool own = (WNDPROC)GetWindowLongPtrW(w.hwnd, GWLP_WNDPROC) == w.ownProc;
            text += " " + std::to_string(i + 1) + (own ? "=own" : "=other");
        }
        Line("%s", text.c_str());
    } else if (verb == "reach") {
        const int n = Number(words, 1, fCurrent);
        HarnessWindow *w = Window(n, false);
        if (!w)
            return Fail(error, "no such window");
        // reached is reset, then the synchronous send lets WindowMessage count it only if the
        // window's own procedure ran.
        w->reached = 0;
        SendMessageW(w->hwnd, kReachMessage, 0, 0);
        Line("reach %d=%s", n, w->reached ? "yes" : "no");
    } else if (verb == "timers") {
        HarnessWindow *w = Window(fCurrent, false);
        // The count runs from the window's creation and is not reset here; with no window it reads
        // 0.
        Line("timers window=%d timer55=%d", fCurrent, w ? w->timer55 : 0);
    } else if (verb == "handles") {
        int32_t locked = 0;
        const int32_t live = QTStandInLiveHandles(&locked);
        Line("handles live=%d locked=%d", live, locked);
    } else if (verb == "settings") {
        // none or no argument removes the settings so gprf fails, while HEX replaces them.
        fHavePrefs = words.size() > 1 && words[1] != "none";
        fPrefs = fHavePrefs ? FromHex(words[1]) : std::vector<uint8_t>();
    } else if (verb == "artwork") {
        if (words.size() < 2)
            return Fail(error, "artwork wants a file, empty or none");
        fArtwork.clear();
        if (words[1] == "none") {
            fArtState = kArtNone;
        } else if (words[1] == "empty") {
            fArtState = kArtEmpty;
        } else {
            FILE *file = fopen(words[1].c_str(), "rb");
            if (!file)
                return Fail(error, "cannot read " + words[1]);
            uint8_t buffer[4096];
            size_t n;
            // Reads the whole file in 4 KiB pieces.
            while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
                fArtwork.insert(fArtwork.end(), buffer, buffer + n);
            fclose(file);
            fArtState = kArtData;
        }
        // The format word is optional; without it the last format stays, PNGf at start.
        if (words.size() > 2 && !ParseFourCC(words[2], &fArtFormat))
            return Fail(error, "artwork format is a four-character code");
    } else if (verb == "answer") {
        uint32_t code;
        if (words.size() < 3 || !ParseFourCC(words[1], &code))
            return Fail(error, "answer wants a code and a number or normal");
        // Removes any earlier forced answer for this code. normal then leaves none, and a number
        // adds the new one.
        for (size_t i = 0; i < fForced.size(); ++i) {
            if (fForced[i].first == code)
                fForced.erase(fForced.begin() + i);
        }
        if (words[2] != "normal")
            fForced.push_back({code, atoi(words[2].c_str())});
    } else if (verb == "closable") {
        fClosable = true;
    } else if (verb == "follow") {
        fFollow = true;
    } else if (verb == "unload") {
        Unload();
        Line("unload");
    } else if (verb == "note") {
        Line("note %s", words.size() > 1 ? words[1].c_str() : "");
    } else {
        *error = "unknown command " + verb;
        return false;
    }
    return true;
}

std::string ReadScript(const wchar_t *path, bool *ok)
{
    *ok = true;
    // No path means the built-in session script; only a file that cannot be opened clears ok.
    if (!path)
        return kDefaultScript;
    std::string text;
    FILE *file = _wfopen(path, L"rb");
    if (!file) {
        *ok = false;
        return text;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    fclose(file);
    return text;
}

// Registers one class per window number, with a black background so the pixel count sees only what
// the plug-in draws. Class 1 is named iTunes so the plug-in can find it.
bool RegisterClasses()
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    for (int n = 1; n <= kMaxWindows; ++n) {
        wchar_t className[32];
        swprintf(className, 32, n == 1 ? L"iTunes" : L"iTunesHarnessWindow%d", n);
        wc.lpfnWndProc = Harness::kWindowProcs[n - 1];
        wc.lpszClassName = className;
        if (!RegisterClassExW(&wc))
            return false;
    }
    return true;
}

// Exit status is 0 on success, 2 with no report file, 3 when the plug-in is unusable, 4 when the
// script is unreadable or a line fails, and 5 when the classes cannot be registered.
int Harness::Run(const wchar_t *pluginPath, const wchar_t *reportPath, const wchar_t *scriptPath)
{
    fReport = _wfopen(reportPath, L"wb");
    if (!fReport)
        return 2;
    bool readable;
    const std::string script = ReadScript(scriptPath, &readable);
    if (!readable) {
        Line("error cannot read the script");
        return 4;
    }
    if (!RegisterClasses()) {
        Line("error cannot register the window classes");
        return 5;
    }
    fPlugin = LoadLibraryW(pluginPath);
    if (!fPlugin) {
        Line("error cannot load the plug-in (%lu)", GetLastError());
        return 3;
    }
    fMain = reinterpret_cast<iTunesPluginMainProc>(
        reinterpret_cast<void *>(GetProcAddress(fPlugin, ITUNES_PLUGIN_MAIN_NAME)));
    if (!fMain) {
        Line("error the plug-in has no %s", ITUNES_PLUGIN_MAIN_NAME);
        return 3;
    }
    // Window 1 exists before the script runs, so the plug-in's main init can already find the
    // iTunes window.
    Window(1, true);
    Pump(0);

    size_t start = 0;
    int lineNumber = 0;
    int status = 0;
    // The first failing line stops the script, but the teardown below still runs.
    while (start < script.size() && status == 0) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        const std::string line = script.substr(start, end - start);
        // Lines split on \n only; SplitScriptLine treats \r as a blank, so CRLF files also work.
        start = end + 1;
        ++lineNumber;
        std::vector<std::string> words;
        std::string error;
        if (!SplitScriptLine(line, &words)) {
            error = "unterminated quote";
        } else if (!words.empty()) {
            Command(words, &error);
            // Between lines, messages and timers the plug-in posted get dispatched.
            Pump(0);
        }
        if (!error.empty()) {
            Line("error line %d: %s", lineNumber, error.c_str());
            status = 4;
        }
    }
    // Windows first: a plug-in that still watches one hears of its end.
    DestroyWindows();
    Unload();
    Line("end");
    fclose(fReport);
    return status;
}

}  // namespace

int main()
{
    int argc = 0;
    // Arguments are read wide from the command line, so the paths may hold any characters.
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3 || argc > 4) {
        fprintf(stderr, "usage: iTunesHarness <plug-in library> <report file> [<script file>]\n");
        return 2;
    }
    // The harness lives for the whole process, and gHarness must point to it before Run, since
    // AppProc and the window procedures call back through it.
    static Harness harness;
    gHarness = &harness;
    return harness.Run(argv[1], argv[2], argc > 3 ? argv[3] : nullptr);
}
