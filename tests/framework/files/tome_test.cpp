/*
 * Round-trip tests for the tome archive: trees built in a PWMemoryVolume are written with
 * WriteTome into a PWTomeMemorySource, then mounted again as a PWTomeVolume and read back. The
 * helpers read the header fields the tests touch: total size text at 32, header checksum at 24, a
 * 16-byte key at 48, and slot 0 at 64 with index offset, length and check. IndexText and WithIndex
 * decode or replace the index as the reader and writer do, and Records parses it. Most tests
 * damage one header or index field, fix the checksum, and expect one error from Mount or from a
 * later read.
 */
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWTextReader.h"
#include "framework/files/PWTome.h"
#include "framework/files/PWTomeCodec.h"
#include "tests/framework/files/archive_trees.h"

namespace {

// Copies exactly Length() bytes, so embedded zero bytes survive and mismatches show in gtest
// output.
std::string Bytes(const PWString &s) { return std::string(s.Text(), s.Length()); }

// Repeats word until at least n bytes, then chops the surplus; e.g. Text(5) appends "tome text "
// once (10 bytes) and chops 5. With n of 0 nothing is appended and nothing chopped.
PWString Text(int n, const char *word = "tome text ")
{
    PWString s;
    while (s.Length() < n)
        s.Append(word);
    s.Chop(s.Length() - n);
    return s;
}

// Little-endian: 0x01020304 becomes the bytes 04 03 02 01 at p.
void SetLE32(char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (char)(v >> (8 * i));
}

// Creates any missing folders along path; a trailing '/' makes the last item a folder. Contents
// are written only when given, so Make(v, "x") leaves an empty file.
int32_t Make(PWVolume &v, const char *path, const PWString *contents = nullptr)
{
    int32_t id = 0;
    EXPECT_EQ(v.WalkPath(kPWRootItem, path, -1, true, '/', &id), kPWNoErr) << path;
    if (contents) {
        EXPECT_EQ(v.WriteAll(id, *contents), kPWNoErr);
    }
    return id;
}

// With self true, the tome includes item id's own name as the top folder; otherwise its children
// sit at the tome's root.
PWString WriteToMemory(PWVolume &v, int32_t id = kPWRootItem, bool self = false)
{
    PWTomeMemorySource target(PWString(""));
    EXPECT_EQ(WriteTome(nullptr, &v, id, self, &target), kPWNoErr);
    return target.Bytes();
}

// The volume takes the new source; threshold sets which entry sizes count as small for
// kPWTomeDecodeSmall and caching.
PWErrorCode MountBytes(PWTomeVolume &tome, const PWString &bytes, uint32_t flags = 0, int32_t threshold = 0)
{
    return tome.Mount(new PWTomeMemorySource(bytes), flags, threshold);
}

// Every test that edits header bytes must call this afterwards, or Mount fails the header check
// before reaching the field under test.
void FixChecksum(PWString *tome) { SetLE32(tome->GetWritableText() + 24, TomeHeaderChecksum((const uint8_t *)tome->Text())); }

// The index text of slot 0, deciphered and expanded as a reader does.
PWString IndexText(const PWString &tome)
{
    // The slot holds decimal text: offset at 64, enciphered length at 80, both read with atoi.
    const char *slot = tome.Text() + 64;
    const int offset = atoi(slot), length = atoi(slot + 16);
    PWString plain;
    // The index is deciphered with the 16-byte header key at 48, then inflated in place.
    TomeCipherDecipher(kPWTomeIndexCipher, tome.Text() + offset, length, PWString(tome.Text() + 48, 16), &plain);
    EXPECT_EQ(InflateString(plain, &plain, 0, 0), kPWNoErr);
    return plain;
}

// The tome with its index replaced by this text (compressed, enciphered,
// checked and summed as the writer does).
PWString WithIndex(const PWString &tome, const PWString &text)
{
    // Compresses at level 9, then enciphers with the tome's own key so the header key still
    // matches.
    PWString packed, stored;
    EXPECT_EQ(DeflateString(text, &packed, 9), kPWNoErr);
    const uint32_t check =
        TomeCipherEncipher(kPWTomeIndexCipher, packed.Text(), packed.Length(), PWString(tome.Text() + 48, 16), &stored);
    // Keeps everything before the old index, which assumes the index is the last thing in the
    // file.
    PWString out(tome.Text(), atoi(tome.Text() + 64));
    out.Append(stored);
    // Two zero bytes follow the index, as they follow each stored entry in the written layout.
    out.Append("\0\0", 2);
    char *h = out.GetWritableText();
    // Writes the new index length and its LE32 check value into slot 0.
    snprintf(h + 64 + 16, 16, "%d", stored.Length());
    SetLE32(h + 64 + 64, check);
    // Clears the old total-size text first so a shorter number leaves no stale digits behind.
    memset(h + 32, 0, 16);
    snprintf(h + 32, 16, "%d", out.Length());
    FixChecksum(&out);
    return out;
}

// Records of the index: path -> the seven fields after it.
std::map<std::string, std::vector<std::string>> Records(const PWString &index)
{
    // Maps each path to its seven fields: type, offset, size, stored length, created, modified,
    // encoding. A duplicate path appends to the existing vector.
    std::map<std::string, std::vector<std::string>> out;
    PWTextReader reader;
    reader.SetText(index);
    PWString path, field;
    // Stops at the first empty line, or when ReadLine fails at the end of the text.
    while (reader.ReadLine(&path) == kPWNoErr && !path.IsEmpty()) {
        auto &fields = out[Bytes(path)];
        for (int i = 0; i < 7; ++i) {
            reader.ReadLine(&field);
            fields.push_back(Bytes(field));
        }
    }
    return out;
}

std::string Repeat(const std::string &part, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += part;
    return out;
}

}  // namespace

