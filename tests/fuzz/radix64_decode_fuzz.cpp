// Radix-64 decoding of the whole input, in the length form and (without a NUL
// inside) the -1 form. Text that decodes must be exactly what the encoder
// writes for those bytes once the skipped bytes (32 and below) are taken out;
// text that fails must hold a byte outside the alphabet (kPWErrProtocol) or
// end in a way no encoding does (kPWErrFailedCheck). The input bytes
// themselves must survive an encode and decode.
#include <string>

#include "framework/files/PWTomeCodec.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The digit's value, -1 for a byte outside the alphabet.
int DigitValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// The digits of the text, or false when a byte is neither blank nor digit.
bool Digits(const char *text, int length, std::string *digits)
{
    for (int i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c <= 32)
            continue;
        if (DigitValue(c) < 0)
            return false;
        digits->push_back((char)c);
    }
    return true;
}

void CheckDecode(const char *text, int length, int decodeLength)
{
    PWString out("old contents");
    const PWErrorCode rc = Radix64Decode(text, decodeLength, &out);
    std::string digits;
    if (!Digits(text, length, &digits)) {
        FUZZ_CHECK(rc == kPWErrProtocol);
        FUZZ_CHECK(out.Length() == 0);
        return;
    }
    // No encoding leaves 6 bits over, nor bits over that are not zero.
    const size_t tail = digits.size() % 4;
    const bool badTail = tail == 1 || (tail > 1 && (DigitValue(digits.back()) & (tail == 2 ? 15 : 3)) != 0);
    FUZZ_CHECK((rc == kPWErrFailedCheck) == badTail);
    if (badTail) {
        FUZZ_CHECK(out.Length() == 0);
        return;
    }
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK((size_t)out.Length() == digits.size() * 6 / 8);
    PWString again;
    FUZZ_CHECK(Radix64Encode(out.Text(), out.Length(), &again) == 0);
    FUZZ_CHECK(again.Length() == (int)digits.size());
    FUZZ_CHECK(digits.empty() || memcmp(again.Text(), digits.data(), digits.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzText text(data, size);
    CheckDecode(text.Data(), text.Length(), text.Length());
    if (!text.HasNul())
        CheckDecode(text.CText(), text.Length(), -1);

    PWString encoded, back;
    FUZZ_CHECK(Radix64Encode(text.Data(), text.Length(), &encoded) == 0);
    FUZZ_CHECK(encoded.Length() == (int)((size * 8 + 5) / 6));
    FUZZ_CHECK(Radix64Decode(encoded.Text(), encoded.Length(), &back) == 0);
    FUZZ_CHECK(back.Length() == text.Length());
    FUZZ_CHECK(size == 0 || memcmp(back.Text(), text.Data(), size) == 0);
    return 0;
}
