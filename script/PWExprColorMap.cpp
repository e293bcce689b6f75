/*
 * Builds 256-entry palettes from a formula definition or from a list of colour triples, and
 * cross-fades between two such maps. Load parses a definition into fSpec, compiles it into
 * fTranslator and runs the A temporaries once. Update then re-evaluates the B and C temporaries,
 * the index and the three channel formulas, but only when the map is dirty, or time-dependent and
 * the time moved. SetFromPalette, SetPaletteBlock and Freeze make a map constant, and Update then
 * returns its palette untouched. The fader owns two maps, swaps them when a fade ends and blends
 * their palettes by the weight its transFcn gives.
 */
#include "script/PWExprColorMap.h"

#include <math.h>
#include <string.h>

#include "framework/core/PWTextReader.h"
#include "framework/core/PWTimer.h"
#include "script/PWScriptMessages.h"

// Hue comes from a single random temporary, saturation falls and value rises along the ramp;
// Vers=100 is the lowest version LoadSpec accepts.
const char kPWDefaultColorMapSpec[] = "A0=\"rnd(1)\" H=\"A0\" S=\"(1-i)^1.5\" V=\"i^.4\" Vers=100";

namespace {

constexpr float kDefaultCcal = 0.06f;
// Set by Freeze; in the fader's GetCcal the minimum is taken, so a constant map's ccal is far
// above any formula's.
constexpr float kFrozenCcal = 1e20f;
// In seconds: a shorter fade loads straight into the current map with no cross-fade.
constexpr float kShortestFade = 0.02f;

// The entries of a value: a row of at least 256 columns gives its first 256
// elements, anything smaller its first element to all. False when there is
// nothing to read.
bool ReadEntries(PWScriptValue *value, float out[kPWColorMapEntries])
{
    if (!value || value->columns <= 0 || value->rows <= 0)
        return false;
    int32_t columnStride = 0, rowStride = 0;
    const float *data = value->FloatData(&columnStride, &rowStride);
    if (!data)
        return false;
    if (value->columns >= kPWColorMapEntries && columnStride != 0) {
        for (int32_t k = 0; k < kPWColorMapEntries; ++k)
            out[k] = data[(ptrdiff_t)k * columnStride];
    } else {
        for (int32_t k = 0; k < kPWColorMapEntries; ++k)
            out[k] = data[0];
    }
    return true;
}

// Mixes two colour words byte channel by byte channel, with f out of 256 going to b. For a channel
// of 0 in a and 255 in b, f = 128 gives (0*128 + 255*128) >> 8 = 127. Alpha is forced opaque.
uint32_t Interpolate(uint32_t a, uint32_t b, uint32_t f)
{
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t x = ((a >> shift & 0xFF) * (256 - f) + (b >> shift & 0xFF) * f) >> 8;
        out |= (x > 255 ? 255 : x) << shift;
    }
    return out;
}

uint32_t ByteOf(int32_t x) { return (uint32_t)(x < 0 ? 0 : x > 255 ? 255 : x); }

}  // namespace

const char *PWColorMapTranslator::NoiseText(uint32_t key) const
{
    // Trailing decimal digits in the low bytes are dropped, so a numbered key such as 'B12' is
    // matched as 'B'. The B and C temporaries and the six channel letters get the noise text; A
    // temporaries and other keys get null.
    while (key && (key & 0xFF) >= '0' && (key & 0xFF) <= '9')
        key >>= 8;
    switch (key) {
    case 'B':
    case 'C':
    case 'G':
    case 'H':
    case 'R':
    case 'S':
    case 'V':
        return "cols(i)";
    default:
        return nullptr;
    }
}

// ---- the map ----

PWExprColorMap::PWExprColorMap()
    : fLastTime(0.0), fValid(false), fConstant(false), fIndexDynamic(false), fTimeDependent(false), fIndexText("i"),
      fDirty(false), fRGBMode(false)
{
    memset(&fPalette, 0, sizeof fPalette);
    memset(fChannels, 0, sizeof fChannels);
    fChannelKeys[0] = 'H';
    fChannelKeys[1] = 'S';
    fChannelKeys[2] = 'V';
    PWPalette black;
    memset(&black, 0, sizeof black);
    SetFromPalette(black);
}

void PWExprColorMap::CompileIndex()
{
    fTranslator.CompileExpression("i", -1, nullptr, fIndexText.Text(), fIndexText.Length());
}