// Writes a mixed tree (folder, text, binary song, empty file, nested tome), checks the written
// layout through the index, then mounts it and reads each file back.
TEST(Tome, WrittenTreesMountAndReadBack)
{
    PWMemoryVolume v(0);
    const PWString small = Text(100), text = Text(1000), song = Text(1000, "\x01\x7f"), empty("");
    Make(v, "a/");
    Make(v, "a/small.txt", &small);
    Make(v, "a/text.txt", &text);
    Make(v, "song.mp3", &song);
    Make(v, "a/empty", &empty);
    PWMemoryVolume inside(0);
    Make(inside, "x.txt", &text);
    const PWString innerBytes = WriteToMemory(inside);
    Make(v, "a/inner.PWTOME", &innerBytes);
    const PWString tome = WriteToMemory(v);

    // Layout: 16-byte aligned entries, the total size at 32.
    EXPECT_EQ(tome.Length(), atoi(tome.Text() + 32));
    // Slot 0's index offset is also 16-byte aligned.
    EXPECT_EQ(atoi(tome.Text() + 64) % 16, 0);
    const auto records = Records(IndexText(tome));
    // Type '5' marks a folder and '0' a file. Encoding '2' goes to the 1000-byte text, '1' to the
    // 100-byte text and the song, '0' to folders, empty files and the nested tome.
    const struct { const char *path; char type; char encoding; int size; } kExpected[] = {
        {"a/", '5', '0', 0}, {"a/small.txt", '0', '1', 100}, {"a/text.txt", '0', '2', 1000},
        {"song.mp3", '0', '1', 1000}, {"a/empty", '0', '0', 0}, {"a/inner.PWTOME", '0', '0', innerBytes.Length()},
    };
    ASSERT_EQ(records.size(), 6u);
    for (const auto &e : kExpected) {
        const auto &r = records.at(e.path);
        EXPECT_EQ(r[0], std::string(1, e.type)) << e.path;
        EXPECT_EQ(r[6], std::string(1, e.encoding)) << e.path;
        EXPECT_EQ(atoi(r[2].c_str()), e.size) << e.path;
        const int offset = atoi(r[1].c_str()), stored = atoi(r[3].c_str());
        // Empty items get offset 0 and no data in the file.
        if (e.size == 0) {
            EXPECT_EQ(offset, 0) << e.path;
            continue;
        }
        EXPECT_EQ(offset % 16, 0) << e.path;
        // Each non-empty entry's stored bytes are followed by two zero bytes.
        EXPECT_EQ(std::string(tome.Text() + offset + stored, 2), std::string("\0\0", 2)) << e.path;
    }

    PWTomeVolume volume;
    ASSERT_EQ(MountBytes(volume, tome), kPWNoErr);
    // The mounted header is the file's first kPWTomeHeaderSize bytes unchanged.
    EXPECT_EQ(memcmp(volume.Header(), tome.Text(), kPWTomeHeaderSize), 0);
    // The nested tome was written as "inner.PWTOME" and is found here as "inner.pwtome", so
    // FindPath on the tome volume matches it regardless of case.
    const struct { const char *path; const PWString *contents; } kFiles[] = {
        {"a/small.txt", &small}, {"a/text.txt", &text}, {"song.mp3", &song}, {"a/empty", &empty},
        {"a/inner.pwtome", &innerBytes},
    };
    for (const auto &f : kFiles) {
        int32_t id = 0;
        ASSERT_EQ(volume.FindPath(kPWRootItem, f.path, -1, '/', &id), kPWNoErr) << f.path;
        PWString out;
        EXPECT_EQ(volume.ReadAll(id, &out), kPWNoErr) << f.path;
        EXPECT_EQ(Bytes(out), Bytes(*f.contents)) << f.path;
        PWFileInfo info;
        ASSERT_EQ(volume.GetInfo(id, &info), kPWNoErr);
        EXPECT_EQ(info.size, f.contents->Length());
        // Kind 1 is what every file entry here reports.
        EXPECT_EQ(info.kind, 1);
    }

    // The nested tome mounts through the outer one.
    int32_t innerId = 0, x = 0;
    ASSERT_EQ(volume.FindPath(kPWRootItem, "a/inner.pwtome", -1, '/', &innerId), kPWNoErr);
    PWTomeVolume nested;
    // PWTomeEntrySource reads the nested tome's bytes straight from its entry in the outer volume.
    ASSERT_EQ(nested.Mount(new PWTomeEntrySource(&volume, innerId), 0, 0), kPWNoErr);
    ASSERT_EQ(nested.FindPath(kPWRootItem, "x.txt", -1, '/', &x), kPWNoErr);
    PWString out;
    EXPECT_EQ(nested.ReadAll(x, &out), kPWNoErr);
    EXPECT_EQ(Bytes(out), Bytes(text));

    // A subtree with include-self keeps its folder's name.
    int32_t a = 0;
    v.FindPath(kPWRootItem, "a", -1, '/', &a);
    // With self true the subtree's paths start with "a/"; with self false they start at its
    // children.
    const auto sub = Records(IndexText(WriteToMemory(v, a, true)));
    EXPECT_EQ(sub.count("a/text.txt"), 1u);
    EXPECT_EQ(Records(IndexText(WriteToMemory(v, a, false))).count("text.txt"), 1u);
}

