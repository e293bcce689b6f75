// The host base's engine side: instance lifetime, attaching, frames, the
// engine's requests and the texts sent to it. Window messages and the timer
// are in PWVisualHostWin32.cpp.
#include "hosting/PWVisualHost.h"

#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

namespace {

const int32_t kFirstFrameDelay = 1;

// Up to 255 units and a NUL; returns whether a text was given.
bool CopyUnits(uint16_t *field, const uint16_t *text)
{
    if (!text)
        return false;
    int n = 0;
    while (n < kPWTrackTextUnits - 1 && text[n]) {
        field[n] = text[n];
        ++n;
    }
    field[n] = 0;
    return true;
}

}  // namespace

const PWVisualHost::Attachment PWVisualHost::kDetached = {nullptr, 0, false, {0, 0, 0, 0}, 0, 0};

PWVisualHost::PWVisualHost()
    : fInstance(nullptr), fAPI(nullptr), fFrameDelay(0), fExtraDelay(0), fTimerPeriod(-1), fFullScreen(false),
      fPlayState(kPWPlayStopped), fWindowed(false), fAttachFlags(0), fWindow(nullptr), fDC(nullptr),
      fFullScreenWidth(1024), fFullScreenHeight(768), fFullScreenDepth(32), fDetachTime(), fRefreshTime(0),
      fSerial(0), fInCall(false), fNeverBack(false), fClosing(nullptr), fCloseWaits(false), fOwnClose(false),
      fHeld(nullptr), fAttaching(nullptr), fAsks(0), fWanted(kDetached), fGiven(kDetached)
{
    GetUTCDateTime(&fDetachTime);
}

PWVisualHost::~PWVisualHost()
{
    if (fInstance) {
        // In the destructor this is the base's own Detach.
        Detach();
        ReleaseInstance();
    }
}

bool PWVisualHost::Attachment::operator==(const Attachment &other) const
{
    if (target != other.target || kind != other.kind || hasRect != other.hasRect || width != other.width ||
        height != other.height)
        return false;
    return !hasRect || (rect.left == other.rect.left && rect.top == other.rect.top &&
                        rect.right == other.rect.right && rect.bottom == other.rect.bottom);
}

template <class Call>
PWVisualHost::CallOutcome PWVisualHost::CallInstance(Call call, const Attachment *gives, bool settle)
{
    const PWVisualInstance instance = fInstance;
    if (!instance || fInCall)
        return kRefused;
    const uint32_t serial = fSerial;
    // Marked first: a call that never comes back skips what follows, and the
    // instance stays out of reach.
    fInCall = true;
    CallOutcome outcome = kLost;
    if (gives) {
        const PWEngineLifetimeCalls::Outcome made = fLifetime.Run([&] { call(instance); });
        if (made != PWEngineLifetimeCalls::kLost)
            outcome = made == PWEngineLifetimeCalls::kCameBack ? kCameBack : kRefused;
    } else if (PWEngineCallReturned([&] { call(instance); })) {
        outcome = kCameBack;
    }
    if (fSerial != serial) {
        // Closed inside its own call, which could not reach it: the instance
        // is this call's alone now. One that threw, here or in its Detach,
        // is lost with it.
        if (outcome != kLost &&
            fLifetime.Run([&] { fAPI->Detach(instance); }) != PWEngineLifetimeCalls::kLost)
            fLifetime.Run([&] { fAPI->ReleaseInstance(instance); });
        CloseIfWaiting();
        return kLetGo;
    }
    fInCall = false;
    if (outcome == kLost) {
        Drop();
        CloseIfWaiting();
        return kLost;
    }
    if (outcome == kCameBack && gives)
        fGiven = *gives;
    if (settle) {
        Settle();
        CloseIfWaiting();
    }
    return outcome;
}

// What the host asked for while the instance was in a call is made once the
// call is back. Two rounds at most: an engine that asks for another change
// inside each Attach gets the rest after its next call.
void PWVisualHost::Settle()
{
    for (int round = 0; round < 2 && fInstance && !fInCall && !(fWanted == fGiven); ++round) {
        const Attachment wanted = fWanted;
        if (wanted == kDetached)
            CallInstance([&](PWVisualInstance instance) { fAPI->Detach(instance); }, &wanted, false);
        else
            Attach(wanted, false);
    }
}

int PWVisualHost::Attach(const Attachment &attachment, bool settle)
{
    int result = kPWErrBadState;
    CallInstance(
        [&](PWVisualInstance instance) {
            result = fAPI->Attach(instance, attachment.target, attachment.hasRect ? &attachment.rect : nullptr,
                                  attachment.kind);
        },
        &attachment, settle);
    return result;
}

void PWVisualHost::Forget()
{
    fInstance = nullptr;
    ++fSerial;
    fInCall = false;
    fNeverBack = false;
    fOwnClose = false;
    fWanted = fGiven = kDetached;
}

// Thrown across the engine's C interface: the instance may be anywhere in
// its work, so it gets no further call, not even its release.
void PWVisualHost::Drop()
{
    Forget();
    EnableFrameTimer(false);
}

