// The byte transformations behind tome archives: zlib compression of whole
// strings, the compression class of a file name, the index block cipher, the
// entry stream cipher and radix-64 text. Everything works on memory; the
// ciphers cannot fail and return a 32-bit check value that exposes damage.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

// The most an expansion may produce when the caller knows no size: a few
// crafted bytes could otherwise claim any amount of memory.
constexpr int kPWInflateDefaultLimit = 64 << 20;

// Z_OK and Z_STREAM_END 0, Z_VERSION_ERROR kPWErrBadVersion, Z_MEM_ERROR
// kPWErrAllocationFailed, Z_DATA_ERROR kPWErrBadData, Z_STREAM_ERROR
// kPWErrParameter, anything else kPWErrFailed.
PWErrorCode ZlibErrorToPWError(int zlibResult);

// Compresses input into output (which may be the input). Level 0 is zlib's
// default, negative levels 1, levels above 8 are 9. On failure the output is
// empty.
PWErrorCode DeflateString(const PWString &input, PWString *output, int level);

// Expands zlib data into output (which may be the input). sizeHint (0: none)
// is the room of the first step. limit is the most bytes the data may expand
// to (0 or less: kPWInflateDefaultLimit); data that expands further gives
// kPWErrBadData, and no more than limit + 1 bytes are ever reserved. When the
// heap refuses the room planned, smaller steps follow, and a refused least
// step gives kPWErrAllocationFailed. On failure the output is empty.
PWErrorCode InflateString(const PWString &input, PWString *output, int sizeHint = 0, int limit = 0);

// 1 already compressed media and archives, 2 lightly compressible images,
// 3 anything else (also no extension), 4 binaries and binary documents,
// 5 text and source files; by the text after the last '.', in any case.
int CompressionClassOfName(const PWString &name);

// The seed of both ciphers, from a key's bytes.
uint32_t TomeKeyHash(const void *key, int length);

// The block cipher: three variants differing in expanded-key length, largest
// transposition block and check-value weights. The index uses variant C.
enum PWTomeCipherVariant { kPWTomeCipherA = 0, kPWTomeCipherB = 1, kPWTomeCipherC = 2 };
constexpr PWTomeCipherVariant kPWTomeIndexCipher = kPWTomeCipherC;

// Both replace output with length bytes (input may lie in output) and return
// the check value; deciphering with the key that enciphered returns the same
// value as enciphering did.
uint32_t TomeCipherEncipher(PWTomeCipherVariant variant, const void *input, int length, const PWString &key,
                            PWString *output);
uint32_t TomeCipherDecipher(PWTomeCipherVariant variant, const void *input, int length, const PWString &key,
                            PWString *output);

// The entry stream cipher over length bytes; output may be the input. seed is
// TomeKeyHash of the entry key. Returns the check value.
uint32_t TomeEntryEncipher(const void *input, void *output, int length, uint32_t seed);
uint32_t TomeEntryDecipher(const void *input, void *output, int length, uint32_t seed);

// Radix-64 text of length bytes into out (replaced): 6 bits a character, most
// significant first, no padding and no line breaks.
PWErrorCode Radix64Encode(const void *bytes, int length, PWString *out);
// Reads radix-64 text (length -1: up to the NUL) into out (replaced). Bytes
// of value 32 or less are skipped. kPWErrProtocol for a byte that is no digit,
// kPWErrFailedCheck for a tail that no encoding ends with; out is then empty.
PWErrorCode Radix64Decode(const char *text, int length, PWString *out);
