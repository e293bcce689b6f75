/*
 * Widgets that hold a float value clamped into a range and announce every change to listeners with
 * kPWMessageControlChanged. Input handlers work out a new value and pass it to Change, which goes
 * through SetValue, then Store to clamp it, then Notify to broadcast it. A listener may delete the
 * control during the broadcast, so Change reports whether the control survived, and handlers
 * return null when it did not. The slider stores the log10 of its value when logarithmic. The
 * colour control owns three sliders reached through the kChannels member-pointer table, and forget
 * hooks drop child pointers when those children leave.
 */
#include "bar/widgets/PWControls.h"

#include <math.h>

#include "framework/core/PWColor.h"
#include "graphics/PWRenderer.h"

// Multiplies a fraction of a turn (0 to 1) into radians for the knob and the colour wheel.
static const double kTwoPi = 6.283185307179586;

// ---------------------------------------------------------------------------
// control

PWControl::PWControl(PWWidget *parent, const PWString &labelText, const PWPath *labelImage)
    : PWWidget(parent), fLabel(nullptr), fValue(0), fMaximum(1.0f), fMinimum(0)
{
    fTag = 1;
    // Derived controls register their own hooks in place of this one, and each of those calls
    // PWControl::Forget first.
    SetForgetHook(Forget);
    // The image label is tried first. The text label is used when there is no path, when the path
    // is empty, or when the image fails to load with a nonzero code.
    if (!labelImage || labelImage->IsEmpty() || SetLabelImage(*labelImage) != 0)
        SetLabelText(labelText);
}

void PWControl::Forget(PWWidget *self, PWWidget *leaving)
{
    ForgetIfIn(leaving, static_cast<PWControl *>(self)->fLabel);
}

// Swaps side 1 with 2 and side 4 with 5, and returns any other side unchanged. For example,
// Opposite(4) gives 5. PlaceLabel uses this to pair a side with the edge facing it.
int32_t PWControl::Opposite(int32_t side)
{
    switch (side) {
    case 1: return 2;
    case 2: return 1;
    case 4: return 5;
    case 5: return 4;
    default: return side;
    }
}

// Deletes the old label before taking the new one, so fLabel holds at most one label widget. The
// new widget is already a child of this control before the old one goes.
void PWControl::ReplaceLabel(PWWidget *label)
{
    if (fLabel)
        delete fLabel;
    fLabel = label;
    PlaceLabel(2, 0);
}

void PWControl::SetLabelText(const PWString &text)
{
    fLabelText = text;
    PWTextWidget *label = new PWTextWidget(this);
    label->SetText(text, true);
    ReplaceLabel(label);
}

// On a nonzero load code the new widget is deleted and the current label stays in place.
int PWControl::SetLabelImage(const PWPath &path)
{
    PWImageWidget *label = new PWImageWidget(this);
    const int rc = label->LoadFromPath(path);
    if (rc != 0) {
        delete label;
        return rc;
    }
    ReplaceLabel(label);
    return 0;
}

int PWControl::SetLabelImage(const PWImage *image)
{
    PWImageWidget *label = new PWImageWidget(this);
    const int rc = label->LoadFromImage(image);
    if (rc != 0) {
        delete label;
        return rc;
    }
    ReplaceLabel(label);
    return 0;
}

// The test value != value is true only for NaN. The minimum is applied before the maximum, so with
// the range 0..1, 1.5 becomes 1 and -0.2 becomes 0.
bool PWControl::Store(float value)
{
    if (value != value)
        return false;  // not a number: nothing to store
    if (value < fMinimum)
        value = fMinimum;
    if (value > fMaximum)
        value = fMaximum;
    fValue = value;
    return true;
}

// When Broadcast returns false, the parent control is not told.
void PWControl::Notify()
{
    // Listeners read the value through the third parameter.
    if (!Broadcast(kPWMessageControlChanged, static_cast<PWWidget *>(this), reinterpret_cast<PWBroadcaster *>(&fValue)))
        return;
    // Only a focusable parent that is itself a PWControl hears of the change, and it gets a null
    // third argument instead of a pointer to a value.
    if (fParent && fParent->IsFocusable())
        if (PWControl *parent = dynamic_cast<PWControl *>(fParent))
            parent->Broadcast(kPWMessageControlChanged, static_cast<PWWidget *>(parent), nullptr);
}

