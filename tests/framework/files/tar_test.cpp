/*
 * Tests tar export and import between in-memory volumes. Each test builds a tree with Make, turns
 * it into tar text with ExportTarText, reads it back with ImportTarText, and checks the result
 * with Contents or ListChildren. Header fields are read at their ustar offsets through Block.
 * Damaged streams are made by editing one header and then calling TarSetChecksum, so that only the
 * intended fault remains. The cases cover folder reuse, long names through 'L' entries, the ustar
 * prefix, leading "./" names, name and size limits, and partial imports that keep the entries read
 * before a failing one.
 */
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWStringWriter.h"
#include "framework/core/PWTextReader.h"
#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWTar.h"
#include "tests/framework/files/archive_trees.h"

namespace {

std::string Bytes(const PWString &s) { return std::string(s.Text(), s.Length()); }

// WalkPath with its create flag makes any missing components, and a trailing '/' makes a folder.
// Contents are written only when given, so "" writes an empty file while nullptr writes nothing.
int32_t Make(PWVolume &v, const char *path, const char *contents = nullptr)
{
    int32_t id = 0;
    EXPECT_EQ(v.WalkPath(kPWRootItem, path, -1, true, '/', &id), kPWNoErr) << path;
    if (contents) {
        EXPECT_EQ(v.WriteAll(id, PWString(contents)), kPWNoErr);
    }
    return id;
}

std::string Contents(PWVolume &v, const char *path)
{
    int32_t id = 0;
    // "<missing>" tells an absent item apart from an empty file.
    if (v.FindPath(kPWRootItem, path, -1, '/', &id) != kPWNoErr)
        return "<missing>";
    PWString out;
    v.ReadAll(id, &out);
    return Bytes(out);
}

// A tar of the volume's root, as the exporter writes it.
PWString Export(PWVolume &v)
{
    PWString tar;
    EXPECT_EQ(ExportTarText(&v, kPWRootItem, false, &tar), kPWNoErr);
    return tar;
}

// Points at the 512-byte block number index, and is writable so tests can alter headers in place.
// The caller must keep index inside the string.
uint8_t *Block(PWString &tar, int index) { return (uint8_t *)tar.GetWritableText() + index * kPWTarBlock; }

}  // namespace

TEST(Tar, FolderAndFileImportIntoAnEmptyFolder)
{
    PWMemoryVolume source(0);
    Make(source, "a/");
    Make(source, "a/b.txt", "abc");
    const PWString tar = Export(source);
    // The four blocks are the header for "a/", the header for "b.txt", one data block for "abc",
    // and a single zero end block.
    ASSERT_EQ(tar.Length(), 4 * kPWTarBlock);

    PWMemoryVolume target(0);
    int32_t into = Make(target, "in/");
    ASSERT_EQ(ImportTarText(&target, into, tar), kPWNoErr);
    EXPECT_EQ(Contents(target, "in/a/b.txt"), "abc");

    // Without the folder's own entry the file has nowhere to go.
    PWString fileOnly(tar.Text() + kPWTarBlock, tar.Length() - kPWTarBlock);
    PWMemoryVolume empty(0);
    EXPECT_EQ(ImportTarText(&empty, kPWRootItem, fileOnly), kPWErrFileNotFound);
}

TEST(Tar, AnExistingFolderIsFilledOnEveryVolume)
{
    PWMemoryVolume source(0);
    Make(source, "a/");
    Make(source, "a/b/");
    Make(source, "a/b/c.txt", "abc");
    const PWString tar = Export(source);

    // Imported twice: the second pass finds every folder there already. A
    // volume that allows duplicate names must not make a second "a", which
    // would leave "a/b" ambiguous.
    for (uint32_t flags : {0u, kPWMemoryDuplicateNames}) {
        SCOPED_TRACE(flags);
        PWMemoryVolume target(flags);
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(ImportTarText(&target, kPWRootItem, tar), kPWNoErr) << pass;
            EXPECT_EQ(Contents(target, "a/b/c.txt"), "abc");
            PWIntList files, folders;
            // After each pass the recursive count must still be "a" and "a/b" as folders and one
            // file.
            target.ListChildren(kPWRootItem, &files, &folders, kPWListChildrenRecursive);
            EXPECT_EQ(files.Count(), 1);
            EXPECT_EQ(folders.Count(), 2);
        }
    }
}

