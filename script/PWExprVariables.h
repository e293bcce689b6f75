// Named values defined by numbers, formulas or colour components whose
// redefinition fades in over time instead of jumping: each definition is a
// new version of the name, and older versions keep being evaluated beneath
// it until its fade is over.
#pragma once

#include <stdint.h>

#include "framework/core/PWColor.h"
#include "framework/core/PWHashTable.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "script/PWScriptContext.h"

class PWTextSink;

// The values of the coordinate ramps _x and _y.
constexpr int32_t kPWExprRampLength = 128;

class PWExprVersion : public PWObject {
public:
    PWString internalName;  // the name, "___$" and the serial
    double start = 0.0;
    double fade = 0.0;
    int32_t serial = 0;
    uint8_t hsl = 0;  // colour components are h, s, l instead of r, g, b
};

class PWExprVariables : public PWObject {
public:
    PWExprVariables();
    PWExprVariables(const PWExprVariables &) = delete;
    PWExprVariables &operator=(const PWExprVariables &) = delete;
    ~PWExprVariables() override;

    // Compile summaries go to the sink (null: nowhere).
    void SetSink(PWTextSink *sink) { fSink = sink; }
    // _x runs from -a to a.
    void SetXRange(float a);
    void AdvanceTime(double seconds);
    double Time() const { return fTime; }

    // Definitions answer the number of compile errors.
    int32_t SetExpression(const char *name, const char *text, float fade);
    int32_t SetValue(const char *name, float value, float fade);
    // A value from low to high inclusive, at once.
    int32_t SetRandom(const char *name, float low, float high);
    int32_t SetColourValues(const char *name, float a, float b, float c, bool hsl, float fade);
    int32_t SetColourExpressions(const char *name, const char *a, const char *b, const char *c, bool hsl, float fade);

    // The blend of the name's versions (a name never defined becomes 0).
    const PWScriptValue *GetValue(const char *name);
    float GetClamped(const char *name, float low, float high);
    // RGB; black for a name never defined. Alpha 1.
    void GetColour(const char *name, PWColor *out);
    int32_t VersionCount(const char *name);
    // Whether the newest version was defined at the current time.
    bool ChangedNow(const char *name);

    PWScriptContext &Context() { return fContext; }

private:
    PWOwningPtrArray *Versions(const char *name, bool create);
    PWExprVersion *NewVersion(const char *name, double fade);
    void Collapse(PWOwningPtrArray *versions);
    void RemoveScriptNames(const PWExprVersion &version);
    // The weight of a later version now.
    float Weight(const PWExprVersion &version) const;
    void CompileAndEvaluate(const PWString &name, const char *text, PWScriptMessageList *messages,
                            const char *reportName);
    void VersionColour(const PWExprVersion &version, float rgb[3]);

    PWTextSink *fSink;
    PWScriptContext fContext;
    PWScriptValue fResult;
    PWHashTable fVersions;  // name -> PWOwningPtrArray of PWExprVersion, oldest first
    double fTime;
    uint32_t fRandomState;
};