const PWScriptValue *PWExprColorMap::ReevaluateIndex(bool recompile)
{
    if (recompile)
        CompileIndex();
    // The ramp is set first so the index formula always starts from 0..1 rather than from its own
    // previous result.
    PWScriptValue ramp;
    ramp.SetLinear(kPWColorMapEntries, 'f', 0.0, 1.0);
    fTranslator.SetValue("i", ramp);
    fTranslator.Evaluate("i");
    return fTranslator.FindOrCreateVariable("i", -1, false);
}

void PWExprColorMap::Reset(double time)
{
    fValid = false;
    fTranslator.Clear();
    fTranslator.SetFloat("t", time);
    ReevaluateIndex(true);
}

PWErrorCode PWExprColorMap::Load(const char *text, double time, PWScriptMessageList *messages)
{
    if (!text)
        text = "";
    // Any '=' selects the definition parser, so a colour list must contain none; the stamp is
    // renewed even when loading failed.
    const PWErrorCode result = strchr(text, '=') ? LoadSpec(text, time, messages) : LoadColours(text);
    fPalette.stamp = PWNewPaletteStamp();
    fLastTime = time;
    return result;
}

PWErrorCode PWExprColorMap::LoadSpec(const char *text, double time, PWScriptMessageList *messages)
{
    Reset(time);
    fSpec.RemoveAll();
    fSpec.ParseText(text);
    if (fSpec.GetInt('Vers') < 100)
        return kPWErrFailed;
    // RGB mode needs string formulas for all three of R, G and B; otherwise the H, S and V keys
    // are used.
    fRGBMode = fSpec.HasString('R') && fSpec.HasString('G') && fSpec.HasString('B');
    const char *keys = fRGBMode ? "RGB" : "HSV";
    memcpy(fChannelKeys, keys, 3);
    fTranslator.CompilePreset(fSpec, messages, nullptr);
    // A temporaries are evaluated only here; Update re-evaluates just B and C.
    fTranslator.EvaluateNumbered('A');
    if (!fTranslator.HasVariable("ccal"))
        fTranslator.SetFloat("ccal", kDefaultCcal);
    fDirty = true;
    fConstant = false;
    fValid = true;
    ComputeDependence();
    Update(time);
    return 0;
}

PWErrorCode PWExprColorMap::LoadColours(const char *text)
{
    PWTextReader reader;
    reader.SetText(PWString(text));
    PWPalette block;
    memset(&block, 0, sizeof block);
    int32_t last = -1;
    for (int32_t k = 0; k < kPWColorMapEntries; ++k) {
        const uint32_t red = ByteOf(reader.ReadInt());
        const uint32_t green = ByteOf(reader.ReadInt());
        const uint32_t blue = ByteOf(reader.ReadInt());
        block.entries[k] = 0xFF000000u | red << 16 | green << 8 | blue;
        last = k;
        if (reader.Status() != 0)
            break;
    }
    // Fewer than 256 triples before a failed status is rejected before SetFromPalette, so the map
    // keeps its previous state.
    if (last != kPWColorMapEntries - 1)
        return kPWErrFormatNotRecognized;
    // The stamp word is the neighbour of entry 255 when interpolating.
    block.stamp = block.entries[kPWColorMapEntries - 1];
    SetFromPalette(block);
    return fValid ? 0 : kPWErrFormatNotRecognized;
}

void PWExprColorMap::SetFromPalette(const PWPalette &block)
{
    // The block may be this map's own palette.
    uint32_t words[kPWColorMapEntries + 1];
    // The copy keeps every source word readable while the loop below overwrites fPalette.
    memcpy(words, &block, sizeof words);
    Reset(0.0);
    fValid = true;
    float index[kPWColorMapEntries];
    PWScriptValue *i = fTranslator.FindOrCreateVariable("i", -1, false);
    if (!ReadEntries(i, index))
        memset(index, 0, sizeof index);
    for (int32_t k = 0; k < kPWColorMapEntries; ++k) {
        float x = index[k];
        // A NaN or infinite index (sqrt(-1), 1/0) reads entry 0.
        if (!isfinite(x))
            x = 0.0f;
        // Example: x = 0.5 scales to 127.5, giving base 127 and f = 128, halfway between words 127
        // and 128. x = 1 gives base 255 and f = 0, which is why word 256, the stamp, must exist.
        x = (x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x) * 255.0f;
        const int32_t base = (int32_t)floorf(x);
        const uint32_t f = (uint32_t)lrintf((x - (float)base) * 256.0f);
        fPalette.entries[k] = Interpolate(words[base], words[base + 1], f);
    }
    Freeze();
}

