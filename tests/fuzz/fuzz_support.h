// Shared pieces of the fuzz targets: exact-size heap copies of the input (so
// that the sanitizers see a read one byte past the end), a reader that splits
// the input into options and texts, and a check that aborts, which libFuzzer
// records as a crash with the input that caused it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : FuzzFail(#cond, __FILE__, __LINE__))

[[noreturn]] inline void FuzzFail(const char *what, const char *file, int line)
{
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    fflush(stderr);
    abort();
}

// A text held twice in heap blocks of exactly its size: Data() with no byte
// after it, for the length form, and CText() with a NUL after it, for the -1
// form.
class FuzzText
{
public:
    FuzzText(const void *bytes, size_t length)
        : fLength((int)length), fHasNul(length && memchr(bytes, 0, length) != nullptr),
          fBytes(new char[length]), fCText(new char[length + 1])
    {
        if (length) {
            memcpy(fBytes.get(), bytes, length);
            memcpy(fCText.get(), bytes, length);
        }
        fCText[length] = 0;
    }
    const char *Data() const { return fBytes.get(); }
    const char *CText() const { return fCText.get(); }
    int Length() const { return fLength; }
    // True when a NUL inside would end the -1 form early.
    bool HasNul() const { return fHasNul; }
    unsigned char operator[](int i) const { return (unsigned char)fBytes[i]; }

private:
    int fLength;
    bool fHasNul;
    std::unique_ptr<char[]> fBytes;
    std::unique_ptr<char[]> fCText;
};

// Takes option bytes from the front of the input and texts after them.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : fData(data), fLeft(size) {}
    // The next byte, 0 once the input is used up.
    uint8_t Byte()
    {
        if (!fLeft)
            return 0;
        --fLeft;
        return *fData++;
    }
    // The bytes up to the separator (which is consumed) or the end.
    FuzzText Text(uint8_t separator)
    {
        const void *end = fLeft ? memchr(fData, separator, fLeft) : nullptr;
        const size_t n = end ? (size_t)((const uint8_t *)end - fData) : fLeft;
        FuzzText text(fData, n);
        fData += n;
        fLeft -= n;
        if (end) {
            ++fData;
            --fLeft;
        }
        return text;
    }

private:
    const uint8_t *fData;
    size_t fLeft;
};

// The text with a-z made upper case and every other byte kept: the
// framework's rule for comparing names ignoring case, written again here so
// that the models do not lean on the code under test.
inline std::string FuzzFoldCase(const std::string &text)
{
    std::string folded(text);
    for (char &c : folded) {
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
    }
    return folded;
}
