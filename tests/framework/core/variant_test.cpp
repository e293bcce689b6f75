/*
 * These tests pin down how PWVariant keeps and converts its integer, float, text and bool forms.
 * Each setter or Make call is checked by the exact value of Flags(), by the text that ToString
 * gives, and by the ToInt64 and ToFloat reads. They also check which calls share a string buffer
 * and which copy it, and how floats outside the integer range are clamped.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <string>

#include "framework/core/PWVariant.h"

namespace {

// Copies exactly Length() bytes from the buffer, so the result does not depend on a terminating
// NUL.
std::string Text(const PWVariant &v)
{
    PWString s;
    v.ToString(&s);
    return std::string(s.Text(), (size_t)s.Length());
}

TEST(Variant, FreshVariantIsAnEmptyText)
{
    PWVariant v;
    EXPECT_EQ(4, v.Flags());
    EXPECT_EQ("", Text(v));
    EXPECT_EQ(0, v.ToInt64());
    EXPECT_EQ(0.0, v.ToFloat());
    EXPECT_FALSE(v.IsString());
    EXPECT_FALSE(v.IsInt());
}

TEST(Variant, SettersLeaveTheirFlagsAndForms)
{
    PWVariant v;
    v.SetInt64(-1234567890123LL);
    EXPECT_EQ(261, v.Flags());
    EXPECT_TRUE(v.IsInt());
    EXPECT_EQ("-1234567890123", Text(v));
    EXPECT_EQ(-1234567890123.0, v.ToFloat());

    v.SetFloat(2.5);
    EXPECT_EQ(518, v.Flags());
    EXPECT_EQ(2, v.ToInt64());
    EXPECT_EQ("2.5", Text(v));
    v.SetFloat(-2.75);
    EXPECT_EQ(-2, v.ToInt64());  // towards zero

    v.SetText("0x10");
    EXPECT_EQ(1028, v.Flags());
    EXPECT_TRUE(v.IsString());
    // The same "0x10" text reads as 16 through ToInt64 but as 0.0 through ToFloat, so the two
    // readers parse a hex prefix differently.
    EXPECT_EQ(16, v.ToInt64());
    EXPECT_EQ(0.0, v.ToFloat());

    // Bool: the text is emptied and not valid, so the integer is written.
    v.SetBool(-1);
    EXPECT_EQ(2057, v.Flags());
    EXPECT_EQ(-1, v.ToInt64());
    EXPECT_EQ("-1", Text(v));
    EXPECT_EQ(-1.0, v.ToFloat());
    // The test expects ToString to accept a null output and return without failing.
    v.ToString(nullptr);
}

TEST(Variant, SetStringSharesAndSetTextCopies)
{
    PWString s("hello");
    PWVariant v;
    v.SetString(s);
    PWString out;
    v.ToString(&out);
    // SetString keeps the caller's buffer: the string read back shares it with s.
    EXPECT_TRUE(out.SharesBufferWith(s));
    char buf[] = "abcdef";
    v.SetText(buf, 3);
    // The change to buf comes after SetText, and the text stays "abc", so SetText took its own
    // copy of the 3 bytes.
    buf[0] = 'X';
    EXPECT_EQ("abc", Text(v));
}

TEST(Variant, MakeConverts)
{
    PWVariant v;
    v.SetText("1.25");
    v.MakeFloat();
    EXPECT_EQ(518, v.Flags());
    EXPECT_EQ(1.25, v.ToFloat());
    EXPECT_EQ("1.25", Text(v));

    // MakeInt truncates 1.25 to 1 and writes the text again as "1".
    v.MakeInt();
    EXPECT_EQ(261, v.Flags());
    EXPECT_EQ(1, v.ToInt64());
    EXPECT_EQ("1", Text(v));

    // Already an integer: nothing changes, not even a hand-made text.
    PWVariant w;
    w.SetInt64(7);
    PWVariant copy(w);
    copy.MakeInt();
    EXPECT_EQ(261, copy.Flags());
    EXPECT_EQ("7", Text(copy));

    w.MakeString();
    EXPECT_EQ(1028, w.Flags());
    EXPECT_EQ("7", Text(w));
    EXPECT_EQ(7, w.ToInt64());  // from the text now

    PWVariant b;
    b.SetBool(1);
    b.MakeString();
    EXPECT_EQ(1028, b.Flags());
    EXPECT_EQ("1", Text(b));

    PWVariant f;
    // A bool set to 3 keeps the 3, so MakeFloat gives 3.0 rather than 1.0.
    f.SetBool(3);
    f.MakeFloat();
    EXPECT_EQ(518, f.Flags());
    EXPECT_EQ(3.0, f.ToFloat());
}

TEST(Variant, CopyKeepsFlagsNumbersAndSharedText)
{
    PWVariant v;
    v.SetFloat(0.125);
    PWVariant c(v);
    EXPECT_EQ(v.Flags(), c.Flags());
    EXPECT_EQ(0.125, c.ToFloat());
    PWString a, b;
    v.ToString(&a);
    c.ToString(&b);
    // A copied variant shares its text buffer with the original instead of duplicating it.
    EXPECT_TRUE(a.SharesBufferWith(b));
    PWVariant d;
    d = v;
    EXPECT_EQ(518, d.Flags());
    EXPECT_EQ("0.125", Text(d));
}

TEST(Variant, OutOfRangeFloatsSaturate)
{
    PWVariant v;
    v.SetFloat(1e300);
    // ToInt64 clamps out-of-range floats to the int64 limits and turns NaN into 0.
    EXPECT_EQ(INT64_MAX, v.ToInt64());
    v.SetFloat(-1e300);
    EXPECT_EQ(INT64_MIN, v.ToInt64());
    v.SetFloat(NAN);
    EXPECT_EQ(0, v.ToInt64());
    // PWTruncateToInt32 clamps in the same way at the int32 limits, and truncates -7.9 towards
    // zero to -7.
    EXPECT_EQ(INT32_MAX, PWTruncateToInt32(3e9));
    EXPECT_EQ(INT32_MIN, PWTruncateToInt32(-3e9));
    EXPECT_EQ(-7, PWTruncateToInt32(-7.9));
}

}  // namespace