void PWExprColorMap::SetPaletteBlock(const PWPalette &block)
{
    const PWPalette copy = block;
    Reset(0.0);
    fValid = true;
    fPalette = copy;
    Freeze();
}

void PWExprColorMap::SetBlack()
{
    PWPalette black;
    memset(&black, 0, sizeof black);
    SetFromPalette(black);
}

void PWExprColorMap::Freeze()
{
    fTranslator.RemoveExpression("ccal", false);
    fTranslator.SetFloat("ccal", kFrozenCcal);
    fDirty = false;
    fConstant = true;
    ComputeDependence();
}

void PWExprColorMap::SetIndexExpression(const char *text)
{
    // A null text restores the identity index i. Mentioning t or rnd in any case makes the index
    // re-evaluated in every Update that recomputes.
    fIndexText = text ? text : "i";
    fIndexDynamic = PWContainsIdentifierAnyCase(fIndexText.Text(), "t") ||
                    PWContainsIdentifierAnyCase(fIndexText.Text(), "rnd");
    ReevaluateIndex(true);
    // A constant map ignores fDirty in Update, so a new index changes its palette only after a
    // later load or SetFromPalette.
    fDirty = true;
    ComputeDependence();
}

float PWExprColorMap::GetCcal() { return (float)fTranslator.EvaluateFloat("ccal"); }

bool PWExprColorMap::Mentions(uint32_t key, bool bDynamic, bool cDynamic) const
{
    return PWExpressionTranslator::KeyContains(fSpec, key, "t") ||
           PWExpressionTranslator::KeyContains(fSpec, key, "rnd") ||
           (cDynamic && PWExpressionTranslator::KeyContains(fSpec, key, "c")) ||
           (bDynamic && PWExpressionTranslator::KeyContains(fSpec, key, "b"));
}

void PWExprColorMap::ComputeDependence()
{
    if (fConstant) {
        fTimeDependent = false;
        return;
    }
    // Dependence runs from B to C to the channels: when a B temporary mentions t, a C formula
    // mentioning b is dynamic too, and so is a channel formula mentioning c.
    const bool bDynamic = PWExpressionTranslator::NumberedKeysContain(fSpec, 'B', "t") ||
                          PWExpressionTranslator::NumberedKeysContain(fSpec, 'B', "rnd");
    const bool cDynamic = PWExpressionTranslator::NumberedKeysContain(fSpec, 'C', "t") ||
                          PWExpressionTranslator::NumberedKeysContain(fSpec, 'C', "rnd") ||
                          (bDynamic && PWExpressionTranslator::NumberedKeysContain(fSpec, 'C', "b"));
    bool dynamic = fIndexDynamic;
    for (char key : fChannelKeys)
        dynamic = dynamic || Mentions((uint32_t)(unsigned char)key, bDynamic, cDynamic);
    fTimeDependent = dynamic;
}

const PWPalette *PWExprColorMap::Update(double time)
{
    if (fConstant)
        return &fPalette;
    // A clean map recomputes only when it depends on time and the time moved, so a static
    // definition is computed once per load.
    if (!fDirty && (time == fLastTime || !fTimeDependent))
        return &fPalette;
    fTranslator.SetFloat("t", time);
    // B before C, because C formulas may read B temporaries.
    fTranslator.EvaluateNumbered('B');
    fTranslator.EvaluateNumbered('C');
    if (fIndexDynamic)
        ReevaluateIndex(false);
    for (int c = 0; c < 3; ++c) {
        // OR with 0x20 lowercases the ASCII key letter, so key 'H' names the variable h.
        const char name[2] = {(char)(fChannelKeys[c] | 0x20), 0};
        // A channel whose formula failed to compile keeps its previous values
        // (its variable was only set to 0); a numeric entry is read as it is.
        const uint32_t key = (uint32_t)(unsigned char)fChannelKeys[c];
        if (fTranslator.Evaluate(name) != 0 && (!fSpec.Has(key) || fSpec.HasString(key)))
            continue;
        ReadEntries(fTranslator.FindOrCreateVariable(name, 1, false), fChannels[c]);
    }
    for (int32_t k = 0; k < kPWColorMapEntries; ++k) {
        if (fRGBMode) {
            fPalette.entries[k] = 0xFF000000u | (uint32_t)PWFloatToByte(fChannels[0][k]) << 16 |
                                  (uint32_t)PWFloatToByte(fChannels[1][k]) << 8 | PWFloatToByte(fChannels[2][k]);
        } else {
            fPalette.entries[k] = 0xFF000000u | PWHSVToRGB24(fChannels[0][k], fChannels[1][k], fChannels[2][k]);
        }
    }
    fDirty = false;
    fPalette.stamp = PWNewPaletteStamp();
    fLastTime = time;
    return &fPalette;
}

