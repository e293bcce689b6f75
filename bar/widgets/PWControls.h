// The focusable widgets that hold a value and tell listeners of each change
// with 'CtlC': the control base with its label, the slider, the knob and the
// hue/saturation/lightness colour control.
#pragma once

#include "bar/widgets/PWWidgets.h"
#include "framework/core/PWBroadcaster.h"

class PWControl : public PWWidget, public PWBroadcaster {
public:
    PWControl(PWWidget *parent, const PWString &labelText, const PWPath *labelImage);

    // ---- virtual operations added to PWWidget's, in this order ----
    virtual void SetValue(float value);
    virtual float GetValue() { return fValue; }
    virtual void SetRange(float minimum, float maximum);
    virtual void PlaceLabel(int32_t side, int32_t gap);

    PWWidget *FirstFocusable() override { return this; }
    PWWidget *LastFocusable() override { return this; }
    PWWidget *NextChild(PWWidget *child) override;
    PWWidget *PreviousChild(PWWidget *child) override;
    bool IsFocusable() override { return true; }
    void DrawFocusPanel(PWRenderer *renderer, float alpha) override;

    // SetValue, then whether the control outlived the listeners it told.
    bool Change(float value);
    void SetLabelText(const PWString &text);
    int SetLabelImage(const PWPath &path);
    int SetLabelImage(const PWImage *image);
    PWWidget *GetLabel() const { return fLabel; }
    const PWString &GetLabelText() const { return fLabelText; }
    float GetStoredValue() const { return fValue; }
    float GetMinimum() const { return fMinimum; }
    float GetMaximum() const { return fMaximum; }

protected:
    static void Forget(PWWidget *self, PWWidget *leaving);
    // The value clamped into the range; false for a value that is not a number.
    bool Store(float value);
    // 'CtlC' to this control's listeners and its parent control's; the last
    // act of every SetValue, since a listener may delete the control.
    void Notify();
    void ReplaceLabel(PWWidget *label);
    // 1 for the keys that step a value up, -1 for those that step it down
    // (handled is set for both), 0 for any other key.
    static int32_t StepDirection(int32_t key, bool *handled);
    static int32_t Opposite(int32_t side);

    PWWidget *fLabel;
    PWString fLabelText;
    float fValue;
    float fMaximum;
    float fMinimum;
};

class PWSlider : public PWControl {
public:
    PWSlider(PWWidget *parent, const PWString &labelText, int32_t displayMode);

    PWWidget *MouseDown(int32_t x, int32_t y, uint32_t buttons) override;
    PWWidget *HandleKey(int32_t key, uint32_t modifiers, bool *handled) override;
    void Draw(PWRenderer *renderer, float alpha) override;
    void SetValue(float value) override;
    float GetValue() override;
    void SetRange(float minimum, float maximum) override;
    void PlaceLabel(int32_t side, int32_t gap) override;

    void SetLogarithmic(bool on) { fLogarithmic = on ? 1 : 0; }
    PWTextWidget *GetValueLabel() const { return fValueLabel; }

private:
    static void Forget(PWWidget *self, PWWidget *leaving);

    PWTextWidget *fValueLabel;
    int32_t fDisplayMode;
    uint8_t fLogarithmic;
};

class PWKnob : public PWControl {
public:
    PWKnob(PWWidget *parent, const PWString &labelText);

    PWWidget *MouseDown(int32_t x, int32_t y, uint32_t buttons) override;
    PWWidget *HandleKey(int32_t key, uint32_t modifiers, bool *handled) override;
    void Draw(PWRenderer *renderer, float alpha) override;

private:
    int32_t fDotTexture;
};

class PWColorControl : public PWControl {
public:
    PWColorControl(PWWidget *parent, const PWString &labelText);

    PWWidget *FirstFocusable() override;
    PWWidget *LastFocusable() override;
    PWWidget *MouseDown(int32_t x, int32_t y, uint32_t buttons) override;
    void Draw(PWRenderer *renderer, float alpha) override;
    void SetName(const char *text) override;
    void SetName(const PWString &text) override;

    void GetHSL(float *hue, float *saturation, float *lightness);
    void SetHSL(float hue, float saturation, float lightness);
    PWSlider *HueSlider() const { return fHue; }
    PWSlider *SaturationSlider() const { return fSaturation; }
    PWSlider *LightnessSlider() const { return fLightness; }

private:
    static void Forget(PWWidget *self, PWWidget *leaving);
    // The three sliders in order; any of them may have been deleted from outside.
    static PWSlider *PWColorControl::*const kChannels[3];

    PWSlider *fHue;
    PWSlider *fSaturation;
    PWSlider *fLightness;
    int32_t fDotTexture;
};

// The pointer dot of knobs and the colour wheel: an 8 x 8 square.
void PWDrawPointerDot(PWRenderer *renderer, int32_t *texture, float x, float y, float alpha);
