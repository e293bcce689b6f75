// Decodes image files for the Python model test. Line: decoder grey input
// output, where decoder is jpeg, png or size (GetJPEGSize). Answers
// "rc depth width height" (size: "rc width height") and writes the pixels to
// output: the rows without their padding, then for depth 8 the 256 palette
// words (little-endian).
#include <string>

#include "framework/files/PWFileStream.h"
#include "graphics/PWImageCodecs.h"
#include "tests/tools/pwprobe.h"

static void WritePixels(const PWPixMap *map, const char *path)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return;
    for (int32_t y = 0; y < map->height; y++)
        fwrite(map->RowAddress(y), 1, (size_t)map->width * map->depth / 8, f);
    if (map->depth == 8) {
        uint32_t colours[256];
        PWGetPalette(map, colours);
        fwrite(colours, 4, 256, f);
    }
    fclose(f);
}

int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        char decoder[16], input[1024], output[1024];
        int grey;
        if (sscanf(line, "%15s %d %1023s %1023s", decoder, &grey, input, output) != 4) {
            fprintf(out, "BAD");
            return;
        }
        PWFileSpec spec;
        spec.SetPathText(input);
        PWString file;
        ReadWholeFile(spec, &file, -1);
        // The bytes exactly, so that a read past them trips ASan.
        const int32_t count = file.Length();
        uint8_t *bytes = (uint8_t *)malloc((size_t)count + 1);
        memcpy(bytes, file.Text(), (size_t)count);
        const std::string which = decoder;
        if (which == "size") {
            int32_t width = -1, height = -1;
            const PWErrorCode rc = GetJPEGSize(bytes, count, &width, &height);
            fprintf(out, "%d %d %d", rc, width, height);
        } else {
            PWPixMapTarget target;
            const PWErrorCode rc = which == "jpeg" ? DecodeJPEGInto(bytes, count, grey != 0, &target)
                                                   : DecodePNGInto(bytes, count, grey != 0, &target);
            const PWPixMap *map = target.PixMap();
            if (rc == kPWNoErr)
                WritePixels(map, output);
            fprintf(out, "%d %d %d %d", rc, map ? map->depth : 0, map ? map->width : 0, map ? map->height : 0);
        }
        free(bytes);
    });
}