// ---- the fader ----

PWExprColorMapFader::PWExprColorMapFader()
    : fTransition(true), fCurrent(&fMaps[0]), fNext(&fMaps[1]), fFade(0.0f), fFadeEnd(0.0)
{
    memset(&fBlended, 0, sizeof fBlended);
}

void PWExprColorMapFader::EndFade()
{
    fFade = 0.0f;
    PWExprColorMap *old = fCurrent;
    fCurrent = fNext;
    fNext = old;
}

const PWPalette *PWExprColorMapFader::Palette(const PWTimer &clock)
{
    const double now = clock.Seconds();
    if (fFade > 0.0f && now >= fFadeEnd)
        EndFade();
    const PWPalette *current = fCurrent->Update(now);
    if (fFade <= 0.0f)
        return current;
    // i runs from 1 when the fade starts to 0 at its end: with a 2 s fade, 0.5 s in it is 1.5 / 2
    // = 0.75.
    fTransition.SetFloat("i", (fFadeEnd - now) / fFade);
    // w weights the current palette. Without a transition function w is 0, so the next palette
    // shows at once; a NaN w also fails the test below and shows next.
    const float w = fTransition.HasExpression("transFcn") ? (float)fTransition.EvaluateFloat("transFcn") : 0.0f;
    const PWPalette *next = fNext->Update(now);
    // The blend scales by weight bytes over 256: at the ends it would dim
    // a full palette by one step, so those show the palette itself.
    if (!(w > 0.0f))
        return next;
    if (w >= 1.0f)
        return current;
    PWBlendPalettes(current, w, next, 1.0f - w, &fBlended);
    return &fBlended;
}

PWErrorCode PWExprColorMapFader::Load(const PWTimer &clock, const char *text, float fade,
                                      PWScriptMessageList *messages)
{
    const double now = clock.Seconds();
    // A very short fade, or a current map that never loaded, replaces the current map directly and
    // cancels any running fade without touching the next map.
    if (fade < kShortestFade || !fCurrent->IsValid()) {
        fFade = 0.0f;
        fFadeEnd = now;
        return fCurrent->Load(text, now, messages);
    }
    if (fFade > 0.0f && now >= fFadeEnd)
        EndFade();
    if (fFade > 0.0f) {
        // The running fade stops where it is.
        const PWPalette frozen = *Palette(clock);
        fCurrent->SetPaletteBlock(frozen);
    }
    PWErrorCode result = fNext->Load(text, now, messages);
    // On failure the next map gets the default definition so the fade still ends on a working map;
    // the load's error is still returned.
    if (result != 0)
        fNext->Load(kPWDefaultColorMapSpec, now, nullptr);
    fFade = fade;
    fFadeEnd = now + fade;
    return result;
}

void PWExprColorMapFader::SetTransitionFunction(const char *text)
{
    fTransition.CompileExpression("transFcn", -1, nullptr, text);
}

void PWExprColorMapFader::SetIndexExpression(const char *text)
{
    fMaps[0].SetIndexExpression(text);
    fMaps[1].SetIndexExpression(text);
}

float PWExprColorMapFader::GetCcal()
{
    float ccal = fCurrent->GetCcal();
    if (fFade > 0.0f) {
        const float next = fNext->GetCcal();
        ccal = next < ccal ? next : ccal;
        // During a fade the smaller ccal of the two maps applies, capped at fade / 160: a 2 s fade
        // allows at most 0.0125.
        ccal = fFade / 160.0f < ccal ? fFade / 160.0f : ccal;
    }
    return ccal;
}
