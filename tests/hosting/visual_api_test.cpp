// The engine boundary's declarations: four-character codes with the first
// character in the top byte, and record layouts per pointer width (the wire
// offsets on 32-bit targets, natural alignment on 64-bit ones).
#include <gtest/gtest.h>

#include <stddef.h>

#include "hosting/PWVisualAPI.h"

namespace {

// Checks the engine boundary's declarations against fixed values. FromText packs four characters
// into a code with the first character in the top byte, and the first test compares each message
// and request constant with its text. The second test compares field offsets and record sizes, as
// built, with the 32-bit or 64-bit column chosen by pointer width. Each mismatch is reported with
// its text or field name.
uint32_t FromText(const char *text)
{
    // Each char goes through uint8_t first, so a byte above 0x7F cannot sign-extend into the
    // higher bytes. For example, "Key " gives 0x4B657920, with the space in the low byte.
    return (uint32_t)(uint8_t)text[0] << 24 | (uint32_t)(uint8_t)text[1] << 16 | (uint32_t)(uint8_t)text[2] << 8 |
           (uint8_t)text[3];
}

TEST(VisualAPI, FourCharacterCodes)
{
    const struct {
        uint32_t code;
        const char *text;
    } codes[] = {
        {kPWMsgRefresh, "Refr"},    {kPWMsgKey, "Key "},           {kPWMsgJoystick, "Joys"},
        {kPWMsgMouse, "Mous"},      {kPWMsgTrack, "Trck"},         {kPWMsgViewport, "VVpt"},
        {kPWMsgText, "Msg "},       {kPWReqGetSound, "GetS"},      {kPWReqPlayState, "PSta"},
        {kPWReqFullScreen, "FSHt"}, {kPWReqFullScreenPrefs, "FSPr"}, {kPWReqGetArtwork, "GArt"},
        {kPWReqReleaseArtwork, "RArt"}, {kPWReqLinkWindow, "LWin"}, {kPWArtworkImageFile, "IBuf"},
    };
    // Every entry is checked even after a failure, and the streamed text names the code that
    // differs.
    for (const auto &c : codes)
        EXPECT_EQ(FromText(c.text), c.code) << c.text;
}

TEST(VisualAPI, RecordLayoutForThisPointerWidth)
{
    // Only 8-byte pointers select the natural column; any other width is checked against the
    // 32-bit wire offsets.
    const bool wide = sizeof(void *) == 8;
    const struct {
        const char *field;
        size_t offset, narrow, natural;  // as built; 32-bit wire; 64-bit natural
    } fields[] = {
        {"info.portOptions", offsetof(PWVisualInfo, portOptions), 52, 56},
        {"request.samples", offsetof(PWSoundRequest, samples), 12, 16},
        {"request.samplesWritten", offsetof(PWSoundRequest, samplesWritten), 16, 24},
        {"request.firstBin", offsetof(PWSoundRequest, firstBin), 28, 36},
        {"request.spectrum", offsetof(PWSoundRequest, spectrum), 32, 40},
        {"request.bands", offsetof(PWSoundRequest, bands), 36, 48},
        {"request.bandsWritten", offsetof(PWSoundRequest, bandsWritten), 40, 56},
        {"sizeof request", sizeof(PWSoundRequest), 44, 64},
        {"artwork.handle", offsetof(PWArtwork, handle), 4, 8},
        {"artwork.size", offsetof(PWArtwork, size), 12, 24},
        {"sizeof artwork", sizeof(PWArtwork), 16, 32},
        {"sizeof spectrum", sizeof(PWSpectrumSpec), 24, 24},
        {"sizeof track", sizeof(PWTrackInfo), 3100, 3100},
        {"track.title", offsetof(PWTrackInfo, title), 28, 28},
        {"track.album", offsetof(PWTrackInfo, album), 1052, 1052},
        {"table.CreateInstance", offsetof(PWVisualAPI, CreateInstance), 88, 176},
        {"table.RunScript", offsetof(PWVisualAPI, RunScript), 112, 224},
    };
    // For example, request.bands must sit at 36 on a 32-bit build and at 48 on a 64-bit one; the
    // field name tells which row failed.
    for (const auto &f : fields)
        EXPECT_EQ(wide ? f.natural : f.narrow, f.offset) << f.field;
}

}  // namespace
