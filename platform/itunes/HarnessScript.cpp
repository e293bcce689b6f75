/*
 * Helpers for the harness script and report: a line splitter with quoting and comments, a seeded
 * generator of synthetic render data, hex and four-character-code text, and a UTF-8 to
 * length-prefixed UTF-16 converter. Each function works only on its arguments, so equal inputs
 * give equal results; render data number N is the same on every run.
 */
#include "platform/itunes/HarnessScript.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

bool SplitScriptLine(const std::string &line, std::vector<std::string> *words)
{
    words->clear();
    size_t i = 0, n = line.size();
    while (i < n) {
        const char c = line[i];
        // Blanks separate words, and a quoted word ends at its closing quote, so "a"b yields the
        // two words a and b.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        std::string word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // Only a quote or another backslash is escaped, so C:\dir inside quotes keeps its
                // backslash.
                if (d == '\\' && i < n && (line[i] == '"' || line[i] == '\\'))
                    d = line[i++];
                word += d;
            }
            // An unterminated quote fails the line, leaving only the words before it in the
            // vector.
            if (!closed)
                return false;
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
                word += line[i++];
        }
        words->push_back(word);
    }
    return true;
}

namespace {

uint8_t ToByte(double x)
{
    // Rounds to nearest and clamps to 0..255, so 127.6 gives 128 and -3 gives 0.
    return x < 0 ? 0 : (x > 255 ? 255 : (uint8_t)(x + 0.5));
}

}  // namespace

void MakeRenderData(uint32_t index, iTunesRenderData *out)
{
    const double kTwoPi = 6.283185307179586;
    // The noise state is seeded from the index. Each next() advances a linear congruential step
    // and takes its top 5 bits less 16, giving -16..15.
    uint32_t noise = 0x9E3779B9u * (index + 1);
    auto next = [&noise]() {
        noise = noise * 1664525u + 1013904223u;
        return (int)(noise >> 27) - 16;  // -16..15
    };
    memset(out, 0, sizeof *out);
    out->waveformChannels = 2;
    out->spectrumChannels = 2;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kiTunesAudioBytes; ++i) {
            // Channel 0 carries 3 sine cycles across the buffer and channel 1 carries 5, both
            // shifted 0.07 cycle per index. The sine has amplitude 90 around 128, plus noise.
            const double phase = (double)i * (3 + 2 * c) / kiTunesAudioBytes + index * 0.07;
            out->waveform[c][i] = ToByte(128 + 90 * sin(kTwoPi * phase) + next());
            // The spectrum falls from about 230 by e^(-i/70), with a gain swinging 0.2..1.0 by
            // index, bin and channel, over a floor of 12 plus half-scale noise.
            const double fall = 230 * exp(-i / 70.0) * (0.6 + 0.4 * sin(index * 0.5 + i * 0.05 + c));
            out->spectrum[c][i] = ToByte(fall + 12 + next() / 2);
        }
    }
}

std::string HexBytes(const void *data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    const uint8_t *p = static_cast<const uint8_t *>(data);
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

std::string FourCCText(uint32_t code)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (code >> shift) & 255;
        // The backslash is escaped as well, so a backslash in the output always starts \xNN. For
        // example, 0x61620A5C gives ab\x0a\x5c.
        if (c >= 32 && c < 127 && c != '\\') {
            out += (char)c;
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

bool ParseFourCC(const std::string &text, uint32_t *code)
{
    if (text.size() != 4)
        return false;
    *code = 0;
    for (char c : text)
        *code = *code << 8 | (uint8_t)c;
    return true;
}

void SetiTunesText(const std::string &utf8, iTunesText *out)
{
    memset(out, 0, sizeof *out);
    int n = 0;
    size_t i = 0;
    while (i < utf8.size() && n < kiTunesTextUnits) {
        const uint8_t b = (uint8_t)utf8[i];
        uint32_t c = b;
        // The lead byte sets how many continuation bytes follow and keeps its own payload bits:
        // 0xE2 means 2 more bytes and a payload of 0xE2 & 0x0F, which is 2. Input that ends early
        // just cuts the sequence short.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (extra)
            c = b & (0x3F >> extra);
        ++i;
        for (; extra > 0 && i < utf8.size(); --extra, ++i)
            c = c << 6 | ((uint8_t)utf8[i] & 0x3F);
        // Code points past 16 bits become a surrogate pair, and the loop stops rather than split a
        // pair at the limit. U+1F600 gives 0xD83D 0xDE00.
        if (c >= 0x10000) {
            if (n + 2 > kiTunesTextUnits)
                break;
            c -= 0x10000;
            out->units[1 + n++] = (uint16_t)(0xD800 + (c >> 10));
            out->units[1 + n++] = (uint16_t)(0xDC00 + (c & 0x3FF));
        } else {
            out->units[1 + n++] = (uint16_t)c;
        }
    }
    // Unit 0 is the count of UTF-16 units written, not of bytes.
    out->units[0] = (uint16_t)n;
}