// Covers range reads, the errors for folders and the root, which edits a mounted tome allows, and
// the locked flag.
TEST(Tome, ReadingEntries)
{
    PWMemoryVolume v(0);
    const PWString twelve("0123456789ab");
    Make(v, "d/");
    Make(v, "d/twelve", &twelve);
    const PWString tome = WriteToMemory(v);
    PWTomeVolume volume;
    // Before Mount, both writes and creates report a bad state.
    EXPECT_EQ(volume.Write(1, 0, twelve, true, -1), kPWErrBadState);
    int32_t id = 0;
    EXPECT_EQ(volume.Create(kPWRootItem, "n", -1, &id, 0), kPWErrBadState);
    ASSERT_EQ(MountBytes(volume, tome, 0, 100), kPWNoErr);
    int32_t file = 0, folder = 0;
    volume.FindPath(kPWRootItem, "d/twelve", -1, '/', &file);
    volume.FindPath(kPWRootItem, "d", -1, '/', &folder);
    PWString out("stale");
    // Asking for 10 bytes at offset 5 of a 12-byte entry returns the 7 that exist and reports EOF;
    // out's old "stale" text is replaced, not appended to.
    EXPECT_EQ(volume.Read(file, 5, 10, &out), kPWErrUnexpectedEOF);
    EXPECT_EQ(Bytes(out), "56789ab");
    // Offset equal to the size is allowed and yields nothing; one past it, or a negative offset,
    // is an illegal seek.
    EXPECT_EQ(volume.Read(file, 12, -1, &out), kPWNoErr);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(volume.Read(file, 13, -1, &out), kPWErrIllegalSeek);
    EXPECT_EQ(volume.Read(file, -1, -1, &out), kPWErrIllegalSeek);
    EXPECT_EQ(volume.Read(folder, 0, -1, &out), kPWErrIsDirectory);
    EXPECT_EQ(volume.Read(kPWRootItem, 0, -1, &out), kPWErrFileNotFound);
    PWFileInfo info;
    EXPECT_EQ(volume.GetInfo(kPWRootItem, &info), kPWErrFileNotFound);
    // Entry contents and the tree's existing items cannot be changed: writing, flags, renaming,
    // deleting, clearing and moving are unimplemented.
    EXPECT_EQ(volume.Write(file, 0, twelve, true, -1), kPWErrUnimplemented);
    for (PWErrorCode err : {volume.SetFlags(file, 0x100), volume.Rename(file, PWString("r")), volume.Delete(file),
                            volume.ClearFolder(folder), volume.Move(file, kPWRootItem, false)})
        EXPECT_EQ(err, kPWErrUnimplemented);
    // Times are the one change allowed on an existing entry, and GetInfo reports them afterwards.
    ASSERT_EQ(volume.SetTimes(file, 77, kPWUnknownFileTime), kPWNoErr);
    ASSERT_EQ(volume.GetInfo(file, &info), kPWNoErr);
    EXPECT_EQ(info.created, 77);
    // Created items have no entry: they list but do not read.
    ASSERT_EQ(volume.Create(kPWRootItem, "new", -1, &id, 0), kPWNoErr);
    EXPECT_EQ(volume.Read(id, 0, -1, &out), kPWErrFileNotFound);

    PWTomeVolume locked;
    // Locked turns the Write and Create calls that would otherwise succeed or be unimplemented
    // into kPWErrLocked.
    ASSERT_EQ(MountBytes(locked, tome, kPWTomeLocked | kPWTomeDecodeSmall, 100), kPWNoErr);
    EXPECT_EQ(locked.Write(file, 0, twelve, true, -1), kPWErrLocked);
    EXPECT_EQ(locked.Create(kPWRootItem, "n", -1, &id, 0), kPWErrLocked);
    locked.Unmount();
    EXPECT_FALSE(locked.IsMounted());
    // After Unmount the tree is gone, so lookups under the root fail.
    EXPECT_EQ(locked.LookupChild(kPWRootItem, "d", -1, &id), kPWErrFileNotFound);
}

