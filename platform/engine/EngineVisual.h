// The look of the engine: a spectrum of gradient bars with falling peaks and a
// soft reflection, a glowing waveform behind them and the track title, over a
// background that breathes with the bass, all in one instance's colours.
// Platform-neutral: it fills an EngineScene.
#pragma once

#include <stdint.h>

#include "platform/engine/EngineScene.h"

class EngineSound;

struct EngineOverlay {
    const EngineTextMask *title = nullptr;
    const EngineTextMask *subtitle = nullptr;
    float titleOpacity = 0;
    const EngineTextMask *caption = nullptr;
    float captionOpacity = 0;
};

class EngineVisual {
public:
    explicit EngineVisual(float hue);

    float Hue() const { return fHue; }
    void ShiftHue(float turns);

    // The scene covers width x height; only content (inside it) is seen, so the
    // picture is laid out there and the background fills the rest.
    void Build(EngineScene *scene, int width, int height, const EngineRect &content, const EngineSound &sound,
               const EngineOverlay &overlay) const;

    // Text sizes in pixels for a content area.
    static int TitleHeight(int contentHeight);
    static int SubtitleHeight(int contentHeight);
    static int CaptionHeight(int contentHeight);

private:
    uint32_t Background(float depth, float loudness) const;  // depth 0 top .. 1 baseline .. 2 bottom
    uint32_t BarColor(float height) const;                   // height 0 baseline .. 1 top

    float fHue;  // turns
};

// Colours as 0x00RRGGBB: from hue (turns), saturation and value 0..1; and a
// mix that gives a at t = 0 and b at t = 1.
uint32_t EngineHSV(float hue, float saturation, float value);
uint32_t EngineMix(uint32_t a, uint32_t b, float t);
