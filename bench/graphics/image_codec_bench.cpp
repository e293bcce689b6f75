// Times the JPEG and PNG decoders into an image against libjpeg and libpng
// used alone on the same bytes (a bare read loop into one row buffer).
// Reports milliseconds per decode against the bare library (and prints
// megapixels per second): our decoders into a target whose pixel memory is
// kept from one run to the next, as the bare loop keeps its row buffer. The
// second row is the whole product path, into a new image every time, where
// fresh memory costs what the system makes it cost (much more under Wine).
// The images are made here with the libraries' encoders: a photo-like
// picture, so that the compressed streams are typical.
//   image_codec_bench [width height [repeats]]
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "bench/bench_support.h"
#include "graphics/PWImage.h"
#include "graphics/PWImageCodecs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Smooth colour fields with a little noise, RGBA.
Bytes MakePicture(int width, int height)
{
    Bytes pixels((size_t)width * height * 4);
    uint32_t seed = 99;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            seed = seed * 1103515245u + 12345u;
            const int noise = (int)(seed >> 28) - 8;
            uint8_t *p = &pixels[((size_t)y * width + x) * 4];
            p[0] = (uint8_t)((x * 255 / width + noise) & 255);
            p[1] = (uint8_t)((y * 255 / height + (x ^ y) / 16) & 255);
            p[2] = (uint8_t)(((x + y) * 128 / (width + height) + noise + 64) & 255);
            p[3] = (uint8_t)(255 - (x * 64 / width));
        }
    }
    return pixels;
}

Bytes EncodeJPEG(const Bytes &rgba, int width, int height)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row((size_t)width * 3);
    while (info.next_scanline < info.image_height) {
        const uint8_t *in = &rgba[(size_t)info.next_scanline * width * 4];
        for (int x = 0; x < width; x++)
            memcpy(&row[(size_t)x * 3], in + x * 4, 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    free(out);
    return bytes;
}

void AppendBytes(png_structp png, png_bytep data, size_t length)
{
    Bytes *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes EncodePNG(const Bytes &rgba, int width, int height, bool alpha)
{
    Bytes bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, AppendBytes, nullptr);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (!alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows are given as RGBA
    for (int y = 0; y < height; y++)
        png_write_row(png, const_cast<png_bytep>(&rgba[(size_t)y * width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// ---- the bare libraries: read every row into one buffer ----

int BareJPEG(const Bytes &bytes)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * info.output_components, 1);
    int sum = 0;
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, rows, 1);
        sum += rows[0][0];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return sum;
}

struct Reader {
    const Bytes *bytes;
    size_t at;
};

void ReadBytes(png_structp png, png_bytep out, size_t length)
{
    Reader *r = static_cast<Reader *>(png_get_io_ptr(png));
    memcpy(out, r->bytes->data() + r->at, length);
    r->at += length;
}

int BarePNG(const Bytes &bytes)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader = {&bytes, 0};
    png_set_read_fn(png, &reader, ReadBytes);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_read_update_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    int sum = 0;
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); y++) {
        png_read_row(png, row.data(), nullptr);
        sum += row[0];
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return sum;
}

volatile int gSink;

// Pixels that stay allocated from one decode to the next.
class KeptTarget : public PWDecodeTarget {
public:
    PWErrorCode Allocate(int32_t width, int32_t height, int32_t depth) override
    {
        const int32_t rowBytes = PWAlignedRowBytes(depth, width);
        if (fBytes.size() < (size_t)rowBytes * height)
            fBytes.resize((size_t)rowBytes * height);
        fMap = {depth, rowBytes, width, height, fBytes.data(), nullptr};
        return kPWNoErr;
    }
    PWPixMap *PixMap() override { return &fMap; }

private:
    std::vector<uint8_t> fBytes;
    PWPixMap fMap = {};
};

void Run(const char *name, const Bytes &bytes, int pixels, int repeats, bool jpeg)
{
    const int32_t count = (int32_t)bytes.size();
    KeptTarget kept;
    int err = 0;
    const double ours = BestMilliseconds(repeats, [&] {
        err |= jpeg ? DecodeJPEGInto(bytes.data(), count, false, &kept) : DecodePNGInto(bytes.data(), count, false, &kept);
    });
    const double bare = BestMilliseconds(repeats, [&] { gSink = jpeg ? BareJPEG(bytes) : BarePNG(bytes); });
    const double product = BestMilliseconds(repeats, [&] {
        PWMemoryImage *image = new PWMemoryImage;
        err |= jpeg ? DecodeJPEG(bytes.data(), count, false, image) : DecodePNG(bytes.data(), count, false, image);
        image->Release();
    });
    const double mp = pixels / 1e6;
    printf("%-12s %8d bytes   ours %6.1f MP/s   bare %6.1f MP/s   new image %6.1f MP/s\n", name, count,
           mp / ours * 1000, mp / bare * 1000, mp / product * 1000);
    char row[96];
    snprintf(row, sizeof row, "%s decode vs bare library", name);
    BenchRow(row, ours, bare, err == 0, err ? "decode failed" : nullptr);
    snprintf(row, sizeof row, "%s decode to a new image vs bare library", name);
    BenchRow(row, product, bare, err == 0, err ? "decode failed" : nullptr);
}

}  // namespace

int main(int argc, char **argv)
{
    const int width = argc > 2 ? atoi(argv[1]) : 1600, height = argc > 2 ? atoi(argv[2]) : 1200;
    const int repeats = argc > 3 ? atoi(argv[3]) : 15;
    printf("%d x %d pixels, best of %d\n", width, height, repeats);
    const Bytes picture = MakePicture(width, height);
    Run("JPEG q85", EncodeJPEG(picture, width, height), width * height, repeats, true);
    Run("PNG RGB", EncodePNG(picture, width, height, false), width * height, repeats, false);
    Run("PNG RGBA", EncodePNG(picture, width, height, true), width * height, repeats, false);
    return BenchExitCode();
}
