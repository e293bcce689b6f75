/*
 * Turns the sound's levels, peaks and waveform into coloured rectangles and text placements in an
 * EngineScene, all tinted from one hue held in turns. EngineHSV and EngineMix produce every
 * colour. Background picks the backdrop colour by vertical depth and loudness, and BarColor picks
 * a bar colour by height. Build lays out the content rectangle and fills the backdrop in
 * horizontal strips. It then adds, back to front, the waveform glow and line, the bars band by
 * band, their caps and peak marks, the horizon and reflection, and last the overlay texts.
 * Rectangles are grouped under BeginBatch calls, each given one colour.
 */
#include "platform/engine/EngineVisual.h"

#include <math.h>

#include "platform/engine/EngineSound.h"

namespace {

// Rounds half up, negatives included: Round(2.5f) is 3 and Round(-2.5f) is floorf(-2.0f), which is
// -2.
int Round(float x) { return (int)floorf(x + 0.5f); }
float Clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// Bars are painted in 24 horizontal bands of one colour each, so a bar's gradient is stepped
// rather than smooth.
const int kBarShades = 24;         // colour steps from baseline to top
// The reflection below the horizon is drawn in this many strips, each fainter than the one above.
const int kReflectionShades = 10;

}  // namespace

uint32_t EngineHSV(float hue, float saturation, float value)
{
    saturation = Clamp01(saturation);
    value = Clamp01(value);
    // h6 is the hue wrapped into 0..1 and scaled to 0..6. For example, hue 1.25 gives h6 1.5,
    // sector 1 and f 0.5. If rounding makes h6 exactly 6, % 6 maps it back to sector 0.
    float h6 = (hue - floorf(hue)) * 6;
    int sector = (int)h6 % 6;
    float f = h6 - floorf(h6);
    // p is the floor of the ramp, while q falls and t rises across the sector as f goes from 0 to
    // 1.
    float p = value * (1 - saturation), q = value * (1 - saturation * f), t = value * (1 - saturation * (1 - f));
    float r, g, b;
    switch (sector) {
    case 0: r = value, g = t, b = p; break;
    case 1: r = q, g = value, b = p; break;
    case 2: r = p, g = value, b = t; break;
    case 3: r = p, g = q, b = value; break;
    case 4: r = t, g = p, b = value; break;
    default: r = value, g = p, b = q; break;
    }
    // Packs the components as 0x00RRGGBB. Saturation 0 and value 1 give 0xFFFFFF at any hue.
    return (uint32_t)Round(r * 255) << 16 | (uint32_t)Round(g * 255) << 8 | (uint32_t)Round(b * 255);
}

uint32_t EngineMix(uint32_t a, uint32_t b, float t)
{
    t = Clamp01(t);
    uint32_t out = 0;
    // Shifts 0, 8 and 16 visit blue, green and red, and the top byte is never written. For
    // example, 0x000000 and 0x0000FF at t 0.5 give 127.5, which rounds to 0x80.
    for (int shift = 0; shift <= 16; shift += 8) {
        float ca = (float)((a >> shift) & 255), cb = (float)((b >> shift) & 255);
        out |= (uint32_t)Round(ca + (cb - ca) * t) << shift;
    }
    return out;
}

// The hue is stored wrapped into 0..1 turns, so 1.3 becomes 0.3 and -0.2 becomes 0.8.
EngineVisual::EngineVisual(float hue) : fHue(hue - floorf(hue)) {}

void EngineVisual::ShiftHue(float turns)
{
    fHue += turns;
    fHue -= floorf(fHue);
}

// Takes 7% of the content height, kept within 12..44 pixels. A height of 300 gives 21, 100 gives 7
// raised to 12, and 1000 gives 70 lowered to 44.
int EngineVisual::TitleHeight(int contentHeight)
{
    int h = contentHeight * 7 / 100;
    return h < 12 ? 12 : (h > 44 ? 44 : h);
}

// Three quarters of the title height in integer division, so a title of 21 gives 15.
int EngineVisual::SubtitleHeight(int contentHeight) { return TitleHeight(contentHeight) * 3 / 4; }