void PWVisualHost::ReleaseInstance()
{
    const PWVisualInstance instance = fInstance;
    const bool inCall = fInCall;
    Forget();
    // One in a call is released by that call once it is back; one whose
    // call never came back is never called again.
    if (instance && !inCall)
        fLifetime.Run([&] { fAPI->ReleaseInstance(instance); });
}

int PWVisualHost::Open(const char *descriptor)
{
    if (!fAPI)
        return 0;
    if (fInstance)
        Close();
    fFullScreen = false;
    fWindowed = false;
    fFrameDelay = kFirstFrameDelay;
    fRefreshTime = 0;
    // A failed creation leaves no instance; every later operation checks.
    PWVisualInstance made = nullptr;
    if (fLifetime.Run([&] { fAPI->CreateInstance(&made, 0, EngineCallback, this, descriptor); }) ==
            PWEngineLifetimeCalls::kCameBack &&
        made) {
        Forget();
        fInstance = made;
    }
    return 0;
}

int PWVisualHost::Close()
{
    if (fInstance) {
        Detach();
        ReleaseInstance();
    }
    return 0;
}

int PWVisualHost::SetFullScreen(bool)
{
    return kPWErrUnimplemented;
}

int32_t PWVisualHost::GetPlayState()
{
    return fPlayState;
}

int PWVisualHost::SetPlayState(int32_t state)
{
    fPlayState = state;
    return 0;
}

int PWVisualHost::GetArtwork(PWArtwork *)
{
    return kPWErrUnimplemented;
}

int PWVisualHost::ReleaseArtwork(PWArtwork *)
{
    return kPWErrUnimplemented;
}

int32_t PWVisualHost::Render()
{
    int32_t delay = 0;
    const int32_t flags = fWindowed ? 1 : 3;
    if (CallInstance([&](PWVisualInstance instance) { delay = fAPI->Idle(instance, 0, flags); }, nullptr) !=
        kCameBack)
        return 0;
    fFrameDelay = PWBoundFrameDelay(delay) + fExtraDelay;
    return delay;
}

int PWVisualHost::AttachDC(HDC__ *dc, bool fullScreen)
{
    fFullScreen = fullScreen;
    const int result = AttachUntimed(dc, fullScreen ? kPWTargetFullScreen | kPWTargetDC : kPWTargetDC);
    if (fInstance) {
        fDC = dc;
        fWindow = nullptr;
    }
    return result;
}

int PWVisualHost::AttachWindow(HWND__ *window, uint32_t flags)
{
    fFullScreen = (flags & kPWTargetFullScreen) != 0;
    if (!fInstance)
        return 0;
    // The window attached, or the one a null window detaches from, is the
    // host's for the whole call: a close of it asked inside waits for it.
    HWND__ *const held = fHeld;
    HWND__ *const attaching = fAttaching;
    fHeld = window ? window : fWindow;
    fAttaching = window;
    if (!window) {
        fWindowed = false;
        EnableFrameTimer(false);
        fWindow = nullptr;
    }
    fAttachFlags = flags;
    fDC = nullptr;
    const uint32_t ask = fAsks + 1;
    const int result = AttachInstance(window, nullptr, flags | kPWTargetWindow);
    fHeld = held;
    fAttaching = attaching;
    // Taken only when nothing else was asked meanwhile (a close held inside
    // the call has detached the engine, another attach has its own window)
    // and the window is still there.
    if (window && fInstance && fAsks == ask && WindowExists(window)) {
        fWindow = window;
        fWindowed = true;
        EnableFrameTimer(true);
    }
    return result;
}

int PWVisualHost::AttachPixMap(PWPixMap *map, bool fullScreen)
{
    const int result = AttachUntimed(map, fullScreen ? kPWTargetFullScreen | kPWTargetPixMap : kPWTargetPixMap);
    if (fInstance)
        fWindowed = true;
    return result;
}

// A target that the host paces itself: no timer, no option bits.
int PWVisualHost::AttachUntimed(void *target, uint32_t kind)
{
    EnableFrameTimer(false);
    if (!fInstance)
        return 0;
    fAttachFlags = 0;
    return AttachInstance(target, nullptr, kind);
}

int PWVisualHost::AttachInstance(void *target, const PWRect *rect, uint32_t kind)
{
    if (!fInstance)
        return 0;
    Attachment attachment = {target, kind, rect != nullptr, {0, 0, 0, 0}, 0, 0};
    if (rect)
        attachment.rect = *rect;
    if (target && (kind & kPWTargetWindow))
        WindowClientSize(static_cast<HWND__ *>(target), &attachment.width, &attachment.height);
    ++fAsks;
    fWanted = attachment;
    return Attach(attachment, true);
}

