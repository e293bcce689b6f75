/*
 * Converts colours among RGB, BGR, HSL and HSV, packs them into 32-bit pixels and reorders those
 * for pixel formats, and builds, blends and stamps 256-entry palettes. Float results of the model
 * conversions go through PWFloatToByte on the way to bytes. PWColor conversions reach the hue
 * models only from RGB or from the same model. Every blend, luminance and pixel path first takes a
 * colour's RGB form. The palette stamp counter is the one state shared between calls, and it is
 * atomic.
 */
#include "framework/core/PWColor.h"

#include <math.h>
#include <string.h>

#include <atomic>

namespace {

// Hue in turns to sixths of the circle, 0 <= h6 < 6. Rounding can make
// h - floor(h) reach 1 for a tiny negative hue, and NaN has no sector: both
// mean the start of the circle.
float HueSixths(float h)
{
    // Taking off floorf keeps only the fraction of a turn, so hue 0.25 gives h6 = 1.5 and hue
    // -0.25 gives 4.5.
    const float h6 = (h - floorf(h)) * 6.0f;
    return (h6 >= 0.0f && h6 < 6.0f) ? h6 : 0.0f;
}

inline float Max3(float a, float b, float c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
inline float Min3(float a, float b, float c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

}  // namespace

float PWClamp01(float x)
{
    // Written as a negated comparison so that NaN fails it and lands on 0.
    if (!(x > 0.0f))
        return 0.0f;  // NaN too
    return x > 1.0f ? 1.0f : x;
}

uint8_t PWFloatToByte(float x)
{
    // The shifted value y lies in [1, 2) for in-range input, where a float's exponent is fixed and
    // the fraction y - 1 fills the mantissa. Bits 15..22 are the top eight mantissa bits, so the
    // result is floor(256 (y - 1)). For example, x = 1 gives y ≈ 1.99805 and then 255, x = 0.5
    // gives 128, and x = 0 gives 0.
    const float scaled = x * 0.9961f;
    const float y = scaled + 1.0019529f;
    if (!(y >= 1.0f))
        return 0;  // NaN too
    if (y >= 2.0f)
        return 255;
    uint32_t bits;
    memcpy(&bits, &y, 4);
    return (uint8_t)(bits >> 15);
}

void PWHSVToRGB(float h, float s, float v, float rgb[3])
{
    s = PWClamp01(s);
    v = PWClamp01(v);
    const float h6 = HueSixths(h);
    const float sector = floorf(h6);
    const float f = h6 - sector;
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float r, g, b;
    // The sector is 0..5 because HueSixths stays below 6. The default case is sector 5. For
    // example, h = 0.25 with s = v = 1 is sector 1 with f = 0.5, so q = 0.5 and the result is
    // (0.5, 1, 0).
    switch ((int)sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

void PWHSLToRGB(float h, float s, float l, float rgb[3])
{
    s = PWClamp01(s);
    l = PWClamp01(l);
    const float h6 = HueSixths(h);
    float w[3];
    // Each channel's weight rises and falls across the hue circle and is capped at 1 below. At h6
    // = 0, w = {2, 0, 0} and becomes {1, 0, 0}.
    if (h6 < 2.0f) {
        w[0] = 2.0f - h6, w[1] = h6, w[2] = 0.0f;
    } else if (h6 < 4.0f) {
        w[0] = 0.0f, w[1] = 4.0f - h6, w[2] = h6 - 2.0f;
    } else {
        w[0] = h6 - 4.0f, w[1] = 0.0f, w[2] = 6.0f - h6;
    }
    // Below half lightness the colour scales up from black, and above it the colour rises from a
    // grey base. For example, h = 0, s = 1, l = 0.75 gives k = 0.25 and base 0.5, so the result is
    // (1, 0.5, 0.5).
    const float k = l > 0.5f ? 1.0f - l : l;
    const float base = l > 0.5f ? 2.0f * l - 1.0f : 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float weight = w[i] > 1.0f ? 1.0f : w[i];
        rgb[i] = base + k * ((1.0f - s) + 2.0f * s * weight);
    }
}

void PWRGBToHSV(float r, float g, float b, float hsv[3])
{
    r = PWClamp01(r);
    g = PWClamp01(g);
    b = PWClamp01(b);
    const float max = Max3(r, g, b), d = max - Min3(r, g, b);
    float h = 0.0f, s = 0.0f;
    // Grey (d = 0) keeps hue and saturation 0. In each branch the offset term lies within ±1/6, so
    // the hue needs no wrapping. For example, (1, 0.5, 0) takes the last branch, where h = 1/6 -
    // 0.5/6 = 1/12.
    if (d > 0.0f) {
        // Measured from the smallest channel's opposite hue.
        if (r <= g && r < b)
            h = 0.5f - (g - b) / (6.0f * d);
        else if (g <= r && g < b)
            h = 5.0f / 6.0f - (b - r) / (6.0f * d);
        else
            h = 1.0f / 6.0f - (r - g) / (6.0f * d);
        s = d / max;
    }
    hsv[0] = h;
    hsv[1] = s;
    hsv[2] = max;
}

void PWRGBToHSL(float r, float g, float b, float hsl[3])
{
    r = PWClamp01(r);
    g = PWClamp01(g);
    b = PWClamp01(b);
    const float max = Max3(r, g, b), min = Min3(r, g, b), d = max - min, sum = max + min;
    float h = 0.0f, s = 0.0f;
    if (d > 0.0f) {
        // The branches measure from the largest channel, whose hue is 0, 1/3 or 2/3.
        if (r >= g && r > b)
            h = (g - b) / (6.0f * d);
        else if (g >= r && g > b)
            h = 1.0f / 3.0f + (b - r) / (6.0f * d);
        else
            h = 2.0f / 3.0f + (r - g) / (6.0f * d);
        // The red branch goes negative when blue exceeds green. For example, (1, 0, 0.5) gives
        // -1/12, which wraps to 11/12.
        h -= floorf(h);
        s = sum <= 1.0f ? d / sum : d / (2.0f - sum);
    }
    hsl[0] = h;
    hsl[1] = s;
    hsl[2] = sum * 0.5f;
}

// ---- packed forms ----

void PWColor32::Set(float r, float g, float b, float a)
{
    // Out-of-range and NaN components saturate to 0 or 255 instead of wrapping.
    red = PWFloatToByte(r);
    green = PWFloatToByte(g);
    blue = PWFloatToByte(b);
    alpha = PWFloatToByte(a);
}

void PWColor32::SetWhite(float a) { Set(1.0f, 1.0f, 1.0f, a); }
void PWColor32::SetBlack(float a) { Set(0.0f, 0.0f, 0.0f, a); }

PWColor32 PWRGBToColor32(float r, float g, float b, float alpha)
{
    PWColor32 c;
    c.Set(r, g, b, alpha);
    return c;
}

uint32_t PWRGBToARGB(float r, float g, float b, float alpha) { return PWRGBToColor32(r, g, b, alpha).Word(); }

PWColor32 PWHSVToColor32(float h, float s, float v, float alpha)
{
    float rgb[3];
    PWHSVToRGB(h, s, v, rgb);
    return PWRGBToColor32(rgb[0], rgb[1], rgb[2], alpha);
}

PWColor32 PWHSLToColor32(float h, float s, float l, float alpha)
{
    float rgb[3];
    PWHSLToRGB(h, s, l, rgb);
    return PWRGBToColor32(rgb[0], rgb[1], rgb[2], alpha);
}

uint32_t PWHSVToARGB(float h, float s, float v, float alpha) { return PWHSVToColor32(h, s, v, alpha).Word(); }
uint32_t PWHSLToARGB(float h, float s, float l, float alpha) { return PWHSLToColor32(h, s, l, alpha).Word(); }
// The mask drops the alpha byte, which is 255 from the default alpha.
uint32_t PWHSVToRGB24(float h, float s, float v) { return PWHSVToARGB(h, s, v) & 0x00FFFFFFu; }

// ---- PWColor ----

static bool ConvertToRGB(const PWColor &colour, PWColor *out)
{
    // The copy is taken first so that out may be the same object as colour. An unknown model
    // returns false with only alpha written.
    const PWColor in = colour;
    out->alpha = in.alpha;
    switch (in.model) {
    case kPWColorRGB:
        memcpy(out->c, in.c, sizeof in.c);
        return true;
    case kPWColorBGR:
        out->c[0] = in.c[2], out->c[1] = in.c[1], out->c[2] = in.c[0];
        return true;
    case kPWColorHSL:
        PWHSLToRGB(in.c[0], in.c[1], in.c[2], out->c);
        return true;
    case kPWColorHSV:
        PWHSVToRGB(in.c[0], in.c[1], in.c[2], out->c);
        return true;
    }
    return false;
}

// From RGB into a hue model, or a copy when already there.
static bool ConvertToHueModel(const PWColor &colour, PWColor *out, int32_t model,
                              void (*fromRGB)(float, float, float, float *))
{
    const PWColor in = colour;
    out->alpha = in.alpha;
    if (in.model == model) {
        memcpy(out->c, in.c, sizeof in.c);
        return true;
    }
    // BGR and the other hue model fail here, so callers see only alpha change.
    if (in.model != kPWColorRGB)
        return false;
    fromRGB(in.c[0], in.c[1], in.c[2], out->c);
    return true;
}

void PWColor::ToRGB(const PWColor &colour, PWColor *out) { ConvertToRGB(colour, out); }
void PWColor::ToHSL(const PWColor &colour, PWColor *out) { ConvertToHueModel(colour, out, kPWColorHSL, PWRGBToHSL); }
void PWColor::ToHSV(const PWColor &colour, PWColor *out) { ConvertToHueModel(colour, out, kPWColorHSV, PWRGBToHSV); }

void PWColor::ConvertTo(PWColor *out, const PWColor &source, int32_t model)
{
    if (source.model == model) {
        *out = source;
        return;
    }
    bool converted = false;
    switch (model) {
    case kPWColorRGB: converted = ConvertToRGB(source, out); break;
    case kPWColorHSL: converted = ConvertToHueModel(source, out, kPWColorHSL, PWRGBToHSL); break;
    case kPWColorHSV: converted = ConvertToHueModel(source, out, kPWColorHSV, PWRGBToHSV); break;
    default: out->alpha = source.alpha; break;
    }
    // After a failed conversion out keeps its previous model.
    if (converted)
        out->model = model;
}

static PWColor RGBForm(const PWColor &colour)
{
    // An unknown model leaves these zeros, so it blends and packs as black with its own alpha.
    PWColor rgb = {{0.0f, 0.0f, 0.0f}, 0.0f, kPWColorRGB};
    ConvertToRGB(colour, &rgb);
    return rgb;
}

void PWColor::Blend(const PWColor &first, const PWColor &second, float t, PWColor *out)
{
    const PWColor a = RGBForm(first), b = RGBForm(second);
    t = PWClamp01(t);
    // t = 1 yields first, t = 0 yields second, and the clamp keeps the result between them.
    const float u = 1.0f - t;
    for (int i = 0; i < 3; ++i)
        out->c[i] = b.c[i] * u + a.c[i] * t;
    out->alpha = b.alpha * u + a.alpha * t;
    out->model = kPWColorRGB;
}

void PWColor::Blend(const PWColor &first, const PWColor &second, float t, PWColor32 *out)
{
    PWColor mixed;
    Blend(first, second, t, &mixed);
    ToPixelBytes(mixed, out);
}

float PWColor::Luminance(const PWColor &colour)
{
    const PWColor rgb = RGBForm(colour);
    // Each channel is weighted in the RGB form, so BGR and the hue models are converted first.
    return 0.2125f * rgb.c[0] + 0.7154f * rgb.c[1] + 0.0721f * rgb.c[2];
}

void PWColor::ToPixelBytes(const PWColor &colour, PWColor32 *out)
{
    const PWColor rgb = RGBForm(colour);
    out->Set(rgb.c[0], rgb.c[1], rgb.c[2], rgb.alpha);
}

uint32_t PWColor::ToPixel(const PWColor &colour, int32_t format)
{
    PWColor32 bytes;
    ToPixelBytes(colour, &bytes);
    return PWPixelOrder(bytes.Word(), format);
}

void PWColor::ToHSLBytes(const PWColor &colour, uint8_t out[4])
{
    PWColor hsl = {{0.0f, 0.0f, 0.0f}, 0.0f, kPWColorHSL};
    ToHSL(colour, &hsl);
    for (int i = 0; i < 3; ++i)
        out[i] = PWFloatToByte(hsl.c[i]);
    out[3] = PWFloatToByte(hsl.alpha);
}

// ---- pixel orders ----

uint32_t PWPixelOrder(uint32_t argb, int32_t format)
{
    switch (format) {
    case 2:
    case 4:
        return argb;
    case 3:
        // 0xAARRGGBB becomes 0xBBGGRRAA.
        return (argb >> 24) | (argb >> 8 & 0xFF00u) | (argb << 8 & 0xFF0000u) | (argb << 24);
    default:
        // Red and blue exchange places: 0xAARRGGBB becomes 0xAABBGGRR.
        return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb << 16 & 0xFF0000u);
    }
}

void PWPixelByteOrder(int32_t format, uint8_t out[4])
{
    static const uint8_t kKeep[4] = {0, 1, 2, 3}, kReversed[4] = {3, 2, 1, 0}, kSwapped[4] = {2, 1, 0, 3};
    // These tables match PWPixelOrder case by case. In the swapped order blue sits in byte 2,
    // where the default case of PWPixelOrder moved it.
    const uint8_t *order = (format == 2 || format == 4) ? kKeep : format == 3 ? kReversed : kSwapped;
    memcpy(out, order, 4);
}

PWColor PWColorFromPixel(uint32_t pixel, int32_t format)
{
    uint8_t order[4];
    PWPixelByteOrder(format, order);
    float bgra[4];
    for (int i = 0; i < 4; ++i)
        bgra[i] = (float)(pixel >> (8 * order[i]) & 0xFFu) / 255.0f;
    return {{bgra[2], bgra[1], bgra[0]}, bgra[3], kPWColorRGB};
}

void PWColorToConePoint(uint32_t rgb24, float out[3])
{
    const uint32_t r = rgb24 >> 16 & 0xFF, g = rgb24 >> 8 & 0xFF, b = rgb24 & 0xFF;
    float hsv[3];
    PWRGBToHSV(r / 255.0f, g / 255.0f, b / 255.0f, hsv);
    const float angle = 6.283185307179586f * hsv[0], radius = hsv[1] * hsv[2];
    out[0] = cosf(angle) * radius;
    out[1] = sinf(angle) * radius;
    // The integer weights sum to 256, so white gives 255 × 256 / 65536 ≈ 0.996 before the factor
    // v.
    out[2] = (float)(54 * r + 183 * g + 19 * b) / 65536.0f * hsv[2];
}

// ---- palettes ----

static constexpr PWPalette MakeGreyPalette()
{
    PWPalette p{};
    for (uint32_t i = 0; i < 256; ++i)
        p.entries[i] = 0xFF000000u | i * 0x010101u;
    p.stamp = kPWGreyPaletteStamp;
    return p;
}

// Constant-initialised, so it is ready before any other static initialiser runs.
extern const PWPalette PWDefaultPalette = MakeGreyPalette();

void PWPalette::SetGrey() { *this = PWDefaultPalette; }

static std::atomic<uint32_t> gPaletteStamp{kPWFirstPaletteStamp};

uint32_t PWNewPaletteStamp()
{
    // Atomic so that two threads (GUI and image decoder) never draw one stamp.
    uint32_t current = gPaletteStamp.load(std::memory_order_relaxed), stamp;
    do {
        // After the counter wraps past 0xFFFFFFFF to 0, the next call restarts at 16, so the grey
        // stamp and the low stamps are never handed out. A failed exchange reloads current and
        // retries.
        stamp = current < kPWFirstPaletteStamp ? (uint32_t)kPWFirstPaletteStamp : current;
    } while (!gPaletteStamp.compare_exchange_weak(current, stamp + 1, std::memory_order_relaxed));
    return stamp;
}

void PWBlendPalettes(const PWPalette *first, float a, const PWPalette *second, float b, PWPalette *out)
{
    // For example, a = 0.5 gives weight 128, so two halves of 255 give (255·128 + 255·128) >> 8 =
    // 255.
    const uint32_t wa = PWFloatToByte(a), wb = PWFloatToByte(b);
    for (int i = 0; i < 256; ++i) {
        // Each entry is read in full before it is written, which lets out be first or second.
        const uint32_t x = first->entries[i], y = second->entries[i];
        uint32_t mixed = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t v = ((x >> shift & 0xFF) * wa + (y >> shift & 0xFF) * wb) >> 8;
            // Weights summing past 1 would carry into the next channel.
            if (v > 255)
                v = 255;
            mixed |= v << shift;
        }
        out->entries[i] = mixed;
    }
    // The stamp is taken after the entries are written, so copies skipped by stamp comparison see
    // the new contents.
    out->stamp = PWNewPaletteStamp();
}
