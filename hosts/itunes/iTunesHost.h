// iTunesHost: the engine host inside iTunes. It runs one engine instance in
// the window iTunes gives the visualizer, answers the engine's sound, artwork
// and full-screen requests from what iTunes supplies, keeps the full-screen
// settings in iTunes' plug-in settings, and is paced by iTunes' render and
// idle messages instead of the base's timer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "hosting/PWVisualHost.h"
#include "hosting/PWVisualLibrary.h"
#include "platform/itunes/iTunesVisualAPI.h"

// Kept by iTunes in the plug-in's settings; the size word is also the mark
// of a valid block.
struct iTunesFullScreenSettings {
    int32_t size;  // kiTunesSettingsSize
    int32_t width;
    int32_t height;
    int16_t depth;
    int16_t depthHigh;  // the upper half of the host's depth, 0
    int32_t zero;
    uint8_t reserved[12];
};
const int32_t kiTunesSettingsSize = 32;
static_assert(sizeof(iTunesFullScreenSettings) == kiTunesSettingsSize && offsetof(iTunesFullScreenSettings, depth) == 12 &&
                  offsetof(iTunesFullScreenSettings, zero) == 16 && offsetof(iTunesFullScreenSettings, reserved) == 20,
              "settings block");

extern const char kiTunesDescriptor[];

// Zeroes nothing: sets the header of a block whose record is filled in.
void PrepareAppBlock(iTunesAppBlock *block);

class iTunesHost : public PWVisualHost {
public:
    iTunesHost();
    ~iTunesHost() override;

    int Close() override;
    int SetFullScreen(bool on) override;
    int GetArtwork(PWArtwork *artwork) override;
    int ReleaseArtwork(PWArtwork *artwork) override;
    int32_t HandleEngineRequest(uint32_t code, void *a, void *b) override;
    int GetSound(PWSoundRequest *request) override;

    // The live host, for the window procedure; null when there is none.
    static iTunesHost *Live() { return sLive; }

    // What 'init' hands over: the message versions and iTunes' application.
    void SetApplication(int32_t majorVersion, int32_t minorVersion, void *cookie, iTunesAppProc proc);
    // A call to iTunes with a block set up for it; iTunes' status back.
    iTunesStatus CallApplication(uint32_t message, iTunesAppBlock *block);
    // The settings block from iTunes, zeroed unless it is a valid one.
    void ReadSettings();
    // Back to iTunes, when the block is valid.
    void StoreSettings();
    const iTunesFullScreenSettings &Settings() const { return fSettings; }

    bool HasTable() const { return fAPI != nullptr; }
    // Loads the engine package "Quorvane" and takes its table.
    int LoadEngine();

    // The size of the monitor's mode list that is this width and height, else
    // the monitor's own; tells iTunes with 'sfop'.
    int ChooseFullScreenMode(int32_t width, int32_t height, int32_t depth);
    // 'show' and 'swin': rect is the visualizer's area in the window.
    void SetWindow(HWND__ *window, const iTunesRect &rect, bool fullScreen);
    // 'vrnd' (data) and idle without playing (null).
    void HandleRenderData(const iTunesRenderData *data);
    // 'null'.
    void Idle();
    // 'ctrk' (not forced), 'vply' (forced), and a new instance (nulls).
    void UpdateTrackInfo(const iTunesTrackInfo *track, const iTunesStreamInfo *stream, bool forced);
    // 'vstp': the track and stream are dropped.
    void ForgetTrack();
    // 'vevt': true when the engine took the event.
    bool HandleEvent(const iTunesEventRecord *event);

    // The window procedure tells of a watched window that is going away.
    void ForgetSubclassed(HWND__ *window);

private:
    // The monitor under iTunes' window; true (with the mode list refilled)
    // when it is another than at the last look.
    bool CheckMonitor();
    void Subclass(HWND__ *window);
    void Unsubclass();
    int32_t SendToEngine(uint32_t code, uintptr_t a, uintptr_t b);

    static iTunesHost *sLive;

    void *fCookie;
    iTunesAppProc fAppProc;
    // 'GetS' data: waveform channels 0 and 1, spectrum channels 0 and 1
    // (null when not playing), pointing into fRenderCopy.
    const uint8_t *fWaveform[2];
    const uint8_t *fSpectrum[2];
    uint32_t fLastRender;  // ms
    iTunesRenderData fRenderCopy;
    iTunesFullScreenSettings fSettings;
    PWString fSentTitle, fSentArtist, fSentAlbum;
    PWString fTitle, fArtist, fAlbum;
    // Copies of iTunes' last track and stream records: iTunes' own may not
    // outlive its message.
    iTunesTrackInfo fTrack;
    iTunesStreamInfo fStream;
    bool fHasTrack, fHasStream;
    uint32_t fLastTrackSent;  // ms
    int32_t fMessageVersions[2];
    PWVisualLibrary fLibrary;
    PWIntList fModes;
    uintptr_t fMonitor;          // the monitor at the last look
    uint32_t fLastMonitorCheck;  // ms
    bool fHasMouseDown;
    uint32_t fLastMouseDown;  // ticks
    HWND__ *fSubclassed;      // the window whose procedure is this plug-in's
};
