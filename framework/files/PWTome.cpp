/*
 * Reads and writes tome archives: a fixed header, then stored entries aligned to 16 bytes, then an
 * index. The header holds magic, version and size fields, a checksum, an index key and slots; each
 * slot gives the offset, length, entry key and check value of one deflated, enciphered index.
 * Mount checks the header against the source's size and parses every slot's index into fEntries,
 * attaching a PWTomeEntry to each record. ReadEntry decodes an entry on demand. WriteTome walks a
 * volume tree into one body, puts the index in slot 0 and fills the header last.
 */
#include "framework/files/PWTome.h"

#include <string.h>

#include <initializer_list>
#include <new>
#include <vector>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWRandom.h"
#include "framework/core/PWTextHelpers.h"
#include "framework/core/PWTextReader.h"
#include "framework/files/PWFileStream.h"
#include "framework/files/PWTomeCodec.h"

namespace {

// Byte offsets into the header. Text fields are decimal and NUL-padded; the checksum and slot
// check values are little-endian 32-bit.
constexpr int kMagicField = 0;
constexpr int kVersionField = 8;
constexpr int kHeaderSizeField = 16;
constexpr int kChecksumField = 24;
constexpr int kTotalSizeField = 32;
constexpr int kIndexKeyField = 48, kIndexKeySize = 16;
// Slot i starts at kSlotsField + kSlotSize * i. It holds a 16-byte offset field, a 16-byte length
// field, a 32-byte entry key and the 4-byte index check value.
constexpr int kSlotsField = 64, kSlotSize = 80;
constexpr int kSlotOffset = 0, kSlotLength = 16, kSlotKey = 32, kSlotCheck = 64;
constexpr int kEntryKeySize = 32;
constexpr int kCheckSize = 4;  // the entry cipher's check value after enciphered bytes
// AppendStored keeps the whole body below this, so every offset and size fits the 32-bit numbers
// that FieldNumber and the index parser read back.
constexpr int64_t kLimit = (int64_t)1 << 31;

// Little-endian: the bytes 01 02 03 04 give 0x04030201.
uint32_t GetLE32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

void PutLE32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Decimal text fields, NUL-padded to their width.
int32_t FieldNumber(const uint8_t *field, int width)
{
    const void *nul = memchr(field, 0, (size_t)width);
    const int n = nul ? (int)(static_cast<const uint8_t *>(nul) - field) : width;
    return PWTextToInt((const char *)field, n);
}

// Clears the whole field first, so a shorter number leaves no old digits. Text longer than the
// width keeps only its first width bytes.
void PutFieldNumber(uint8_t *field, int width, int64_t value)
{
    char text[32];
    const int n = PWInt64ToText(value, text);
    memset(field, 0, (size_t)width);
    memcpy(field, text, (size_t)(n < width ? n : width));
}

// For example, slot 1 starts at 64 + 80 = 144.
const uint8_t *SlotOf(const uint8_t *header, int slot) { return header + kSlotsField + kSlotSize * slot; }

// The writer enciphers every entry under slot 0's seed. The reader uses the slot whose index
// listed the entry, and that is slot 0 for archives from WriteTome.
uint32_t EntrySeed(const uint8_t *header, int slot) { return TomeKeyHash(SlotOf(header, slot) + kSlotKey, kEntryKeySize); }

// The first room an entry's expansion gets: its size, but never more than
// its stored bytes can expand to, so a record cannot make us reserve memory
// that the archive does not back.
int32_t ExpansionHint(const PWTomeEntry &entry)
{
    // For example, 10 stored bytes allow at most 10 * 1032 + 64 = 10384. An fSize of 1,000,000
    // gets a hint of 10384, and an fSize of 500 gets 500.
    const int64_t most = (int64_t)entry.fStoredSize * 1032 + 64;
    return most < entry.fSize ? (int32_t)most : entry.fSize;
}

// '1' is enciphered only; '2' is deflated and then enciphered.
bool IsEnciphered(uint8_t encoding) { return encoding == '1' || encoding == '2'; }

// ParseIndex uses this to count a path's '/' separators, each of which may add a folder.
int CountChar(const PWString &text, char c)
{
    int count = 0;
    for (int i = 0; i < text.Length(); ++i)
        count += text.Text()[i] == c;
    return count;
}


}  // namespace