// A NaN is dropped silently. Any other value, even one equal to the current value, is stored and
// broadcast.
void PWControl::SetValue(float value)
{
    if (Store(value))
        Notify();
}

// The guard is taken before SetValue so that a listener deleting the control is detected. Every
// input handler in this file returns null when this gives false.
bool PWControl::Change(float value)
{
    Guard alive(this);
    SetValue(value);
    return !alive.Gone();
}

// Does not re-clamp the stored value, so an out-of-range value stays until the next Store. This is
// why the slider's Draw clamps its fraction.
void PWControl::SetRange(float minimum, float maximum)
{
    fMinimum = minimum;
    fMaximum = maximum;
}

void PWControl::PlaceLabel(int32_t side, int32_t gap)
{
    if (!fLabel)
        return;
    // Sides 1 and 2 go into the horizontal anchor pair, with a vertical offset of -2. Side 3
    // centres the label on both axes. Other sides go into the vertical anchor pair.
    if (side == 1 || side == 2)
        fLabel->SetAnchor(this, side, Opposite(side), gap, kPWAnchorCentre, kPWAnchorCentre, -2);
    else if (side == 3)
        fLabel->SetAnchor(this, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorCentre, kPWAnchorCentre, 0);
    else
        fLabel->SetAnchor(this, kPWAnchorCentre, kPWAnchorCentre, 0, side, Opposite(side), gap);
}

// Stepping from another child over the label skips it. For example, with the children A, label, B,
// NextChild(A) gives B. Stepping from the label itself goes on normally. PreviousChild does the
// same in reverse.
PWWidget *PWControl::NextChild(PWWidget *child)
{
    PWWidget *r = PWWidget::NextChild(child);
    if (r && r == fLabel && child != fLabel)
        r = PWWidget::NextChild(fLabel);
    return r;
}

PWWidget *PWControl::PreviousChild(PWWidget *child)
{
    PWWidget *r = PWWidget::PreviousChild(child);
    if (r && r == fLabel && child != fLabel)
        r = PWWidget::PreviousChild(fLabel);
    return r;
}

void PWControl::DrawFocusPanel(PWRenderer *renderer, float alpha)
{
    PWRect b;
    GetBounds(&b, true);
    DrawPanelAround(renderer, alpha, b);
}

int32_t PWControl::StepDirection(int32_t key, bool *handled)
{
    // '+', '=' and right arrow give 1; '-' and left arrow give -1. For any other key, handled is
    // left untouched.
    const int32_t direction = key == '+' || key == '=' || key == kPWKeyRight ? 1
                            : key == '-' || key == kPWKeyLeft               ? -1
                                                                            : 0;
    if (direction != 0 && handled)
        *handled = true;
    return direction;
}

void PWDrawPointerDot(PWRenderer *renderer, int32_t *texture, float x, float y, float alpha)
{
    // The texture is reserved lazily, and again whenever the renderer no longer holds it. The
    // caller's int keeps the id across frames.
    if (!renderer->HasResource(*texture))
        *texture = renderer->ReserveTexture(8, 0.7f, 0);
    const PWDRect rect = {x - 4.0, y - 4.0, x + 4.0, y + 4.0};
    const PWColor32 black = PWWidgetColour(0, 0, 0, alpha);
    renderer->DrawTexture(*texture, &rect, &black);
}

// ---------------------------------------------------------------------------
// slider

