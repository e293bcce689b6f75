// An engine of our own for the iTunes plug-in's tests: it writes every call
// it gets to the file named by PW_ITUNES_ENGINE_LOG, asks for sound at every
// Idle with a request of a fixed set of shapes (PW_ITUNES_ENGINE_CASES, a
// comma-separated cycle; default all), answers Idle with PW_ITUNES_ENGINE_DELAY
// ms (default 0), and makes its other requests when keys arrive:
//   a  'GArt', then 'RArt' with what it got     n  both with null, 'RArt' empty
//   f  'FSHt' on     g  'FSHt' off     p  'FSPr' 800 x 600 x 16     s  'PSta'
// It takes every message except a click with the right-button bit.
// PW_ITUNES_ENGINE_NUMBERED=1 ends each line of a call to an instance with
// " #k", the instance's number (from 1). PW_ITUNES_ENGINE_THROW=<call>:<n>
// (Idle or Message; n 1 when left out): the instance that gets the nth such
// call of the library throws a C++ exception from it and from every later
// one, after a line "Throw <call> #k". PW_ITUNES_ENGINE_CLOSE=<call> (Attach,
// Idle, Message or Detach): the first such call sends WM_CLOSE to the window
// it attaches, is attached to or detaches, as an engine's own close does,
// after a line "Close <call>", and logs "Closed <call>" once it is back
// (" window gone" when the window went inside the call).
// PW_ITUNES_ENGINE_RESIZE=<call>: the first such call makes that window 150
// pixels wider and 135 higher, between "Resize <call>" and "Resized <call>".
// A call to an instance attached to a window that is gone ends its line with
// " gone"; one made while another call of the engine is under way, " nested".
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hosting/PWVisualAPI.h"
#include "tests/tools/pwprobelog.h"

namespace {

struct Rect {
    int32_t left, top, right, bottom;
};

struct SoundCase {
    int32_t samples;
    float gain;
    int32_t bands, binsPerBand, firstBin;
};

// Bins per band below 1 and first bins outside the spectrum are among them.
const SoundCase kCases[] = {
    {512, 1.0f, 32, 4, 1}, {100, 2.0f, 600, 0, 0}, {256, 0.5f, 10, -3, -20},
    {40, 1.0f, 5, 8, 600}, {300, 1.0f, 2, 6, 500}, {256, 1.5f, 513, 1, 0},
};
const int kGuard = 8;
const float kSentinel = 12345.0f;

struct Instance {
    PWVisualCallback callback;
    void *user;
    int number;
    bool throwing;
    HWND window;
};

int gIdles = 0;
int gDepth = 0;  // calls to instances under way
int gInstancesMade = 0;
int gCallsOfThrowKind = 0;

void Log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    PWProbeLogV("PW_ITUNES_ENGINE_LOG", format, args);
    va_end(args);
}

std::string Env(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value ? std::string(value) : std::string(fallback);
}

std::string Utf8(const uint16_t *units)
{
    int n = 0;
    while (n < kPWTrackTextUnits && units[n])
        ++n;
    char out[4 * kPWTrackTextUnits + 1];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t *>(units), n, out,
                                          (int)sizeof out - 1, nullptr, nullptr);
    return std::string(out, bytes > 0 ? (size_t)bytes : 0);
}

// The end of the line of a call to the instance.
std::string Mark(PWVisualInstance instance)
{
    const Instance *probe = static_cast<Instance *>(instance);
    std::string mark;
    if (probe && probe->window && !IsWindow(probe->window))
        mark += " gone";
    if (gDepth > 1)
        mark += " nested";
    if (Env("PW_ITUNES_ENGINE_NUMBERED", "") == "1")
        mark += " #" + std::to_string(probe ? probe->number : 0);
    return mark;
}

// Counts the calls to instances under way for as long as it lives.
struct InCall {
    InCall() { ++gDepth; }
    ~InCall() { --gDepth; }
};

void ThrowIfAsked(Instance *instance, const std::string &call)
{
    const std::string wanted = Env("PW_ITUNES_ENGINE_THROW", "");
    const size_t colon = wanted.find(':');
    if (wanted.substr(0, colon) != call)
        return;
    if (++gCallsOfThrowKind == (colon == std::string::npos ? 1 : atoi(wanted.c_str() + colon + 1)))
        instance->throwing = true;
    if (!instance->throwing)
        return;
    Log("Throw %s #%d", call.c_str(), instance->number);
    throw std::runtime_error(call);
}

void CloseIfAsked(Instance *instance, const char *call)
{
    static bool closed = false;
    if (closed || Env("PW_ITUNES_ENGINE_CLOSE", "") != call || !instance->window)
        return;
    closed = true;
    HWND window = instance->window;
    Log("Close %s", call);
    SendMessageW(window, WM_CLOSE, 0, 0);
    Log("Closed %s%s", call, IsWindow(window) ? "" : " window gone");
}

