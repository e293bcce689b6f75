// Tar streams in and out of volumes: POSIX ustar headers in 512-byte blocks,
// regular files, folders and "@LongLink" long names. Import checks every
// name and size before anything reaches the volume; an entry lands whole or
// not at all.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

class PWStringWriter;
class PWTextReader;
class PWVolume;

constexpr int kPWTarBlock = 512;
// The longest "@LongLink" name an import accepts.
constexpr int kPWTarMaxLongName = 64 * 1024;

// ImportTar over a memory reader on the bytes.
PWErrorCode ImportTarText(PWVolume *volume, int32_t folder, const PWString &tar);
// One header block: kPWErrUserAborted at the end marker, kPWErrFailedCheck
// when the checksum does not match, else the reader's status.
PWErrorCode ReadTarHeader(PWTextReader *reader, uint8_t *block);
// Writes the item (with everything below it) and the closing zero block.
PWErrorCode ExportTar(PWVolume *volume, int32_t id, bool includeSelf, PWStringWriter *writer);
// The same into a string, emptied on failure.
PWErrorCode ExportTarText(PWVolume *volume, int32_t id, bool includeSelf, PWString *out);

// The sum of header bytes 0-499 with the checksum field counted as blanks;
// 0 for a block whose 500 bytes are all zero.
uint32_t TarChecksum(const uint8_t *block);
void TarSetChecksum(uint8_t *block);
// kPWErrTruncated when the size needs more than 11 octal digits.
PWErrorCode TarSetSize(uint8_t *block, int64_t size);
// The bytes, then zero bytes up to the next multiple of 512.
PWErrorCode TarWritePadded(PWStringWriter *writer, const char *bytes, int length);
