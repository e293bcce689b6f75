#include "framework/files/PWTar.h"

#include <stdint.h>
#include <string.h>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWStringWriter.h"
#include "framework/core/PWTextReader.h"
#include "framework/files/PWVolume.h"

namespace {

constexpr int kNameField = 0, kNameWidth = 100;
constexpr int kModeField = 100;
constexpr int kSizeField = 124, kSizeWidth = 12;
constexpr int kSumField = 148, kSumWidth = 8;
constexpr int kTypeField = 156;
constexpr int kMagicField = 257;
constexpr int kVersionField = 263;
constexpr int kMajorField = 329, kMinorField = 337;
constexpr int kPrefixField = 345, kPrefixWidth = 155;
// Contents are read in pieces of this size, so a size field cannot make
// the reader reserve memory that the stream never fills.
constexpr int kReadPiece = 64 * 1024;

int64_t PaddingOf(int64_t size) { return (kPWTarBlock - size % kPWTarBlock) % kPWTarBlock; }

// Octal digits after leading blanks until the first other byte. A sign or a
// base-256 value (high bit set) is refused: no entry we accept needs one.
PWErrorCode ParseOctal(const uint8_t *field, int width, int64_t *value)
{
    int at = 0;
    while (at < width && field[at] == ' ')
        ++at;
    *value = 0;
    if (at < width && (field[at] == '+' || field[at] == '-' || (field[at] & 0x80)))
        return kPWErrTooBig;
    for (; at < width && field[at] >= '0' && field[at] <= '7'; ++at) {
        *value = *value * 8 + (field[at] - '0');
        if (*value >= ((int64_t)1 << 31))
            return kPWErrTooBig;
    }
    return kPWNoErr;
}

int FieldLength(const uint8_t *field, int width)
{
    const void *nul = memchr(field, 0, (size_t)width);
    return nul ? (int)(static_cast<const uint8_t *>(nul) - field) : width;
}

// Makes room for n more bytes at the end of s and returns them (null when
// memory runs out). The room at least doubles: a string grows by a fixed
// step at most, which would copy a large text over and over.
char *GrowBy(PWString *s, int n)
{
    const int64_t need = (int64_t)s->Length() + n + 16;
    if (need >= INT32_MAX - 128)
        return nullptr;
    if (need > s->Capacity() || s->RefCount() > 1) {
        int64_t room = 2 * (int64_t)s->Capacity();
        if (room < need || room >= INT32_MAX - 128)
            room = need;
        PWString grown;
        grown.Clear((int)room);
        grown.Append(*s);
        s->Assign(grown);
    }
    const int before = s->Length();
    s->Put(nullptr, n, false);
    return s->Length() == before + n ? s->GetWritableText() + before : nullptr;
}

// Exactly size bytes of the stream into out; a large entry in pieces, so that
// its size field cannot reserve memory that the stream never fills.
PWErrorCode ReadContents(PWTextReader *reader, int64_t size, PWString *out)
{
    PWString piece;
    PWString *into = size <= kReadPiece ? out : &piece;
    out->Clear();
    for (int64_t left = size; left > 0;) {
        const int n = left < kReadPiece ? (int)left : kReadPiece;
        reader->ReadString(n, into);
        const int got = into->Length();
        if (into != out) {
            char *at = GrowBy(out, got);
            if (!at)
                return kPWErrAllocationFailed;
            memcpy(at, piece.Text(), (size_t)got);
        }
        if (got != n)
            return reader->Status() == kPWErrEndOfInput || reader->Status() == kPWNoErr ? kPWErrUnexpectedEOF
                                                                                       : reader->Status();
        left -= n;
    }
    return kPWNoErr;
}

void PutText(uint8_t *block, int field, const char *text) { memcpy(block + field, text, strlen(text)); }

}  // namespace

uint32_t TarChecksum(const uint8_t *block)
{
    uint32_t sum = 0;
    bool any = false;
    for (int i = 0; i < 500; ++i) {
        any = any || block[i];
        sum += (i >= kSumField && i < kSumField + kSumWidth) ? ' ' : block[i];
    }
    return any ? sum : 0;
}

void TarSetChecksum(uint8_t *block)
{
    const uint32_t sum = TarChecksum(block);
    for (int i = 0; i < 7; ++i)
        block[kSumField + i] = (uint8_t)('0' + ((sum >> (3 * (6 - i))) & 7));
    block[kSumField + 7] = 0;
}

PWErrorCode TarSetSize(uint8_t *block, int64_t size)
{
    if (size < 0 || size >= ((int64_t)1 << 33))
        return kPWErrTruncated;
    for (int i = 0; i < 11; ++i)
        block[kSizeField + i] = (uint8_t)('0' + ((size >> (3 * (10 - i))) & 7));
    block[kSizeField + 11] = 0;
    return kPWNoErr;
}

PWErrorCode TarWritePadded(PWStringWriter *writer, const char *bytes, int length)
{
    PWErrorCode err = writer->Write(bytes, length);
    if (err == kPWNoErr && PaddingOf(length))
        err = writer->Extend((int)PaddingOf(length), true);
    return err;
}