PWSlider::PWSlider(PWWidget *parent, const PWString &labelText, int32_t displayMode)
    : PWControl(parent, labelText, nullptr), fValueLabel(nullptr), fDisplayMode(displayMode), fLogarithmic(0)
{
    SetSize(72, 20);
    // The base constructor already called PlaceLabel, but during that call it ran as
    // PWControl::PlaceLabel, so the value label is anchored here directly.
    fValueLabel = new PWTextWidget(this);
    fValueLabel->SetFontSize(10);
    fValueLabel->SetAnchor(this, kPWAnchorRight, kPWAnchorLeft, 0, kPWAnchorCentre, kPWAnchorCentre, 0);
    // Replaces PWControl's hook; PWSlider::Forget chains back to it.
    SetForgetHook(Forget);
}

void PWSlider::Forget(PWWidget *self, PWWidget *leaving)
{
    PWControl::Forget(self, leaving);
    ForgetIfIn(leaving, static_cast<PWSlider *>(self)->fValueLabel);
}

// Puts the value label on the side opposite the label, 4 pixels in for sides 1 and 2. Side 3
// centres it as well.
void PWSlider::PlaceLabel(int32_t side, int32_t gap)
{
    PWControl::PlaceLabel(side, gap);
    if (!fValueLabel)
        return;
    const int32_t other = Opposite(side);
    if (side == 1 || side == 2)
        fValueLabel->SetAnchor(this, other, side, -4, kPWAnchorCentre, kPWAnchorCentre, 0);
    else if (side == 3)
        fValueLabel->SetAnchor(this, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorCentre, kPWAnchorCentre, 0);
    else
        fValueLabel->SetAnchor(this, kPWAnchorCentre, kPWAnchorCentre, 0, other, side, 0);
}

void PWSlider::Draw(PWRenderer *renderer, float alpha)
{
    const float b = fOpacity * alpha;
    const float k = IsDisabled() ? 0.6f : 1.0f;
    renderer->PushMatrix(kPWStackModel);
    renderer->Translate(kPWStackModel, (float)fFrame.left, (float)fFrame.top, 0.0f);
    // With a width of 72, w is 66, so the track runs from 6 to 66.
    const double w = Width() - 6, h = Height() - 6;
    const PWColor32 black = PWWidgetColour(0, 0, 0, b);
    const PWColor32 grey = PWWidgetColour(0.4f * k, 0.4f * k, 0.4f * k, b);
    const PWDRect frame = {5, 5, w + 1, h + 1}, track = {6, 6, w, h};
    renderer->DrawTexture(0, &frame, &black);
    renderer->DrawTexture(0, &track, &grey);
    // This check avoids dividing by zero for an empty range. The fill ends at 6 + (w - 6) * t, so
    // t = 0.5 at width 72 reaches 36.
    if (fMinimum < fMaximum) {
        float t = (fValue - fMinimum) / (fMaximum - fMinimum);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const PWColor32 fill = PWWidgetColour(0.9f * k, 0.9f * k, 0.9f * k, b);
        const PWDRect part = {6, 6, 6 + (w - 6) * t, h};
        renderer->DrawTexture(0, &part, &fill);
    }
    renderer->PopMatrix(kPWStackModel);
}

PWWidget *PWSlider::MouseDown(int32_t x, int32_t y, uint32_t)
{
    // Focus is taken even when the press falls outside the track.
    SetFocus(this);
    SetFocused(true);
    if (x > 0 && x < Width() && y > 0 && y < Height()) {
        // A track under 42 pixels has no whole 30-pixel step: the press
        // leaves the value as it is.
        const int32_t span = 30 * ((Width() - 12) / 30);
        if (span > 0) {
            float v = fMinimum + (float)(x - 6) / (float)span * (fMaximum - fMinimum);
            // In log mode the stored range is in log units, and SetValue logs the value again. For
            // example, with the range 1..100 (stored as 0..2), a midpoint press gives 1, then 10,
            // then 1 once more.
            if (fLogarithmic)
                v = powf(10.0f, v);
            if (!Change(v))
                return nullptr;
        }
    }
    return this;
}

