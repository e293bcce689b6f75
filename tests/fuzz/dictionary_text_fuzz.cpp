// The dictionary text parser. The input is parsed (in the length form and,
// without a NUL inside, the -1 form, which must agree), the entries whose keys
// the writer can spell are written and parsed again, and the second parse must
// give the same entries: strings and integers exactly, floats within the six
// decimals they are written with (whole ones come back as integers).
#include <math.h>

#include <string>

#include "framework/core/PWDictionary.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWTextHelpers.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Written keys read back as themselves when every byte after the leading
// zeros lies in 0x21..0x7F and the first is no separator or slash.
bool KeyRoundTrips(uint32_t key)
{
    int shift = 24;
    while (shift >= 0 && ((key >> shift) & 0xFF) == 0)
        shift -= 8;
    if (shift < 0)
        return false;
    const unsigned first = (key >> shift) & 0xFF;
    if (first == '/' || first == ',')
        return false;
    for (; shift >= 0; shift -= 8) {
        const unsigned c = (key >> shift) & 0xFF;
        if (c < 0x21 || c > 0x7F)
            return false;
    }
    return true;
}

bool SameEntries(const PWDictionary &a, const PWDictionary &b)
{
    if (a.Count() != b.Count())
        return false;
    PWIntList keys;
    a.GetKeys(&keys);
    for (int32_t i = 1; i <= keys.Count(); ++i) {
        const uint32_t key = (uint32_t)keys.Get(i);
        if (a.KindOf(key) != b.KindOf(key))
            return false;
        PWString x, y;
        a.GetString(key, &x);
        b.GetString(key, &y);
        if (!x.Equals(y.Text(), y.Length()))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const FuzzText text(data, size);
    PWDictionary first;
    first.ParseText(text.Data(), text.Length());
    if (!text.HasNul()) {
        PWDictionary again;
        again.ParseText(text.CText(), -1);
        FUZZ_CHECK(SameEntries(first, again));
    }

    PWIntList keys;
    first.GetKeys(&keys);
    PWDictionary kept;
    kept.AddAll(first);
    for (int32_t i = 1; i <= keys.Count(); ++i) {
        if (!KeyRoundTrips((uint32_t)keys.Get(i)))
            kept.Remove((uint32_t)keys.Get(i));
    }

    PWString written;
    kept.ToText(nullptr, &written);
    PWDictionary second;
    second.ParseText(written);
    FUZZ_CHECK(second.Count() == kept.Count());

    PWIntList keptKeys;
    kept.GetKeys(&keptKeys);
    for (int32_t i = 1; i <= keptKeys.Count(); ++i) {
        const uint32_t key = (uint32_t)keptKeys.Get(i);
        const uint32_t kind = kept.KindOf(key);
        const uint32_t back = second.KindOf(key);
        if (kind == kPWDictString) {
            FUZZ_CHECK(back == kPWDictString);
            const PWString *s = kept.FindString(key);
            FUZZ_CHECK(second.FindString(key)->Equals(s->Text(), s->Length()));
        } else if (kind == kPWDictInt) {
            FUZZ_CHECK(back == kPWDictInt && second.GetInt(key) == kept.GetInt(key));
        } else {
            FUZZ_CHECK(back == kPWDictInt || back == kPWDictFloat);
            const double f = kept.GetFloat(key);
            if (!(fabs(f) < 2147483647.0))
                continue;  // the writer clamps the integer part to 32 bits
            char buf[64];
            PWFloatToText(f, 6, buf);
            const bool whole = strchr(buf, '.') == nullptr;
            FUZZ_CHECK(whole == (back == kPWDictInt));
            if (whole)
                FUZZ_CHECK(second.GetInt(key) == (int32_t)trunc(f));
            else
                FUZZ_CHECK(fabs(second.GetFloat(key) - f) <= 2e-6 * fmax(1.0, fabs(f)));
        }
    }

    // The single-key finder walks the same items.
    const PWString whole(text.Data(), text.Length());
    PWString found;
    for (int32_t i = 1; i <= keys.Count() && i <= 4; ++i)
        FUZZ_CHECK(PWDictionary::FindInText(whole, (uint32_t)keys.Get(i), &found));
    return 0;
}