void ResizeIfAsked(Instance *instance, const char *call)
{
    static bool resized = false;
    if (resized || Env("PW_ITUNES_ENGINE_RESIZE", "") != call || !instance->window)
        return;
    resized = true;
    RECT outer = {};
    GetWindowRect(instance->window, &outer);
    Log("Resize %s", call);
    SetWindowPos(instance->window, nullptr, 0, 0, outer.right - outer.left + 150, outer.bottom - outer.top + 135,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Log("Resized %s", call);
}

int32_t Ask(Instance *instance, uint32_t code, void *a)
{
    return instance->callback ? instance->callback(instance->user, code, a, nullptr) : -1;
}

void AskForSound(Instance *instance)
{
    std::vector<int> cycle;
    const std::string cases = Env("PW_ITUNES_ENGINE_CASES", "0,1,2,3,4,5");
    for (const char *p = cases.c_str(); *p;) {
        cycle.push_back(atoi(p) % (int)(sizeof kCases / sizeof kCases[0]));
        p = strchr(p, ',');
        p = p ? p + 1 : "";
    }
    const int which = cycle[(size_t)gIdles % cycle.size()];
    const SoundCase &c = kCases[which];
    std::vector<float> samples((size_t)c.samples + kGuard, kSentinel), bands((size_t)c.bands + kGuard, kSentinel);
    PWSoundRequest request = {};
    PWSpectrumSpec spectrum = {20, 11025, 4, 0, 1, 0};
    request.samplesWanted = c.samples;
    request.gain = c.gain;
    request.samples = samples.data();
    request.bandsWanted = c.bands;
    request.binsPerBand = c.binsPerBand;
    request.firstBin = c.firstBin;
    request.spectrum = &spectrum;
    request.bands = bands.data();
    request.samplesWritten = request.bandsWritten = -1;
    const int32_t result = Ask(instance, kPWReqGetSound, &request);
    std::string line;
    char number[32];
    snprintf(number, sizeof number, "GetS case=%d -> %d samples=%d", which, (int)result, (int)request.samplesWritten);
    line = number;
    for (int i = 0; i < request.samplesWritten && i < c.samples; ++i) {
        snprintf(number, sizeof number, " %.9g", samples[(size_t)i]);
        line += number;
    }
    snprintf(number, sizeof number, " bands=%d", (int)request.bandsWritten);
    line += number;
    for (int i = 0; i < request.bandsWritten && i < c.bands; ++i) {
        snprintf(number, sizeof number, " %.9g", bands[(size_t)i]);
        line += number;
    }
    bool guard = request.samplesWritten <= c.samples && request.bandsWritten <= c.bands;
    for (size_t i = request.samplesWritten > 0 ? (size_t)request.samplesWritten : 0; guard && i < samples.size(); ++i)
        guard = samples[i] == kSentinel;
    for (size_t i = request.bandsWritten > 0 ? (size_t)request.bandsWritten : 0; guard && i < bands.size(); ++i)
        guard = bands[i] == kSentinel;
    line += guard ? " guard=ok" : " guard=bad";
    Log("%s", line.c_str());
}

void ArtworkRound(Instance *instance)
{
    PWArtwork art = {};
    int32_t result = Ask(instance, kPWReqGetArtwork, &art);
    if (result != 0) {
        Log("GArt -> %d", (int)result);
        return;
    }
    Log("GArt -> 0 kind=%s handle=%s size=%d head=%s", PWProbeCode(art.kind).c_str(), art.handle ? "set" : "null",
        (int)art.size, art.data ? PWProbeHex(art.data, art.size < 8 ? art.size : 8).c_str() : "-");
    result = Ask(instance, kPWReqReleaseArtwork, &art);
    const PWArtwork zero = {};
    Log("RArt -> %d zeroed=%d", (int)result, memcmp(&art, &zero, sizeof art) == 0);
}

int32_t TakeKey(Instance *instance, uint32_t character)
{
    PWArtwork empty = {};
    int32_t prefs[3] = {800, 600, 16};
    int32_t state = -1;
    switch (character) {
    case 'a':
        ArtworkRound(instance);
        break;
    case 'n':
        Log("GArt null -> %d", (int)Ask(instance, kPWReqGetArtwork, nullptr));
        Log("RArt null -> %d", (int)Ask(instance, kPWReqReleaseArtwork, nullptr));
        Log("RArt empty -> %d", (int)Ask(instance, kPWReqReleaseArtwork, &empty));
        break;
    case 'f':
    case 'g':
        Log("FSHt %d -> %d", character == 'f',
            (int)Ask(instance, kPWReqFullScreen, reinterpret_cast<void *>((intptr_t)(character == 'f'))));
        break;
    case 'p':
        Log("FSPr -> %d", (int)Ask(instance, kPWReqFullScreenPrefs, prefs));
        break;
    case 's': {
        const int32_t result = Ask(instance, kPWReqPlayState, &state);
        Log("PSta -> %d state=%d", (int)result, (int)state);
        break;
    }
    default:
        break;
    }
    return 1;
}

int32_t CreateInstance(PWVisualInstance *out, int32_t zero, PWVisualCallback callback, void *user,
                       const char *descriptor)
{
    Log("CreateInstance %d [%s]", (int)zero, descriptor ? descriptor : "(null)");
    *out = new Instance{callback, user, ++gInstancesMade, false, nullptr};
    return 0;
}

int32_t ReleaseInstance(PWVisualInstance instance)
{
    Log("ReleaseInstance%s", Mark(instance).c_str());
    delete static_cast<Instance *>(instance);
    return 0;
}

int32_t Attach(PWVisualInstance instance, void *target, const PWRect *rect, uint32_t kind)
{
    InCall inCall;
    // A target window that is gone shows as such on the line.
    static_cast<Instance *>(instance)->window = (kind & kPWTargetWindow) ? static_cast<HWND>(target) : nullptr;
    char className[64] = "none";
    if (target && (kind & kPWTargetWindow))
        GetClassNameA(static_cast<HWND>(target), className, sizeof className);
    const Rect *r = reinterpret_cast<const Rect *>(rect);
    if (r)
        Log("Attach kind=0x%x rect=%d,%d,%d,%d target=%s%s", kind, r->left, r->top, r->right, r->bottom, className,
            Mark(instance).c_str());
    else
        Log("Attach kind=0x%x rect=null target=%s%s", kind, className, Mark(instance).c_str());
    CloseIfAsked(static_cast<Instance *>(instance), "Attach");
    ResizeIfAsked(static_cast<Instance *>(instance), "Attach");
    return 0;
}

int32_t Detach(PWVisualInstance instance)
{
    InCall inCall;
    Log("Detach%s", Mark(instance).c_str());
    CloseIfAsked(static_cast<Instance *>(instance), "Detach");
    ResizeIfAsked(static_cast<Instance *>(instance), "Detach");
    static_cast<Instance *>(instance)->window = nullptr;
    return 0;
}

int32_t Idle(PWVisualInstance instance, int32_t, int32_t flags)
{
    InCall inCall;
    Log("Idle %d%s", (int)flags, Mark(instance).c_str());
    ThrowIfAsked(static_cast<Instance *>(instance), "Idle");
    CloseIfAsked(static_cast<Instance *>(instance), "Idle");
    ResizeIfAsked(static_cast<Instance *>(instance), "Idle");
    AskForSound(static_cast<Instance *>(instance));
    ++gIdles;
    return atoi(Env("PW_ITUNES_ENGINE_DELAY", "0").c_str());
}

int32_t Message(PWVisualInstance instance, uint32_t code, void *a, void *b)
{
    InCall inCall;
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (code == kPWMsgTrack) {
        const PWTrackInfo *t = static_cast<const PWTrackInfo *>(a);
        Log("Message Trck size=%d mask=0x%x title=[%s] artist=[%s] album=[%s] b=%llu%s", (int)t->size, t->mask,
            Utf8(t->title).c_str(), Utf8(t->artist).c_str(), Utf8(t->album).c_str(), (unsigned long long)y,
            Mark(instance).c_str());
    } else {
        Log("Message %s a=0x%llx b=0x%llx%s", PWProbeCode(code).c_str(), (unsigned long long)x,
            (unsigned long long)y, Mark(instance).c_str());
    }
    ThrowIfAsked(static_cast<Instance *>(instance), "Message");
    CloseIfAsked(static_cast<Instance *>(instance), "Message");
    ResizeIfAsked(static_cast<Instance *>(instance), "Message");
    if (code == kPWMsgTrack)
        return 1;
    if (code == kPWMsgKey)
        return TakeKey(static_cast<Instance *>(instance), (uint32_t)x);
    if (code == kPWMsgMouse)
        return (y & kPWMouseRightUp) ? 0 : 1;
    return 1;
}

int32_t RunScript(PWVisualInstance instance, const char *text, int32_t)
{
    Log("RunScript [%s]%s", text ? text : "(null)", Mark(instance).c_str());
    return 0;
}

const PWVisualInfo gInfo = {"Probe Visual", {}, 0};
PWVisualAPI gAPI = {{nullptr, nullptr}, &gInfo, {}, CreateInstance, ReleaseInstance, Attach, Detach,
                    Idle, Message, RunScript};

}  // namespace

extern "C" __declspec(dllexport) int32_t GetPWVisualAPI(int32_t version, PWVisualAPI **out, int32_t)
{
    Log("GetPWVisualAPI %d", (int)version);
    *out = &gAPI;
    return 0;
}

extern "C" __declspec(dllexport) void ReleasePWVisualAPI(PWVisualAPI *)
{
    Log("ReleasePWVisualAPI");
}
