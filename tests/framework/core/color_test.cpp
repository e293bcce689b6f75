/*
 * Exercises the colour helpers one function at a time with fixed inputs and hand-worked results.
 * The areas covered are float-to-byte rounding, the RGB, HSV and HSL conversions including hue
 * wrap, PWColor model conversion and blending, luminance, packed pixel words and their byte
 * orders, the cone-point mapping, and palettes with their stamps and blending. The only state the
 * tests share is the palette stamp counter, and the checks on it only assume that freshly issued
 * stamps are 16 or more and consecutive.
 */
#include <math.h>

#include <gtest/gtest.h>

#include "framework/core/PWColor.h"

TEST(PWFloatToByte, EdgesAndTheByteGrid)
{
    struct Case { float x; int byte; };
    // Out-of-range input clamps: NaN and anything below 0 give 0, and anything above 1 gives 255.
    // For 0.5, 0.5 x 255 = 127.5 gives 128, so halves round up.
    const Case kCases[] = {
        {0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {-0.001f, 0}, {-5.0f, 0}, {1.004f, 255}, {1e9f, 255},
        {NAN, 0}, {INFINITY, 255}, {-INFINITY, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(PWFloatToByte(c.x), c.byte);
    }
    // k / 255 comes back as k: the rule rounds to nearest.
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(PWFloatToByte(k / 255.0f), k) << k;
}

TEST(PWColorModels, NamedConversions)
{
    float out[3];
    PWRGBToHSV(0, 0, 1, out);
    // Pure blue sits two thirds of the way round the hue circle.
    EXPECT_FLOAT_EQ(out[0], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    PWRGBToHSV(0.4f, 0.4f, 0.4f, out);
    // For a grey, hue and saturation come back exactly 0 and value equals the shared component.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 0.4f);
    PWHSVToRGB(2.0f / 3.0f, 1, 1, out);
    EXPECT_NEAR(out[0], 0, 1e-6);
    EXPECT_NEAR(out[1], 0, 1e-6);
    EXPECT_NEAR(out[2], 1, 1e-6);

    float hsl[3];
    PWRGBToHSL(1, 0.5f, 0.5f, hsl);
    // Converting RGB to HSL and back must return the input within float noise.
    PWHSLToRGB(hsl[0], hsl[1], hsl[2], out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    EXPECT_NEAR(out[1], 0.5f, 1e-6);
    EXPECT_NEAR(out[2], 0.5f, 1e-6);
}

TEST(PWColorModels, HueAtTheEndOfTheCircleStaysOnIt)
{
    // h - floor(h) rounds to 1 for a tiny negative hue; that is red, not a seventh sector.
    for (float h : {-1e-9f, 1.0f, -1.0f, 7.0f, NAN, INFINITY}) {
        SCOPED_TRACE(h);
        float rgb[3];
        // Hues 1, -1 and 7 wrap to 0, and the test expects NaN and infinity to land on red as
        // well.
        PWHSVToRGB(h, 1, 1, rgb);
        EXPECT_FLOAT_EQ(rgb[0], 1.0f);
        EXPECT_FLOAT_EQ(rgb[1] + rgb[2], 0.0f);
        PWHSLToRGB(h, 1, 0.5f, rgb);
        EXPECT_FLOAT_EQ(rgb[0], 1.0f);
        EXPECT_FLOAT_EQ(rgb[1] + rgb[2], 0.0f);
    }
}

TEST(PWColor, ConvertBetweenModels)
{
    const PWColor bgr = {{0.1f, 0.2f, 0.9f}, 0.5f, kPWColorBGR};
    // The output is prefilled with -1 so that each field the conversion writes shows up. BGR to
    // RGB swaps c[0] and c[2] and copies alpha.
    PWColor out = {{-1, -1, -1}, -1, 0};
    PWColor::ConvertTo(&out, bgr, kPWColorRGB);
    EXPECT_EQ(out.model, kPWColorRGB);
    EXPECT_EQ(out.c[0], 0.9f);
    EXPECT_EQ(out.c[2], 0.1f);
    EXPECT_EQ(out.alpha, 0.5f);

    PWColor hsv, back;
    PWColor::ConvertTo(&hsv, out, kPWColorHSV);
    EXPECT_EQ(hsv.model, kPWColorHSV);
    PWColor::ConvertTo(&back, hsv, kPWColorRGB);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back.c[i], out.c[i], 1e-6);

    // Pairs no caller converts set only alpha and leave the model alone.
    PWColor untouched = {{7, 7, 7}, 0, 0};
    PWColor::ConvertTo(&untouched, hsv, kPWColorHSL);
    EXPECT_EQ(untouched.c[0], 7.0f);
    EXPECT_EQ(untouched.alpha, 0.5f);
    EXPECT_EQ(untouched.model, 0);
    PWColor::ConvertTo(&untouched, out, kPWColorBGR);
    EXPECT_EQ(untouched.c[1], 7.0f);
    EXPECT_EQ(untouched.model, 0);

    // In place.
    PWColor same = bgr;
    // Source and destination are the same object here, so the swap must not read a component it
    // has already overwritten.
    PWColor::ToRGB(same, &same);
    EXPECT_EQ(same.c[0], 0.9f);
    EXPECT_EQ(same.c[2], 0.1f);
}

TEST(PWColor, BlendLuminanceAndBytes)
{
    const PWColor white = {{1, 1, 1}, 1, kPWColorRGB};
    const PWColor black = {{0, 0, 0}, 0, kPWColorHSV};
    PWColor mixed;
    // t weights the first colour: 1 x 0.25 + 0 x 0.75 = 0.25. The result is RGB even though black
    // is given as HSV.
    PWColor::Blend(white, black, 0.25f, &mixed);
    EXPECT_EQ(mixed.model, kPWColorRGB);
    EXPECT_FLOAT_EQ(mixed.c[1], 0.25f);
    EXPECT_FLOAT_EQ(mixed.alpha, 0.25f);
    PWColor::Blend(white, black, 3.0f, &mixed);  // t clamped
    EXPECT_FLOAT_EQ(mixed.c[0], 1.0f);
    PWColor32 px;
    // t = -1 clamps to 0, giving pure black with alpha 0, so the packed word is all zero.
    PWColor::Blend(white, black, -1.0f, &px);
    EXPECT_EQ(px.Word(), 0x00000000u);

    EXPECT_NEAR(PWColor::Luminance(white), 1.0f, 1e-6);
    const PWColor red = {{0, 1, 0.5f}, 1, kPWColorHSL};
    EXPECT_NEAR(PWColor::Luminance(red), 0.2125f, 1e-6);
    // HSL (0, 1, 0.5) is pure red, packed opaque as 0xFFFF0000.
    PWColor::ToPixelBytes(red, &px);
    EXPECT_EQ(px.Word(), 0xFFFF0000u);
    // The format codes order bytes as in the PWPixelOrder test below: 2 gives ARGB, 3 reverses the
    // word, and 0 swaps red and blue under alpha.
    EXPECT_EQ(PWColor::ToPixel(red, 2), 0xFFFF0000u);
    EXPECT_EQ(PWColor::ToPixel(red, 3), 0x0000FFFFu);
    EXPECT_EQ(PWColor::ToPixel(red, 0), 0xFF0000FFu);
    uint8_t hslBytes[4];
    const PWColor rgb = {{0, 1, 0}, 0.5f, kPWColorRGB};
    // Green has hue 1/3, and 255 / 3 = 85. Lightness 0.5 and alpha 0.5 both round up to 128.
    PWColor::ToHSLBytes(rgb, hslBytes);
    EXPECT_EQ(hslBytes[0], 85);  // a third of the circle
    EXPECT_EQ(hslBytes[1], 255);
    EXPECT_EQ(hslBytes[2], 128);
    EXPECT_EQ(hslBytes[3], 128);
}

TEST(PWColor, PackedForms)
{
    EXPECT_EQ(PWHSVToRGB24(0, 1, 1), 0x00FF0000u);
    // The alpha argument becomes the top byte, so 0 leaves it clear. PWHSLToARGB below, given no
    // alpha, writes 0xFF.
    EXPECT_EQ(PWHSVToARGB(1.0f / 3.0f, 1, 1, 0), 0x0000FF00u);
    EXPECT_EQ(PWHSLToARGB(2.0f / 3.0f, 1, 0.5f), 0xFF0000FFu);
    // Green 0.5 gives 127.5, which rounds to 0x80.
    EXPECT_EQ(PWRGBToARGB(1, 0.5f, 0), 0xFFFF8000u);
    const PWColor32 c = PWHSLToColor32(0, 0, 1, 0.5f);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.alpha, 128);
    PWColor32 w;
    w.SetWhite(0.0f);
    EXPECT_EQ(w.Word(), 0x00FFFFFFu);
    w.SetBlack(1.0f);
    EXPECT_EQ(w.Word(), 0xFF000000u);
    EXPECT_EQ(PWColor32::FromWord(0x80112233u).blue, 0x33);
}

TEST(PWPixelOrder, OrdersAgree)
{
    const uint32_t argb = 0x11223344u;  // a 0x11, r 0x22, g 0x33, b 0x44
    struct Case { int32_t format; uint32_t word; };
    // Formats 2 and 4 keep ARGB, 3 reverses all four bytes, and 0 and 7 keep alpha on top while
    // swapping red and blue.
    const Case kCases[] = {{2, 0x11223344u}, {4, 0x11223344u}, {3, 0x44332211u}, {0, 0x11443322u}, {7, 0x11443322u}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(PWPixelOrder(argb, c.format), c.word);
        // Reading the word back in the format's byte order gives the colour.
        const PWColor back = PWColorFromPixel(c.word, c.format);
        EXPECT_EQ(back.model, kPWColorRGB);
        EXPECT_FLOAT_EQ(back.alpha, 0x11 / 255.0f);
        EXPECT_FLOAT_EQ(back.c[0], 0x22 / 255.0f);
        EXPECT_FLOAT_EQ(back.c[1], 0x33 / 255.0f);
        EXPECT_FLOAT_EQ(back.c[2], 0x44 / 255.0f);
    }
}

TEST(PWColorToConePoint, RimAndAxis)
{
    float p[3];
    PWColorToConePoint(0xFF0000, p);
    // Red lies on the rim at angle 0, giving (1, 0).
    EXPECT_NEAR(p[0], 1.0f, 1e-6);
    EXPECT_NEAR(p[1], 0.0f, 1e-6);
    EXPECT_NEAR(p[2], 54 * 255 / 65536.0f, 1e-6);
    PWColorToConePoint(0x0000FF, p);  // blue: two thirds round
    EXPECT_NEAR(p[0], -0.5f, 1e-6);
    EXPECT_NEAR(p[1], -sqrtf(3) / 2, 1e-6);
    // White has no saturation, so it sits on the axis with x = 0, and its height is 255 x 256 /
    // 65536.
    PWColorToConePoint(0xFFFFFF, p);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_NEAR(p[2], 65280 / 65536.0f, 1e-6);
}

TEST(PWPalette, GreyRampAndStamps)
{
    // Entry i of the default palette is opaque grey with every channel equal to i. Both it and
    // SetGrey carry stamp 1.
    EXPECT_EQ(PWDefaultPalette.stamp, 1u);
    EXPECT_EQ(PWDefaultPalette.entries[0], 0xFF000000u);
    EXPECT_EQ(PWDefaultPalette.entries[0x80], 0xFF808080u);
    EXPECT_EQ(PWDefaultPalette.entries[255], 0xFFFFFFFFu);
    PWPalette p = {};
    p.SetGrey();
    EXPECT_EQ(p.stamp, 1u);
    EXPECT_EQ(p.entries[17], 0xFF111111u);

    // Fresh stamps count up by one from at least 16, so they differ from the grey ramp's stamp 1.
    const uint32_t a = PWNewPaletteStamp(), b = PWNewPaletteStamp();
    EXPECT_GE(a, 16u);
    EXPECT_EQ(b, a + 1);
}

TEST(PWBlendPalettes, WeightsAndSaturation)
{
    PWPalette white, black, out;
    for (int i = 0; i < 256; ++i)
        white.entries[i] = 0xFFFFFFFFu, black.entries[i] = 0xFF000000u;
    white.stamp = black.stamp = 1;
    PWBlendPalettes(&white, 0.5f, &black, 0.5f, &out);
    EXPECT_EQ(out.entries[3], 0xFF7F7F7Fu);  // (255 x 128 + 0) >> 8 per byte; alpha (255 x 256) >> 8
    // A blended palette takes a fresh stamp.
    EXPECT_GE(out.stamp, 16u);
    // Weights beyond 1 in sum saturate each byte instead of carrying into the next.
    PWBlendPalettes(&white, 1.0f, &white, 1.0f, &out);
    EXPECT_EQ(out.entries[200], 0xFFFFFFFFu);
    // In place.
    PWBlendPalettes(&white, 0.0f, &out, 1.0f, &out);
    // Weight 1.0 becomes 255, and (255 x 255) >> 8 = 254 per byte, alpha included. The 0 weight
    // drops white entirely, and out is read and written in the same pass.
    EXPECT_EQ(out.entries[0], 0xFEFEFEFEu);
}
