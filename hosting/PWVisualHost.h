// PWVisualHost: the base of every host that runs one engine instance in one
// window. It owns the instance, paces it with a window timer re-armed from the
// engine's own delays, turns window messages into engine messages and answers
// the engine's requests through operations that hosts override.
// Everything runs on the thread that owns the window.
#pragma once

#include <stdint.h>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWRect.h"
#include "hosting/PWVisualAPI.h"

class PWString;
struct PWPixMap;
// The platform's window and device-context handles (as windows.h declares
// them), so that this header needs no windows.h.
struct HWND__;
struct HDC__;

// The text a host introduces itself with: exactly this many characters and a
// NUL. Items "TARG" and "Name" in characters 1-39, "Real=1 FS= Kybd= Mous=
// HAud=" in 40-71, optional flags in 72-97, each part padded with blanks.
const int kPWHostDescriptorLength = 97;
typedef char PWHostDescriptor[kPWHostDescriptorLength + 1];

// The range an engine's Idle answer is taken in, in ms: a single answer
// outside it (negative, or days long) would stop the frames for good, so it
// costs at most this long a pause.
const int32_t kPWMaxFrameDelay = 1000;
inline int32_t PWBoundFrameDelay(int32_t ms)
{
    return ms < 0 ? 0 : (ms > kPWMaxFrameDelay ? kPWMaxFrameDelay : ms);
}

// An engine call whose C++ exception is caught here, where it is made:
// thrown on across the engine's C interface it would unwind through the
// system's frames of a message dispatch, which may end the process or never
// end at all. False when the call threw; it unwound, so the engine may be
// called again (its instance is not).
template <class Call> bool PWEngineCallReturned(Call call)
{
    try {
        call();
    } catch (...) {
        return false;
    }
    return true;
}

// The engine calls that make, attach, detach or end an instance go through
// this. Some systems (Wine; Windows versions that swallow what is raised in
// callbacks) swallow a fault inside such a call when a window message made
// it, skipping what follows: the call never comes back. Such an engine is
// not called for this again, so that a host told to close still ends; its
// instances are dropped unreleased. Callers mark the instance dropped before
// the call and take it back only when the call came back: what is skipped
// cannot leave an instance that gets further calls.
class PWEngineLifetimeCalls {
public:
    enum Outcome {
        kCameBack,
        // Not made: an earlier call never came back, or one is under way
        // (made again from a message the engine let through). The instance
        // is as it was.
        kRefused,
        // Thrown across the engine's C interface and caught here: the
        // instance is lost, the engine's later calls are made.
        kLost
    };
    template <class Call> Outcome Run(Call call)
    {
        if (fUnderWay)
            return kRefused;
        fUnderWay = true;
        const bool returned = PWEngineCallReturned(call);
        fUnderWay = false;
        return returned ? kCameBack : kLost;
    }
    // A call now would be refused.
    bool Refuses() const { return fUnderWay; }
    // Another engine table: its calls start afresh.
    void Reset() { fUnderWay = false; }

private:
    bool fUnderWay = false;
};

class PWVisualHost {
public:
    PWVisualHost();
    // Releases what is left; hosts call Close before their own members go.
    virtual ~PWVisualHost();
    PWVisualHost(const PWVisualHost &) = delete;
    PWVisualHost &operator=(const PWVisualHost &) = delete;

