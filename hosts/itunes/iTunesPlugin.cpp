// The library's entry and the visualizer's handler: iTunes registers the
// visualizer through the entry, then drives an iTunesHost with its messages.
#include <windows.h>

#include <new>
#include <string.h>

#include "framework/core/PWObject.h"
#include "hosts/itunes/iTunesHost.h"
#include "hosts/itunes/iTunesQuickTime.h"
#include "platform/itunes/iTunesVisualAPI.h"

namespace {

const char kVisualName[] = "Quorvane";
const uint32_t kRegisterOptions = 8;
const uint32_t kCreator = 'hook';

iTunesStatus ITUNES_CALL VisualPluginHandler(uint32_t message, iTunesVisualMessage *block, void *ref);

iTunesStatus RegisterVisualPlugin(void *cookie, iTunesAppProc proc)
{
    if (!proc)
        return kiTunesParameterError;
    iTunesAppBlock block = {};
    iTunesRegistration &r = block.u.registration;
    // A length-prefixed name with no terminator: byte 0 holds 8, the length of "Quorvane" without
    // the NUL that sizeof counts, then the 8 characters follow.
    r.name[0] = (uint8_t)(sizeof kVisualName - 1);
    memcpy(r.name + 1, kVisualName, sizeof kVisualName - 1);
    r.options = kRegisterOptions;
    r.creator = kCreator;
    // 1.0, final: release 0, stage final, minor 0, major 1.
    r.version[0] = 0;
    r.version[1] = 0x80;
    r.version[2] = 0;
    r.version[3] = 1;
    r.handler = VisualPluginHandler;
    // With no registered ref the first 'init' arrives with a null ref, so Init creates the host
    // and returns it as ref for every later message.
    r.handlerRef = nullptr;
    r.dataInterval = -1;
    // Two channels each, matching the host's two fWaveform and two fSpectrum pointers.
    r.waveformChannels = 2;
    r.spectrumChannels = 2;
    r.minWidth = 200;
    r.minHeight = 100;
    r.maxWidth = 32767;
    r.maxHeight = 32767;
    r.minFullScreenDepth = 8;
    r.maxFullScreenDepth = 32;
    r.windowAlignment = 0;
    // Called only once the record is filled in, as PrepareAppBlock expects.
    PrepareAppBlock(&block);
    return proc(cookie, kiTunesRegisterVisual, &block);
}

iTunesStatus Init(iTunesVisualMessage *block, iTunesHost *host)
{
    if (!block)
        return kiTunesParameterError;
    // Only a host made here is deleted on failure; one passed back from an earlier 'init' is
    // reused and kept.
    const bool created = !host;
    if (created) {
        host = new (std::nothrow) iTunesHost;
        if (!host)
            return kiTunesParameterError;
    }
    const iTunesVisualInitRecord &init = block->init;
    host->SetApplication(init.majorVersion, init.minorVersion, init.appCookie, init.appProc);
    // Read first: a block that is not valid comes back zeroed, and these width, height and depth
    // values choose the full-screen mode.
    host->ReadSettings();
    const iTunesFullScreenSettings &settings = host->Settings();
    host->ChooseFullScreenMode(settings.width, settings.height, settings.depth);
    // A host that already has the engine's table skips loading it again.
    if (!host->HasTable() && host->LoadEngine() != 0) {
        // iTunes will not use a visualizer that failed to start.
        if (created)
            delete host;
        return kiTunesFileNotFound;
    }
    block->init.options = kiTunesVisualInitOptions;
    block->init.ref = host;
    return kiTunesNoErr;
}

iTunesStatus ITUNES_CALL VisualPluginHandler(uint32_t message, iTunesVisualMessage *block, void *ref)
{
    // ref stays null until Init stores the host, so each case checks host.
    iTunesHost *host = static_cast<iTunesHost *>(ref);
    if (message == kiTunesVisualInit)
        return Init(block, host);
    // Only these messages read block unconditionally; 'vevt' tests block itself, and the others
    // never touch it.
    const bool needsBlock = message == kiTunesVisualShow || message == kiTunesVisualSetWindow ||
                            message == kiTunesVisualRender || message == kiTunesVisualChangeTrack ||
                            message == kiTunesVisualPlay;
    if (needsBlock && !block)
        return kiTunesParameterError;
    switch (message) {
    case kiTunesVisualCleanup:
        if (host) {
            // Settings go back to iTunes before the host holding them is deleted.
            host->StoreSettings();
            delete host;
        }
        return kiTunesNoErr;
    case kiTunesVisualShow:
        // A host still lacking the table retries the load; on failure the window is not taken, yet
        // iTunes gets no error.
        if (host && !host->HasTable() && host->LoadEngine() != 0)
            return kiTunesNoErr;
        [[fallthrough]];  // then as 'swin'
    case kiTunesVisualSetWindow:
        if (host) {
            // Both messages carry the show record: the window, the visualizer's area and the
            // full-screen option bit.
            host->SetWindow(static_cast<HWND>(block->show.window), block->show.rect,
                            (block->show.options & kiTunesShowFullScreen) != 0);
        }
        return kiTunesNoErr;
    case kiTunesVisualHide:
        if (host)
            host->Detach();
        return kiTunesNoErr;
    case kiTunesVisualUpdate:
        if (host)
            host->Refresh();
        return kiTunesNoErr;
    case kiTunesVisualRender:
        if (host)
            host->HandleRenderData(block->render.data);
        return kiTunesNoErr;
    case kiTunesVisualIdle:
        if (host)
            host->Idle();
        return kiTunesNoErr;
    case kiTunesVisualChangeTrack:
        if (host)
            host->UpdateTrackInfo(block->track.track, block->track.stream, false);
        return kiTunesNoErr;
    case kiTunesVisualPlay:
        if (host) {
            host->SetPlayState(kPWPlayPlaying);
            host->UpdateTrackInfo(block->track.track, block->track.stream, true);
        }
        return kiTunesNoErr;
    case kiTunesVisualPause:
        if (host)
            host->SetPlayState(kPWPlayPaused);
        return kiTunesNoErr;
    case kiTunesVisualUnpause:
        if (host)
            host->SetPlayState(kPWPlayPlaying);
        return kiTunesNoErr;
    case kiTunesVisualStop:
        if (host) {
            host->ForgetTrack();
            host->SetPlayState(kPWPlayStopped);
        }
        return kiTunesNoErr;
    case kiTunesVisualEvent:
        // Answered as unimplemented, not as an error, when there is no host, no block, or the
        // engine did not take the event.
        return host && block && host->HandleEvent(block->event.event) ? kiTunesNoErr : kiTunesUnimplemented;
    case kiTunesVisualConfigure:
    case kiTunesVisualSetPlayPosition:
    case kiTunesVisualOn:
    case kiTunesVisualOff:
        return kiTunesNoErr;
    default:
        return kiTunesUnimplemented;
    }
}

}  // namespace

extern "C" __declspec(dllexport) iTunesStatus ITUNES_CALL iTunesPluginMain(uint32_t message,
                                                                           iTunesPluginMessage *info)
{
    switch (message) {
    case kiTunesPluginInit:
        // Registers the visualizer only; its host is made later, on the visualizer's own 'init'.
        return info ? RegisterVisualPlugin(info->appCookie, info->appProc) : kiTunesParameterError;
    case kiTunesPluginCleanup:
        // Shutdown objects go first; ReleaseQuickTime then frees the library and clears the
        // binding, so a later load binds it afresh.
        PWObject::DeleteShutdownObjects();
        ReleaseQuickTime();
        return kiTunesNoErr;
    default:
        return kiTunesUnimplemented;
    }
}