TEST(Tar, ExportLayoutAndLongNames)
{
    PWMemoryVolume v(0);
    Make(v, "big", nullptr);
    int32_t big = 0;
    v.FindPath(kPWRootItem, "big", -1, '/', &big);
    PWString six;
    memset(six.GetBuffer(600), 'x', 600);
    v.WriteAll(big, six);
    PWString tar = Export(v);
    ASSERT_EQ(tar.Length(), 512 + 1024 + 512);
    const uint8_t *header = Block(tar, 0);
    EXPECT_STREQ((const char *)header, "big");
    // The size field at offset 124 holds 11 octal digits and a NUL: 600 is 1*512 + 1*64 + 3*8 =
    // octal 1130.
    EXPECT_EQ(std::string((const char *)header + 124, 12), std::string("00000001130\0", 12));
    EXPECT_EQ(header[156], '0');
    EXPECT_EQ(std::string((const char *)header + 100, 8), std::string("0000755\0", 8));
    EXPECT_EQ(std::string((const char *)header + 257, 8), std::string("ustar\0" "00", 8));
    // The checksum field at offset 148 is octal text, and it must match the sum TarChecksum
    // computes over the header.
    EXPECT_EQ(TarChecksum(header), (uint32_t)strtol((const char *)header + 148, nullptr, 8));
    // The 600 data bytes end at byte 1112. The 424 padding bytes after them and the 512-byte end
    // block must all be zero.
    for (int i = 2048 - 512 - 424; i < 2048; ++i)
        ASSERT_EQ(tar[i], 0) << i;

    // A 150-byte path goes through a long-name entry and comes back whole.
    PWMemoryVolume deep(0);
    // The folder name takes 48 characters, so the file's full path is 150, past the 100-byte name
    // field.
    std::string path = "folder-" + std::string(40, 'd') + "/";
    Make(deep, path.c_str());
    const std::string file = path + std::string(150 - path.size(), 'f');
    Make(deep, file.c_str(), "long");
    Make(deep, "empty", "");
    PWString out = Export(deep);
    int block = 0;
    EXPECT_STREQ((const char *)Block(out, block), path.c_str());
    EXPECT_EQ(Block(out, ++block)[156], 'L');
    EXPECT_STREQ((const char *)Block(out, block), "@LongLink");
    // The long-name entry's size is 151: the 150 name bytes plus their NUL.
    EXPECT_EQ(strtol((const char *)Block(out, block) + 124, nullptr, 8), 151);
    EXPECT_EQ(std::string((const char *)Block(out, ++block)), file);
    // The real header follows the name block, with the first 99 bytes of the path and a NUL in its
    // 100-byte name field.
    EXPECT_EQ(std::string((const char *)Block(out, ++block), 100), file.substr(0, 99) + '\0');
    // Skips the file's header and the one block that holds "long".
    block += 2;  // contents
    EXPECT_STREQ((const char *)Block(out, block), "empty");
    // An empty file has size 0 and no data block, so the end block follows its header directly.
    EXPECT_EQ(strtol((const char *)Block(out, block) + 124, nullptr, 8), 0);
    EXPECT_EQ(out.Length(), (block + 2) * kPWTarBlock);  // header alone, then the end block
    PWMemoryVolume back(0);
    ASSERT_EQ(ImportTarText(&back, kPWRootItem, out), kPWNoErr);
    EXPECT_EQ(Contents(back, file.c_str()), "long");
    EXPECT_EQ(Contents(back, "empty"), "");

    // A folder's header: size 0, name ending in '/'; include-self names it.
    PWMemoryVolume one(0);
    const int32_t folder = Make(one, "only/");
    PWString self;
    // With include-self the folder's own header is written, with type '5'. Without it a childless
    // folder yields the end block alone.
    ASSERT_EQ(ExportTarText(&one, folder, true, &self), kPWNoErr);
    EXPECT_STREQ((const char *)Block(self, 0), "only/");
    EXPECT_EQ(Block(self, 0)[156], '5');
    ASSERT_EQ(ExportTarText(&one, folder, false, &self), kPWNoErr);
    EXPECT_EQ(self.Length(), kPWTarBlock);
    // An unknown item gives not found and empties the output, which still held the previous tar.
    EXPECT_EQ(ExportTarText(&one, 999, false, &self), kPWErrFileNotFound);
    EXPECT_TRUE(self.IsEmpty());
}