PWWidget *PWSlider::HandleKey(int32_t key, uint32_t modifiers, bool *handled)
{
    const int32_t direction = StepDirection(key, handled);
    if (direction == 0)
        return PWControl::HandleKey(key, modifiers, handled);
    // When hidden, the key is consumed, with handled already set, and the value is not changed.
    if (!IsShown())
        return this;
    const bool up = direction > 0;
    // The step is one sixtieth of the range, with a floor of 1 in display mode 0. For example, the
    // range 0..10 gives 0.167, which becomes 1 in mode 0. In log mode the step is in log units, so
    // each press multiplies the value.
    float step = (fMaximum - fMinimum) * 0.5f / 30.0f;
    if (fDisplayMode == 0 && step < 1.0f)
        step = 1.0f;
    float v = fValue + (up ? step : -step);
    if (fLogarithmic)
        v = powf(10.0f, v);
    return Change(v) ? this : nullptr;
}

void PWSlider::SetValue(float value)
{
    // A non-positive value goes to the bottom of the range, since it has no logarithm.
    if (fLogarithmic)
        value = value > 0 ? log10f(value) : fMinimum;
    if (!Store(value))
        return;
    if (fValueLabel) {
        // The label shows the linear value. Mode 1 shows two decimals. Mode 2 shows minutes and
        // seconds, so 2.5 becomes "2:30". Other modes truncate, so 3.9 becomes "3". The text is
        // updated before Notify, so listeners see it.
        const float shown = GetValue();
        PWString text;
        if (fDisplayMode == 1) {
            text.AppendFloat(shown, 2);
        } else if (fDisplayMode == 2) {
            const int32_t minutes = (int32_t)shown;
            text.AppendFormat("%d:%02d", (int)minutes, (int)((shown - (float)minutes) * 60.0f));
        } else {
            text.AppendFormat("%d", (int)(int32_t)shown);
        }
        fValueLabel->SetText(text, true);
    }
    Notify();
}

float PWSlider::GetValue() { return fLogarithmic ? powf(10.0f, fValue) : fValue; }

void PWSlider::SetRange(float minimum, float maximum)
{
    // Bounds below 0.01 are raised to 0.01 so that log10 is defined. For example, 0..100 becomes
    // -2..2. SetLogarithmic must come before SetRange, because the conversion happens only here.
    if (fLogarithmic) {
        minimum = log10f(minimum > 0.01f ? minimum : 0.01f);
        maximum = log10f(maximum > 0.01f ? maximum : 0.01f);
    }
    PWControl::SetRange(minimum, maximum);
}

// ---------------------------------------------------------------------------
// knob

PWKnob::PWKnob(PWWidget *parent, const PWString &labelText) : PWControl(parent, labelText, nullptr), fDotTexture(0)
{
    SetSize(40, 40);
}

void PWKnob::Draw(PWRenderer *renderer, float alpha)
{
    const float b = fOpacity * alpha;
    // The origin moves to the centre. Vertex 0 is the centre, and vertex i (from 1) lies at
    // 2π·i/28 on the rim. The fan uses all 30 vertices; the rim line starts at vertex 1.
    const float r = (float)Height() / 2.0f;
    renderer->PushMatrix(kPWStackModel);
    renderer->Translate(kPWStackModel, (float)fFrame.left + Width() / 2.0f, (float)fFrame.top + Height() / 2.0f, 0);
    PWVertexAccess *a = nullptr;
    const int32_t id = renderer->LockVertices(kPWVtxXYZ, 30, &a);
    if (id && a) {
        for (int32_t i = 0; i < 30 && i < a->count; ++i) {
            float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + (size_t)i * a->stride);
            const double angle = i == 0 ? 0 : kTwoPi * i / 28.0;
            p[0] = i == 0 ? 0.0f : r * (float)cos(angle);
            p[1] = i == 0 ? 0.0f : r * (float)sin(angle);
            p[2] = 0;
        }
        renderer->UnlockVertices(id);
        const PWColor32 fan = PWWidgetColour(1, 1, 1, 0.3f * b), rim = PWWidgetColour(0, 0, 0, b);
        renderer->DrawVertexBuffer(kPWTriangleFan, id, 0, &fan, 0, 30, 0, false);
        renderer->DrawVertexBuffer(kPWLineStrip, id, 0, &rim, 1, 29, 0, false);
    }
    const float range = fMaximum - fMinimum;
    // The pointer's angle is the value's fraction of the range times 2π, or 0 for an empty range.
    // A midpoint value points at π.
    const double angle = range != 0 ? (fValue - fMinimum) / range * kTwoPi : 0.0;
    const float ex = r * (float)cos(angle), ey = r * (float)sin(angle);
    const int32_t line = renderer->LockVertices(kPWVtxXYZ, 2, &a);
    if (line && a) {
        float *p = a->position;
        p[0] = p[1] = p[2] = 0;
        float *q = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + a->stride);
        q[0] = ex;
        q[1] = ey;
        q[2] = 0;
        renderer->UnlockVertices(line);
        const PWColor32 black = PWWidgetColour(0, 0, 0, b);
        renderer->DrawVertexBuffer(kPWLineStrip, line, 0, &black, 0, 2, 0, false);
    }
    PWDrawPointerDot(renderer, &fDotTexture, ex, ey, b);
    renderer->PopMatrix(kPWStackModel);
}

