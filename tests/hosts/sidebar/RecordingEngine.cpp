// An engine library for tests of hosts: it hands every call on to the engine
// named by PW_RECORDED_ENGINE and writes what it saw, one line a call, to the
// file named by PW_ENGINE_RECORD. Idle calls are written once after each
// attachment, so the record stays short however long the host runs.
// PW_ENGINE_THROW=<call>[:<code>] (Idle or Message; a message's code, as
// Mous, trailing spaces left out): from the first such call after the first
// attachment on, each one writes "throws <call>" and throws a C++ exception
// instead of being handed on. The next Idle after a throw is written again,
// so an instance still driven after it shows in the record.
// PW_ENGINE_LAYOUT=<w>x<h>: the first Idle after the first attachment sizes
// the attached window's client area to w x h inside the call (as an engine's
// own layout does), writing "resizes" before and "resized" after; with
// " later" after the size, a timer does it once the call is back, outside
// any call. PW_ENGINE_CLOSE=<call>[:<n>] (Attach, Idle, Message, Detach): the
// nth such call (the first without n) sends WM_CLOSE, as an engine's own
// close does, to the window it attaches, is attached to or detaches,
// writing "closes" before and "closed" after, "closed (window gone)" when
// the window went inside the call.
// "detach" reads "detach (window gone)" when the attached window no longer
// exists.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdexcept>
#include <string>

#include "hosting/PWVisualAPI.h"

namespace {

HMODULE gEngine = nullptr;
PWReleaseVisualAPIProc gReleaseEngine = nullptr;
PWVisualAPI *gEngineAPI = nullptr;
PWVisualAPI gAPI = {};
bool gIdleRecorded = false;
bool gAttached = false;
HWND gWindow = nullptr;  // the window attached, if any
bool gLaidOut = false;    // PW_ENGINE_LAYOUT made
int gWidth = 0, gHeight = 0;  // its size

void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));

void Record(const char *format, ...)
{
    wchar_t path[1024];
    DWORD n = GetEnvironmentVariableW(L"PW_ENGINE_RECORD", path, sizeof path / sizeof path[0]);
    if (n == 0 || n >= sizeof path / sizeof path[0])
        return;
    FILE *file = _wfopen(path, L"ab");
    if (!file)
        return;
    va_list arguments;
    va_start(arguments, format);
    vfprintf(file, format, arguments);
    va_end(arguments);
    fputc('\n', file);
    fclose(file);
}

std::string CodeText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += (char)((code >> shift) & 0xFF);
    return text;
}

void ThrowIfAsked(const char *call, uint32_t code = 0)
{
    char wanted[64];
    DWORD n = GetEnvironmentVariableA("PW_ENGINE_THROW", wanted, sizeof wanted);
    if (!gAttached || n == 0 || n >= sizeof wanted)
        return;
    const std::string given = wanted;
    const size_t colon = given.find(':');
    if (given.substr(0, colon) != call)
        return;
    if (colon != std::string::npos) {
        std::string text = CodeText(code);
        text.erase(text.find_last_not_of(' ') + 1);
        if (given.substr(colon + 1) != text)
            return;
    }
    Record("throws %s", call);
    gIdleRecorded = false;
    throw std::runtime_error(call);
}

// What a target is: the class of a window, else "null" or "other".
std::string TargetText(void *target, uint32_t kind)
{
    if (!target)
        return "null";
    if (kind & kPWTargetWindow) {
        wchar_t name[64];
        HWND window = static_cast<HWND>(target);
        if (IsWindow(window) && GetClassNameW(window, name, 64)) {
            char narrow[64];
            WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr);
            return narrow;
        }
    }
    return "other";
}

// PW_ENGINE_CLOSE's close, in the call named when it is its nth.
void CloseIfAsked(const char *call, HWND window)
{
    static int made = 0;
    char wanted[64];
    const DWORD n = GetEnvironmentVariableA("PW_ENGINE_CLOSE", wanted, sizeof wanted);
    if (n == 0 || n >= sizeof wanted)
        return;
    const std::string given = wanted;
    const size_t colon = given.find(':');
    const int nth = colon == std::string::npos ? 1 : atoi(given.c_str() + colon + 1);
    if (given.substr(0, colon) != call || ++made != nth || !window)
        return;
    Record("closes");
    SendMessageW(window, WM_CLOSE, 0, 0);
    Record(IsWindow(window) ? "closed" : "closed (window gone)");
}

int32_t CreateInstance(PWVisualInstance *out, int32_t zero, PWVisualCallback callback, void *userData,
                       const char *descriptor)
{
    int32_t result = gEngineAPI->CreateInstance(out, zero, callback, userData, descriptor);
    Record("create %d %s|", result, descriptor ? descriptor : "(null)");
    return result;
}

int32_t ReleaseInstance(PWVisualInstance instance)
{
    Record("release-instance");
    return gEngineAPI->ReleaseInstance(instance);
}