// ---- sources ----

PWTomeSource::~PWTomeSource() = default;

// Reports a size of 0 whenever GetInfo fails, so callers never see an unset value.
PWErrorCode PWTomeFileSource::GetSize(int64_t *size)
{
    PWFileInfo info;
    info.Reset();
    const PWErrorCode err = fFile.GetInfo(&info);
    *size = err == kPWNoErr ? info.size : 0;
    return err;
}

PWErrorCode PWTomeFileSource::ReadRange(int64_t offset, int32_t length, PWString *out)
{
    return ReadFileRange(fFile, offset, length, out);
}

PWErrorCode PWTomeFileSource::WriteAll(const PWString &bytes)
{
    return WriteWholeFile(fFile, bytes.Text(), bytes.Length());
}

PWErrorCode PWTomeMemorySource::GetSize(int64_t *size)
{
    *size = fBytes.Length();
    return kPWNoErr;
}

// The range comes from the bytes held in memory; WriteAll below replaces them whole.
PWErrorCode PWTomeMemorySource::ReadRange(int64_t offset, int32_t length, PWString *out)
{
    return fBytes.Substring(offset, length, out);
}

PWErrorCode PWTomeMemorySource::WriteAll(const PWString &bytes)
{
    fBytes.Assign(bytes);
    return kPWNoErr;
}

// A tome kept as an item of another volume, read through that volume by id. WriteAll always
// refuses with kPWErrLocked.
PWErrorCode PWTomeEntrySource::GetSize(int64_t *size)
{
    PWFileInfo info;
    info.Reset();
    const PWErrorCode err = fVolume->GetInfo(fId, &info);
    *size = err == kPWNoErr ? info.size : 0;
    return err;
}

PWErrorCode PWTomeEntrySource::ReadRange(int64_t offset, int32_t length, PWString *out)
{
    return fVolume->ReadEntry(fId, offset, length, out);
}

PWErrorCode PWTomeEntrySource::WriteAll(const PWString &) { return kPWErrLocked; }

// ---- header ----

uint32_t TomeHeaderChecksum(const uint8_t *header)
{
    // Sums all header bytes except offsets 24 to 28, which cover the stored little-endian checksum
    // itself.
    uint32_t sum = 0;
    for (int i = 0; i < kPWTomeHeaderSize; ++i)
        if (i < kChecksumField || i > kChecksumField + 4)
            sum += header[i];
    return sum;
}

// Checks run in order: full length, magic, header size field, version, then checksum. The first
// failing check picks the error.
PWErrorCode ReadTomeHeader(PWTomeSource *source, uint8_t *header)
{
    PWString bytes;
    const PWErrorCode err = source->ReadRange(0, kPWTomeHeaderSize, &bytes);
    if (err != kPWNoErr)
        return err;
    if (bytes.Length() != kPWTomeHeaderSize)
        return kPWErrAllocationFailed;  // a whole range read comes short only so
    memcpy(header, bytes.Text(), kPWTomeHeaderSize);
    // strncmp stops after the literal's NUL, so bytes 0 to 6 must be "PWTome" followed by a NUL.
    // The header size field must be at least kPWTomeHeaderSize.
    if (strncmp((const char *)header + kMagicField, "PWTome", 8) != 0 ||
        FieldNumber(header + kHeaderSizeField, 8) < kPWTomeHeaderSize)
        return kPWErrFormatNotRecognized;
    // Any version whose decimal value divided by 10 is 20 passes, for example 200 through 209.
    if (FieldNumber(header + kVersionField, 8) / 10 != 20)
        return kPWErrBadVersion;
    if (GetLE32(header + kChecksumField) != TomeHeaderChecksum(header))
        return kPWErrFailedCheck;
    return kPWNoErr;
}

// Total size, slot offsets, slot lengths and the checksum stay zero here; WriteTome fills them.
// Every slot gets a fresh random entry key, and the index gets its own random key.
void InitTomeHeader(uint8_t *header)
{
    memset(header, 0, kPWTomeHeaderSize);
    memcpy(header + kMagicField, "PWTome", 6);
    memcpy(header + kVersionField, "200", 3);
    memcpy(header + kHeaderSizeField, "1520", 4);
    PWRandom random;
    for (int slot = 0; slot < kPWTomeSlotCount; ++slot)
        random.FillBytes(header + kSlotsField + kSlotSize * slot + kSlotKey, kEntryKeySize);
    random.FillBytes(header + kIndexKeyField, kIndexKeySize);
}