TEST(Tar, ImportReplacesFilesAndJoinsTheUstarPrefix)
{
    PWMemoryVolume v(0);
    Make(v, "f.txt", "new contents");
    const PWString tar = Export(v);
    PWMemoryVolume target(0);
    // "F.TXT" differs from the exported "f.txt" only in case. After import, the lookup by "f.txt"
    // must give the new contents.
    const int32_t old = Make(target, "F.TXT", "old");
    ASSERT_EQ(ImportTarText(&target, kPWRootItem, tar), kPWNoErr);
    EXPECT_EQ(Contents(target, "f.txt"), "new contents");
    EXPECT_EQ(target.GetFlags(old, nullptr), 0);

    // "p/q/f.txt" spelled as prefix "p/q" and name "f.txt".
    PWMemoryVolume split(0);
    Make(split, "p/q/");
    PWString moved = tar;
    // Offset 345 is the ustar prefix field, and import joins it with the name as "p/q/f.txt". The
    // checksum is redone so that the edit alone is tested.
    memcpy(Block(moved, 0) + 345, "p/q", 3);
    TarSetChecksum(Block(moved, 0));
    ASSERT_EQ(ImportTarText(&split, kPWRootItem, moved), kPWNoErr);
    EXPECT_EQ(Contents(split, "p/q/f.txt"), "new contents");
    EXPECT_EQ(Contents(split, "f.txt"), "<missing>");
}

TEST(Tar, LeadingDotSlashNamesTheFolderItself)
{
    // As "tar -C dir -cf x.tar ." names them, and repeated or bare dots.
    const auto entry = [](const char *name, char type, const char *contents) {
        uint8_t header[kPWTarBlock] = {};
        memcpy(header, name, strlen(name));
        header[156] = (uint8_t)type;
        memcpy(header + 257, "ustar", 6);
        TarSetSize(header, (int64_t)strlen(contents));
        TarSetChecksum(header);
        PWString out((const char *)header, kPWTarBlock);
        out.Append(PWString(contents));
        const std::string padding((kPWTarBlock - out.Length() % kPWTarBlock) % kPWTarBlock, '\0');
        out.Append(padding.data(), (int)padding.size());
        return out;
    };
    PWString tar = entry("./", '5', "");
    tar.Append(entry("./a/", '5', ""));
    tar.Append(entry("./a/b.txt", '0', "abc"));
    tar.Append(entry("././c", '0', "c"));
    tar.Append(entry(".", '5', ""));
    tar.Append(entry("././", '5', ""));
    // Two zero blocks, as standard tar writers end a stream.
    const std::string end(2 * kPWTarBlock, '\0');
    tar.Append(end.data(), (int)end.size());

    PWMemoryVolume v(0);
    const int32_t into = Make(v, "in/");
    ASSERT_EQ(ImportTarText(&v, into, tar), kPWNoErr);
    EXPECT_EQ(Contents(v, "in/a/b.txt"), "abc");
    EXPECT_EQ(Contents(v, "in/c"), "c");
    PWIntList all;
    v.ListChildren(kPWRootItem, &all, &all, kPWListChildrenRecursive);
    // Files and folders go into the same list here, so the count covers both.
    EXPECT_EQ(all.Count(), 4);  // in, a, b.txt, c: nothing named "." or ""
}

