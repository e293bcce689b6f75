/*
 * Keeps named script variables whose new settings fade in over time. Each set call appends a
 * version with a serial-numbered internal name to that name's list. The expression context
 * fContext holds the internal names, and for expression and value sets also the plain name with
 * the latest definition. Readers evaluate the versions from oldest to newest, blending each newer
 * one in by a weight that rises from 0 to 1 across its fade. The oldest is dropped once its
 * successor has fully faded in. Time moves through AdvanceTime, which also sets t.
 */
#include "script/PWExprVariables.h"

#include <initializer_list>
#include <new>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWRandom.h"
#include "script/PWScriptMessages.h"

namespace {

// Joins a name and a version serial: version 3 of hue is held as hue___$3.
const char kVersionMark[] = "___$";
const char kRGBComponents[] = "rgb";
const char kHSLComponents[] = "hsl";

PWExprVersion *VersionAt(const PWOwningPtrArray *versions, int32_t position)
{
    return static_cast<PWExprVersion *>(versions->Get(position));
}

PWString ComponentName(const PWString &name, char component)
{
    PWString out(name);
    out.AppendChar(component);
    return out;
}

}  // namespace

PWExprVariables::PWExprVariables() : fSink(nullptr), fVersions(true), fTime(0.0)
{
    PWRandom random;
    fRandomState = random.Seed();
    SetXRange(1.0f);
    // _y is a -1..1 ramp transposed into a column, while _x is the row that SetXRange sets.
    PWScriptValue y;
    y.SetLinear(kPWExprRampLength, 'f', -1.0, 1.0);
    y.Transpose();
    fContext.SetValue("_y", y);
    fContext.SetFloat("t", 0.0);
}

PWExprVariables::~PWExprVariables() { fVersions.RemoveAll(); }

void PWExprVariables::SetXRange(float a)
{
    PWScriptValue x;
    x.SetLinear(kPWExprRampLength, 'f', -a, a);
    fContext.SetValue("_x", x);
}

void PWExprVariables::AdvanceTime(double seconds)
{
    // Fades and weights are measured against fTime; t in the context is updated with each advance.
    fTime += seconds;
    fContext.SetFloat("t", fTime);
}

// ---- versions ----

PWOwningPtrArray *PWExprVariables::Versions(const char *name, bool create)
{
    void *found = nullptr;
    if (fVersions.GetByName(name, -1, nullptr, &found))
        return static_cast<PWOwningPtrArray *>(found);
    if (!create)
        return nullptr;
    // Allocation failure returns null, which each setter turns into a return of 0.
    PWOwningPtrArray *versions = new (std::nothrow) PWOwningPtrArray();
    if (versions)
        fVersions.PutByName(name, -1, nullptr, versions, true);
    return versions;
}

PWExprVersion *PWExprVariables::NewVersion(const char *name, double fade)
{
    PWOwningPtrArray *versions = Versions(name, true);
    if (!versions)
        return nullptr;
    // A newest version still fading when the new one is done would never be
    // seen: it goes.
    while (versions->Count() > 0) {
        // Positions are 1-based: Count() is the newest, 1 the oldest. Example: a newest version
        // started at 10 with fade 5 ends at 15; setting one at 12 with fade 1 ends at 13, so the
        // old newest is removed first.
        PWExprVersion *newest = VersionAt(versions, versions->Count());
        if (newest->start + newest->fade < fTime + fade)
            break;
        RemoveScriptNames(*newest);
        versions->RemoveLast();
    }
    PWExprVersion *version = new (std::nothrow) PWExprVersion();
    if (!version)
        return nullptr;
    // The serial follows the surviving newest, so a removed version's serial can be reused; its
    // names were removed with it.
    version->serial = versions->Count() > 0 ? VersionAt(versions, versions->Count())->serial + 1 : 0;
    version->internalName = name;
    version->internalName.Append(kVersionMark);
    version->internalName.AppendInt64(version->serial);
    version->start = fTime;
    version->fade = fade;
    versions->Add(version);
    return version;
}

