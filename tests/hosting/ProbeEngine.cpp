// A probe in the engine's place: it records every call it gets, with its
// arguments, as one text line, answers as the test tells it, and can call the
// host back. Lines go to memory (ProbeLog) and, when PW_PROBE_LOG names a file,
// to that file too, so that a program's teardown can be read after it ended.
// PW_PROBE_CLOSE_AFTER=n posts WM_CLOSE to the attached window after n frames
// (0: in Attach, before any misbehaviour there).
// Switches that make it misbehave, one way at a time, as an old, newer or
// broken engine would:
// - PW_PROBE_SEND_CLOSE=n: the nth Idle sends WM_CLOSE (a nested message
//   loop) to the attached window, else to the calling thread's visible
//   top-level window, before it returns;
// - PW_PROBE_IDLE_DELAYS=a,b,...: Idle answers these in turn, the last one
//   from then on;
// - PW_PROBE_FAULT=<call>: the call (CreateInstance, ReleaseInstance, Attach,
//   Detach, Idle, Message, RunScript) writes through a null pointer each
//   time it is made; PW_PROBE_THROW=<call>: it throws a C++ exception
//   instead; PW_PROBE_RESIZE=<call>: it sends WM_SIZE to the window it is
//   attached to, else to the calling thread's visible top-level window (a
//   layout of the host inside the call); with PW_PROBE_RESIZE_TO=<w>x<h> it
//   sizes that window's client area to w x h instead, and Attach lines of a
//   window end with the window's client size; PW_PROBE_CLOSE=<call>[,<call>]:
//   it sends WM_CLOSE to that window, as an engine's own close does (an
//   Attach to the window it attaches), and the line after says when the
//   window went inside the call;
//   PW_PROBE_INSTANCE=k: only in the kth instance made (from 1), the first
//   time the call is made to it (CreateInstance: its kth call);
//   PW_PROBE_ARMED_BY=<file>: only once the file exists (the test makes it
//   when the host is past its start), counting from then;
// - PW_PROBE_NUMBERED=1: each line of a call to an instance ends with " #k",
//   the instance's number;
// - PW_PROBE_NAME_BYTES=n: the display name in the engine's information is
//   n letters long.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "hosting/PWVisualAPI.h"

#define PROBE_EXPORT extern "C" __declspec(dllexport)