// Accepts only type '0' (file) or '5' (folder) and encodings '0', '1', '2' or 'z'. For example,
// with a file size of 4000, offset 3990 and 20 stored bytes end at 4010 and fail.
PWErrorCode CheckTomeEntry(const PWTomeEntry &entry, int64_t fileSize)
{
    if (entry.fType != '0' && entry.fType != '5')
        return kPWErrFailedCheck;
    if (entry.fEncoding != '0' && !IsEnciphered(entry.fEncoding) && entry.fEncoding != 'z')
        return kPWErrFailedCheck;
    // An entry with neither size nor stored bytes needs no offset; WriteTome writes empty files
    // and folders this way.
    if (entry.fSize <= 0 && entry.fStoredSize <= 0)
        return kPWNoErr;
    if (entry.fSize <= 0 || entry.fStoredSize <= 0 || entry.fOffset < kPWTomeHeaderSize ||
        entry.fOffset + entry.fStoredSize > fileSize)
        return kPWErrFailedCheck;
    // Enciphered bytes end with their check value.
    if (IsEnciphered(entry.fEncoding) && entry.fStoredSize < kCheckSize)
        return kPWErrFailedCheck;
    return kPWNoErr;
}

// ---- PWTomeEntry ----

PWTomeEntry::~PWTomeEntry() = default;

// ---- PWTomeVolume ----

PWTomeVolume::PWTomeVolume()
    : PWVolume(true), fMounted(0), fThreshold(0), fSource(nullptr), fEntries(0), fFlags(0)
{
    memset(fHeader, 0, sizeof fHeader);
}

PWTomeVolume::~PWTomeVolume() { Unmount(); }

// Deletes the source, so the volume owns whatever Mount was given. Clearing the header and flags
// makes Write and Create report kPWErrBadState until the next successful Mount.
void PWTomeVolume::Unmount()
{
    fMounted = 0;
    fEntries.ClearFolder(kPWRootItem);
    fStored.Clear();
    delete fSource;
    fSource = nullptr;
    fFlags = 0;
    memset(fHeader, 0, sizeof fHeader);
}

// Unmount runs first, so a remount releases the previous source. The new source is owned even when
// mounting fails, because the failure path unmounts and deletes it.
PWErrorCode PWTomeVolume::Mount(PWTomeSource *source, uint32_t flags, int32_t threshold)
{
    Unmount();
    fSource = source;
    PWErrorCode err = source ? ReadTomeHeader(source, fHeader) : kPWErrParameter;
    int64_t fileSize = 0;
    if (err == kPWNoErr)
        err = source->GetSize(&fileSize);
    // The header's total size must equal the source's size exactly; trailing or missing bytes both
    // fail the check.
    if (err == kPWNoErr && FieldNumber(fHeader + kTotalSizeField, 16) != fileSize)
        err = kPWErrFailedCheck;
    // Flags and threshold are set before the indexes are read, because ParseIndex decodes small
    // entries as it goes when kPWTomeDecodeSmall is set.
    if (err == kPWNoErr) {
        fFlags = flags;
        fThreshold = threshold;
    }
    // Slots whose offset or length is not positive are empty, and ReadIndex skips them.
    for (int slot = 0; err == kPWNoErr && slot < kPWTomeSlotCount; ++slot)
        err = ReadIndex(slot, fileSize);
    if (err != kPWNoErr) {
        Unmount();
        return err;
    }
    fMounted = 1;
    return kPWNoErr;
}