void PWExprVariables::RemoveScriptNames(const PWExprVersion &version)
{
    const PWString &name = version.internalName;
    fContext.RemoveExpression(name.Text(), true, name.Length());
    // All six component names are removed, whatever kind the version was.
    for (const char *components : {kRGBComponents, kHSLComponents}) {
        for (int k = 0; k < 3; ++k) {
            const PWString component = ComponentName(name, components[k]);
            fContext.RemoveExpression(component.Text(), true, component.Length());
        }
    }
}

void PWExprVariables::Collapse(PWOwningPtrArray *versions)
{
    if (versions->Count() < 2)
        return;
    // At most one version goes per call: with versions A, B, C and B fully faded in, A is dropped
    // and C keeps blending over B.
    const PWExprVersion *second = VersionAt(versions, 2);
    if (second->start + second->fade >= fTime)
        return;
    RemoveScriptNames(*VersionAt(versions, 1));
    versions->RemoveAt(1);
}

float PWExprVariables::Weight(const PWExprVersion &version) const
{
    // A zero fade takes full weight at once; otherwise the weight grows linearly. A 4 s fade
    // started at 10 gives 0.5 at time 12 and stays 1 from 14 on.
    if (version.fade <= 0.0)
        return 1.0f;
    const double w = (fTime - version.start) / version.fade;
    return (float)(w > 1.0 ? 1.0 : w);
}

// ---- definitions ----

void PWExprVariables::CompileAndEvaluate(const PWString &name, const char *text, PWScriptMessageList *messages,
                                         const char *reportName)
{
    PWScriptMessageList local;
    fContext.CompileExpression(name.Text(), name.Length(), &local, text);
    fContext.Evaluate(name.Text(), name.Length());
    // The sink gets the report under the name the caller used, not the internal one.
    if (fSink)
        PWScriptSummary(&local, reportName, fSink);
    messages->Append(&local, false);
}

int32_t PWExprVariables::SetExpression(const char *name, const char *text, float fade)
{
    PWScriptMessageList messages;
    const PWExprVersion *version = NewVersion(name, fade);
    if (!version)
        return 0;
    // The plain name is compiled too, so it holds the latest definition without blending; errors
    // from both compilations are counted.
    CompileAndEvaluate(version->internalName, text, &messages, name);
    CompileAndEvaluate(PWString(name), text, &messages, name);
    return messages.ErrorCount();
}

int32_t PWExprVariables::SetValue(const char *name, float value, float fade)
{
    const PWExprVersion *version = NewVersion(name, fade);
    if (!version)
        return 0;
    for (const PWString &target : {version->internalName, PWString(name)}) {
        // The expression is removed first so that a later evaluation does not replace the scalar.
        fContext.RemoveExpression(target.Text(), true, target.Length());
        fContext.FindOrCreateVariable(target, true)->SetFloatScalar(value);
    }
    return 0;
}

int32_t PWExprVariables::SetRandom(const char *name, float low, float high)
{
    fRandomState = PWRandomStep(fRandomState);
    // The shifted state over 65535 gives 0..1: a shifted value of 32768 gives about 0.5, so low 10
    // and high 20 give about 15. The value takes effect with no fade.
    const float unit = (float)(fRandomState >> 16) / 65535.0f;
    return SetValue(name, low + (high - low) * unit, 0.0f);
}

int32_t PWExprVariables::SetColourValues(const char *name, float a, float b, float c, bool hsl, float fade)
{
    PWExprVersion *version = NewVersion(name, fade);
    if (!version)
        return 0;
    version->hsl = hsl ? 1 : 0;
    // The hsl flag tells VersionColour which suffixes to read and whether to convert to RGB.
    const char *components = hsl ? kHSLComponents : kRGBComponents;
    const float values[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        const PWString component = ComponentName(version->internalName, components[k]);
        fContext.RemoveExpression(component.Text(), true, component.Length());
        fContext.FindOrCreateVariable(component, true)->SetFloatScalar(values[k]);
    }
    return 0;
}

int32_t PWExprVariables::SetColourExpressions(const char *name, const char *a, const char *b, const char *c, bool hsl,
                                              float fade)
{
    PWExprVersion *version = NewVersion(name, fade);
    if (!version)
        return 0;
    version->hsl = hsl ? 1 : 0;
    const char *components = hsl ? kHSLComponents : kRGBComponents;
    const char *texts[3] = {a, b, c};
    PWScriptMessageList messages;
    for (int k = 0; k < 3; ++k) {
        const PWString component = ComponentName(version->internalName, components[k]);
        fContext.RemoveExpression(component.Text(), true, component.Length());
        CompileAndEvaluate(component, texts[k], &messages, name);
    }
    return messages.ErrorCount();
}

