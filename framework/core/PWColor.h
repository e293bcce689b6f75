// Colours in four models (RGB, BGR, HSL, HSV) with their conversions, the
// 32-bit pixel PWColor32, pixel byte orders and 256-entry palettes with change
// stamps. Float components nominally lie in 0..1; hue is in turns.
#pragma once

#include <stdint.h>

enum {
    kPWColorRGB = 1,
    kPWColorBGR = 2,  // the RGB components in reverse order
    kPWColorHSL = 5,
    kPWColorHSV = 6,
};

// A 32-bit pixel: bytes blue, green, red, alpha in memory, so the
// little-endian word 0xAARRGGBB.
struct PWColor32 {
    uint8_t blue, green, red, alpha;

    // Components go through PWFloatToByte.
    void Set(float r, float g, float b, float a);
    void SetWhite(float a);
    void SetBlack(float a);

    uint32_t Word() const
    {
        return (uint32_t)alpha << 24 | (uint32_t)red << 16 | (uint32_t)green << 8 | blue;
    }
    static PWColor32 FromWord(uint32_t argb)
    {
        return {(uint8_t)argb, (uint8_t)(argb >> 8), (uint8_t)(argb >> 16), (uint8_t)(argb >> 24)};
    }
};

struct PWColor {
    float c[3];  // r g b, b g r, h s l or h s v, after the model
    float alpha;
    int32_t model;

    // Components and alpha of out; the models ToHSL and ToHSV do not take
    // (BGR, the other hue model, unknown ones) set only alpha. out may be colour.
    static void ToRGB(const PWColor &colour, PWColor *out);
    static void ToHSL(const PWColor &colour, PWColor *out);
    static void ToHSV(const PWColor &colour, PWColor *out);
    // Converts to model 1, 5 or 6 and sets out's model; for other models only
    // alpha is set.
    static void ConvertTo(PWColor *out, const PWColor &source, int32_t model);

    // second x (1 - t) + first x t per component, alpha included, in RGB.
    static void Blend(const PWColor &first, const PWColor &second, float t, PWColor *out);
    static void Blend(const PWColor &first, const PWColor &second, float t, PWColor32 *out);
    static float Luminance(const PWColor &colour);

    static void ToPixelBytes(const PWColor &colour, PWColor32 *out);
    // The A,R,G,B word reordered for a pixel format (see PWPixelOrder).
    static uint32_t ToPixel(const PWColor &colour, int32_t format);
    // Bytes H, S, L, A.
    static void ToHSLBytes(const PWColor &colour, uint8_t out[4]);
};

float PWClamp01(float x);
// About round(255 x) within 0..1, computed exactly as
// floor(256 x (x x 0.9961 + 1.0019529 - 1)) in single precision.
uint8_t PWFloatToByte(float x);

void PWHSVToRGB(float h, float s, float v, float rgb[3]);
void PWHSLToRGB(float h, float s, float l, float rgb[3]);
void PWRGBToHSV(float r, float g, float b, float hsv[3]);
void PWRGBToHSL(float r, float g, float b, float hsl[3]);

// Packed forms; every component goes through PWFloatToByte.
uint32_t PWHSVToRGB24(float h, float s, float v);  // 0x00RRGGBB
PWColor32 PWHSVToColor32(float h, float s, float v, float alpha = 1.0f);
PWColor32 PWHSLToColor32(float h, float s, float l, float alpha = 1.0f);
uint32_t PWHSVToARGB(float h, float s, float v, float alpha = 1.0f);
uint32_t PWHSLToARGB(float h, float s, float l, float alpha = 1.0f);
PWColor32 PWRGBToColor32(float r, float g, float b, float alpha = 1.0f);
uint32_t PWRGBToARGB(float r, float g, float b, float alpha = 1.0f);

// Pixel formats: 2 and 4 keep the A,R,G,B word, 3 reverses its bytes, any
// other exchanges red and blue.
uint32_t PWPixelOrder(uint32_t argb, int32_t format);
// The byte positions (0 = lowest) of blue, green, red and alpha in a format's word.
void PWPixelByteOrder(int32_t format, uint8_t out[4]);
PWColor PWColorFromPixel(uint32_t pixel, int32_t format);
// A colour as a point of the HSV cone: (cos 2 pi h x s v, sin 2 pi h x s v, luma x v).
void PWColorToConePoint(uint32_t rgb24, float out[3]);

// 256 A,R,G,B entries and a change stamp. Copies between pixel maps are
// skipped when the stamps agree, so whoever changes the entries takes a new
// stamp. Stamp 1 is the grey ramp.
struct PWPalette {
    uint32_t entries[256];
    uint32_t stamp;

    void SetGrey();
};
static_assert(sizeof(PWPalette) == 257 * 4, "palette block is 257 words");

enum { kPWGreyPaletteStamp = 1, kPWFirstPaletteStamp = 16 };

// The grey ramp, for 8-bit pixel maps without a palette.
extern const PWPalette PWDefaultPalette;

// Never below 16.
uint32_t PWNewPaletteStamp();
// Each byte (first x wa + second x wb) >> 8, saturated at 255, the weights
// through PWFloatToByte; out (which may be an input) gets a new stamp.
void PWBlendPalettes(const PWPalette *first, float a, const PWPalette *second, float b, PWPalette *out);