PWErrorCode PWTomeVolume::ReadIndex(int slot, int64_t fileSize)
{
    const uint8_t *info = SlotOf(fHeader, slot);
    const int32_t offset = FieldNumber(info + kSlotOffset, 16);
    const int32_t length = FieldNumber(info + kSlotLength, 16);
    if (offset <= 0 || length <= 0)
        return kPWNoErr;
    // Checked before reading: a crafted slot must not make us read, or
    // reserve, what the file does not hold.
    if (offset < kPWTomeHeaderSize || (int64_t)offset + length > fileSize)
        return kPWErrFailedCheck;
    PWString stored;
    PWErrorCode err = fSource->ReadRange(offset, length, &stored);
    if (err != kPWNoErr)
        return err;
    PWString text;
    const PWString key((const char *)fHeader + kIndexKeyField, kIndexKeySize);
    // The check value from the index cipher must match the one stored in the slot before the text
    // is inflated. Inflating is capped at kPWInflateDefaultLimit, the same bound WriteTome applies
    // to the index it writes.
    const uint32_t check = TomeCipherDecipher(kPWTomeIndexCipher, stored.Text(), stored.Length(), key, &text);
    // A decipher that runs out of memory leaves nothing: that is no damage.
    if (key.Length() != kIndexKeySize || text.Length() != stored.Length())
        return kPWErrAllocationFailed;
    if (check != GetLE32(info + kSlotCheck))
        return kPWErrFailedCheck;
    err = InflateString(text, &text, 0, kPWInflateDefaultLimit);
    if (err != kPWNoErr)
        return err;
    return ParseIndex(text, slot, fileSize);
}

// Each record is a path token, a type token, five numbers (offset, size, stored size, created,
// modified) and an encoding token, in the order WriteTomeEntry writes them. The first error stops
// parsing and is returned, leaving the entries made so far for Mount's Unmount to drop.
PWErrorCode PWTomeVolume::ParseIndex(const PWString &text, int slot, int64_t fileSize)
{
    PWTextReader reader;
    reader.SetText(text);
    PWString path;
    for (;;) {
        const char *token = nullptr;
        int n = reader.NextToken(&token, false);
        if (n == 0)
            return kPWNoErr;
        path.Set(token, n);
        if (path.Length() != n)
            return kPWErrAllocationFailed;
        // A path ending in '/' is checked without that slash.
        const bool folderPath = path.LastChar() == '/';
        // Index paths name items below the archive root and nothing else.
        if (!PWIsSafeItemPath(path.Text(), path.Length() - (folderPath ? 1 : 0)))
            return kPWErrFailedCheck;
        // What an index builds is bounded by the file: a few bytes of deep
        // paths could otherwise make millions of folders. A record costs
        // more than one stored byte; the path may add a folder per part.
        if ((int64_t)fEntries.ItemCount() + CountChar(path, '/') + 1 > fileSize)
            return kPWErrTooBig;
        if (reader.NextToken(&token, true) == 0)
            return kPWErrProtocol;
        PWTomeEntry *entry = new (std::nothrow) PWTomeEntry;
        if (!entry)
            return kPWErrAllocationFailed;
        entry->fType = (uint8_t)token[0];
        entry->fSlot = (uint8_t)slot;
        int32_t id = 0;
        // WalkPath creates any missing folders on the way. A path that already exists, such as a
        // folder made earlier as another record's parent, is reused rather than refused.
        PWErrorCode err = fEntries.WalkPath(kPWRootItem, path.Text(), path.Length(), true, '/', &id);
        if (err != kPWNoErr && err != kPWErrAlreadyExists) {
            delete entry;
            return err;
        }
        // Offset and sizes are 32-bit; the two times are 64-bit, as written.
        int64_t numbers[5];
        // An empty token ends the loop early, and the check after it turns that into
        // kPWErrProtocol. After all five numbers, one more token must follow for the encoding.
        for (int i = 0; i < 5; ++i) {
            n = reader.NextToken(&token, true);
            numbers[i] = i < 3 ? PWTextToInt(token, n) : PWTextToInt64(token, n);
            if (n == 0)
                break;
        }
        if (n != 0)
            n = reader.NextToken(&token, true);
        if (n == 0) {
            delete entry;
            return kPWErrProtocol;
        }
        entry->fOffset = numbers[0];
        entry->fSize = (int32_t)numbers[1];
        entry->fStoredSize = (int32_t)numbers[2];
        entry->fCreated = numbers[3];
        entry->fModified = numbers[4];
        entry->fEncoding = (uint8_t)token[0];
        err = CheckTomeEntry(*entry, fileSize);
        if (err != kPWNoErr) {
            delete entry;
            return err;
        }
        fEntries.SetAttachment(id, entry);
        // A prefetch with a null output decodes entries below the threshold now. Its error is
        // ignored here, because a damaged entry reports when it is read.
        if ((fFlags & kPWTomeDecodeSmall) && fThreshold > 0)
            ReadEntry(id, 0, -1, nullptr);  // a damaged entry reports when it is read
    }
}