// Takes 5% of the content height, kept within 11..30, so 480 gives 24.
int EngineVisual::CaptionHeight(int contentHeight)
{
    int h = contentHeight * 5 / 100;
    return h < 11 ? 11 : (h > 30 ? 30 : h);
}

uint32_t EngineVisual::Background(float depth, float loudness) const
{
    // glow is the brightness at the baseline: 0.12 in silence, up to 0.20 at full loudness.
    float glow = 0.12f + 0.08f * Clamp01(loudness);
    // Above the baseline, the value rises from 0.03 at the top to glow along a d^1.6 curve, and
    // the hue drifts up to 0.05 turn toward the top. Below it, the value falls from glow to a
    // quarter of glow at depth 2, at the base hue.
    if (depth <= 1) {
        float d = Clamp01(depth);
        return EngineHSV(fHue + 0.05f * (1 - d), 0.72f, 0.03f + (glow - 0.03f) * powf(d, 1.6f));
    }
    float d = Clamp01(depth - 1);
    return EngineHSV(fHue, 0.72f, glow * (1 - 0.75f * d));
}

uint32_t EngineVisual::BarColor(float height) const
{
    // Height 0 gives a dark, saturated colour (value 0.42, saturation 0.82). Height 1 gives a
    // bright, paler one (value 1.0, saturation 0.40) shifted 0.09 turn in hue.
    float f = Clamp01(height);
    return EngineHSV(fHue + 0.09f * f, 0.82f - 0.42f * f, 0.42f + 0.58f * f);
}