// Checks which header bytes the checksum covers, which header fields Mount rejects, and what
// InitTomeHeader writes.
TEST(Tome, HeaderChecks)
{
    PWMemoryVolume v(0);
    const PWString text = Text(300);
    Make(v, "t.txt", &text);
    const PWString good = WriteToMemory(v);
    const uint32_t sum = TomeHeaderChecksum((const uint8_t *)good.Text());
    PWString b28 = good, b29 = good;
    // Byte 28 is outside the checksum and byte 29 inside it, so changing byte 28 keeps the sum.
    b28.SetAt(29, 'x');  // 1-based: byte 28
    b29.SetAt(30, 'x');
    EXPECT_EQ(TomeHeaderChecksum((const uint8_t *)b28.Text()), sum);
    EXPECT_NE(TomeHeaderChecksum((const uint8_t *)b29.Text()), sum);

    // Version 209 mounts while 199 and 210 do not. Magic is compared case-sensitively. The
    // header-size text must read 1520 exactly.
    const struct { const char *what; int at; const char *bytes; int n; bool fix; PWErrorCode err; } kCases[] = {
        {"version 209", 8, "209", 3, true, kPWNoErr},
        {"version 210", 8, "210", 3, true, kPWErrBadVersion},
        {"version 199", 8, "199", 3, true, kPWErrBadVersion},
        {"magic case", 0, "PWTOME", 6, true, kPWErrFormatNotRecognized},
        {"header size", 16, "1519", 4, true, kPWErrFormatNotRecognized},
        {"checksum", 700, nullptr, 1, false, kPWErrFailedCheck},
        {"index key", 50, nullptr, 1, true, kPWErrFailedCheck},
        {"index check", 64 + 64, nullptr, 1, true, kPWErrFailedCheck},
        {"entry key", 64 + 40, nullptr, 1, true, kPWNoErr},  // read, not mount, finds it
        {"total size", 32, "9", 1, true, kPWErrFailedCheck},
        {"huge index", 64 + 16, "2000000000", 10, true, kPWErrFailedCheck},
        {"index before body", 64, "16\0\0", 4, true, kPWErrFailedCheck},
    };
    for (const auto &c : kCases) {
        PWString bytes = good;
        // A key or check byte may already hold any value: damage by flipping.
        if (c.bytes)
            memcpy(bytes.GetWritableText() + c.at, c.bytes, (size_t)c.n);
        else
            bytes.GetWritableText()[c.at] ^= 1;
        // The checksum case is the only one left unfixed, so it is the only one caught by the
        // checksum itself; the rest reach their own checks.
        if (c.fix)
            FixChecksum(&bytes);
        PWTomeVolume volume;
        EXPECT_EQ(MountBytes(volume, bytes), c.err) << c.what;
        EXPECT_EQ(volume.IsMounted(), c.err == kPWNoErr) << c.what;
    }
    // One extra byte makes the length differ from the stored total size.
    PWString longer = good;
    longer.AppendChar(0);
    PWTomeVolume volume;
    EXPECT_EQ(MountBytes(volume, longer), kPWErrFailedCheck);
    // A file cut short of its stated size fails with EOF rather than a check error.
    EXPECT_EQ(MountBytes(volume, PWString(good.Text(), 1000)), kPWErrUnexpectedEOF);
    int32_t id = 0;
    // A failed mount leaves nothing to look up.
    EXPECT_EQ(volume.LookupChild(kPWRootItem, "t.txt", -1, &id), kPWErrFileNotFound);

    uint8_t header[kPWTomeHeaderSize], again[kPWTomeHeaderSize];
    InitTomeHeader(header);
    InitTomeHeader(again);
    EXPECT_STREQ((const char *)header, "PWTome");
    EXPECT_STREQ((const char *)header + 8, "200");
    EXPECT_STREQ((const char *)header + 16, "1520");
    // Two calls give different 16-byte keys at 48, so each tome is enciphered differently.
    EXPECT_NE(memcmp(header + 48, again + 48, 16), 0);
}