TEST(Tar, DamagedOrHostileEntriesAreRefusedWhole)
{
    // Three entries: "keep" (imported before the damage), "d/" and the
    // damaged "d/victim", which already exists in the target.
    PWMemoryVolume v(0);
    Make(v, "keep", "kept");
    Make(v, "d/");
    Make(v, "d/victim", "0123456789");
    const PWString good = Export(v);
    // Blocks 0 and 1 are the header and contents of "keep", block 2 is "d/", and block 3 is the
    // victim's header.
    const int kVictim = 3;  // keep: header and contents; d/; then the victim
    ASSERT_STREQ((const char *)good.Text() + kVictim * kPWTarBlock, "d/victim");

    const auto name = [](const char *text) {
        // Clears the whole 100-byte name field first, so no tail of "d/victim" survives a shorter
        // name.
        return [text](uint8_t *h) {
            memset(h, 0, 100);
            memcpy(h, text, strlen(text));
        };
    };
    const auto field = [](int at, const char *text) {
        // Copies the text without its NUL, leaving the field's remaining bytes as they were.
        return [at, text](uint8_t *h) { memcpy(h + at, text, strlen(text)); };
    };
    const struct {
        const char *what;
        // In the size cases, octal 20000000000 is 2^31, and a first byte of 0x80 marks a base-256
        // size. The cut of 2 * 512 - 5 bytes leaves only 5 of the victim's 10 data bytes.
        std::function<void(uint8_t *)> change;
        bool fixSum;
        int cut;  // bytes cut from the end of the stream
        PWErrorCode err;
    } kCases[] = {
        {"checksum", field(0, "e"), false, 0, kPWErrFailedCheck},
        {"symbolic link", field(156, "2"), true, 0, kPWErrUnsupportedMode},
        {"hard link", field(156, "1"), true, 0, kPWErrUnsupportedMode},
        {"signed size", field(124, "-0000000012"), true, 0, kPWErrTooBig},
        {"plus size", field(124, " +000000012"), true, 0, kPWErrTooBig},
        {"2^31 size", field(124, "20000000000"), true, 0, kPWErrTooBig},
        {"base-256 size", field(124, "\x80"), true, 0, kPWErrTooBig},
        {"cut entry", nullptr, false, 2 * kPWTarBlock - 5, kPWErrUnexpectedEOF},
        {"parent climb", name("d/../../victim"), true, 0, kPWErrIllegalName},
        {"absolute", name("/d/victim"), true, 0, kPWErrIllegalName},
        {"dot", name("d/./victim"), true, 0, kPWErrIllegalName},
        {"empty component", name("d//victim"), true, 0, kPWErrIllegalName},
        {"backslash", name("d\\victim"), true, 0, kPWErrIllegalName},
        {"drive", name("C:victim"), true, 0, kPWErrIllegalName},
        {"empty", name("/"), true, 0, kPWErrIllegalName},
        {"dot slash, then a climb", name("./../victim"), true, 0, kPWErrIllegalName},
        {"dot slash, then empty", name(".//d/victim"), true, 0, kPWErrIllegalName},
        {"dot slash, then dot", name("./."), true, 0, kPWErrIllegalName},
        {"dot inside after dot slash", name("./d/./victim"), true, 0, kPWErrIllegalName},
        {"a file named dot", name("."), true, 0, kPWErrIllegalName},
        {"a file named dot slash", name("./"), true, 0, kPWErrIllegalName},
    };
    for (const auto &c : kCases) {
        PWString tar = good;
        // A null change, used by the cut case, leaves the header untouched.
        if (c.change)
            c.change(Block(tar, kVictim));
        if (c.fixSum)
            TarSetChecksum(Block(tar, kVictim));
        tar.Chop(c.cut);
        PWMemoryVolume target(0);
        Make(target, "d/victim", "before");
        // Whatever the failure, "keep" from before the victim stays imported, and the existing
        // victim keeps "before". No other item appears, so the count stays at "keep", "d" and
        // "victim".
        EXPECT_EQ(ImportTarText(&target, kPWRootItem, tar), c.err) << c.what;
        EXPECT_EQ(Contents(target, "keep"), "kept") << c.what;
        EXPECT_EQ(Contents(target, "d/victim"), "before") << c.what;
        PWIntList all;
        target.ListChildren(kPWRootItem, &all, &all, kPWListChildrenRecursive);
        EXPECT_EQ(all.Count(), 3) << c.what;
    }
}

