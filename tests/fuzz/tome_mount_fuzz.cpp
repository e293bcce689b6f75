// Tome mounting from memory, then reading every entry whole and in a range.
// The first byte picks the form of the rest:
//   even: the bytes are the archive itself;
//   odd:  a second byte picks the mount flags and threshold, then the index
//         text up to a NUL, then the body; the archive is built around them
//         with a valid header, checksum, total size and enciphered index, so
//         that the index parser and the entry checks see what the fuzzer
//         makes rather than a failed header check.
// Nothing may crash or reserve what the archive does not hold; an entry that
// reads has exactly the size its record gives.
#include <string.h>

#include "framework/core/PWPtrArray.h"
#include "framework/files/PWTome.h"
#include "framework/files/PWTomeCodec.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void PutNumber(uint8_t *field, int64_t value) { snprintf((char *)field, 16, "%lld", (long long)value); }

PWString Build(FuzzInput &in)
{
    const FuzzText index = in.Text(0);
    const FuzzText body = in.Text(0xFF);  // the rest, unless it holds 0xFF
    uint8_t header[kPWTomeHeaderSize] = {};
    memcpy(header, "PWTome", 6);
    memcpy(header + 8, "200", 3);
    memcpy(header + 16, "1520", 4);
    for (int i = 0; i < 16; ++i)
        header[48 + i] = (uint8_t)(i * 7 + 1);
    for (int slot = 0; slot < kPWTomeSlotCount; ++slot)
        for (int i = 0; i < 32; ++i)
            header[64 + 80 * slot + 32 + i] = (uint8_t)(slot * 31 + i);
    PWString tome((const char *)header, kPWTomeHeaderSize);
    tome.Append(body.Data(), body.Length());
    tome.InsertFill(tome.Length(), 0, (16 - tome.Length() % 16) % 16);
    PWString packed, stored;
    DeflateString(PWString(index.Data(), index.Length()), &packed, 1);
    const uint32_t check =
        TomeCipherEncipher(kPWTomeIndexCipher, packed.Text(), packed.Length(), PWString((const char *)header + 48, 16), &stored);
    uint8_t *h = (uint8_t *)tome.GetWritableText();
    PutNumber(h + 64, tome.Length());
    PutNumber(h + 64 + 16, stored.Length());
    for (int i = 0; i < 4; ++i)
        h[64 + 64 + i] = (uint8_t)(check >> (8 * i));
    tome.Append(stored);
    tome.Append("\0\0", 2);
    h = (uint8_t *)tome.GetWritableText();
    PutNumber(h + 32, tome.Length());
    const uint32_t sum = TomeHeaderChecksum(h);
    for (int i = 0; i < 4; ++i)
        h[24 + i] = (uint8_t)(sum >> (8 * i));
    return tome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t form = in.Byte();
    uint32_t flags = 0;
    int32_t threshold = 0;
    PWString tome;
    if (form & 1) {
        const uint8_t options = in.Byte();
        flags = options & 3;
        threshold = (options >> 2) * 64;
        tome = Build(in);
    } else {
        const FuzzText rest(data + 1, size ? size - 1 : 0);
        tome.Set(rest.Data(), rest.Length());
    }
    PWTomeVolume volume;
    const PWErrorCode err = volume.Mount(new PWTomeMemorySource(tome), flags, threshold);
    PWIntList files, folders;
    volume.ListChildren(kPWRootItem, &files, &folders, kPWListChildrenRecursive);
    FUZZ_CHECK(err == 0 || files.Count() + folders.Count() == 0);
    for (int32_t i = 1; i <= files.Count(); ++i) {
        const int32_t id = files.Get(i);
        PWFileInfo info;
        if (volume.GetInfo(id, &info) != 0)
            continue;
        PWString out;
        if (volume.ReadAll(id, &out) == 0)
            FUZZ_CHECK(out.Length() == info.size);
        const PWErrorCode range = volume.Read(id, 3, 5, &out);
        FUZZ_CHECK(out.Length() <= 5);
        if (range == 0)
            FUZZ_CHECK(out.Length() == 5);
    }
    return 0;
}
