// Palettes computed from formulas: three channel formulas (red, green, blue
// or hue, saturation, value) over the index ramp i in 0..1 and the time t,
// with temporaries evaluated once (A) or every frame (B, then C), and an
// optional index formula that reshapes the ramp. A plain list of 256 colours
// is accepted too. The fader cross-fades from one map to the next.
#pragma once

#include <stdint.h>

#include "framework/core/PWColor.h"
#include "framework/core/PWDictionary.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"
#include "script/PWExpressionTranslator.h"

class PWScriptMessageList;
class PWTimer;

constexpr int32_t kPWColorMapEntries = 256;

// The definition a fader falls back on when a load fails.
extern const char kPWDefaultColorMapSpec[];

// rnd( in the temporaries and channel formulas is noise over the 256 entries.
class PWColorMapTranslator : public PWExpressionTranslator {
public:
    PWColorMapTranslator() : PWExpressionTranslator(true) {}
    const char *NoiseText(uint32_t key) const override;
};

class PWExprColorMap {
public:
    PWExprColorMap();
    PWExprColorMap(const PWExprColorMap &) = delete;
    PWExprColorMap &operator=(const PWExprColorMap &) = delete;

    // A text without '=' is a colour list, otherwise a definition.
    PWErrorCode Load(const char *text, double time, PWScriptMessageList *messages);
    // Recomputes when needed.
    const PWPalette *Update(double time);

    // 256 entries interpolated through the index (the stamp word is the
    // neighbour of entry 255); the map becomes constant.
    void SetFromPalette(const PWPalette &block);
    // The 257 words as they are; the map becomes constant.
    void SetPaletteBlock(const PWPalette &block);
    void SetBlack();
    void Freeze();

    void SetIndexExpression(const char *text);
    // i reset to the ramp and evaluated (recompiled first when asked).
    const PWScriptValue *ReevaluateIndex(bool recompile);
    float GetCcal();

    bool IsValid() const { return fValid; }
    bool IsConstant() const { return fConstant; }
    bool IsTimeDependent() const { return fTimeDependent; }
    bool IsRGB() const { return fRGBMode; }
    const PWPalette &Palette() const { return fPalette; }
    PWExpressionTranslator &Translator() { return fTranslator; }

private:
    void Reset(double time);
    PWErrorCode LoadSpec(const char *text, double time, PWScriptMessageList *messages);
    PWErrorCode LoadColours(const char *text);
    void CompileIndex();
    void ComputeDependence();
    bool Mentions(uint32_t key, bool bDynamic, bool cDynamic) const;

    double fLastTime;
    bool fValid;
    bool fConstant;
    bool fIndexDynamic;
    bool fTimeDependent;
    PWPalette fPalette;
    PWDictionary fSpec;
    PWColorMapTranslator fTranslator;
    float fChannels[3][kPWColorMapEntries];
    PWString fIndexText;
    char fChannelKeys[3];
    bool fDirty;
    bool fRGBMode;
};

class PWExprColorMapFader {
public:
    PWExprColorMapFader();
    PWExprColorMapFader(const PWExprColorMapFader &) = delete;
    PWExprColorMapFader &operator=(const PWExprColorMapFader &) = delete;

    PWErrorCode Load(const PWTimer &clock, const char *text, float fade, PWScriptMessageList *messages);
    const PWPalette *Palette(const PWTimer &clock);
    void SetTransitionFunction(const char *text);
    void SetIndexExpression(const char *text);
    float GetCcal();

    bool IsFading() const { return fFade > 0.0f; }
    PWExprColorMap &Current() { return *fCurrent; }
    PWExprColorMap &Next() { return *fNext; }

private:
    void EndFade();

    PWExpressionTranslator fTransition;
    PWExprColorMap fMaps[2];
    PWExprColorMap *fCurrent;
    PWExprColorMap *fNext;
    float fFade;
    double fFadeEnd;
    PWPalette fBlended;
};