// Damage to entry data passes Mount, since only the header and index are checked then, and shows
// up on the first read.
TEST(Tome, DamagedEntriesFailWhenRead)
{
    PWMemoryVolume v(0);
    const PWString small = Text(100), text = Text(5000), song = Text(200, "\x02\x80");
    Make(v, "small.txt", &small);
    Make(v, "text.txt", &text);
    Make(v, "inner.pwtome", &song);
    const PWString good = WriteToMemory(v);
    const auto records = Records(IndexText(good));
    for (const char *name : {"small.txt", "text.txt", "inner.pwtome"}) {
        const int offset = atoi(records.at(name)[1].c_str());
        // The last data byte and the check value: the entry cipher's check
        // value depends on every byte only over the last few dozen words.
        const int stored = atoi(records.at(name)[3].c_str());
        // Offsets are relative to the entry's start: the fifth-to-last and last stored bytes.
        for (int at : {stored - 5, stored - 1}) {
            PWString bytes = good;
            bytes.GetWritableText()[offset + at] ^= 0x10;
            PWTomeVolume volume;
            ASSERT_EQ(MountBytes(volume, bytes), kPWNoErr);
            int32_t id = 0;
            volume.LookupChild(kPWRootItem, name, -1, &id);
            PWString out;
            const PWErrorCode err = volume.ReadAll(id, &out);
            // The .pwtome entry is stored as is, so damaged bytes read back without error but
            // differ.
            if (name[0] == 'i') {  // stored as is: nothing to check
                EXPECT_EQ(err, kPWNoErr);
                EXPECT_NE(Bytes(out), Bytes(song));
            } else {
                EXPECT_EQ(err, kPWErrFailedCheck) << name << " " << at;
                // A failed check leaves out empty rather than holding partly decoded bytes.
                EXPECT_TRUE(out.IsEmpty());
            }
        }
    }
}