void EngineVisual::Build(EngineScene *scene, int width, int height, const EngineRect &content,
                         const EngineSound &sound, const EngineOverlay &overlay) const
{
    // The scene is reset before the empty-content check, so a zero or negative content size leaves
    // a reset scene with nothing added.
    scene->Reset(width, height);
    const int cx = content.left, cy = content.top;
    const int cw = content.right - content.left, ch = content.bottom - content.top;
    const float loud = sound.Loudness();
    if (cw <= 0 || ch <= 0)
        return;

    // Layout, all inside the content area.
    const int baseline = cy + Round(ch * 0.80f);
    // Bars rise from the baseline at 80% of the content height to barTop at 10%. For ch 240, the
    // baseline is cy+192, barTop is cy+24 and maxBar is 168.
    const int barTop = cy + Round(ch * 0.10f);
    const int maxBar = baseline - barTop;
    // Side margins are 3% once the content is 60 pixels wide, otherwise 1 pixel. cw 320 gives a
    // margin of 10 and a usable width of 300.
    const int margin = cw >= 60 ? Round(cw * 0.03f) : 1;
    const int left = cx + margin, right = cx + cw - margin, usable = right - left;
    // Maps a row to the depth scale Background takes: 0 at the content top, 1 at the baseline and
    // 2 at the content bottom. The ternaries keep each divisor at least 1 when the baseline meets
    // an edge.
    auto depthAt = [&](int y) {
        if (y < baseline)
            return (float)(y - cy) / (baseline - cy > 0 ? baseline - cy : 1);
        return 1 + (float)(y - baseline) / (cy + ch - baseline > 0 ? cy + ch - baseline : 1);
    };

    // Background: flat above and below the content, a gradient inside it.
    scene->BeginBatch(Background(0, loud));
    // Outside the content, the colours are the gradient's end colours, depth 0 above and depth 2
    // below.
    scene->AddRect(0, 0, width, cy);
    scene->BeginBatch(Background(2, loud));
    scene->AddRect(0, cy + ch, width, height);
    // Strips are ch/64 tall but at least 2, so ch 240 gives 3 and ch 100 gives 2. Each strip takes
    // the colour at its middle, and the last strip is cut at the content bottom.
    const int strip = ch / 64 > 2 ? ch / 64 : 2;
    for (int y = cy; y < cy + ch; y += strip) {
        scene->BeginBatch(Background(depthAt(y + strip / 2), loud));
        scene->AddRect(0, y, width, y + strip < cy + ch ? y + strip : cy + ch);
    }
    // When there is no room for bars, only the background is kept.
    if (usable < 4 || maxBar < 4)
        return;

    // Waveform behind the bars: a soft glow, then the line.
    const float *wave = sound.Wave();
    const int waveCentre = cy + Round(ch * 0.42f);
    const float waveAmp = ch * 0.17f;
    // The line is 2 pixels thick from ch 300 on. The glow reaches 3 extra pixels beyond the line
    // from ch 200, otherwise 1.
    const int thickness = ch >= 300 ? 2 : 1;
    const int glow = thickness + (ch >= 200 ? 3 : 1);
    const uint32_t waveColor = EngineHSV(fHue - 0.13f, 0.42f, 0.97f);
    // Pass 0 draws the glow: the wave colour mixed 22% over the background at the wave's centre.
    // Pass 1 draws the line over it, with its thickness split above and below (thickness 2 gives 1
    // and 1, thickness 1 gives 0 and 1).
    for (int pass = 0; pass < 2; ++pass) {
        const int spread = pass == 0 ? glow : thickness / 2;
        const int extra = pass == 0 ? glow : thickness - thickness / 2;
        scene->BeginBatch(pass == 0 ? EngineMix(Background(depthAt(waveCentre), loud), waveColor, 0.22f)
                                    : waveColor);
        int previous = 0;
        for (int x = left; x < right; ++x) {
            // Spreads the kSamples samples across the usable width, with the first sample at left
            // and the last at right - 1.
            int index = usable > 1 ? (x - left) * (EngineSound::kSamples - 1) / (usable - 1) : 0;
            // Samples are scaled by 17% of ch around a centre at 42% of the height, and positive
            // values go up.
            int y = waveCentre - Round(wave[index] * waveAmp);
            if (x == left)
                previous = y;
            // Each column spans from the previous row to this one, so steep jumps stay joined. The
            // first column seeds previous with its own row.
            int lo = y < previous ? y : previous, hi = y < previous ? previous : y;
            scene->AddRect(x, lo - spread, x + 1, hi + extra);
            previous = y;
        }
    }

    // Bars: as many as fit, each showing the loudest of its bands.
    int bars = usable / 5;
    // One bar per 5 usable pixels, at least 4 and at most kBands.
    bars = bars < 4 ? 4 : (bars > EngineSound::kBands ? EngineSound::kBands : bars);
    const float slot = (float)usable / bars;
    // A quarter of each slot is gap, split between both sides, but the gap is never under 1 pixel.
    const float gap = slot * 0.25f > 1 ? slot * 0.25f : 1;
    int x0[EngineSound::kBands], x1[EngineSound::kBands], top[EngineSound::kBands], peak[EngineSound::kBands];
    for (int i = 0; i < bars; ++i) {
        // Bar i covers bands from i*kBands/bars up to (i+1)*kBands/bars and shows the highest
        // level and peak among them. The from + 1 bound makes sure at least one band is read.
        int from = i * EngineSound::kBands / bars, to = (i + 1) * EngineSound::kBands / bars;
        float level = 0, highest = 0;
        for (int b = from; b < (to > from ? to : from + 1); ++b) {
            level = sound.Levels()[b] > level ? sound.Levels()[b] : level;
            highest = sound.Peaks()[b] > highest ? sound.Peaks()[b] : highest;
        }
        x0[i] = left + Round(i * slot + gap / 2);
        x1[i] = left + Round((i + 1) * slot - gap / 2);
        // Keeps at least 1 pixel of width when rounding closes the bar.
        if (x1[i] <= x0[i])
            x1[i] = x0[i] + 1;
        // Levels and peaks are scaled by maxBar, so a value of 1.0 reaches barTop.
        top[i] = baseline - Round(level * maxBar);
        peak[i] = baseline - Round(highest * maxBar);
    }
    // Draws band by band so that each colour needs one batch. Band k spans baseline - k*maxBar/24
    // up to baseline - (k+1)*maxBar/24. Every bar whose top is above the band's bottom fills that
    // band up to the band top or its own top, whichever is lower.
    for (int k = 0; k < kBarShades; ++k) {
        const int stripBottom = baseline - k * maxBar / kBarShades;
        const int stripTop = baseline - (k + 1) * maxBar / kBarShades;
        scene->BeginBatch(BarColor((k + 0.5f) / kBarShades));
        for (int i = 0; i < bars; ++i) {
            if (top[i] < stripBottom)
                scene->AddRect(x0[i], top[i] > stripTop ? top[i] : stripTop, x1[i], stripBottom);
        }
    }
    // cap is ch/180 pixels but at least 1. A bar gets its cap only when it is more than twice that
    // tall.
    const int cap = ch / 180 > 1 ? ch / 180 : 1;
    scene->BeginBatch(EngineHSV(fHue + 0.10f, 0.22f, 1.0f));
    for (int i = 0; i < bars; ++i) {
        if (baseline - top[i] > 2 * cap)
            scene->AddRect(x0[i], top[i], x1[i], top[i] + cap);
    }
    // The peak mark is one pixel taller than the cap and sits just above the peak row. It is drawn
    // only when it ends at least 2 pixels above the bar's top.
    const int peakHeight = cap + 1;
    scene->BeginBatch(EngineHSV(fHue + 0.10f, 0.30f, 0.92f));
    for (int i = 0; i < bars; ++i) {
        if (peak[i] < top[i] - peakHeight - 1)
            scene->AddRect(x0[i], peak[i] - peakHeight, x1[i], peak[i]);
    }

    // Horizon and reflection.
    scene->BeginBatch(EngineMix(Background(1, loud), BarColor(0.35f), 0.55f));
    // Draws a 1-pixel horizon at the baseline in a mix of the baseline background and a low bar
    // colour. The reflection starts 2 pixels below it.
    scene->AddRect(left, baseline, right, baseline + 1);
    const int mirrorTop = baseline + 2, mirror = cy + ch - mirrorTop;
    // There is no reflection unless the space below holds at least one row per strip.
    for (int j = 0; mirror >= kReflectionShades && j < kReflectionShades; ++j) {
        const int stripTop = mirrorTop + j * mirror / kReflectionShades;
        const int stripBottom = mirrorTop + (j + 1) * mirror / kReflectionShades;
        // Strip j mixes in bar colour at 32%, fading to 3.2% in the last strip. The colour is that
        // of the bar height twice the strip's distance below mirrorTop, matching the half-height
        // reflection.
        const float fade = 0.32f * (1 - (float)j / kReflectionShades);
        const float mirrored = 2.0f * (stripTop - mirrorTop) / maxBar;
        scene->BeginBatch(EngineMix(Background(depthAt(stripTop), loud), BarColor(mirrored), fade));
        for (int i = 0; i < bars; ++i) {
            // Each reflection is half its bar's height, hangs from mirrorTop and is cut at the
            // strip being drawn.
            const int reach = mirrorTop + (baseline - top[i]) / 2;
            if (reach > stripTop)
                scene->AddRect(x0[i], stripTop, x1[i], reach < stripBottom ? reach : stripBottom);
        }
    }

    // Texts, faded in over the background they sit on.
    const int textLeft = left;
    // The title sits 4.5% below the content top. The subtitle follows after the title height plus
    // an eighth of it, and appears only with the title, at the title's opacity.
    int textTop = cy + Round(ch * 0.045f);
    // Each text colour is mixed over the background at its row by its opacity, which EngineMix
    // clamps to 0..1.
    if (overlay.title && overlay.titleOpacity > 0) {
        scene->AddText(overlay.title, textLeft, textTop,
                       EngineMix(Background(depthAt(textTop), loud), EngineHSV(fHue, 0.07f, 0.97f),
                                 overlay.titleOpacity));
        textTop += overlay.title->height + overlay.title->height / 8;
        if (overlay.subtitle) {
            scene->AddText(overlay.subtitle, textLeft, textTop,
                           EngineMix(Background(depthAt(textTop), loud), EngineHSV(fHue, 0.20f, 0.80f),
                                     overlay.titleOpacity));
        }
    }
    if (overlay.caption && overlay.captionOpacity > 0) {
        // Centres the caption across the content and vertically in the space below the horizon.
        const int y = mirrorTop + (mirror - overlay.caption->height) / 2;
        const int x = cx + (cw - overlay.caption->width) / 2;
        scene->AddText(overlay.caption, x, y,
                       EngineMix(Background(depthAt(y), loud), EngineHSV(fHue + 0.1f, 0.2f, 0.92f),
                                 overlay.captionOpacity));
    }
}