int PWVisualHost::Detach()
{
    EnableFrameTimer(false);
    if (!fInstance)
        return 0;
    // The window stays the host's until the engine's Detach is back, so that
    // a close of it asked inside waits for the Detach; it is no longer
    // attached, so that a resize meanwhile attaches nothing.
    HWND__ *const held = fHeld;
    if (fWindow)
        fHeld = fWindow;
    fWindow = nullptr;
    fAttaching = nullptr;
    fDC = nullptr;
    fAttachFlags = 0;
    fWindowed = false;
    int result = 0;
    ++fAsks;
    fWanted = kDetached;
    CallInstance([&](PWVisualInstance instance) { result = fAPI->Detach(instance); }, &kDetached, false);
    fHeld = held;
    GetUTCDateTime(&fDetachTime);
    Settle();
    CloseIfWaiting();
    return result;
}

int PWVisualHost::DetachForClose()
{
    const bool outer = fOwnClose;
    fOwnClose = true;
    const int result = Detach();
    fOwnClose = outer;
    return result;
}

int32_t PWVisualHost::HandleEngineRequest(uint32_t code, void *a, void *)
{
    switch (code) {
    case kPWReqFullScreen:
        return SetFullScreen(a != nullptr);
    case kPWReqFullScreenPrefs: {
        // A null record is refused, as for the play state.
        if (!a)
            return kPWErrParameter;
        const int32_t *values = static_cast<const int32_t *>(a);
        fFullScreenWidth = values[0];
        fFullScreenHeight = values[1];
        fFullScreenDepth = values[2];
        return 0;
    }
    case kPWReqGetArtwork:
        return GetArtwork(static_cast<PWArtwork *>(a));
    case kPWReqReleaseArtwork:
        return ReleaseArtwork(static_cast<PWArtwork *>(a));
    case kPWReqGetSound:
        return GetSound(static_cast<PWSoundRequest *>(a));
    case kPWReqPlayState:
        if (!a)
            return kPWErrParameter;
        *static_cast<int32_t *>(a) = GetPlayState();
        return 0;
    default:
        return kPWErrUnimplemented;
    }
}

int PWVisualHost::GetSound(PWSoundRequest *)
{
    return kPWErrUnimplemented;
}

void PWVisualHost::AtRest()
{
    if (fInstance && fInCall)
        fNeverBack = true;
    if (fClosing)
        MakeOwedClose();
}

bool PWVisualHost::DefersClose(HWND__ *window)
{
    if (!fInstance || !fInCall || fNeverBack)
        return false;
    if (fOwnClose)
        return true;
    fClosing = window;
    fCloseWaits = true;
    return true;
}

void PWVisualHost::CloseIfWaiting()
{
    if (fCloseWaits && !(fInstance && fInCall))
        MakeOwedClose();
}

void PWVisualHost::SetAPI(PWVisualAPI *api)
{
    Close();
    fAPI = api;
    fLifetime.Reset();
}

int64_t PWVisualHost::SecondsSinceDetach() const
{
    if (!fInstance || IsAttached())
        return 0;
    PWDateTime now;
    GetUTCDateTime(&now);
    return SecondsBetween(now, fDetachTime);
}

int32_t PWVisualHost::MessageEngine(uint32_t code, void *a, void *b)
{
    int32_t answer = 0;
    CallInstance([&](PWVisualInstance instance) { answer = fAPI->Message(instance, code, a, b); }, nullptr);
    return answer;
}

int32_t PWVisualHost::SendText(const char *text)
{
    return MessageEngine(kPWMsgText, const_cast<char *>(text), reinterpret_cast<void *>(intptr_t(-1)));
}

int32_t PWVisualHost::SendTrackInfo(const PWString &title, const PWString &artist, const PWString &album, void *b)
{
    if (!fInstance)
        return 0;
    PWTrackInfo track;
    memset(&track, 0, sizeof track);
    track.size = kPWTrackInfoSize;
    track.mask = kPWTrackHasTitle | kPWTrackHasArtist | kPWTrackHasAlbum;
    title.CopyToUTF16(track.title, kPWTrackTextUnits);
    artist.CopyToUTF16(track.artist, kPWTrackTextUnits);
    album.CopyToUTF16(track.album, kPWTrackTextUnits);
    return MessageEngine(kPWMsgTrack, &track, b);
}

int32_t PWVisualHost::SendTrackInfoUTF16(const uint16_t *title, const uint16_t *artist, const uint16_t *album,
                                         void *b)
{
    if (!fInstance)
        return 0;
    PWTrackInfo track;
    memset(&track, 0, sizeof track);
    track.size = kPWTrackInfoSize;
    if (CopyUnits(track.title, title))
        track.mask |= kPWTrackHasTitle;
    if (CopyUnits(track.artist, artist))
        track.mask |= kPWTrackHasArtist;
    if (CopyUnits(track.album, album))
        track.mask |= kPWTrackHasAlbum;
    return MessageEngine(kPWMsgTrack, &track, b);
}

int32_t PWVisualHost::EngineCallback(void *userData, uint32_t code, void *a, void *b)
{
    PWVisualHost *host = static_cast<PWVisualHost *>(userData);
    if (!host)
        return kPWErrUnimplemented;
    return host->HandleEngineRequest(code, a, b);
}
