// Probe for the Linux-side archive tests: one operation per query line,
// paths and bytes in hex, answers starting with an error code.
//   tar IN OUT [FLAGS]      ->  import-error export-error LISTING
//                               (IN imported into an empty memory volume of
//                               the volume flags, decimal, 0 when not given,
//                               whose root is then exported to OUT)
//   tomewrite SPEC OUT      ->  error (SPEC: lines "path\thex" or "path/")
//   tomeread TOME [INNER]   ->  mount-error LISTING (INNER: a tome inside
//                               TOME, mounted through the outer one)
//   idx enc|dec KEY DATA    ->  check HEX (the index cipher)
//   ent enc|dec KEY DATA    ->  check HEX (the entry cipher, seeded by KEY)
// LISTING: "path,kind,size,read-error,crc32" per item, ';'-separated, paths
// in hex, depth first.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>

#include "framework/core/PWPtrArray.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"
#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWTar.h"
#include "framework/files/PWTome.h"
#include "framework/files/PWTomeCodec.h"
#include "tests/tools/pwprobe.h"

static PWString FromHex(const char *hex)
{
    const std::vector<uint8_t> bytes = PWProbeFromHex(hex);
    return PWString((const char *)bytes.data(), (int)bytes.size());
}

static PWFileSpec SpecFromHex(const char *hex)
{
    const PWString path = FromHex(hex);
    PWFileSpec spec;
    spec.SetPathText(path.Text(), path.Length());
    return spec;
}

static std::string Listing(PWVolume &volume)
{
    PWIntList all;
    volume.ListChildren(kPWRootItem, &all, &all, kPWListChildrenRecursive);
    std::string out;
    for (int32_t i = 1; i <= all.Count(); ++i) {
        const int32_t id = all.Get(i);
        PWString path, contents;
        volume.GetPath(id, &path, '/', 0);
        PWFileInfo info;
        info.Reset();
        volume.GetInfo(id, &info);
        const int32_t kind = volume.GetFlags(id, nullptr);
        int err = 0;
        if (!(kind & kPWVolumeFolder))
            err = volume.ReadAll(id, &contents);
        char item[96];
        snprintf(item, sizeof item, ",%d,%lld,%d,%lu", kind & 0xFF, (long long)info.size, err,
                 crc32(0, (const Bytef *)contents.Text(), (uInt)contents.Length()));
        out += (out.empty() ? "" : ";") + PWProbeToHex(path.Text(), path.Length()) + item;
    }
    return out.empty() ? "-" : out;
}

static void Answer(char *line, FILE *out)
{
    char *words[5] = {};
    int n = 0;
    for (char *w = strtok(line, " \r\n"); w && n < 5; w = strtok(nullptr, " \r\n"))
        words[n++] = w;
    if ((n == 3 || n == 4) && !strcmp(words[0], "tar")) {
        PWString tar, exported;
        ReadWholeFile(SpecFromHex(words[1]), &tar, -1);
        PWMemoryVolume volume(n == 4 ? (uint32_t)strtoul(words[3], nullptr, 10) : 0);
        const int imported = ImportTarText(&volume, kPWRootItem, tar);
        const int err = ExportTarText(&volume, kPWRootItem, false, &exported);
        WriteWholeFile(SpecFromHex(words[2]), exported.Text(), exported.Length());
        fprintf(out, "%d %d %s", imported, err, Listing(volume).c_str());
    } else if (n == 3 && !strcmp(words[0], "tomewrite")) {
        PWString spec;
        ReadWholeFile(SpecFromHex(words[1]), &spec, -1);
        PWMemoryVolume volume(0);
        int err = 0;
        for (char *item = strtok(spec.GetWritableText(), "\n"); item && !err; item = strtok(nullptr, "\n")) {
            char *tab = strchr(item, '\t');
            if (tab)
                *tab = 0;
            int32_t id = 0;
            err = volume.WalkPath(kPWRootItem, item, -1, true, '/', &id);
            if (!err && tab)
                err = volume.WriteAll(id, FromHex(tab + 1));
        }
        uint8_t owner[kPWTomeOwnerSize];
        for (int i = 0; i < kPWTomeOwnerSize; ++i)
            owner[i] = (uint8_t)i;
        PWTomeFileSource target(SpecFromHex(words[2]));
        if (!err)
            err = WriteTome(owner, &volume, kPWRootItem, false, &target);
        fprintf(out, "%d", err);
    } else if ((n == 2 || n == 3) && !strcmp(words[0], "tomeread")) {
        PWTomeVolume outer;
        int err = outer.Mount(new PWTomeFileSource(SpecFromHex(words[1])), 0, 0);
        if (err || n == 2) {
            fprintf(out, "%d %s", err, Listing(outer).c_str());
            return;
        }
        const PWString inner = FromHex(words[2]);
        int32_t id = 0;
        err = outer.FindPath(kPWRootItem, inner.Text(), inner.Length(), '/', &id);
        PWTomeVolume nested;
        if (!err)
            err = nested.Mount(new PWTomeEntrySource(&outer, id), 0, 0);
        fprintf(out, "%d %s", err, Listing(nested).c_str());
    } else if (n == 4 && (!strcmp(words[0], "idx") || !strcmp(words[0], "ent"))) {
        const bool encipher = !strcmp(words[1], "enc");
        const PWString key = FromHex(words[2]);
        PWString data = FromHex(words[3]), result;
        uint32_t check;
        if (words[0][0] == 'i') {
            check = encipher ? TomeCipherEncipher(kPWTomeIndexCipher, data.Text(), data.Length(), key, &result)
                             : TomeCipherDecipher(kPWTomeIndexCipher, data.Text(), data.Length(), key, &result);
        } else {
            const uint32_t seed = TomeKeyHash(key.Text(), key.Length());
            char *bytes = data.GetWritableText();
            check = encipher ? TomeEntryEncipher(bytes, bytes, data.Length(), seed)
                             : TomeEntryDecipher(bytes, bytes, data.Length(), seed);
            result = data;
        }
        fprintf(out, "%lu %s", (unsigned long)check, PWProbeToHex(result.Text(), result.Length()).c_str());
    } else {
        fputs("?", out);
    }
}

int main(int argc, char **argv) { return PWProbeMain(argc, argv, Answer); }
