// The iTunes harness's script and report helpers: splitting a script line into
// words, the synthetic audio handed over with 'vrnd', and text forms of what
// the harness saw. Platform-neutral.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/itunes/iTunesVisualAPI.h"

// Words of a line, blank-separated; "..." quotes a word. Inside quotes a
// backslash escapes a following quote or backslash; other backslashes are
// themselves, as in Windows paths.
// '#' outside quotes starts a comment. False on an unterminated quote.
bool SplitScriptLine(const std::string &line, std::vector<std::string> *words);

// Render data number index (from 1) of a run: two waveform channels around
// 128 and two spectra falling off with frequency, varied by the index.
void MakeRenderData(uint32_t index, iTunesRenderData *out);

std::string HexBytes(const void *data, size_t size);
// 'abcd' as "abcd"; bytes outside printable ASCII as \xNN.
std::string FourCCText(uint32_t code);
// "abcd" as 'abcd'; false unless exactly four bytes.
bool ParseFourCC(const std::string &text, uint32_t *code);

// UTF-8 to UTF-16 into an iTunes text (at most 255 units, unit 0 the length).
void SetiTunesText(const std::string &utf8, iTunesText *out);
