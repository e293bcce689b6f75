// The screen saver's command line: a letter after an optional '-' or '/'
// picks the mode, and some letters take a window number after them. This
// part only reads the text; which window a number names is decided by the
// Windows side (ParseSaverCommandLine).
#pragma once

#include <stdint.h>

enum SaverMode : int32_t {
    kSaverRun = 0,             // S
    kSaverPreview = 1,         // P or L
    kSaverConfigure = 2,       // C, no letter or any other letter
    kSaverChangePassword = 3   // A
};

// Where the mode's parent window comes from.
enum SaverParentSource : int32_t {
    kSaverNoParent = 0,
    kSaverForegroundParent = 1,  // the window in front when the saver started
    kSaverNumberedParent = 2     // the number after the letter
};

struct SaverCommand {
    SaverMode mode;
    SaverParentSource parent;
    // With kSaverNumberedParent: true when a decimal number was read and fits
    // 64 bits; the number is then in windowNumber.
    bool hasNumber;
    uint64_t windowNumber;
};

// Blanks, one '-' or '/', then the letter in either case; A, L and P read
// ParseSaverWindowNumber on the text after the letter. Null text reads as
// empty.
SaverCommand ParseSaverCommandText(const char *text);

// One optional ':', blanks, then decimal digits. False when there are no
// digits or the number does not fit 64 bits.
bool ParseSaverWindowNumber(const char *text, uint64_t *number);