    // Creates the instance (closing one that exists); needs a table.
    virtual int Open(const char *descriptor);
    virtual int Close();
    virtual int SetFullScreen(bool on);
    virtual int32_t GetPlayState();
    virtual int SetPlayState(int32_t state);
    virtual int GetArtwork(PWArtwork *artwork);
    virtual int ReleaseArtwork(PWArtwork *artwork);
    // Asks the engine to redraw ('Refr').
    virtual int32_t Refresh();
    // One frame: the engine's Idle; returns its delay in ms as answered (the
    // next frame's delay is it within 0 to kPWMaxFrameDelay).
    virtual int32_t Render();
    virtual int AttachDC(HDC__ *dc, bool fullScreen);
    // flags: the engine's option bits (kPWTargetWindow is added); a null
    // window detaches the engine's target and stops the timer.
    virtual int AttachWindow(HWND__ *window, uint32_t flags);
    virtual int Detach();
    // The window procedure's share: returns the result for the message and
    // sets *handled when the window procedure should return it.
    virtual int32_t HandleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, bool *handled);
    virtual int32_t HandleEngineRequest(uint32_t code, void *a, void *b);
    virtual int GetSound(PWSoundRequest *request);
    // On: arms the timer with the delay stored at the previous arming plus
    // 5 ms, then stores the current delay for the next one.
    virtual void EnableFrameTimer(bool on);

    // Closes the instance, then keeps the table (null allowed).
    void SetAPI(PWVisualAPI *api);
    bool HasInstance() const { return fInstance != nullptr; }
    bool IsAttached() const { return fWindow != nullptr || fDC != nullptr; }
    int32_t GetFullScreenWidth() const { return fFullScreenWidth; }
    int32_t GetFullScreenDepth() const { return fFullScreenDepth; }
    void SetWindowed(bool windowed) { fWindowed = windowed; }
    int AttachPixMap(PWPixMap *map, bool fullScreen);
    // Whole seconds since the last Detach while nothing is attached; 0
    // without an instance or while attached.
    int64_t SecondsSinceDetach() const;
    int32_t SendText(const char *text);
    // 'Trck' with the three texts (UTF-8); b is the message's second argument.
    int32_t SendTrackInfo(const PWString &title, const PWString &artist, const PWString &album, void *b);
    // As SendTrackInfo; a null text leaves its field empty and its bit clear.
    int32_t SendTrackInfoUTF16(const uint16_t *title, const uint16_t *artist, const uint16_t *album, void *b);
#if defined(_WIN32)
    int32_t SendTrackInfoUTF16(const wchar_t *title, const wchar_t *artist, const wchar_t *album, void *b)
    {
        return SendTrackInfoUTF16(reinterpret_cast<const uint16_t *>(title), reinterpret_cast<const uint16_t *>(artist),
                                  reinterpret_cast<const uint16_t *>(album), b);
    }
#endif

    // Called by the program's own message loop between two messages, where
    // no call of the host's can be under way: an instance still marked in a
    // call never came back from it (a fault the system swallowed where the
    // message was sent), and a close owed is made now.
    void AtRest();
    // A close of the window asked for while one of the instance's calls is
    // under way waits for the call to come back, so that the engine is
    // detached while its window still exists: true, and the window gets
    // WM_CLOSE again once the call is back. Also true for a close asked
    // inside the Detach of the host's own close: that close is under way,
    // nothing more is owed. False: close it now.
    bool DefersClose(HWND__ *window);
    // The first step of the host's own close of its window (its WM_CLOSE, or
    // the window's destruction): the engine's Detach, inside which a close
    // of the window is this same close, not a second one.
    int DetachForClose();
    // Whether the host holds the window: attached to it, or attaching or
    // detaching it in a call under way.
    bool HoldsWindow(HWND__ *window) const { return window && (window == fWindow || window == fHeld); }

    // The engine's callback; the user data is the host.
    static int32_t EngineCallback(void *userData, uint32_t code, void *a, void *b);
    // The frame timer's procedure (the timer id is the host): Render, then
    // re-arm.
    static void __stdcall FrameTimerProc(HWND__ *window, unsigned int message, uintptr_t id, unsigned long time);

