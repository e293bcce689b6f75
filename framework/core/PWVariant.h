// PWVariant: one value readable as a 64-bit integer, a double or text. The
// forms computed so far are kept in step and the flags remember which are
// valid and which type the value was set with.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"

// A double truncated towards zero, saturated at the type's limits (NaN: 0),
// so that no conversion of an outside value is undefined.
int64_t PWTruncateToInt64(double value);
int32_t PWTruncateToInt32(double value);

class PWVariant : public PWObject {
public:
    enum {
        kIntValid = 0x1,
        kFloatValid = 0x2,
        kTextValid = 0x4,
        kBoolValid = 0x8,
        kDeclaredInt = 0x100,
        kDeclaredFloat = 0x200,
        kDeclaredString = 0x400,
        kDeclaredBool = 0x800,
        // What each setter leaves.
        kIntFlags = kDeclaredInt | kIntValid | kTextValid,         // 261
        kFloatFlags = kDeclaredFloat | kFloatValid | kTextValid,   // 518
        kStringFlags = kDeclaredString | kTextValid,               // 1028
        kBoolFlags = kDeclaredBool | kBoolValid | kIntValid,       // 2057
    };

    PWVariant();
    PWVariant(const PWVariant &other);
    PWVariant &operator=(const PWVariant &other);
    ~PWVariant() override;

    int32_t Flags() const { return fFlags; }

    void SetInt64(int64_t value);
    void SetBool(int32_t value);
    void SetFloat(double value);
    void SetString(const PWString &text);
    void SetText(const char *text, int length = -1);

    int64_t ToInt64() const;
    double ToFloat() const;
    // Nothing happens for a null out string.
    void ToString(PWString *out) const;

    // Each converts unless the value is already declared of that type.
    void MakeInt();
    void MakeFloat();
    void MakeString();

    bool IsString() const { return (fFlags & kDeclaredString) != 0; }
    bool IsInt() const { return (fFlags & kDeclaredInt) != 0; }

private:
    int32_t fFlags;
    int64_t fInt;
    double fFloat;
    PWString fText;
};