// Feeds hand-written index text through WithIndex to test which records Mount accepts; each record
// is a path, seven fields and a blank line.
TEST(Tome, IndexRecordsAreChecked)
{
    PWMemoryVolume v(0);
    const PWString text = Text(2000);
    Make(v, "t.txt", &text);
    const PWString good = WriteToMemory(v);
    const auto fields = Records(IndexText(good)).at("t.txt");
    // The real entry's offset, so cases that must pass the offset check can point at valid data.
    const std::string offset = fields[1];
    const std::string tail = "\n0\n0\n0\n0\n0\n0\n0\n\n";
    const struct { const char *what; std::string index; PWErrorCode err; } kCases[] = {
        {"folders and empties", "f/\n5\n0\n0\n0\n0\n0\n0\n\nf/e\n0\n99\n0\n0\n1\n2\n0\n\n", kPWNoErr},
        {"climb", "../x" + tail, kPWErrFailedCheck},
        {"inner climb", "a/../../x" + tail, kPWErrFailedCheck},
        {"absolute", "/x" + tail, kPWErrFailedCheck},
        {"dot", "./x" + tail, kPWErrFailedCheck},
        {"empty component", "a//x" + tail, kPWErrFailedCheck},
        {"backslash", "a\\x" + tail, kPWErrFailedCheck},
        {"drive", "C:x" + tail, kPWErrFailedCheck},
        {"cut record", "x\n0\n1600\n5", kPWErrProtocol},
        {"bad type", "x\n7\n0\n0\n0\n0\n0\n0\n\n", kPWErrFailedCheck},
        {"bad encoding", "x\n0\n0\n0\n0\n0\n0\nq\n\n", kPWErrFailedCheck},
        {"offset 1519", "x\n0\n1519\n5\n5\n0\n0\n0\n\n", kPWErrFailedCheck},
        {"past the end", "x\n0\n" + offset + "\n5\n99999999\n0\n0\n0\n\n", kPWErrFailedCheck},
        {"negative size", "x\n0\n" + offset + "\n-5\n5\n0\n0\n0\n\n", kPWErrFailedCheck},
        {"size beyond 32 bits", "x\n0\n" + offset + "\n4294967301\n5\n0\n0\n0\n\n", kPWNoErr},
        {"short enciphered", "x\n0\n" + offset + "\n5\n3\n0\n0\n1\n\n", kPWErrFailedCheck},
        {"file then folder", "x\n0\n0\n0\n0\n0\n0\n0\n\nx/\n5\n0\n0\n0\n0\n0\n0\n\n", kPWErrNotAFolderPath},
        // An index builds no more items than the file has bytes (about 1700).
        {"deep path within the file", Repeat("a/", 1500) + "x" + tail, kPWNoErr},
        {"deep path past the file", Repeat("a/", 2000) + "x" + tail, kPWErrTooBig},
        {"folders past the file", Repeat("a/", 1000) + "x" + tail + Repeat("b/", 1000) + "x" + tail, kPWErrTooBig},
    };
    for (const auto &c : kCases) {
        PWTomeVolume volume;
        EXPECT_EQ(MountBytes(volume, WithIndex(good, PWString(c.index.c_str(), (int)c.index.size()))), c.err)
            << c.what;
    }

    // Sizes that lie: an entry claims fewer bytes than it inflates to, or more.
    const std::string stored = fields[3];
    // The stored bytes stay valid while the claimed size is 1 below, 1 above or far below the 2000
    // bytes they inflate to.
    for (const char *size : {"1999", "2001", "100"}) {
        const std::string index = "t.txt\n0\n" + offset + "\n" + size + "\n" + stored + "\n0\n0\n2\n\n";
        PWTomeVolume volume;
        ASSERT_EQ(MountBytes(volume, WithIndex(good, PWString(index.c_str(), (int)index.size()))), kPWNoErr);
        int32_t id = 0;
        volume.LookupChild(kPWRootItem, "t.txt", -1, &id);
        PWString out;
        const PWErrorCode err = volume.ReadAll(id, &out);
        // Either a bad-data or an internal error is accepted as the result of the size mismatch.
        EXPECT_TRUE(err == kPWErrBadData || err == kPWErrInternal) << size << " " << err;
    }
}

// Counts the reads that reach the archive's bytes.
class CountingSource : public PWTomeMemorySource {
public:
    CountingSource(const PWString &bytes, int *reads) : PWTomeMemorySource(bytes), fReads(reads) {}
    // Every range read from the archive passes through here, so tests can count mount and entry
    // reads.
    PWErrorCode ReadRange(int64_t offset, int32_t length, PWString *out) override
    {
        ++*fReads;
        return PWTomeMemorySource::ReadRange(offset, length, out);
    }

private:
    int *fReads;
};

// Entries under the mount threshold (1000 here) are decoded once and kept; larger ones are read
// from the source on every read.
TEST(Tome, SmallEntriesStayDecoded)
{
    PWMemoryVolume v(0);
    const PWString small = Text(300), big = Text(3000);
    Make(v, "small.txt", &small);
    Make(v, "big.txt", &big);
    const PWString tome = WriteToMemory(v);
    for (uint32_t flags : {0u, (uint32_t)kPWTomeDecodeSmall}) {
        int reads = 0;
        PWTomeVolume volume;
        ASSERT_EQ(volume.Mount(new CountingSource(tome, &reads), flags, 1000), kPWNoErr);
        // Header and index; with decoding while mounting, the small entry too.
        EXPECT_EQ(reads, flags ? 3 : 2);
        int32_t s = 0, b = 0;
        volume.LookupChild(kPWRootItem, "small.txt", -1, &s);
        volume.LookupChild(kPWRootItem, "big.txt", -1, &b);
        PWString out;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(volume.ReadAll(s, &out), kPWNoErr);
            EXPECT_EQ(Bytes(out), Bytes(small));
            EXPECT_EQ(volume.ReadAll(b, &out), kPWNoErr);
            EXPECT_EQ(Bytes(out), Bytes(big));
        }
        // The small entry is read once, the big one every time.
        EXPECT_EQ(reads, 2 + 1 + 2);
        // Without an out string nothing happens to a big entry.
        EXPECT_EQ(volume.ReadEntry(b, 0, -1, nullptr), kPWNoErr);
        EXPECT_EQ(reads, 5);
    }
}