PWWidget *PWKnob::MouseDown(int32_t x, int32_t y, uint32_t)
{
    SetFocus(this);
    // atan2 divided by 2π lies between -0.5 and 0.5, and negatives wrap into 0..1, matching the
    // angle mapping in Draw. A press anywhere sets the value.
    double angle = atan2((double)(y - Height() / 2), (double)(x - Width() / 2)) / kTwoPi;
    if (angle < 0)
        angle += 1.0;
    return Change(fMinimum + (float)angle * (fMaximum - fMinimum)) ? this : nullptr;
}

PWWidget *PWKnob::HandleKey(int32_t key, uint32_t modifiers, bool *handled)
{
    const int32_t direction = StepDirection(key, handled);
    if (direction == 0)
        return PWControl::HandleKey(key, modifiers, handled);
    if (!IsShown())
        return this;
    const bool up = direction > 0;
    // Sixty presses make a full turn, and the value wraps past the ends. For example, with the
    // range 0..1, 0.99 + 1/60 ≈ 1.0067 wraps to ≈ 0.0067. Landing exactly on the maximum does not
    // wrap.
    const float range = fMaximum - fMinimum, step = range / 60.0f;
    float v = fValue + (up ? step : -step);
    if (v > fMaximum)
        v -= range;
    else if (v < fMinimum)
        v += range;
    return Change(v) ? this : nullptr;
}

// ---------------------------------------------------------------------------
// colour control

static PWSlider *MakeChannel(PWColorControl *owner, const char *letter)
{
    // Display mode 1 shows two decimals. The slider's own label is empty; the letter is an extra
    // child anchored 5 pixels beside it.
    PWSlider *s = new PWSlider(owner, PWString(""), 1);
    s->SetSize(s->Width(), 16);
    PWTextWidget *label = new PWTextWidget(s);
    label->SetFontSize(11);
    label->SetText(letter, true);
    label->SetAnchor(s, kPWAnchorLeft, kPWAnchorRight, 5, kPWAnchorCentre, kPWAnchorCentre, 0);
    return s;
}

PWColorControl::PWColorControl(PWWidget *parent, const PWString &labelText)
    : PWControl(parent, labelText, nullptr), fHue(nullptr), fSaturation(nullptr), fLightness(nullptr),
      fDotTexture(0)
{
    SetSize(80, 100);
    fLightness = MakeChannel(this, "L");
    fSaturation = MakeChannel(this, "S");
    fHue = MakeChannel(this, "H");
    // The lightness slider sits at the bottom, saturation above it and hue above that. The wheel
    // fills the space over the hue slider, as Draw sizes it from fHue->Top().
    fLightness->SetAnchor(this, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorBottom, kPWAnchorBottom, 0);
    fSaturation->SetAnchor(fLightness, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorTop, kPWAnchorBottom, 0);
    fHue->SetAnchor(fSaturation, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorTop, kPWAnchorBottom, 0);
    ClearLayoutPass();
    Layout();
    // The sliders keep PWControl's default range of 0..1. These starting values match the
    // fallbacks in GetHSL.
    SetHSL(1.0f, 0.0f, 0.5f);
    SetForgetHook(Forget);
}

