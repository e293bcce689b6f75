// Text encodings: UTF-8 to UTF-16 and back, the two single-byte
// code pages the system reads (Mac OS Roman, Windows-1252), byte-order marks
// and the folding of a letter and a combining accent into one precomposed
// character. Every conversion of system text to the platform's UTF-16 goes
// through PWDecodeText with UTF-8 and composition switched on.
#pragma once

#include <stdint.h>

enum PWTextEncoding : int32_t {
    kPWEncodingDetect = 1,           // UTF-8 by its mark, else UTF-16 by its mark, else UTF-16LE
    kPWEncodingDetectUTF16 = 2,      // UTF-16 by its mark, else UTF-16LE
    kPWEncodingUTF8 = 10,
    kPWEncodingMacRoman = 11,
    kPWEncodingWindows1252 = 12,
    kPWEncodingUTF16LE = 20,
    kPWEncodingUTF16BE = 21,
    kPWEncodingUTF16LEWithMark = 22,
};

// The precomposed character of a base letter and a combining mark from the
// composition table, or 0 when the pair is not in it.
uint16_t PWComposeMark(uint16_t base, uint16_t mark);

// Decodes UTF-8 (10), Mac OS Roman (11) or Windows-1252 (12) bytes (count -1:
// up to the NUL) into UTF-16 units; returns the number of units produced.
// Room 0 only counts; a negative room, or a null output with a positive room,
// gives 0; with a positive room the conversion stops when the next character
// no longer fits (a surrogate pair is never split). Other encodings give 0.
//
// UTF-8: a byte that does not start a valid sequence is skipped and produces
// nothing: stray continuation bytes, sequences cut short or with a wrong
// continuation byte, over-long forms (C0 AF is not '/'), encoded surrogates
// (ED A0 80) and values above U+10FFFF (F4 90 and up, F5-FF). U+FEFF is
// dropped wherever it stands. With compose, a combining mark that
// PWComposeMark folds into the previous unit replaces that unit.
int PWDecodeText(const void *bytes, int count, int encoding, uint16_t *out, int room, bool compose);

// UTF-16 units (count -1: up to a zero unit) to UTF-8, with the mark EF BB BF
// first when asked for. A pair of surrogates gives one four-byte character; a
// high surrogate at the end ends the conversion; a high surrogate followed by
// anything else is dropped; a lone low surrogate is written by the plain
// three-byte rule. Room 0 only counts; a negative room, or a null output with
// a positive room, gives 0. Bytes past the room are not written; the result is
// the full byte count, or the room when it is positive and smaller.
int PWEncodeUTF8(const uint16_t *units, int count, char *out, int room, bool mark);

#if defined(_WIN32)
// The platform's own UTF-16 type.
static_assert(sizeof(wchar_t) == 2, "UTF-16 wchar_t");
int PWDecodeText(const void *bytes, int count, int encoding, wchar_t *out, int room, bool compose);
int PWEncodeUTF8(const wchar_t *units, int count, char *out, int room, bool mark);
// A plain null (counting only) picks neither of the two unit types.
inline int PWDecodeText(const void *bytes, int count, int encoding, decltype(nullptr), int room, bool compose)
{
    return PWDecodeText(bytes, count, encoding, static_cast<uint16_t *>(nullptr), room, compose);
}
inline int PWEncodeUTF8(decltype(nullptr), int count, char *out, int room, bool mark)
{
    return PWEncodeUTF8(static_cast<const uint16_t *>(nullptr), count, out, room, mark);
}
#endif