// An entry stored as '0' reads straight into fData. Every other encoding reads into fStored first.
// The result must be exactly fSize bytes: for example, a '1' entry of 104 stored bytes is 100
// bytes plus a 4-byte check, so fSize must be 100.
PWErrorCode PWTomeVolume::Decode(PWTomeEntry *entry)
{
    PWString &data = entry->fData;
    // Encoded entries are read into a buffer the volume keeps, so that
    // reading entry after entry does not allocate for the stored bytes.
    PWString &stored = entry->fEncoding == '0' ? data : fStored;
    PWErrorCode err = fSource->ReadRange(entry->fOffset, entry->fStoredSize, &stored);
    if (err == kPWNoErr && stored.Length() != entry->fStoredSize)
        err = kPWErrUnexpectedEOF;
    if (err != kPWNoErr)
        return err;
    switch (entry->fEncoding) {
    case '1':
    case '2': {
        if (stored.Length() < kCheckSize)
            return kPWErrInternal;
        const int n = stored.Length() - kCheckSize;
        // The bytes are deciphered in place, so the buffer must be writable.
        char *bytes = stored.GetWritableText();
        if (!bytes)
            return kPWErrAllocationFailed;
        const uint32_t check = TomeEntryDecipher(bytes, bytes, n, EntrySeed(fHeader, entry->fSlot));
        if (check != GetLE32((const uint8_t *)bytes + n))
            return kPWErrFailedCheck;
        // Drops the check value, leaving only the deciphered contents.
        stored.Chop(kCheckSize);
        if (entry->fEncoding == '2') {
            err = InflateString(stored, &data, ExpansionHint(*entry), entry->fSize);
        } else {
            data.Set(stored.Text(), stored.Length());
            if (data.Length() != stored.Length())
                err = kPWErrAllocationFailed;
        }
        break;
    }
    case 'z':
        err = InflateString(stored, &data, ExpansionHint(*entry), entry->fSize);
        break;
    case '0':
        break;
    default:
        return kPWErrInternal;
    }
    if (err == kPWNoErr && data.Length() != entry->fSize)
        err = kPWErrInternal;
    return err;
}

// A null out asks only for a prefetch: entries at or above the threshold return at once, before
// any offset check. fCacheState '0' means fData already holds the decoded bytes.
PWErrorCode PWTomeVolume::ReadEntry(int32_t id, int64_t offset, int32_t length, PWString *out)
{
    if (out)
        out->Clear();
    PWTomeEntry *entry = EntryOf(id);
    if (!entry)
        return kPWErrFileNotFound;
    if (entry->fType == '5')
        return kPWErrIsDirectory;
    if (!out && entry->fSize >= fThreshold)
        return kPWNoErr;
    if (offset < 0 || offset > entry->fSize)
        return kPWErrIllegalSeek;
    if (entry->fSize <= 0)
        return kPWNoErr;
    if (!fSource)
        return kPWErrBadState;
    PWErrorCode err = kPWNoErr;
    if (entry->fCacheState != '0')
        err = Decode(entry);
    // A negative length reads from offset to the end of the data.
    if (err == kPWNoErr && out)
        err = entry->fData.Substring(offset, length < 0 ? -1 : length, out);
    // An entry below the threshold stays cached after success or kPWErrUnexpectedEOF. Any other
    // outcome clears fData, so the next read decodes again. For example, with a threshold of 4096,
    // a 1000-byte entry decodes once, while a 10000-byte one decodes on every read.
    if ((err == kPWNoErr || err == kPWErrUnexpectedEOF) && entry->fSize < fThreshold) {
        entry->fCacheState = '0';
    } else {
        entry->fData.Clear();
        entry->fCacheState = 0;
    }
    return err;
}

