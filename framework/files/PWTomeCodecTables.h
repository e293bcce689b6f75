// The tome codec's own tables and constants. Archives are readable only by a
// codec with these exact values: changing any of them makes every existing
// archive unreadable.
#pragma once

#include <stdint.h>

// One block-cipher variant: expanded-key length, largest transposition block
// and the weights of plain and cipher bytes in the check value. The plain
// weight is odd and the cipher weight a multiple of 256 below 65536, so that a
// changed byte always changes the check value.
struct PWTomeCipherParams {
    int keyLength;
    int largestBlock;
    uint32_t plainWeight;
    uint32_t cipherWeight;
};

extern const PWTomeCipherParams kPWTomeCipherParams[3];  // variants A, B, C

// Substitution tables of the key hash, the key schedule and the block cipher.
extern const uint8_t kPWTomeSubstitution1[256];
extern const uint8_t kPWTomeSubstitution2[256];

extern const uint32_t kPWTomeKeyHashStart;
extern const uint32_t kPWTomeKeyHashMultiplier;
extern const uint32_t kPWTomeEntrySeedMask;

// Radix-64: the alphabet and its inverse for bytes 0..122 (kPWRadix64None:
// the byte is no digit).
extern const char kPWRadix64Alphabet[65];
extern const uint8_t kPWRadix64Inverse[123];
constexpr uint8_t kPWRadix64None = 0xFF;

// Compression classes by file-name extension, looked up in this order; a name
// found in no list is class 3.
struct PWCompressionClassWords {
    int compressionClass;
    const char *words;  // blank-separated, lower case
};
extern const PWCompressionClassWords kPWCompressionClassWords[4];