int32_t Attach(PWVisualInstance instance, void *target, const PWRect *rect, uint32_t kind)
{
    int32_t result = gEngineAPI->Attach(instance, target, rect, kind);
    Record("attach %d kind=0x%x rect=%s target=%s", result, kind, rect ? "given" : "null",
           TargetText(target, kind).c_str());
    gIdleRecorded = false;
    gAttached = gAttached || result == 0;
    gWindow = (kind & kPWTargetWindow) ? static_cast<HWND>(target) : nullptr;
    CloseIfAsked("Attach", gWindow);
    return result;
}

int32_t Detach(PWVisualInstance instance)
{
    Record(gWindow && !IsWindow(gWindow) ? "detach (window gone)" : "detach");
    CloseIfAsked("Detach", gWindow);
    gWindow = nullptr;
    return gEngineAPI->Detach(instance);
}

void Resize(HWND window)
{
    RECT client = {}, outer = {};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    Record("resizes");
    SetWindowPos(window, nullptr, 0, 0, gWidth + (outer.right - outer.left) - client.right,
                 gHeight + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Record("resized");
}

void CALLBACK ResizeLater(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    if (gWindow && IsWindow(gWindow))
        Resize(gWindow);
}

void LayOutIfAsked()
{
    char wanted[64];
    const DWORD n = GetEnvironmentVariableA("PW_ENGINE_LAYOUT", wanted, sizeof wanted);
    if (gLaidOut || !gAttached || !gWindow || n == 0 || n >= sizeof wanted)
        return;
    gLaidOut = true;
    if (sscanf(wanted, "%dx%d", &gWidth, &gHeight) != 2)
        return;
    if (strstr(wanted, " later"))
        SetTimer(nullptr, 0, 1, ResizeLater);
    else
        Resize(gWindow);
}

int32_t Idle(PWVisualInstance instance, int32_t zero, int32_t flags)
{
    ThrowIfAsked("Idle");
    LayOutIfAsked();
    CloseIfAsked("Idle", gWindow);
    int32_t result = gEngineAPI->Idle(instance, zero, flags);
    if (!gIdleRecorded)
        Record("idle flags=%d", flags);
    gIdleRecorded = true;
    return result;
}

int32_t Message(PWVisualInstance instance, uint32_t code, void *a, void *b)
{
    ThrowIfAsked("Message", code);
    CloseIfAsked("Message", gWindow);
    int32_t taken = gEngineAPI->Message(instance, code, a, b);
    if (code == kPWMsgText || code == kPWMsgTrack || code == kPWMsgViewport)
        Record("message '%s' taken=%d", CodeText(code).c_str(), taken);
    else
        Record("message '%s' a=0x%llx b=0x%llx taken=%d", CodeText(code).c_str(),
               (unsigned long long)(uintptr_t)a, (unsigned long long)(uintptr_t)b, taken);
    return taken;
}

int32_t RunScript(PWVisualInstance instance, const char *text, int32_t length)
{
    Record("script");
    return gEngineAPI->RunScript(instance, text, length);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && !reserved && gEngine)
        FreeLibrary(gEngine);
    return TRUE;
}

extern "C" __declspec(dllexport) int32_t GetPWVisualAPI(int32_t version, PWVisualAPI **out, int32_t zero)
{
    if (!out)
        return -55011;
    *out = nullptr;
    wchar_t path[1024];
    DWORD n = GetEnvironmentVariableW(L"PW_RECORDED_ENGINE", path, sizeof path / sizeof path[0]);
    if (!gEngine && n > 0 && n < sizeof path / sizeof path[0])
        gEngine = LoadLibraryW(path);
    PWGetVisualAPIProc get = gEngine ? reinterpret_cast<PWGetVisualAPIProc>(reinterpret_cast<void *>(
                                           GetProcAddress(gEngine, PW_GET_VISUAL_API_NAME)))
                                     : nullptr;
    gReleaseEngine = gEngine ? reinterpret_cast<PWReleaseVisualAPIProc>(reinterpret_cast<void *>(
                                   GetProcAddress(gEngine, PW_RELEASE_VISUAL_API_NAME)))
                             : nullptr;
    int32_t result = get ? get(version, &gEngineAPI, zero) : -55034;
    Record("get-api %d", result);
    if (result != 0 || !gEngineAPI)
        return result != 0 ? result : -55034;
    gAPI = *gEngineAPI;
    gAPI.CreateInstance = CreateInstance;
    gAPI.ReleaseInstance = ReleaseInstance;
    gAPI.Attach = Attach;
    gAPI.Detach = Detach;
    gAPI.Idle = Idle;
    gAPI.Message = Message;
    gAPI.RunScript = RunScript;
    *out = &gAPI;
    return 0;
}

extern "C" __declspec(dllexport) void ReleasePWVisualAPI(PWVisualAPI *api)
{
    Record("release-api");
    if (gReleaseEngine && gEngineAPI)
        gReleaseEngine(gEngineAPI);
    gEngineAPI = nullptr;
}