PWErrorCode PWTomeVolume::ListChildren(int32_t folder, PWIntList *files, PWIntList *folders, uint32_t flags)
{
    return fEntries.ListChildren(folder, files, folders, flags);
}

PWErrorCode PWTomeVolume::LookupChild(int32_t folder, const char *name, int length, int32_t *outId)
{
    return fEntries.LookupChild(folder, name, length, outId);
}

int32_t PWTomeVolume::GetFlags(int32_t id, PWErrorCode *error) { return fEntries.GetFlags(id, error); }

// Flags are fixed by the index, and so are the other changes below that return
// kPWErrUnimplemented.
PWErrorCode PWTomeVolume::SetFlags(int32_t, int32_t) { return kPWErrUnimplemented; }

PWErrorCode PWTomeVolume::GetInfo(int32_t id, PWFileInfo *info)
{
    if (!info)
        return kPWErrParameter;
    const PWTomeEntry *entry = EntryOf(id);
    if (!entry)
        return kPWErrFileNotFound;
    info->size = entry->fSize;
    info->created = entry->fCreated;
    info->modified = entry->fModified;
    info->kind = fEntries.GetFlags(id, nullptr);
    return kPWNoErr;
}

// The new times change only the entry held in memory; nothing is written to the source.
PWErrorCode PWTomeVolume::SetTimes(int32_t id, int64_t created, int64_t modified)
{
    PWTomeEntry *entry = EntryOf(id);
    if (!entry)
        return kPWErrFileNotFound;
    PWApplyItemTimes(&entry->fCreated, &entry->fModified, created, modified);
    return kPWNoErr;
}

PWErrorCode PWTomeVolume::Rename(int32_t, const PWString &) { return kPWErrUnimplemented; }

const PWString *PWTomeVolume::GetNamePtr(int32_t id) { return fEntries.GetNamePtr(id); }

PWErrorCode PWTomeVolume::Read(int32_t id, int64_t offset, int32_t length, PWString *out)
{
    return ReadEntry(id, offset, length, out);
}

// Writing never succeeds: kPWErrBadState when unmounted, kPWErrLocked when locked, else
// kPWErrUnimplemented.
PWErrorCode PWTomeVolume::Write(int32_t, int64_t, const PWString &, bool, int32_t)
{
    if (!fMounted)
        return kPWErrBadState;
    return (fFlags & kPWTomeLocked) ? kPWErrLocked : kPWErrUnimplemented;
}

PWErrorCode PWTomeVolume::Delete(int32_t) { return kPWErrUnimplemented; }

PWErrorCode PWTomeVolume::ClearFolder(int32_t) { return kPWErrUnimplemented; }

PWErrorCode PWTomeVolume::Move(int32_t, int32_t, bool) { return kPWErrUnimplemented; }

PWErrorCode PWTomeVolume::GetParent(int32_t id, int32_t *outParent) { return fEntries.GetParent(id, outParent); }

// outId is zeroed before any refusal, so callers never read a stale id. The item is added only to
// the in-memory table.
PWErrorCode PWTomeVolume::Create(int32_t folder, const char *name, int length, int32_t *outId, uint32_t flags)
{
    *outId = 0;
    if (!fMounted)
        return kPWErrBadState;
    if (fFlags & kPWTomeLocked)
        return kPWErrLocked;
    return fEntries.Create(folder, name, length, outId, flags);
}

// ---- writing ----

