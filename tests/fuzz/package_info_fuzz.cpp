// The package description parser against a plain model: the non-blank lines
// (leading bytes of 0x20 and below dropped, lines ended by CR or LF) fill the
// fields by number, texts cut to fit and NUL-terminated, "*" meaning nothing
// except on lines 2 and 14-17; without a library line the record is zero.
#include <string>
#include <vector>

#include "framework/core/PWString.h"
#include "framework/core/PWTextHelpers.h"
#include "framework/files/PWFileSpec.h"
#include "hosting/PWPackageInfo.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Models the parser's line split. It skips every byte of 0x20 and below, so blank lines, CR LF
// pairs and leading spaces go, then takes bytes up to the next CR or LF. Trailing spaces inside a
// line are kept. For example, "  a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> NonBlankLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (true) {
        while (at < text.size() && (unsigned char)text[at] <= 0x20)
            ++at;
        if (at >= text.size())
            return lines;
        size_t end = at;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        lines.push_back(text.substr(at, end - at));
        // When end is the text's size, at passes it, and the skip loop then returns.
        at = end + 1;
    }
}

// number is 1-based, and a line past the last gives empty text. "*" counts as empty. The text is
// cut to size - 1 bytes so that a NUL always fits, and every byte after it must be 0. For example,
// a field of size 4 and the line "hello" must hold "hel" and one zero.
void CheckText(const char *field, size_t size, const std::vector<std::string> &lines, size_t number)
{
    std::string want = number <= lines.size() ? lines[number - 1] : "";
    if (want == "*")
        want.clear();
    want = want.substr(0, size - 1);
    // When want is empty, nothing is compared and only the zero loop checks the field.
    FUZZ_CHECK(memcmp(field, want.data(), want.size()) == 0);
    for (size_t i = want.size(); i < size; ++i)
        FUZZ_CHECK(field[i] == 0);
}

bool AllZero(const void *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<const uint8_t *>(bytes)[i])
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    PWFileSpec folder;
    folder.SetPathText("/packages/Quorvane");
    PWPackageInfo info;
    // Filling the record with 0xA5 makes any byte the parser leaves unwritten nonzero. That is
    // what the AllZero checks and the zero tails in CheckText catch.
    memset(&info, 0xA5, sizeof info);
    const PWErrorCode result = ParsePackageInfo(PWString(text.data(), (int)text.size()), folder, &info);

    const std::vector<std::string> lines = NonBlankLines(text);
    // With fewer than two lines, the parse must fail with kPWErrBadState and zero the whole
    // record.
    if (lines.size() < 2) {
        FUZZ_CHECK(result == kPWErrBadState);
        FUZZ_CHECK(AllZero(&info, sizeof info));
        return 0;
    }
    // Any other failure must also leave the record all zero.
    if (result != 0) {
        FUZZ_CHECK(AllZero(&info, sizeof info));
        return 0;
    }
    // The library path must end inside its buffer and start with the 18 bytes of the folder path.
    FUZZ_CHECK(memchr(info.libraryPath, 0, sizeof info.libraryPath) != nullptr);
    FUZZ_CHECK(strncmp(info.libraryPath, "/packages/Quorvane", 18) == 0);
    CheckText(info.displayName, sizeof info.displayName, lines, 1);
    CheckText(info.text3, sizeof info.text3, lines, 3);
    CheckText(info.fallbackName, sizeof info.fallbackName, lines, 5);
    CheckText(info.text6, sizeof info.text6, lines, 6);
    CheckText(info.text7, sizeof info.text7, lines, 7);
    for (int i = 0; i < 5; ++i)
        CheckText(info.texts8to12[i], sizeof info.texts8to12[i], lines, 8 + i);
    CheckText(info.text13, sizeof info.text13, lines, 13);
    for (size_t i = 0; i < 4; ++i) {
        const std::string line = 14 + i <= lines.size() ? lines[13 + i] : "";
        FUZZ_CHECK(info.values[i] == (line.empty() ? 0 : PWTextToInt(line.data(), (int)line.size())));
    }
    CheckText(info.text18, sizeof info.text18, lines, 18);
    // The reserved bytes must be zeroed even though the record started as 0xA5.
    FUZZ_CHECK(AllZero(info.reserved, sizeof info.reserved));
    return 0;
}
