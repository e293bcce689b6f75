/*
 * Keeps one value in up to three forms. Each setter replaces the flags with one combined mask and
 * refreshes the text. The readers take the integer, then the double, then parse the text, as the
 * valid bits allow. The Make calls convert through a reader and a setter.
 */
#include "framework/core/PWVariant.h"

#include "framework/core/PWTextHelpers.h"

int64_t PWTruncateToInt64(double value)
{
    if (!(value == value))
        return 0;
    // As a double this constant is 2^63, so >= catches every value too large for the cast, whose
    // result would otherwise be undefined.
    if (value >= 9223372036854775807.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return (int64_t)value;
}

int32_t PWTruncateToInt32(double value)
{
    const int64_t v = PWTruncateToInt64(value);
    // Narrowed after the 64-bit step: 3e9 gives 3000000000 and then INT32_MAX.
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

PWVariant::PWVariant() : fFlags(kTextValid), fInt(0), fFloat(0.0) {}

PWVariant::PWVariant(const PWVariant &other)
    : PWObject(), fFlags(other.fFlags), fInt(other.fInt), fFloat(other.fFloat), fText(other.fText)
{
}

PWVariant &PWVariant::operator=(const PWVariant &other)
{
    fFlags = other.fFlags;
    fInt = other.fInt;
    fFloat = other.fFloat;
    fText.Assign(other.fText);
    return *this;
}

PWVariant::~PWVariant() = default;

void PWVariant::SetInt64(int64_t value)
{
    fFlags = kIntFlags;
    fInt = value;
    fText.SetInt64(value);
}

// The bool mask has kIntValid but not kTextValid, so ToString writes the integer instead, e.g. 1
// gives "1".
void PWVariant::SetBool(int32_t value)
{
    fFlags = kBoolFlags;
    fInt = value;
    fText.Clear();
}

void PWVariant::SetFloat(double value)
{
    fFlags = kFloatFlags;
    fFloat = value;
    fText.SetFloat(value, 6);
}

void PWVariant::SetString(const PWString &text)
{
    // fInt and fFloat keep old values, but no valid bit covers them, so the readers parse the
    // text.
    fFlags = kStringFlags;
    fText.Assign(text);
}

void PWVariant::SetText(const char *text, int length)
{
    fFlags = kStringFlags;
    fText.Set(text, PWTextLength(text, length));
}

int64_t PWVariant::ToInt64() const
{
    if (fFlags & kIntValid)
        return fInt;
    if (fFlags & kFloatValid)
        return PWTruncateToInt64(fFloat);
    return PWTextToInt64(fText.Text(), fText.Length());
}

double PWVariant::ToFloat() const
{
    if (fFlags & kFloatValid)
        return fFloat;
    if (fFlags & kIntValid)
        return (double)fInt;
    return PWTextToDouble(fText.Text(), fText.Length());
}

void PWVariant::ToString(PWString *out) const
{
    if (!out)
        return;
    if (fFlags & kTextValid)
        out->Assign(fText);
    else if (fFlags & kIntValid)
        out->SetInt64(fInt);
    else if (fFlags & kFloatValid)
        out->SetFloat(fFloat, 6);
}

void PWVariant::MakeInt()
{
    if (!(fFlags & kDeclaredInt))
        SetInt64(ToInt64());
}

void PWVariant::MakeFloat()
{
    if (!(fFlags & kDeclaredFloat))
        SetFloat(ToFloat());
}

void PWVariant::MakeString()
{
    if (fFlags & kDeclaredString)
        return;
    ToString(&fText);
    fFlags = kStringFlags;
}
