// ".pwtome" archives: one file holding a tree of files and folders, each
// stored plainly, enciphered, or compressed and enciphered, listed by an
// enciphered and compressed index. PWTomeVolume shows a mounted archive as a
// read-only volume; WriteTome turns a volume subtree into an archive.
//
// Layout: a 1520-byte header (magic, version, header size, checksum, total
// size, index key, eight index slots, the owner's 816 bytes), then the
// entries and the index, each at a multiple of 16 and followed by two zero
// bytes.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWMemoryVolume.h"

constexpr int kPWTomeHeaderSize = 1520;
constexpr int kPWTomeOwnerOffset = 704;
constexpr int kPWTomeOwnerSize = 816;
constexpr int kPWTomeSlotCount = 8;

// Tome flags.
constexpr uint32_t kPWTomeLocked = 0x01;
constexpr uint32_t kPWTomeDecodeSmall = 0x02;

// Where a tome's bytes live: a native file, memory, or an entry of another
// mounted tome (so tomes nest).
class PWTomeSource {
public:
    virtual ~PWTomeSource();
    virtual PWErrorCode GetSize(int64_t *size) = 0;
    // length bytes at offset; a range past the end gives kPWErrUnexpectedEOF
    // with the bytes up to the end.
    virtual PWErrorCode ReadRange(int64_t offset, int32_t length, PWString *out) = 0;
    // Replaces the whole contents; on failure the old contents stay.
    virtual PWErrorCode WriteAll(const PWString &bytes) = 0;
};

class PWTomeFileSource : public PWTomeSource {
public:
    explicit PWTomeFileSource(const PWFileSpec &file) : fFile(file) {}
    PWErrorCode GetSize(int64_t *size) override;
    PWErrorCode ReadRange(int64_t offset, int32_t length, PWString *out) override;
    PWErrorCode WriteAll(const PWString &bytes) override;

private:
    PWFileSpec fFile;
};

class PWTomeMemorySource : public PWTomeSource {
public:
    explicit PWTomeMemorySource(const PWString &bytes) : fBytes(bytes) {}
    PWErrorCode GetSize(int64_t *size) override;
    PWErrorCode ReadRange(int64_t offset, int32_t length, PWString *out) override;
    PWErrorCode WriteAll(const PWString &bytes) override;
    const PWString &Bytes() const { return fBytes; }

private:
    PWString fBytes;
};

// Where and how one item's bytes are stored; attached to each item of the
// tome volume's tree.
class PWTomeEntry : public PWObject {
public:
    PWTomeEntry() = default;
    ~PWTomeEntry() override;

    uint8_t fType = 0;        // '0' file, '5' folder
    uint8_t fEncoding = 0;    // '0' as is, '1' enciphered, '2' compressed and enciphered, 'z' compressed
    uint8_t fCacheState = 0;  // '0' while fData holds the decoded contents
    uint8_t fSlot = 0;        // the index slot whose entry key applies
    int64_t fOffset = 0;
    int32_t fSize = 0;
    int32_t fStoredSize = 0;
    int64_t fCreated = 0;
    int64_t fModified = 0;
    PWString fData;
};

class PWTomeVolume : public PWVolume {
public:
    PWTomeVolume();
    ~PWTomeVolume() override;

    using PWVolume::Create;
    using PWVolume::LookupChild;

    // Takes the source (deleted at unmount, also when mounting fails).
    // Entries smaller than threshold stay decoded once read; with
    // kPWTomeDecodeSmall they are decoded while mounting. The indexes may
    // build no more items than the file has bytes (kPWErrTooBig); when memory
    // runs out the answer is kPWErrAllocationFailed. Either way nothing stays
    // mounted.
    PWErrorCode Mount(PWTomeSource *source, uint32_t flags, int32_t threshold);
    void Unmount();
    bool IsMounted() const { return fMounted != 0; }
    const uint8_t *Header() const { return fHeader; }
    // out may be null: decodes (and caches) a small entry without copying.
    PWErrorCode ReadEntry(int32_t id, int64_t offset, int32_t length, PWString *out);

    PWErrorCode ListChildren(int32_t folder, PWIntList *files, PWIntList *folders, uint32_t flags) override;
    PWErrorCode LookupChild(int32_t folder, const char *name, int length, int32_t *outId) override;
    int32_t GetFlags(int32_t id, PWErrorCode *error) override;
    PWErrorCode SetFlags(int32_t id, int32_t flags) override;
    PWErrorCode GetInfo(int32_t id, PWFileInfo *info) override;
    PWErrorCode SetTimes(int32_t id, int64_t created, int64_t modified) override;
    PWErrorCode Rename(int32_t id, const PWString &newName) override;
    const PWString *GetNamePtr(int32_t id) override;
    PWErrorCode Read(int32_t id, int64_t offset, int32_t length, PWString *out) override;
    PWErrorCode Write(int32_t id, int64_t offset, const PWString &data, bool truncate, int32_t length) override;
    PWErrorCode Delete(int32_t id) override;
    PWErrorCode ClearFolder(int32_t folder) override;
    PWErrorCode Move(int32_t id, int32_t newFolder, bool replace) override;
    PWErrorCode GetParent(int32_t id, int32_t *outParent) override;
    PWErrorCode Create(int32_t folder, const char *name, int length, int32_t *outId, uint32_t flags) override;

private:
    PWTomeEntry *EntryOf(int32_t id) const { return static_cast<PWTomeEntry *>(fEntries.GetAttachment(id)); }
    PWErrorCode ReadIndex(int slot, int64_t fileSize);
    PWErrorCode ParseIndex(const PWString &text, int slot, int64_t fileSize);
    PWErrorCode Decode(PWTomeEntry *entry);

    int32_t fMounted;
    int32_t fThreshold;
    PWTomeSource *fSource;
    PWMemoryVolume fEntries;
    uint32_t fFlags;
    uint8_t fHeader[kPWTomeHeaderSize];
    PWString fStored;  // the stored bytes of the entry being decoded
};

// An entry of a mounted tome as the source of another tome; the volume must
// outlive it.
class PWTomeEntrySource : public PWTomeSource {
public:
    PWTomeEntrySource(PWTomeVolume *volume, int32_t id) : fVolume(volume), fId(id) {}
    PWErrorCode GetSize(int64_t *size) override;
    PWErrorCode ReadRange(int64_t offset, int32_t length, PWString *out) override;
    PWErrorCode WriteAll(const PWString &bytes) override;

private:
    PWTomeVolume *fVolume;
    int32_t fId;
};

// The sum of header bytes 0-1519 without bytes 24-28.
uint32_t TomeHeaderChecksum(const uint8_t *header);
// Reads the first 1520 bytes and checks magic, header size, version and
// checksum.
PWErrorCode ReadTomeHeader(PWTomeSource *source, uint8_t *header);
PWErrorCode CheckTomeEntry(const PWTomeEntry &entry, int64_t fileSize);
// A fresh header: magic, version, header size and random keys.
void InitTomeHeader(uint8_t *header);
// Writes the item (with everything below it) as a tome into target, whole.
PWErrorCode WriteTome(const uint8_t *owner, PWVolume *volume, int32_t id, bool includeSelf, PWTomeSource *target);