PWErrorCode ReadTarHeader(PWTextReader *reader, uint8_t *block)
{
    const int status = reader->Read(block, kPWTarBlock);
    if (status != kPWNoErr)
        return status;
    const uint32_t sum = TarChecksum(block);
    if (sum == 0)
        return kPWErrUserAborted;
    int64_t stored = 0;
    if (ParseOctal(block + kSumField, kSumWidth, &stored) != kPWNoErr || stored != (int64_t)sum)
        return kPWErrFailedCheck;
    return kPWNoErr;
}

PWErrorCode PWVolume::ImportTar(int32_t folder, PWTextReader *reader)
{
    uint8_t block[kPWTarBlock];
    PWString longName, name, contents;
    bool haveLongName = false;
    for (;;) {
        PWErrorCode err = ReadTarHeader(reader, block);
        if (err == kPWErrUserAborted)
            return kPWNoErr;
        if (err != kPWNoErr)
            return err;
        int64_t size = 0;
        err = ParseOctal(block + kSizeField, kSizeWidth, &size);
        if (err != kPWNoErr)
            return err;
        const uint8_t type = block[kTypeField];
        if (type == 'L') {
            if (size > kPWTarMaxLongName)
                return kPWErrBadData;
            err = ReadContents(reader, size, &longName);
            if (err == kPWNoErr)
                err = reader->Skip((int)PaddingOf(size)) == kPWNoErr ? kPWNoErr : kPWErrUnexpectedEOF;
            if (err != kPWNoErr)
                return err;
            longName.Set(longName.Text(), FieldLength((const uint8_t *)longName.Text(), longName.Length()));
            haveLongName = true;
            continue;
        }
        if (type != '0' && type != '5')
            return kPWErrUnsupportedMode;

        if (haveLongName) {
            name.Assign(longName);
            haveLongName = false;
        } else {
            name.Set((const char *)block + kNameField, FieldLength(block + kNameField, kNameWidth));
            // ustar keeps the leading part of a long path in the prefix field.
            const int prefix = FieldLength(block + kPrefixField, kPrefixWidth);
            if (prefix > 0 && !memcmp(block + kMagicField, "ustar", 5)) {
                PWString joined((const char *)block + kPrefixField, prefix);
                joined.AppendChar('/');
                joined.Append(name);
                name.Assign(joined);
            }
        }
        // "tar -C dir -cf x.tar ." names every entry "./..." and the folder
        // itself "./": the leading "./" stays inside the folder, so it goes,
        // and an entry of nothing but it names the folder we import into.
        int skip = 0;
        while (skip + 1 < name.Length() && name[skip] == '.' && name[skip + 1] == '/')
            skip += 2;
        const bool itself = (skip > 0 && skip == name.Length()) || name.Equals(".");
        if (itself && type != '5')
            return kPWErrIllegalName;
        name.DropPrefix(skip);
        if (name.LastChar() == '/')
            name.Chop(1);
        if (!itself && !PWIsSafeItemPath(name.Text(), name.Length()))
            return kPWErrIllegalName;
        // No longer a path than an export writes, a folder's '/' counted.
        if (name.Length() + (type == '5' ? 1 : 0) > kPWMaxArchivePath)
            return kPWErrNameTooLong;

        int32_t parent = folder;
        const int slash = itself ? 0 : name.FindLastChar('/');
        if (slash > 0) {
            err = FindPath(folder, name.Text(), slash - 1, '/', &parent);
            if (err != kPWNoErr)
                return err;
        }
        const char *leaf = name.Text() + slash;
        const int leafLength = name.Length() - slash;

        // The whole entry is in before the volume changes.
        err = ReadContents(reader, size, &contents);
        if (err == kPWNoErr && reader->Skip((int)PaddingOf(size)) != kPWNoErr)
            err = kPWErrUnexpectedEOF;
        if (err != kPWNoErr)
            return err;
        if (itself)
            continue;  // the folder is there; its times are not kept
        int32_t id = 0;
        if (type == '5') {
            // A folder that is there already is used as it is, whatever the
            // volume answers for making it again (one that allows duplicate
            // names would make a second).
            if (LookupChild(parent, leaf, leafLength, &id) == kPWNoErr && (GetFlags(id, nullptr) & kPWVolumeFolder))
                continue;
            err = Create(parent, leaf, leafLength, &id, kPWCreateFolder);
            if (err != kPWNoErr && err != kPWErrAlreadyExists)
                return err;
            continue;
        }
        err = Create(parent, leaf, leafLength, &id, kPWCreateReplace | kPWVolumeItem);
        if (err == kPWNoErr)
            err = WriteAll(id, contents);
        if (err != kPWNoErr)
            return err;
    }
}

PWErrorCode ImportTarText(PWVolume *volume, int32_t folder, const PWString &tar)
{
    PWTextReader reader;
    reader.SetText(tar);
    return volume->ImportTar(folder, &reader);
}