namespace {

// Holds the state of one write. body is the whole archive, with its first kPWTomeHeaderSize bytes
// reserved for the header; index accumulates the records; contents and stored are reused for each
// entry.
struct TomeWriter {
    PWVolume *volume;
    // The seed hashed from slot 0's key; every entry is enciphered with it.
    uint32_t seed;
    std::vector<char> body;
    PWString index;
    PWString contents;
    PWString stored;
    // The paths written so far, in the table the reader mounts them into: a
    // path that would not land there as a new item of its own (a name that
    // differs only in case from one beside it) is refused.
    PWMemoryVolume paths{0};
};

// Matches ".pwtome" at the end in any letter case, so "Notes.PWTOME" counts.
bool IsTomeName(const PWString &name)
{
    static const char kSuffix[] = ".pwtome";
    const int n = (int)sizeof kSuffix - 1;
    if (name.Length() < n)
        return false;
    const char *tail = name.Text() + name.Length() - n;
    for (int i = 0; i < n; ++i) {
        // Lowercases ASCII 'A' to 'Z' by adding 32; no other bytes change.
        const char c = (tail[i] >= 'A' && tail[i] <= 'Z') ? (char)(tail[i] + 32) : tail[i];
        if (c != kSuffix[i])
            return false;
    }
    return true;
}

// Contents, then the entry cipher's check value.
PWErrorCode Encipher(const PWString &input, uint32_t seed, PWString *out)
{
    // A second reference keeps the bytes when out is the input: growing out
    // for the check value would otherwise drop them.
    const PWString plain(input);
    const int n = plain.Length();
    char *bytes = out->GetBuffer(n + kCheckSize);
    if (!bytes)
        return kPWErrAllocationFailed;
    // The entry cipher writes n bytes from plain into bytes and returns the check value, which is
    // stored after them. For example, 100 bytes become 104.
    PutLE32((uint8_t *)bytes + n, TomeEntryEncipher(plain.Text(), bytes, n, seed));
    return kPWNoErr;
}

// Zero bytes up to the next multiple of 16, then the bytes and two zero
// bytes; the offset where the bytes start. Every offset and size must read
// back as a 32-bit number. The body's room doubles as it grows.
PWErrorCode AppendStored(std::vector<char> *body, const PWString &bytes, int64_t *offset)
{
    // For example, a body of 1525 bytes gets (16 - 5) % 16 = 11 pad bytes, so the offset is 1536;
    // 100 bytes then end the body at 1638 with the two zeros.
    const size_t pad = (16 - body->size() % 16) % 16;
    // The limit is checked before anything is appended, so a refusal leaves the body unchanged.
    if ((int64_t)body->size() + (int64_t)pad + bytes.Length() + 2 >= kLimit)
        return kPWErrTooBig;
    body->resize(body->size() + pad, 0);
    *offset = (int64_t)body->size();
    body->insert(body->end(), bytes.Text(), bytes.Text() + bytes.Length());
    body->resize(body->size() + 2, 0);
    return kPWNoErr;
}

// The archive rule of names, and the index's own: a record's path ends at
// CR or LF, and the reader skips the bytes up to blank before it.
PWErrorCode CheckTomePath(const PWString *name, const PWString &path)
{
    const PWErrorCode err = PWCheckArchiveName(name, path);
    if (err != kPWNoErr)
        return err;
    if ((uint8_t)path[0] <= 0x20 || memchr(name->Text(), '\r', (size_t)name->Length()) ||
        memchr(name->Text(), '\n', (size_t)name->Length()))
        return kPWErrIllegalName;
    return kPWNoErr;
}

PWErrorCode WriteTomeEntry(void *context, int32_t id, int32_t flags, const PWString &path)
{
    TomeWriter *w = static_cast<TomeWriter *>(context);
    PWErrorCode err = CheckTomePath(w->volume->GetNamePtr(id), path);
    if (err != kPWNoErr)
        return err;
    int32_t entry = 0;
    // Any failure except running out of memory, including a path already written or one differing
    // only in case, is reported as kPWErrAlreadyExists.
    err = w->paths.WalkPath(kPWRootItem, path.Text(), path.Length(), true, '/', &entry);
    if (err != kPWNoErr)
        return err == kPWErrAllocationFailed ? err : kPWErrAlreadyExists;
    PWFileInfo info;
    info.Reset();
    err = w->volume->GetInfo(id, &info);
    if (err != kPWNoErr)
        return err;
    const bool folder = (flags & kPWVolumeFolder) != 0;
    w->contents.Clear();
    if (!folder) {
        err = w->volume->ReadAll(id, &w->contents);
        if (err != kPWNoErr)
            return err;
        // The index records the length actually read, so a read that differs from the reported
        // size stops the whole write.
        if (w->contents.Length() != info.size)
            return kPWErrInternal;
    }
    int64_t offset = 0;
    int32_t storedSize = 0;
    char encoding = '0';
    // Empty files and folders keep encoding '0' with offset and stored size 0, which
    // CheckTomeEntry accepts. Files below compression class 3 or under 128 bytes are enciphered
    // only, except tome files, which are stored as they are. Everything else is deflated and
    // enciphered.
    if (w->contents.Length() > 0) {
        const PWString *name = w->volume->GetNamePtr(id);
        if (CompressionClassOfName(*name) < 3 || w->contents.Length() < 128)
            encoding = IsTomeName(*name) ? '0' : '1';
        else
            encoding = '2';
        if (encoding == '0') {
            w->stored.Assign(w->contents);
        } else if (encoding == '1') {
            err = Encipher(w->contents, w->seed, &w->stored);
        } else {
            err = DeflateString(w->contents, &w->stored, 9);
            if (err == kPWNoErr)
                err = Encipher(w->stored, w->seed, &w->stored);
        }
        if (err == kPWNoErr)
            err = AppendStored(&w->body, w->stored, &offset);
        if (err != kPWNoErr)
            return err;
        storedSize = w->stored.Length();
    }
    // Record layout: path, type, offset, size, stored size, created, modified and encoding, each
    // followed by LF, then one more LF.
    PWString &record = w->index;
    record.Append(path);
    record.AppendChar('\n');
    record.AppendChar(folder ? '5' : '0');
    record.AppendChar('\n');
    for (int64_t number : {offset, (int64_t)w->contents.Length(), (int64_t)storedSize, info.created, info.modified}) {
        record.AppendInt64(number);
        record.AppendChar('\n');
    }
    record.AppendChar(encoding);
    record.Append("\n\n");
    return kPWNoErr;
}

}  // namespace