namespace {

struct ProbeInstance {
    PWVisualCallback callback;
    void *userData;
    HWND window;
    int number;
    std::map<std::string, int> calls;  // per misbehaving call name
};

std::string gLog;
std::vector<int32_t> gIdleDelays;
size_t gIdleCount = 0;
std::map<uint32_t, int32_t> gAnswers;
ProbeInstance *gLast = nullptr;
bool gEnvironmentRead = false;
std::string gFaultCall, gThrowCall, gResizeCall;
std::map<std::string, int> gCallsToNone;  // calls made to no instance, once armed
int gMisbehavingInstance = 0;  // 0: every instance, every time
int gNumberBase = 0;           // instances made before the count starts
std::string gArmedBy;
bool gNumbered = false;
int gInstancesMade = 0;
std::string gDisplayName = "Probe Visual";
PWVisualInfo gInfo = {"Probe Visual", {}, 0};

void Record(const std::string &line)
{
    gLog += line;
    gLog += '\n';
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("PW_PROBE_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return;
    if (FILE *file = fopen(path, "ab")) {
        fprintf(file, "%s\n", line.c_str());
        fclose(file);
    }
}

std::string Format(const char *format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string Code(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += (char)((code >> shift) & 0xFF);
    return text;
}

std::string UTF8(const uint16_t *units)
{
    char buffer[1024] = "";
    WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t *>(units), -1, buffer, sizeof buffer, nullptr,
                        nullptr);
    return buffer;
}

int Units(const uint16_t *units)
{
    int n = 0;
    while (n < kPWTrackTextUnits && units[n])
        ++n;
    return n;
}

bool AllZero(const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

std::string DescribeTrack(const PWTrackInfo *track)
{
    if (!track)
        return "null";
    // Bytes past the third text's NUL must be zero in every field.
    bool padded = AllZero(track->zero1, sizeof track->zero1) && AllZero(track->zero2, sizeof track->zero2);
    for (const uint16_t *field : {track->title, track->artist, track->album}) {
        for (int i = Units(field); i < kPWTrackTextUnits; ++i)
            padded = padded && field[i] == 0;
    }
    return Format("size=%d mask=0x%X units=%d,%d,%d zero=%d title=%s artist=%s album=%s", track->size, track->mask,
                  Units(track->title), Units(track->artist), Units(track->album), padded ? 1 : 0,
                  UTF8(track->title).c_str(), UTF8(track->artist).c_str(), UTF8(track->album).c_str());
}

// From the process's environment as it is now (a test may set a switch
// before it loads the probe).
std::string Variable(const char *name)
{
    char value[64];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? value : "";
}

// Whether a comma-separated list names the call.
bool Listed(const std::string &list, const char *call)
{
    return ("," + list + ",").find("," + std::string(call) + ",") != std::string::npos;
}

// The switches, read once (the test sets them before the host starts).
void ReadSwitches()
{
    if (gEnvironmentRead)
        return;
    gEnvironmentRead = true;
    gFaultCall = Variable("PW_PROBE_FAULT");
    gThrowCall = Variable("PW_PROBE_THROW");
    gResizeCall = Variable("PW_PROBE_RESIZE");
    gMisbehavingInstance = atoi(Variable("PW_PROBE_INSTANCE").c_str());
    char armedBy[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("PW_PROBE_ARMED_BY", armedBy, sizeof armedBy);
    gArmedBy = n > 0 && n < sizeof armedBy ? armedBy : "";
    gNumbered = !Variable("PW_PROBE_NUMBERED").empty();
    const std::string delays = Variable("PW_PROBE_IDLE_DELAYS");
    for (size_t at = 0; at < delays.size();) {
        size_t end = delays.find(',', at);
        if (end == std::string::npos)
            end = delays.size();
        gIdleDelays.push_back((int32_t)strtoll(delays.substr(at, end - at).c_str(), nullptr, 10));
        at = end + 1;
    }
    const long nameBytes = atol(Variable("PW_PROBE_NAME_BYTES").c_str());
    if (nameBytes > 0) {
        gDisplayName.assign((size_t)nameBytes, 'N');
        gInfo.displayName = gDisplayName.c_str();
    }
}

// The line of a call to the instance.
std::string Of(const ProbeInstance *probe, const std::string &line)
{
    return gNumbered && probe ? line + Format(" #%d", probe->number - gNumberBase) : line;
}

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM found)
{
    if (!IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND *>(found) = window;
    return FALSE;
}

// The window a misbehaving call acts on: the instance's own, else the
// thread's visible one.
HWND MisbehaviourWindow(const ProbeInstance *probe)
{
    HWND window = probe ? probe->window : nullptr;
    if (!window)
        EnumThreadWindows(GetCurrentThreadId(), FindVisibleWindow, reinterpret_cast<LPARAM>(&window));
    return window;
}

// PW_PROBE_RESIZE_TO's size; false when it is not set.
bool ResizeTo(int *width, int *height)
{
    return sscanf(Variable("PW_PROBE_RESIZE_TO").c_str(), "%dx%d", width, height) == 2;
}

std::string ClientSize(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    return Format(" %ldx%ld", client.right - client.left, client.bottom - client.top);
}

// Misbehaves in the call when a switch names it (and the instance, when one
// is named).
void Misbehave(const char *call, ProbeInstance *probe = nullptr)
{
    ReadSwitches();
    if (!gArmedBy.empty() && GetFileAttributesA(gArmedBy.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    if (gMisbehavingInstance > 0 && probe &&
        (probe->number - gNumberBase != gMisbehavingInstance || probe->calls[call]++ > 0))
        return;
    if (gMisbehavingInstance > 0 && !probe && ++gCallsToNone[call] != gMisbehavingInstance)
        return;
    if (gResizeCall == call) {
        HWND window = MisbehaviourWindow(probe);
        Record(Of(probe, Format("%s resizes", call)));
        RECT client = {}, outer = {};
        int width = 0, height = 0;
        if (window && ResizeTo(&width, &height) && GetClientRect(window, &client) && GetWindowRect(window, &outer))
            SetWindowPos(window, nullptr, 0, 0, width + (outer.right - outer.left) - client.right,
                         height + (outer.bottom - outer.top) - client.bottom,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        else if (window && GetClientRect(window, &client))
            SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        Record(Of(probe, Format("%s resized", call)));
    }
    if (Listed(Variable("PW_PROBE_CLOSE"), call)) {
        HWND window = MisbehaviourWindow(probe);
        Record(Of(probe, Format("%s closes", call)));
        if (window)
            SendMessageA(window, WM_CLOSE, 0, 0);
        Record(Of(probe, Format(window && !IsWindow(window) ? "%s closed (window gone)" : "%s closed", call)));
    }
    if (gThrowCall == call) {
        Record(Of(probe, Format("%s throws", call)));
        throw 65;
    }
    if (gFaultCall == call) {
        Record(Of(probe, Format("%s faults", call)));
        *static_cast<volatile int *>(nullptr) = 0;
    }
}

int32_t CreateInstance(PWVisualInstance *out, int32_t zero, PWVisualCallback callback, void *userData,
                       const char *descriptor)
{
    Record(Format("CreateInstance %d [%s]", zero, descriptor ? descriptor : "(null)"));
    if (!out)
        return -1;
    Misbehave("CreateInstance");
    const char *fail = getenv("PW_PROBE_FAIL_CREATE");
    if (fail && *fail) {
        *out = nullptr;
        return -55010;
    }
    gLast = new ProbeInstance{callback, userData, nullptr, ++gInstancesMade, {}};
    *out = gLast;
    return 0;
}

int32_t ReleaseInstance(PWVisualInstance instance)
{
    ProbeInstance *probe = static_cast<ProbeInstance *>(instance);
    Record(Of(probe, "ReleaseInstance"));
    Misbehave("ReleaseInstance", probe);
    if (probe == gLast)
        gLast = nullptr;
    delete probe;
    return 0;
}

int32_t Attach(PWVisualInstance instance, void *target, const PWRect *rect, uint32_t kind)
{
    ProbeInstance *probe = static_cast<ProbeInstance *>(instance);
    int width, height;
    const bool sized = (kind & kPWTargetWindow) && target && ResizeTo(&width, &height);
    Record(Of(probe, Format("Attach 0x%X %s%s%s", kind, target ? "target" : "null", rect ? " rect" : "",
                            sized ? ClientSize(static_cast<HWND>(target)).c_str() : "")));
    const char *closeAfter = getenv("PW_PROBE_CLOSE_AFTER");
    if (closeAfter && strcmp(closeAfter, "0") == 0 && (kind & kPWTargetWindow) && target)
        PostMessageA(static_cast<HWND>(target), WM_CLOSE, 0, 0);
    probe->window = (kind & kPWTargetWindow) ? static_cast<HWND>(target) : nullptr;
    Misbehave("Attach", probe);
    return 0;
}

int32_t Detach(PWVisualInstance instance)
{
    ProbeInstance *probe = static_cast<ProbeInstance *>(instance);
    // A host must detach before it destroys the window.
    Record(Of(probe, probe->window && !IsWindow(probe->window) ? "Detach (window gone)" : "Detach"));
    Misbehave("Detach", probe);
    probe->window = nullptr;
    return 0;
}

int32_t Idle(PWVisualInstance instance, int32_t zero, int32_t flags)
{
    Record(Of(static_cast<ProbeInstance *>(instance), Format("Idle %d %d", zero, flags)));
    Misbehave("Idle", static_cast<ProbeInstance *>(instance));
    const int32_t delay =
        gIdleDelays.empty() ? 20 : gIdleDelays[gIdleCount < gIdleDelays.size() ? gIdleCount : gIdleDelays.size() - 1];
    ++gIdleCount;
    const char *closeAfter = getenv("PW_PROBE_CLOSE_AFTER");
    ProbeInstance *probe = static_cast<ProbeInstance *>(instance);
    if (closeAfter && probe->window && gIdleCount == (size_t)atoi(closeAfter)) {
        wchar_t title[256] = L"";
        GetWindowTextW(probe->window, title, 256);
        Record(Format("Window visible=%d title=%s", IsWindowVisible(probe->window) ? 1 : 0,
                      UTF8(reinterpret_cast<const uint16_t *>(title)).c_str()));
        PostMessageA(probe->window, WM_CLOSE, 0, 0);
    }
    const int sendClose = atoi(Variable("PW_PROBE_SEND_CLOSE").c_str());
    if (sendClose > 0 && gIdleCount == (size_t)sendClose) {
        HWND window = probe->window;
        if (!window)
            EnumThreadWindows(GetCurrentThreadId(), FindVisibleWindow, reinterpret_cast<LPARAM>(&window));
        Record(window ? "Idle sends WM_CLOSE" : "Idle finds no window");
        // The host may release this very instance meanwhile: it is not
        // touched again.
        if (window)
            SendMessageA(window, WM_CLOSE, 0, 0);
        Record("Idle returns");
    }
    return delay;
}

int32_t Message(PWVisualInstance instance, uint32_t code, void *a, void *b)
{
    ProbeInstance *probe = static_cast<ProbeInstance *>(instance);
    if (gNumbered)
        Record(Of(probe, Format("Message %s", Code(code).c_str())));
    else if (code == kPWMsgTrack)
        Record("Message Trck " + DescribeTrack(static_cast<const PWTrackInfo *>(a)) +
               Format(" %lld", (long long)(intptr_t)b));
    else if (code == kPWMsgViewport && a)
        Record(Format("Message VVpt %d,%d,%d,%d", static_cast<const int32_t *>(a)[0], static_cast<const int32_t *>(a)[1],
                      static_cast<const int32_t *>(a)[2], static_cast<const int32_t *>(a)[3]));
    else if (code == kPWMsgText)
        Record(Format("Message Msg  [%s] %lld", a ? static_cast<const char *>(a) : "(null)", (long long)(intptr_t)b));
    else
        Record(Format("Message %s %lld %lld", Code(code).c_str(), (long long)(intptr_t)a, (long long)(intptr_t)b));
    Misbehave("Message", probe);
    auto answer = gAnswers.find(code);
    return answer == gAnswers.end() ? 1 : answer->second;
}

int32_t RunScript(PWVisualInstance instance, const char *text, int32_t length)
{
    Record(Of(static_cast<ProbeInstance *>(instance), Format("RunScript [%s] %d", text ? text : "(null)", length)));
    Misbehave("RunScript", static_cast<ProbeInstance *>(instance));
    return 0;
}

PWVisualAPI gAPI = {
    {nullptr, nullptr}, &gInfo, {}, CreateInstance, ReleaseInstance, Attach, Detach, Idle, Message, RunScript,
};

}  // namespace

PROBE_EXPORT int32_t GetPWVisualAPI(int32_t version, PWVisualAPI **out, int32_t zero)
{
    Record(Format("GetPWVisualAPI %d %d", version, zero));
    ReadSwitches();
    if (!out)
        return -1;
    *out = &gAPI;
    return 0;
}

#if !defined(PROBE_WITHOUT_RELEASE)
PROBE_EXPORT void ReleasePWVisualAPI(PWVisualAPI *api)
{
    Record(api == &gAPI ? "ReleasePWVisualAPI" : "ReleasePWVisualAPI foreign");
}
#endif

// ---- the test's side ----

PROBE_EXPORT void ProbeReset()
{
    gLog.clear();
    gIdleDelays.clear();
    gIdleCount = 0;
    gAnswers.clear();
}

// Misbehaves as PW_PROBE_FAULT, PW_PROBE_THROW and PW_PROBE_RESIZE say (null
// or empty: not), in the instance as PW_PROBE_INSTANCE (0: every one) and
// numbered as PW_PROBE_NUMBERED say. Instances count from those made after
// the call that names one or that turns numbering on.
PROBE_EXPORT void ProbeMisbehave(const char *fault, const char *thrown, const char *resized, int instance,
                                 int numbered)
{
    ReadSwitches();
    gFaultCall = fault ? fault : "";
    gThrowCall = thrown ? thrown : "";
    gResizeCall = resized ? resized : "";
    if (instance > 0 || (numbered && !gNumbered))
        gNumberBase = gInstancesMade;
    gMisbehavingInstance = instance;
    gNumbered = numbered != 0;
    gCallsToNone.clear();
}

PROBE_EXPORT const char *ProbeLog()
{
    return gLog.c_str();
}

// Idle answers these delays in turn, the last one from then on.
PROBE_EXPORT void ProbeSetIdleDelays(const int32_t *delays, int count)
{
    gIdleDelays.assign(delays, delays + count);
    gIdleCount = 0;
}

// Message answers this for the code (1 otherwise: taken).
PROBE_EXPORT void ProbeSetAnswer(uint32_t code, int32_t answer)
{
    gAnswers[code] = answer;
}

// Calls the newest instance's host back, as the engine does.
PROBE_EXPORT int32_t ProbeCallHost(uint32_t code, void *a, void *b)
{
    if (!gLast || !gLast->callback)
        return -1;
    return gLast->callback(gLast->userData, code, a, b);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    // Freed by the host (not the process ending): the last step of teardown.
    if (reason == DLL_PROCESS_DETACH && !reserved)
        Record("FreeLibrary");
    return TRUE;
}