// Compressed entries whose deflated bytes leave no spare room in their block:
// enciphering in place must not lose them when the check value is added.
TEST(Tome, LargeCompressedEntriesReadBack)
{
    // Sizes include powers of two and values around them, so the deflated bytes fall at different
    // places in their blocks.
    for (int size : {100000, 180000, 200000, 262144, 524288}) {
        PWString data;
        char *p = data.GetBuffer(size);
        uint32_t seed = 12345;
        for (int i = 0; i < size; ++i) {
            // A fixed-seed linear congruential generator picks from 23 characters, giving data
            // that compresses but is not trivial and is the same every run.
            seed = seed * 1103515245u + 12345u;
            p[i] = "tome entry folder path\n"[(seed >> 16) % 23];
        }
        PWMemoryVolume v(0);
        Make(v, "d/entry.txt", &data);
        PWTomeVolume volume;
        ASSERT_EQ(MountBytes(volume, WriteToMemory(v)), kPWNoErr) << size;
        int32_t id = 0;
        ASSERT_EQ(volume.FindPath(kPWRootItem, "d/entry.txt", -1, '/', &id), kPWNoErr) << size;
        PWString out;
        EXPECT_EQ(volume.ReadAll(id, &out), kPWNoErr) << size;
        // Equals compares the full byte length, not up to a zero byte.
        EXPECT_TRUE(out.Equals(data.Text(), data.Length())) << size;
    }
}

// Whatever tree a source volume holds (here a case-sensitive one that takes
// any bytes as a name), a tome is written only when it mounts back as the
// same tree; otherwise the writer refuses and the target keeps its bytes.
TEST(Tome, TreesThatWouldNotReadBackAreRefused)
{
    int index = 0;
    // Each case supplies source volume flags, items and the error WriteTome must return.
    for (const TreeCase &c : NameCases()) {
        SCOPED_TRACE(index++);
        PWMemoryVolume source(c.flags);
        BuildTree(source, c.items);
        PWTomeMemorySource target(PWString("old bytes"));
        EXPECT_EQ(WriteTome(nullptr, &source, kPWRootItem, false, &target), c.tome);
        if (c.tome != kPWNoErr) {
            // A refused write leaves the target's previous bytes untouched.
            EXPECT_TRUE(Bytes(target.Bytes()) == "old bytes");
            continue;
        }
        PWTomeVolume tome;
        ASSERT_EQ(MountBytes(tome, target.Bytes()), kPWNoErr);
        // An accepted tome must mount as the same tree the source held.
        EXPECT_EQ(TreeOf(tome), TreeOf(source));
    }

    // Below a top written with its own name, the top's name is checked too.
    PWMemoryVolume v(0);
    const int32_t top = Make(v, " top/");
    const PWString ten = Text(10);
    Make(v, " top/x.txt", &ten);
    PWTomeMemorySource target(PWString(""));
    // The leading space in " top" is refused only when self puts the top's name into the tome.
    EXPECT_EQ(WriteTome(nullptr, &v, top, true, &target), kPWErrIllegalName);
    EXPECT_EQ(WriteTome(nullptr, &v, top, false, &target), kPWNoErr);
}

// Asserts both times of the item at path; both ASSERTs return early from this helper only.
void ExpectTimes(PWTomeVolume &volume, const char *path, int64_t created, int64_t modified)
{
    int32_t id = 0;
    ASSERT_EQ(volume.FindPath(kPWRootItem, path, -1, '/', &id), kPWNoErr) << path;
    PWFileInfo info;
    ASSERT_EQ(volume.GetInfo(id, &info), kPWNoErr) << path;
    EXPECT_EQ(info.created, created) << path;
    EXPECT_EQ(info.modified, modified) << path;
}