// Builds the whole archive in memory and hands it to target in a single WriteAll. Owner bytes are
// copied in when given. The reserved header room keeps every entry offset at or above
// kPWTomeHeaderSize, as CheckTomeEntry requires.
PWErrorCode WriteTome(const uint8_t *owner, PWVolume *volume, int32_t id, bool includeSelf, PWTomeSource *target)
{
    uint8_t header[kPWTomeHeaderSize];
    InitTomeHeader(header);
    if (owner)
        memcpy(header + kPWTomeOwnerOffset, owner, kPWTomeOwnerSize);
    // The entry seed comes from slot 0. The index also goes in slot 0, so the reader's EntrySeed
    // for each entry matches.
    TomeWriter w{volume, EntrySeed(header, 0), std::vector<char>(kPWTomeHeaderSize, 0), PWString(), PWString(),
                 PWString()};
    PWErrorCode err = PWWalkVolumeTree(volume, id, includeSelf, WriteTomeEntry, &w);
    // The reader expands no larger index.
    if (err == kPWNoErr && w.index.Length() > kPWInflateDefaultLimit)
        err = kPWErrTooBig;
    PWString packed, index;
    if (err == kPWNoErr)
        err = DeflateString(w.index, &packed, 9);
    if (err != kPWNoErr)
        return err;
    uint8_t *slot = header + kSlotsField;
    const PWString key((const char *)header + kIndexKeyField, kIndexKeySize);
    // The index is deflated, then enciphered with the index cipher under the header's index key;
    // the check value goes in slot 0.
    PutLE32(slot + kSlotCheck, TomeCipherEncipher(kPWTomeIndexCipher, packed.Text(), packed.Length(), key, &index));
    int64_t offset = 0;
    err = AppendStored(&w.body, index, &offset);
    if (err != kPWNoErr)
        return err;
    PutFieldNumber(slot + kSlotOffset, 16, offset);
    PutFieldNumber(slot + kSlotLength, 16, index.Length());
    // The total size is the final body length, index included; Mount compares it with the source's
    // size.
    PutFieldNumber(header + kTotalSizeField, 16, (int64_t)w.body.size());
    // The checksum is computed last, because it covers the slot and size fields just written.
    PutLE32(header + kChecksumField, TomeHeaderChecksum(header));
    memcpy(w.body.data(), header, kPWTomeHeaderSize);
    PWString bytes;
    bytes.Set(w.body.data(), (int)w.body.size());
    // A Set that runs out of memory leaves a shorter string, and the length comparison catches it.
    if (bytes.Length() != (int)w.body.size())
        return kPWErrAllocationFailed;
    return target->WriteAll(bytes);
}