namespace {

struct ExportState {
    PWVolume *volume;
    PWStringWriter *writer;
    PWString contents;
};

PWErrorCode ExportEntry(void *context, int32_t id, int32_t flags, const PWString &entry)
{
    ExportState *state = static_cast<ExportState *>(context);
    PWStringWriter *writer = state->writer;
    uint8_t header[kPWTarBlock] = {};
    PutText(header, kModeField, "0000755");
    PutText(header, kMagicField, "ustar");
    PutText(header, kVersionField, "00");
    PutText(header, kMajorField, "0000000");
    PutText(header, kMinorField, "0000000");
    PWErrorCode err = kPWNoErr;
    if (entry.Length() >= 99) {
        uint8_t link[kPWTarBlock];
        memcpy(link, header, sizeof link);
        PutText(link, kNameField, "@LongLink");
        link[kTypeField] = 'L';
        TarSetSize(link, entry.Length() + 1);
        TarSetChecksum(link);
        err = writer->Write(link, kPWTarBlock);
        if (err == kPWNoErr)
            err = TarWritePadded(writer, entry.Text(), entry.Length() + 1);  // with its NUL
        if (err != kPWNoErr)
            return err;
    }
    memcpy(header + kNameField, entry.Text(), (size_t)(entry.Length() < 99 ? entry.Length() : 99));
    PWString &contents = state->contents;
    contents.Clear();
    if (flags & kPWVolumeFolder) {
        header[kTypeField] = '5';
    } else if (flags & kPWVolumeItem) {
        header[kTypeField] = '0';
        err = state->volume->ReadAll(id, &contents);
    } else {
        err = kPWErrInternal;
    }
    if (err == kPWNoErr)
        err = TarSetSize(header, contents.Length());
    if (err != kPWNoErr)
        return err;
    TarSetChecksum(header);
    err = writer->Write(header, kPWTarBlock);
    if (err == kPWNoErr && contents.Length() > 0)
        err = TarWritePadded(writer, contents.Text(), contents.Length());
    return err;
}

struct NameCheck {
    PWVolume *volume;
    int32_t top;
};

// The import replaces a file and reuses a folder of the same name, so the
// names below the top must tell their items apart as the volume sees them.
PWErrorCode CheckEntryName(void *context, int32_t id, int32_t, const PWString &entry)
{
    const NameCheck *check = static_cast<const NameCheck *>(context);
    const PWErrorCode err = PWCheckArchiveName(check->volume->GetNamePtr(id), entry);
    return err == kPWNoErr && id != check->top ? PWCheckArchiveTwins(check->volume, id) : err;
}

}  // namespace

PWErrorCode ExportTar(PWVolume *volume, int32_t id, bool includeSelf, PWStringWriter *writer)
{
    // Every name is checked before the first byte goes out, so that a name
    // the import would refuse or change leaves nothing written.
    NameCheck check{volume, id};
    PWErrorCode err = PWWalkVolumeTree(volume, id, includeSelf, CheckEntryName, &check);
    if (err != kPWNoErr)
        return err;
    ExportState state{volume, writer, PWString()};
    err = PWWalkVolumeTree(volume, id, includeSelf, ExportEntry, &state);
    if (err != kPWNoErr)
        return err;
    uint8_t end[kPWTarBlock] = {};
    return writer->Write(end, kPWTarBlock);
}

namespace {

// Collects a whole stream with room that doubles.
class TarCollector : public PWStringWriter {
public:
    int Write(const void *data, int length) override
    {
        if (length <= 0 || !data)
            return 0;
        char *at = GrowBy(&fString, length);
        if (!at)
            return kPWErrTooBig;
        memcpy(at, data, (size_t)length);
        return 0;
    }
    int Extend(int count, bool) override
    {
        if (count <= 0)
            return 0;
        char *at = GrowBy(&fString, count);
        if (!at)
            return kPWErrTooBig;
        memset(at, 0, (size_t)count);
        return 0;
    }
    void Reserve(int bytes) { fString.Clear(bytes); }
};

// The bytes an export will write, from the items' sizes: room made once.
struct ExportSize {
    PWVolume *volume;
    int64_t total;
};

PWErrorCode AddEntrySize(void *context, int32_t id, int32_t flags, const PWString &entry)
{
    ExportSize *size = static_cast<ExportSize *>(context);
    size->total += kPWTarBlock;
    if (entry.Length() >= 99)
        size->total += kPWTarBlock + entry.Length() + 1 + PaddingOf(entry.Length() + 1);
    PWFileInfo info;
    info.Reset();
    if (!(flags & kPWVolumeFolder) && size->volume->GetInfo(id, &info) == kPWNoErr && info.size > 0)
        size->total += info.size + PaddingOf(info.size);
    return kPWNoErr;
}

}  // namespace

PWErrorCode ExportTarText(PWVolume *volume, int32_t id, bool includeSelf, PWString *out)
{
    ExportSize sizing = {volume, kPWTarBlock};
    TarCollector writer;
    if (PWWalkVolumeTree(volume, id, includeSelf, AddEntrySize, &sizing) == kPWNoErr && sizing.total < INT32_MAX / 2)
        writer.Reserve((int)sizing.total + 64);
    const PWErrorCode err = ExportTar(volume, id, includeSelf, &writer);
    if (err != kPWNoErr)
        out->Clear();
    else
        writer.GetString(out);
    return err;
}
