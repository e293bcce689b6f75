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

PWVisualHost::PWVisualHost()
    : fInstance(nullptr), fAPI(nullptr), fFrameDelay(0), fExtraDelay(0), fTimerPeriod(-1), fFullScreen(false),
      fPlayState(kPWPlayStopped), fWindowed(false), fAttachFlags(0), fWindow(nullptr), fDC(nullptr),
      fFullScreenWidth(1024), fFullScreenHeight(768), fFullScreenDepth(32), fDetachTime(), fRefreshTime(0)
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

void PWVisualHost::ReleaseInstance()
{
    PWVisualInstance instance = fInstance;
    fInstance = nullptr;
    if (instance)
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
        PWEngineLifetimeCalls::kCameBack)
        fInstance = made;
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
    if (!fInstance)
        return 0;
    const int32_t delay = fAPI->Idle(fInstance, 0, fWindowed ? 1 : 3);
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
    if (!window) {
        fWindowed = false;
        EnableFrameTimer(false);
        fWindow = nullptr;
    }
    fAttachFlags = flags;
    fDC = nullptr;
    const int result = AttachInstance(window, nullptr, flags | kPWTargetWindow);
    if (window && fInstance) {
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
    PWVisualInstance instance = fInstance;
    if (!instance)
        return 0;
    // Held apart during the call: nothing reaches it from a message the
    // engine lets through, and it stays dropped if the call never comes back.
    fInstance = nullptr;
    int result = kPWErrBadState;
    if (fLifetime.Run([&] { result = fAPI->Attach(instance, target, rect, kind); }) ==
        PWEngineLifetimeCalls::kCameBack)
        fInstance = instance;
    return result;
}

int PWVisualHost::Detach()
{
    EnableFrameTimer(false);
    if (!fInstance)
        return 0;
    fWindow = nullptr;
    fDC = nullptr;
    fAttachFlags = 0;
    fWindowed = false;
    int result = 0;
    PWVisualInstance instance = fInstance;
    fInstance = nullptr;
    if (fLifetime.Run([&] { result = fAPI->Detach(instance); }) == PWEngineLifetimeCalls::kCameBack)
        fInstance = instance;
    GetUTCDateTime(&fDetachTime);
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

int32_t PWVisualHost::SendText(const char *text)
{
    if (!fInstance)
        return 0;
    return fAPI->Message(fInstance, kPWMsgText, const_cast<char *>(text), reinterpret_cast<void *>(intptr_t(-1)));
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
    return fAPI->Message(fInstance, kPWMsgTrack, &track, b);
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
    return fAPI->Message(fInstance, kPWMsgTrack, &track, b);
}

int32_t PWVisualHost::EngineCallback(void *userData, uint32_t code, void *a, void *b)
{
    PWVisualHost *host = static_cast<PWVisualHost *>(userData);
    if (!host)
        return kPWErrUnimplemented;
    return host->HandleEngineRequest(code, a, b);
}
