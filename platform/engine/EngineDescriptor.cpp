/*
 * Parse scans the descriptor once from the left, with blanks separating the items. Each item is a
 * key, '=' and a value, which is either quoted up to the next quote or bare up to the next blank.
 * Recognised keys overwrite their fields, so a later duplicate wins.
 */
#include "platform/engine/EngineDescriptor.h"

#include <stdlib.h>
#include <string.h>

static void CopyValue(char *out, size_t size, const char *value, size_t length)
{
    // The copy is truncated to size - 1 bytes and always terminated: a 40-character TARG keeps its
    // first 31.
    if (length >= size)
        length = size - 1;
    memcpy(out, value, length);
    out[length] = 0;
}

static bool IsKey(const char *key, size_t keyLength, const char *want)
{
    return strlen(want) == keyLength && memcmp(key, want, keyLength) == 0;
}

void EngineDescriptor::Parse(const char *text)
{
    if (!text)
        return;
    size_t end = 0;
    while (end < (size_t)kMaxLength && text[end])
        ++end;
    size_t i = 0;
    while (i < end) {
        while (i < end && text[i] == ' ')
            ++i;
        const size_t keyStart = i;
        while (i < end && text[i] != '=' && text[i] != ' ')
            ++i;
        const size_t keyLength = i - keyStart;
        // An item without '=' is skipped; i then stands on a blank or the end, so the loop still
        // advances.
        if (i >= end || text[i] != '=')
            continue;
        ++i;
        size_t valueStart = i, valueLength;
        // An unclosed quote runs the value to the end of the text.
        if (i < end && text[i] == '"') {
            valueStart = ++i;
            while (i < end && text[i] != '"')
                ++i;
            valueLength = i - valueStart;
            if (i < end)
                ++i;
        } else {
            while (i < end && text[i] != ' ')
                ++i;
            valueLength = i - valueStart;
        }
        const char *key = text + keyStart, *value = text + valueStart;
        char number[16];
        // Each value is also read as a number from its first 15 bytes. Kybd=1 sets keyboard, FS=5
        // sets fullScreenKind to 5, and text that is not a number reads as 0.
        CopyValue(number, sizeof number, value, valueLength);
        const bool on = atoi(number) != 0;
        if (IsKey(key, keyLength, "TARG"))
            CopyValue(target, sizeof target, value, valueLength);
        else if (IsKey(key, keyLength, "Name"))
            CopyValue(name, sizeof name, value, valueLength);
        else if (IsKey(key, keyLength, "FS"))
            fullScreenKind = atoi(number);
        else if (IsKey(key, keyLength, "Kybd"))
            keyboard = on;
        else if (IsKey(key, keyLength, "Mous"))
            mouse = on;
        else if (IsKey(key, keyLength, "HAud"))
            hostAudio = on;
        else if (IsKey(key, keyLength, "nGUI"))
            noGUI = on;
    }
}
