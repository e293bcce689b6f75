/*
 * Checks PWDictionary, a store keyed by 32-bit codes written as four-character constants, whose
 * entries each hold an integer, a float or a string. The tests set and replace entries, read every
 * kind as the others, pass values through PWVariant, build numbered keys, merge dictionaries, and
 * write and parse the name=value text form, including the static FindInText lookup. Each test
 * builds its own dictionaries, so no state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>

#include <string>

#include "framework/core/PWDictionary.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWStringWriter.h"
#include "framework/core/PWVariant.h"

namespace {

// Builds the string from the length rather than from a terminator, so comparisons see every byte,
// including zero bytes.
std::string Str(const PWString &s) { return std::string(s.Text(), (size_t)s.Length()); }

// With the default nullptr separator each item ends in CR LF, as the Gain test shows.
std::string Text(const PWDictionary &d, const char *separator = nullptr)
{
    PWString s;
    d.ToText(separator, &s);
    return Str(s);
}

TEST(Dictionary, SettersReplaceWhateverKindWasThere)
{
    PWDictionary d;
    d.SetString('Name', "first");
    const PWString *s = d.FindString('Name');
    ASSERT_NE(nullptr, s);
    d.SetString('Name', "second, longer", 6);
    // The same pointer before and after shows that a string set over a string rewrites that object
    // instead of replacing it.
    EXPECT_EQ(s, d.FindString('Name'));  // rewritten in place
    EXPECT_EQ("second", Str(*s));
    d.SetInt('Name', 5);  // the string goes (the leak checker watches)
    EXPECT_EQ(nullptr, d.FindString('Name'));
    EXPECT_EQ(kPWDictInt, d.KindOf('Name'));
    d.SetFloat('Name', 0.1);
    EXPECT_EQ(kPWDictFloat, d.KindOf('Name'));
    // The value is stored as a float, so it reads back as 0.1f widened to double, not as 0.1.
    EXPECT_EQ((double)0.1f, d.GetFloat('Name'));
    PWString shared("shared text");
    d.SetStringObject('Name', shared);
    EXPECT_TRUE(d.FindString('Name')->SharesBufferWith(shared));
    d.SetStringObject('Name', PWString("again"));
    EXPECT_EQ("again", Str(*d.FindString('Name')));
    // Even a null text creates a string entry, which counts toward Count().
    d.SetString('Nul ', nullptr);
    EXPECT_TRUE(d.HasString('Nul '));
    EXPECT_EQ(2, d.Count());
    d.Remove('Name');
    // Removing a key that is not there leaves the count unchanged.
    d.Remove('none');
    EXPECT_EQ(1, d.Count());
    d.RemoveAll();
    EXPECT_EQ(0, d.Count());
    EXPECT_EQ(0u, d.KindOf('Nul '));
}

TEST(Dictionary, ReadingConvertsBetweenKinds)
{
    PWDictionary d;
    d.SetInt('int ', -42);
    d.SetFloat('flt ', -2.75);
    d.SetFloat('big ', 1e20);
    d.SetString('str ', "0x10");
    d.SetString('dec ', "3.5");

    // Each key is read four ways. 1e20 is clamped to INT32_MAX as an integer, and its text shows
    // the float's exact whole digits. "0x10" reads as 16 through its hex prefix but as 0.0 as a
    // float. A missing key gives 0, empty text and false.
    const struct { uint32_t key; int32_t asInt; double asFloat; const char *asText; bool exists; } kCases[] = {
        {'int ', -42, -42.0, "-42", true},
        {'flt ', -2, -2.75, "-2.75", true},
        {'big ', 2147483647, (double)1e20f, "100000002004087734272", true},
        {'str ', 16, 0.0, "0x10", true},
        {'dec ', 3, 3.5, "3.5", true},
        {'none', 0, 0.0, "", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char *>(&c.key), 4));
        EXPECT_EQ(c.asInt, d.GetInt(c.key));
        EXPECT_EQ(c.asFloat, d.GetFloat(c.key));
        // Starting at 99 shows that LookupInt writes 0 even when the key is missing.
        int32_t value = 99;
        EXPECT_EQ(c.exists, d.LookupInt(c.key, &value));
        EXPECT_EQ(c.asInt, value);
        EXPECT_EQ(c.exists, d.LookupInt(c.key, nullptr));
        // Starting with "stale" shows that GetString empties the output when the key is missing.
        PWString text("stale");
        EXPECT_EQ(c.exists, d.GetString(c.key, &text));
        EXPECT_EQ(c.asText, Str(text));
        EXPECT_EQ(c.exists, d.GetString(c.key, nullptr));
    }
    // Floats are written with 7 decimals, cut rather than rounded.
    d.SetFloat('even', 0.1234567);
    PWString text;
    d.GetString('even', &text);
    EXPECT_EQ("0.1234567", Str(text));
}

TEST(Dictionary, VariantsInAndOut)
{
    PWDictionary d;
    PWVariant v;
    v.SetText("hello");
    d.SetVariant('s   ', v);
    v.SetInt64(0x100000005LL);  // narrowed to 32 bits
    d.SetVariant('i   ', v);
    v.SetFloat(1.5);
    d.SetVariant('f   ', v);
    v.SetBool(1);  // neither string nor integer: a float
    d.SetVariant('b   ', v);
    EXPECT_EQ(kPWDictString, d.KindOf('s   '));
    EXPECT_EQ(5, d.GetInt('i   '));
    EXPECT_EQ(kPWDictFloat, d.KindOf('f   '));
    EXPECT_EQ(kPWDictFloat, d.KindOf('b   '));
    EXPECT_EQ(1.0, d.GetFloat('b   '));

    PWVariant out;
    EXPECT_TRUE(d.GetVariant('s   ', &out));
    EXPECT_EQ(PWVariant::kStringFlags, out.Flags());
    EXPECT_TRUE(d.GetVariant('i   ', &out));
    EXPECT_EQ(PWVariant::kIntFlags, out.Flags());
    EXPECT_EQ(5, out.ToInt64());
    EXPECT_TRUE(d.GetVariant('f   ', &out));
    EXPECT_EQ(PWVariant::kFloatFlags, out.Flags());
    EXPECT_EQ(1.5, out.ToFloat());
    // Setting text first shows that a failed GetVariant resets the output to integer zero.
    out.SetText("x");
    EXPECT_FALSE(d.GetVariant('none', &out));
    EXPECT_EQ(PWVariant::kIntFlags, out.Flags());
    EXPECT_EQ(0, out.ToInt64());
}

TEST(Dictionary, NumberedKeys)
{
    // A key holds the last four characters of the prefix followed by the decimal digits, so 'Pre'
    // and 10 give "Pre10", cut to 're10'. Above 999 the part over the last two digits fills one
    // byte as '0' + n/100, which is 12 for 1234.
    const struct { uint32_t prefix; int32_t n; uint32_t key; } kCases[] = {
        {'P', 5, 'P5'},
        {'P', 0, 'P0'},
        {'Pre', 5, 'Pre5'},
        {'Pre', 10, 're10'},   // a three-character prefix loses its first character
        {'Pre', 99, 're99'},
        {'Pr', 123, 'r123'},
        {'Pre', 999, 'e999'},
        {'Pref', 7, 'ref7'},
        {'x', 1234, (uint32_t)('x' << 24 | ('0' + 12) << 16 | '3' << 8 | '4')},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.key, PWDictionary::NumberedKey(c.prefix, c.n));
    }
    PWDictionary d;
    // An empty dictionary reports 0; with 0, 1 and 3 taken, the first gap is 2.
    EXPECT_EQ(0, d.FirstFreeNumberedKey('Pre'));
    d.SetInt('Pre0', 1);
    d.SetInt('Pre1', 1);
    d.SetInt('Pre3', 1);
    EXPECT_EQ(2, d.FirstFreeNumberedKey('Pre'));
}

TEST(Dictionary, AddAllCopiesEveryEntryAndGetKeysListsThem)
{
    PWDictionary a, b;
    a.SetInt('one ', 1);
    a.SetFloat('two ', 2.5);
    a.SetString('thre', "3");
    b.SetString('one ', "replaced");
    b.SetString('thre', "old");
    const PWString *old = b.FindString('thre');
    // AddAll replaces kinds, as the string 'one ' turning into an integer shows; adding a
    // dictionary to itself leaves the count at 3.
    b.AddAll(a);
    b.AddAll(b);
    EXPECT_EQ(3, b.Count());
    EXPECT_EQ(1, b.GetInt('one '));
    EXPECT_EQ(kPWDictInt, b.KindOf('one '));
    EXPECT_EQ(2.5, b.GetFloat('two '));
    // The existing string object receives the new text in place and gets its own buffer, not one
    // shared with the source.
    EXPECT_EQ(old, b.FindString('thre'));
    EXPECT_EQ("3", Str(*old));
    EXPECT_FALSE(old->SharesBufferWith(*a.FindString('thre')));

    PWIntList keys;
    b.GetKeys(&keys);
    ASSERT_EQ(3, keys.Count());
    for (uint32_t key : {'one ', 'two ', 'thre'})
        EXPECT_NE(0, keys.Find((int32_t)key));
}

TEST(DictionaryText, ItemsOfTheConfigurationTexts)
{
    PWDictionary d;
    // Quoted values become strings and bare numbers become integers; 'A0' is the same key as
    // 0x4130.
    d.ParseText("A0=\"rnd(1)\" H=\"A0\" S=\"(1-i)^1.5\" V=\"i^.4\" Vers=100");
    EXPECT_EQ(5, d.Count());
    EXPECT_EQ("rnd(1)", Str(*d.FindString(0x4130)));
    EXPECT_EQ("A0", Str(*d.FindString('H')));
    EXPECT_EQ("(1-i)^1.5", Str(*d.FindString('S')));
    EXPECT_EQ("i^.4", Str(*d.FindString('V')));
    EXPECT_EQ(kPWDictInt, d.KindOf(0x56657273));
    EXPECT_EQ(100, d.GetInt('Vers'));

    PWDictionary e;
    // Spaces inside a name are skipped ("B l a h" is 'Blah'), a longer name keeps its last four
    // characters ('Fives' is 'ives'), and an unquoted value that is not a number, "/x", adds no
    // entry.
    e.ParseText(PWString("K=\"\\x41\" B l a h=1 Fives=2 U=/x W=3"));
    EXPECT_EQ("A", Str(*e.FindString('K')));
    EXPECT_EQ(1, e.GetInt('Blah'));
    EXPECT_EQ(2, e.GetInt('ives'));
    EXPECT_FALSE(e.Has('U'));
}

TEST(Dictionary, FloatsRoundToTheNearestFloat)
{
    // Halfway between the largest float and 2^128 rounds up to infinity;
    // anything below it comes down to the largest float.
    const double firstInfinite = 0x1.ffffffp127;
    const struct { double value; float stored; } kSet[] = {
        {3.4028235e38, FLT_MAX}, {-3.4028235e38, -FLT_MAX}, {nextafter(firstInfinite, 0.0), FLT_MAX},
        {firstInfinite, INFINITY}, {-firstInfinite, -INFINITY}, {1e39, INFINITY}, {0.1, 0.1f},
    };
    PWDictionary d;
    for (const auto &c : kSet) {
        // Each double is rounded to the nearest float on storing, so values at or past the halfway
        // point to 2^128 become infinity.
        d.SetFloat('V   ', c.value);
        EXPECT_EQ(c.stored, d.GetFloat('V   ')) << c.value;
    }

    // Texts read straight to the nearest float: the float maximum as it
    // prints, and a text just below the first infinite value (whose nearest
    // double is that value, so reading a double first would round it up).
    d.ParseText("V=3.4028235e38 W=-3.4028235e38 X=3.40282357e38 Y=3.4028235677973366163e38 Z=667.2e8");
    EXPECT_EQ(FLT_MAX, d.GetFloat('V'));
    EXPECT_EQ(-FLT_MAX, d.GetFloat('W'));
    EXPECT_EQ(INFINITY, d.GetFloat('X'));
    EXPECT_EQ(FLT_MAX, d.GetFloat('Y'));
    EXPECT_EQ(667.2e8f, d.GetFloat('Z'));
}

TEST(DictionaryText, WholeFloatsComeBackAsIntegers)
{
    PWDictionary d;
    d.SetFloat('Gain', 2.0);
    // A whole float is written as integer text and parses back as an integer entry, yet GetFloat
    // still gives 2.0.
    EXPECT_EQ("Gain=2\r\n", Text(d));
    PWDictionary back;
    back.ParseText(Text(d).c_str());
    EXPECT_EQ(kPWDictInt, back.KindOf('Gain'));
    EXPECT_EQ(2.0, back.GetFloat('Gain'));

    // Whole parts beyond 32 bits are written clamped, as files have always
    // held them, so none reads back wrapped to another sign.
    const struct { float value; const char *text; int32_t back; } kCases[] = {
        {1e10f, "2147483647", 2147483647},
        {3e9f, "2147483647", 2147483647},
        {-3e9f, "-2147483648", INT32_MIN},
        {INFINITY, "2147483647", 2147483647},
        {NAN, "0", 0},
    };
    for (const auto &c : kCases) {
        PWDictionary big;
        big.SetFloat('Bigv', c.value);
        EXPECT_EQ(std::string("Bigv=") + c.text + "\r\n", Text(big)) << c.value;
        PWDictionary read;
        read.ParseText(Text(big).c_str());
        EXPECT_EQ(c.back, read.GetInt('Bigv')) << c.value;
    }
}

TEST(DictionaryText, StringsRoundTripWithEveryByte)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back((char)c);
    PWDictionary d;
    d.SetString('Tabs', "a\t\"b\xE9");
    d.SetString('Alls', all.data(), (int)all.size());
    d.SetString('None', "");
    d.SetInt('Negv', -7);
    d.SetInt(31, 1);  // keys below 32 are not written
    d.SetInt((uint32_t)-5, 1);
    const std::string text = Text(d);
    // The byte 0xE9 never appears raw in the written text, so bytes like it are escaped and read
    // back by ParseText.
    EXPECT_EQ(std::string::npos, text.find("\xE9"));
    PWDictionary back;
    back.ParseText(text.data(), (int)text.size());
    // Only the four named entries come back; neither key 31 nor the key made from -5 is read back.
    EXPECT_EQ(4, back.Count());
    EXPECT_EQ("a\t\"b\xE9", Str(*back.FindString('Tabs')));
    EXPECT_EQ(all, Str(*back.FindString('Alls')));
    EXPECT_TRUE(back.HasString('None'));
    EXPECT_EQ(-7, back.GetInt('Negv'));

    // The writer's separators; a writer that already holds text keeps it.
    PWDictionary one;
    one.SetInt('a', 1);
    // The separator follows every item, including the last; an empty separator adds nothing.
    EXPECT_EQ("a=1, ", Text(one, ", "));
    EXPECT_EQ("a=1", Text(one, ""));
    PWStringWriter writer;
    writer.AppendChar('#');
    // WriteText appends after the '#' already in the writer.
    one.WriteText("\n", &writer);
    EXPECT_EQ("#a=1\n", Str(writer.String()));
}

TEST(DictionaryText, FindInTextTakesTheFirstItem)
{
    // The first Name wins over the later one, with its escaped quotes undone; 'lank' finds "Blank"
    // through its last four characters, and a value that ends at a comma is empty.
    const PWString text("// settings\r\nName=\"Kim \\\"K\\\"\" Size=12, Name=\"later\" Hex=0x1F Blank=,");
    PWString out("x");
    EXPECT_TRUE(PWDictionary::FindInText(text, 'Name', &out));
    EXPECT_EQ("Kim \"K\"", Str(out));
    EXPECT_TRUE(PWDictionary::FindInText(text, 'Hex', &out));
    EXPECT_EQ("0x1F", Str(out));  // raw bytes, not a number
    EXPECT_TRUE(PWDictionary::FindInText(text, 'lank', &out));
    EXPECT_EQ("", Str(out));
    EXPECT_FALSE(PWDictionary::FindInText(text, 'none', &out));
    // A null output only asks whether the item is there.
    EXPECT_TRUE(PWDictionary::FindInText(text, 'Size', nullptr));
}

}  // namespace