TEST(Tar, LongNamesAreBoundedAndStreamsMustEnd)
{
    uint8_t link[kPWTarBlock] = {};
    memcpy(link, "././@LongLink", 13);
    link[156] = 'L';
    // One byte over kPWTarMaxLongName, with 70 KiB of name text behind it, must be refused as bad
    // data.
    ASSERT_EQ(TarSetSize(link, kPWTarMaxLongName + 1), kPWNoErr);
    TarSetChecksum(link);
    PWString tar((const char *)link, kPWTarBlock);
    tar.Put(nullptr, 70 * 1024, false);
    memset(tar.GetWritableText() + kPWTarBlock, 'n', 70 * 1024);
    PWMemoryVolume v(0);
    EXPECT_EQ(ImportTarText(&v, kPWRootItem, tar), kPWErrBadData);

    // A path takes at most 65,535 bytes, a folder's '/' counted, so that
    // whatever imports exports again: a long name without its NUL may give
    // one byte more, a folder's name without its '/' too.
    const auto longEntry = [](const std::string &name, bool withNul, char type) {
        uint8_t header[kPWTarBlock] = {};
        memcpy(header, "././@LongLink", 13);
        header[156] = 'L';
        TarSetSize(header, (int64_t)name.size() + withNul);
        TarSetChecksum(header);
        PWString out((const char *)header, kPWTarBlock);
        PWStringWriter writer;
        TarWritePadded(&writer, name.c_str(), (int)name.size() + withNul);
        memset(header, 0, sizeof header);
        memcpy(header, "x", 1);
        header[156] = (uint8_t)type;
        TarSetSize(header, 0);
        TarSetChecksum(header);
        writer.Write(header, kPWTarBlock);
        writer.Extend(2 * kPWTarBlock, true);
        PWString rest;
        writer.GetString(&rest);
        out.Append(rest);
        return out;
    };
    const struct {
        std::string name;
        bool withNul;
        char type;
        PWErrorCode err;
    } kLong[] = {
        {std::string(65535, 'f'), true, '0', kPWNoErr},
        {std::string(65536, 'f'), false, '0', kPWErrNameTooLong},
        {std::string(65534, 'd') + "/", true, '5', kPWNoErr},
        {std::string(65535, 'd'), true, '5', kPWErrNameTooLong},
    };
    for (const auto &c : kLong) {
        PWMemoryVolume into(0);
        EXPECT_EQ(ImportTarText(&into, kPWRootItem, longEntry(c.name, c.withNul, c.type)), c.err) << c.name.size();
        if (c.err != kPWNoErr)
            continue;
        PWString again;
        // Every name that imports must export again.
        EXPECT_EQ(ExportTarText(&into, kPWRootItem, false, &again), kPWNoErr) << c.name.size();
    }

    // No end block: the reader's end-of-input status.
    PWMemoryVolume one(0);
    Make(one, "x", "1");
    PWString open = Export(one);
    // Dropping the one end block leaves a stream that just stops. The entry before the stop is
    // still imported into v.
    open.Chop(kPWTarBlock);
    EXPECT_EQ(ImportTarText(&v, kPWRootItem, open), kPWErrEndOfInput);
    EXPECT_EQ(Contents(v, "x"), "1");

    uint8_t block[kPWTarBlock] = {};
    PWTextReader reader;
    reader.SetText(PWString((const char *)block, kPWTarBlock));
    // An all-zero block, the end marker, is reported with the status kPWErrUserAborted.
    EXPECT_EQ(ReadTarHeader(&reader, block), kPWErrUserAborted);
    // The 11 octal digits hold at most 8^11 - 1, which is 2^33 - 1 and written "77777777777". 2^33
    // does not fit.
    EXPECT_EQ(TarSetSize(block, (int64_t)1 << 33), kPWErrTruncated);
    EXPECT_EQ(TarSetSize(block, ((int64_t)1 << 33) - 1), kPWNoErr);
    EXPECT_EQ(std::string((const char *)block + 124, 11), "77777777777");

    PWTextReader skipper;
    skipper.SetText(PWString("abcdef"));
    // After skipping 4 of the 6 bytes, exactly "ef" remains, and a further skip past the end
    // fails.
    EXPECT_EQ(skipper.Skip(4), kPWNoErr);
    char rest[2];
    EXPECT_EQ(skipper.Read(rest, 2), kPWNoErr);
    EXPECT_EQ(std::string(rest, 2), "ef");
    EXPECT_NE(skipper.Skip(1), kPWNoErr);
}

// A tar is written only when it imports back as the same tree; otherwise the
// export refuses before its first byte.
TEST(Tar, TreesThatWouldNotImportBackAreRefused)
{
    int index = 0;
    for (const TreeCase &c : NameCases()) {
        SCOPED_TRACE(index++);
        PWMemoryVolume source(c.flags);
        BuildTree(source, c.items);
        PWStringWriter writer;
        // c.tar is the status the export must return for this tree. On failure the writer must
        // have received nothing, and the text variant must also leave its output empty.
        EXPECT_EQ(ExportTar(&source, kPWRootItem, false, &writer), c.tar);
        PWString tar;
        writer.GetString(&tar);
        if (c.tar != kPWNoErr) {
            EXPECT_EQ(tar.Length(), 0);
            EXPECT_EQ(ExportTarText(&source, kPWRootItem, false, &tar), c.tar);
            EXPECT_TRUE(tar.IsEmpty());
            continue;
        }
        PWMemoryVolume back(c.flags);
        ASSERT_EQ(ImportTarText(&back, kPWRootItem, tar), kPWNoErr);
        // On success the tree read back must equal the source tree.
        EXPECT_EQ(TreeOf(back), TreeOf(source));
    }

    // One of two twins written as the top stands alone.
    PWMemoryVolume twins(kPWMemoryDuplicateNames);
    int32_t first = 0, second = 0;
    ASSERT_EQ(twins.Create(kPWRootItem, "twin.txt", -1, &first, 0), kPWNoErr);
    ASSERT_EQ(twins.Create(kPWRootItem, "twin.txt", -1, &second, 0), kPWNoErr);
    ASSERT_EQ(twins.WriteAll(second, PWString("second")), kPWNoErr);
    PWString tar;
    // Exporting the second twin by itself must carry only that item, so its contents come back
    // under the plain name.
    ASSERT_EQ(ExportTarText(&twins, second, true, &tar), kPWNoErr);
    PWMemoryVolume back(kPWMemoryDuplicateNames);
    ASSERT_EQ(ImportTarText(&back, kPWRootItem, tar), kPWNoErr);
    EXPECT_EQ(Contents(back, "twin.txt"), "second");
}
