// Reads and writes BMP files for the Python oracle test, one query a line:
//   decode <file.bmp> <grey 0|1> <out>
//     answers "rc width height depth blockLength"; out gets the rows
//     top-down (width x depth / 8 bytes each), the 256 palette words of an
//     8-bit image and the data block.
//   encode <in> <rle 0|1> <file.bmp>
//     in: a text line "width height depth blockLength", then rows, palette
//     and block as above; the file is written with SaveBMPFile when rle is 1.
//     Answers the result code.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"
#include "graphics/PWBMP.h"
#include "graphics/PWImage.h"
#include "tests/tools/pwprobe.h"

namespace {

bool ReadAll(const char *path, PWString *out)
{
    PWFileSpec spec;
    spec.SetPathText(path);
    return ReadWholeFile(spec, out, -1) == 0;
}

void Decode(const char *path, bool grey, const char *outPath, FILE *answer)
{
    PWString file;
    if (!ReadAll(path, &file)) {
        fprintf(answer, "NOFILE");
        return;
    }
    // An exact-size block, so that a read past the end trips the sanitizers.
    char *bytes = (char *)malloc((size_t)file.Length() + 1);
    memcpy(bytes, file.Text(), (size_t)file.Length());
    PWMemoryImage *image = new PWMemoryImage;
    PWString block;
    const int rc = DecodeBMP(bytes, file.Length(), grey, image, &block);
    free(bytes);
    const PWPixMap *map = image->GetPixMap();
    fprintf(answer, "%d %d %d %d %d", rc, map->width, map->height, map->depth, block.Length());
    FILE *out = fopen(outPath, "wb");
    if (out && rc == 0) {
        for (int32_t y = 0; y < map->height; y++)
            fwrite(image->RowAddress(y), 1, (size_t)map->width * map->depth / 8, out);
        if (map->depth == 8)
            fwrite(image->GetPalette()->entries, 4, 256, out);
        fwrite(block.Text(), 1, (size_t)block.Length(), out);
    }
    image->Release();
    if (out)
        fclose(out);
}

int Encode(const char *inPath, bool rle, const char *path)
{
    PWString in;
    int width, height, depth, blockLength, used = 0;
    if (!ReadAll(inPath, &in) ||
        sscanf(in.Text(), "%d %d %d %d\n%n", &width, &height, &depth, &blockLength, &used) != 4)
        return kPWErrParameter;
    PWMemoryImage *image = new PWMemoryImage;
    int rc = image->Allocate(width, height, depth);
    if (rc != 0) {
        image->Release();
        return rc;
    }
    const char *p = in.Text() + used;
    const size_t rowBytes = (size_t)width * depth / 8;
    for (int32_t y = 0; y < height; y++, p += rowBytes)
        memcpy(image->RowAddress(y), p, rowBytes);
    if (depth == 8) {
        uint32_t colours[256];
        memcpy(colours, p, sizeof colours);
        PWSetPalette(image->GetPixMap(), colours);
        p += sizeof colours;
    }
    const PWString block(p, blockLength);
    PWFileSpec spec;
    spec.SetPathText(path);
    if (rle) {
        rc = SaveBMPFile(image, &block, spec);
    } else {
        PWString bytes;
        rc = EncodeBMP(image, &block, false, &bytes);
        if (rc == 0)
            rc = WriteWholeFile(spec, bytes.Text(), bytes.Length());
    }
    image->Release();
    return rc;
}

}  // namespace

int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        static char verb[16], in[1024], outPath[1024];
        int flag;
        if (sscanf(line, "%15s %1023s %d %1023s", verb, in, &flag, outPath) != 4)
            fprintf(out, "BAD");
        else if (!strcmp(verb, "decode"))
            Decode(in, flag != 0, outPath, out);
        else if (!strcmp(verb, "encode"))
            fprintf(out, "%d", Encode(in, flag != 0, outPath));
        else
            fprintf(out, "BAD");
    });
}