// The order here is hue, saturation, lightness; SetHSL's values array and the focus order follow
// it.
PWSlider *PWColorControl::*const PWColorControl::kChannels[3] = {&PWColorControl::fHue, &PWColorControl::fSaturation,
                                                                  &PWColorControl::fLightness};

void PWColorControl::Forget(PWWidget *self, PWWidget *leaving)
{
    PWControl::Forget(self, leaving);
    for (PWSlider *PWColorControl::*channel : kChannels)
        ForgetIfIn(leaving, static_cast<PWColorControl *>(self)->*channel);
}

// Focus enters at the first slider still present, or at the control itself if all three are gone.
// LastFocusable searches from lightness backwards.
PWWidget *PWColorControl::FirstFocusable()
{
    for (PWSlider *PWColorControl::*channel : kChannels)
        if (this->*channel)
            return this->*channel;
    return this;
}

PWWidget *PWColorControl::LastFocusable()
{
    for (int32_t i = 2; i >= 0; --i)
        if (this->*kChannels[i])
            return this->*kChannels[i];
    return this;
}

void PWColorControl::SetName(const char *text) { SetName(PWString(text)); }

void PWColorControl::SetName(const PWString &text)
{
    PWControl::SetName(text);
    // Each slider is given the control's own name.
    for (PWSlider *PWColorControl::*channel : kChannels)
        if (this->*channel)
            (this->*channel)->SetName(text);
}

// A deleted slider reads as the control's initial value.
void PWColorControl::GetHSL(float *hue, float *saturation, float *lightness)
{
    *hue = fHue ? fHue->GetValue() : 1.0f;
    *saturation = fSaturation ? fSaturation->GetValue() : 0.0f;
    *lightness = fLightness ? fLightness->GetValue() : 0.5f;
}

void PWColorControl::SetHSL(float hue, float saturation, float lightness)
{
    const float values[3] = {hue, saturation, lightness};
    Guard alive(this);
    // Each slider's SetValue also broadcasts to this focusable parent control, so one call can
    // send three changes. The guard stops the loop once a listener has deleted the control.
    for (int32_t i = 0; i < 3 && !alive.Gone(); ++i)
        if (PWSlider *channel = this->*kChannels[i])
            channel->SetValue(values[i]);
}

static void PutColouredVertex(PWVertexAccess *a, int32_t k, float x, float y, float h, float s, float l, float alpha)
{
    float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + (size_t)k * a->stride);
    p[0] = x;
    p[1] = y;
    p[2] = 0;
    float rgb[3];
    // The hue is wrapped into [0, 1), so 1.0 becomes 0 and -0.25 becomes 0.75.
    PWHSLToRGB(h - floorf(h), s, l, rgb);
    const PWColor32 c = PWWidgetColour(rgb[0], rgb[1], rgb[2], alpha);
    // Colour bytes step with the position stride. colourOrder 1 writes red, green, blue, alpha;
    // any other order writes blue, green, red, alpha.
    uint8_t *q = a->colour + (size_t)k * a->stride;
    const bool swapped = a->colourOrder == 1;
    q[0] = swapped ? c.red : c.blue;
    q[1] = c.green;
    q[2] = swapped ? c.blue : c.red;
    q[3] = c.alpha;
}

