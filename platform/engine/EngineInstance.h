// One engine instance: the host's callback and descriptor, the target it is
// attached to (window, device context, Direct3D 9 device or pixel map), its
// sound, its look and the texts it shows. Used on the host's thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "hosting/PWVisualAPI.h"
#include "platform/engine/EngineCanvas.h"
#include "platform/engine/EngineDescriptor.h"
#include "platform/engine/EngineScene.h"
#include "platform/engine/EngineSound.h"
#include "platform/engine/EngineText.h"
#include "platform/engine/EngineVisual.h"

class EngineInstance {
public:
    static const int32_t kFrameDelayMs = 20;

    // serial: the how-manieth instance of the process; it picks the colours.
    EngineInstance(PWVisualCallback callback, void *userData, const char *descriptor, int serial);
    ~EngineInstance();
    EngineInstance(const EngineInstance &) = delete;
    EngineInstance &operator=(const EngineInstance &) = delete;

    int32_t Attach(void *target, const PWRect *rect, uint32_t kind);
    int32_t Detach();
    int32_t Idle(int32_t flags);
    int32_t Message(uint32_t code, void *a, void *b);
    int32_t RunScript(const char *text, int32_t length);

private:
    void ShowWindowOnce();
    void Render();
    void RenderToPixMap();
    void RenderToDevice();
    void RenderToDC(HDC dc, const EngineRect &bounds);
    // The area the picture is laid out in and the part of it that is seen,
    // for a target of these bounds; false when nothing is seen.
    bool Place(const EngineRect &bounds, EngineRect *area, EngineRect *visible) const;
    // Lays out and builds the frame for a drawing area and its visible part.
    void BuildScene(const EngineRect &area, const EngineRect &visible);
    bool RequestFullScreen(bool on);
    int32_t TakeKey(uint32_t character, uint32_t modifiers);
    int32_t TakeMouse(uint32_t bits);
    int32_t TakeJoystick(uint32_t degrees);
    int32_t TakeTrack(const PWTrackInfo *track);
    float Now() const;

    PWVisualCallback fCallback;
    void *fUserData;
    EngineDescriptor fDescriptor;

    uint32_t fKind = 0;     // target bit, 0 when detached
    uint32_t fOptions = 0;  // the kind as given
    void *fTarget = nullptr;
    bool fHasRect = false;
    EngineRect fRect = {};
    bool fHasViewport = false;
    EngineRect fViewport = {};
    bool fFullScreen = false;
    EngineCanvas fCanvas;

    EngineSound fSound;
    float fPreamp = 1;    // the host's sensitivity, through RunScript
    float fUserGain = 1;  // the user's, through 'Joys' up and down
    EngineVisual fVisual;
    EngineScene fScene;
    PWSoundRequest fRequest;
    PWSpectrumSpec fSpectrum;

    EngineText fTitle, fSubtitle, fCaption;
    float fTitleTime = -1000;    // Now() when the title last changed
    float fCaptionTime = -1000;

    LARGE_INTEGER fFrequency;
    LARGE_INTEGER fStart;
    float fLastIdle = -1;
};