// ---- reading ----

const PWScriptValue *PWExprVariables::GetValue(const char *name)
{
    PWOwningPtrArray *versions = Versions(name, false);
    if (!versions || versions->Count() == 0) {
        // Reading an unknown name defines it as 0 with one version, so later reads and
        // VersionCount find it.
        SetExpression(name, "0", 0.0f);
        versions = Versions(name, false);
        if (!versions || versions->Count() == 0) {
            fResult.SetFloatScalar(0.0);
            return &fResult;
        }
    }
    Collapse(versions);
    PWScriptValue zero;
    zero.SetFloatScalar(0.0);
    // Example: an old version at 2 and a newer one at 6 with weight 0.25 give 2 * 0.75 + 6 * 0.25
    // = 3; a third version mixes again over that result.
    for (int32_t i = 1; i <= versions->Count(); ++i) {
        const PWString &internal = VersionAt(versions, i)->internalName;
        fContext.Evaluate(internal.Text(), internal.Length());
        const PWScriptValue *value = fContext.FindOrCreateVariable(internal, false);
        if (!value)
            value = &zero;
        if (i == 1) {
            fResult.Assign(*value);
            continue;
        }
        const float w = Weight(*VersionAt(versions, i));
        PWScriptValue mixed;
        mixed.Mix(fResult, 1.0f - w, *value, w);
        fResult.Assign(mixed);
    }
    // The result lives in fResult and is overwritten by the next GetValue.
    return &fResult;
}

float PWExprVariables::GetClamped(const char *name, float low, float high)
{
    const float x = (float)GetValue(name)->GetElement(0, 0);
    if (x > high)
        return high;
    // A NaN (sqrt(-1)) would pass both tests: it reads as low.
    if (!(x >= low))
        return low;
    return x;
}

void PWExprVariables::VersionColour(const PWExprVersion &version, float rgb[3])
{
    const char *components = version.hsl ? kHSLComponents : kRGBComponents;
    float c[3];
    for (int k = 0; k < 3; ++k) {
        const PWString component = ComponentName(version.internalName, components[k]);
        fContext.Evaluate(component.Text(), component.Length());
        c[k] = (float)fContext.GetFloat(component.Text(), component.Length());
    }
    if (version.hsl) {
        PWHSLToRGB(c[0], c[1], c[2], rgb);
    } else {
        for (int k = 0; k < 3; ++k)
            rgb[k] = c[k];
    }
}

void PWExprVariables::GetColour(const char *name, PWColor *out)
{
    out->alpha = 1.0f;
    out->model = kPWColorRGB;
    out->c[0] = out->c[1] = out->c[2] = 0.0f;
    // Unlike GetValue, an unknown name is not created; it reads as opaque black.
    PWOwningPtrArray *versions = Versions(name, false);
    if (!versions || versions->Count() == 0)
        return;
    Collapse(versions);
    VersionColour(*VersionAt(versions, 1), out->c);
    for (int32_t i = 2; i <= versions->Count(); ++i) {
        float rgb[3];
        VersionColour(*VersionAt(versions, i), rgb);
        const float w = Weight(*VersionAt(versions, i));
        for (int k = 0; k < 3; ++k)
            out->c[k] = out->c[k] * (1.0f - w) + rgb[k] * w;
    }
}

int32_t PWExprVariables::VersionCount(const char *name)
{
    PWOwningPtrArray *versions = Versions(name, false);
    if (!versions || versions->Count() == 0) {
        // A missing name is created as 0, so the count is at least 1 unless allocation failed.
        SetExpression(name, "0", 0.0f);
        versions = Versions(name, false);
    }
    return versions ? versions->Count() : 0;
}

bool PWExprVariables::ChangedNow(const char *name)
{
    const PWOwningPtrArray *versions = Versions(name, false);
    // True only when the newest version started exactly at the current fTime, as for a version set
    // since time last moved.
    return versions && versions->Count() > 0 && VersionAt(versions, versions->Count())->start == fTime;
}
