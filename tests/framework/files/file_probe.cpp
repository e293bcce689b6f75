// Probe for the Linux-side file tests: one operation per query line, paths
// and bytes in hex (UTF-8), answers as "error [hex...]".
//   write PATH HEX | writeat PATH OFFSET HEX | append PATH HEX
//   read PATH CAP | range PATH OFFSET LENGTH | info PATH | deltree PATH
//   list PATH FLAGS TOMES  ->  error files-hex,... folders-hex,...
//   special KIND | support NAME KIND  ->  error path-hex
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "framework/core/PWStringList.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"
#include "tests/tools/pwprobe.h"

// The path is set from the decoded bytes with an explicit length, so a query can name paths
// holding any byte values.
static PWFileSpec SpecFromHex(const char *hex)
{
    const std::vector<uint8_t> bytes = PWProbeFromHex(hex);
    PWFileSpec spec;
    spec.SetPathText((const char *)bytes.data(), (int)bytes.size());
    return spec;
}

// Entries are taken from index 1 through Count(). An empty list prints "-" so that the answer
// always keeps the same number of space-separated words.
static std::string Joined(const PWStringList &list)
{
    std::string out;
    for (int32_t i = 1; i <= list.Count(); i++) {
        if (i > 1)
            out += ',';
        out += PWProbeToHex(list.Get(i)->Text(), list.Get(i)->Length());
    }
    return out.empty() ? "-" : out;
}

static void Answer(char *line, FILE *out)
{
    char *words[5] = {};
    int n = 0;
    // Splits on spaces, CR and LF, and keeps at most five words. Any further words are dropped.
    for (char *w = strtok(line, " \r\n"); w && n < 5; w = strtok(nullptr, " \r\n"))
        words[n++] = w;
    if (n < 2) {
        fputs("bad query", out);
        return;
    }
    const std::string op = words[0];
    // words[1] is decoded as a path for every op, but "special" and "support" read words[1] again
    // as a number or a name.
    PWFileSpec spec = SpecFromHex(words[1]);
    PWString text;
    // Starts as kPWErrParameter, so an unknown op or a word count that fits no branch falls
    // through and prints that code.
    PWErrorCode err = kPWErrParameter;
    if ((op == "write" || op == "append") && n == 3) {
        const std::vector<uint8_t> data = PWProbeFromHex(words[2]);
        err = op == "write" ? WriteWholeFile(spec, data.data(), (int32_t)data.size())
                            : AppendToFile(spec, data.data(), (int32_t)data.size());
    } else if (op == "writeat" && n == 4) {
        const std::vector<uint8_t> data = PWProbeFromHex(words[3]);
        // atoll gives 0 for an OFFSET that is not a number.
        err = WriteFileAt(spec, atoll(words[2]), data.data(), (int32_t)data.size());
    } else if (op == "read" && n == 3) {
        err = ReadWholeFile(spec, &text, atoi(words[2]));
        fprintf(out, "%d %s", (int)err, PWProbeToHex(text.Text(), text.Length()).c_str());
        return;
    } else if (op == "range" && n == 4) {
        err = ReadFileRange(spec, atoll(words[2]), atoll(words[3]), &text);
        fprintf(out, "%d %s", (int)err, PWProbeToHex(text.Text(), text.Length()).c_str());
        return;
    } else if (op == "info") {
        PWFileInfo info;
        err = spec.GetInfo(&info);
        // The info fields are printed even when GetInfo fails, so the caller must check the error
        // first.
        fprintf(out, "%d %d %lld %lld %lld", (int)err, (int)info.kind, (long long)info.size, (long long)info.created,
                (long long)info.modified);
        return;
    } else if (op == "deltree") {
        err = spec.DeleteTree();
    } else if (op == "list" && n == 4) {
        PWStringList files, folders;
        // FLAGS is parsed with base 0, so it may be written in decimal, 0x hex or leading-0 octal.
        // Any nonzero TOMES value turns the last argument on.
        err = spec.ListFolder(&files, &folders, (uint32_t)strtoul(words[2], nullptr, 0), atoi(words[3]) != 0);
        fprintf(out, "%d %s %s", (int)err, Joined(files).c_str(), Joined(folders).c_str());
        return;
    } else if (op == "special") {
        err = spec.SetToSpecialFolder(atoi(words[1]));
        fprintf(out, "%d %s", (int)err, PWProbeToHex(spec.PathText(), spec.Path().Length()).c_str());
        return;
    } else if (op == "support" && n == 3) {
        const std::vector<uint8_t> name = PWProbeFromHex(words[1]);
        const std::string nameText(name.begin(), name.end());
        PWFileSpec folder;
        // A KIND of 0 selects the user support folder. Any other KIND is passed to
        // SetToSupportFolder.
        err = atoi(words[2]) ? folder.SetToSupportFolder(nameText.c_str(), atoi(words[2]))
                             : folder.SetToUserSupportFolder(nameText.c_str());
        fprintf(out, "%d %s", (int)err, PWProbeToHex(folder.PathText(), folder.Path().Length()).c_str());
        return;
    }
    // write, writeat, append and deltree answer with the error code alone.
    fprintf(out, "%d", (int)err);
}

int main(int argc, char **argv) { return PWProbeMain(argc, argv, Answer); }