// Item times are 64-bit seconds since 1970 and come back whole, on either side
// of the 32-bit range, and the unknown time stays unknown.
TEST(Tome, ItemTimesRoundTripBeyondThirtyTwoBits)
{
    // Times span before 1970 and beyond both signed and unsigned 32-bit limits, and include
    // kPWUnknownFileTime.
    const struct { const char *path; int64_t created, modified; } kItems[] = {
        {"1601.txt", -11644473600, 0},              // 1601-01-01 00:00:00
        {"1900.txt", -2208988800, -2147483649},     // 1900-01-01; 1901-12-13 20:45:51
        {"1901.txt", -2147483647 - 1, 2147483647},  // 1901-12-13 20:45:52; 2038-01-19 03:14:07
        {"2038.txt", 2147483648, 4294967295},       // 2038-01-19 03:14:08; 2106-02-07 06:28:15
        {"2106/", 4294967296, 4294967297},          // 2106-02-07 06:28:16, a folder
        {"9999.txt", 253402300799, -1},             // 9999-12-31 23:59:59
        {"unknown.txt", kPWUnknownFileTime, 1700000000},
        {"empty", kPWUnknownFileTime, kPWUnknownFileTime},
    };
    PWMemoryVolume v(0);
    const PWString text = Text(500);
    for (const auto &item : kItems) {
        // Folders and the "empty" item get no contents.
        const bool empty = item.path[0] == 'e' || item.path[strlen(item.path) - 1] == '/';
        const int32_t id = Make(v, item.path, empty ? nullptr : &text);
        // The memory volume's items start unknown; setting unknown changes nothing.
        ASSERT_EQ(v.SetTimes(id, item.created, item.modified), kPWNoErr);
    }
    const PWString tome = WriteToMemory(v);
    const auto records = Records(IndexText(tome));
    // Times are written as full 64-bit decimal text, without truncation.
    EXPECT_EQ(records.at("9999.txt")[4], "253402300799");
    // The unknown time is written as this number and reads back as kPWUnknownFileTime.
    EXPECT_EQ(records.at("unknown.txt")[4], "9223372032559808512");

    PWTomeVolume volume;
    ASSERT_EQ(MountBytes(volume, tome), kPWNoErr);
    for (const auto &item : kItems)
        ExpectTimes(volume, item.path, item.created, item.modified);
}

// An index as the writer has always written it, with times that fit in 32
// bits (and the odd forms the number reader takes), reads as it always has.
TEST(Tome, ThirtyTwoBitTimesReadAsBefore)
{
    PWMemoryVolume v(0);
    const PWString text = Text(300);
    Make(v, "t.txt", &text);
    // Field values use forms the number reader accepts: "+17" gives 17, "0x10" gives 16, "12abc"
    // stops at the letters giving 12, and a leading space is skipped.
    const std::string index = "a\n0\n0\n0\n0\n0\n0\n0\n\n"
                              "b\n0\n0\n0\n0\n-1\n1700000000\n0\n\n"
                              "c\n0\n0\n0\n0\n2147483647\n-2147483648\n0\n\n"
                              "d/\n5\n0\n0\n0\n+17\n0x10\n0\n\n"
                              "e\n0\n0\n0\n0\n12abc\n 946684800\n0\n\n";
    PWTomeVolume volume;
    ASSERT_EQ(MountBytes(volume, WithIndex(WriteToMemory(v), PWString(index.c_str(), (int)index.size()))), kPWNoErr);
    const struct { const char *path; int64_t created, modified; } kExpected[] = {
        {"a", 0, 0}, {"b", -1, 1700000000}, {"c", 2147483647, -2147483647 - 1}, {"d", 17, 16}, {"e", 12, 946684800},
    };
    for (const auto &e : kExpected)
        ExpectTimes(volume, e.path, e.created, e.modified);
}

// The bound on items leaves room for any written tree: even empty files with
// names that compress best take more than a byte of the file each.
TEST(Tome, ManyEmptyItemsMount)
{
    PWMemoryVolume v(0);
    char path[32];
    for (int i = 0; i < 30000; ++i) {
        // i / 1000 spreads the files over folders d0 to d29, so there are 30030 items in all.
        snprintf(path, sizeof path, "d%d/f%06d", i / 1000, i);
        Make(v, path);
    }
    const PWString tome = WriteToMemory(v);
    // Under three bytes per item, yet still above the mount's item bound.
    EXPECT_LT(tome.Length(), 30030 * 3) << "now " << tome.Length();  // near the bound
    PWTomeVolume volume;
    ASSERT_EQ(MountBytes(volume, tome), kPWNoErr);
    int32_t id = 0;
    // The last file written, i = 29999, lands in d29.
    EXPECT_EQ(volume.FindPath(kPWRootItem, "d29/f029999", -1, '/', &id), kPWNoErr);
}
