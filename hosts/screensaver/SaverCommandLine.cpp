// Reading the saver's command-line letter and window number.
#include "hosts/screensaver/SaverCommandLine.h"

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static const char *SkipBlanks(const char *text)
{
    while (IsBlank(*text))
        ++text;
    return text;
}

bool ParseSaverWindowNumber(const char *text, uint64_t *number)
{
    *number = 0;
    if (!text)
        return false;
    // One ':' may join the number to the letter, so "/p:1234" and "/p 1234" both give 1234.
    if (*text == ':')
        ++text;
    text = SkipBlanks(text);
    if (*text < '0' || *text > '9')
        return false;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        uint64_t digit = (uint64_t)(*text - '0');
        // Rejects before overflow: value*10 + digit fits exactly when value <= (UINT64_MAX -
        // digit) / 10; on failure *number keeps the 0 set above.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *number = value;
    return true;
}

SaverCommand ParseSaverCommandText(const char *text)
{
    // The result for null, empty or unknown text: configure, with no parent.
    SaverCommand command = {kSaverConfigure, kSaverNoParent, false, 0};
    if (!text)
        return command;
    text = SkipBlanks(text);
    if (*text == '-' || *text == '/')
        ++text;
    char letter = *text;
    if (letter >= 'a' && letter <= 'z')
        letter = (char)(letter - 'a' + 'A');
    // Only A, L and P fall through to read a window number; C and S return at once.
    switch (letter) {
    case 'A':
        command.mode = kSaverChangePassword;
        break;
    case 'C':
        command.mode = kSaverConfigure;
        command.parent = kSaverForegroundParent;
        return command;
    case 'L':
    case 'P':
        command.mode = kSaverPreview;
        break;
    case 'S':
        command.mode = kSaverRun;
        return command;
    default:
        return command;
    }
    command.parent = kSaverNumberedParent;
    // text + 1 is past the letter, a matched nonzero character, so it stays within the string.
    command.hasNumber = ParseSaverWindowNumber(text + 1, &command.windowNumber);
    return command;
}