void PWColorControl::Draw(PWRenderer *renderer, float alpha)
{
    if (!fHue)
        return;  // the wheel takes its size from the hue slider
    float hue, saturation, l;
    GetHSL(&hue, &saturation, &l);
    const float b = fOpacity * alpha;
    // The radius is half the hue slider's top. For example, a top of 60 gives r = 30, centred at
    // (Width / 2, 30).
    const float r = (float)fHue->Top() / 2.0f;
    const float cx = Width() / 2.0f, cy = r;
    renderer->PushMatrix(kPWStackModel);
    renderer->Translate(kPWStackModel, (float)fFrame.left, (float)fFrame.top, 0);
    PWVertexAccess *a = nullptr;
    int32_t id = renderer->LockVertices(kPWVtxXYZ | kPWVtxColour, 30, &a);
    if (id && a && a->colour && a->count >= 30) {
        // The centre vertex is grey at the current lightness, and the rim vertices are fully
        // saturated hues, so the fan blends between them.
        PutColouredVertex(a, 0, cx, cy, 0, 0, l, b);
        for (int32_t i = 1; i <= 29; ++i) {
            const double angle = kTwoPi * i / 28.0;
            PutColouredVertex(a, i, cx + r * (float)cos(angle), cy + r * (float)sin(angle), i / 28.0f, 1, l, b);
        }
        renderer->UnlockVertices(id);
        renderer->DrawVertexBuffer(kPWTriangleFan, id, 0, nullptr, 0, 30, 0, false);
    }
    id = renderer->LockVertices(kPWVtxXYZ, 30, &a);
    if (id && a && a->count >= 30) {
        for (int32_t j = 0; j < 30; ++j) {
            float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + (size_t)j * a->stride);
            // Thirty vertices at 2π·j/29 make the last one meet the first, closing the outline.
            const double angle = kTwoPi * j / 29.0;
            p[0] = cx + r * (float)cos(angle);
            p[1] = cy + r * (float)sin(angle);
            p[2] = 0;
        }
        renderer->UnlockVertices(id);
        const PWColor32 black = PWWidgetColour(0, 0, 0, b);
        renderer->DrawVertexBuffer(kPWLineStrip, id, 0, &black, 0, 30, 0, false);
    }
    const double angle = hue * kTwoPi;
    const float d = saturation * r;
    // The dot sits at the hue's angle, at a distance of the saturation times the radius.
    PWDrawPointerDot(renderer, &fDotTexture, cx + d * (float)cos(angle), cy + d * (float)sin(angle), b);
    renderer->PopMatrix(kPWStackModel);
}

PWWidget *PWColorControl::MouseDown(int32_t x, int32_t y, uint32_t buttons)
{
    if (!IsShown())
        return nullptr;
    Guard alive(this);
    for (PWSlider *PWColorControl::*channel : kChannels) {
        PWSlider *s = this->*channel;
        if (!s)
            continue;
        PWRect b;
        s->GetBounds(&b, true);
        // Sliders get the press first, strictly inside their visible bounds and in their own
        // coordinates. If a slider returns null without being deleted, the next slider and then
        // the wheel are tried.
        if (s->IsShown() && x > b.left && x < b.right && y > b.top && y < b.bottom) {
            Guard pressed(s);
            PWWidget *hit = s->MouseDown(x - s->Left(), y - s->Top(), buttons);
            if (alive.Gone() || pressed.Gone())
                return nullptr;
            if (hit)
                return hit;
        }
    }
    if (!fHue)
        return nullptr;
    SetFocus(fHue);
    const float d = (float)fHue->Top() / 2.0f;
    // d is the same radius Draw uses. dy divided by sin(angle) is the distance from the centre,
    // and dividing by d gives a fraction of the radius. Near horizontal, dx is used instead. For
    // example, with d = 30, a press 15 below the centre gives 15 / 30 / 1 = 0.5.
    const double dy = (double)y - (double)(int32_t)d, dx = (double)x - Width() / 2;
    const double angle = atan2(dy, dx);
    const double s = sin(angle);
    const double distance = fabs(s) > 0.01 ? dy / d / s : dx / d;
    // Presses outside the wheel are ignored, but focus has already moved to the hue slider.
    if (fabs(distance) > 1.0 || d <= 0)
        return nullptr;
    double hue = angle / kTwoPi;
    if (hue < 0)
        hue += 1.0;
    // The hue is set first. Saturation is set only if the control survived the hue broadcast.
    fHue->SetValue((float)hue);
    if (!alive.Gone() && fSaturation)
        fSaturation->SetValue((float)distance);
    return alive.Gone() ? nullptr : this;
}
