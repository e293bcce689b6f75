// Lines of text as coverage masks, drawn once with GDI's anti-aliased fonts and
// kept until the text or its size changes.
#pragma once

#include <string>

#include "platform/engine/EngineScene.h"

class EngineText {
public:
    // The text to show (UTF-16); empty hides it.
    void SetText(const std::wstring &text);
    const std::wstring &Text() const { return fText; }

    // The mask for a pixel height and a maximum width (longer text ends in an
    // ellipsis); null when there is no text or GDI fails.
    const EngineTextMask *Mask(int pixelHeight, bool bold, int maxWidth);

private:
    std::wstring fText;
    EngineTextMask fMask;
    bool fValid = false;
    int fHeight = 0, fMaxWidth = 0;
    bool fBold = false;
};

// UTF-8 (length -1: up to the NUL) to UTF-16, at most maxBytes bytes read;
// control characters become blanks.
std::wstring EngineWideFromUTF8(const char *text, int length, int maxBytes);