protected:
    PWVisualInstance fInstance;
    PWVisualAPI *fAPI;
    int32_t fFrameDelay;    // last Idle result plus the extra delay, ms
    int32_t fExtraDelay;    // ms
    int32_t fTimerPeriod;   // ms, -1 = timer off
    bool fFullScreen;
    int32_t fPlayState;
    bool fWindowed;         // Idle flags 1 when set, 3 when clear
    uint32_t fAttachFlags;  // as last given to AttachWindow
    HWND__ *fWindow;
    HDC__ *fDC;
    int32_t fFullScreenWidth;
    int32_t fFullScreenHeight;
    int32_t fFullScreenDepth;
    PWDateTime fDetachTime;
    uint32_t fRefreshTime;  // timeGetTime at the last Refresh, 0 after Open

    // The engine's Attach of the instance. Asked while one of the instance's
    // calls is under way, it is made once that call is back.
    int AttachInstance(void *target, const PWRect *rect, uint32_t kind);
    // The engine's Message to the instance; 0 when it was not made.
    int32_t MessageEngine(uint32_t code, void *a, void *b);

private:
    // What the instance is attached to; a detached one has no target and
    // no kind. A window target keeps its client size as it was when asked
    // for: a resize asked for inside a call is not the attachment before it.
    struct Attachment {
        void *target;
        uint32_t kind;
        bool hasRect;
        PWRect rect;
        int32_t width, height;
        bool operator==(const Attachment &other) const;
    };
    static const Attachment kDetached;
    enum CallOutcome {
        kCameBack,
        // Not made: one of the instance's calls is under way or never came
        // back, or another lifetime call of the engine is.
        kRefused,
        // Thrown: the instance is dropped.
        kLost,
        // Closed inside the call: released here once the call was back.
        kLetGo
    };
    // Every engine call to the instance goes through this. gives: what an
    // Attach or Detach leaves the instance attached to (null for Idle and
    // Message).
    template <class Call> CallOutcome CallInstance(Call call, const Attachment *gives, bool settle = true);
    // settle: then makes what was asked for meanwhile (not when settling).
    int Attach(const Attachment &attachment, bool settle);
    void Settle();
    // The instance is no longer the host's: a new serial, nothing wanted.
    void Forget();
    void Drop();
    int AttachUntimed(void *target, uint32_t kind);
    void ReleaseInstance();
    static void WindowClientSize(HWND__ *window, int32_t *width, int32_t *height);
    static bool WindowExists(HWND__ *window);
    // A close that waited for the instance's call, made once no call of it
    // is under way.
    void CloseIfWaiting();
    void MakeOwedClose();

    PWEngineLifetimeCalls fLifetime;
    uint32_t fSerial;  // renewed whenever the instance changes, never repeats
    // The instance is in a call, or in one that never came back: it gets no
    // other call.
    bool fInCall;
    bool fNeverBack;  // the call it is marked in was found not under way
    // A close owed: waiting for the instance's call, or cut short by a call
    // that never came back (AtRest makes it).
    HWND__ *fClosing;
    bool fCloseWaits;
    // The host's own close is detaching the engine (DetachForClose).
    bool fOwnClose;
    // The window an AttachWindow or a Detach under way attaches or detaches:
    // the host's for the whole call, though fWindow is not (yet, or any
    // more) set.
    HWND__ *fHeld;
    // The window an AttachWindow under way attaches: a resize of it inside
    // the call is attached once the call is back, as for the window attached.
    HWND__ *fAttaching;
    // The host's asks (attach, detach) counted: a window attached is taken
    // as the host's only when nothing else was asked during its call.
    uint32_t fAsks;
    Attachment fWanted;  // as the host last asked
    Attachment fGiven;   // as the engine last took it
};

// Where frame timers are armed and stopped. The platform's SetTimer and
// KillTimer unless a test installs its own calls, so that periods are
// checked without the wall clock. Null restores the platform's.
struct PWFrameTimerCalls {
    void (*arm)(HWND__ *window, PWVisualHost *host, uint32_t ms);
    void (*stop)(HWND__ *window, PWVisualHost *host);
};
void PWSetFrameTimerCalls(const PWFrameTimerCalls *calls);
